// hd_texture_pack_index.cpp — the Numbered-layout pack's record of the uploads in VRAM (see
// hd_texture_pack.h): each upload keeps the fragments of VRAM that still hold its data, and a grid of
// 32 x 32-word cells says which uploads lie under a rectangle. Later writes cut fragments away; an
// upload left with none is forgotten.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/gpu/textures/hd_texture_pack_internal.h"

using namespace hd_pack;

namespace hd_pack {

// Keeps the list of uploads that still own words of VRAM and the grid that finds them by place. A
// new upload first cuts its rectangle out of the older ones, is then stored as one to four
// fragments, and the index is rebuilt. The grid cells hold upload ids, while upload_by_id holds
// pointers into the uploads vector, so a change that moves elements of that vector must be
// followed by upload_index_rebuild before the next lookup. Rectangles that run past the right or
// bottom edge of VRAM wrap to the other side and are split before they are stored or compared.
void physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h, std::vector<Fragment>& out) {
    out.clear();
    if (w < 1 || w > kVramW || h < 1 || h > kVramH) return;
    // w0 is the part before the right edge and w1 the part that wraps to column 0. With x = 1000
    // and w = 100, x0 is 1000, w0 is 24 and w1 is 76; without a wrap w1 is 0 and its pieces are
    // dropped below.
    const uint32_t x0 = x & 0x3FF, w0 = std::min(w, kVramW - x0), w1 = w - w0;
    const uint32_t y0 = y & 0x1FF, h0 = std::min(h, kVramH - y0), h1 = h - h0;
    // The last two numbers say where the piece starts inside the upload. In the example above the
    // wrapped piece is 76 words wide at x = 0 and has src_x = 24, so a VRAM word can still be
    // traced back to its place in the upload.
    const Fragment all[4] = {{x0, y0, w0, h0, 0, 0}, {0, y0, w1, h0, w0, 0}, {x0, 0, w0, h1, 0, h0}, {0, 0, w1, h1, w0, h0}};
    for (const Fragment& f : all)
        if (f.w && f.h) out.push_back(f);
}

// Makes the same split as physical_fragments without the source offsets, into a caller's array
// that must have room for four. Returns how many were written, 0 for an empty or oversized
// rectangle.
int physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h, Rect out[4]) {
    if (w < 1 || w > kVramW || h < 1 || h > kVramH) return 0;
    const uint32_t x0 = x & 0x3FF, w0 = std::min(w, kVramW - x0), w1 = w - w0;
    const uint32_t y0 = y & 0x1FF, h0 = std::min(h, kVramH - y0), h1 = h - h0;
    const Rect all[4] = {{x0, y0, w0, h0}, {0, y0, w1, h0}, {x0, 0, w0, h1}, {0, 0, w1, h1}};
    int n = 0;
    for (const Rect& r : all)
        if (r.w && r.h) out[n++] = r;
    return n;
}

namespace {

// The smallest rectangle holding both; an empty rectangle on either side gives way to the other.
void union_into(Rect& b, const Rect& r) {
    if (r.w == 0 || r.h == 0) return;
    if (b.w == 0 || b.h == 0) {
        b = r;
        return;
    }
    const uint32_t left = std::min(b.x, r.x), top = std::min(b.y, r.y);
    const uint32_t right = std::max(b.x + b.w, r.x + r.w), bottom = std::max(b.y + b.h, r.y + r.h);
    b = Rect{left, top, right - left, bottom - top};
}

}  // namespace

Rect fragment_bounds(const std::vector<Fragment>& fragments) {
    Rect b{0, 0, 0, 0};
    for (const Fragment& f : fragments) union_into(b, rect_of(f));
    return b;
}

