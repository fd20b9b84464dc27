// path_sidecars.cpp — bios.cfg and disc.cfg (see path_sidecars.h).
#include "runtime/host/path_sidecars.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "runtime/config/project_paths.h"
#include "runtime/config/host_paths.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

fs::path sidecar_cfg_path(const char* argv0, const char* name) { return exe_dir_from_argv(argv0) / name; }

// Replaces the whole file. Backslashes are turned into slashes after the conversion to UTF-8, so
// the stored text has one form on each platform.
void write_cached_path_in(const fs::path& exe_dir, const char* name, const fs::path& path) {
    std::ofstream out(exe_dir / name, std::ios::out | std::ios::trunc);
    if (!out) return;
    std::string text = psx_path::utf8(VessikV4::relative_to_folder(path, exe_dir, fs::path{}));
    std::replace(text.begin(), text.end(), '\\', '/');
    out << text << '\n';
}

// Empty means that the file could not be read or that its first line is blank, even when later
// lines hold text.
fs::path read_cached_path_in(const fs::path& exe_dir, const char* name) {
    // Only a regular file is read: a pipe at the name would hold the start for ever, and a folder
    // would read as nothing.
    const fs::path file = exe_dir / name;
    std::string text;
    if (!platform_file_read_all(file, text)) {
        if (errno == EINVAL)
            std::fprintf(stderr, "vessik: %s is not a regular file; ignored\n", psx_path::utf8(file).c_str());
        return {};
    }
    // Without a line break find returns npos and the whole text is the line. The loop below drops
    // the carriage return of a CRLF file, so "bios/a.bin" followed by CR LF reads as "bios/a.bin".
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    // Undoes the relative form of write_cached_path_in, so both calls must be given the same
    // folder.
    return VessikV4::host_resolve(exe_dir, platform_path_from_utf8(line));
}

void write_cached_path(const char* argv0, const char* name, const fs::path& path) {
    write_cached_path_in(exe_dir_from_argv(argv0), name, path);
}

fs::path read_cached_path(const char* argv0, const char* name) {
    return read_cached_path_in(exe_dir_from_argv(argv0), name);
}
