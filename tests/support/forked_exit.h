// forked_exit.h — runs a piece of code in a forked child that then leaves through std::exit, for
// the tests that show a process still ends while a module's threads wait.
#pragma once

#include <functional>

// Forks; the child runs `body` and calls std::exit(0), so exit handlers and static destructors run
// with whatever threads `body` left behind. The child's exit code, or -1 when it had not ended
// after `limit_ms` milliseconds (it is then killed), or -100 - the signal that ended it.
int exit_code_of_forked(const std::function<void()>& body, int limit_ms);
// The same, calling `in_parent` in the parent right after the fork, so that threads the test needs
// beside the child start after it (a checker may refuse a child forked from a process with threads).
int exit_code_of_forked(const std::function<void()>& body, int limit_ms, const std::function<void()>& in_parent);
