// hd_texture_pack_match.cpp — matching a textured draw to a Numbered-layout replacement (see
// hd_texture_pack.h): the draw's texel ranges become VRAM rectangles, the tracked uploads under
// them are candidates, and a candidate is a hit when its key is in the pack and its surviving
// fragments cover every word the draw reads. Runs for every textured draw, so the common case keeps
// its rectangles and candidate ids on the stack.
#include <algorithm>

#include "runtime/gpu/textures/hd_texture_pack_internal.h"

using namespace hd_pack;

namespace {

// Finds the one replacement that fits a textured draw. The draw's page and texel ranges become
// rectangles of VRAM words, the upload index gives candidate ids for them, and each candidate must
// have an entry in the pack and still hold all the words read. Cheap tests come first: no
// candidates, or none whose texture hash the pack knows, ends the search before the palette is
// hashed. This limit counts ids before duplicates are removed, so one upload spread over many
// cells takes up several places.
constexpr int kStackIds = 64;

// Appends the ids under the rectangles to ids[0..n) while they fit; false when they do not.
bool collect_small(const HdTexturePack& pack, const Rect* rects, int count, uint64_t* ids, int& n) {
    n = 0;
    bool fits = true;
    for (int i = 0; i < count && fits; ++i)
        for_each_cell(rects[i], [&](uint16_t cell) {
            for (uint64_t id : pack.cells[cell]) {
                if (n == kStackIds) {
                    fits = false;
                    return;
                }
                ids[n++] = id;
            }
        });
    // The array is then full of unsorted, incomplete ids, so the caller must discard it and
    // collect again into a vector.
    if (!fits) return false;
    std::sort(ids, ids + n);
    n = int(std::unique(ids, ids + n) - ids);
    return true;
}

// Whether the upload's fragments, cut out in order, leave nothing of r.
bool covers(const Upload& u, const Rect& r, std::vector<Fragment>& rest, std::vector<Fragment>& next) {
    // Starts with the whole rectangle and cuts away one fragment after another, so several
    // fragments may cover it together. The rectangle is covered once nothing is left.
    rest.assign(1, Fragment{r.x, r.y, r.w, r.h, 0, 0});
    for (const Fragment& f : u.fragments) {
        const Rect cut = rect_of(f);
        next.clear();
        for (const Fragment& piece : rest) subtract_fragment(piece, cut, next);
        rest.swap(next);
        if (rest.empty()) return true;
    }
    return false;
}

}  // namespace

