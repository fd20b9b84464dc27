// protect_home.h — a private XDG_CONFIG_HOME for tests that seal secrets, so that no test reads or
// makes the key file of the person running the tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/switches.h"
#include "tests/support/test_files.h"

class ProtectHome {
public:
    ProtectHome() : dir_("vessik-protect") {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous_ = old;
        set_switch("XDG_CONFIG_HOME", dir_.path().c_str());
    }
    ~ProtectHome() {
        if (previous_) set_switch("XDG_CONFIG_HOME", previous_->c_str());
        else set_switch("XDG_CONFIG_HOME", nullptr);
    }
    ProtectHome(const ProtectHome&) = delete;
    ProtectHome& operator=(const ProtectHome&) = delete;

    const TempDir& dir() const { return dir_; }
    std::filesystem::path key_file() const { return dir_ / "vessik" / "protect.key"; }

private:
    TempDir dir_;
    std::optional<std::string> previous_;
};
