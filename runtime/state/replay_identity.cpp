// replay_identity.cpp — the replay identity and the state-identity digests (see replay_identity.h).
//
//   1. File digests
//   2. Identity source and the disc digest
//   3. Identity check and line lookup
//   4. State-identity digests
#include "runtime/state/replay_identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/platform/environment.h"
#include "runtime/platform/path.h"
#include "runtime/state/psx_sha256.h"
#include "vessik_build_identity.h"

namespace {

// =================================================================================================
// 1. File digests
// =================================================================================================

constexpr size_t kFilePiece = 65536;
// Longest path in bytes without its NUL. The disc buffer adds one byte for it, and the cue code
// refuses a track path of 4096 bytes or more.
constexpr size_t kPathMax = 4095;

// Writes the high half of each byte first, so 0xA5 becomes "a5", and ends the 64 digits with a
// NUL.
void hex_of(const uint8_t digest[32], char out[65]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[64] = 0;
}

// The SHA-256 of a whole file, read in 64 KiB pieces; false when it cannot be read to its end.
bool file_digest(const char* path, uint8_t digest[32]) {
    if (!path || !*path) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> piece(kFilePiece);
    hvmod_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    size_t n;
    while ((n = std::fread(piece.data(), 1, piece.size(), f)) > 0) psx_sha256_update(&ctx, piece.data(), n);
    // `fread` returns 0 both at the end and on an error. Without this test a file that was read
    // only in part would get a digest; on failure `digest` is left untouched.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok) psx_sha256_final(&ctx, digest);
    return ok;
}

// Copies at most `max` and at most size - 1 bytes and then ends the text; null gives an empty
// text. `strnlen` stops at `max`, so `text` may be a slice of a longer string, which
// `replay_identity_line_value` relies on.
void copy_text(char* out, size_t size, const char* text, size_t max) {
    if (!out || size == 0) return;
    size_t n = text ? strnlen(text, max) : 0;
    n = std::min(n, size - 1);
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

void set_message(char* out, size_t size, const char* text) { copy_text(out, size, text, size); }

// =================================================================================================
// 2. Identity source and the disc digest
// =================================================================================================

char s_serial[128];
char s_disc[kPathMax + 1];
char s_bios_stem[128];
uint32_t s_digest_kind = 0;
uint8_t s_digest[32];
// True only while `s_digest` and `s_digest_kind` belong to the current `s_disc`; setting the
// product clears it.
bool s_digest_cached = false;

bool ends_with_cue(const char* path) {
    const size_t n = std::strlen(path);
    // Keeps `path + n - 4` inside the string. Setting bit 0x20 folds the case, so "game.CUE"
    // matches too.
    if (n <= 3) return false;
    const char* e = path + n - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'c' && (e[2] | 0x20) == 'u' && (e[3] | 0x20) == 'e';
}

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool starts_with_nocase(const char* s, size_t n, const char* word) {
    const size_t w = std::strlen(word);
    if (n < w) return false;
    for (size_t i = 0; i < w; ++i)
        if ((s[i] | 0x20) != (word[i] | 0x20)) return false;
    return true;
}

constexpr const char* kBadFileLine = "cue FILE line is not a quoted BINARY track";

// One line of the cue sheet: nothing to do (null, empty name), a track name, or an error.
const char* cue_line_track(const char* line, size_t n, std::string* name) {
    // The caller reuses one string for all lines, and an empty name is its sign that the line gave
    // no track. Without this clear, the track before would be hashed again for each line that
    // follows it.
    name->clear();
    size_t i = 0;
    while (i < n && is_space(line[i])) ++i;
    // Other cue commands, such as TRACK and INDEX, are passed over without a check.
    if (!starts_with_nocase(line + i, n - i, "FILE")) return nullptr;
    i += 4;
    if (i < n && is_word(line[i])) return nullptr;  // FILENAME and the like are other commands
    if (i >= n || !is_space(line[i])) return kBadFileLine;
    while (i < n && is_space(line[i])) ++i;
    if (i >= n || line[i] != '"') return kBadFileLine;
    // In `FILE "a.bin" BINARY` the quote is at index 5, so `open` is 6; the scan stops at the
    // closing quote at 11 and the name is the 5 characters between.
    const size_t open = ++i;
    while (i < n && line[i] != '"') ++i;
    // Refuses a quote that is not closed, an empty name and a name longer than a path may be.
    if (i >= n || i == open || i - open > kPathMax) return kBadFileLine;
    name->assign(line + open, i - open);
    ++i;
    if (i >= n || !is_space(line[i])) return kBadFileLine;
    while (i < n && is_space(line[i])) ++i;
    if (!starts_with_nocase(line + i, n - i, "BINARY")) return kBadFileLine;
    i += 6;
    while (i < n && is_space(line[i])) ++i;
    // Only blanks may follow BINARY. The name is already assigned by now, so the caller must look
    // at the returned error first.
    return i == n ? nullptr : kBadFileLine;
}

// Hashes hex text, not raw bytes: 64 digits for the sheet, then a newline and 64 digits for each
// track. Two tracks make 64 + 65 + 65 = 194 bytes. Track order therefore matters. Returns null
// with `digest` written, or a message with `digest` untouched.
const char* cue_digest(const char* path, uint8_t digest[32]) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return "cannot read the cue sheet";
    std::string text;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    // Sheets above 1 MiB are refused before any memory is taken for them; a failed `ftell` gives
    // -1 and is refused here too.
    ok = ok && size >= 0 && size <= 1048576 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        text.resize(size_t(size));
        ok = size == 0 || std::fread(text.data(), 1, text.size(), f) == text.size();
    }
    std::fclose(f);
    if (!ok) return "cannot read the cue sheet";

