// POSIX: memory committed up front (madvise MADV_POPULATE_WRITE, else one touch per page).
#include "runtime/platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

bool platform_memory_commit(void* address, size_t size) {
    if (!address || size == 0) return false;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(address) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(address) + size) & ~(page - 1);
    if (end <= first) return true;
#ifdef MADV_POPULATE_WRITE
    if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0) return true;
#endif
    // Older kernels: one atomic write of each page's first byte, as it is, so that a store another
    // thread makes into it meanwhile is never undone.
    for (uintptr_t p = first; p < end; p += page)
        __atomic_fetch_or(reinterpret_cast<unsigned char*>(p), static_cast<unsigned char>(0), __ATOMIC_RELAXED);
    return true;
}
