// hd_texture_pack_state.cpp — the Numbered-layout pack's upload tracking as a self-contained
// little-endian "HDT1" block (see hd_texture_pack.h), saved with save states and carried across a
// reload of the same pack. A block from a file is untrusted: it is checked whole before anything
// changes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "runtime/gpu/textures/hd_texture_pack_internal.h"
#include "runtime/state/section_cursor.h"

using namespace hd_pack;

namespace {

// Writes the tracked uploads to a block of bytes and reads them back. Saving and loading apply the
// same limits to sizes and fragments, so a block that could not be loaded is refused when it would
// be written. Loading parses into a separate list and swaps it into the pack after the last check,
// then rebuilds the index, so a bad block leaves the pack as it was. The check call runs the same
// parser and throws the result away.
constexpr uint32_t kMagic = 0x31544448u;  // "HDT1"
constexpr uint32_t kMaxUploads = 8192;
constexpr uint64_t kMaxFragments = 0x40000;
constexpr size_t kMaxBytes = 8u << 20;
// Magic and version at 4 bytes each, the next id at 8, the upload count and a reserved zero at 4
// each.
constexpr size_t kHeader = 24;

// The fragment must lie inside VRAM without wrapping, and its source rectangle inside the upload.
// The matcher relies on both when it turns a VRAM word into an origin.
bool fragment_ok(const Fragment& f, uint32_t width, uint32_t height) {
    return f.x <= 1023 && f.y <= 511 && f.w >= 1 && f.x + f.w <= kVramW && f.h >= 1 && f.y + f.h <= kVramH &&
           f.src_x < width && f.src_x + f.w <= width && f.src_y < height && f.src_y + f.h <= height;
}

// One bit per VRAM word, to find fragments of one upload that share a word. A block may hold 262,144
// fragments in one upload; comparing them in pairs would take tens of seconds, marking their words
// takes a few milliseconds.
class WordMap {
public:
    // Marks the fragment's words (the fragment lies inside VRAM); false when one was marked already.
    bool mark(const Fragment& f) {
        bool clear = true;
        spans(f, [&](uint64_t& word, uint64_t mask) {
            clear = clear && (word & mask) == 0;
            word |= mask;
        });
        return clear;
    }
    void unmark(const Fragment& f) {
        spans(f, [](uint64_t& word, uint64_t mask) { word &= ~mask; });
    }

private:
    template <class Fn>
    void spans(const Fragment& f, Fn&& fn) {
        // Works on whole 64-bit groups of a row instead of single words. For x = 60, w = 10 the
        // groups are 0 and 1: bits 60..63 of the first and bits 0..5 of the second.
        const uint32_t first = f.x / 64, last = (f.x + f.w - 1) / 64;
        for (uint32_t row = f.y; row < f.y + f.h; ++row)
            for (uint32_t k = first; k <= last; ++k) {
                const uint32_t lo = k == first ? f.x % 64 : 0, hi = k == last ? (f.x + f.w - 1) % 64 : 63;
                // hi and lo stay within 0..63, so neither shift reaches 64, which would be
                // undefined.
                const uint64_t mask = (~uint64_t(0) >> (63 - hi)) & (~uint64_t(0) << lo);
                fn(bits_[size_t(row) * (kVramW / 64) + k], mask);
            }
    }
    std::vector<uint64_t> bits_ = std::vector<uint64_t>(kVramWords / 64);
};

bool parse_tracking_state(const void* data, size_t size, uint64_t& next_id, std::vector<Upload>* out) {
    // The upper limit also makes the cast to uint32_t on the next line lossless.
    if (!data || size < kHeader || size > kMaxBytes) return false;
    SectionCursor r = SectionCursor::reader(static_cast<const uint8_t*>(data), uint32_t(size));
    const uint32_t magic = r.get_u32(), version = r.get_u32();
    const uint64_t next = r.get_u64();
    const uint32_t count = r.get_u32(), reserved = r.get_u32();
    if (!r.ok()) return false;
    // The count is capped before it is used to reserve memory.
    if (magic != kMagic || version != 1 || next == 0 || reserved != 0 || count > kMaxUploads) return false;
    std::vector<Upload> uploads;
    uploads.reserve(count);
    std::unordered_set<uint64_t> ids;
    WordMap marked;
    uint64_t fragments = 0, largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Upload u{};
        u.id = r.get_u64();
        u.texture_hash = r.get_u32();
        const uint16_t w = r.get_u16(), h = r.get_u16();
        const uint32_t nf = r.get_u32();
        if (!r.ok()) return false;
        if (u.id == 0 || w < 1 || w > kVramW || h < 1 || h > kVramH || nf == 0) return false;
        // Added up over all uploads in 64 bits and tested before the reserve below, so a huge
        // count in the block cannot force a huge allocation.
        fragments += nf;
        if (fragments > kMaxFragments) return false;
        u.width = w, u.height = h;
        u.fragments.reserve(nf);
        for (uint32_t k = 0; k < nf; ++k) {
            uint16_t v[6];
            for (uint16_t& x : v) x = r.get_u16();
            if (!r.ok()) return false;
            const Fragment f{v[0], v[1], v[2], v[3], v[4], v[5]};
            if (!fragment_ok(f, w, h) || !marked.mark(f)) return false;
            u.fragments.push_back(f);
        }
        // Clears just the bits this upload set, which lets one 64 KiB map serve all uploads. It
        // also means that fragments of different uploads may share words; the test is within one
        // upload.
        for (const Fragment& f : u.fragments) marked.unmark(f);
        if (!ids.insert(u.id).second) return false;
        largest = std::max(largest, u.id);
        u.bounds = fragment_bounds(u.fragments);
        uploads.push_back(std::move(u));
    }
    // The block must end exactly at the last fragment, and the next id must be above all ids in
    // use, or a later upload could take an id that is already tracked.
    if (r.offset() != size || largest >= next) return false;
    next_id = next;
    if (out) out->swap(uploads);
    return true;
}

}  // namespace

