// fresh_process.h — the current test run again, alone, in a new process of the same program: for
// the checks of what a process reads or makes once (a switch read at its first use, rings that
// stay once made, a registry that only grows, modules that stay mapped), which earlier tests of the
// same process may already have done; and for a child process of a test whose process has threads
// (a forked copy of it could wait forever on a lock one of them held at the fork).
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/forked_exit.h"

// Whether this process is the one rerun_in_fresh_process started.
inline bool in_fresh_process() { return std::getenv("VESSIK_TEST_FRESH_PROCESS") != nullptr; }

// The option that makes this program run the current test only.
inline std::string current_test_filter() {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
}

// This program run with the current test only; its exit code (0: the test passed there). What the
// child printed is reported as a failure when it did not pass.
inline int rerun_in_fresh_process() {
    const std::string cmd = "VESSIK_TEST_FRESH_PROCESS=1 /proc/" + std::to_string(::getpid()) + "/exe " +
                            current_test_filter() + " 2>&1";
    std::fflush(nullptr);
    FILE* child = ::popen(cmd.c_str(), "r");
    if (!child) return -1;
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, child)) > 0;) out.append(buf, n);
    const int status = ::pclose(child);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0) ADD_FAILURE() << "in a fresh process:\n" << out;
    return code;
}

// Whether the current test has to move to a fresh process: not in the one rerun_in_fresh_process
// started, nor when this process runs this one test once (as CTest runs every test).
inline bool needs_fresh_process() {
    return !in_fresh_process() &&
           (::testing::UnitTest::GetInstance()->test_to_run_count() > 1 || ::testing::GTEST_FLAG(repeat) != 1);
}

// At the top of a test body: where the process may have run other tests, the test runs in a fresh
// process instead and its result is taken from there.
#define RUN_IN_FRESH_PROCESS()                         \
    do {                                               \
        if (needs_fresh_process()) {                   \
            EXPECT_EQ(rerun_in_fresh_process(), 0);    \
            return;                                    \
        }                                              \
    } while (0)

// Runs the current test again, alone, in a new process of this program started from its file, with
// `name`=`value` added to its environment: the test, finding the variable set, plays the child's
// part and ends that process. `in_parent` runs here right after the start (threads the test needs
// beside the child start there). The child's exit code as exit_code_within gives it, or -2 when it
// could not be started.
inline int exit_code_of_rerun(const char* name, const std::string& value, int limit_ms,
                              const std::function<void()>& in_parent) {
    std::string filter = current_test_filter(), variable = std::string(name) + "=" + value;
    char exe[] = "/proc/self/exe";
    char* const argv[] = {exe, filter.data(), nullptr};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    std::fflush(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, exe, nullptr, nullptr, argv, env.data()) != 0) return -2;
    in_parent();
    return exit_code_within(child, limit_ms);
}
