// ws_evaluators.cpp — the site evaluators (see widescreen.h): at a listed code site each takes the
// values the game's instruction would use and answers the widened value, or the game's own value
// whenever widening does not apply. Also the angle statistics and the aspect cone: its table, its
// object memory (a fixed 512-slot table, at most 8 probes) and its keep or reject decision.
//
// Nothing here allocates or locks; every answer is computed afresh from the configuration, so it can
// change from one frame to the next for the same site.
//
// Index:
//   1. margins
//   2. plain evaluators
//   3. site-aware evaluators
//   4. angle widening
//   5. aspect cone
#include <algorithm>
#include <cstring>

#include "psx_ws_site_math.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/ws_aspect_cone_math.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_native_wide.h"
#include "runtime/gpu/widescreen/ws_sites.h"
#include "runtime/gpu/widescreen/ws_split.h"
#include "runtime/devices/gte.h"

namespace {

// Recomputes the game's own culling comparisons, bounds and angles for a wider picture, starting
// in nearly every case from the current widening margin. The plain evaluators take just the
// instruction's values, while the site-aware ones first look up the code address and instruction
// word and leave unlisted sites alone. The aspect cone is the stateful part:
// gpu_ws_set_aspect_cone fills its tables and clears its memory, and psx_ws_aspect_cone_result
// then decides per object, remembering whether it was kept last time. Margins reach formulas built
// on a 320-pixel screen through to_320, so a game running at another width gets the same
// proportion.
int32_t s16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

// round-half-away(p / q) for q > 0, truncating 64-bit division.
int64_t round_half_away(int64_t p, int64_t q) { return p >= 0 ? (p + q / 2) / q : -((q / 2 - p) / q); }

// Saturates where a plain cast would wrap, so a huge widened bound stays huge and keeps its sign.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Pixels of the game's screen on the 320-pixel scale, for half width h.
int32_t to_320(int64_t px, int64_t h) { return h == 160 ? static_cast<int32_t>(px) : static_cast<int32_t>((px * 160 + h / 2) / h); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------------------------
// 1. Margins

int32_t psx_ws_x_margin_320(void) { return to_320(psx_ws_x_margin(), ws_cull_half_width()); }

int32_t psx_ws_activation_margin(void) { return psx_ws_math::activation(psx_ws_x_margin(), ws_activation_guard_pixels); }

// ---------------------------------------------------------------------------------------------
// 2. Plain evaluators

int32_t psx_ws_screen_x_bound(int32_t x) {
    // Pushes the bound away from the centre on its own side: with margin 53, 160 becomes 213 and
    // -160 becomes -213. Zero has no side and stays.
    const int32_t m = psx_ws_x_margin();
    return x > 0 ? x + m : (x < 0 ? x - m : 0);
}

// Scales a signed value by the ratio of widened to original width on the 320 scale, dropping the
// fraction: with margin 40 the factor is 400/320, so 100 becomes 125.
uint32_t psx_ws_player_x_bound(uint32_t v) {
    const int64_t m = psx_ws_x_margin_320();
    if (m < 1) return v;
    return static_cast<uint32_t>(static_cast<int64_t>(static_cast<int32_t>(v)) * (2 * m + 320) / 320);
}

// The margin only switches this on; the factor is the configured aspect over 4:3. At 16:9 that is
// 48/36, so a depth of 300 becomes 400. The test on q also keeps a zero denominator out of the
// division.
int32_t psx_ws_depth_bound(int32_t z) {
    const int64_t q = 4 * int64_t{ws_cfg_den};
    if (psx_ws_x_margin() <= 0 || q <= 0) return z;
    return clamp32(round_half_away(int64_t{z} * 3 * ws_cfg_num, q));
}

// Shrinks the x component of a clip plane's normal, so a point can lie further sideways before the
// plane test changes sign. This is the inverse of the depth factor: at 16:9 it is 36/48, taking
// 4096 to 3072.
uint32_t psx_ws_plane_nx(uint32_t nx) {
    if (psx_ws_x_margin() <= 0) return nx;
    const int64_t v = static_cast<int32_t>(nx);
    int32_t half = 0, wide = 0;
    // A local split viewport has its own proportions, so its half-to-wide ratio takes precedence
    // over the configured aspect.
    if (ws_local_viewport_layout(nullptr, &half, &wide, nullptr) && wide > 0) {
        return static_cast<uint32_t>(clamp32(round_half_away(v * half, wide)));
    }
    const int64_t q = 3 * int64_t{ws_cfg_num};
    if (q <= 0) return nx;
    return static_cast<uint32_t>(clamp32(round_half_away(v * 4 * ws_cfg_den, q)));
}

// psx_ws_math holds the arithmetic for this group; the wrappers add the margin, read anew on each
// call so that a configuration change takes effect at once.
uint32_t psx_ws_cull_lui_hi(uint32_t imm) { return psx_ws_math::lui_hi(imm, psx_ws_x_margin()); }
uint32_t psx_ws_cull_slti(uint32_t x, uint32_t imm) { return psx_ws_math::slti(x, imm, psx_ws_x_margin()); }
uint32_t psx_ws_cull_slti_lower(uint32_t x, uint32_t imm) { return psx_ws_math::slti_lower(x, imm, psx_ws_x_margin()); }
uint32_t psx_ws_cull_sltiu(uint32_t x, uint32_t imm) { return psx_ws_math::sltiu(x, imm, psx_ws_x_margin()); }
uint32_t psx_ws_cull_vxrange(uint32_t x, uint32_t imm) { return psx_ws_math::vxrange(x, imm, psx_ws_x_margin()); }
uint32_t psx_ws_cull_sltu_band(uint32_t x, uint32_t bound) { return psx_ws_math::sltu_band(x, bound, psx_ws_x_margin()); }

// The low half of a packed screen point is X, and bit 15 is its sign, which the game tests for
// "left of the screen". The bit is cleared while X is still inside the left margin: with margin
// 53, X = -20 loses it and X = -60 keeps it. The other bits pass through unchanged.
uint32_t psx_ws_cull_sxy_and(uint32_t mask, uint32_t sxy) {
    const uint32_t r = mask & sxy;
    const int32_t m = psx_ws_x_margin();
    if (m > 0 && (r & 0x8000) != 0 && s16(sxy) >= -m) return r & ~0x8000u;
    return r;
}

int psx_ws_cull_bltz(uint32_t x) { return psx_ws_math::bltz(x, psx_ws_x_margin()); }
int psx_ws_cull_bgez(uint32_t x) { return psx_ws_math::bgez(x, psx_ws_x_margin()); }
int psx_ws_cull_bltz_hi(uint32_t x) { return psx_ws_math::bltz_hi(x, psx_ws_x_margin()); }
int psx_ws_cull_bgez_hi(uint32_t x) { return psx_ws_math::bgez_hi(x, psx_ws_x_margin()); }
uint32_t psx_ws_sxy_read_x(uint32_t sxy, int32_t width) { return psx_ws_math::sxy_read_x(sxy, width, psx_ws_x_margin()); }
uint32_t psx_ws_clip_edge_x(uint32_t x, int32_t edge) { return psx_ws_math::clip_edge_x(x, edge, psx_ws_x_margin()); }
// The largest signed value, which no signed X can exceed, so the bound stops clipping while
// widening applies.
uint32_t psx_ws_xclip_bound(uint32_t v) { return psx_ws_x_margin() > 0 ? 0x7FFFFFFFu : v; }

// While widening applies, only flags within the mask still reject: with mask 4, flags 5 reject and
// flags 1 do not. Otherwise any flag rejects, as in the game.
int32_t psx_ws_masked_reject(uint32_t flags, uint32_t mask) {
    return psx_ws_x_margin() > 0 ? (flags & mask) != 0 : flags != 0;
}

// While widening applies the answer is fixed by keep and the game's own result is ignored.
int32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t keep) {
    return psx_ws_x_margin() > 0 ? keep != 0 : static_cast<int32_t>(vanilla);
}

// Widens about the centre in proportion to the half width: with half width 160 and margin 40, 100
// becomes 125. A half width below 1 returns x, which also avoids dividing by zero.
int32_t psx_ws_cull_scale(int32_t x, int32_t half_width) {
    const int64_t m = psx_ws_x_margin_320(), v = half_width;
    if (m < 1 || v < 1) return x;
    return clamp32(int64_t{x} * (v + m) / v);
}

// ---------------------------------------------------------------------------------------------
// 3. Site-aware evaluators

int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out) {
    // The return value tells whether the site is listed; the answer goes through out. A listed
    // site returns 1 even without a margin, with the game's value as its answer.
    const WsCullKeepSite* s = ws_find_cull_keep_site(pc, word);
    if (s == nullptr) return 0;
    if (out != nullptr) *out = psx_ws_x_margin() <= 0 ? vanilla : s->keep;
    return 1;
}

