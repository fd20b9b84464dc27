// relaunch.h — starting this program again as a new, independent process, and handing a start
// over to another program.
//
// The in-game menu's relaunch starts the executable's own file once more and then ends this process;
// the new process must outlive this one, so it is not a child of process.h (whose children die with
// their parent). It gets this process's environment and working folder and no descriptor other than
// the three standard streams. Called on the main thread, right before the caller ends the process.
#pragma once

#include <string>
#include <vector>

// This process's own argument vector as the host keeps it (argv[0] included); empty when the host
// cannot tell.
std::vector<std::string> platform_self_arguments();
// Starts the executable's own file with `argv` (argv[0] first), detached from this process. True on
// success; false with the reason in `error` (when not null).
bool platform_spawn_self_detached(const std::vector<std::string>& argv, std::string* error);
// The same for another program: `program` started with `argv` (argv[0] first), detached.
bool platform_spawn_detached(const std::string& program, const std::vector<std::string>& argv, std::string* error);

// How a detached program starts: its working folder (empty keeps this process's), whether it leads
// a session of its own (no controlling terminal, untouched by this one's signals), and a log file
// that its standard output and error are appended to, with standard input from the null device
// (empty keeps the three standard streams).
struct PlatformDetachedOptions {
    std::string working_dir;
    bool new_session = false;
    std::string output_log;
};
bool platform_spawn_detached_with(const std::string& program, const std::vector<std::string>& argv,
                                  const PlatformDetachedOptions& options, std::string* error);

// Hands this start over to `program` with `argv` (argv[0] first): on this host the process becomes
// that program, so it keeps this one's working folder, standard streams, terminal and environment,
// and whoever waits for this process gets the program's exit code. No other descriptor is handed
// on. Returns only when the program could not be started: false with the reason in `error` (when
// not null), this process going on as before.
bool platform_replace_process(const std::string& program, const std::vector<std::string>& argv, std::string* error);
