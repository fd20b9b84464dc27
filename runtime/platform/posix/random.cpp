// POSIX random bytes: getrandom(2) from the kernel's generator, retried over signals and short reads.
#include "runtime/platform/random.h"

#include <sys/random.h>

#include <cerrno>

bool platform_random_bytes(void* out, size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ssize_t got = getrandom(p, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}
