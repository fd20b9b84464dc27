// disc_resolution.cpp — LEAST FORM of disc resolution and verification (see disc_resolution.h).
#include "runtime/devices/disc_resolution.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "runtime/core/psx_sha256_file.h"
#include "runtime/config/host_paths.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

std::string s_wrong_disc_sentence;

namespace VessikV4 {
std::vector<std::string>& required_disc_sha256() {
    static std::vector<std::string> list;
    return list;
}
std::vector<std::string>& required_disc_fps() {
    static std::vector<std::string> list;
    return list;
}
}  // namespace VessikV4

namespace {

std::string hex_of(const uint8_t (&digest)[32]) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : digest) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

}  // namespace

fs::path normalize_disc_path_for_launch(const fs::path& path) { return path; }

fs::path resolve_persisted_disc_path(const fs::path& path, const fs::path& exe_dir) {
    if (path.empty()) return {};
    return normalize_disc_path_for_launch(VessikV4::host_resolve(exe_dir, path));
}

DiscValidation validate_disc_image(const fs::path& disc, const std::string&) {
    DiscValidation v{false, false, {}};
    std::error_code ec;
    const std::string name = psx_path::utf8(disc.filename());
    if (!fs::is_regular_file(disc, ec) || !std::ifstream(disc, std::ios::binary)) {
        v.message = "The disc image " + name + " could not be read.";
        return v;
    }
    v.judged = true;
    const auto& accepted = VessikV4::required_disc_sha256();
    if (accepted.empty()) {
        v.acceptable = true;
        return v;
    }
    uint8_t digest[32];
    if (psx_sha256_file(disc, digest) != 0) {
        v.judged = false;
        v.message = "The disc image " + name + " could not be read.";
        return v;
    }
    const std::string hex = hex_of(digest);
    for (const std::string& want : accepted)
        if (want == hex) v.acceptable = true;
    if (!v.acceptable)
        v.message = "The disc image " + name + " is not the disc this game needs (its contents do not match).";
    return v;
}

fs::path resolve_disc_for_runtime(const fs::path& current, const char* named, const std::string& game_id,
                                  const char* argv0) {
    s_wrong_disc_sentence.clear();
    fs::path disc = named && *named ? platform_path_from_utf8(named) : current;
    std::error_code ec;
    if (!disc.empty() && !VessikV4::host_path_is_absolute(disc)) {
        // A disc typed on the command line is relative to where the player is; a configured one is
        // looked up beside the executable.
        if (named && fs::exists(disc, ec))
            disc = VessikV4::host_absolute(disc, ec);
        else if (fs::path found = resolve_existing_runtime_path(psx_path::utf8(disc).c_str(), argv0); !found.empty())
            disc = found;
    }
    if (disc.empty()) {
        fs::path picked;
        if (!pick_runtime_file("Select disc image", "Disc images\0*.cue;*.chd;*.iso;*.img;*.bin;*.car\0\0", picked,
                               "--disc"))
            return {};
        disc = picked;
    }
    if (!fs::exists(disc, ec)) {
        std::fprintf(stderr, "vessik: disc image not found: %s\n", psx_path::utf8(disc).c_str());
        return {};
    }
    disc = normalize_disc_path_for_launch(disc);
    const DiscValidation v = validate_disc_image(disc, game_id);
    if (!v.acceptable) {
        std::fprintf(stderr, "vessik: %s\n", v.message.c_str());
        s_wrong_disc_sentence = v.message;
        return {};
    }
    return disc;
}

fs::path session_disc_path(const fs::path& path) { return path; }

bool required_original_disc_matches(const fs::path&, std::string&) { return true; }

namespace {
// Sector 16 of the image holds "\x01CD001" at the start of its user data.
bool has_iso_volume(const fs::path& disc) {
    std::ifstream in(disc, std::ios::binary);
    if (!in) return false;
    struct Layout {
        std::streamoff sector, data;
    };
    for (const Layout l : {Layout{2048, 0}, Layout{2352, 16}, Layout{2352, 24}}) {
        char id[6] = {};
        in.clear();
        in.seekg(16 * l.sector + l.data);
        if (in.read(id, sizeof id) && std::memcmp(id, "\x01" "CD001", 6) == 0) return true;
    }
    return false;
}
}  // namespace

DiscCheck ae_disc_verify(const fs::path& disc, const std::string& expected_serial, bool crc_required) {
    DiscCheck c;
    c.crc_required = crc_required ? 1 : 0;
    const DiscValidation v = validate_disc_image(disc, expected_serial);
    c.verdict = v.acceptable ? 1 : 0;
    c.iso = v.judged && has_iso_volume(disc) ? 1 : 0;
    return c;
}
