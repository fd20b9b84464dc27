// Atomic file writer over the platform's file services (runtime/platform/file.h).
//
// Replace and create modes write a temporary file "<target>.tmp-<pid>-<handle>-<attempt>" in the
// target's folder, created exclusively so that no two writers ever share one. Writes collect in a
// buffer of the handle's own; commit writes what is left, forces the file to the disk, closes it,
// moves it onto the target (replacing it, or in create mode never replacing an existing target),
// then syncs the folder so the rename itself survives a power cut. Exclusive mode creates the
// target itself and writes it unbuffered. Whatever step fails, errno keeps the reason it failed
// with, and the target keeps its old contents.
#include "runtime/config/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/platform/process.h"

namespace {

enum Mode : uint32_t { kReplace = 0, kCreate = 1, kExclusive = 2 };

// Temporary names: "<target>.tmp-<pid>-<handle>-<attempt>" (the handle as %p prints it).
constexpr const char* kTemporaryMark = ".tmp-";

constexpr unsigned kAttempts = 16;
constexpr int kMaxLinkHops = 40;  // as many as the system follows itself
constexpr size_t kBufferBytes = 64 * 1024;

}  // namespace

struct HolvanAtomicFile {
    int fd = -1;                // on the temporary file (the target in exclusive mode); -1 once closed
    std::string target;         // absolute target path
    std::string temporary;      // the path actually opened
    std::vector<uint8_t> buffer;  // bytes not yet handed to the file (replace and create modes)
    uint64_t size_limit = 0;
    uint64_t written = 0;
    uint32_t failed = 0;        // sticky
    uint32_t owns_temporary = 0;
    uint32_t mode = kReplace;
};