extern "C" {

// Returns 1 and a block from malloc that the caller releases with free, or 0 with both outputs
// cleared. A null pack gives a valid block with no uploads and next id 1.
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, void** out, size_t* out_size) {
    if (!out || !out_size) return 0;
    *out = nullptr;
    *out_size = 0;
    try {
        static const std::vector<Upload> none;
        const std::vector<Upload>& uploads = pack ? pack->uploads : none;
        const uint64_t next = pack ? pack->next_upload_id : 1;
        if (uploads.size() > kMaxUploads || next == 0) return 0;
        uint64_t fragments = 0;
        for (const Upload& u : uploads) {
            if (u.id == 0 || u.id >= next || u.width < 1 || u.width > kVramW || u.height < 1 || u.height > kVramH ||
                u.fragments.empty())
                return 0;
            fragments += u.fragments.size();
            if (fragments > kMaxFragments) return 0;
            for (const Fragment& f : u.fragments)
                if (!fragment_ok(f, u.width, u.height)) return 0;
        }
        // 20 bytes per upload (8 + 4 + 2 + 2 + 4) and 12 per fragment (six 16-bit values). One
        // upload in one piece takes 24 + 20 + 12 = 56 bytes.
        const uint64_t size = kHeader + 20 * uint64_t(uploads.size()) + 12 * fragments;
        if (size > kMaxBytes) return 0;
        auto* block = static_cast<uint8_t*>(std::malloc(size_t(size)));
        if (!block) return 0;
        SectionCursor c = SectionCursor::writer(block, uint32_t(size));
        c.put_u32(kMagic);
        c.put_u32(1);
        c.put_u64(next);
        c.put_u32(uint32_t(uploads.size()));
        c.put_u32(0);
        for (const Upload& u : uploads) {
            c.put_u64(u.id);
            c.put_u32(u.texture_hash);
            c.put_u16(u.width);
            c.put_u16(u.height);
            c.put_u32(uint32_t(u.fragments.size()));
            // The order has to match the six values the parser reads into a Fragment. fragment_ok
            // above has shown that they fit 16 bits.
            for (const Fragment& f : u.fragments)
                for (uint32_t v : {f.x, f.y, f.w, f.h, f.src_x, f.src_y}) c.put_u16(uint16_t(v));
        }
        if (c.written(uint32_t(size)) == 0) {
            std::free(block);
            return 0;
        }
        *out = block;
        *out_size = size_t(size);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

int hd_texture_pack_tracking_state_check(const void* data, size_t size) {
    uint64_t next;
    try {
        return parse_tracking_state(data, size, next, nullptr) ? 1 : 0;
    } catch (const std::exception&) {
        // Exceptions such as a failed allocation become a plain 0 so that none leaves the C
        // interface.
        return 0;
    }
}

int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const void* data, size_t size) {
    try {
        uint64_t next;
        std::vector<Upload> uploads;
        if (!parse_tracking_state(data, size, next, &uploads)) return 0;
        // Without a pack a valid block still counts as loaded, and nothing is stored.
        if (!pack) return 1;
        pack->uploads.swap(uploads);
        pack->next_upload_id = next;
        // The parser fills bounds but not index_cells, and the old index points into the vector
        // just swapped out.
        upload_index_rebuild(*pack);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // extern "C"
