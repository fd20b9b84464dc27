// room_driver.h — one side of a room run by the driver process (netplay_match_driver) for the
// tests that play from a room, and the launch record it writes. The including target defines
// MATCH_DRIVER_EXE.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace hvnt_test {

// A launch record as "key=value" lines (launch.txt), and what the side saw on the way.
using LaunchRecord = std::map<std::string, std::string>;

// Runs the driver as `role` with `arg` in `dir` (its own config folder, so no test touches the
// player's key file), under the command prefix `wrap` (empty, or "ip netns exec NAME" for a host
// of its own) with `env` assignments; its exit code, with its output in `dir`/driver.txt.
int run_room_driver(const std::filesystem::path& dir, const std::string& role, const std::string& arg,
                    const std::string& wrap = "", const std::string& env = "");
LaunchRecord read_launch_record(const std::filesystem::path& dir);
// The arguments after "--netplay" that play the match a record describes, its bind and peer as
// the room gave them.
std::string launch_record_args(const LaunchRecord& r);

}  // namespace hvnt_test
