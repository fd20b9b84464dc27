// Random bytes, UTF-8 paths, the executable's location, the log streams and the capture of the
// main thread's instruction pointer from another thread, and the alternate stack of a prepared thread.
#include "runtime/config/env/env_record.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/environment.h"
#include "runtime/platform/console.h"
#include "runtime/platform/fault.h"
#include "runtime/platform/path.h"
#include "runtime/platform/random.h"
#include "runtime/platform/thread.h"

#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The program's own changes of a switch (the pause service clearing PSX_LOAD_SLOT and
// PSX_REPLAY_FILE, the launcher handing a slot to the game it starts in the same process) reach
// the record modules read, as a fresh start would have filled it.
TEST(PlatformEnvironment, ASwitchTheProgramSetsReachesTheRecord) {
    struct Case {
        const char* value;  // null: removed
        bool set, given, ok;
        long long number;
    };
    const Case cases[] = {
        {"7", true, true, true, 7},
        {"", true, false, false, 0},
        {"3x", true, true, false, 0},
        {"11", true, true, true, 11},
        {nullptr, false, false, false, 0},
    };
    const char* before = std::getenv("PSX_LOAD_SLOT");
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(removed)");
        ASSERT_TRUE(platform_environment_set("PSX_LOAD_SLOT", c.value));
        const EnvInt& slot = vessik_env_record().state.load_slot;
        EXPECT_EQ(slot.set(), c.set);
        EXPECT_EQ(slot.given(), c.given);
        EXPECT_EQ(slot.ok, c.ok);
        if (c.ok) EXPECT_EQ(slot.value, c.number);
        if (c.value) EXPECT_STREQ(slot.text, c.value);
    }
    platform_environment_set("PSX_LOAD_SLOT", kept ? kept->c_str() : nullptr);
}

TEST(PlatformRandom, FillsLargeBuffersWithFreshBytes) {
    std::vector<unsigned char> a(1 << 20), b(32), c(32);
    ASSERT_TRUE(platform_random_bytes(a.data(), a.size()));
    ASSERT_TRUE(platform_random_bytes(b.data(), b.size()));
    ASSERT_TRUE(platform_random_bytes(c.data(), c.size()));
    EXPECT_NE(b, c);
    // Every byte value turns up in a megabyte of random data; a buffer left partly unfilled would
    // leave a long run of zeros at its end.
    EXPECT_FALSE(std::all_of(a.end() - 64, a.end(), [](unsigned char v) { return v == 0; }));
    EXPECT_TRUE(platform_random_bytes(nullptr, 0));
}

TEST(PlatformPath, Utf8Validity) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"saves/card1.mcd", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x8E\xAE", true},
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {"\xC3", false},                     // cut short
        {"\x80", false},                     // stray continuation
        {"\xC0\xAF", false},                 // overlong
        {"\xE0\x80\xAF", false},             // overlong
        {"\xED\xA0\x80", false},             // surrogate
        {"\xF4\x90\x80\x80", false},         // above U+10FFFF
        {"\xE2\x82", false},
        {"ok\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform_utf8_valid(c.text), c.valid) << c.text;
    const std::string name = "caf\xC3\xA9/\xE2\x82\xAC.txt";
    EXPECT_EQ(platform_path_to_utf8(platform_path_from_utf8(name)), name);
}

TEST(PlatformPath, ExecutableLocation) {
    const auto exe = platform_executable_path();
    EXPECT_EQ(exe.filename(), "platform_test");
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(platform_executable_dir(), exe.parent_path());
}

TEST(PlatformThread, NameAndId) {
    EXPECT_EQ(platform_thread_id(), static_cast<uint64_t>(getpid()));  // gtest runs on the main thread
    platform_thread_set_name("a-rather-long-thread-name");
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    EXPECT_STREQ(name, "a-rather-long-t");
}

// A thread held to one processor must be told that processor, each one it is allowed in turn (the
// render ring's yield to a producer queued on its core relies on it). On a thread of its own, so the
// test runner keeps its affinity.
TEST(PlatformThread, CurrentProcessor) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::thread([&allowed] {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
            EXPECT_EQ(platform_thread_current_cpu(), cpu);
        }
    }).join();
}

