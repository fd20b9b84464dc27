// runtime_paths.cpp — file lookup relative to the executable (see runtime_paths.h).
#include "runtime/host/runtime_paths.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "runtime/config/env/env_record.h"
#include "runtime/host/command_line.h"
#include "runtime/config/host_paths.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace {

// An error, such as a folder that may not be read, counts as absence and does not throw.
bool exists_quietly(const fs::path& p) {
    std::error_code ec;
    const auto st = fs::status(p, ec);
    return !ec && fs::exists(st);
}

// Returns an empty path on failure, which lets exe_dir_from_argv move on to its next source.
fs::path parent_of_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path abs = VessikV4::host_absolute(p, ec);
    if (ec) return {};
    return abs.parent_path();
}

}  // namespace

fs::path exe_dir_from_argv(const char* argv0) {
    fs::path dir = platform_executable_dir();
    if (dir.empty()) {
        if (const char* appimage = vessik_env_record().system.appimage.value_or(nullptr)) dir = parent_of_absolute(appimage);
    }
    if (dir.empty() && argv0 && *argv0) dir = parent_of_absolute(argv0);
    if (dir.empty()) dir = ".";
    return dir;
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path) {
    if (path.empty()) return path;
    return VessikV4::host_resolve(exe_dir_from_argv(argv0), path);
}

// The normalisation is purely textual: with the executable in /opt/game, saves/../card.mcd becomes
// /opt/game/card.mcd without looking at links on the disk.
fs::path anchor_card_path(const char* argv0, const fs::path& path) {
    if (path.empty() || VessikV4::host_path_is_absolute(path)) return path;
    return anchor_on_exe_dir(argv0, path).lexically_normal();
}

fs::path find_upward(fs::path start, const fs::path& relative) {
    if (!VessikV4::host_path_is_absolute(start)) {
        std::error_code ec;
        fs::path abs = fs::absolute(start, ec);
        // If the start cannot be made absolute, the walk begins at the working directory.
        start = ec ? fs::current_path(ec) : abs;
    }
    std::error_code ec;
    // A start that does not exist is treated like a file, so the search begins in its parent.
    if (!fs::is_directory(start, ec)) start = start.parent_path();
    for (;;) {
        if (exists_quietly(start / relative)) return start;
        const fs::path parent = start.parent_path();
        // The root is its own parent, which ends the walk: /opt/game, /opt, / and then an empty
        // result.
        if (parent.empty() || parent == start) return {};
        start = parent;
    }
}

// The executable's own folder is tried before its ancestors, so a file beside the program wins
// over one of the same name higher up. An absolute name is only checked where it points and is
// never searched for.
fs::path resolve_existing_runtime_path(const char* name, const char* argv0) {
    if (!name || !*name) return {};
    const fs::path rel = platform_path_from_utf8(name);
    std::error_code ec;
    if (!VessikV4::host_path_is_absolute(rel)) {
        const fs::path exe_dir = exe_dir_from_argv(argv0);
        if (exists_quietly(exe_dir / rel)) return VessikV4::host_absolute(exe_dir / rel, ec);
        const fs::path folder = find_upward(exe_dir, rel);
        // Without this test the join below would yield the bare relative name, which would then be
        // taken from the working directory.
        if (folder.empty()) return {};
        return VessikV4::host_absolute(folder / rel, ec);
    }
    return exists_quietly(rel) ? VessikV4::host_absolute(rel, ec) : fs::path{};
}

fs::path exe_specific_game_config(const char* argv0) {
    std::string stem = platform_executable_path().stem().string();
    if (stem.empty() && argv0) {
        if (!*argv0) return {};
        const fs::path a(argv0);
        // Only .exe is cut off, so a program called game-1.2 keeps its full name here, where
        // stem() would shorten it to game-1.
        stem = a.extension() == ".exe" ? a.stem().string() : a.filename().string();
    }
    if (stem.empty()) return {};
    const fs::path candidate = exe_dir_from_argv(argv0) / (stem + ".game.toml");
    std::error_code ec;
    // A folder that happens to have this name is not accepted, and a file system error gives an
    // empty path.
    return fs::is_regular_file(candidate, ec) ? candidate : fs::path{};
}

// Both branches return false and differ only in their message. Null texts are printed as empty,
// since passing null to %s is undefined.
bool pick_runtime_file(const char* title, const char*, fs::path&, const char* option) {
    if (g_headless || g_hidden_window) {
        std::fprintf(stderr,
                     "vessik: headless \xE2\x80\x94 cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   "
                     "(or set it in game.toml).\n",
                     title ? title : "", option ? option : "");
        return false;
    }
    // No open-file dialog in this build: the player names the file on the command line.
    std::fprintf(stderr, "vessik: no file dialog in this build \xE2\x80\x94 supply '%s' with %s <path>\n",
                 title ? title : "", option ? option : "");
    return false;
}
