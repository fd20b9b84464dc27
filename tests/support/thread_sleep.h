// thread_sleep.h — awaiting that a thread has gone to sleep in the kernel (a condition-variable
// wait, a blocking read), read from /proc, for the tests whose point is what happens while a
// module's thread waits and that have no way to ask the module itself. Linux only: elsewhere
// thread_sleep_supported() is false and a test that needs these skips.
#pragma once

#include <chrono>
#include <cstddef>

// Whether this system lets the helpers below see a thread's state.
bool thread_sleep_supported();
// The calling thread's kernel thread id (0 where unsupported).
long thread_sleep_this_tid();
// Waits until thread `tid` of this process is asleep (state S): true when it was within `limit`.
// A thread that is not found (gone, or /proc unreadable) never counts as asleep; on giving up the
// reason goes to standard error.
bool thread_sleep_await(long tid, std::chrono::milliseconds limit);
// Waits until this process has at least `count` threads besides the caller and every one of them
// is asleep: true when so within `limit`, with the reason on standard error when not. Meant for a
// forked child, whose only other threads are the ones the test started.
bool thread_sleep_await_others(size_t count, std::chrono::milliseconds limit);