// Replays the whole compare instruction with one operand scaled, the site's second flag choosing b
// over a. With half 160 and margin 40, a = 100 becomes 125, so a test against 120 turns from true
// to false.
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out) {
    const WsCullScaleSite* s = ws_find_cull_scale_site(pc, word);
    if (s == nullptr) return 0;
    const int64_t m = psx_ws_x_margin_320(), v = static_cast<int32_t>(s->half);
    if (m > 0 && v > 0) {
        uint32_t& operand = s->second ? b : a;
        operand = static_cast<uint32_t>(clamp32((m + v) * static_cast<int32_t>(operand) / v));
    }
    // Function code 0x2A is SLT, a signed compare; other listed words compare unsigned as SLTU
    // does.
    if (out != nullptr) *out = (word & 0x3F) == 0x2A ? static_cast<int32_t>(a) < static_cast<int32_t>(b) : a < b;
    return 1;
}

int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out) {
    if (ws_find_packed_x_site(pc, word) == nullptr) return 0;
    if (out != nullptr) *out = psx_ws_math::packed_x(a, b, psx_ws_x_margin());
    return 1;
}

// Returns the decision itself rather than a "site found" flag, so an unlisted site and a zero
// margin both hand back the game's own result.
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t flags, int vanilla) {
    if (psx_ws_x_margin() <= 0) return vanilla;
    const WsMaskedRejectSite* s = ws_find_masked_reject_site(pc, word);
    if (s == nullptr) return vanilla;
    return psx_ws_x_margin() > 0 ? (flags & s->mask) != 0 : flags != 0;
}

