// hd_textures_tracking.cpp — the front's share of upload, copy and draw tracking (see hd_textures.h):
// it checks every report against the VRAM, forwards it to both packs, keeps the restage list of
// uploads that have Numbered replacements, and recognises them again after a state load. Any failure
// inside a pack (memory exhausted mid-update) resets all tracking, so nothing stale can match.
#include <algorithm>
#include <exception>
#include <new>

#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/textures/hd_textures_internal.h"

using namespace hd_front;

namespace {

constexpr size_t kRestageEntries = 256;
// Equal to 1024 x 512, so the remembered rectangles together cover at most one VRAM's worth of
// words, overlaps counted twice.
constexpr uint64_t kRestageWords = 0x80000;

// Sixteen bits a field, x lowest, so one integer comparison finds a duplicate. Example: x 64, y
// 256, w 16, h 1 gives 0x0001001001000040.
uint64_t pack_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return uint64_t(x) | uint64_t(y) << 16 | uint64_t(w) << 32 | uint64_t(h) << 48;
}
uint64_t rect_area(uint64_t r) { return ((r >> 32) & 0xFFFF) * ((r >> 48) & 0xFFFF); }

// Keeps only the rectangle, not its pixels; a restage hashes whatever VRAM holds by then. A
// rectangle already listed keeps its old place, so eviction goes by first insertion, not by last
// use.
void remember_for_restage(Session& s, uint64_t rect) {
    if (std::find(s.restage.begin(), s.restage.end(), rect) != s.restage.end()) return;
    s.restage.push_back(rect);
    uint64_t words = 0;
    for (uint64_t r : s.restage) words += rect_area(r);
    // The newest entry survives whatever its size. Example: nine 256 x 256 uploads total 589824
    // words, over the 524288 limit, so the first is dropped and the remaining eight fit exactly.
    while (s.restage.size() > 1 && (s.restage.size() > kRestageEntries || words > kRestageWords)) {
        words -= rect_area(s.restage.front());
        s.restage.erase(s.restage.begin());
    }
}

void invalidate_both(Session& s, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    hd_texture_pack_invalidate(s.numbered, x, y, w, h);
    hashed_texture_pack_invalidate(s.hashed, x, y, w, h);
}

// Runs a tracking step; a failure inside it leaves the packs' records unknown, so all of it goes.
template <class Fn>
void guarded(Session& s, Fn&& fn) {
    try {
        // Only exceptions derived from std::exception, std::bad_alloc among them, are turned into
        // a reset; any other type passes on to the caller.
        fn();
    } catch (const std::exception&) {
        reset_tracking(s);
    }
}

void overwrite(int x, int y, int w, int h) {
    Session* s = session();
    if (!s || w <= 0 || h <= 0) return;
    // A rectangle larger than VRAM drops all tracking instead of being clipped.
    if (w > 1024 || h > 512) {
        reset_tracking(*s);
        return;
    }
    // Masking wraps the origin, so x = -1 becomes 1023. The size stays as given, so the rectangle
    // may run past the right or bottom edge.
    guarded(*s, [&] { invalidate_both(*s, uint32_t(x) & 0x3FF, uint32_t(y) & 0x1FF, uint32_t(w), uint32_t(h)); });
}

}  // namespace

