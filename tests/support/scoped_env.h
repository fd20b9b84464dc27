// scoped_env.h — an environment variable set (or removed) for one stretch of a test.
//
// The old value is put back when the object goes, so a test's switches never reach the next test
// and a switch the caller's shell had set is there again afterwards. Both ends refill the program's
// record of switches (switches.h), so the code under test sees the value as a program started
// with it would.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/switches.h"

class ScopedEnv {
public:
    // Sets `name` to `value`, or removes it for nullopt (for null).
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set_switch(name, value ? value->c_str() : nullptr);
    }
    ScopedEnv(const char* name, const char* value)
        : ScopedEnv(name, value ? std::optional<std::string>(value) : std::nullopt) {}
    ~ScopedEnv() { set_switch(name_.c_str(), old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};
