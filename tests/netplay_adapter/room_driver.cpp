// room_driver.cpp — see room_driver.h.
#include "tests/netplay_adapter/room_driver.h"

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace hvnt_test {

// Runs one side of a room as a child process through the shell, then reads the record it leaves in
// its folder and turns that into match arguments. The shell's exec lets the child's own exit
// status come back; one ended by a signal gives -1.
int run_room_driver(const fs::path& dir, const std::string& role, const std::string& arg, const std::string& wrap,
                    const std::string& env) {
    fs::create_directories(dir);
    // env and wrap go in unquoted so that the shell splits them into words.
    const std::string cmd = "exec env XDG_CONFIG_HOME=" + shell_quoted(dir.string()) + " " + env + " " + wrap +
                            " timeout 300 " + shell_quoted(MATCH_DRIVER_EXE) + " " + role + " " +
                            shell_quoted(dir.string()) + " " + shell_quoted(arg) + " > " +
                            shell_quoted((dir / "driver.txt").string()) + " 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LaunchRecord read_launch_record(const fs::path& dir) {
    LaunchRecord r;
    std::istringstream in(read_file(dir / "launch.txt"));
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        // Only the first '=' splits, so a value may hold more.
        if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return r;
}

std::string launch_record_args(const LaunchRecord& r) {
    // at() throws on a missing key, so even an empty peer needs its line.
    std::string args = "--net-slot " + r.at("local_slot") + " --net-delay " + r.at("input_delay") +
                       " --net-session-id " + r.at("session_id") + " --net-bind " + r.at("bind");
    if (!r.at("peer").empty()) args += " --net-peer " + r.at("peer");
    return args;
}

}  // namespace hvnt_test
