// path_sidecars.cpp — bios.cfg and disc.cfg (see path_sidecars.h).
#include "runtime/host/path_sidecars.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "runtime/config/project_paths.h"
#include "runtime/config/host_paths.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

fs::path sidecar_cfg_path(const char* argv0, const char* name) { return exe_dir_from_argv(argv0) / name; }

void write_cached_path_in(const fs::path& exe_dir, const char* name, const fs::path& path) {
    std::ofstream out(exe_dir / name, std::ios::out | std::ios::trunc);
    if (!out) return;
    std::string text = psx_path::utf8(VessikV4::relative_to_folder(path, exe_dir, fs::path{}));
    std::replace(text.begin(), text.end(), '\\', '/');
    out << text << '\n';
}

fs::path read_cached_path_in(const fs::path& exe_dir, const char* name) {
    std::ifstream in(exe_dir / name);
    if (!in) return {};
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    return VessikV4::host_resolve(exe_dir, platform_path_from_utf8(line));
}

void write_cached_path(const char* argv0, const char* name, const fs::path& path) {
    write_cached_path_in(exe_dir_from_argv(argv0), name, path);
}

fs::path read_cached_path(const char* argv0, const char* name) {
    return read_cached_path_in(exe_dir_from_argv(argv0), name);
}