namespace hd_front {

// Leaves the restage list alone: gpu_hd_textures_restage calls this first and then walks that
// list, and may call it again in mid-walk. Clearing copy_pending turns a later end_copy into a
// no-op.
void reset_tracking(Session& s) {
    gr_forget_replacement_textures();
    s.copy_pending = false;
    hd_texture_pack_reset_tracking(s.numbered);
    hashed_texture_pack_reset_tracking(s.hashed);
}

bool copy_rect(const uint16_t* vram, uint32_t x, uint32_t y, uint32_t w, uint32_t h, std::vector<uint16_t>& out) {
    try {
        out.resize(size_t(w) * h);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t row = 0; row < h; ++row) {
        const uint16_t* src = vram + size_t((y + row) & 0x1FF) * 1024;
        uint16_t* dst = out.data() + size_t(row) * w;
        // Wrapping stays within the row: x = 1020 with w = 8 reads columns 1020 to 1023 and then 0
        // to 3 of the same line.
        for (uint32_t col = 0; col < w; ++col) dst[col] = src[(x + col) & 0x3FF];
    }
    return true;
}

void window_range(int lo, int hi, uint32_t mask, uint32_t offset, uint8_t& out_lo, uint8_t& out_hi) {
    const uint32_t m = mask * 8, o = (offset & mask) * 8;
    uint32_t mn = 255, mx = 0;
    // Every coordinate is tried because windowing can fold the range, so its ends need not give
    // the extremes. With mask 2 and offset 0, 12..20 maps to 12..15 and 0..4: the result is 0..15,
    // while the ends alone give 12 and 4. The caller must pass lo <= hi, or the result is 255 and
    // 0.
    for (int u = lo; u <= hi; ++u) {
        const uint32_t t = ((uint32_t(u) & ~m) | o) & 0xFF;
        mn = std::min(mn, t);
        mx = std::max(mx, t);
    }
    out_lo = uint8_t(mn);
    out_hi = uint8_t(mx);
}

}  // namespace hd_front

extern "C" {

void gpu_hd_textures_begin_upload(int x, int y, int w, int h) { overwrite(x, y, w, h); }
void gpu_hd_textures_invalidate(int x, int y, int w, int h) { overwrite(x, y, w, h); }

// The pixel pointer is ignored and the words are read back from VRAM, so this has to run after the
// upload has been written there.
void gpu_hd_textures_track_upload(int xi, int yi, int wi, int hi, const uint16_t*) {
    Session* s = session();
    const uint16_t* v = vram();
    if (!s || !v || wi < 1 || wi > 1024 || hi < 1 || hi > 512) return;
    if (wi == 1024 && hi == 512) {
        // A whole-VRAM upload is never recognised; what was tracked is gone.
        reset_tracking(*s);
        return;
    }
    const uint32_t x = uint32_t(xi) & 0x3FF, y = uint32_t(yi) & 0x1FF, w = uint32_t(wi), h = uint32_t(hi);
    std::vector<uint16_t> words;
    if (!copy_rect(v, x, y, w, h, words)) {
        reset_tracking(*s);
        return;
    }
    guarded(*s, [&] {
        uint32_t hash = 0;
        // The Numbered pack gets the unwrapped copy and reports its hash, which decides below
        // whether the rectangle is worth restaging; the Hashed pack gets the whole VRAM.
        hd_texture_pack_track_upload(s->numbered, x, y, w, h, words.data(), words.size(), &hash);
        hashed_texture_pack_track_upload(s->hashed, x, y, w, h, v, kVramWords);
        if (s->numbered && hd_texture_pack_has_texture(s->numbered, hash)) remember_for_restage(*s, pack_rect(x, y, w, h));
    });
}

void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h) {
    Session* s = session();
    const uint16_t* v = vram();
    if (!s || !v) return;
    // Drops a copy that was begun but never ended, so its end cannot be applied to this one.
    s->copy_pending = false;
    if (w < 1 || w > 1024 || h < 1 || h > 512) {
        reset_tracking(*s);
        return;
    }
    const uint32_t x = uint32_t(dx) & 0x3FF, y = uint32_t(dy) & 0x1FF;
    guarded(*s, [&] {
        // A recognised Numbered upload is never carried through a copy.
        hd_texture_pack_invalidate(s->numbered, x, y, uint32_t(w), uint32_t(h));
        const int r = hashed_texture_pack_begin_copy(s->hashed, uint32_t(sx) & 0x3FF, uint32_t(sy) & 0x1FF, x, y,
                                                     uint32_t(w), uint32_t(h), v, kVramWords);
        // A positive result leaves the destination to end_copy. Zero or less means nothing is
        // carried over, so the destination's old records are invalidated at once.
        s->copy_pending = r > 0;
        if (r <= 0) hashed_texture_pack_invalidate(s->hashed, x, y, uint32_t(w), uint32_t(h));
    });
}

