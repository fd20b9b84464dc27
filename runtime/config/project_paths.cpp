// Project root, install root and relative paths (see project_paths.h).
#include "runtime/config/project_paths.h"

#include <system_error>

#include "runtime/config/config_values.h"
#include "runtime/config/host_paths.h"

namespace fs = std::filesystem;

namespace {

fs::path g_user_settings_install_root;

constexpr int k_project_marker_depth = 8; // the start folder and its 7 nearest ancestors

// An error while testing counts as "does not exist".
bool entry_exists(const fs::path& p) {
    // symlink_status does not follow the last link, so a marker that is a dangling symlink still
    // counts as present.
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

bool ends_with_folded(std::string_view name, std::string_view lower_suffix) {
    // The length test must come first, because the subtraction after it would wrap for a name
    // shorter than the suffix.
    return name.size() >= lower_suffix.size() &&
           VessikV4::ascii_lower(name.substr(name.size() - lower_suffix.size())) == lower_suffix;
}

} // namespace

namespace VessikV4 {

fs::path find_project_root(const fs::path& config_file) {
    std::error_code ec;
    // A bare "game.toml" has an empty parent path, so the climb below needs the absolute form to
    // have any ancestors to visit.
    fs::path absolute = host_absolute(config_file, ec);
    if (ec) absolute = config_file;
    const fs::path start = absolute.parent_path();

    if (entry_exists(start / "licenses" / "vessik-LICENSE")) return start;

    fs::path dir = start;
    for (int depth = 0; depth < k_project_marker_depth; ++depth) {
        for (const char* marker : {".gitignore", ".git", "CMakeLists.txt"}) {
            if (entry_exists(dir / marker)) return dir;
        }
        const fs::path parent = dir.parent_path();
        // At the file-system root parent_path gives the same path back, which would repeat the
        // same tests until the depth runs out.
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    return start;
}

void set_user_settings_install_root(const fs::path& folder) { g_user_settings_install_root = folder; }

const fs::path& user_settings_install_root() { return g_user_settings_install_root; }

fs::path relative_to_folder(const fs::path& path, const fs::path& folder, const fs::path& root) {
    if (path.empty() || folder.empty() || !host_path_is_absolute(path)) return path;

    std::error_code ec;
    // Both sides are resolved the same way, so links and ".." parts cannot make an inside path
    // look outside; the weak form also accepts a tail that does not exist yet.
    const fs::path canon_folder = fs::weakly_canonical(folder, ec);
    if (ec) return path;
    const fs::path canon_path = fs::weakly_canonical(path, ec);
    if (ec) return path;

    const fs::path rel = canon_path.lexically_relative(canon_folder);
    if (rel.empty() || rel.is_absolute()) return path;
    if (*rel.begin() != "..") return rel;

    // Outside the folder: only a sibling of the folder inside the same root may be reached by "..".
    if (root.empty()) return path;
    const fs::path canon_root = fs::weakly_canonical(root, ec);
    if (ec) return path;
    // With root /g, folder /g/saves and path /g/cards/a.mcd, the parent of the folder is the root
    // and the answer is ../cards/a.mcd. A folder two levels below the root fails here.
    if (canon_folder.parent_path() != canon_root) return path;
    const fs::path in_root = canon_path.lexically_relative(canon_root);
    if (!in_root.empty() && !in_root.is_absolute() && *in_root.begin() != "..") return rel;
    return path;
}

std::string derive_out_stem(std::string_view file_name) {
    // One suffix at most is removed: "GAME.BIN" gives "GAME", and "a.bin.exe" gives "a.bin".
    if (ends_with_folded(file_name, ".bin") || ends_with_folded(file_name, ".exe")) {
        return std::string(file_name.substr(0, file_name.size() - 4));
    }
    return std::string(file_name);
}

} // namespace VessikV4
