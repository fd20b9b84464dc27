// hashed_pack_keys.cpp — Hashed-layout keys (validity, canonical names, image extensions) and the
// hashing of VRAM areas and palettes with which keys are made and recomputed (see hashed_pack.h and
// hashed_pack_internal.h). Plain re-entrant code without shared state.
//
// Every hash is XXH3-64 with seed 0 over halfwords written low byte first, whatever the host's byte
// order, so that names made on one machine match on every other. The routines run for every draw
// the front examines: they allocate nothing and convert at most 1024 halfwords at a time into a
// buffer on their own stack.
#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "runtime/gpu/textures/hashed_pack_internal.h"
#include "runtime/platform/path.h"

namespace hashed_pack {
namespace {

// Buffer capacity in halfwords. It equals the width of VRAM, so a full-width row fills the buffer
// exactly once.
constexpr uint64_t kChunkWords = 1024;

// The byte stream of consecutive halfwords, fed to one streaming XXH3 state through a 2048-byte
// buffer that collects short runs (rows of a narrow rectangle) into one update.
class LeHalfwordHash {
public:
    // The reset without a seed argument selects seed 0 and the library's default secret, on which
    // every published name depends.
    LeHalfwordHash() {
        XXH3_INITSTATE(&state_);
        XXH3_64bits_reset(&state_);
    }
    // Runs are joined without any separator, so the digest depends only on the sequence of
    // halfwords, not on row boundaries: 2x8 and 4x4 areas with the same words in the same order
    // hash alike. With 1000 halfwords buffered, a run of 100 puts 24 in the remaining room,
    // flushes, and places the other 76 at the start of the buffer.
    void feed(const uint16_t* words, uint64_t count) {
        while (count) {
            const uint64_t room = kChunkWords - used_;
            const uint64_t n = count < room ? count : room;
            uint8_t* out = bytes_ + 2 * used_;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out, words, size_t(n) * 2);  // already low byte first
            } else {
                for (uint64_t i = 0; i < n; ++i) {
                    out[2 * i] = uint8_t(words[i] & 0xFF);
                    out[2 * i + 1] = uint8_t(words[i] >> 8);
                }
            }
            used_ += n;
            // A full buffer must be emptied at once: otherwise room would be 0 on the next pass, n
            // would be 0 and the loop would never end.
            if (used_ == kChunkWords) flush();
            words += n;
            count -= n;
        }
    }
    // The tail still in the buffer has to reach the state first, or up to 1023 halfwords would be
    // left out of the hash.
    uint64_t digest() {
        flush();
        return XXH3_64bits_digest(&state_);
    }

private:
    void flush() {
        if (used_) XXH3_64bits_update(&state_, bytes_, size_t(used_) * 2);
        used_ = 0;
    }
    // Held by value, so hashing needs no heap allocation; the static-linking define ahead of the
    // xxhash include makes this type complete.
    XXH3_state_t state_;
    uint64_t used_ = 0;
    uint8_t bytes_[kChunkWords * 2];
};

bool palette_mode(uint32_t mode) { return mode == 0 || mode == 1; }

// Anything other than 0 or 1 prints as C16, so callers check the key with valid_key first.
const char* mode_name(uint32_t mode) { return mode == 0 ? "P4" : mode == 1 ? "P8" : "C16"; }

