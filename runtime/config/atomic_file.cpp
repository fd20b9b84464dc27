// Atomic file writer over POSIX files.
//
// Replace and create modes write a temporary file "<target>.tmp-<pid>-<handle>-<attempt>" in the
// target's folder, created with O_EXCL so that no two writers ever share one. Commit flushes the
// stream, fsyncs the file, closes it, renames it onto the target (rename(2) replaces atomically;
// create mode uses renameat2 with RENAME_NOREPLACE, or link + unlink where the file system lacks it,
// so an existing target is never replaced), then fsyncs the folder so the rename itself survives a
// power cut. Exclusive mode creates the target itself with O_EXCL and writes it unbuffered.
#include "runtime/config/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "runtime/platform/path.h"

namespace {

enum Mode : uint32_t { kReplace = 0, kCreate = 1, kExclusive = 2 };

constexpr unsigned kAttempts = 16;

}  // namespace

struct HolvanAtomicFile {
    FILE* stream = nullptr;     // on the temporary file (the target in exclusive mode); null once closed
    std::string target;         // absolute target path
    std::string temporary;      // the path actually opened
    uint64_t size_limit = 0;
    uint64_t written = 0;
    uint32_t failed = 0;        // sticky
    uint32_t owns_temporary = 0;
    uint32_t mode = kReplace;
};

