// POSIX thread extras: pthread names, per-thread nice values (Linux keeps them per thread), gettid,
// the current processor.
// A priority step is five nice levels; raising (a lower nice value) needs CAP_SYS_NICE or a
// RLIMIT_NICE allowance, so an ordinary process is refused and keeps its priority.
#include "runtime/platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
#define PLATFORM_THREAD_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLATFORM_THREAD_TSAN 1
#endif
#endif
#ifdef PLATFORM_THREAD_TSAN
// The thread checker's own annotation (its runtime exports it; no header declares it).
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

void platform_thread_set_name(const char* name) {
    if (!name) return;
    char cut[16];  // the kernel keeps 15 bytes and the terminator
    std::strncpy(cut, name, sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    pthread_setname_np(pthread_self(), cut);
}

namespace {

constexpr int kNiceStep = 5;

// Moves the calling thread's nice value by delta within -20..19.
bool shift_nice(int delta) {
    // On Linux PRIO_PROCESS with a thread id sets that one thread's nice value.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) return false;
    int wanted = current + delta;
    if (wanted > 19) wanted = 19;
    if (wanted < -20) wanted = -20;
    return setpriority(PRIO_PROCESS, tid, wanted) == 0;
}

}  // namespace

bool platform_thread_set_below_normal() { return shift_nice(kNiceStep); }

// Nice 10, or the thread's own value when it already runs lower (a program started niced): a
// background thread never rises above the thread that made it.
bool platform_thread_set_background() {
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) return false;
    return setpriority(PRIO_PROCESS, tid, current > 10 ? current : 10) == 0;
}

bool platform_thread_set_above_normal() { return shift_nice(-kNiceStep); }

bool platform_thread_set_time_critical() {
    sched_param sp{};
    sp.sched_priority = 1;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
}

uint64_t platform_thread_id() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

int platform_thread_current_cpu() { return sched_getcpu(); }

void platform_thread_watch_unlocked_begin() {
#ifdef PLATFORM_THREAD_TSAN
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
}

void platform_thread_watch_unlocked_end() {
#ifdef PLATFORM_THREAD_TSAN
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
}
