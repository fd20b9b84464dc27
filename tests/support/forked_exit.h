// forked_exit.h — runs a piece of code in a forked child that then leaves through std::exit, for
// the tests that show a process still ends while a module's threads wait.
#pragma once

#include <sys/types.h>

#include <functional>

// Forks; the child runs `body` and calls std::exit(0), so exit handlers and static destructors run
// with whatever threads `body` left behind. The child's exit code, or -1 when it had not ended
// after `limit_ms` milliseconds (it is then killed), or -100 - the signal that ended it.
// Only for a process with no other thread at the fork: the child inherits every lock another
// thread held at that moment (the sanitizer allocator's among them) without the thread that would
// release it, and waits forever on the first such lock it takes. A test whose process has threads
// runs its child with exit_code_of_rerun (fresh_process.h).
int exit_code_of_forked(const std::function<void()>& body, int limit_ms);
// The same, calling `in_parent` in the parent right after the fork.
int exit_code_of_forked(const std::function<void()>& body, int limit_ms, const std::function<void()>& in_parent);
// The exit code of the child process `child` as above, waiting at most `limit_ms` milliseconds.
int exit_code_within(pid_t child, int limit_ms);
