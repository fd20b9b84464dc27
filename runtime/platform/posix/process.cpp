// POSIX child processes: fork and execve from one long-lived spawner thread.
//
// The child asks the kernel for SIGKILL when its parent goes (PR_SET_PDEATHSIG). Linux sends that
// signal when the *thread* that forked the child ends, not the process, so every fork happens on one
// spawner thread that lives as long as the process: a child then dies exactly when this process
// dies, however it dies (posix_spawn cannot set the death signal, hence fork). Between fork and exec
// the child only makes async-signal-safe system calls; everything it needs is prepared before.
//
// Every descriptor this module creates is close-on-exec, and the child closes everything above its
// three standard streams before exec, so it inherits nothing it was not given.
#include "runtime/platform/process.h"

#include "runtime/config/env/env_record.h"
#include "runtime/platform/broken_pipe.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

struct PlatformProcess {
    pid_t pid = -1;
    int in_fd = -1;
    int out_fd = -1;
    int err_fd = -1;
    bool reaped = false;
    int status = -1;
    bool own_group = false;
};

namespace {

// ---- the spawner thread ------------------------------------------------------------------------

struct SpawnJob {
    std::function<void()> work;
    bool done = false;
};

struct Spawner {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<SpawnJob*> jobs;
    pid_t owner = 0;
};

void spawner_main(Spawner* s) {
    // Signals belong to the other threads; the child resets its mask before exec anyway.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock<std::mutex> lock(s->mu);
    for (;;) {
        s->cv.wait(lock, [s] { return !s->jobs.empty(); });
        SpawnJob* job = s->jobs.front();
        s->jobs.pop_front();
        job->work();
        job->done = true;
        s->cv.notify_all();
    }
}

// The spawner is never destroyed: it must outlive every static destructor, since the children's
// lives hang on its thread. A forked copy of this process has no spawner thread, so it starts its own.
Spawner* spawner() {
    static std::mutex init_mu;
    static Spawner* current = nullptr;
    std::lock_guard<std::mutex> guard(init_mu);
    if (!current || current->owner != getpid()) {
        auto* fresh = new Spawner;
        fresh->owner = getpid();
        try {
            std::thread(spawner_main, fresh).detach();
        } catch (...) {
            delete fresh;  // no thread ever saw it; the next spawn tries again
            throw;
        }
        current = fresh;
    }
    return current;
}

void run_on_spawner(std::function<void()> work) {
    Spawner* s = spawner();
    SpawnJob job{std::move(work)};
    std::unique_lock<std::mutex> lock(s->mu);
    s->jobs.push_back(&job);
    s->cv.notify_all();
    s->cv.wait(lock, [&job] { return job.done; });
}

// ---- helpers -----------------------------------------------------------------------------------

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Moves a descriptor to 3 or above, so that installing the child's standard streams with dup2
// can never overwrite one of the others (this process may run with a standard stream closed).
int above_stdio(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

bool make_pipe(int& read_end, int& write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end = above_stdio(fds[0]);
    write_end = above_stdio(fds[1]);
    return read_end >= 0 && write_end >= 0;
}

bool is_executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program to execute: argv[0] itself when it holds a slash, else the first match in PATH.
std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const std::string search = vessik_env_record().system.path.value_or("/usr/local/bin:/usr/bin:/bin");
    size_t start = 0;
    while (start <= search.size()) {
        size_t end = search.find(':', start);
        if (end == std::string::npos) end = search.size();
        // An empty entry means the current folder.
        std::string candidate = end > start ? search.substr(start, end - start) : std::string(1, '.');
        candidate.append(1, '/').append(name);
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return std::string();
}

// What the child reports through the status pipe when it cannot get as far as exec.
struct ChildFailure {
    int stage;  // 1 working folder, 2 exec
    int error;
};

[[noreturn]] void child_fail(int status_fd, int stage) {
    const ChildFailure failure{stage, errno};
    ssize_t ignored = write(status_fd, &failure, sizeof failure);
    (void)ignored;
    _exit(127);
}

void close_from(int first, int last_exclusive) {
    if (first >= last_exclusive) return;
    if (close_range(static_cast<unsigned>(first), static_cast<unsigned>(last_exclusive - 1), 0) == 0) return;
    for (int fd = first; fd < last_exclusive; ++fd) close(fd);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
struct ChildSetup {
    char* const* envp;  // the child's environment
    int nice_increment;
    bool own_group;
    const cpu_set_t* cpus;      // the child's affinity; null inherits this thread's
    const cpu_set_t* all_cpus;  // taken when `cpus` leaves the child no processor
};

// Every processor but those the calling thread may run on (`away`), and every processor (`all`).
// The kernel keeps of a mask only the processors that are online and allowed to this process, so
// the child tries `away` first and takes `all` when that leaves none. False when the host does not
// tell the calling thread's processors.
bool cpus_away_from_caller(cpu_set_t* away, cpu_set_t* all) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) return false;
    CPU_ZERO(all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, all);
    CPU_XOR(away, all, &mine);
    return true;
}

[[noreturn]] void child_exec(pid_t parent, const char* program, char* const* argv, const char* cwd,
                             int in_fd, int out_fd, int err_fd, bool err_to_out, int status_fd, const ChildSetup& setup) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent is already gone: follow it
    if (setup.own_group) setpgid(0, 0);
    if (setup.nice_increment > 0) {
        errno = 0;
        (void)nice(setup.nice_increment);  // best effort: a child at normal priority still works
    }
    if (setup.cpus && sched_setaffinity(0, sizeof *setup.cpus, setup.cpus) != 0)
        (void)sched_setaffinity(0, sizeof *setup.all_cpus, setup.all_cpus);  // best effort likewise