// Each change runs on a thread of its own (Linux keeps nice values per thread), so the test runner's
// thread keeps its priority. A refused change (no privilege to raise) must leave the value alone.
TEST(PlatformThread, PriorityStepsMoveOnlyTheCallingThread) {
    struct Case {
        const char* name;
        bool (*change)();
        int step;
    };
    const Case cases[] = {
        {"below normal", platform_thread_set_below_normal, 5},
        {"above normal", platform_thread_set_above_normal, -5},
    };
    const int runner_before = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    for (const Case& c : cases) {
        int before = 0, after = 0;
        bool changed = false;
        std::thread worker([&] {
            const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
            before = getpriority(PRIO_PROCESS, tid);
            changed = c.change();
            after = getpriority(PRIO_PROCESS, tid);
        });
        worker.join();
        const int wanted = std::clamp(before + c.step, -20, 19);
        EXPECT_EQ(after, changed ? wanted : before) << c.name;
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), runner_before);
}

// Background priority is nice 10, and a thread that already runs nicer (a program started with
// nice 15) keeps its value: a privileged process must not raise it back to 10.
TEST(PlatformThread, BackgroundIsNiceTenAndNeverRaisesANicerThread) {
    for (const int start : {0, 15}) {
        int before = 0, after = 0;
        bool changed = false;
        std::thread worker([&] {
            const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
            setpriority(PRIO_PROCESS, tid, start);  // refused without privilege when niced: `before` says
            before = getpriority(PRIO_PROCESS, tid);
            changed = platform_thread_set_background();
            after = getpriority(PRIO_PROCESS, tid);
        });
        worker.join();
        EXPECT_EQ(after, changed ? std::max(before, 10) : before) << "from nice " << before;
    }
}

namespace {
// What a child writes to stdout and stderr (joined through one pipe) when it prints `text` char by
// char after setting up the log streams and then ends without flushing.
std::string output_of_abrupt_exit(const std::string& text, bool to_stderr) {
    int fds[2];
    if (pipe(fds) != 0) return "<pipe>";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        platform_console_init();
        for (char ch : text) std::fputc(ch, to_stderr ? stderr : stdout);
        // Straight to the kernel (sanitizers hook _exit and flush): only what the buffering already
        // wrote comes out.
        syscall(SYS_exit_group, 0);
    }
    close(fds[1]);
    std::string out;
    char buf[1024];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}
}  // namespace

TEST(PlatformConsole, BothStreamsAreLineBufferedIn512Bytes) {
    for (bool to_stderr : {false, true}) {
        EXPECT_EQ(output_of_abrupt_exit("vessik: done\nhalf", to_stderr), "vessik: done\n");
        EXPECT_EQ(output_of_abrupt_exit(std::string(600, 'x'), to_stderr), std::string(512, 'x'));
    }
}

// The target (this thread) is captured while it sleeps in a join; while it holds the capture signal
// back the capture gives up instead of waiting for ever, and the late handler that runs once the
// signal is let through does not keep the next capture from succeeding.
TEST(PlatformCapture, SamplesTheTargetAndGivesUpOnOneThatCannotAnswer) {
    platform_capture_set_target();
    ASSERT_TRUE(platform_capture_has_target());
    EXPECT_TRUE(platform_capture_target_is_caller());
    // The thread checker holds a signal back from a thread blocked in a join now and then, so a
    // capture there may miss one try (as the sampler's may); one of three must answer.
#if defined(__SANITIZE_THREAD__)
    constexpr int kTries = 3;
#else
    constexpr int kTries = 1;
#endif
    const auto capture_from_worker = [] {
        for (int attempt = 0; attempt < kTries; ++attempt) {
            bool ok = false;
            uintptr_t pc = 0;
            std::thread([&] { ok = platform_capture_pc(&pc); }).join();
            if (ok && pc != 0) return true;
        }
        return false;
    };
    EXPECT_TRUE(capture_from_worker());
    sigset_t held, old;
    sigemptyset(&held);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&held, sig);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &held, &old), 0);
    // Giving up takes its whole wait, asleep: a sampler that polled would spend that wait on a CPU.
    bool gave_up = false;
    uint64_t waited_cpu_ns = 0;
    std::thread([&] {
        uintptr_t pc = 0;
        const uint64_t before = platform_thread_cpu_ns();
        gave_up = !platform_capture_pc(&pc);
        waited_cpu_ns = platform_thread_cpu_ns() - before;
    }).join();
    EXPECT_TRUE(gave_up);
    EXPECT_LT(waited_cpu_ns, 5'000'000u) << "the wait for a target that cannot answer sleeps";
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &old, nullptr), 0);
    EXPECT_TRUE(capture_from_worker());
    uintptr_t frames[16] = {};
    int n = 0;
    std::thread([&] { n = platform_capture_stack(frames, 16); }).join();
    EXPECT_GE(n, 1);
}