// snprintf of the canonical name; the length it needed (negative on an encoding error).
int print_name(const HashedTextureKey& k, char* buf, size_t size) {
    // A palettized name has ten hyphen-separated fields, such as texupload, STP4, texture hash,
    // palette hash, 64x128, 0, 0, 256x128, P0, 15; a C16 name has seven, without the palette hash
    // and range. parse_name relies on these counts and on the zero-padded 16-digit hashes, so both
    // must change together.
    const char* kind = k.texture_page ? "texpage" : "texupload";
    const char* st = k.semi_transparent ? "ST" : "";
    if (palette_mode(k.mode))
        return std::snprintf(buf, size, "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u", kind, st, mode_name(k.mode),
                             (unsigned long long)k.texture_hash, (unsigned long long)k.palette_hash,
                             unsigned(k.source_width), unsigned(k.source_height), unsigned(k.offset_x),
                             unsigned(k.offset_y), unsigned(k.width), unsigned(k.height), unsigned(k.palette_min),
                             unsigned(k.palette_max));
    return std::snprintf(buf, size, "%s-%s%s-%016llX-%ux%u-%u-%u-%ux%u", kind, st, mode_name(k.mode),
                         (unsigned long long)k.texture_hash, unsigned(k.source_width), unsigned(k.source_height),
                         unsigned(k.offset_x), unsigned(k.offset_y), unsigned(k.width), unsigned(k.height));
}

}  // namespace

uint32_t texel_scale(uint32_t mode) { return mode == 0 ? 4 : mode == 1 ? 2 : mode == 2 ? 1 : 0; }

bool valid_key(const HashedTextureKey& k) {
    // The mode is checked before texel_scale is used, because an unknown mode gives 0 and the
    // divisions below would divide by it.
    if (k.texture_page > 1 || k.mode > 2 || k.semi_transparent > 1) return false;
    if (k.source_width < 1 || k.source_width > kVramW || k.source_height < 1 || k.source_height > kVramH) return false;
    if (k.width < 1 || k.height < 1) return false;
    const uint32_t s = texel_scale(k.mode);
    // Offsets and widths are in texels, and a palettized area must begin and end on a whole
    // halfword: in mode 0 an offset of 8 passes and 6 does not. Draw matching divides both by the
    // scale and relies on there being no remainder.
    if (palette_mode(k.mode) && (k.offset_x % s || k.width % s)) return false;
    // The source width is in halfwords, so it is scaled to texels first: 64 halfwords in mode 0
    // hold 256 texels, and offset 128 with width 128 just fits.
    if (uint32_t(k.offset_x) + k.width > uint32_t(k.source_width) * s) return false;
    if (uint32_t(k.offset_y) + k.height > k.source_height) return false;
    if (k.texture_page && (k.source_height != 256 || uint32_t(k.offset_y) + k.height > 256 ||
                           k.source_width != 256 / s || uint32_t(k.offset_x) + k.width > 256))
        return false;
    // The name of a 15-bit key has no palette fields, so nonzero values here would be lost when it
    // is printed and parsed again.
    if (k.mode == 2) return k.palette_hash == 0 && k.palette_min == 0 && k.palette_max == 0;
    return k.palette_max >= k.palette_min && (k.mode == 1 || k.palette_max <= 15);
}

std::string stem(const HashedTextureKey& key) {
    if (!valid_key(key)) return {};
    char buf[kNameCapacity];
    const int n = print_name(key, buf, sizeof buf);
    // snprintf returns the length without the terminator, so a result equal to the buffer size
    // already means a truncated name.
    if (n < 0 || size_t(n) >= sizeof buf) return {};
    return std::string(buf, size_t(n));
}

