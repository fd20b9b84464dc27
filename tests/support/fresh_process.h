// fresh_process.h — the current test run again, alone, in a new process of the same program: for
// the checks of what a process reads or makes once (a switch read at its first use, rings that
// stay once made), which earlier tests of the same process may already have done.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Whether this process is the one rerun_in_fresh_process started.
inline bool in_fresh_process() { return std::getenv("VESSIK_TEST_FRESH_PROCESS") != nullptr; }

// This program run with the current test only; its exit code (0: the test passed there).
inline int rerun_in_fresh_process() {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string cmd = "VESSIK_TEST_FRESH_PROCESS=1 /proc/" + std::to_string(::getpid()) + "/exe --gtest_filter=" +
                            t->test_suite_name() + "." + t->name() + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