// Appends what is left of f outside r to out, without clearing out, so a caller can gather the
// remains of many fragments. A fragment that r misses passes through whole; one that r covers adds
// nothing.
void subtract_fragment(const Fragment& f, const Rect& r, std::vector<Fragment>& out) {
    if (!overlaps(rect_of(f), r)) {
        out.push_back(f);
        return;
    }
    const uint32_t top = std::max(f.y, r.y), bottom = std::min(f.y + f.h, r.y + r.h);
    const uint32_t left = std::max(f.x, r.x), right = std::min(f.x + f.w, r.x + r.w);
    // The strips above and below take the full width, the left and right ones just the height of
    // the cut, so no word lands in two pieces. Cutting {4, 4, 2, 2} from a 10 x 10 fragment at 0,
    // 0 leaves 10 x 4, 10 x 4, 4 x 2 and 4 x 2: 96 words, which is 100 less the 4 cut.
    const Rect pieces[4] = {{f.x, f.y, f.w, top - f.y},
                            {f.x, bottom, f.w, f.y + f.h - bottom},
                            {f.x, top, left - f.x, bottom - top},
                            {right, top, f.x + f.w - right, bottom - top}};
    // Each piece moves its source offset by the same distance as its corner, which keeps the
    // mapping from VRAM to upload unchanged.
    for (const Rect& p : pieces)
        if (p.w && p.h) out.push_back(Fragment{p.x, p.y, p.w, p.h, f.src_x + (p.x - f.x), f.src_y + (p.y - f.y)});
}

namespace {

void upload_index_add(HdTexturePack& pack, Upload& u) {
    if (u.fragments.empty() || u.bounds.w == 0 || u.bounds.h == 0) return;
    // The pointer stays good while pack.uploads neither grows nor shrinks.
    pack.upload_by_id[u.id] = &u;
    for_each_cell(u.bounds, [&](uint16_t cell) {
        pack.cells[cell].push_back(u.id);
        // The upload remembers its cells so that removal does not depend on bounds, which may have
        // changed by then.
        u.index_cells.push_back(cell);
    });
}

void upload_index_remove(HdTexturePack& pack, Upload& u) {
    for (uint16_t cell : u.index_cells) {
        auto& list = pack.cells[cell];
        list.erase(std::remove(list.begin(), list.end(), u.id), list.end());
    }
    u.index_cells.clear();
    pack.upload_by_id.erase(u.id);
}

void upload_index_clear(HdTexturePack& pack) {
    for (auto& cell : pack.cells) cell.clear();
    pack.upload_by_id.clear();
    for (Upload& u : pack.uploads) u.index_cells.clear();
}

}  // namespace

void upload_index_rebuild(HdTexturePack& pack) {
    upload_index_clear(pack);
    pack.upload_by_id.reserve(pack.uploads.size());
    // The pack's bounds are recomputed from nothing here. Between rebuilds they may be larger than
    // the uploads need, never smaller, because cutting does not shrink them.
    pack.bounds = Rect{0, 0, 0, 0};
    for (Upload& u : pack.uploads) {
        upload_index_add(pack, u);
        union_into(pack.bounds, u.bounds);
    }
}

