// program_install.cpp — see program_install.h.
#include "tests/state/program_install.h"

#include <sys/wait.h>

#include <cstdlib>
#include <utility>

// The body runs after the members are set up, so exe_ already names a path inside the fresh
// folder.
ProgramInstall::ProgramInstall(std::string disc_dir) : disc_dir_(std::move(disc_dir)) { link_or_copy(WHIRLKART_EXE, exe_); }

// The shell splits `env` and `args` into words, and the cd makes relative paths in `args` land in
// this folder. `name` goes in unquoted, so it must be a plain word.
ProgramRun ProgramInstall::run(const std::string& name, const std::string& env, const std::string& args) const {
    const std::string cmd = "cd " + shell_quoted(dir_.path().string()) + " && exec env -u DISPLAY " + env +
                            " timeout 120 " + shell_quoted(exe_.string()) + " --headless --no-launcher --bios " +
                            shell_quoted(VESBIOS_IMAGE_FILE) + " --game " + shell_quoted(disc_dir_ + "/game.toml") +
                            " --disc " + shell_quoted(disc_dir_ + "/state_churn.iso") + " " + args + " > " + name +
                            ".out 2> " + name + ".err";
    const int status = std::system(cmd.c_str());
    ProgramRun r;
    // A death by signal becomes 128 plus its number, so signal 11 gives 139.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(dir_ / (name + ".out"));
    r.err = read_file(dir_ / (name + ".err"));
    return r;
}
