// POSIX file services (see file.h): descriptors, fsync, rename(2), and renameat2 with
// RENAME_NOREPLACE, or link + unlink where the file system lacks it, for the move that must not
// replace.
#include "runtime/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/platform/file_fault.h"

const char kPlatformTextLineEnd[] = "\n";
const char kPlatformSystemErrorWord[] = "system error ";

namespace {

// Runs the injected fault for `op`, if any: true (errno set) when the step must fail.
bool faulted(PlatformFileOp op) {
    if (const int e = platform_file_injected_fault(op)) {
        errno = e;
        return true;
    }
    return false;
}

bool fsync_retry(int fd) {
    while (fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

bool platform_file_read_all(const std::filesystem::path& path, std::string& out, uint64_t limit) {
    if (faulted(PLATFORM_FILE_OPEN)) return false;
    // Non-blocking, so that opening a pipe cannot wait for a writer; regular files ignore it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    int error = 0;
    struct stat st {};
    if (fstat(fd, &st) != 0) error = errno;
    else if (!S_ISREG(st.st_mode)) error = EINVAL;
    else if (uint64_t(st.st_size) > limit) error = EFBIG;
    std::string text;
    char buf[65536];
    try {
        if (!error) text.reserve(static_cast<size_t>(st.st_size));
        while (!error) {
            if (faulted(PLATFORM_FILE_READ)) {
                error = errno;
                break;
            }
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n == 0) break;
            if (n > 0) text.append(buf, static_cast<size_t>(n));
            else if (errno != EINTR) error = errno;
            // A file that grows while it is read is held to the same limit.
            if (!error && text.size() > limit) error = EFBIG;
        }
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    close(fd);
    if (error) {
        errno = error;
        return false;
    }
    out = std::move(text);
    return true;
}

const char* platform_file_read_error_text(int error) {
    return error == EINVAL || error == EISDIR ? "not a regular file" : std::strerror(error);
}

int platform_file_probe_read(const char* path) {
    const int e = errno;
    int why = 0;
    struct stat st {};
    if (faulted(PLATFORM_FILE_OPEN)) {
        why = errno;
    } else if (stat(path, &st) != 0) {
        why = errno;
    } else if (S_ISDIR(st.st_mode)) {
        why = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        why = EINVAL;  // opening a pipe or a device to look at it could block, or change it
    } else if (const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); fd < 0) {
        why = errno;
    } else {
        close(fd);
    }
    errno = e;
    return why;
}

int platform_file_create_new(const char* path) {
    if (faulted(PLATFORM_FILE_OPEN)) return -1;
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
}

int platform_file_create_new_private(const char* path) {
    if (faulted(PLATFORM_FILE_OPEN)) return -1;
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
}

std::FILE* platform_file_create_private_stream(const char* path) {
    if (faulted(PLATFORM_FILE_OPEN)) return nullptr;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        const int saved = errno;
        close(fd);
        unlink(path);
        errno = saved;
    }
    return f;
}

int platform_file_open_read(const char* path) {
    if (faulted(PLATFORM_FILE_OPEN)) return -1;
    // Non-blocking for the open, so that a pipe cannot wait for a writer; then only a regular file
    // is kept, and reads from it block as usual.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    int error = 0;
    if (fstat(fd, &st) != 0) error = errno;
    else if (S_ISDIR(st.st_mode)) error = EISDIR;
    else if (!S_ISREG(st.st_mode)) error = EINVAL;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno;
    if (error) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::FILE* platform_file_open_read_stream(const char* path) {
    const int fd = platform_file_open_read(path);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        const int why = errno;
        close(fd);
        errno = why;
    }
    return f;
}

int platform_file_open_append(const char* path) {
    if (faulted(PLATFORM_FILE_OPEN)) return -1;
    return open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
}

int64_t platform_file_read(int fd, void* data, uint64_t size) {
    if (faulted(PLATFORM_FILE_READ)) return -1;
    const size_t piece = size > 0x40000000u ? 0x40000000u : static_cast<size_t>(size);
    for (;;) {
        const ssize_t n = read(fd, data, piece);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int64_t platform_file_read_at(int fd, uint64_t offset, void* data, uint64_t size) {
    if (faulted(PLATFORM_FILE_READ)) return -1;
    const size_t piece = size > 0x40000000u ? 0x40000000u : static_cast<size_t>(size);
    for (;;) {
        const ssize_t n = pread(fd, data, piece, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool platform_file_size(int fd, uint64_t* size) {
    if (faulted(PLATFORM_FILE_READ)) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool platform_file_write_all(int fd, const void* data, uint64_t length) {
    auto p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        if (faulted(PLATFORM_FILE_WRITE)) return false;
        const size_t piece = length > 0x40000000u ? 0x40000000u : static_cast<size_t>(length);
        const ssize_t n = write(fd, p, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;  // a write that takes nothing will never finish
            return false;
        }
        p += n;
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

bool platform_file_sync(int fd) { return !faulted(PLATFORM_FILE_SYNC) && fsync_retry(fd); }

bool platform_file_close(int fd) {
    if (faulted(PLATFORM_FILE_CLOSE)) {
        const int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    return close(fd) == 0;
}

bool platform_file_rename(const char* from, const char* to) {
    return !faulted(PLATFORM_FILE_RENAME) && std::rename(from, to) == 0;
}

bool platform_file_rename_no_replace(const char* from, const char* to) {
    if (faulted(PLATFORM_FILE_RENAME)) return false;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // The file system cannot rename without replacing: a hard link fails on an existing name too.
    if (link(from, to) != 0) return false;
    unlink(from);
    return true;
}

void platform_file_remove(const char* path) {
    const int e = errno;
    unlink(path);
    errno = e;
}

bool platform_file_is_read_only(const char* path) {
    const int e = errno;
    struct stat st {};
    bool read_only = false;
    if (stat(path, &st) == 0) {
        // Root passes every permission check, so the file's own marks are looked at first.
        read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                    (access(path, W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM));
    }
    errno = e;
    return read_only;
}

void platform_folder_sync(const char* file) {
    const int e = errno;
    try {
        std::string folder(file);
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : folder.substr(0, slash);
        if (!faulted(PLATFORM_FILE_SYNC)) {
            // Some file systems refuse fsync on folders; the rename has happened and stands anyway.
            const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                fsync_retry(fd);
                close(fd);
            }
        }
    } catch (const std::bad_alloc&) {
    }
    errno = e;
}

bool platform_folder_link(const char* link, const char* target) {
    return link && target && symlink(target, link) == 0;
}

bool platform_path_is_link(const char* path) {
    struct stat st;
    return path && lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}