extern "C" {

// Returns 1 for a single hit, 0 for none, 2 when the choice is ambiguous and -1 for a query it
// cannot use. out is cleared first and filled just for a hit; it may be null.
int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* q, HdTextureMatch* out) {
    if (out) *out = HdTextureMatch{};
    if (!pack || !q || q->depth > 2 || !q->vram || q->vram_words < kVramWords) return -1;
    // Texels per 16-bit VRAM word: four at 4 bits, two at 8 bits, one at 15 bits.
    const uint32_t tpw = q->depth == 0 ? 4 : q->depth == 1 ? 2 : 1;

    uint32_t ur[2][2], vr[2][2];
    int nu = 1, nv = 1;
    // A maximum below the minimum means the range wraps at 256: u from 250 to 5 becomes 250..255
    // and 0..5.
    if (q->u_max >= q->u_min) ur[0][0] = q->u_min, ur[0][1] = q->u_max;
    else ur[0][0] = q->u_min, ur[0][1] = 255, ur[1][0] = 0, ur[1][1] = q->u_max, nu = 2;
    if (q->v_max >= q->v_min) vr[0][0] = q->v_min, vr[0][1] = q->v_max;
    else vr[0][0] = q->v_min, vr[0][1] = 255, vr[1][0] = 0, vr[1][1] = q->v_max, nv = 2;

    // Two u ranges times two v ranges, each split into at most four pieces at the VRAM edges,
    // gives 16.
    Rect rects[16];
    int nr = 0;
    for (int iv = 0; iv < nv; ++iv)
        for (int iu = 0; iu < nu; ++iu) {
            const uint32_t x = q->texture_page_x + ur[iu][0] / tpw, y = q->texture_page_y + vr[iv][0];
            // Dividing both ends before subtracting counts the partly used words too. At 4 bits, u
            // from 5 to 10 touches words 1 and 2, so w is 2, although six texels would fit in
            // fewer than two full words.
            const uint32_t w = ur[iu][1] / tpw - ur[iu][0] / tpw + 1, h = vr[iv][1] - vr[iv][0] + 1;
            nr += physical_rects(x, y, w, h, rects + nr);
        }

    uint64_t small[kStackIds];
    std::vector<uint64_t> large;
    const uint64_t* ids = small;
    int nid = 0;
    if (!collect_small(*pack, rects, nr, small, nid)) {
        upload_index_collect(*pack, rects, nr, large);
        ids = large.data();
        nid = int(large.size());
    }
    if (nid == 0) return 0;

    bool known = false;
    for (int i = 0; i < nid && !known; ++i) {
        const auto it = pack->upload_by_id.find(ids[i]);
        known = it != pack->upload_by_id.end() && pack->texture_hashes.count(it->second->texture_hash);
    }
    if (!known) return 0;

    const uint32_t clut = q->depth < 2 ? hd_texture_hash_clut(q->vram, q->vram_words, q->clut_x, q->clut_y, q->depth) : 0;
    // Kept per thread so that their storage is reused from draw to draw.
    thread_local std::vector<Fragment> rest, next;
    const EntryRecord* hit_entry = nullptr;
    const Upload* hit_upload = nullptr;
    for (int i = 0; i < nid; ++i) {
        const auto it = pack->upload_by_id.find(ids[i]);
        if (it == pack->upload_by_id.end() || it->second->fragments.empty()) continue;
        const Upload& u = *it->second;
        auto e = pack->entries.find(make_key(u.texture_hash, clut));
        // An entry for the exact palette wins over the one for any palette. A 15-bit draw has no
        // palette, so its key uses 0 and there is no second try.
        if (e == pack->entries.end() && q->depth != 2) e = pack->entries.find(make_key(u.texture_hash, kIndexClut));
        if (e == pack->entries.end()) continue;
        bool all = true;
        for (int r = 0; r < nr && all; ++r) all = covers(u, rects[r], rest, next);
        if (!all) continue;
        // Checked after coverage, so an ambiguous entry or second candidate matters just when its
        // upload really holds the texels. Uploads restored from a saved state may overlap, so two
        // can cover the same words.
        if (e->second.ambiguous || hit_entry) return 2;
        hit_entry = &e->second;
        hit_upload = &u;
    }
    if (!hit_entry) return 0;

    // The first texel's word, wrapped into VRAM as the rectangles were.
    const uint32_t x0 = (q->texture_page_x + q->u_min / tpw) & 0x3FF, y0 = (q->texture_page_y + q->v_min) & 0x1FF;
    for (const Fragment& f : hit_upload->fragments) {
        if (!(f.x <= x0 && x0 < f.x + f.w && f.y <= y0 && y0 < f.y + f.h)) continue;
        if (out) {
            out->texture_hash = hit_entry->texture_hash;
            out->clut_hash = hit_entry->clut_hash;
            out->path = hit_entry->path.c_str();
            out->hashes_value = hit_entry->hashes_value.c_str();
            out->upload_id = hit_upload->id;
            out->upload_width = hit_upload->width;
            out->upload_height = hit_upload->height;
            // In words from the upload's left edge, not texels. For page x = 64, u_min = 8 at 4
            // bits, x0 is 66; in a fragment at x = 64 with src_x = 0 the origin is 2.
            out->origin_x = uint16_t(x0 - f.x + f.src_x);
            out->origin_y = uint16_t(y0 - f.y + f.src_y);
        }
        return 1;
    }
    return 0;
}

int hd_texture_pack_match_draw(const HdTexturePack* pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t* vram,
                               uint64_t vram_words, HdTextureMatch* out) {
    const uint8_t depth = uint8_t((texpage >> 7) & 3);
    if (depth == 3) {
        if (out) *out = HdTextureMatch{};
        return -1;
    }
    // The low four bits choose the page column and bit 4 the row. A texpage of 0x9A gives x = 640,
    // y = 256 and depth 1.
    const HdTextureDrawQuery q{uint16_t((texpage & 0xF) * 64), uint16_t(texpage & 0x10 ? 256 : 0), depth, u_min, u_max,
                               v_min, v_max, clut_x, clut_y, vram, vram_words};
    return hd_texture_pack_match(pack, &q, out);
}

}  // extern "C"
