// hd_texture_pack.cpp — the Numbered-layout pack: opening a folder, its keys and queries (see
// hd_texture_pack.h). Pack folders come from users, so names parse strictly and files above 64 MiB
// are never read.
#include "runtime/gpu/textures/hd_texture_pack.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/textures/hd_texture_pack_internal.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;
using namespace hd_pack;

namespace {

// Lookup table for the reflected CRC-32 polynomial 0xEDB88320, built at compile time, so hashing
// costs one lookup per byte instead of eight shift steps. Entry 128 shows the loop: seven shifts
// bring 128 down to 1, and the eighth step shifts out that last bit and leaves 0xEDB88320.
struct CrcTable {
    uint32_t t[256];
    constexpr CrcTable() : t{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
constexpr CrcTable crc_table;

// Takes and returns the raw CRC register, without the starting value or the final inversion, which
// hd_texture_crc32_words_le adds. The low byte of each word goes in first whatever the host's byte
// order, so 0x1234 is hashed as 0x34, then 0x12.
uint32_t crc_words(uint32_t crc, const uint16_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint16_t w = words[i];
        crc = crc_table.t[(crc ^ w) & 0xFF] ^ (crc >> 8);
        crc = crc_table.t[(crc ^ (w >> 8)) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

// Accepts one to eight hex digits in either case, with no prefix or sign. Eight digits fill 32
// bits exactly, so the shift cannot lose any. Leading zeros are optional: "1f" and "0000001f" both
// give 0x1F, so two differently named files can share a key. On failure out is not written.
bool parse_hex_component(std::string_view s, uint32_t& out) {
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
        uint32_t d;
        if (c >= '0' && c <= '9') d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
        else return false;
        v = v << 4 | d;
    }
    out = v;
    return true;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Requires exactly one dash with a valid component on each side; an empty side fails in
// parse_hex_component. "12ab-index" gives texture 0x12AB with kIndexClut as the palette half. File
// names and Hashes.ini keys both pass through here, so they follow the same rules.
bool parse_key_text(std::string_view s, uint64_t& key) {
    const size_t dash = s.find('-');
    if (dash == std::string_view::npos || s.find('-', dash + 1) != std::string_view::npos) return false;
    uint32_t tex, clut;
    if (!parse_hex_component(s.substr(0, dash), tex)) return false;
    const std::string_view rest = s.substr(dash + 1);
    if (iequals(rest, "index")) clut = kIndexClut;
    else if (!parse_hex_component(rest, clut)) return false;
    key = make_key(tex, clut);
    return true;
}

// Only the four-character extension is removed, and its case does not matter. A file called just
// ".png" leaves an empty text, which has no dash and is refused.
bool parse_png_filename(const std::string& name, uint64_t& key) {
    if (name.size() < 4 || !iequals(std::string_view(name).substr(name.size() - 4), ".png")) return false;
    return parse_key_text(std::string_view(name).substr(0, name.size() - 4), key);
}

std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Fills out with key and value pairs, skipping lines that do not parse. A file that is absent,
// empty or too large adds nothing and is no error, since the ini is optional in a flat pack. When
// a key repeats, the last non-empty value wins.
void read_hashes_ini(const fs::path& path, std::unordered_map<uint64_t, std::string>& out) {
    std::vector<uint8_t> bytes;
    if (!read_file_limited(platform_path_to_utf8(path), bytes)) return;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then becomes size + 1 and
        // ends the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        // Section headers are skipped rather than tracked, so keys from different sections land in
        // the same map.
        if (line.empty() || line[0] == '[' || line[0] == '#') continue;
        // Splitting at the first equals sign lets the value contain further ones.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        uint64_t key;
        if (!parse_key_text(trim(line.substr(0, eq)), key)) continue;
        const std::string_view value = trim(line.substr(eq + 1));
        if (value.empty()) continue;
        // The value is a view into bytes, which goes away on return, so it must be copied.
        out[key] = std::string(value);
    }
}

// The error_code overload makes an entry that cannot be examined count as not regular, where the
// plain overload would throw and abandon the scan.
bool is_regular(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_regular_file(ec);
}

bool is_dir(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_directory(ec);
}

bool regular_file_at(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool ends_with_ci(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && iequals(std::string_view(s).substr(s.size() - suffix.size()), suffix);
}

uint32_t pack_identity(const std::unordered_map<uint64_t, EntryRecord>& entries) {
    std::vector<uint64_t> keys;
    keys.reserve(entries.size());
    for (const auto& kv : entries) keys.push_back(kv.first);
    std::sort(keys.begin(), keys.end());
    uint32_t h = 0x811C9DC5u;
    for (uint64_t k : keys)
        for (int b = 0; b < 8; ++b) {
            h ^= uint32_t(k >> (8 * b)) & 0xFF;
            h *= 0x01000193u;
        }
    // Zero is what callers get for a null pack, so a real hash of zero is moved to 1.
    return h ? h : 1;
}

// Returns 0, the failure result of create, so that callers can report and return in one statement.
int fail(char* err, size_t size, const char* message) {
    if (err && size) std::snprintf(err, size, "%s", message);
    return 0;
}

// The part of create that may throw; the caller turns exceptions into messages.
int open_pack(const char* root_arg, HdTexturePack** out_pack, char* err, size_t err_size) {
    // An explicit root wins over the environment variable, which is read only when the argument is
    // null or empty.
    std::string root_text = root_arg ? root_arg : "";
    if (root_text.empty()) {
        const char* env = vessik_env_record().gpu.vessik_hd_texture_root.value_or(nullptr);
        if (!env) return fail(err, err_size, "HD asset root is unset (VESSIK_HD_TEXTURE_ROOT)");
        root_text = env;
    }
    std::error_code ec;
    const fs::path root = fs::absolute(platform_path_from_utf8(root_text), ec).lexically_normal();
    if (ec || !fs::is_directory(root, ec)) return fail(err, err_size, "HD asset root is not a directory");

    fs::path replacement_dir, hashes_ini;
    bool flat = false;
    {
        fs::directory_iterator it(root, ec), end;
        // One correctly named PNG directly in the root is enough to choose the flat layout, even
        // if a replacement folder also exists there. Other PNG names do not count.
        for (; !ec && it != end; it.increment(ec)) {
            uint64_t key;
            if (is_regular(*it) && parse_png_filename(platform_path_to_utf8(it->path().filename()), key)) {
                flat = true;
                break;
            }
        }
    }
    if (flat) {
        replacement_dir = root;
        // In a flat pack the ini may lie in the folder or one level up, so pointing the root
        // straight at a "*-texture-replacements" folder still finds the Hashes.ini beside it.
        hashes_ini = regular_file_at(root / "Hashes.ini") ? root / "Hashes.ini" : root.parent_path() / "Hashes.ini";
    } else {
        if (!regular_file_at(root / "Hashes.ini"))
            return fail(err, err_size, "no numeric PNGs or Hashes.ini + replacement directory found");
        std::vector<fs::path> found;
        fs::directory_iterator it(root, ec), end;
        for (; !ec && it != end; it.increment(ec))
            if (is_dir(*it) && ends_with_ci(platform_path_to_utf8(it->path().filename()), "-texture-replacements"))
                found.push_back(it->path());
        // Two candidates are refused just as none is, because directory order gives no dependable
        // way to choose between them.
        if (found.size() != 1)
            return fail(err, err_size, "pack root must contain exactly one *-texture-replacements directory");
        replacement_dir = found[0];
        hashes_ini = root / "Hashes.ini";
    }

    auto pack = std::make_unique<HdTexturePack>();
    pack->root = platform_path_to_utf8(root);
    pack->replacement_dir = platform_path_to_utf8(replacement_dir.lexically_normal());

    std::unordered_map<uint64_t, std::string> values;
    read_hashes_ini(hashes_ini, values);
    // Counts distinct keys in the ini, including those for which no PNG exists.
    pack->hashes_ini_entries = values.size();

    std::vector<std::pair<fs::path, uint64_t>> kept;
    {
        std::error_code lec;
        fs::directory_iterator it(replacement_dir, lec), end;
        if (lec) return fail(err, err_size, "failed to scan replacement directory");
        // A failed increment sets lec and moves the iterator to the end, so the check after the
        // loop tells a broken scan from a complete one.
        for (; it != end; it.increment(lec)) {
            uint64_t key;
            if (is_regular(*it) && parse_png_filename(platform_path_to_utf8(it->path().filename()), key))
                kept.emplace_back(it->path(), key);
        }
        if (lec) return fail(err, err_size, "failed to scan replacement directory");
    }
    if (kept.empty()) return fail(err, err_size, "replacement directory has no numeric PNGs");
    // Directory order is unspecified. Sorting by path fixes which of several files with the same
    // key supplies the stored entry.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& [path, key] : kept) {
        ++pack->png_files;
        auto found = pack->entries.find(key);
        // The first path stays in the entry, but the key becomes ambiguous and lookup stops
        // returning it. Three files for one key give png_files 3, one entry, ambiguous_keys 1 and
        // so no replacement; the inner test keeps the third file from counting the key again.
        if (found != pack->entries.end()) {
            if (!found->second.ambiguous) {
                found->second.ambiguous = true;
                ++pack->ambiguous_keys;
            }
            continue;
        }
        // The texture hash is the upper half of the key and the palette hash the lower half.
        EntryRecord e{uint32_t(key >> 32), uint32_t(key), platform_path_to_utf8(path.lexically_normal()), {}, false};
        if (auto v = values.find(key); v != values.end()) e.hashes_value = v->second;
        pack->entries.emplace(key, std::move(e));
        // Ambiguous keys leave their texture hash here too, so hd_texture_pack_has_texture can say
        // 1 for a texture with no usable replacement.
        pack->texture_hashes.insert(uint32_t(key >> 32));
    }
    pack->identity = pack_identity(pack->entries);
    *out_pack = pack.release();
    return 1;
}

}  // namespace

namespace hd_pack {

// Succeeds only when the whole file was read. An empty file, one above kMaxFileBytes and a failed
// ftell (-1) are refused before the buffer is sized. After a short read out may already be
// resized, so its contents count only on true.
bool read_file_limited(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long len = std::ftell(f);
        if (len > 0 && uint64_t(len) <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0) {
            out.resize(size_t(len));
            ok = std::fread(out.data(), 1, out.size(), f) == out.size();
        }
    }
    std::fclose(f);
    return ok;
}

}  // namespace hd_pack

extern "C" {

int hd_texture_pack_create(const char* root, HdTexturePack** out_pack, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!out_pack) return fail(err, err_size, "out_pack is null");
    *out_pack = nullptr;
    // Filesystem and allocation errors derive from std::exception; turning them into a message
    // here keeps them from crossing the C interface.
    try {
        return open_pack(root, out_pack, err, err_size);
    } catch (const std::exception& e) {
        return fail(err, err_size, e.what());
    }
}

void hd_texture_pack_destroy(HdTexturePack* pack) { delete pack; }

void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out) {
    if (!out) return;
    *out = HdTexturePackInfo{};
    if (!pack) return;
    out->root = pack->root.c_str();
    out->replacement_dir = pack->replacement_dir.c_str();
    out->png_files = pack->png_files;
    out->replacements = pack->entries.size() - pack->ambiguous_keys;
    out->ambiguous = pack->ambiguous_keys;
    out->hashes_ini_entries = pack->hashes_ini_entries;
}

// Matches the exact pair and does not fall back to the index replacement; for that one the caller
// passes 0xFFFFFFFF as clut_hash. For results other than 1, out stays zeroed.
int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash,
                           HdTextureEntryInfo* out) {
    if (out) *out = HdTextureEntryInfo{};
    if (!pack) return -1;
    const auto it = pack->entries.find(make_key(texture_hash, clut_hash));
    if (it == pack->entries.end()) return 0;
    if (it->second.ambiguous) return 2;
    if (out) *out = HdTextureEntryInfo{texture_hash, clut_hash, it->second.path.c_str(), it->second.hashes_value.c_str()};
    return 1;
}

uint32_t hd_texture_pack_identity(const HdTexturePack* pack) { return pack ? pack->identity : 0; }

int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t texture_hash) {
    return pack && pack->texture_hashes.count(texture_hash) ? 1 : 0;
}

uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count) {
    if (!words || !count) return 0;
    // Standard CRC-32 starts from all ones and inverts the final register; crc_words does neither.
    return ~crc_words(0xFFFFFFFFu, words, count);
}

// Copies the palette into a contiguous array first, because its words may wrap around the end of
// the row. With clut_x 1020 and 16 entries it reads columns 1020 to 1023, then 0 to 11 of the same
// row.
uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t depth) {
    if (depth >= 2 || !vram || vram_words < kVramWords) return 0;
    const uint32_t n = depth == 0 ? 16 : 256;
    uint16_t entries[256];
    // The mask keeps the row within 0 to 511, so together with the column mask and the size check
    // above no read leaves VRAM.
    const uint16_t* row = vram + size_t(clut_y & 0x1FF) * kVramW;
    for (uint32_t i = 0; i < n; ++i) entries[i] = row[(clut_x + i) & 0x3FF];
    return hd_texture_crc32_words_le(entries, n);
}

}  // extern "C"