// Decides whether a branch on an NCLIP result is taken, replacing the sign of the rounded integer
// result by a more precise one where the GTE code knows it. Every uncertain case falls back to the
// game's decision.
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t value, int taken) {
    if (!ws_precise_nclip_cfg || psx_ws_x_margin() <= 0) return taken;
    int found = 0;
    // Sites that test for zero are settled here and never reach the sign test. A zero that
    // precisely is a small positive area makes the branch not taken.
    if (ws_nclip_zero_site(pc, word, &found) && found) {
        if (value == 0 && gte_nclip_zero_positive(0, pc)) {
            ++ws_nclip_rescues;
            return 0;
        }
        return taken;
    }
    int previous = 0;
    if (!ws_nclip_sign_site(pc, word, &previous)) return taken;
    int s = 0;
    // Some sites branch on the NCLIP before the latest one, so the site entry picks which stored
    // result is asked.
    const bool known = previous ? gte_nclip_native_wide_previous_sign(static_cast<int>(value), &s)
                                : gte_nclip_native_wide_sign(static_cast<int>(value), &s);
    if (!known) return taken;
    int decision;
    switch (word >> 26) {
    case 6: decision = s <= 0; break;  // BLEZ
    case 7: decision = s > 0; break;   // BGTZ
    default: decision = (word & 0x10000) ? s >= 0 : s < 0; break;  // BGEZ / BLTZ
    }
    // Counts only branches whose direction actually changed, not every precise lookup.
    if (decision != (taken != 0)) ++ws_nclip_rescues;
    return decision;
}

// ---------------------------------------------------------------------------------------------
// 4. Angle widening

}  // extern "C"

namespace {

// The maxima are updated only by calls that really widened and start at 0, so negative angles
// never show in them. Widened calls are calls minus identity.
struct AngleStats {
    uint64_t calls, identity;
    int32_t max_vanilla, max_widened;
} s_angle_stats{};

}  // namespace