    const char* slash = std::strrchr(path, '/');
    // The later of the two separators ends the folder, so either path style works. A path without
    // one gives an empty folder, and the tracks are then opened relative to the working directory.
    if (const char* back = std::strrchr(path, '\\'); back && (!slash || back > slash)) slash = back;
    const std::string folder = slash ? std::string(path, size_t(slash - path) + 1) : std::string();
    if (folder.size() > kPathMax) return "cue track path too long";

    // The sheet's own part is taken over its text with LF line ends and no byte-order mark, so that
    // the same sheet saved by another editor is the same disc.
    std::string canonical;
    canonical.reserve(text.size());
    for (size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; i < text.size(); ++i) {
        // Both CR LF and a lone CR become one LF: "A\r\nB\rC" turns into "A\nB\nC".
        if (text[i] == '\r') {
            canonical += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            canonical += text[i];
        }
    }
    uint8_t own[32];
    psx_sha256_compute(canonical.data(), canonical.size(), own);
    char hex[65];
    hex_of(own, hex);
    hvmod_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, hex, 64);

    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int tracks = 0;
    std::string name;
    // Either CR or LF ends a line, so CR LF gives an extra empty line, which holds no track. At
    // the last line `end` is the text size and `pos` becomes size + 1, which ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        if (const char* bad = cue_line_track(text.data() + pos, end - pos, &name)) return bad;
        if (!name.empty()) {
            const std::string track = folder + name;
            if (track.size() >= 4096) return "cue track path too long";
            uint8_t d[32];
            // One unreadable track fails the whole disc, so a digest never stands for part of it.
            if (!file_digest(track.c_str(), d)) return "cannot read a cue track";
            hex_of(d, hex);
            psx_sha256_update(&ctx, "\n", 1);
            psx_sha256_update(&ctx, hex, 64);
            ++tracks;
        }
        pos = end + 1;
    }
    if (!tracks) return "cue sheet has no tracks";
    psx_sha256_final(&ctx, digest);
    return nullptr;
}

// The build text: the build identifier cut to 40 lower-case hex digits, zeros when it is not one.
void build_text(char out[128]) {
    const char* id = vessik_build_identity();
    bool hex = id && std::strlen(id) >= 40;
    // Only the first 40 characters are tested, and a longer identifier is cut there. Upper-case
    // hex digits do not count and give the zeros.
    for (int i = 0; hex && i < 40; ++i) hex = (id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f');
    std::memset(out, '0', 40);
    if (hex) std::memcpy(out, id, 40);
    out[40] = 0;
}

// =================================================================================================
// 3. Identity check and line lookup
// =================================================================================================

bool equal_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b))) return false;
    // Equal only when both ended together: "ab" against "abc" stops at NUL against 'c' and is
    // false.
    return *a == *b;
}

// =================================================================================================
// 4. State-identity digests
// =================================================================================================

char s_exe_hex[65];
// An empty string means not computed yet. Once filled, the text is kept, and
// `replay_identity_set_product` does not clear it.
char s_route_hex[65];