bool image_extension(std::string_view path) {
    // The host's own rule of what an extension is: a name that only begins with a dot has none.
    std::string ext = platform_path_to_utf8(platform_path_from_utf8(path).extension());
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

uint64_t snapshot_hash(const Source& source, const Rect& r) {
    LeHalfwordHash h;
    // Rows are source.width halfwords apart: in a source 64 wide, a rectangle at (16, 2) starts at
    // word 2 * 64 + 16 = 144.
    for (int32_t row = 0; row < r.height; ++row)
        h.feed(source.pixels.data() + size_t(r.y + row) * source.width + size_t(r.x), uint64_t(r.width));
    return h.digest();
}

bool query_rect(const HdTextureDrawQuery* q, Rect* out) {
    if (!q || !out || !q->vram || q->vram_words < kVramWords || q->depth > 2) return false;
    if (q->u_max < q->u_min || q->v_max < q->v_min) return false;
    // The page x must be a multiple of 64 from 0 to 960, and the page y one of the two 256-row
    // halves of VRAM.
    if ((q->texture_page_x & ~0x3C0u) || (q->texture_page_y != 0 && q->texture_page_y != 256)) return false;
    // A 4-bit page is 64 halfwords wide and fits even at x 960; the wider 8-bit and 15-bit pages
    // can run past the right edge.
    if ((q->depth == 1 && q->texture_page_x + 128u > kVramW) || (q->depth == 2 && q->texture_page_x + 256u > kVramW))
        return false;
    const int32_t s = int32_t(texel_scale(q->depth));
    out->x = q->texture_page_x + q->u_min / s;
    out->y = q->texture_page_y + q->v_min;
    // Both inclusive edges are rounded down to halfwords before subtracting. For 4-bit texels 3 to
    // 4 this gives 1 + 1 - 0 = 2 halfwords, where dividing the texel distance would give 1 and
    // miss the second.
    out->width = q->u_max / s + 1 - q->u_min / s;
    out->height = q->v_max - q->v_min + 1;
    return out->x + out->width <= int32_t(kVramW) && out->y + out->height <= int32_t(kVramH);
}

bool palette_matches(const HdTextureDrawQuery& q, const HashedTextureKey& k) {
    if (q.depth == 2) return k.palette_hash == 0;
    if (q.depth > 2 || k.palette_min > k.palette_max || (q.depth == 0 && k.palette_max > 15)) return false;
    if (q.clut_x > kVramW - 1 || q.clut_x % 16 || q.clut_y >= kVramH) return false;
    if (!q.vram || q.vram_words < kVramWords) return false;
    const uint32_t full = q.depth == 0 ? 16 : 256;
    uint32_t count;
    // A full-range palette is cut off at the right edge of VRAM: an 8-bit palette at clut_x 896 is
    // hashed over 128 entries, not 256.
    if (k.palette_min == 0 && k.palette_max == full - 1) {
        count = full < kVramW - q.clut_x ? full : kVramW - q.clut_x;
    } else {
        if (uint32_t(q.clut_x) + k.palette_max > kVramW - 1) return false;
        // The range sets only how many entries are hashed: 3 to 9 gives 7 words, which are entries
        // 0 to 6.
        count = uint32_t(k.palette_max) - k.palette_min + 1;
    }
    // Reduced ranges still start at the palette's first entry, as the dumps named them.
    const uint16_t* words = q.vram + size_t(q.clut_y) * kVramW + q.clut_x;
    return hashed_texture_hash_words_le(words, count) == k.palette_hash;
}

bool number16(std::string_view text, uint16_t& out) {
    uint64_t v;
    if (!number(text, v, 10) || v > 0xFFFF) return false;
    out = uint16_t(v);
    return true;
}

bool dimensions(std::string_view text, uint16_t& w, uint16_t& h) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    // The width may already be stored when the height fails, so callers must ignore both on false.
    return number16(text.substr(0, x), w) && number16(text.substr(x + 1), h) && w && h;
}

