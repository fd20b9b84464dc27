// thread.h — the few thread services that the standard library lacks.
//
// Threads, mutexes and condition variables are std::thread, std::mutex and std::condition_variable;
// this module adds naming a thread (seen in debuggers and crash traces), lowering a worker's
// or raising a worker's priority, the calling thread's system id and processor, the count of
// hardware threads, and a holder for state that a thread may still use while the process exits.
// Called by the runtime's worker threads (texture decode, capture writers, debug server, render and
// present threads).
#pragma once

#include <cstdint>

// Names the calling thread; long names are cut to what the host keeps (15 bytes here).
void platform_thread_set_name(const char* name);
// Lowers the calling thread below normal priority (for background workers). Returns false when the
// host refused; the thread then keeps running at its old priority.
bool platform_thread_set_below_normal();
// Puts the calling thread at background priority, for a worker whose results may arrive late (the
// texture-pack decoder): nice 10 on POSIX (a thread already nicer than 10 keeps its value, never
// raised), below normal on Windows. Returns false when the host refused; the thread keeps its priority.
bool platform_thread_set_background();
// Raises the calling thread one step above normal priority (for a thread that must not wait behind
// the emulation thread, such as the present thread): THREAD_PRIORITY_ABOVE_NORMAL on Windows, five
// nice levels on POSIX. Best effort: where raising needs a privilege the process lacks, it returns
// false and the thread keeps its priority.
bool platform_thread_set_above_normal();
// Puts the calling thread at real-time priority (a sampler that must wake on time): SCHED_FIFO on
// POSIX, THREAD_PRIORITY_TIME_CRITICAL on Windows. Best effort and quiet: false when the host refused
// (no privilege), and the thread keeps normal priority.
bool platform_thread_set_time_critical();
// The system's id of the calling thread (for log lines and diagnostics).
uint64_t platform_thread_id();
// The processor the calling thread runs on at this moment, or -1 where the host cannot say. A hint
// only: the thread may be moved at any time.
int platform_thread_current_cpu();
// Makes the calling thread a watcher of the emulation thread until the matching end: it reads the
// running machine's words (counters, registers, device state, guest memory) without a lock, on
// purpose, so that it can still report on a machine that hangs; a stale or torn word only makes one
// diagnostic sample a little off. The thread checker then leaves that thread's memory accesses
// unchecked (its locks and atomics still order the other threads); elsewhere both are no-ops. A
// thread ends every watch it began before it ends. For the freeze heartbeat and the samplers.
void platform_thread_watch_unlocked_begin();
void platform_thread_watch_unlocked_end();

// State shared with a thread that may still run when the process leaves through exit (a fatal
// stop, an interrupt): built at start-up and never destroyed, so static destruction neither calls
// std::terminate on a joinable std::thread nor blocks on a condition the thread waits on. A
// reference bound to `value` at namespace scope costs no indirection.
template <class T>
union PlatformNeverDestroyed {
    T value;
    PlatformNeverDestroyed() : value() {}
    ~PlatformNeverDestroyed() {}
};
