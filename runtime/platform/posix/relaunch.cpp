// POSIX relaunch: /proc/self/cmdline for the argument vector as given, /proc/self/exe for the
// program, posix_spawn for the new process; execv for a start handed over.
//
// posix_spawn makes an ordinary child with no death signal, so it outlives this process. Descriptors
// without close-on-exec would leak into it, so the spawn closes everything above the standard streams.
#include "runtime/platform/relaunch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/platform/path.h"

// Starts programs in two ways: the spawn functions leave this process running beside the new one,
// while platform_replace_process turns this process into the program. The self spawn looks up the
// executable and goes through platform_spawn_detached to platform_spawn_detached_with, which makes
// the posix_spawn call. Failures come back as false, with the reason in error when that pointer is
// set. The environ declared here goes to the spawn, so the child gets the environment as it stands
// at that moment.
extern char** environ;

std::vector<std::string> platform_self_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return {};
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    // Zero bytes end the arguments, so a, zero, zero, b, zero gives "a", "" and "b": the empty one
    // is kept. Without a final zero, end must become the size; left at npos, end + 1 would wrap to
    // 0 and the loop would start over.
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        args.emplace_back(raw, start, end - start);
        start = end + 1;
    }
    return args;
}

bool platform_spawn_self_detached(const std::vector<std::string>& argv, std::string* error) {
    const std::string exe = platform_path_to_utf8(platform_executable_path());
    if (exe.empty()) {
        if (error) *error = "the executable's own path is unknown";
        return false;
    }
    return platform_spawn_detached(exe, argv, error);
}

bool platform_spawn_detached(const std::string& exe, const std::vector<std::string>& argv, std::string* error) {
    return platform_spawn_detached_with(exe, argv, PlatformDetachedOptions{}, error);
}

bool platform_spawn_detached_with(const std::string& exe, const std::vector<std::string>& argv,
                                  const PlatformDetachedOptions& options, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (argv.empty()) return fail("empty argument vector");

    // The pointers borrow the strings of argv, which must stay unchanged until the spawn; the null
    // entry ends the vector.
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return fail("posix_spawn_file_actions_init failed");
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return fail("posix_spawnattr_init failed");
    }
    int rc = 0;
    const char* step = "";
    // Keeps the first failure and its step name; later steps are still added but cannot overwrite
    // it, and a nonzero rc skips the spawn.
    auto check = [&](int r, const char* what) {
        if (rc == 0 && r != 0) {
            rc = r;
            step = what;
        }
    };
    if (!options.output_log.empty()) {
        // The child runs these actions in the order added: descriptor 1 must be the log before it
        // is copied to 2, and the log is opened before the chdir, so a relative log path starts
        // from this process's folder.
        check(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0), "open /dev/null");
        check(posix_spawn_file_actions_addopen(&actions, 1, options.output_log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                               0644),
              "open the log");
        check(posix_spawn_file_actions_adddup2(&actions, 1, 2), "dup2");
    }
    if (!options.working_dir.empty())
        check(posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str()), "chdir");
    // Without the close the new process would inherit every descriptor left open: refuse instead.
    check(posix_spawn_file_actions_addclosefrom_np(&actions, 3), "posix_spawn_file_actions_addclosefrom_np");
    if (options.new_session) check(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID), "setsid");
    pid_t pid = -1;
    if (rc == 0) {
        step = "posix_spawn";
        rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, cargv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number, so the text comes from rc, not errno.
    if (rc != 0) return fail(std::string(step) + " " + exe + ": " + std::strerror(rc));
    return true;
}

bool platform_replace_process(const std::string& program, const std::vector<std::string>& argv, std::string* error) {
    if (argv.empty()) {
        if (error) *error = "empty argument vector";
        return false;
    }
    std::vector<char*> cargv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    // Close-on-exec rather than closed: a failed exec leaves this process its descriptors.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        if (error) *error = std::string("close_range: ") + std::strerror(errno);
        return false;
    }
    // A successful execv does not return, so what follows is the failure path.
    execv(program.c_str(), cargv.data());
    if (error) *error = "execv " + program + ": " + std::strerror(errno);
    return false;
}
