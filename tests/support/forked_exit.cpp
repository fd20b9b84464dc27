/*
 * Runs a body in a forked child and turns the way the child ended into one int. The parent polls
 * without blocking, so it can enforce the time limit.
 */
#include "tests/support/forked_exit.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

int exit_code_of_forked(const std::function<void()>& body, int limit_ms) { return exit_code_of_forked(body, limit_ms, [] {}); }

int exit_code_of_forked(const std::function<void()>& body, int limit_ms, const std::function<void()>& in_parent) {
    const pid_t child = fork();
    if (child < 0) return -2;
    if (child == 0) {
        body();
        std::exit(0);
    }
    in_parent();
    return exit_code_within(child, limit_ms);
}

int exit_code_within(pid_t child, int limit_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            // Waits again, now blocking, so the killed child is reaped and leaves no zombie.
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Signals stay clear of -1, -2 and real exit codes: SIGSEGV, 11 on Linux, gives -111.
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -100 - WTERMSIG(status) : -2;
}
