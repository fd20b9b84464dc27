// BIOS image lookup by model token (see bios_rom_lookup.h).
#include "runtime/config/bios_rom_lookup.h"

#include <optional>
#include <system_error>

#include "runtime/config/host_paths.h"

namespace fs = std::filesystem;

namespace {

std::string ascii_upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

std::string ascii_lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::optional<fs::path> scan_folder(const fs::path& folder, const std::string& token) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened sets ec, so the body never runs; increment(ec) likewise ends
    // the loop where ++ could throw.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& candidate = it->path();
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || type_ec) continue;
        const std::string ext = ascii_lower(psx_path::utf8(candidate.extension()));
        if (ext != ".bin" && ext != ".rom") continue;
        if (VessikV4::bios_model_token(candidate) == token) return candidate;
    }
    return std::nullopt;
}

} // namespace

namespace VessikV4 {

std::string bios_model_token(const fs::path& path) {
    std::string stem = psx_path::utf8(path.stem());
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    return ascii_upper(stem);
}

fs::path resolve_bios_rom(const fs::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return path;

    const std::string token = bios_model_token(path);
    // "scph-.bin" gives an empty token, which would match any other image whose stem ends in a
    // dash.
    if (token.empty()) return path;
    const fs::path parent = path.parent_path();
    if (auto found = scan_folder(parent, token)) return *found;
    if (auto found = scan_folder(parent / "bios", token)) return *found;
    return path;
}

} // namespace VessikV4
