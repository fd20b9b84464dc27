#include "runtime/platform/clock.h"
#include "runtime/platform/process.h"
#include "runtime/platform/sleep.h"
#include "tests/support/fresh_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

std::string read_all_stdout(PlatformProcess* p) {
    std::string out;
    char buf[256];
    int64_t n;
    while ((n = platform_process_read_stdout(p, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

PlatformSpawnOptions shell(const std::string& script) {
    PlatformSpawnOptions o;
    o.argv = {"sh", "-c", script};
    o.out = PlatformStdio::pipe;
    return o;
}

}  // namespace

TEST(PlatformProcess, ChildEchoesThroughPipes) {
    PlatformSpawnOptions o;
    o.argv = {"cat"};
    o.in = PlatformStdio::pipe;
    o.out = PlatformStdio::pipe;
    std::string error;
    PlatformProcess* p = platform_process_spawn(o, &error);
    ASSERT_NE(p, nullptr) << error;
    EXPECT_GT(platform_process_id(p), 0);
    ASSERT_EQ(platform_process_write(p, "hello\n", 6), 1);
    ASSERT_EQ(platform_process_write(p, "world\n", 6), 1);
    platform_process_close_stdin(p);
    platform_process_close_stdin(p);
    EXPECT_EQ(read_all_stdout(p), "hello\nworld\n");
    EXPECT_EQ(platform_process_wait(p), 0);
    EXPECT_EQ(platform_process_wait(p), 0);
    EXPECT_EQ(platform_process_read_stderr(p, nullptr, 0), -1);  // no such pipe
    platform_process_destroy(p);
}

TEST(PlatformProcess, StatusStreamsAndFolder) {
    const std::filesystem::path dir = std::filesystem::canonical(testing::TempDir());
    struct Case {
        std::string script;
        PlatformStdio err;
        std::filesystem::path cwd;
        std::string out;
        int status;
    } cases[] = {
        {"exit 3", PlatformStdio::inherit, {}, "", 3},
        {"kill -9 $$", PlatformStdio::inherit, {}, "", 128 + SIGKILL},
        {"echo oops >&2; echo out", PlatformStdio::to_stdout, {}, "oops\nout\n", 0},
        {"echo gone >&2", PlatformStdio::null, {}, "", 0},
        {"pwd", PlatformStdio::inherit, dir, dir.string() + "\n", 0},
        // Only the three standard streams reach the child.
        {"ls /proc/self/fd | wc -l", PlatformStdio::null, {}, "4\n", 0},
    };
    // A descriptor of ours without close-on-exec must still not leak into the child.
    const int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    for (const Case& c : cases) {
        PlatformSpawnOptions o = shell(c.script);
        o.err = c.err;
        o.in = PlatformStdio::null;
        o.working_dir = c.cwd;
        std::string error;
        PlatformProcess* p = platform_process_spawn(o, &error);
        ASSERT_NE(p, nullptr) << error;
        EXPECT_EQ(read_all_stdout(p), c.out) << c.script;
        EXPECT_EQ(platform_process_wait(p), c.status) << c.script;
        platform_process_destroy(p);
    }
    close(leaky);
}

TEST(PlatformProcess, RefusesWhatCannotStart) {
    std::string error;
    PlatformSpawnOptions o;
    EXPECT_EQ(platform_process_spawn(o, &error), nullptr);
    o.argv = {"no-such-program-anywhere"};
    EXPECT_EQ(platform_process_spawn(o, &error), nullptr);
    EXPECT_NE(error.find("no-such-program-anywhere"), std::string::npos) << error;
    o.argv = {"/bin/sh", "-c", "true"};
    o.working_dir = "/nonexistent-folder";
    EXPECT_EQ(platform_process_spawn(o, &error), nullptr);
    EXPECT_NE(error.find("/nonexistent-folder"), std::string::npos) << error;
    o.argv = {"/etc/hostname"};  // not executable
    o.working_dir.clear();
    EXPECT_EQ(platform_process_spawn(o, &error), nullptr);
}

TEST(PlatformProcess, WriteToClosedChildFailsWithoutSignal) {
    PlatformSpawnOptions o = shell("exec 0<&-; echo ready");
    o.in = PlatformStdio::pipe;
    PlatformProcess* p = platform_process_spawn(o, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(read_all_stdout(p), "ready\n");
    platform_process_wait(p);
    EXPECT_EQ(platform_process_write(p, "x", 1), 0);  // EPIPE, and this process lives on
    platform_process_destroy(p);
}

TEST(PlatformProcess, KillAndTryWait) {
    PlatformSpawnOptions o;
    o.argv = {"sleep", "60"};
    PlatformProcess* p = platform_process_spawn(o, nullptr);
    ASSERT_NE(p, nullptr);
    int status = -5;
    EXPECT_EQ(platform_process_try_wait(p, &status), 0);
    platform_process_kill(p);
    EXPECT_EQ(platform_process_wait(p), 128 + SIGKILL);
    EXPECT_EQ(platform_process_try_wait(p, &status), 1);
    EXPECT_EQ(status, 128 + SIGKILL);
    platform_process_destroy(p);
    // Destroying a running child ends it rather than leaving it behind.
    p = platform_process_spawn(o, nullptr);
    ASSERT_NE(p, nullptr);
    const pid_t pid = static_cast<pid_t>(platform_process_id(p));
    platform_process_destroy(p);
    EXPECT_EQ(kill(pid, 0), -1);
}

// An intermediate process spawns a child, talks to it through its pipes, and is then killed with
// SIGKILL: the child must die with it. This test process becomes the subreaper, so the orphaned
// child is handed to it and its end can be observed. The fork needs a process with no other
// thread (a thread checker refuses new threads in a child forked from one that has them), so where
// earlier tests of this program may have left one, it runs alone in a fresh process.
TEST(PlatformProcess, ChildDiesWithItsParent) {
    RUN_IN_FRESH_PROCESS();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t middle = fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        close(report[0]);
        PlatformSpawnOptions o = shell("read line; echo \"got $line\"; exec sleep 60");
        o.in = PlatformStdio::pipe;
        PlatformProcess* p = platform_process_spawn(o, nullptr);
        if (!p) _exit(2);
        char buf[64];
        if (!platform_process_write(p, "ping\n", 5)) _exit(3);
        const int64_t n = platform_process_read_stdout(p, buf, sizeof buf);
        if (n != 9 || std::string(buf, 9) != "got ping\n") _exit(4);
        const pid_t child = static_cast<pid_t>(platform_process_id(p));
        if (write(report[1], &child, sizeof child) != sizeof child) _exit(5);
        for (;;) pause();
    }
    close(report[1]);
    pid_t child = 0;
    const ssize_t got = read(report[0], &child, sizeof child);
    close(report[0]);
    int raw = 0;
    if (got != static_cast<ssize_t>(sizeof child)) {
        waitpid(middle, &raw, 0);
        FAIL() << "intermediate failed with status " << raw;
    }
    kill(middle, SIGKILL);
    ASSERT_EQ(waitpid(middle, &raw, 0), middle);

    // The child is reparented to us once the kernel has finished with its old parent.
    const uint64_t deadline = platform_clock_ms() + 10000;
    pid_t reaped = -1;
    while (platform_clock_ms() < deadline) {
        reaped = waitpid(child, &raw, WNOHANG);
        if (reaped == child) break;
        platform_sleep_ns(1000000);
    }
    if (reaped != child) {
        kill(child, SIGKILL);
        waitpid(child, &raw, 0);
        FAIL() << "the child outlived its parent";
    }
    EXPECT_TRUE(WIFSIGNALED(raw));
    EXPECT_EQ(WTERMSIG(raw), SIGKILL);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(PlatformProcess, ChildEnvironmentNiceAndGroupLeaveThisProcessAlone) {
    ASSERT_EQ(::setenv("VESSIK_SPAWN_DROPPED", "x", 1), 0);
    ASSERT_EQ(::setenv("VESSIK_SPAWN_REPLACED", "old", 1), 0);
    PlatformSpawnOptions o = shell(
        "echo \"${VESSIK_SPAWN_DROPPED-unset} $VESSIK_SPAWN_REPLACED $VESSIK_SPAWN_ADDED\"; nice; "
        "ps -o pgid= -p $$ | tr -d ' '; echo $$");
    o.env_unset = {"VESSIK_SPAWN_DROPPED"};
    o.env_set = {"VESSIK_SPAWN_REPLACED=new", "VESSIK_SPAWN_ADDED=a=b"};
    o.nice_increment = 10;
    o.own_group = true;
    std::string error;
    PlatformProcess* p = platform_process_spawn(o, &error);
    ASSERT_NE(p, nullptr) << error;
    const std::string out = read_all_stdout(p);
    EXPECT_EQ(platform_process_wait(p), 0);
    platform_process_destroy(p);
    const int base = ::nice(0);
    const std::string pid_line = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_EQ(out, "unset new a=b\n" + std::to_string(std::min(base + 10, 19)) + "\n" + pid_line + pid_line) << out;
    EXPECT_STREQ(::getenv("VESSIK_SPAWN_REPLACED"), "old");  // only the child's copy changed
    EXPECT_STREQ(::getenv("VESSIK_SPAWN_DROPPED"), "x");
    ::unsetenv("VESSIK_SPAWN_DROPPED");
    ::unsetenv("VESSIK_SPAWN_REPLACED");
}

TEST(PlatformProcess, GroupKillEndsWhatTheChildStarted) {
    // The child starts a grandchild and ends at once; the grandchild would hold the pipe open.
    PlatformSpawnOptions o = shell("sleep 30 & echo started");
    o.own_group = true;
    PlatformProcess* p = platform_process_spawn(o, nullptr);
    ASSERT_NE(p, nullptr);
    char buf[64];
    ASSERT_GT(platform_process_read_stdout(p, buf, sizeof buf), 0);
    EXPECT_EQ(platform_process_wait(p), 0);
    platform_process_kill_group(p);
    const uint64_t start = platform_clock_ns();
    EXPECT_EQ(platform_process_read_stdout(p, buf, sizeof buf), 0);  // end of file: the grandchild is gone
    EXPECT_LT(platform_clock_ns() - start, 10000000000ull);
    platform_process_destroy(p);
}