namespace {

// Reads what print_name writes. The fields go into a local key that is copied out only once
// everything has passed, so a failed parse leaves the caller's key untouched.
bool parse_name(const char* name, HashedTextureKey& out) {
    const std::string_view full(name);
    if (full.size() > kNameCapacity) return false;
    if (full.find('\\') != std::string_view::npos || full.find('/') != std::string_view::npos) return false;
    std::string_view stem_text = full;
    if (const size_t dot = full.find('.'); dot != std::string_view::npos) {
        if (!image_extension(full)) return false;
        // The stem ends at the first dot, while the extension test looks at the last one.
        stem_text = full.substr(0, dot);
    }
    std::vector<std::string_view> parts;
    // Empty fields are kept, so a doubled or trailing hyphen raises the count instead of being
    // skipped.
    for (size_t pos = 0;;) {
        const size_t hyphen = stem_text.find('-', pos);
        parts.push_back(stem_text.substr(pos, hyphen == std::string_view::npos ? std::string_view::npos : hyphen - pos));
        if (hyphen == std::string_view::npos) break;
        pos = hyphen + 1;
    }
    if (parts.size() != 7 && parts.size() != 10) return false;
    HashedTextureKey k{};
    if (parts[0] == "texupload")
        k.texture_page = 0;
    else if (parts[0] == "texpage")
        k.texture_page = 1;
    else
        return false;
    std::string_view mode = parts[1];
    if (mode.size() >= 3 && mode.substr(0, 2) == "ST") {
        k.semi_transparent = 1;
        mode.remove_prefix(2);
    }
    if (mode == "P4")
        k.mode = 0;
    else if (mode == "P8")
        k.mode = 1;
    else if (mode == "C16")
        k.mode = 2;
    else
        return false;
    if (parts[2].size() != 16 || !number(parts[2], k.texture_hash, 16)) return false;
    // Index of the source size, the first field after the hashes: 3 for C16 and 4 for palettized
    // names, whose palette range then sits at 8 and 9.
    size_t g = 3;
    if (k.mode != 2) {
        if (parts.size() != 10 || parts[3].size() != 16 || !number(parts[3], k.palette_hash, 16)) return false;
        g = 4;
    } else if (parts.size() != 7) {
        return false;
    }
    if (!dimensions(parts[g], k.source_width, k.source_height) || !number16(parts[g + 1], k.offset_x) ||
        !number16(parts[g + 2], k.offset_y) || !dimensions(parts[g + 3], k.width, k.height))
        return false;
    if (k.mode != 2) {
        const std::string_view lo = parts[8], hi = parts[9];
        uint64_t min = 0, max = 0;
        if (lo.empty() || lo[0] != 'P' || !number(lo.substr(1), min, 10) || !number(hi, max, 10)) return false;
        // Checked before narrowing to 8 bits, where 256 would turn into 0.
        if (min > 255 || max > 255) return false;
        k.palette_min = uint8_t(min);
        k.palette_max = uint8_t(max);
    }
    if (!valid_key(k)) return false;
    out = k;
    return true;
}

}  // namespace

}  // namespace hashed_pack

using namespace hashed_pack;

extern "C" {

int hashed_texture_parse_name(const char* name, HashedTextureKey* key) {
    if (!name || !key) return 0;
    // Splitting the name and converting its path can allocate; an exception must not cross the C
    // boundary, so it is reported like a malformed name.
    try {
        return parse_name(name, *key) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int hashed_texture_format_name(const HashedTextureKey* key, char* buf, size_t size) {
    if (!buf || !size) return 0;
    buf[0] = 0;
    if (!key || !valid_key(*key)) return 0;
    const int n = print_name(*key, buf, size);
    // When the buffer is too small it holds a truncated name, so callers must go by the result and
    // not by the text.
    return n >= 0 && size_t(n) < size ? 1 : 0;
}

uint64_t hashed_texture_hash_rect(const uint16_t* vram, uint64_t vram_words, uint32_t x32, uint32_t y32,
                                  uint32_t w32, uint32_t h32) {
    // Coordinates and sizes are reduced to 16 bits first, so 65541 counts as 5, and the sums in
    // the bounds check cannot wrap. An area crossing an edge of VRAM is refused with 0, not
    // wrapped around.
    const uint32_t x = uint16_t(x32), y = uint16_t(y32), w = uint16_t(w32), h = uint16_t(h32);
    if (!vram || vram_words < kVramWords || !w || !h || x + w > kVramW || y + h > kVramH) return 0;
    LeHalfwordHash hash;
    for (uint32_t r = y; r < y + h; ++r) hash.feed(vram + size_t(r) * kVramW + x, w);
    return hash.digest();
}

uint64_t hashed_texture_hash_words_le(const uint16_t* words, uint64_t count) {
    // A count of 0 is valid even with a null pointer and yields the hash of empty input, unlike
    // the 0 returned for refused arguments.
    if (count > kVramWords || (!words && count)) return 0;
    LeHalfwordHash hash;
    if (count) hash.feed(words, count);
    return hash.digest();
}

}  // extern "C"
