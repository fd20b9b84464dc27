// model_files.cpp — the shared file chores of the launcher model, over the platform's file calls
// (so that tests can make any step fail).
#include "launcher/model/model_files.h"

#include <cerrno>
#include <cstring>

#include "runtime/platform/file.h"

// Turns the platform's descriptor calls into whole results: a read gives all bytes or an empty
// vector, and a publish renames its temporary file onto the target only after the data was
// written, synced and closed. The probes answer from an error code, and the path helpers work on
// text alone without touching the disk. No state is kept between calls.
bool model_read_file(const char* path, std::vector<uint8_t>& out, uint64_t limit) {
    out.clear();
    if (!path || !*path) return false;
    const int fd = platform_file_open_read(path);
    if (fd < 0) return false;
    uint64_t size = 0;
    bool ok = platform_file_size(fd, &size) && size <= limit;
    if (ok) {
        out.resize(size_t(size));
        uint64_t got = 0;
        while (ok && got < size) {
            const int64_t n = platform_file_read(fd, out.data() + got, size - got);
            if (n <= 0) ok = false;
            else got += uint64_t(n);
        }
    }
    // The close stands left of the && so that it runs after a failed read too.
    ok = platform_file_close(fd) && ok;
    if (!ok) out.clear();
    return ok;
}

bool model_file_opens(const char* path) { return path && *path && platform_file_probe_read(path) == 0; }

bool model_file_exists(const char* path) {
    if (!path || !*path) return false;
    const int e = platform_file_probe_read(path);
    // Only a missing name or a missing folder means absent; a file that exists but is refused,
    // with EACCES for example, still answers true.
    return e == 0 || (e != ENOENT && e != ENOTDIR);
}

int model_publish_file(const char* tmp, const char* target, const void* data, size_t size) {
    platform_file_remove(tmp);
    const int fd = platform_file_create_new(tmp);
    if (fd < 0) return 1;
    bool ok = platform_file_write_all(fd, data, size) && platform_file_sync(fd);
    ok = platform_file_close(fd) && ok;
    if (!ok) {
        platform_file_remove(tmp);
        return 1;
    }
    if (!platform_file_rename(tmp, target)) {
        platform_file_remove(tmp);
        return 2;
    }
    // The target is already replaced here, so the answer is 0 whatever the folder sync does.
    platform_folder_sync(target);
    return 0;
}

std::string model_path_folder(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

const char* model_path_name(const char* path) {
    if (!path) return "";
    const char* base = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') base = c + 1;
    return base;
}

std::string model_path_join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}