    // Dispositions set to "ignore" and the blocked mask survive exec; give the program a clean slate.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    if (in_fd >= 0) dup2(in_fd, 0);
    if (out_fd >= 0) dup2(out_fd, 1);
    if (err_to_out) dup2(1, 2);
    else if (err_fd >= 0) dup2(err_fd, 2);

    struct rlimit rl;
    const int limit = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < 1048576
                          ? static_cast<int>(rl.rlim_cur)
                          : 1048576;
    close_from(3, status_fd);
    close_from(status_fd + 1, limit);

    if (cwd && chdir(cwd) != 0) child_fail(status_fd, 1);
    execve(program, argv, setup.envp);
    child_fail(status_fd, 2);
}

// This process's environment changed as the options ask, prepared before the fork.
std::vector<std::string> child_environment(const PlatformSpawnOptions& options) {
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> names = options.env_unset;
    for (const std::string& entry : options.env_set) names.push_back(name_of(entry));
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        bool dropped = false;
        for (const std::string& n : names) dropped = dropped || name_of(entry) == n;
        if (!dropped) env.push_back(entry);
    }
    env.insert(env.end(), options.env_set.begin(), options.env_set.end());
    return env;
}

int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

std::string platform_process_find_program(const std::string& name, const std::filesystem::path& working_dir) {
    if (name.empty()) return std::string();
    std::string found = find_program(name);
    if (found.empty() || name.find('/') == std::string::npos) return found;
    if (found[0] != '/' && !working_dir.empty()) found = (working_dir / found).string();
    return is_executable_file(found) ? found : std::string();
}