// One sampler thread captures the target again and again, as the host sampler does: the captures
// answer (a target the checker holds back may miss one now and then), and in the thread-checker
// build the handler's words never race the sampler's reads of the capture before.
TEST(PlatformCapture, OneSamplerCapturesTheTargetAgainAndAgain) {
    platform_capture_set_target();
    int pcs = 0, stacks = 0;
    std::thread([&] {
        for (int i = 0; i < 8; ++i) {
            uintptr_t pc = 0, frames[16] = {};
            if (platform_capture_pc(&pc) && pc != 0) ++pcs;
            if (platform_capture_stack(frames, 16) >= 1) ++stacks;
        }
    }).join();
    EXPECT_GE(pcs, 6);
    EXPECT_GE(stacks, 6);
}

namespace {

// The alternate stack a thread has once its thread-local data is gone: read by a thread-local
// object made before the preparation, so destroyed after the prepared stack is.
stack_t g_alt_stack_at_end;
struct AltStackEndProbe {
    stack_t first{};
    bool armed = false;
    ~AltStackEndProbe() {
        if (!armed) return;
        sigaltstack(nullptr, &g_alt_stack_at_end);
        sigaltstack(&first, nullptr);  // the thread's first one, for its owner to take back
    }
};
thread_local AltStackEndProbe t_alt_stack_probe;

}  // namespace

// A prepared worker thread faults on an alternate stack of its own, and gives it back as it ends:
// the alternate stack it had before (none, or another owner's, such as the one the address checker
// gives every thread and unmaps at the thread's end) is in place again.
TEST(PlatformFault, PreparedThreadPutsItsEarlierAlternateStackBackAsItEnds) {
    struct Case {
        const char* name;
        bool earlier_stack;
    };
    alignas(16) static char earlier[64 * 1024];
    for (const Case c : {Case{"none before", false}, Case{"another one before", true}}) {
        SCOPED_TRACE(c.name);
        stack_t during{};
        g_alt_stack_at_end = stack_t{};
        std::thread([&] {
            t_alt_stack_probe.armed = true;
            stack_t set{};
            if (c.earlier_stack) {
                set.ss_sp = earlier;
                set.ss_size = sizeof earlier;
            } else {
                set.ss_flags = SS_DISABLE;
            }
            ASSERT_EQ(sigaltstack(&set, &t_alt_stack_probe.first), 0);
            platform_fault_prepare_thread();
            platform_fault_prepare_thread();  // once per thread
            sigaltstack(nullptr, &during);
        }).join();
        EXPECT_FALSE(during.ss_flags & SS_DISABLE) << "the prepared thread has an alternate stack";
        EXPECT_NE(during.ss_sp, static_cast<void*>(earlier));
        if (c.earlier_stack) {
            EXPECT_FALSE(g_alt_stack_at_end.ss_flags & SS_DISABLE);
            EXPECT_EQ(g_alt_stack_at_end.ss_sp, static_cast<void*>(earlier));
            EXPECT_EQ(g_alt_stack_at_end.ss_size, sizeof earlier);
        } else {
            EXPECT_TRUE(g_alt_stack_at_end.ss_flags & SS_DISABLE);
        }
    }
}
