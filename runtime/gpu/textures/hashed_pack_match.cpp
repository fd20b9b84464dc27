// hashed_pack_match.cpp — which replacement images cover the texels of a textured draw (see
// hashed_pack.h). Texupload entries are found through the tracked uploads' snapshot hashes,
// texpage entries by hashing the draw's page regions; palettized entries must match the palette in
// VRAM. Recent answers and region hashes are remembered, so a repeated draw costs one scan.
//
// Runs on the thread that reports VRAM writes and draws, without a lock: the index is immutable and
// the caches belong to that thread. Work per draw is bounded (candidates, raw parts, page regions and
// freshly hashed bytes); a draw over a bound is answered -1 and noted once.
#include <algorithm>

#include "runtime/gpu/textures/hashed_pack_internal.h"

namespace hashed_pack {
namespace {

constexpr size_t kMatchCacheSize = 256;
constexpr uint32_t kMaxCandidates = 4096;
constexpr uint32_t kMaxRegions = 4096;
constexpr uint64_t kMaxHashedBytes = 4ull << 20;
constexpr size_t kMaxParts = 64;

bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool same_draw(const HdTextureDrawQuery& a, const HdTextureDrawQuery& b) {
    return a.vram == b.vram && a.texture_page_x == b.texture_page_x && a.texture_page_y == b.texture_page_y &&
           a.depth == b.depth && a.clut_x == b.clut_x && a.clut_y == b.clut_y && a.u_min == b.u_min &&
           a.u_max == b.u_max && a.v_min == b.v_min && a.v_max == b.v_max;
}

// Variants of one replacement that differ only in semi-transparency.
bool same_variant(const HashedTextureMatch& a, const HashedTextureMatch& b) {
    return a.key.texture_page == b.key.texture_page && a.key.mode == b.key.mode &&
           a.key.texture_hash == b.key.texture_hash && a.key.palette_hash == b.key.palette_hash &&
           a.key.palette_min == b.key.palette_min && a.key.palette_max == b.key.palette_max &&
           a.origin_x == b.origin_x && a.origin_y == b.origin_y && a.full_width == b.full_width &&
           a.full_height == b.full_height && a.covered_x == b.covered_x && a.covered_y == b.covered_y &&
           a.covered_width == b.covered_width && a.covered_height == b.covered_height;
}

struct Collect {
    MatchList list;
    uint32_t candidates = 0;
    // Counts one candidate; false once the bound is passed (and the overflow set).
    bool count() {
        if (++candidates > kMaxCandidates) list.overflow = true;
        return !list.overflow;
    }
};

// The first upload from `from` on whose rectangle shares a word with `r`. Every draw walks all
// tracked uploads and few of them overlap, so this walk is kept apart from the candidate work,
// where its bounds stay in registers.
const Upload* next_overlap(const Upload* from, const Upload* end, const Rect& r) {
    const int32_t x0 = r.x, x1 = r.x + r.width, y0 = r.y, y1 = r.y + r.height;
    for (; from != end; ++from) {
        const Rect& u = from->rect;
        // One branch per upload, taken rarely: which of the four sides fail varies from upload to
        // upload and would defeat branch prediction.
        if ((u.x < x1) & (x0 < u.x + u.width) & (u.y < y1) & (y0 < u.y + u.height)) break;
    }
    return from;
}

void upload_candidates(HashedTexturePack& pack, const HdTextureDrawQuery& q, const Rect& r, Collect& c) {
    const int32_t t = int32_t(texel_scale(q.depth));
    const auto& index = pack.upload_index[q.depth];
    const Upload* const end = pack.uploads.data() + pack.uploads.size();
    for (const Upload* next = next_overlap(pack.uploads.data(), end, r); next != end;
         next = next_overlap(next + 1, end, r)) {
        const Upload& u = *next;
        Source& s = *u.source;
        s.drawn = 1;
        const std::vector<uint32_t>* positions = index.find(s.hash);
        if (!positions) continue;
        for (const uint32_t position : *positions) {
            if (!c.count()) return;
            const HashedTextureKey& k = pack.entries[position].key;
            if (k.source_width != s.width || k.source_height != s.height) continue;
            const Rect region{int32_t(s.x) + k.offset_x / t, int32_t(s.y) + k.offset_y, k.width / t, k.height};
            if (!overlaps(region, r)) continue;
            const int32_t base_x = (int32_t(s.x) - q.texture_page_x) * t + k.offset_x;
            const int32_t base_y = (int32_t(s.y) - q.texture_page_y) + k.offset_y;
            consider_candidate(pack, q, position, base_x, base_y, u.rect, c.list);
            if (c.list.overflow) return;
        }
    }
}

uint64_t region_hash(HashedTexturePack& pack, const HdTextureDrawQuery& q, const Rect& p, bool& known) {
    for (const RegionHash& h : pack.region_hashes)
        if (h.vram == q.vram && h.rect.x == p.x && h.rect.y == p.y && h.rect.width == p.width &&
            h.rect.height == p.height) {
            known = true;
            return h.hash;
        }
    known = false;
    return 0;
}

void page_candidates(HashedTexturePack& pack, const HdTextureDrawQuery& q, const Rect& r, Collect& c) {
    const int32_t t = int32_t(texel_scale(q.depth));
    uint32_t regions = 0;
    uint64_t bytes = 0;
    for (const auto& [region_key, region] : pack.page_index[q.depth]) {
        if (c.list.overflow) return;
        const Rect p{q.texture_page_x + int32_t(region.x) / t, q.texture_page_y + int32_t(region.y),
                     int32_t(region.width) / t, int32_t(region.height)};
        if (!overlaps(p, r)) continue;
        bool known = false;
        uint64_t hash = region_hash(pack, q, p, known);
        ++regions;
        if (!known) bytes += 2ull * uint64_t(p.width) * uint64_t(p.height);
        if (regions > kMaxRegions || bytes > kMaxHashedBytes) {
            c.list.overflow = true;
            return;
        }
        if (!known) {
            hash = hashed_texture_hash_rect(q.vram, q.vram_words, uint32_t(p.x), uint32_t(p.y), uint32_t(p.width),
                                            uint32_t(p.height));
            if (pack.hash_cache_entries > 0) {
                while (pack.region_hashes.size() >= pack.hash_cache_entries) pack.region_hashes.pop_front();
                pack.region_hashes.push_back(RegionHash{p, hash, q.vram});
            }
        }
        const auto it = region.by_hash.find(hash);
        if (it == region.by_hash.end()) continue;
        for (const uint32_t position : it->second) {
            if (!c.count()) return;
            consider_candidate(pack, q, position, int32_t(region.x), int32_t(region.y), p, c.list);
            if (c.list.overflow) return;
        }
    }
}

// Keeps one part per semi-transparency variant: the one whose flag agrees with the draw's.
std::vector<HashedTextureMatch> fold_variants(std::vector<HashedTextureMatch>&& found, bool semi) {
    if (found.size() < 2) return std::move(found);
    std::vector<HashedTextureMatch> kept;
    for (const HashedTextureMatch& m : found) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const HashedTextureMatch& k) { return same_variant(k, m); });
        if (same == kept.end())
            kept.push_back(m);
        else if ((m.key.semi_transparent != 0) == semi && (same->key.semi_transparent != 0) != semi)
            *same = m;
    }
    return kept;
}