extern "C" {

void ws_angle_stats_reset(void) { s_angle_stats = {}; }

void gpu_ws_angle_stats(uint64_t* calls, uint64_t* identity, int32_t* max_vanilla, int32_t* max_widened) {
    if (calls) *calls = s_angle_stats.calls;
    if (identity) *identity = s_angle_stats.identity;
    if (max_vanilla) *max_vanilla = s_angle_stats.max_vanilla;
    if (max_widened) *max_widened = s_angle_stats.max_widened;
}

int32_t psx_ws_angle_widen(int32_t angle) {
    ++s_angle_stats.calls;
    const int32_t m = psx_ws_x_margin_320();
    if (m <= 0) {
        ++s_angle_stats.identity;
        return angle;
    }
    const int32_t widened = psx_ws_widen_angle_q12(angle, m);
    s_angle_stats.max_vanilla = std::max(s_angle_stats.max_vanilla, angle);
    s_angle_stats.max_widened = std::max(s_angle_stats.max_widened, widened);
    return widened;
}

// The angle is the instruction's own 16-bit immediate, sign-extended, so 0xFE00 means -512. With a
// null out this is a pure lookup and leaves the statistics alone.
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out) {
    if (!ws_find_angle_site(pc, word)) return 0;
    if (out != nullptr) *out = static_cast<uint32_t>(psx_ws_angle_widen(s16(word)));
    return 1;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// 5. Aspect cone

namespace {

// The values index both the per-site counters and the totals, and gpu_ws_get_debug reads them by
// position, so a new outcome must not shift the others. Each evaluation adds one kCalls and
// exactly one other outcome, so the remaining seven sum to the calls.
enum ConeOutcome { kCalls, kUnchanged, kVanillaKeep, kVisibleKeep, kGuardKeep, kHysteresisKeep, kOutsideReject, kQueueReject };

struct ConeSite {
    uint32_t pc, key;
    int32_t cosine;
    uint8_t reg_obj, reg_x, reg_y, reg_z, enable;
    uint64_t counters[8];
};
struct ConeTable {
    uint32_t forward_addr;
    uint32_t forward_offsets[3];
    uint32_t type_offset, hysteresis, reserve;
    uint32_t count_addrs[3], capacities[3], type_masks[3];
};
// One remembered object at one site. An object address of 0 marks the slot free; inside is 1 when
// the last decision kept the object.
struct ConeSlot {
    uint32_t pc, object, frame, inside;
};

// Must stay a power of two, because the probe wraps with a mask.
constexpr int kConeSlots = 512;
constexpr int kConeProbes = 8;
constexpr uint32_t kConeStaleFrames = 120;

ConeSite s_cone[kPsxWsSiteCap];
int s_cone_count = 0;
ConeTable s_cone_table{};
ConeSlot s_cone_state[kConeSlots];
// Set while the object memory may hold decisions made with a margin, so that the memory is cleared
// once when widening stops instead of on every call.
int s_cone_latched = 0;
uint64_t s_cone_totals[8];
uint32_t s_cone_highwater[3];

// Expects s_cone to hold addresses masked the same way, as the setter stores them. If an address
// is listed twice, the first entry wins.
ConeSite* cone_by_pc(uint32_t pc) {
    const uint32_t masked = pc & kWsPhysicalMask;
    for (int i = 0; i < s_cone_count; ++i) {
        if (s_cone[i].pc == masked) return &s_cone[i];
    }
    return nullptr;
}

void count(ConeSite& site, ConeOutcome what) {
    ++site.counters[what];
    ++s_cone_totals[what];
}

// The object's slot in the memory: refreshed when held, else a free or stale slot, else the oldest
// of the probed ones, taken over with inside cleared.
ConeSlot& cone_slot(uint32_t pc, uint32_t object, uint32_t now) {
    // The two low bits are dropped as they carry nothing for word-aligned addresses. Site and
    // object both enter the hash, since one object has separate memory at each site.
    const uint32_t j = ((object >> 2) * 0x9E3779B1u) ^ ((pc >> 2) * 0x85EBCA77u);
    ConeSlot* oldest = nullptr;
    for (int p = 0; p < kConeProbes; ++p) {
        ConeSlot& s = s_cone_state[(j + static_cast<uint32_t>(p)) & (kConeSlots - 1)];
        if (s.object != 0 && s.pc == pc && s.object == object) {
            s.frame = now;
            return s;
        }
        // Unsigned age, so it survives stamp wrap. A slot last used at frame 10 is still held at
        // frame 130 and free to take at 131.
        if (s.object == 0 || now - s.frame > kConeStaleFrames) {
            s = {pc, object, now, 0};
            return s;
        }
        // Compares ages rather than raw stamps, which would pick the wrong slot after the frame
        // counter wraps.
        if (oldest == nullptr || now - s.frame > now - oldest->frame) oldest = &s;
    }
    *oldest = {pc, object, now, 0};
    return *oldest;
}

// Whether the game's queue for this object type has room beyond the reserve.
bool queue_has_room(uint32_t object) {
    const ConeTable& t = s_cone_table;
    const uint32_t type = psx_read_byte(object + t.type_offset);
    // The masks have 32 bits, so a larger type belongs to no queue, and shifting by it would be
    // undefined.
    if (type > 31) return true;
    int q = -1;
    for (int i = 0; i < 3 && q < 0; ++i) {
        if ((t.type_masks[i] >> type) & 1) q = i;
    }
    // A type without a queue, or a queue without a capacity or count address, sets no limit.
    if (q < 0 || t.capacities[q] == 0 || t.count_addrs[q] == 0) return true;
    const uint32_t n = psx_read_half(t.count_addrs[q]), cap = t.capacities[q];
    // The reserve is compared first because cap - reserve would wrap below zero. With capacity 40
    // and reserve 8, a count of 31 has room and 32 does not.
    return !(t.reserve >= cap || n >= cap - t.reserve);
}

}  // namespace

extern "C" {

int ws_aspect_cone_site_count(void) { return s_cone_count; }
uint32_t ws_aspect_cone_site_pc(int i) { return s_cone[i].pc; }

// Replaces the whole cone configuration by copying it, so the caller's arrays need not outlive the
// call. Missing optional arrays read as zeros, except as noted below.
void gpu_ws_set_aspect_cone(const uint32_t* pcs, const uint32_t* words, const uint32_t* cosines,
                            const uint32_t* reg_obj, const uint32_t* reg_x, const uint32_t* reg_y,
                            const uint32_t* reg_z, const uint8_t* enables, int count, uint32_t forward_addr,
                            const uint32_t* forward_offsets, uint32_t type_offset, uint32_t hysteresis,
                            uint32_t reserve, const uint32_t* count_addrs, const uint32_t* capacities,
                            const uint32_t* type_masks) {
    const auto reg = [](const uint32_t* regs, int i) { return static_cast<uint8_t>(regs ? regs[i] & 0x1F : 0); };
    std::memset(s_cone, 0, sizeof s_cone);
    // Addresses and instruction words are both required; without either the cone has no sites and
    // the game's results stand.
    s_cone_count = (pcs && words) ? std::clamp(count, 0, kPsxWsSiteCap) : 0;
    for (int i = 0; i < s_cone_count; ++i) {
        ConeSite& s = s_cone[i];
        s.pc = pcs[i] & kWsPhysicalMask;
        s.key = words[i];
        s.cosine = cosines ? static_cast<int32_t>(cosines[i]) : 0;
        s.reg_obj = reg(reg_obj, i);
        s.reg_x = reg(reg_x, i);
        s.reg_y = reg(reg_y, i);
        s.reg_z = reg(reg_z, i);
        // Without an enable array the queue check is on for every site.
        s.enable = enables == nullptr || enables[i] != 0;
    }
    const auto three = [](const uint32_t* in, uint32_t* out) {
        for (int q = 0; q < 3; ++q) out[q] = in ? in[q] : 0;
    };
    s_cone_table = {};
    s_cone_table.forward_addr = forward_addr;
    // By default the forward vector is three consecutive 16-bit values.
    const uint32_t default_offsets[3] = {0, 2, 4};
    three(forward_offsets ? forward_offsets : default_offsets, s_cone_table.forward_offsets);
    s_cone_table.type_offset = type_offset;
    s_cone_table.hysteresis = hysteresis;
    s_cone_table.reserve = reserve;
    three(count_addrs, s_cone_table.count_addrs);
    three(capacities, s_cone_table.capacities);
    three(type_masks, s_cone_table.type_masks);
    // Remembered decisions depend on the old cosines and hysteresis, so they must not carry over.
    std::memset(s_cone_state, 0, sizeof s_cone_state);
    s_cone_latched = 0;
    std::memset(s_cone_totals, 0, sizeof s_cone_totals);
    std::memset(s_cone_highwater, 0, sizeof s_cone_highwater);
    ws_sites_refresh_interp_gate();
}

// Returns 0 to keep the object and 1 to reject it, the same sense as the game's result in vanilla.
// The tests run from cheapest claim to weakest: the game's own keep, the visible cone, the guard
// band, then hysteresis, with the queue limit applying only to the last two.
int32_t psx_ws_aspect_cone_result(uint32_t pc, uint32_t vanilla, uint32_t object, int32_t x, int32_t y, int32_t z) {
    ConeSite* site = cone_by_pc(pc);
    if (site == nullptr) return static_cast<int32_t>(vanilla);
    count(*site, kCalls);
    const int32_t half = ws_cull_half_width();
    const int32_t h = to_320(psx_ws_x_margin(), half);
    if (h < 1) {
        count(*site, kUnchanged);
        // Without a margin, old decisions would go stale, and an object could later be kept by
        // hysteresis it had not earned.
        if (s_cone_latched) {
            std::memset(s_cone_state, 0, sizeof s_cone_state);
            s_cone_latched = 0;
        }
        return static_cast<int32_t>(vanilla);
    }
    s_cone_latched = 1;
    const ConeTable& t = s_cone_table;
    for (int q = 0; q < 3; ++q) {
        if (t.count_addrs[q] != 0) s_cone_highwater[q] = std::max<uint32_t>(s_cone_highwater[q], psx_read_half(t.count_addrs[q]));
    }
    // Claimed before the game's own keep is honoured, since that also marks the object inside and
    // lets it leave gradually later.
    ConeSlot& slot = cone_slot(site->pc, object, ws_frame());
    if (vanilla == 0) {
        count(*site, kVanillaKeep);
        slot.inside = 1;
        return 0;
    }
    const int32_t g = to_320(ws_cull_guard_pixels, half);
    // Splits the margin into a visible part and an outer guard band: margin 53 with guard 32 gives
    // 21. A guard as wide as the margin leaves 0, the unwidened cone.
    const int32_t d = g < h ? h - g : 0;
    int32_t f[3];
    // Read from game memory on every call, so the cone follows the camera's current direction.
    for (int i = 0; i < 3; ++i) f[i] = static_cast<int16_t>(psx_read_half(t.forward_addr + t.forward_offsets[i]));
    const int32_t k = site->cosine;
    const auto contains = [&](int32_t margin) { return psx_ws_aspect_cone_contains(x, y, z, f[0], f[1], f[2], k, margin) != 0; };
    // Forgetting the object here means it must come back within the full margin before hysteresis
    // can hold it again.
    const auto reject = [&](ConeOutcome why) {
        count(*site, why);
        slot.inside = 0;
        return 1;
    };
    if (contains(d)) {
        count(*site, kVisibleKeep);
        slot.inside = 1;
        return 0;
    }
    const bool wide = contains(h);
    // Beyond the margin only an object kept last time may stay, and only within the extra
    // hysteresis. With margin 53 and hysteresis 16 it enters at 53 and drops out past 69, which
    // stops flicker at the edge.
    if (!wide) {
        if (!slot.inside) return reject(kOutsideReject);
        if (!contains(h + to_320(t.hysteresis, half))) return reject(kOutsideReject);
    }
    // Objects in the guard or hysteresis band are optional extras, so they may not use up the
    // game's queue. A null object has no type to read and is rejected before the memory access.
    if (site->enable) {
        if (object == 0 || !queue_has_room(object)) return reject(kQueueReject);
    }
    slot.inside = 1;
    count(*site, wide ? kGuardKeep : kHysteresisKeep);
    return 0;
}

int psx_ws_aspect_cone_site(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out) {
    const uint32_t masked = pc & kWsPhysicalMask;
    const ConeSite* site = nullptr;
    for (int i = 0; i < s_cone_count && site == nullptr; ++i) {
        // A word of 0 matches on the address alone.
        if (s_cone[i].pc == masked && (word == 0 || s_cone[i].key == word)) site = &s_cone[i];
    }
    if (site == nullptr) return 0;
    if (out != nullptr) {
        // Coordinates are the signed low halves of their registers, while the object address uses
        // the full register. A null out skips the evaluation, so it changes neither counters nor
        // object memory.
        const uint32_t* r = ctx->gpr;
        *out = static_cast<uint32_t>(psx_ws_aspect_cone_result(pc, vanilla, r[site->reg_obj], s16(r[site->reg_x]),
                                                               s16(r[site->reg_y]), s16(r[site->reg_z])));
    }
    return 1;
}

// rec needs room for 18 words: the address in rec[0], then eight 64-bit counters from rec[2].
// rec[1] is not written.
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, uint32_t* rec) {
    const ConeSite* site = rec == nullptr ? nullptr : cone_by_pc(pc);
    if (site == nullptr) return 0;
    rec[0] = site->pc | 0x80000000u;
    std::memcpy(rec + 2, site->counters, sizeof site->counters);
    return 1;
}

void gpu_ws_aspect_cone_totals(uint64_t totals[8], uint32_t highwater[3]) {
    if (totals) std::memcpy(totals, s_cone_totals, sizeof s_cone_totals);
    if (highwater) std::memcpy(highwater, s_cone_highwater, sizeof s_cone_highwater);
}

}  // extern "C"
