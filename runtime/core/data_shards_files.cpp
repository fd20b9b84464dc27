// data_shards_files.cpp — folder and file operations of the data-shard cache (see data_shards_files.h).
#include "runtime/core/data_shards_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/platform/file_info.h"

// Builds the shard cache's folder path, replaces its files through a temporary name and hands
// matching files back to a callback. The three functions share no state, so the folder string
// written here is what a caller passes to the other two. A path that does not fit leaves an empty
// string in out, and no folder is created.
bool ds_files_make_folder(const char* root, const char* game, char* out, size_t out_size) {
    const int n = std::snprintf(out, out_size, "%s/%s/datashards", root, game);
    if (n < 0 || size_t(n) >= out_size) {
        if (out_size) out[0] = '\0';
        return false;
    }
    // A folder of the overlay cache: private to the player, as the loader refuses folders that others
    // could change.
    platform_folder_create_private(out);
    return true;
}

bool ds_files_write(const char* folder, const char* name, const uint8_t* data, size_t size) {
    const std::string path = std::string(folder) + "/" + name;
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const bool wrote = std::fwrite(data, 1, size, f) == size;
    // The close comes first so that the file is closed even after a short write, and because
    // buffered bytes may fail only then. The rename runs last, so a failed write leaves the file
    // under the final name as it was.
    if (std::fclose(f) != 0 || !wrote || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

void ds_files_each(const char* folder, const char* prefix, size_t limit, DsFileFn fn, void* user) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    const size_t prefix_len = std::strlen(prefix);
    std::vector<uint8_t> bytes;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix_len, prefix) != 0) continue;
        FILE* f = std::fopen(it->path().c_str(), "rb");
        if (!f) continue;
        bytes.clear();
        uint8_t chunk[65536];
        size_t n;
        // Reading may overshoot by part of a chunk before the cut below: with a limit of 100000,
        // two full chunks give 131072 bytes, cut to 100001.
        while (bytes.size() <= limit && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
        if (bytes.size() > limit + 1) bytes.resize(limit + 1);
        // The buffer is reused for the next file, so fn must copy what it wants to keep.
        fn(name.c_str(), bytes.data(), bytes.size(), user);
    }
}
