// hashed_pack_tracking.cpp — which VRAM areas still hold what an upload put there (see
// hashed_pack.h): snapshots (`Source`) shared by the live areas (`Upload`) that still show them, cut
// or dropped by later writes, captured again after tracked copies, evicted first-in first-out under
// the pack's snapshot budget, and carried to a reloaded pack.
//
// Called by the front for every VRAM write from the thread that executes GPU work; no lock is taken.
// Every write reaches invalidation, so its quick test runs before anything is allocated.
#include <algorithm>
#include <unordered_set>

#include "runtime/gpu/textures/hashed_pack_internal.h"

namespace hashed_pack {
namespace {

// Past the upload cap, areas are dropped from tracking; either cap also makes capture_source evict
// old snapshots.
constexpr size_t kMaxUploads = 8192;
constexpr size_t kMaxSources = 8192;

// Edges are half-open: x 0..63 and a neighbour starting at x 64 do not overlap. An empty rectangle
// strictly inside another would pass, so invalidate filters out zero-sized pieces before calling.
bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Equal rectangles contain each other, so a write that exactly repeats an upload's area replaces
// it whole instead of splitting it.
bool contains(const Rect& outer, const Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

Rect source_rect(const Source& s) { return Rect{int32_t(s.x), int32_t(s.y), int32_t(s.width), int32_t(s.height)}; }

// A page source goes stale when its own area is written, and also when a palette row recorded in
// its usages is. Modes of 2 and above have no palette to check.
bool page_source_hit(const PageSource& p, const Rect& piece) {
    if (!p.source) return false;
    if (overlaps(source_rect(*p.source), piece)) return true;
    for (const Usage& u : p.source->usages)
        if (u.mode < 2 && overlaps(Rect{u.clut_x, u.clut_y, u.palette_count, 1}, piece)) return true;
    return false;
}

bool cache_hit(const MatchCache& c, const Rect& piece) {
    const HdTextureDrawQuery& q = c.query;
    // Width of a 256-texel page in 16-bit VRAM words: four texels share a word at depth 0 (64
    // words), two at depth 1 (128), one above that (256).
    const int32_t page_w = q.depth == 0 ? 64 : q.depth == 1 ? 128 : 256;
    if (overlaps(Rect{q.texture_page_x, q.texture_page_y, page_w, 256}, piece)) return true;
    if (q.depth < 2) {
        const int32_t full = q.depth == 0 ? 16 : 256;
        // The palette row is cut at the right edge of VRAM rather than wrapped: with 1024 columns,
        // a 256-entry palette at clut_x 900 is tested over 124 words.
        const int32_t n = std::min<int32_t>(full, int32_t(kVramW) - q.clut_x);
        if (n > 0 && overlaps(Rect{q.clut_x, q.clut_y, n, 1}, piece)) return true;
    }
    return false;
}

// Must look at each list that invalidate_piece trims, with the same predicates. A list left out
// here would keep stale entries, because invalidate returns early when nothing hits.
bool any_hit(const HashedTexturePack& pack, const Rect& piece) {
    for (const Upload& u : pack.uploads)
        if (overlaps(u.rect, piece)) return true;
    for (const PageSource& p : pack.page_sources)
        if (page_source_hit(p, piece)) return true;
    for (const RegionHash& r : pack.region_hashes)
        if (overlaps(r.rect, piece)) return true;
    for (const MatchCache& c : pack.match_cache)
        if (cache_hit(c, piece)) return true;
    return false;
}

// Keeps the survivors in order, which matters for uploads: track_upload takes the last one as the
// most recent. Returns whether anything was removed.
template <typename List, typename Pred>
bool erase_if_ordered(List& list, Pred pred) {
    const auto before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
    return list.size() != before;
}

void clear_caches(HashedTexturePack& pack) {
    pack.region_hashes.clear();
    pack.match_cache.clear();
}

// One piece of a write, inside VRAM; true when uploads or page sources changed.
bool invalidate_piece(HashedTexturePack& pack, const Rect& piece) {
    bool changed = false;
    const bool hit = std::any_of(pack.uploads.begin(), pack.uploads.end(),
                                 [&](const Upload& u) { return overlaps(u.rect, piece); });
    if (hit) {
        std::vector<Upload> kept;
        kept.reserve(pack.uploads.size() + 4);
        for (const Upload& u : pack.uploads) {
            if (!overlaps(u.rect, piece)) {
                // Splits can make the rebuilt list longer than the old one, so even untouched
                // uploads are held to the cap. Dropping one counts as a change, so that its source
                // can be retired.
                if (kept.size() < kMaxUploads) kept.push_back(u);
                else changed = true;
                continue;
            }
            changed = true;
            // An upload is dropped whole when it has been cut too often, when the piece covers it,
            // or when the list lacks room for the four parts a cut may produce.
            if (u.splits >= pack.options.MaxVRAMWriteSplits || contains(piece, u.rect) || kept.size() + 4 > kMaxUploads)
                continue;
            const Rect& r = u.rect;
            // What is left of the upload is a full-width strip above, one below, and the two sides
            // between them. Cutting {16,16,16,16} out of {0,0,64,64} gives top 16 and bottom 32,
            // hence {0,0,64,16}, {0,32,64,32}, {0,16,16,16} and {32,16,32,16}.
            const int32_t top = std::max(r.y, piece.y), bottom = std::min(r.y + r.height, piece.y + piece.height);
            const Rect parts[4] = {
                {r.x, r.y, r.width, top - r.y},
                {r.x, bottom, r.width, r.y + r.height - bottom},
                {r.x, top, piece.x - r.x, bottom - top},
                {piece.x + piece.width, top, r.x + r.width - (piece.x + piece.width), bottom - top},
            };
            // Parts with no area come out with a zero or negative size and are skipped. The rest
            // share the one snapshot, so a split costs no pixel memory.
            for (const Rect& p : parts)
                if (p.width > 0 && p.height > 0) kept.push_back(Upload{u.source, p, u.splits + 1});
        }
        pack.uploads = std::move(kept);
    }
    // Only uploads and page sources keep a snapshot in use, so only their removal is reported; the
    // two caches below are trimmed without asking for a retire pass.
    changed |= erase_if_ordered(pack.page_sources, [&](const PageSource& p) { return page_source_hit(p, piece); });
    erase_if_ordered(pack.region_hashes, [&](const RegionHash& r) { return overlaps(r.rect, piece); });
    erase_if_ordered(pack.match_cache, [&](const MatchCache& c) { return cache_hit(c, piece); });
    return changed;
}

// Compares by address, so the caller has to hold its own reference to the source while the lists
// let go of theirs.
void drop_source_everywhere(HashedTexturePack& pack, const Source* s) {
    erase_if_ordered(pack.uploads, [&](const Upload& u) { return u.source.get() == s; });
    erase_if_ordered(pack.page_sources, [&](const PageSource& p) { return p.source.get() == s; });
}

uint64_t source_bytes(const Source& s) { return uint64_t(s.pixels.size()) * sizeof(uint16_t); }

// Copies the rectangle out of VRAM, evicting the oldest snapshots until it fits, and returns null
// if it cannot. The rectangle must lie inside VRAM, as nothing is checked here. The new source
// belongs to no upload or page yet: the caller must attach it before the next retire_unused, which
// would discard it.
std::shared_ptr<Source> capture_source(HashedTexturePack& pack, const Rect& r, const uint16_t* vram, uint8_t kind) {
    const uint64_t size = 2ull * uint64_t(r.width) * uint64_t(r.height);
    // Tested before the loop, since evicting everything could not make room for such a snapshot. A
    // 256x256 area takes 131072 bytes.
    if (size > pack.snapshot_budget) {
        pack.last_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    while (pack.snapshot_bytes + size > pack.snapshot_budget || pack.uploads.size() >= kMaxUploads ||
           pack.sources.size() >= kMaxSources) {
        if (pack.sources.empty()) return nullptr;
        std::shared_ptr<Source> oldest = pack.sources.front();
        // Finalizing comes before any list is touched, so a refusal fails the capture but leaves
        // this source fully tracked.
        if (!finalize_source(pack, *oldest, false)) return nullptr;
        drop_source_everywhere(pack, oldest.get());
        pack.snapshot_bytes -= source_bytes(*oldest);
        pack.sources.pop_front();
        // Cached matches may rest on the uploads just dropped.
        pack.match_cache.clear();
    }
    auto s = std::make_shared<Source>();
    s->x = uint32_t(r.x);
    s->y = uint32_t(r.y);
    s->width = uint32_t(r.width);
    s->height = uint32_t(r.height);
    s->kind = kind;
    s->pack = &pack;
    s->pixels.resize(size_t(r.width) * size_t(r.height));
    // Rows are packed without gaps, so the hash below covers just the rectangle's words, row by
    // row, whatever its position in VRAM.
    for (int32_t row = 0; row < r.height; ++row)
        std::copy_n(vram + size_t(r.y + row) * kVramW + size_t(r.x), size_t(r.width),
                    s->pixels.begin() + ptrdiff_t(row) * r.width);
    s->hash = hashed_texture_hash_words_le(s->pixels.data(), s->pixels.size());
    pack.snapshot_bytes += size;
    pack.sources.push_back(s);
    return s;
}

// Mark and sweep: sources that neither an upload nor a page source refers to are finalized and
// released. Run it after removing entries from those lists, or their snapshots keep using budget.
void retire_unused(HashedTexturePack& pack) {
    std::unordered_set<const Source*> used;
    for (const Upload& u : pack.uploads) used.insert(u.source.get());
    for (const PageSource& p : pack.page_sources) used.insert(p.source.get());
    for (auto it = pack.sources.begin(); it != pack.sources.end();) {
        Source& s = **it;
        if (used.count(&s)) {
            ++it;
            continue;
        }
        // A source that cannot be finalized stays, still counted in snapshot_bytes, and is tried
        // again on the next pass. An earlier error text is not overwritten.
        if (!finalize_source(pack, s, false)) {
            if (pack.last_error.empty()) pack.last_error = "texture dump could not be finalized";
            ++it;
            continue;
        }
        pack.snapshot_bytes -= source_bytes(s);
        it = pack.sources.erase(it);
    }
}

void full_reset(HashedTexturePack& pack) {
    // Dumps are flushed while the sources still hold their pixels. On -1 the sources and their
    // counters are kept, though nothing is tracked any more, so a later retire pass can try them
    // again.
    const int flushed = hashed_texture_pack_flush_dumps(&pack, nullptr, 0);
    pack.uploads.clear();
    pack.page_sources.clear();
    pack.pending_copies.clear();
    pack.copy_active = false;
    if (flushed != -1) {
        pack.sources.clear();
        pack.snapshot_bytes = 0;
        pack.usage_count = 0;
    }
    clear_caches(pack);
    ++pack.revision;
}

// Forgets whatever a write touches. Sizes are taken modulo 65536, zero means nothing to do, and a
// size beyond VRAM resets all tracking.
void invalidate(HashedTexturePack& pack, uint32_t x32, uint32_t y32, uint32_t w32, uint32_t h32) {
    const int32_t w = int32_t(uint16_t(w32)), h = int32_t(uint16_t(h32));
    if (!w || !h) return;
    if (w > int32_t(kVramW) || h > int32_t(kVramH)) {
        full_reset(pack);
        return;
    }
    // A write running over the right or bottom edge wraps to the opposite side, giving up to four
    // pieces. With 1024 columns, x 1000 and width 100 become 24 columns at x 1000 and 76 at x 0.
    const int32_t x = int32_t(x32 & 0x3FF), y = int32_t(y32 & 0x1FF);
    const int32_t w1 = std::min(w, int32_t(kVramW) - x), w2 = w - w1;
    const int32_t h1 = std::min(h, int32_t(kVramH) - y), h2 = h - h1;
    const Rect pieces[4] = {{x, y, w1, h1}, {0, y, w2, h1}, {x, 0, w1, h2}, {0, 0, w2, h2}};
    bool hit = false;
    for (const Rect& p : pieces) hit = hit || (p.width > 0 && p.height > 0 && any_hit(pack, p));
    if (!hit) return;
    // Raised once per write however many pieces hit, and also when only a cache entry was
    // affected.
    ++pack.revision;
    bool changed = false;
    try {
        for (const Rect& p : pieces)
            if (p.width > 0 && p.height > 0) changed |= invalidate_piece(pack, p);
    } catch (...) {
        // Without memory for the rebuilt lists nothing they held can be trusted.
        pack.uploads.clear();
        pack.page_sources.clear();
        clear_caches(pack);
        changed = true;
    }
    if (changed) retire_unused(pack);
}

bool whole_vram(const uint16_t* vram, size_t words) { return vram && words >= kVramWords; }

}  // namespace

// Page captures carry kind 1, uploads kind 0; both draw on the same budget and eviction queue.
std::shared_ptr<Source> capture_page(HashedTexturePack& pack, const Rect& page, const uint16_t* vram) {
    return capture_source(pack, page, vram, 1);
}
}  // namespace hashed_pack

using namespace hashed_pack;

extern "C" {

void hashed_texture_pack_invalidate(HashedTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (pack) invalidate(*pack, x, y, w, h);
}

void hashed_texture_pack_reset_tracking(HashedTexturePack* pack) {
    if (pack) full_reset(*pack);
}

// Call it once the data is in VRAM, because the snapshot is read from there and not from the
// upload itself. Returns 1 if the area is now tracked.
int hashed_texture_pack_track_upload(HashedTexturePack* pack, uint32_t x32, uint32_t y32, uint32_t w32, uint32_t h32,
                                     const uint16_t* vram, size_t vram_words) {
    if (!pack) return 0;
    // Comes before the checks, so a write that wraps or cannot be captured still removes what it
    // overwrote.
    invalidate(*pack, x32, y32, w32, h32);
    const int32_t x = uint16_t(x32), y = uint16_t(y32), w = uint16_t(w32), h = uint16_t(h32);
    if (!whole_vram(vram, vram_words) || !w || !h || x + w > int32_t(kVramW) || y + h > int32_t(kVramH)) return 0;
    try {
        Rect area{x, y, w, h};
        const HashedTexturePackConfig& o = pack->options;
        if (!pack->uploads.empty()) {
            const Upload& last = pack->uploads.back();
            const Source& s = *last.source;
            const Rect sr = source_rect(s);
            // An upload that continues the previous one to the right or downwards is joined to it,
            // so a texture sent in strips is hashed as one: 64x16 at (0,0) then 64x16 at (0,16)
            // give 64x32 at (0,0). The coalesce limits apply to the new strip, not to the joined
            // size.
            const bool horizontal = w <= o.MaxVRAMWriteCoalesceWidth && y == sr.y && h == sr.height &&
                                    x == sr.x + sr.width;
            const bool vertical = h <= o.MaxVRAMWriteCoalesceHeight && x == sr.x && w == sr.width &&
                                  y == sr.y + sr.height;
            // Joining stops once the previous area has been cut or its source drawn.
            if (last.splits == 0 && !s.drawn && (horizontal || vertical)) {
                if (sr.width > 0 && sr.height > 0) {
                    const int32_t x0 = std::min(sr.x, x), y0 = std::min(sr.y, y);
                    area = Rect{x0, y0, std::max(sr.x + sr.width, x + w) - x0, std::max(sr.y + sr.height, y + h) - y0};
                }
                // `last` and `s` refer into the entry removed here, so the joined area is worked
                // out first. Retiring now frees the old strip's bytes before the larger capture
                // needs them.
                pack->uploads.pop_back();
                retire_unused(*pack);
            }
        }
        std::shared_ptr<Source> s = capture_source(*pack, area, vram, 0);
        if (!s) return 0;
        pack->uploads.push_back(Upload{std::move(s), area, 0});
        pack->match_cache.clear();
        return 1;
    } catch (...) {
        return 0;
    }
}

// First half of a tracked copy: call it before VRAM changes, then end_copy afterwards. A copy
// reaching past an edge is only invalidated and returns 0, which leaves end_copy with nothing to
// do.
int hashed_texture_pack_begin_copy(HashedTexturePack* pack, uint32_t sx32, uint32_t sy32, uint32_t dx32,
                                   uint32_t dy32, uint32_t w32, uint32_t h32, const uint16_t* vram, size_t vram_words) {
    if (!pack || !whole_vram(vram, vram_words)) return 0;
    pack->pending_copies.clear();
    pack->copy_active = false;
    const int32_t sx = uint16_t(sx32), sy = uint16_t(sy32), dx = uint16_t(dx32), dy = uint16_t(dy32);
    const int32_t w = uint16_t(w32), h = uint16_t(h32);
    if (!w || !h || sx + w > int32_t(kVramW) || dx + w > int32_t(kVramW) || sy + h > int32_t(kVramH) ||
        dy + h > int32_t(kVramH)) {
        invalidate(*pack, dx32, dy32, w32, h32);
        return 0;
    }
    try {
        const Rect dst{dx, dy, w, h};
        if (pack->options.ConvertCopiesToWrites) {
            for (const Upload& u : pack->uploads) {
                if (!overlaps(u.rect, dst)) continue;
                // The snapshot is about to become outdated, so it is finalized while its pixels
                // still describe what was shown.
                if (!finalize_source(*pack, *u.source, false)) {
                    pack->pending_copies.clear();
                    return 0;
                }
                // Only an upload that wholly encloses the destination is remembered. The source's
                // full area is stored beside the upload's visible one, so a cut upload is captured
                // again at its original size.
                if (contains(u.rect, dst)) pack->pending_copies.push_back(PendingCopy{source_rect(*u.source), u.rect, u.splits});
            }
            // Removed before invalidation, which would otherwise cut them around the destination;
            // end_copy puts them back whole.
            erase_if_ordered(pack->uploads, [&](const Upload& u) { return contains(u.rect, dst); });
        }
        invalidate(*pack, dx32, dy32, w32, h32);
        pack->copy_active = true;
        return 1;
    } catch (...) {
        pack->pending_copies.clear();
        return 0;
    }
}

// Second half: reads VRAM after the copy and captures the remembered areas with their new content.
// Does nothing unless begin_copy succeeded, and works once per begin_copy.
int hashed_texture_pack_end_copy(HashedTexturePack* pack, const uint16_t* vram, size_t vram_words) {
    if (!pack || !pack->copy_active || !whole_vram(vram, vram_words)) return 0;
    pack->copy_active = false;
    try {
        for (const PendingCopy& p : pack->pending_copies) {
            std::shared_ptr<Source> s = capture_source(*pack, p.capture, vram, 0);
            if (!s) {
                pack->pending_copies.clear();
                return 0;
            }
            // The split count carries over, so repeated copies do not restart the allowance for
            // cuts.
            pack->uploads.push_back(Upload{std::move(s), p.upload, p.splits});
        }
    } catch (...) {
        pack->pending_copies.clear();
        return 0;
    }
    pack->pending_copies.clear();
    pack->match_cache.clear();
    ++pack->revision;
    return 1;
}

// Replaces the destination's tracking with clones of the other pack's, which is only read. Sources
// that no upload or page source refers to are not carried over.
int hashed_texture_pack_copy_tracking(HashedTexturePack* to, HashedTexturePack* from) {
    if (!to || !from) return 0;
    if (to == from) return 1;
    try {
        // Remembers which source became which clone, so areas that shared a snapshot still share
        // one, counted once in `bytes`.
        CloneMemo memo;
        uint64_t bytes = 0, records = 0;
        std::vector<Upload> uploads = from->uploads;
        std::vector<PageSource> pages = from->page_sources;
        // clone_source appends each new clone to the destination's sources: they are collected
        // aside, so that a refusal leaves the destination as it was.
        HashedTexturePack& dst = *to;
        std::deque<std::shared_ptr<Source>> saved = std::move(dst.sources), fresh_sources;
        dst.sources.clear();
        try {
            for (Upload& u : uploads) u.source = clone_source(u.source, dst, memo, bytes, records);
            for (PageSource& p : pages) p.source = clone_source(p.source, dst, memo, bytes, records);
        } catch (...) {
            dst.sources = std::move(saved);
            return 0;
        }
        // The destination gets its own sources back before the checks below, since the flush has
        // to see its own pending dumps and a refusal must leave them in place.
        fresh_sources = std::move(dst.sources);
        dst.sources = std::move(saved);
        // The budget is compared first, so an oversized set is refused before any dump is flushed.
        if (bytes > dst.snapshot_budget || hashed_texture_pack_flush_dumps(&dst, nullptr, 0) == -1) return 0;
        dst.uploads = std::move(uploads);
        dst.page_sources = std::move(pages);
        dst.sources = std::move(fresh_sources);
        dst.snapshot_bytes = bytes;
        dst.usage_count = records;
        // History is carried over only for the same root; with another root the destination keeps
        // its own.
        if (dst.root == from->root) dst.dump_history = from->dump_history;
        // A copy begun on the destination is abandoned: its end_copy will return 0.
        dst.pending_copies.clear();
        dst.copy_active = false;
        clear_caches(dst);
        ++dst.revision;
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
