// process.h — child processes with pipes that end with this process.
//
// Starts a program with an argument vector (never through a shell), optionally with pipes on its
// standard streams, and ties its life to this process: however this process ends, normally or
// killed, the child is killed too (the job-object behaviour on Windows). The child inherits no file
// descriptor of this process apart from the three standard streams. Used by the code-generation host,
// the automatic compiler, the external file picker and the relaunch paths; any thread may spawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct PlatformProcess;

enum class PlatformStdio {
    inherit,    // the child shares this process's stream
    pipe,       // a pipe that this process writes (stdin) or reads (stdout, stderr)
    null,       // the null device
    to_stdout,  // stderr only: goes wherever stdout goes
};

struct PlatformSpawnOptions {
    // argv[0] names the program: a path, or a bare name searched in PATH.
    std::vector<std::string> argv;
    // Working folder of the child; empty keeps this process's.
    std::filesystem::path working_dir;
    PlatformStdio in = PlatformStdio::inherit;
    PlatformStdio out = PlatformStdio::inherit;
    PlatformStdio err = PlatformStdio::inherit;
    // The child's environment: this process's, without the variables named in `env_unset`, with
    // `env_set` ("NAME=value") added or replacing. This process's own environment is not touched.
    std::vector<std::string> env_unset;
    std::vector<std::string> env_set;
    // Added to the child's nice value (lower priority; 0 keeps this process's).
    int nice_increment = 0;
    // The child runs on the machine's processors other than those the spawning thread may run on
    // (on all of them when that leaves none), instead of inheriting the spawning thread's affinity:
    // a pinned emulation thread keeps its core, and the child is not confined to it.
    bool away_from_caller_cpus = false;
    // The child leads a process group of its own, so that everything it starts can be ended at once
    // (`platform_process_kill_group`).
    bool own_group = false;
};

// The file a spawn would execute for the program `name` (argv[0]): a name with a slash is used as
// it stands (relative to `working_dir`, the child's folder, when that is given), a bare name is
// searched in PATH. Empty when no executable file answers.
std::string platform_process_find_program(const std::string& name, const std::filesystem::path& working_dir);

// Starts the child; null on failure with the reason in `error` (when not null). A program that
// cannot be found or executed is a failure here, not a child that exits.
PlatformProcess* platform_process_spawn(const PlatformSpawnOptions& options, std::string* error);
// The child's system process id.
int64_t platform_process_id(const PlatformProcess* process);
// This process's own system id (temporary file names, session names).
int64_t platform_process_self_id();
// Whether a process with the system id `pid` still runs (one this user may not signal counts as
// running): a folder named with a live process's id belongs to that process.
bool platform_process_id_running(int64_t pid);
// Writes all bytes to the child's stdin pipe: 1, or 0 when there is no pipe or the child closed it.
int platform_process_write(PlatformProcess* process, const void* data, size_t size);
// Closes the stdin pipe, so that the child reads end of file. Idempotent.
void platform_process_close_stdin(PlatformProcess* process);
// Reads up to `size` bytes from the child's stdout (or stderr) pipe, blocking until some arrive:
// the count, 0 at end of file, -1 when there is no such pipe or the read failed.
int64_t platform_process_read_stdout(PlatformProcess* process, void* buffer, size_t size);
int64_t platform_process_read_stderr(PlatformProcess* process, void* buffer, size_t size);
// Waits for the child to end: its exit status, or 128 + the signal number when a signal ended it;
// -1 on error. Later calls give the same answer.
int platform_process_wait(PlatformProcess* process);
// 1 with the status in `status` when the child has ended, 0 while it runs, -1 on error.
int platform_process_try_wait(PlatformProcess* process, int* status);
// Kills the child at once (it cannot refuse); the status then reads as killed.
void platform_process_kill(PlatformProcess* process);
// Kills the child's whole process group (a child started with `own_group`), so that what it started
// ends too; a child without a group of its own is killed alone.
void platform_process_kill_group(PlatformProcess* process);
// Closes the pipes and releases the record; a child still running is killed first. Null is ignored.
void platform_process_destroy(PlatformProcess* process);

// Starts a program that outlives this process (a browser the player keeps open), with an argument
// vector searched in PATH, never through a shell, in a session of its own and with the standard
// streams on the null device; the child is reaped in the background. False with the reason in
// `error` (when not null) when it cannot be started (the program is missing, say). Used to open the
// account's sign-in page (xdg-open here, the shell's "open" action on Windows).
bool platform_process_launch_detached(const std::vector<std::string>& argv, std::string* error);
