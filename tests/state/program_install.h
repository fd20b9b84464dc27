// program_install.h — the whole program in a folder of its own (its save-state tree, replays and
// reports go there), run headless on one of the state test discs with the built-in BIOS.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

struct ProgramRun {
    int code = -1;
    std::string out, err;
};

class ProgramInstall {
public:
    // `disc_dir` holds the disc's game.toml and state_churn.iso.
    explicit ProgramInstall(std::string disc_dir);
    // One run: `env` are NAME=value words put before the program, `args` follow the disc options;
    // standard output and error are kept in NAME.out and NAME.err.
    ProgramRun run(const std::string& name, const std::string& env, const std::string& args) const;
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return dir_ / rel; }
    const TempDir& dir() const { return dir_; }

private:
    std::string disc_dir_;
    TempDir dir_{"vessik-state-run"};
    std::filesystem::path exe_ = dir_.path() / "whirlkart";
};
