// ws_hud.cpp — HUD anchor lookups and screen-tag transforms (see ws_hud.h).
#include "runtime/gpu/widescreen/ws_hud.h"

#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_ui_group.h"

namespace {

// Rounds to nearest with halves away from zero, because the half added carries the sign of d and
// the division truncates. At 3:4, d = 5 gives (15 + 2) / 4 = 4 and d = -5 gives (-15 - 2) / 4 =
// -4, so points mirrored about an anchor stay mirrored.
int32_t scale_delta(int64_t d) {
    const int64_t half = d >= 0 ? ws_xden / 2 : -(ws_xden / 2);
    return int32_t((int64_t(ws_xnum) * d + half) / ws_xden);
}

}  // namespace

extern "C" {

// Looks under two keys: first the word just before the command, then the command's own address. A
// tag without a hash matches on its key alone in either pass; a hashed one counts only in the
// first pass and in scaled mode, with equal length and contents.
const WsScreenTag* ws_tags_match_current(void) {
    const GpuState& g = g_gpu;
    if (ws_mode == 0 || g.gp0_cmd_source_addr == kNoSourceAddress) return nullptr;
    const uint32_t now = ws_frame();
    // The command's hash is computed at most once, and only when a hashed candidate has passed the
    // cheaper tests.
    bool hashed_known = false;
    uint64_t hash = 0;
    for (int pass = 1; pass <= 2; ++pass) {
        const uint32_t key = psx_gpu_packet_key(pass == 1 ? g.gp0_cmd_source_addr - 4 : g.gp0_cmd_source_addr);
        if (key == 0) continue;
        // Dropping the two low bits puts neighbouring words in neighbouring slots; the mask works
        // as a modulo only while kWsTagSlots is a power of two.
        const uint32_t home = (key >> 2) & (kWsTagSlots - 1);
        // Asked for every primitive: one branch-free look at the window's keys first.
        unsigned hits = 0;
        // Bit i stands for slot home + i, wrapped at the table's end, so the window must fit in
        // the bits of an unsigned.
        for (uint32_t i = 0; i < kWsTagWindow; ++i) hits |= unsigned(ws_tags[(home + i) & (kWsTagSlots - 1)].key == key) << i;
        // Clears the lowest set bit each round (binary 1010 becomes 1000), which visits the
        // candidates in window order.
        for (; hits; hits &= hits - 1) {
            const WsScreenTag& t = ws_tags[(home + uint32_t(__builtin_ctz(hits))) & (kWsTagSlots - 1)];
            // A stale slot is passed over, not final: a later slot may hold a fresh tag under the
            // same key.
            if (!ws_tag_fresh(t.stamp, now)) continue;
            if (!t.hashed) return &t;
            if (pass != 1 || ws_mode != 1 || uint32_t(g.gp0_words_needed) != t.words) continue;
            if (!hashed_known) {
                hash = gpu_packet_hash(g.gp0_cmd_buf, g.gp0_words_needed);
                hashed_known = true;
            }
            if (hash == t.hash) return &t;
        }
    }
    return nullptr;
}

int psx_ws_prim_is_tagged(void) { return ws_mode != 0 && ws_tags_match_current() != nullptr; }

int32_t ws_scale_about(int32_t v, int32_t anchor) { return anchor + scale_delta(int64_t(v) - anchor); }

// The floor of 1 keeps a narrow sprite visible, and also turns a width of 0 into 1. At 3:4, a
// width of 8 becomes (24 + 2) / 4 = 6.
int32_t ws_scale_width(int32_t width) {
    const int64_t w = (int64_t(ws_xnum) * width + ws_xden / 2) / ws_xden;
    return w < 1 ? 1 : int32_t(w);
}

int ws_explicit_hud_anchor_ex(int32_t* side, int32_t* projected) {
    const GpuState& g = g_gpu;
    const uint32_t address = g.gp0_cmd_source_addr;
    if (address == kNoSourceAddress || g.gp0_words_needed < 1 || g.gp0_words_needed > 12 || (address & 3)) return 0;
    // The mask strips the segment bits, so every mirror of an address is tested against RAM size
    // alike.
    if ((address & 0x1FFFFFFFu) >= g_psx_ram_size && !psx_mod_gpu_dma_memory_contains(address, 4)) return 0;
    const uint32_t key = psx_gpu_packet_key(address);
    if (key == 0) return 0;
    const uint32_t home = (key >> 2) & (kWsTagSlots - 1), now = ws_frame();
    for (uint32_t i = 0; i < kWsTagWindow; ++i) {
        const WsPacketTag& t = ws_hud_anchor_tags[(home + i) & (kWsTagSlots - 1)];
        // The first used slot with this key settles the answer: unlike the screen-tag lookups, a
        // stale or mismatched tag ends the search.
        if (!t.used || t.key != key) continue;
        WsTagStats& st = ws_hud_tag_stats;
        if (!ws_tag_fresh(t.stamp, now)) {
            ++st.stale;
            return 0;
        }
        // Packet memory gets reused, so length and contents must still equal what was tagged.
        // Comparing the lengths first means the hash covers exactly the current command.
        if (t.words != uint32_t(g.gp0_words_needed) || t.hash != ws_packet_hash(g.gp0_cmd_buf, t.words)) {
            ++st.guard_mismatch;
            return 0;
        }
        ++st.hit;
        st.last_hit_frame = now;
        // Either output may be null; a caller that only probes still counts in the statistics.
        if (side) *side = t.side;
        if (projected) *projected = t.projected;
        return 1;
    }
    return 0;
}

int32_t ws_projected_hud_shift(int32_t anchor_x) {
    // v minus v squashed about 0, with the plain rule's rounding.
    const auto g = [](int64_t v) {
        const int64_t h = v > 0 ? -(ws_xden / 2) : ws_xden / 2;
        return v + (h - int64_t(ws_xnum) * v) / ws_xden;
    };
    // At 3:4 on a 320-wide display g(0) = 0, g(160) = 40 and g(320) = 80, so the shifts are -40, 0
    // and +40.
    return int32_t(g(anchor_x) - g(ws_disp_w() / 2));
}

int ws_tagged_anchor(int32_t* anchor_x) {
    if (ws_xnum == ws_xden || (ws_mode != 0 && ws_frame_native_43())) return 0;
    if (g_gpu.gp0_cmd_source_addr == kNoSourceAddress) return 0;
    // An explicit HUD anchor takes precedence over a screen tag on the same command.
    if (!gpu_ws_present_native_43() && ws_explicit_hud_anchor_ex(nullptr, nullptr)) return 0;
    const WsScreenTag* t = ws_tags_match_current();
    if (!t) return 0;
    if (anchor_x) *anchor_x = t->anchor_x;
    return 1;
}

const WsScreenTag* ws_screen_tag(void) {
    const GpuState& g = g_gpu;
    if (ws_mode != 1 || ws_xnum == ws_xden || ws_frame_native_43() || g.gp0_cmd_source_addr == kNoSourceAddress)
        return nullptr;
    const uint32_t key = psx_gpu_packet_key(g.gp0_cmd_source_addr - 4);
    if (key == 0) return nullptr;
    const uint32_t home = (key >> 2) & (kWsTagSlots - 1), now = ws_frame();
    for (uint32_t i = 0; i < kWsTagWindow; ++i) {
        const WsScreenTag& t = ws_tags[(home + i) & (kWsTagSlots - 1)];
        // Every failed test moves on to the next slot, and the hash is left for last because it
        // reads the whole command.
        if (t.key != key || !t.hashed || !ws_tag_fresh(t.stamp, now) || t.words != uint32_t(g.gp0_words_needed))
            continue;
        if (t.hash == ws_packet_hash(g.gp0_cmd_buf, t.words)) return &t;
    }
    return nullptr;
}

void ws_screen_transform_quad(int32_t xs[4]) {
    const WsScreenTag* t = ws_screen_tag();
    if (!t) return;
    if (t->stretch_src_left >= t->stretch_src_right) {
        for (int i = 0; i < 4; ++i) xs[i] = ws_scale_about(xs[i], t->anchor_x);
        return;
    }
    // A stretch: the tagged source span's edges are scaled about their own anchors and every vertex
    // is mapped linearly from the source span onto the new one (the tagger refuses empty spans).
    const int32_t left = t->stretch_src_left, right = t->stretch_src_right;
    const int32_t new_left = ws_scale_about(left, t->stretch_left_anchor);
    const int32_t new_right = ws_scale_about(right, t->stretch_right_anchor);
    // For a source span 0..320 whose new edges are 0 and 280, x = 160 gives (160 * 280 + 160) /
    // 320 = 140.
    const int64_t span = int64_t(right) - left, to = int64_t(new_right) - new_left;
    for (int i = 0; i < 4; ++i) {
        const int64_t d = (int64_t(xs[i]) - left) * to;
        const int64_t k = d >= 0 ? span >> 1 : (int64_t(left) - right) / 2;
        xs[i] = new_left + int32_t((d + k) / span);
    }
}

int ws_sprt_fixed_transform(int32_t* x, int32_t* y, int32_t width, int32_t* height) {
    if (ws_xnum == ws_xden || (ws_mode != 0 && ws_frame_native_43())) return 0;
    int32_t anchor = 0;
    if (ws_tagged_anchor(&anchor)) {
        *x = ws_scale_about(*x, anchor);
        return ws_scale_width(width);
    }
    // Works on copies so that the caller's rectangle stays untouched when the automatic rule
    // declines.
    int32_t ax = *x, ay = *y, aw = width, ah = *height;
    if (ws_auto_ui_transform_rect(&ax, &ay, &aw, &ah)) {
        *x = ax;
        *y = ay;
        *height = ah;
        return aw;
    }
    if (!ws_hud_sprt) return 0;
    // Toward the nearest third of the display.
    const int64_t dx = ws_disp_x(), dw = ws_disp_w(), s = 3 * (int64_t(width) + 2 * (*x - dx));
    // s is six times the sprite centre's distance from the display's left edge, which avoids
    // fractions. On a 320-wide display at 0, an 8-wide sprite at x = 100 gives 624, below 640, and
    // anchors left; at x = 103 it gives 642 and anchors to the centre.
    anchor = int32_t(s < 2 * dw ? dx : s <= 4 * dw ? dx + dw / 2 : dx + dw);
    *x = ws_scale_about(*x, anchor);
    return ws_scale_width(width);
}

}  // extern "C"