int answer(const MatchCache& c, HashedTextureMatch* out, size_t capacity, size_t* count) {
    if (c.matches.size() > capacity) return -1;
    std::copy(c.matches.begin(), c.matches.end(), out);
    *count = c.matches.size();
    return c.result;
}

int match_parts(HashedTexturePack& pack, const HdTextureDrawQuery& q, bool semi, HashedTextureMatch* out,
                size_t capacity, size_t* count) {
    Rect r;
    if (!query_rect(&q, &r)) return 0;
    for (const MatchCache& c : pack.match_cache)
        if ((c.semi_transparent != 0) == semi && same_draw(c.query, q)) return answer(c, out, capacity, count);
    Collect c;
    upload_candidates(pack, q, r, c);
    if (!c.list.overflow) page_candidates(pack, q, r, c);
    if (c.list.overflow && !pack.budget_noted) {
        note(pack, "page candidate geometry/hash budget exceeded");
        pack.budget_noted = true;
    }
    MatchCache record;
    record.query = q;
    record.semi_transparent = semi ? 1 : 0;
    std::vector<HashedTextureMatch> kept = fold_variants(std::move(c.list.matches), semi);
    if (kept.empty()) {
        record.result = c.list.overflow ? -1 : 0;
    } else if (c.list.overflow || kept.size() > kMaxParts) {
        record.result = -1;
    } else if (std::any_of(kept.begin(), kept.end(),
                           [&](const HashedTextureMatch& m) { return pack.entries[m.entry - 1].ambiguous; })) {
        record.result = 2;
    } else {
        sort_matches(kept);
        record.result = 1;
        record.matches = std::move(kept);
    }
    if (pack.match_cache.size() >= kMatchCacheSize) pack.match_cache.pop_front();
    pack.match_cache.push_back(std::move(record));
    return answer(pack.match_cache.back(), out, capacity, count);
}

bool covers_draw(const HashedTextureMatch& m, const HdTextureDrawQuery& q) {
    return m.covered_x <= q.u_min && m.covered_y <= q.v_min && m.covered_x + m.covered_width > q.u_max &&
           m.covered_y + m.covered_height > q.v_max;
}

}  // namespace
}  // namespace hashed_pack

using namespace hashed_pack;

extern "C" {

int hashed_texture_pack_match_parts(HashedTexturePack* pack, const HdTextureDrawQuery* query, int semi,
                                    HashedTextureMatch* out, size_t capacity, size_t* count) {
    if (!count) return -1;
    *count = 0;
    if (!pack || !query || (!out && capacity > 0)) return -1;
    try {
        const int result = match_parts(*pack, *query, semi != 0, out, capacity, count);
        if (result != 1) *count = 0;
        return result;
    } catch (...) {
        *count = 0;
        return -1;
    }
}

int hashed_texture_pack_match_draw(HashedTexturePack* pack, const HdTextureDrawQuery* query, int semi,
                                   HashedTextureMatch* match) {
    if (!match) return -1;
    *match = HashedTextureMatch{};
    if (!pack || !query) return -1;
    HashedTextureMatch parts[kMaxParts];
    size_t count = 0;
    const int result = hashed_texture_pack_match_parts(pack, query, semi, parts, kMaxParts, &count);
    if (result != 1) return result;
    int whole = 0;
    for (size_t i = 0; i < count; ++i)
        if (covers_draw(parts[i], *query)) {
            if (++whole == 1) *match = parts[i];
        }
    if (whole == 0) return 0;
    if (whole > 1) {
        *match = HashedTextureMatch{};
        return 2;
    }
    return 1;
}

int hashed_texture_pack_match(HashedTexturePack* pack, const HdTextureDrawQuery* query, HashedTextureMatch* match) {
    return hashed_texture_pack_match_draw(pack, query, 0, match);
}

}  // extern "C"
