// ws_backdrop_hooks.cpp — the widening hooks guest code calls at backdrop sites, the site list and
// the ring of widening events (see ws_backdrop.h and widescreen.h). Kept apart from the GPU's state:
// the interpreter links these without the drawing path.
#include <algorithm>
#include <cstdio>

#include "runtime/core/frame_count.h"
#include "runtime/gpu/widescreen/interp_widescreen_sites.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "runtime/gpu/widescreen/ws_sites.h"

extern "C" {

// Widens the values that guest code uses at backdrop sites, keeps the list of those sites and logs
// widening events. Positions are scaled about the display centre, while range limits are moved
// outward by a margin chosen through g_ws_bd_margin. Each logged event overwrites the oldest ring
// slot once the ring is full, and the JSON writer reads the ring back in order.
int32_t g_ws_bd_margin = 0;
WsBackdropRingEntry s_bd_ring[kWsBackdropRingEntries] = {};
uint32_t s_bd_ring_seq = 0;

}  // extern "C"

namespace {

constexpr uint32_t kBackdropSiteCap = 16;
uint32_t s_sites[kBackdropSiteCap];
int s_site_n = 0;

void ring_note(uint32_t pc, int32_t k, int32_t wc, uint32_t o, uint32_t fin, int32_t ext, int32_t cam, int32_t cnt,
               uint32_t base, uint32_t dl) {
    // The mask works because the ring size is a power of two. Input and result keep only their low
    // 16 bits, sign-extended, so 0xFFF0 is stored as -16.
    s_bd_ring[s_bd_ring_seq & (kWsBackdropRingEntries - 1)] = {uint32_t(s_frame_count), pc, int16_t(o), int16_t(fin),
                                                                base, dl, k, wc, ext, cam, cnt};
    ++s_bd_ring_seq;
}

}  // namespace

extern "C" {

// --- Backdrop sites and their hooks -------------------------------------------------------------

int psx_ws_set_backdrop_sites(const uint32_t* pcs, int n) {
    // Each call replaces the whole list; a null pointer or n <= 0 leaves it empty, and addresses
    // past the sixteenth are not kept.
    s_site_n = 0;
    if (pcs != nullptr && n > 0) {
        s_site_n = std::min(n, int(kBackdropSiteCap));
        for (int i = 0; i < s_site_n; ++i) s_sites[i] = pcs[i] & 0x1FFFFFFF;
    }
    ws_sites_refresh_interp_gate();
    return n;
}

int psx_ws_is_backdrop_site(uint32_t pc) {
    // Both sides drop their segment bits, so 0x80012340 matches a site given as 0x00012340.
    for (int i = 0; i < s_site_n; ++i)
        if (s_sites[i] == (pc & 0x1FFFFFFF)) return 1;
    return 0;
}
int ws_backdrop_site_count(void) { return s_site_n; }
// The index must lie between 0 and ws_backdrop_site_count() - 1.
uint32_t ws_backdrop_site_pc(int i) { return s_sites[i]; }

int32_t psx_ws_backdrop_x(int16_t value) {
    const int32_t x = value, W = ws_disp_w(), h = W / 2, c = ws_disp_x() + h;
    if (W <= 0) return x;
    if (ws_native_wide_active()) {
        // Stretches the display width to the wide width. With W = 320, offset 53 and display x 0,
        // E is 426, so x = 0 maps to -53 and x = 320 to 373.
        const int32_t E = W + 2 * ws_nw_configured_offset();
        return c + int32_t((int64_t(E) * (x - c) + (x >= c ? h : -h)) / W);
    }
    if (ws_xnum == ws_xden || (ws_mode != 0 && ws_frame_native_43()) || ws_xden <= 0) return x;
    const int32_t half = ws_xden / 2;
    // Adding half the divisor with the sign of the distance rounds to nearest alike on both sides
    // of the centre; the 64-bit product avoids overflow.
    return c + int32_t((int64_t(ws_xnum) * (x - c) + (x >= c ? half : -half)) / ws_xden);
}

int psx_ws_backdrop_preload(void) { return ws_auto_backdrop_enabled() && ws_native_wide_active() ? 1 : 0; }

uint32_t psx_ws_backdrop_value(uint32_t value, int side, int32_t delta) {
    if (!ws_auto_backdrop_enabled() || !ws_native_wide_active()) return value;
    // Widening before negating keeps the most negative delta from overflowing.
    const int64_t mag = delta < 0 ? -int64_t(delta) : int64_t(delta);
    const bool from_interp = g_psx_ws_backdrop_from_interp != 0;
    // The flag is consumed here, so it covers one call; a flagged call adds no ring entry of its
    // own below.
    g_psx_ws_backdrop_from_interp = 0;
    int64_t result = value;
    const int32_t mode = g_ws_bd_margin;
    if (mode == -2) {
        int64_t e = 0;
        const int64_t m = psx_ws_x_margin(), W = ws_disp_w();
        // Rounds the extra reach up: delta 64, margin 53 and W 320 give 3392 / 320, so 11. A value
        // of 100 becomes 111 on the upper side or 89 on the lower, and 5 on the lower side stops
        // at 0.
        if (m > 0 && delta != 0 && W > 0) e = std::min<int64_t>((mag * m + W - 1) / W, 0x3FFF);
        result = std::clamp<int64_t>(side ? int64_t(value) + e : int64_t(value) - e, 0, 0x7FFF);
    } else if (mode < 0) {
        // Unbounded mode opens the limit fully to the end of the positive 16-bit range, whatever
        // the input was.
        result = side ? 0x7FFF : 0;
    } else if (mode > 0) {
        result = side ? int64_t(value) + mode : int64_t(value) - mode;
    }
    if (!from_interp) ring_note(0, side ? 2 : 1, int32_t(mag), value, uint32_t(result), 0, 0, 0, 0, 0);
    return uint32_t(result);
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int32_t site_value, uint32_t input, uint32_t result, int32_t r23,
                               uint32_t scratch_half, uint32_t byte_r16_3, uint32_t r20, uint32_t r16) {
    ring_note(pc, kind, site_value, input, result, r23, int32_t(scratch_half), int32_t(byte_r16_3), r20, r16);
}

int psx_ws_backdrop_ring_json(char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    const uint32_t seq = s_bd_ring_seq, n = std::min(seq, kWsBackdropRingEntries);
    int len = std::snprintf(buf, size_t(size), "\"seq\":%u,\"n\":%d,\"ents\":[", seq, int(n));
    // An entry takes at most 178 characters, so the reserve of 200 fits a whole one plus the
    // closing bracket. After 600 events the walk starts at number 88, the oldest still held.
    for (uint32_t i = 0; i < n && len >= 0 && len < size - 200; ++i) {
        const WsBackdropRingEntry& e = s_bd_ring[(seq - n + i) & (kWsBackdropRingEntries - 1)];
        len += std::snprintf(buf + len, size_t(size - len),
                             "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,"
                             "\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                             i ? "," : "", e.f, e.pc, e.k, e.wc, int(int16_t(e.o)), int(int16_t(e.fin)), e.ext, e.cam,
                             e.cnt, e.base, e.dl);
    }
    if (len >= 0 && len < size - 1) {
        buf[len++] = ']';
        buf[len] = '\0';
    }
    // snprintf returns the length it wanted, which can exceed a tiny buffer, so the result is
    // capped at what fits before the terminator.
    return std::min(len, size - 1);
}

int gpu_ws_set_adaptive_backdrop_preload(int on) {
    g_ws_bd_margin = on ? -2 : 0;
    return g_ws_bd_margin;
}

}  // extern "C"
