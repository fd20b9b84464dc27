// thread_sleep.h — awaiting that a thread has gone to sleep in the kernel (a condition-variable
// wait, a blocking read), read from /proc, for the tests whose point is what happens while a
// module's thread waits and that have no way to ask the module itself.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>

// The calling thread's kernel thread id.
pid_t thread_sleep_this_tid();
// Waits until thread `tid` of this process is asleep (state S): true when it was within `limit`.
bool thread_sleep_await(pid_t tid, std::chrono::milliseconds limit);
// Waits until this process has at least `count` threads besides the caller and every one of them
// is asleep: true when so within `limit`. Meant for a forked child, whose only other threads are
// the ones the test started.
bool thread_sleep_await_others(size_t count, std::chrono::milliseconds limit);