PlatformProcess* platform_process_spawn(const PlatformSpawnOptions& options, std::string* error) {
    auto fail = [error](const std::string& why) -> PlatformProcess* {
        if (error) *error = why;
        return nullptr;
    };
    if (options.argv.empty() || options.argv[0].empty()) return fail("no program to start");
    if (options.in == PlatformStdio::to_stdout || options.out == PlatformStdio::to_stdout)
        return fail("only stderr can go to stdout");

    const std::string program = find_program(options.argv[0]);
    if (program.empty()) return fail(options.argv[0] + ": not found in PATH");

    std::vector<char*> argv;
    for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string cwd = options.working_dir.string();
    const std::vector<std::string> env = child_environment(options);
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    cpu_set_t cpus, all_cpus;
    const bool place = options.away_from_caller_cpus && cpus_away_from_caller(&cpus, &all_cpus);
    const ChildSetup child_setup{envp.data(), options.nice_increment, options.own_group, place ? &cpus : nullptr,
                                 &all_cpus};

    // Child ends of the standard streams and the parent's ends of the pipes.
    auto* proc = new PlatformProcess;
    int child_in = -1, child_out = -1, child_err = -1, null_fd = -1;
    int status_read = -1, status_write = -1;
    auto cleanup = [&]() {
        close_fd(child_in);
        close_fd(child_out);
        close_fd(child_err);
        close_fd(null_fd);
        close_fd(status_read);
        close_fd(status_write);
    };
    auto release = [&](const std::string& why) {
        const int saved = errno;
        cleanup();
        close_fd(proc->in_fd);
        close_fd(proc->out_fd);
        close_fd(proc->err_fd);
        delete proc;
        return fail(why + ": " + std::strerror(saved));
    };

    const bool wants_null =
        options.in == PlatformStdio::null || options.out == PlatformStdio::null || options.err == PlatformStdio::null;
    if (wants_null) {
        null_fd = above_stdio(open("/dev/null", O_RDWR | O_CLOEXEC));
        if (null_fd < 0) return release("cannot open /dev/null");
    }
    auto setup = [&](PlatformStdio mode, bool child_reads, int& child_end, int& parent_end) {
        if (mode == PlatformStdio::pipe) {
            return child_reads ? make_pipe(child_end, parent_end) : make_pipe(parent_end, child_end);
        }
        if (mode == PlatformStdio::null) {
            child_end = fcntl(null_fd, F_DUPFD_CLOEXEC, 3);
            return child_end >= 0;
        }
        return true;
    };
    if (!setup(options.in, true, child_in, proc->in_fd) || !setup(options.out, false, child_out, proc->out_fd) ||
        !setup(options.err == PlatformStdio::to_stdout ? PlatformStdio::inherit : options.err, false, child_err,
               proc->err_fd))
        return release("cannot make the child's pipes");
    if (!make_pipe(status_read, status_write)) return release("cannot make the status pipe");

    const pid_t parent = getpid();
    const bool err_to_out = options.err == PlatformStdio::to_stdout;
    pid_t pid = -1;
    int fork_errno = 0;
    try {
        run_on_spawner([&] {
            pid = fork();
            if (pid == 0)
                child_exec(parent, program.c_str(), argv.data(), cwd.empty() ? nullptr : cwd.c_str(), child_in,
                           child_out, child_err, err_to_out, status_write, child_setup);
            fork_errno = errno;
            // Also here, so that the group exists before this process can signal it.
            if (pid > 0 && options.own_group) setpgid(pid, pid);
        });
    } catch (const std::system_error& e) {  // the spawner thread could not be started
        fork_errno = e.code().value();
    }
    if (pid < 0) {
        errno = fork_errno;
        return release("cannot fork");
    }
    proc->pid = pid;
    proc->own_group = options.own_group;
    close_fd(status_write);

    // The status pipe closes unread when exec succeeds (close-on-exec); otherwise it says why not.
    ChildFailure failure{0, 0};
    ssize_t got;
    do {
        got = read(status_read, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        errno = failure.error;
        return release(failure.stage == 1 ? "cannot enter " + cwd : "cannot execute " + program);
    }
    cleanup();
    return proc;
}

int64_t platform_process_id(const PlatformProcess* process) { return process ? process->pid : -1; }

int64_t platform_process_self_id() { return getpid(); }

bool platform_process_id_running(int64_t pid) {
    if (pid <= 0) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

int platform_process_write(PlatformProcess* process, const void* data, size_t size) {
    if (!process || process->in_fd < 0) return 0;
    // A child that closed its stdin would raise SIGPIPE here, which ends this process by default.
    const PlatformQuietBrokenPipe quiet;
    const auto* p = static_cast<const char*>(data);
    int ok = 1;
    while (size > 0) {
        const ssize_t n = write(process->in_fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = 0;
            break;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return ok;
}

void platform_process_close_stdin(PlatformProcess* process) {
    if (process) close_fd(process->in_fd);
}

namespace {
int64_t read_pipe(int fd, void* buffer, size_t size) {
    if (fd < 0) return -1;
    for (;;) {
        const ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}
}  // namespace

int64_t platform_process_read_stdout(PlatformProcess* process, void* buffer, size_t size) {
    return process ? read_pipe(process->out_fd, buffer, size) : -1;
}

int64_t platform_process_read_stderr(PlatformProcess* process, void* buffer, size_t size) {
    return process ? read_pipe(process->err_fd, buffer, size) : -1;
}

int platform_process_wait(PlatformProcess* process) {
    if (!process) return -1;
    if (process->reaped) return process->status;
    int raw = 0;
    pid_t r;
    do {
        r = waitpid(process->pid, &raw, 0);
    } while (r < 0 && errno == EINTR);
    if (r != process->pid) return -1;
    process->reaped = true;
    process->status = decode_status(raw);
    return process->status;
}

int platform_process_try_wait(PlatformProcess* process, int* status) {
    if (!process) return -1;
    if (!process->reaped) {
        int raw = 0;
        pid_t r;
        do {
            r = waitpid(process->pid, &raw, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return -1;
        if (r == 0) return 0;
        process->reaped = true;
        process->status = decode_status(raw);
    }
    if (status) *status = process->status;
    return 1;
}

void platform_process_kill(PlatformProcess* process) {
    // Only a child not yet reaped still owns its pid; a reaped one may have been recycled.
    if (process && !process->reaped) kill(process->pid, SIGKILL);
}

void platform_process_kill_group(PlatformProcess* process) {
    if (!process) return;
    // The group outlives its leader while what it started still runs, and its id is not reused
    // until the group is empty.
    if (process->own_group) kill(-process->pid, SIGKILL);
    else platform_process_kill(process);
}

void platform_process_destroy(PlatformProcess* process) {
    if (!process) return;
    close_fd(process->in_fd);
    close_fd(process->out_fd);
    close_fd(process->err_fd);
    if (!process->reaped) {
        platform_process_kill(process);
        platform_process_wait(process);
    }
    delete process;
}

bool platform_process_launch_detached(const std::vector<std::string>& argv, std::string* error) {
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = "no program to start";
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &files, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        if (error) *error = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}