void gpu_hd_textures_end_copy(void) {
    Session* s = session();
    if (!s || !s->copy_pending) return;
    // Cleared before the pack is called, so a second end_copy does nothing even if this one fails.
    s->copy_pending = false;
    guarded(*s, [&] {
        if (hashed_texture_pack_end_copy(s->hashed, vram(), kVramWords) < 0) reset_tracking(*s);
    });
}

void gpu_hd_textures_reset_tracking(void) {
    if (Session* s = session()) reset_tracking(*s);
}

// Only the Numbered pack is refilled here; the Hashed pack stays reset. A rectangle whose present
// contents match no replacement is skipped but stays listed, so a later restage can still find it.
void gpu_hd_textures_restage(void) {
    Session* s = session();
    if (!s) return;
    reset_tracking(*s);
    const uint16_t* v = vram();
    if (!s->numbered || !v) return;
    std::vector<uint16_t> words;
    guarded(*s, [&] {
        for (uint64_t r : s->restage) {
            const uint32_t x = uint32_t(r) & 0xFFFF, y = uint32_t(r >> 16) & 0xFFFF;
            const uint32_t w = uint32_t(r >> 32) & 0xFFFF, h = uint32_t(r >> 48) & 0xFFFF;
            if (!copy_rect(v, x, y, w, h, words)) {
                reset_tracking(*s);
                return;
            }
            if (hd_texture_pack_has_texture(s->numbered, hd_texture_crc32_words_le(words.data(), words.size())))
                hd_texture_pack_track_upload(s->numbered, x, y, w, h, words.data(), words.size(), nullptr);
        }
    });
}

// Serves dumping alone and returns early unless dumps are on. The rectangle is u0, v0, u1, v1 with
// both ends included, and one outside 0..255 or with swapped ends is ignored.
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t rect[4],
                                  uint32_t texture_window, int semi) {
    Session* s = session();
    const uint16_t* v = vram();
    if (!s || !s->dump || s->dump_halted || !v || !rect) return;
    const uint8_t depth = uint8_t((texpage >> 7) & 3);
    if (depth == 3) return;
    if (!(0 <= rect[0] && rect[0] <= rect[2] && rect[2] <= 255 && 0 <= rect[1] && rect[1] <= rect[3] && rect[3] <= 255))
        return;
    HdTextureDrawQuery q{};
    // The window word holds four 5-bit fields from bit 0 up: u mask, v mask, u offset, v offset.
    window_range(rect[0], rect[2], texture_window & 0x1F, (texture_window >> 10) & 0x1F, q.u_min, q.u_max);
    window_range(rect[1], rect[3], (texture_window >> 5) & 0x1F, (texture_window >> 15) & 0x1F, q.v_min, q.v_max);
    ++s->counters.draw_queries;
    // Example: texpage 0x9A gives depth 1, page x 10 * 64 = 640 and page y 256.
    q.texture_page_x = uint16_t((texpage & 0xF) * 64);
    q.texture_page_y = uint16_t(texpage & 0x10 ? 256 : 0);
    q.depth = depth;
    q.clut_x = clut_x;
    q.clut_y = clut_y;
    q.vram = v;
    q.vram_words = kVramWords;
    dump_query(*s, q, int(semi));
}

void gpu_hd_textures_note_applied(void) {
    if (Session* s = session()) ++s->counters.applied_draws;
}

void gpu_hd_textures_note_gl_cache(int event) {
    Session* s = session();
    if (!s) return;
    // Event 0 counts as an upload and any other value as an eviction.
    if (event == 0) ++s->counters.gl_uploads;
    else ++s->counters.gl_evictions;
}

}  // extern "C"
