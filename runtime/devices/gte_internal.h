// gte_internal.h — state and arithmetic shared by the GTE's source files (private to the GTE).
#pragma once

#include <cstdint>

#include "runtime/devices/gte.h"

namespace Vessik::GTE::detail {

// ---- Module state --------------------------------------------------------------------------------

extern int s_gte_replay_sandbox;
extern uint32_t s_gte_caller_ra;

// Projection settings.
extern int s_ws_xnum, s_ws_xden;
extern int s_h_scale_num, s_h_scale_den;
extern int s_ws_suppress, s_ws_far_threshold;
extern int s_ws_dome_on, s_ws_dome_num, s_ws_dome_den;
inline constexpr int kDomeSiteCap = 32;
extern uint32_t s_ws_dome_call_sites[kDomeSiteCap];
extern int s_ws_dome_call_sites_n;
extern int s_ws_sz_min, s_ws_sz_max, s_ws_sz_n, s_ws_sz_far;

extern GteRenderPose s_render_pose;
extern bool s_render_rotate;
extern int32_t s_render_view[3];

struct PresentationEntry {
    double focal_x, hs, ofx, ofy, near_plane;
    uint32_t sxy, sz3;
    uint8_t valid;
};
extern bool s_presentation_capture;
extern PresentationEntry s_presentation_fifo[3];

// The far test of the projection: counts it in the statistics (outside the sandbox) and answers
// whether SZ3 is at or above the threshold.
bool far_test(int sz3);
// Probe of the dome call sites, for a vertex at SZ3 (the caller checks the sandbox).
void dome_probe_note(int sz3);
// Publishes {H, OFX, OFY} when publishing is on and something changed since the last publication.
void postfx_publish_if_changed(uint16_t h, int32_t ofx, int32_t ofy);

extern int s_dome_probe_on, s_dome_probe_thr;
inline bool dome_probe_wants(int sz3) { return s_dome_probe_on && sz3 >= s_dome_probe_thr; }

// Exact-NCLIP memory: the zero-safe mark that every register write and command clears.
extern bool s_nclip_last_zero_safe;
// Clears the validity of the remembered evaluations (timeline invalidated).
void nclip_memory_invalidate();

// Geometry-correction cache (gte_precision.cpp): the entry of screen position (SX, SY), both in
// -1024..1023, is (SY + 1024) * 2048 + (SX + 1024); an entry counts only in its own generation.
struct GeomEntry {
    int32_t x, y;         // 16.16
    uint32_t generation;  // 0: never written
    int32_t ambiguous;    // two different positions rounded to this pixel
};
inline constexpr uint32_t kGeomSide = 2048;
extern uint32_t s_geom_generation;
extern GeomEntry* s_geom_cache;
// The state half of gte_geometry_correction_set (gte_precision_switch.cpp adds the GPU's part).
void geometry_correction_switch(int on);
// A projection's position (16.16) at SX2, SY2, recorded while correction is on (journalled under a
// checkpoint).
void geometry_correction_record(int32_t sx, int32_t sy, int32_t x, int32_t y);

// ---- Arithmetic -----------------------------------------------------------------------------------

inline constexpr int64_t kMac44Max = (int64_t(1) << 43) - 1;
inline constexpr int64_t kMac44Min = -(int64_t(1) << 43);

inline int shift_of(unsigned command) { return (command & (1u << 19)) ? 12 : 0; }
inline bool lm_of(unsigned command) { return (command & (1u << 10)) != 0; }

inline uint32_t with_summary(uint32_t flag) {
    return (flag & kFlagSummaryMask) ? (flag | kFlagSummary) : (flag & ~kFlagSummary);
}

// Checks a MAC1-3 value (i = 1..3) against the 44-bit range.
inline int64_t check44(GTEState* s, int i, int64_t v) {
    if (v > kMac44Max)
        s->FLAG |= kFlagMac1Pos >> (i - 1);
    else if (v < kMac44Min)
        s->FLAG |= kFlagMac1Neg >> (i - 1);
    return v;
}
inline int64_t wrap44(int64_t v) { return int64_t(uint64_t(v) << 20) >> 20; }

// start + a + b + c under the 44-bit rules: checked after every term, wrapped before the next one,
// the final sum checked but not wrapped.
inline int64_t sum44(GTEState* s, int i, int64_t start, int64_t a, int64_t b, int64_t c) {
    int64_t v = check44(s, i, start);
    v = check44(s, i, wrap44(v) + a);
    v = check44(s, i, wrap44(v) + b);
    return check44(s, i, wrap44(v) + c);
}

// IR1-3 (i = 1..3) from a MAC value.
inline int16_t sat_ir(GTEState* s, int i, int32_t mac, bool lm) {
    const int32_t lo = lm ? 0 : -0x8000;
    if (mac < lo) {
        s->FLAG |= kFlagIr1 >> (i - 1);
        return int16_t(lo);
    }
    if (mac > 0x7FFF) {
        s->FLAG |= kFlagIr1 >> (i - 1);
        return 0x7FFF;
    }
    return int16_t(mac);
}

inline int32_t& mac_ref(GTEState* s, int i) { return i == 1 ? s->MAC1 : i == 2 ? s->MAC2 : s->MAC3; }
inline int16_t& ir_ref(GTEState* s, int i) { return i == 1 ? s->IR1 : i == 2 ? s->IR2 : s->IR3; }

// MACi = v >> shift, IRi = MACi saturated by lm.
inline void set_mac_ir(GTEState* s, int i, int64_t v, int shift, bool lm) {
    const int32_t mac = int32_t(v >> shift);
    mac_ref(s, i) = mac;
    ir_ref(s, i) = sat_ir(s, i, mac, lm);
}

inline int16_t lo16(uint32_t w) { return int16_t(w & 0xFFFF); }
inline int16_t hi16(uint32_t w) { return int16_t(w >> 16); }

}  // namespace Vessik::GTE::detail