namespace {

void close_stream(HolvanAtomicFile* f) {
    if (f->stream) std::fclose(f->stream);
    f->stream = nullptr;
}

// Ends a handle that did not complete: its temporary file goes, the target stays as it was.
void release_failed(HolvanAtomicFile* f) {
    close_stream(f);
    if (f->owns_temporary) unlink(f->temporary.c_str());
    delete f;
}

// Creates the file named by the handle's temporary path (it must not exist) and opens the stream.
// Returns false with errno set; a file created but not opened is removed again.
bool atomic_open_exclusive(HolvanAtomicFile* f) {
    const int fd = open(f->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    f->stream = fdopen(fd, "wb");
    if (!f->stream) {
        const int saved = errno;
        close(fd);
        if (f->mode != kExclusive) unlink(f->temporary.c_str());
        errno = saved;
        return false;
    }
    f->owns_temporary = f->mode == kExclusive ? 0 : 1;
    return true;
}

// Makes the handle and its file; null on failure, with errno set when creating the file failed.
HolvanAtomicFile* atomic_begin_unchecked(const char* path, uint64_t size_limit, Mode mode) {
    const std::string_view text(path);
    if (!platform_utf8_valid(text)) return nullptr;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(platform_path_from_utf8(text), ec);
    if (ec) return nullptr;

    std::unique_ptr<HolvanAtomicFile> f(new HolvanAtomicFile);
    f->target = platform_path_to_utf8(absolute);
    f->size_limit = size_limit;
    f->mode = mode;

    if (mode == kExclusive) {
        f->temporary = f->target;
        return atomic_open_exclusive(f.get()) ? f.release() : nullptr;  // nothing of ours is left on failure
    }
    std::string name(f->target.size() + 64, '\0');
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        const int n = std::snprintf(name.data(), name.size(), "%s.tmp-%lu-%p-%u", f->target.c_str(),
                                    static_cast<unsigned long>(getpid()), static_cast<void*>(f.get()), attempt);
        if (n < 0 || static_cast<size_t>(n) >= name.size()) return nullptr;
        f->temporary.assign(name.data(), static_cast<size_t>(n));
        if (atomic_open_exclusive(f.get())) return f.release();
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;  // sixteen names taken: errno is EEXIST
}

HolvanAtomicFile* atomic_begin(const char* path, uint64_t size_limit, Mode mode) {
    if (!path || !*path) return nullptr;
    try {
        return atomic_begin_unchecked(path, size_limit, mode);
    } catch (const std::exception&) {  // out of memory: nothing was created
        return nullptr;
    }
}

// Writes everything to the descriptor, retrying short writes and signals.
bool write_fully(int fd, const uint8_t* p, uint64_t length) {
    while (length > 0) {
        const size_t piece = length > 0x40000000u ? 0x40000000u : static_cast<size_t>(length);
        const ssize_t n = write(fd, p, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

bool fsync_retry(int fd) {
    while (fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Makes the rename durable. Some file systems refuse fsync on folders; the rename has happened by
// then and cannot be taken back, so this is best effort.
void sync_folder(const std::string& file) {
    int fd = -1;
    try {
        const size_t slash = file.rfind('/');  // the target is absolute: there is always one
        const std::string folder = slash == 0 ? std::string(1, '/') : file.substr(0, slash);
        fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } catch (const std::exception&) {
        return;
    }
    if (fd < 0) return;
    fsync_retry(fd);
    close(fd);
}

// Moves the temporary file onto the target without ever replacing an existing target.
bool rename_no_replace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // The file system cannot rename without replacing: a hard link fails on an existing name too.
    if (link(from, to) != 0) return false;
    unlink(from);
    return true;
}

int one_shot(HolvanAtomicFile* f, const void* data, uint64_t length) {
    if (!f) return 0;
    if (!holvan_atomic_file_write(f, data, length)) {
        holvan_atomic_file_abort(f);
        return 0;
    }
    return holvan_atomic_file_commit(f);
}

}  // namespace

extern "C" HolvanAtomicFile* holvan_atomic_file_begin(const char* path, uint64_t size_limit) {
    return atomic_begin(path, size_limit, kReplace);
}

extern "C" HolvanAtomicFile* holvan_atomic_file_begin_create(const char* path, uint64_t size_limit) {
    return atomic_begin(path, size_limit, kCreate);
}

extern "C" int holvan_atomic_file_write(HolvanAtomicFile* f, const void* data, uint64_t length) {
    if (!f || f->failed) return 0;
    if ((!data && length > 0) || length > f->size_limit - f->written) {
        f->failed = 1;
        return 0;
    }
    if (length == 0) return 1;
    bool ok;
    if (f->mode == kExclusive) {
        ok = write_fully(fileno(f->stream), static_cast<const uint8_t*>(data), length);
    } else {
        ok = std::fwrite(data, 1, static_cast<size_t>(length), f->stream) == length;
    }
    if (!ok) {
        f->failed = 1;
        return 0;
    }
    f->written += length;
    return 1;
}

extern "C" int holvan_atomic_file_flush(HolvanAtomicFile* f) {
    if (!f || f->failed) return 0;
    if (std::fflush(f->stream) != 0 || std::ferror(f->stream)) {
        f->failed = 1;
        return 0;
    }
    return 1;
}

extern "C" int holvan_atomic_file_commit(HolvanAtomicFile* f) {
    if (!f) return 0;
    if (f->failed || std::fflush(f->stream) != 0 || std::ferror(f->stream) || !fsync_retry(fileno(f->stream))) {
        release_failed(f);
        return 0;
    }
    const int closed = std::fclose(f->stream);
    f->stream = nullptr;
    if (closed != 0) {
        release_failed(f);
        return 0;
    }
    if (f->mode != kExclusive) {
        const bool moved = f->mode == kReplace ? std::rename(f->temporary.c_str(), f->target.c_str()) == 0
                                               : rename_no_replace(f->temporary.c_str(), f->target.c_str());
        if (!moved) {
            release_failed(f);
            return 0;
        }
        f->owns_temporary = 0;  // the temporary file is the target now
    }
    sync_folder(f->target);  // the new name (or, in exclusive mode, the new file) survives a power cut
    delete f;
    return 1;
}

extern "C" void holvan_atomic_file_abort(HolvanAtomicFile* f) {
    if (f) release_failed(f);
}

extern "C" int holvan_atomic_file_store(const char* path, const void* data, uint64_t length) {
    if (!data && length > 0) return 0;
    return one_shot(holvan_atomic_file_begin(path, length), data, length);
}

extern "C" int holvan_atomic_file_create(const char* path, const void* data, uint64_t length) {
    if (!data && length > 0) return 0;
    return one_shot(holvan_atomic_file_begin_create(path, length), data, length);
}

extern "C" int holvan_file_create_exclusive(const char* path, const void* data, uint64_t length) {
    if (!data && length > 0) return 0;
    return one_shot(atomic_begin(path, length, kExclusive), data, length);
}
