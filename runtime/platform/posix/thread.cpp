// POSIX thread extras: pthread names, per-thread nice values (Linux keeps them per thread), gettid.
#include "runtime/platform/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

void platform_thread_set_name(const char* name) {
    if (!name) return;
    char cut[16];  // the kernel keeps 15 bytes and the terminator
    std::strncpy(cut, name, sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    pthread_setname_np(pthread_self(), cut);
}

bool platform_thread_set_below_normal() {
    // On Linux PRIO_PROCESS with a thread id sets that one thread's nice value.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) return false;
    const int below = current + 5 > 19 ? 19 : current + 5;
    return setpriority(PRIO_PROCESS, tid, below) == 0;
}

uint64_t platform_thread_id() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

unsigned platform_hardware_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}
