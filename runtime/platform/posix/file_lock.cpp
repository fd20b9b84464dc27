// POSIX file lock: flock(2) on a descriptor of our own. flock locks belong to the open file
// description, so a second open of the same file conflicts even inside this process, and the kernel
// drops the lock when the descriptor closes, including when the process dies.
#include "runtime/platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

struct PlatformFileLock {
    int fd;
};

namespace {

int lock_try(const std::filesystem::path& file, int open_mode, int lock_kind, PlatformFileLock** out) {
    if (out) *out = nullptr;
    const int fd = open(file.c_str(), open_mode | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return -1;
    while (flock(fd, lock_kind | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int saved = errno;
        close(fd);
        errno = saved;
        return saved == EWOULDBLOCK ? 0 : -1;
    }
    if (!out) {  // nobody to hand the lock to: do not leak it
        close(fd);
        return 1;
    }
    *out = new PlatformFileLock{fd};
    return 1;
}

}  // namespace

int platform_file_lock_try(const std::filesystem::path& file, PlatformFileLock** out) {
    return lock_try(file, O_RDWR, LOCK_EX, out);
}

int platform_file_lock_shared_try(const std::filesystem::path& file, PlatformFileLock** out) {
    return lock_try(file, O_RDONLY, LOCK_SH, out);
}

void platform_file_lock_release(PlatformFileLock* lock) {
    if (!lock) return;
    close(lock->fd);  // closing the last descriptor releases the lock
    delete lock;
}