// Adds to ids and then sorts the whole vector, since an upload that spans several cells is met
// once in each. Sharing a cell does not prove an overlap, so callers still test the real
// rectangles.
void upload_index_collect(const HdTexturePack& pack, const Rect* rects, int count, std::vector<uint64_t>& ids) {
    for (int i = 0; i < count; ++i)
        for_each_cell(rects[i], [&](uint16_t cell) {
            const auto& list = pack.cells[cell];
            ids.insert(ids.end(), list.begin(), list.end());
        });
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace hd_pack

namespace {

// Cuts the rectangle out of every tracked upload; true when uploads were erased, after which the
// index must be rebuilt before it is read (the caller may have more to change first).
bool invalidate_rect(HdTexturePack& pk, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    HdTexturePack* pack = &pk;
    x &= 0xFFFF, y &= 0xFFFF, w &= 0xFFFF, h &= 0xFFFF;
    if (w < 1 || w > kVramW || h < 1 || h > kVramH || pack->bounds.w == 0 || pack->bounds.h == 0) return false;
    // The quick way out holds for a rectangle that does not wrap. One that crosses an edge may
    // touch the bounds from the other side, so it goes on to the split.
    if (x + w <= kVramW && y + h <= kVramH && !overlaps(Rect{x, y, w, h}, pack->bounds)) return false;
    Rect rects[4];
    const int n = physical_rects(x, y, w, h, rects);
    // The ids are copied out first because the loop below edits the very cell lists they come
    // from.
    std::vector<uint64_t> ids;
    upload_index_collect(*pack, rects, n, ids);
    bool emptied = false;
    std::vector<Fragment> next;
    for (uint64_t id : ids) {
        const auto found = pack->upload_by_id.find(id);
        if (found == pack->upload_by_id.end()) continue;
        Upload& u = *found->second;
        for (int i = 0; i < n; ++i) {
            if (!overlaps(rects[i], u.bounds)) continue;
            next.clear();
            for (const Fragment& f : u.fragments) subtract_fragment(f, rects[i], next);
            u.fragments.swap(next);
            u.bounds = fragment_bounds(u.fragments);
            // Runs after bounds has changed, which works because removal follows index_cells.
            // Adding the upload again then files it under the cells of its smaller bounds.
            upload_index_remove(*pack, u);
            if (u.fragments.empty()) {
                emptied = true;
                break;
            }
            upload_index_add(*pack, u);
        }
    }
    if (!emptied) return false;
    // Erasing shifts the later uploads down, so pointers in upload_by_id no longer match their
    // ids. That is why the result is true and the caller has to rebuild.
    pack->uploads.erase(std::remove_if(pack->uploads.begin(), pack->uploads.end(),
                                       [](const Upload& u) { return u.fragments.empty(); }),
                        pack->uploads.end());
    return true;
}

}  // namespace

extern "C" {

int hd_texture_pack_track_upload(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                 const uint16_t* words, size_t word_count, uint32_t* texture_hash) {
    if (texture_hash) *texture_hash = 0;
    w &= 0xFFFF;
    h &= 0xFFFF;
    if (!pack || !words || h < 1 || h > kVramH || w < 1 || w > kVramW || word_count < size_t(w) * h) return 0;
    const uint32_t hash = hd_texture_crc32_words_le(words, size_t(w) * h);
    // Older uploads lose what this one overwrites; the index is rebuilt once, below.
    invalidate_rect(*pack, x & 0xFFFF, y, w, h);
    Upload u{};
    // Ids rise with each upload and are not restarted by a tracking reset, so a later upload has
    // the larger id.
    u.id = pack->next_upload_id++;
    u.texture_hash = hash;
    u.width = uint16_t(w);
    u.height = uint16_t(h);
    physical_fragments(x, y, w, h, u.fragments);
    u.bounds = fragment_bounds(u.fragments);
    // Growing the vector may move all uploads, so the index is rebuilt right after, whatever
    // invalidate_rect returned.
    pack->uploads.push_back(std::move(u));
    upload_index_rebuild(*pack);
    if (texture_hash) *texture_hash = hash;
    return 1;
}

void hd_texture_pack_invalidate(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (pack && invalidate_rect(*pack, x, y, w, h)) upload_index_rebuild(*pack);
}

void hd_texture_pack_reset_tracking(HdTexturePack* pack) {
    if (!pack) return;
    pack->uploads.clear();
    for (auto& cell : pack->cells) cell.clear();
    pack->upload_by_id.clear();
    pack->bounds = Rect{0, 0, 0, 0};
}

uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack) { return pack ? pack->uploads.size() : 0; }

// Writes comma-separated JSON objects, without enclosing brackets, for the uploads whose fragments
// hold the word at x, y, newest first. Returns the number written.
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* buf, size_t size) {
    if (!buf || !size) return 0;
    buf[0] = 0;
    if (!pack || pack->uploads.empty()) return 0;
    size_t len = 0;
    int count = 0;
    char one[256];
    for (auto it = pack->uploads.rbegin(); it != pack->uploads.rend(); ++it) {
        const Upload& u = *it;
        for (const Fragment& f : u.fragments) {
            if (!(f.x <= x && x < f.x + f.w && f.y <= y && y < f.y + f.h)) continue;
            const int n = std::snprintf(
                one, sizeof one,
                "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],\"src\":[%u,%u],"
                "\"in_pack\":%d}",
                count ? "," : "", static_cast<unsigned long long>(u.id), u.texture_hash, unsigned(u.width),
                unsigned(u.height), f.x, f.y, f.w, f.h, f.src_x, f.src_y, hd_texture_pack_has_texture(pack, u.texture_hash));
            // An object is copied whole with its terminator or not at all, so a small buffer ends
            // after the last complete object.
            if (n < 0 || len + size_t(n) + 1 > size) return count;
            std::memcpy(buf + len, one, size_t(n) + 1);
            len += size_t(n);
            ++count;
            break;
        }
    }
    return count;
}

}  // extern "C"