// These names never enter the configuration digest, so setting them does not make two
// configurations differ.
constexpr const char* kConfigExcluded[] = {
    "PSX_INPUT_ROUTE_FILE",  "PSX_TAS_SAVE_STATE_AT",           "PSX_TAS_SAVE_STATE_PATH",
    "PSX_TAS_RESUME_STATE",  "PSX_TAS_RESUME_MANIFEST",         "PSX_TAS_RESUME_COMPATIBLE_BUILD",
    "PSX_TAS_PERTURB_RESTORE", "PSX_LOAD_SLOT",
};
constexpr size_t kConfigMaxEntries = 512;

}  // namespace

// The BIOS name is what follows the last separator, up to its last dot: "/bios/a.v2.bin" gives
// "a.v2" and returns 4, while ".bin" stays whole. Null texts become empty, which
// `replay_identity_current` refuses for the serial and the BIOS name.
int replay_identity_set_product(const char* serial, const char* disc_path, const char* bios_path) {
    copy_text(s_serial, sizeof s_serial, serial, 127);
    copy_text(s_disc, sizeof s_disc, disc_path, kPathMax);
    const char* base = bios_path ? bios_path : "";
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    size_t n = std::strlen(base);
    if (const char* dot = std::strrchr(base, '.'); dot && dot != base) n = size_t(dot - base);
    n = std::min<size_t>(n, 127);
    std::memcpy(s_bios_stem, base, n);
    s_bios_stem[n] = 0;
    // The disc path may have changed, so the next identity request must read the disc again.
    s_digest_cached = false;
    return int(n);
}

const char* replay_identity_boot_mode(int kernel_hle, int boot_skip) {
    if (kernel_hle && boot_skip) return "hle";
    if (kernel_hle) return "hle-calls";
    if (boot_skip) return "hle-boot";
    return "lle";
}

const char* replay_identity_disc_digest(const char* path, uint32_t* kind, uint8_t digest[32]) {
    if (!path || !*path) return "no disc is mounted";
    // Worked out in a local, so that `kind` and `digest` change only on success.
    uint8_t d[32];
    if (!file_digest(path, d)) return "cannot read the disc image";
    if (!ends_with_cue(path)) {
        *kind = 2;
        std::memcpy(digest, d, 32);
        return nullptr;
    }
    if (const char* bad = cue_digest(path, d)) return bad;
    *kind = 1;
    std::memcpy(digest, d, 32);
    return nullptr;
}

int replay_identity_current(ReplayIdentity* id, int kernel_hle, int boot_skip, char* message, size_t size) {
    if (!id || !s_serial[0] || !s_bios_stem[0]) {
        set_message(message, size, "a disc with a boot serial and a BIOS file are required");
        return 0;
    }
    // Only a success is cached: after a failure the next request reads the disc again. An empty
    // disc path is caught in the digest call.
    if (!s_digest_cached) {
        if (const char* bad = replay_identity_disc_digest(s_disc, &s_digest_kind, s_digest)) {
            set_message(message, size, bad);
            return 0;
        }
        s_digest_cached = true;
    }
    std::memset(id, 0, sizeof *id);
    build_text(id->build);
    // Whole arrays are copied; `replay_identity_set_product` ended both texts within their 128
    // bytes.
    std::memcpy(id->serial, s_serial, sizeof id->serial);
    std::memcpy(id->bios, s_bios_stem, sizeof id->bios);
    copy_text(id->boot_mode, sizeof id->boot_mode, replay_identity_boot_mode(kernel_hle, boot_skip), 127);
    id->disc_digest_kind = s_digest_kind;
    std::memcpy(id->disc_digest, s_digest, 32);
    set_message(message, size, "");
    return 1;
}

void replay_identity_line_value(const char* text, const char* key, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!text || !key) return;
    const size_t k = std::strlen(key);
    for (const char* line = text; *line;) {
        const char* nl = std::strchr(line, '\n');
        const size_t n = nl ? size_t(nl - line) : std::strlen(line);
        // The test for '=' right after the key stops "exe" from matching "exe_sha256=", and n > k
        // keeps `line[k]` inside the line. For "platform=linux" k is 8 and n is 14, so 14 - 8 - 1
        // = 5 characters are copied.
        if (n > k && std::strncmp(line, key, k) == 0 && line[k] == '=') {
            copy_text(out, size, line + k + 1, n - k - 1);
            return;
        }
        if (!nl) break;
        line = nl + 1;
    }
}

