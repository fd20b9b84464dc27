// switches.h — setting the program's environment switches from a test.
//
// The program reads its switches once, at start-up, into a record (runtime/config/env/env_record.h).
// A test that sets or removes one in its own process afterwards refills that record, so that the
// module it starts next sees the value as a freshly started program would.
#pragma once

#include "runtime/config/env/env_record.h"

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

// Sets `name` to `value` (null: removes it) and refills the record of switches.
inline void set_switch(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
    vessik_env_refill();
}

// The record the reader fills from these values (a name, then its text or null) alone, as from
// an environment holding only them: for code that takes a field.
inline EnvSwitchRecord switches_from(std::initializer_list<std::pair<const char*, const char*>> values) {
    EnvSwitchRecord record{};
    for (const auto& [name, text] : values) vessik_env_fill_switch(&record, name, text);
    return record;
}

// Sets one switch for the length of a scope, then puts back what was there, refilling the record
// of switches at both ends.
class ScopedSwitch {
public:
    ScopedSwitch(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        set_switch(name, value);
    }
    ~ScopedSwitch() { set_switch(name_.c_str(), had_ ? old_.c_str() : nullptr); }
    ScopedSwitch(const ScopedSwitch&) = delete;
    ScopedSwitch& operator=(const ScopedSwitch&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};
