// POSIX stack use: the thread's stack bounds from pthread_getattr_np, read once per thread.
#include "runtime/platform/stack.h"

#include <pthread.h>

#include <cstdint>

namespace {

struct Bounds {
    uintptr_t lo = 0;
    uintptr_t hi = 0; // the base: stacks grow down from here
};

Bounds read_bounds() {
    Bounds b;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        b.lo = reinterpret_cast<uintptr_t>(addr);
        b.hi = b.lo + size;
    }
    pthread_attr_destroy(&attr);
    return b;
}

}  // namespace

size_t platform_stack_used_bytes() {
    thread_local const Bounds bounds = read_bounds();
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (here < bounds.lo || here >= bounds.hi) return 0;
    return bounds.hi - here;
}