namespace {

// Ends a handle that did not complete: its temporary file goes, the target stays as it was, and
// errno still says why it failed.
void release_failed(HolvanAtomicFile* f) {
    const int saved = errno;
    if (f->fd >= 0) platform_file_close(f->fd);
    if (f->owns_temporary) platform_file_remove(f->temporary.c_str());
    delete f;
    errno = saved;
}

// Creates the file named by the handle's temporary path (it must not exist). False with errno set.
bool atomic_open_exclusive(HolvanAtomicFile* f) {
    f->fd = platform_file_create_new(f->temporary.c_str());
    if (f->fd < 0) return false;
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
    f->buffer.reserve(size_limit < kBufferBytes ? static_cast<size_t>(size_limit) : kBufferBytes);
    std::string name(f->target.size() + 64, '\0');
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        const int n = std::snprintf(name.data(), name.size(), "%s%s%lu-%p-%u", f->target.c_str(), kTemporaryMark,
                                    static_cast<unsigned long>(platform_process_self_id()),
                                    static_cast<void*>(f.get()), attempt);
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

// An update's handle: on the file the links lead to, unless that file is marked read-only.
HolvanAtomicFile* begin_update(const char* path, uint64_t size_limit) {
    if (!path || !*path) return nullptr;
    try {
        const std::string target = holvan_atomic_file_link_target(path);
        if (target.empty()) return nullptr;
        if (platform_file_is_read_only(target.c_str())) {
            errno = EACCES;
            return nullptr;
        }
        return atomic_begin_unchecked(target.c_str(), size_limit, kReplace);
    } catch (const std::exception&) {  // out of memory: nothing was created
        return nullptr;
    }
}

// Hands the buffered bytes to the file; false (errno set) marks the handle failed.
bool drain(HolvanAtomicFile* f) {
    if (!f->buffer.empty() && !platform_file_write_all(f->fd, f->buffer.data(), f->buffer.size())) {
        f->failed = 1;
        return false;
    }
    f->buffer.clear();
    return true;
}

// Whether `name` is one of this writer's temporary names for the target file named `target`; the
// process id in the name goes to `pid` when asked for.
bool is_temporary_of(std::string_view name, std::string_view target, int64_t* pid = nullptr) {
    const std::string prefix = std::string(target) + kTemporaryMark;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    name.remove_prefix(prefix.size());
    if (pid) {
        int64_t value = 0;
        for (size_t i = 0; i < name.size() && i < 18 && name[i] >= '0' && name[i] <= '9'; ++i)
            value = value * 10 + (name[i] - '0');
        *pid = value;
    }
    auto field = [&name](auto allowed) {
        size_t n = 0;
        while (n < name.size() && allowed(name[n])) ++n;
        const bool ok = n > 0;
        name.remove_prefix(n);
        return ok;
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto pointer = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x';
    };
    auto dash = [&name] {
        if (name.empty() || name.front() != '-') return false;
        name.remove_prefix(1);
        return true;
    };
    return field(digit) && dash() && field(pointer) && dash() && field(digit) && name.empty();
}

// Removes the regular files of `folder` that `stale` picks, by name; how many went.
template <class Pick>
int remove_picked(const std::filesystem::path& folder, Pick stale) {
    int removed = 0;
    std::error_code ec;
    std::vector<std::filesystem::path> picked;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        if (std::filesystem::is_regular_file(it->symlink_status(kind)) &&
            stale(platform_path_to_utf8(it->path().filename())))
            picked.push_back(it->path());
    }
    for (const std::filesystem::path& p : picked) {
        platform_file_remove(platform_path_to_utf8(p).c_str());
        removed += std::filesystem::exists(std::filesystem::symlink_status(p, ec)) ? 0 : 1;
    }
    return removed;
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
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (f->mode == kExclusive || length >= kBufferBytes) {
        if (!drain(f) || !platform_file_write_all(f->fd, bytes, length)) {
            f->failed = 1;
            return 0;
        }
    } else {
        if (f->buffer.size() + length > kBufferBytes && !drain(f)) return 0;
        f->buffer.insert(f->buffer.end(), bytes, bytes + length);
    }
    f->written += length;
    return 1;
}

extern "C" int holvan_atomic_file_flush(HolvanAtomicFile* f) {
    if (!f || f->failed) return 0;
    return drain(f) ? 1 : 0;
}

extern "C" int holvan_atomic_file_commit(HolvanAtomicFile* f) {
    if (!f) return 0;
    if (f->failed) {
        errno = EIO;  // the failure was reported by the call that failed
        release_failed(f);
        return 0;
    }
    if (!drain(f) || !platform_file_sync(f->fd)) {
        release_failed(f);
        return 0;
    }
    const bool closed = platform_file_close(f->fd);
    f->fd = -1;
    if (!closed) {
        release_failed(f);
        return 0;
    }
    if (f->mode != kExclusive) {
        const bool moved = f->mode == kReplace ? platform_file_rename(f->temporary.c_str(), f->target.c_str())
                                               : platform_file_rename_no_replace(f->temporary.c_str(), f->target.c_str());
        if (!moved) {
            release_failed(f);
            return 0;
        }
        f->owns_temporary = 0;  // the temporary file is the target now
    }
    platform_folder_sync(f->target.c_str());  // the new name (or new file) survives a power cut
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

extern "C" HolvanAtomicFile* holvan_atomic_file_begin_update(const char* path, uint64_t size_limit) {
    return begin_update(path, size_limit);
}

extern "C" int holvan_atomic_file_update(const char* path, const void* data, uint64_t length) {
    if (!data && length > 0) return 0;
    return one_shot(begin_update(path, length), data, length);
}

extern "C" int holvan_atomic_file_remove_stale(const char* path) {
    if (!path || !*path || !platform_utf8_valid(path)) return 0;
    try {
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::absolute(platform_path_from_utf8(path), ec);
        if (ec) return 0;
        const std::string name = platform_path_to_utf8(target.filename());
        // Another program still running may be writing that file right now (two instances sharing
        // a folder): its temporary is not a leftover.
        return remove_picked(target.parent_path(), [&](const std::string& entry) {
            int64_t writer = 0;
            return is_temporary_of(entry, name, &writer) &&
                   (writer == platform_process_self_id() || !platform_process_id_running(writer));
        });
    } catch (const std::exception&) {  // out of memory: what was removed stays removed
        return 0;
    }
}

extern "C" int holvan_atomic_file_remove_orphans(const char* folder) {
    if (!folder || !*folder || !platform_utf8_valid(folder)) return 0;
    try {
        return remove_picked(platform_path_from_utf8(folder), [](const std::string& entry) {
            // The temporary mark is the last one in the name: a target's own name may hold it too.
            const size_t mark = entry.rfind(kTemporaryMark);
            int64_t writer = 0;
            return mark != std::string::npos && mark > 0 &&
                   is_temporary_of(entry, std::string_view(entry).substr(0, mark), &writer) && writer > 0 &&
                   writer != platform_process_self_id() && !platform_process_id_running(writer);
        });
    } catch (const std::exception&) {
        return 0;
    }
}

extern "C" int holvan_file_create_exclusive(const char* path, const void* data, uint64_t length) {
    if (!data && length > 0) return 0;
    return one_shot(atomic_begin(path, length, kExclusive), data, length);
}

std::string holvan_atomic_file_link_target(const std::string& path) {
    if (!platform_utf8_valid(path)) return {};
    std::filesystem::path p = platform_path_from_utf8(path);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        // A path whose kind cannot be told is written as it is; the write then says why it fails.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec)) || ec) return platform_path_to_utf8(p);
        const std::filesystem::path to = std::filesystem::read_symlink(p, ec);
        if (ec) {
            errno = ec.value();
            return {};
        }
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    errno = ELOOP;
    return {};
}
