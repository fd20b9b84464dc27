// hd_texture_pack_internal.h — the Numbered-layout pack's object, shared by its source files
// (loading, upload index, matching, decode cache, tracking state). Nothing outside the pack includes it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/gpu/textures/hd_texture_pack.h"

namespace hd_pack {

// Defines the pack object and the records its sources work on. An upload is stored as fragments of
// VRAM plus their bounds, filed by id in a grid of cells, and looked up through make_key among the
// pack's entries. The small geometry helpers here are shared by tracking and matching, so both
// agree on which cells and words a rectangle touches.
constexpr uint32_t kVramW = 1024, kVramH = 512;
constexpr uint64_t kVramWords = uint64_t(kVramW) * kVramH;
// Takes the place of the palette hash in keys that serve a paletted draw whatever its palette; the
// matcher tries it after the exact key fails.
constexpr uint32_t kIndexClut = 0xFFFFFFFFu;
constexpr uint64_t kMaxFileBytes = 64ull << 20;

// The texture hash fills the upper 32 bits and the palette hash the lower 32, so 0x12345678 with
// palette hash 0 gives 0x1234567800000000. The cast must come before the shift, or the texture
// hash would be shifted in 32 bits.
inline uint64_t make_key(uint32_t texture_hash, uint32_t clut_hash) {
    return uint64_t(texture_hash) << 32 | clut_hash;
}

struct Rect {
    uint32_t x, y, w, h;
};
// A rectangle of VRAM that still holds an upload's data. src_x and src_y give the place of its top
// left word inside that upload, in words and rows.
struct Fragment {
    uint32_t x, y, w, h, src_x, src_y;
};
// width and height keep the size as uploaded, while fragments and bounds shrink as later writes
// land on it. index_cells lists the cells that hold this id.
struct Upload {
    uint64_t id;
    uint32_t texture_hash;
    uint16_t width, height;
    Rect bounds;
    std::vector<Fragment> fragments;
    std::vector<uint16_t> index_cells;
};

// The matcher hands out pointers to path and hashes_value, so a record must stay unchanged while a
// match result is in use. An ambiguous record is reported as such instead of being returned as a
// hit.
struct EntryRecord {
    uint32_t texture_hash, clut_hash;
    std::string path;
    std::string hashes_value;
    bool ambiguous;
};

struct DecodedImage {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};

struct DecodeItem {
    uint32_t state = 0;  // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string path;
    // Shared, so a holder of the pointer keeps the pixels alive after the item itself is gone.
    std::shared_ptr<DecodedImage> image;
    uint64_t bytes = 0;
    uint64_t serial = 0;
    bool preloaded = false;
};

struct DecodeCache {
    std::mutex mutex;
    std::condition_variable wake;
    std::unordered_map<uint64_t, DecodeItem> items;
    std::deque<uint64_t> queue;
    std::thread worker;
    uint64_t budget = 64ull << 20;
    uint64_t used = 0;
    uint64_t serial = 0;
    bool worker_started = false;
    bool stop = false;
};

// 32 columns and 16 rows of 32-word cells cover 1024 x 512 words exactly. The 512 cell numbers fit
// the uint16_t that is passed around.
constexpr int kGridCols = 32, kGridRows = 16, kCellWords = 32;

}  // namespace hd_pack

struct HdTexturePack {
    std::string root;
    std::string replacement_dir;
    std::unordered_map<uint64_t, hd_pack::EntryRecord> entries;
    std::unordered_set<uint32_t> texture_hashes;
    uint32_t identity = 0;
    uint64_t png_files = 0;
    uint64_t ambiguous_keys = 0;
    uint64_t hashes_ini_entries = 0;
    uint64_t next_upload_id = 1;
    std::vector<hd_pack::Upload> uploads;
    std::vector<std::vector<uint64_t>> cells = std::vector<std::vector<uint64_t>>(hd_pack::kGridCols * hd_pack::kGridRows);
    // Points into uploads; a copied pack would point into the other pack's vector, one reason that
    // copying is deleted.
    std::unordered_map<uint64_t, hd_pack::Upload*> upload_by_id;
    hd_pack::Rect bounds{0, 0, 0, 0};
    hd_pack::DecodeCache decode;

    HdTexturePack() = default;
    HdTexturePack(const HdTexturePack&) = delete;
    HdTexturePack& operator=(const HdTexturePack&) = delete;
    // Stops and joins the decode worker before the members go.
    ~HdTexturePack();
};

namespace hd_pack {

// Upload index (hd_texture_pack_index.cpp).
void physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h, std::vector<Fragment>& out);
int physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h, Rect out[4]);
Rect fragment_bounds(const std::vector<Fragment>& fragments);
void subtract_fragment(const Fragment& f, const Rect& r, std::vector<Fragment>& out);
// The edges are half-open: a rectangle at x = 0 of width 4 does not overlap one at x = 4.
inline bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
inline Rect rect_of(const Fragment& f) { return Rect{f.x, f.y, f.w, f.h}; }
// Calls fn(cell) for every grid cell the rectangle covers.
template <class Fn>
void for_each_cell(const Rect& r, Fn&& fn) {
    if (r.w == 0 || r.h == 0) return;
    const uint32_t c0 = r.x / kCellWords, r0 = r.y / kCellWords;
    // The last word decides the last cell, hence the minus one: x = 0, w = 32 stays in column 0,
    // while x = 30, w = 4 ends at word 33 and reaches column 1.
    uint32_t c1 = (r.x + r.w - 1) / kCellWords, r1 = (r.y + r.h - 1) / kCellWords;
    // Keeps the cell number inside the grid for a rectangle that runs past the edge of VRAM.
    if (c1 >= uint32_t(kGridCols)) c1 = kGridCols - 1;
    if (r1 >= uint32_t(kGridRows)) r1 = kGridRows - 1;
    for (uint32_t row = r0; row <= r1; ++row)
        for (uint32_t col = c0; col <= c1; ++col) fn(uint16_t(col + row * kGridCols));
}
void upload_index_rebuild(HdTexturePack& pack);
void upload_index_collect(const HdTexturePack& pack, const Rect* rects, int count, std::vector<uint64_t>& ids);

// Reads a whole file of 1 byte to 64 MiB; false otherwise.
bool read_file_limited(const std::string& path, std::vector<uint8_t>& out);

}  // namespace hd_pack
