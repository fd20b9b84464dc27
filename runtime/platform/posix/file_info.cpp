// POSIX file questions: stat(2) for write times, owners and modes; mkdir(2) with mode 0700.
#include "runtime/platform/file_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

// Answers questions about files through stat, fstat and realpath, and creates folders with mode
// 0700. The path and descriptor checks share one test of owner and mode bits. The folder walk
// applies that test to the folder holding the file, then a looser one to the folders above it, up
// to the root.
bool platform_file_write_time(const char* path, uint64_t* ns) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return false;
    *ns = uint64_t(st.st_mtim.tv_sec) * 1000000000ull + uint64_t(st.st_mtim.tv_nsec);
    return true;
}

namespace {

// The mode is stored before the tests, so a caller can report the bits that were refused. For a
// file this user owns, 0666 fails, while 0664 passes if its group is the process's real group.
bool private_to_user(const struct stat& st, uint32_t* mode) {
    const uint32_t bits = st.st_mode & 07777;
    if (mode) *mode = bits;
    if (st.st_uid != geteuid()) return false;
    if (bits & S_IWOTH) return false;
    if ((bits & S_IWGRP) && st.st_gid != getgid()) return false;
    return true;
}

}  // namespace

bool platform_path_private_to_user(const char* path, uint32_t* mode) {
    if (mode) *mode = 0;
    struct stat st;
    if (!path || stat(path, &st) != 0) return false;
    return private_to_user(st, mode);
}

// Asks about the open file itself, so renaming or replacing its path has no effect on the answer.
bool platform_file_private_to_user(int fd, uint32_t* mode) {
    if (mode) *mode = 0;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    return private_to_user(st, mode);
}

bool platform_path_folders_trusted(const char* path, std::string* where, uint32_t* mode) {
    if (mode) *mode = 0;
    char* resolved = path ? realpath(path, nullptr) : nullptr;
    if (!resolved) {
        if (where) *where = path ? path : "";
        return false;
    }
    std::string at(resolved);
    std::free(resolved);
    bool holder = true;  // the folder that holds the file; the ones above it follow
    while (at.size() > 1) {
        // Cuts the last component: "/a/b/f" gives "/a/b", "/a", then "/". The slash at index 0
        // would leave an empty string, so the root keeps one character, which also ends the loop.
        at.resize(at.rfind('/') ? at.rfind('/') : 1);
        struct stat st;
        uint32_t bits = 0;
        bool ok = stat(at.c_str(), &st) == 0;
        if (ok && holder) {
            ok = private_to_user(st, &bits);
        } else if (ok) {
            bits = st.st_mode & 07777;
            // In a sticky folder others cannot rename or remove entries they do not own, so a
            // root-owned 1777 folder passes here, though not as the holder.
            const bool sticky = (bits & S_ISVTX) != 0;
            ok = (st.st_uid == 0 || st.st_uid == geteuid()) && (sticky || !(bits & S_IWOTH)) &&
                 (sticky || !(bits & S_IWGRP) || st.st_gid == getgid());
        }
        if (!ok) {
            if (where) *where = at;
            if (mode) *mode = bits;
            return false;
        }
        holder = false;
    }
    return true;
}

bool platform_folder_create_private(const char* path) {
    if (!path || !*path) return false;
    const std::string full(path);
    // Every prefix that ends before a '/', then the whole path; existing folders are fine.
    for (size_t at = full.find('/', 1);; at = full.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? full : full.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) break;
    }
    struct stat st;
    // EEXIST also comes back for a plain file, so only this check proves that the path is a
    // folder.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