int replay_identity_check(const ReplayIdentity* rec, const char* rec_product, const ReplayIdentity* player,
                          const char* player_product, char* message, size_t size) {
    char rec_crc[64], player_crc[64], rec_exe[80], player_exe[80];
    replay_identity_line_value(rec_product, "bios_crc32", rec_crc, sizeof rec_crc);
    replay_identity_line_value(player_product, "bios_crc32", player_crc, sizeof player_crc);
    replay_identity_line_value(rec_product, "exe_sha256", rec_exe, sizeof rec_exe);
    replay_identity_line_value(player_product, "exe_sha256", player_exe, sizeof player_exe);
    // Refusals come first, in the order disc, BIOS and boot mode, and the first difference gives
    // the message. Only a replay that passes them all is compared by build.
    if (std::strcmp(rec->serial, player->serial) != 0 || rec->disc_digest_kind != player->disc_digest_kind ||
        std::memcmp(rec->disc_digest, player->disc_digest, 32) != 0) {
        set_message(message, size, "it was recorded on a different game or disc image");
        return 0;
    }
    // The checksum decides when both sides have one, so a renamed BIOS file still matches. If
    // either side lacks it, the file names are compared instead; both comparisons ignore case.
    const bool same_bios = rec_crc[0] && player_crc[0] ? equal_nocase(rec_crc, player_crc)
                                                        : equal_nocase(rec->bios, player->bios);
    if (!same_bios) {
        set_message(message, size, "it was recorded with a different BIOS");
        return 0;
    }
    if (std::strcmp(rec->boot_mode, player->boot_mode) != 0) {
        set_message(message, size, "it was recorded with a different boot mode");
        return 0;
    }
    set_message(message, size, "");
    if (std::strcmp(rec->build, player->build) != 0) return 2;
    // An executable digest that is unknown on either side does not count as a difference.
    if (rec_exe[0] && player_exe[0] && std::strcmp(rec_exe, player_exe) != 0) return 2;
    return 1;
}

int source_stateio_file_sha256(const char* path, char* out) {
    if (!out) return 0;
    // Emptied before the read, so a failure leaves an empty text. `cached_file_sha256` depends on
    // this, because it takes an empty cache as not computed.
    out[0] = 0;
    uint8_t d[32];
    if (!file_digest(path, d)) return 0;
    hex_of(d, out);
    return 1;
}

namespace {

// The digest of `path` into `cache` on the first success, then the cached value.
int cached_file_sha256(char cache[65], const std::string& path, char* out) {
    if (!out) return 0;
    if (!cache[0] && (path.empty() || !source_stateio_file_sha256(path.c_str(), cache))) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(out, cache, 65);
    return 1;
}

}  // namespace

int source_stateio_exe_sha256(char* out) {
    const std::string exe = platform_path_to_utf8(platform_executable_path());
    // A path above 1023 bytes is treated as none, which fails unless a digest is already cached.
    return cached_file_sha256(s_exe_hex, exe.size() > 1023 ? std::string() : exe, out);
}

int source_stateio_route_sha256(char* out) {
    const char* route = vessik_env_record().state.input_route_file.text;
    return cached_file_sha256(s_route_hex, route ? route : "", out);
}

int source_stateio_config_digest_hex(char* out) {
    if (!out) return 0;
    out[0] = 0;
    std::vector<std::string> taken;
    for (std::string& e : platform_environment_entries()) {
        const size_t eq = e.find('=');
        // Drops entries without '=' and names that do not begin with exactly "PSX_"; case matters.
        if (eq == std::string::npos || eq < 4 || e.compare(0, 4, "PSX_") != 0) continue;
        const std::string name = e.substr(0, eq);
        if (std::any_of(std::begin(kConfigExcluded), std::end(kConfigExcluded),
                        [&](const char* x) { return name == x; }))
            continue;
        // More than 512 entries fail the digest as a whole, since a shortened list could equal
        // that of another configuration.
        if (taken.size() == kConfigMaxEntries) return 0;
        taken.push_back(std::move(e));
    }
    // Sorted, so the order in which the platform lists its environment does not change the digest.
    std::sort(taken.begin(), taken.end());
    hvmod_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    for (const std::string& e : taken) {
        psx_sha256_update(&ctx, e.data(), e.size());
        // The newline marks where an entry ends, so the ends of neighbouring entries are part of
        // what is hashed.
        psx_sha256_update(&ctx, "\n", 1);
    }
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    hex_of(d, out);
    return 1;
}

bool source_stateio_config_digest_accepts(const char* expected) {
    // A null `expected` or a digest that cannot be made counts as not accepted. The comparison is
    // exact, so `expected` must be in lower case.
    char hex[65];
    return expected && source_stateio_config_digest_hex(hex) && std::strcmp(hex, expected) == 0;
}
