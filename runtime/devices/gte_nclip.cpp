// gte_nclip.cpp — normal clipping (NCLIP) with its exact-evaluation memory and statistics, and the
// average-Z commands (AVSZ3, AVSZ4).
//
// NCLIP's sign decides back-face culling. When the picture is widened or drawn with sub-pixel
// vertices, the integer triangle can have the wrong orientation; the last two NCLIP results are
// therefore remembered with an exact evaluation from PGXP's 16.16 positions (when one can be made),
// and the sign tests of compiled code and of the widescreen engine ask for it by value. Every
// remembered evaluation carries the precision generation, so a loaded state or rollback makes it
// stale at once.
#include <cstdlib>
#include <limits>

#include "runtime/core/dispatcher.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/native_slots.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/gpu_services.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_internal.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"

namespace Vessik::GTE {

using namespace detail;

namespace {

// Whether the native code's shadow comparison runs (none without the native library).
bool shadow_diff_active() { return g_psx_native_hooks.shadow_diff_active && g_psx_native_hooks.shadow_diff_active(); }

// The last NCLIP's result and exact evaluation, and the one before it.
int32_t s_nclip_last_native = 0, s_nclip_previous_native = 0;
// A sign below means something only while its valid flag is set; an NCLIP without an exact
// evaluation clears the flag but leaves the old sign in place.
bool s_nclip_last_precise_valid = false, s_nclip_previous_precise_valid = false;
int8_t s_nclip_last_precise_sign = 0, s_nclip_previous_precise_sign = 0;
// Set when a vertex is pinned at the horizontal screen limit while its precise X lies beyond it,
// and all other vertex checks agree. gte_nclip_native_wide_sign answers only in this case.
bool s_nclip_last_horizontal_saturated = false, s_nclip_previous_horizontal_saturated = false;
uint32_t s_nclip_last_generation = 0, s_nclip_previous_generation = 0;
// Gates gte_nclip_exact_sign and gte_nclip_zero_positive. The evaluations are still made while it
// is 0, and the wide-sign queries do not look at it.
int s_nclip_exact_enabled = 1;
uint64_t s_nclip_precise_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;

// Tied to the hash: >> 24 leaves an 8-bit index and the probe wraps with a mask, so a different
// size needs both changed and must stay a power of two.
constexpr int kStatSlots = 256;
GteNclipStat s_nclip_func[kStatSlots], s_nclip_site[kStatSlots];
uint32_t s_nclip_func_dropped = 0, s_nclip_site_dropped = 0;

template <typename T>
inline int sign_of(T v) {
    return (v > 0) - (v < 0);
}

// False during speculation or a sandboxed replay, whose NCLIPs must not count in the statistics or
// be evaluated exactly.
inline bool side_effects_allowed() { return !gte_precision_speculating() && s_gte_replay_sandbox == 0; }

// The entry of `key` (taking a free one for a new key), or null with the drop counted when the
// table is full. Slots are found by a multiplicative hash and probed linearly.
GteNclipStat* stat_entry(GteNclipStat* table, uint32_t& dropped, uint32_t key) {
    uint32_t i = (key * 0x9E3779B1u) >> 24;
    for (int n = 0; n < kStatSlots; ++n, i = (i + 1) & (kStatSlots - 1)) {
        if (table[i].key == key) return &table[i];
        // Key 0 marks a free slot. Entries are not removed one by one, so reaching a free slot
        // proves that the key is not in the table.
        if (table[i].key == 0) {
            table[i].key = key;
            return &table[i];
        }
    }
    ++dropped;
    return nullptr;
}

// Accepts the null of a full table. The meaning of a and b depends on the table: disagreements and
// pinned vertices per function, changed answers and unused evaluations per site.
void touch(GteNclipStat* e, uint32_t add_a, uint32_t add_b) {
    if (!e) return;
    ++e->count;
    e->a += add_a;
    e->b += add_b;
    e->last_frame = uint32_t(s_frame_count);
}

int copy_used(const GteNclipStat* table, GteNclipStat* out, int capacity) {
    if (!out || capacity < 1) return 0;
    int n = 0;
    for (int i = 0; i < kStatSlots && n < capacity; ++i)
        if (table[i].key != 0) out[n++] = table[i];
    return n;
}

inline bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Exact evaluation of the triangle from PGXP's positions; false when one is missing.
bool evaluate_exact(const GTEState* s, int32_t r) {
    // A missing position returns before anything is written, so the caller's cleared state stands
    // and it counts a fallback.
    const uint32_t sxy[3] = {s->SXY0, s->SXY1, s->SXY2};
    int32_t x[3], y[3];
    for (uint32_t n = 0; n < 3; ++n)
        if (!pgxp_get_gte_sxy_checked(n, sxy[n], 1, &x[n], &y[n])) return false;

    ++s_nclip_precise_hits;
    const int64_t ax = int64_t(x[1]) - x[0], ay = int64_t(y[2]) - y[0];
    const int64_t bx = int64_t(x[2]) - x[0], by = int64_t(y[1]) - y[0];
    // The same quantity as the integer formula in gte_nclip, written as a cross product of two
    // edges; (0,0), (10,0), (0,10) is positive in both. Multiplying as unsigned makes any overflow
    // wrap instead of being undefined.
    const int64_t e = int64_t(uint64_t(ax) * uint64_t(ay) - uint64_t(bx) * uint64_t(by));
    s_nclip_last_precise_sign = int8_t(sign_of(e));
    s_nclip_last_precise_valid = true;
    s_nclip_last_generation = gte_precision_generation();

    const uint32_t hs = gte_scaled_h(s->H);
    // SZ1-3 belong to the vertices in SXY0-2; SZ0 is an older depth that only the four-point
    // average uses.
    const uint16_t sz[3] = {s->SZ1, s->SZ2, s->SZ3};
    bool agree = true, zero_safe = true, hsat = false, pinned = false;
    for (int n = 0; n < 3; ++n) {
        const int32_t sxn = lo16(sxy[n]), syn = hi16(sxy[n]);
        const int32_t ix = x[n] >> 16, iy = y[n] >> 16;
        pinned = pinned || sxn == -0x400 || sxn == 0x3FF || syn == -0x400 || syn == 0x3FF;
        // For the two evaluations to be comparable, the precise row must equal the integer row, X
        // must be within 12-bit reach, and the depth must be nonzero and at least half of the
        // scaled H.
        agree = agree && iy == syn && in_range(ix, -0xFFF, 0xFFF) && sz[n] != 0 && sz[n] >= (hs >> 1);
        if (in_range(sxn, -0x3FF, 0x3FE)) {
            // Stricter than the depth test above when hs is odd: with hs = 101, a depth of 50
            // passes 50 >= 101 >> 1, but 101 < 100 fails, so the triangle may agree without being
            // zero-safe.
            zero_safe = zero_safe && in_range(syn, -0x3FF, 0x3FE) && hs < 2u * sz[n];
            agree = agree && sxn == ix;
        } else if ((sxn == 0x3FF && ix > 0x3FF) || (sxn == -0x400 && ix < -0x400)) {
            // Pinned at the horizontal screen limit while the precise X lies beyond it.
            hsat = true;
            zero_safe = false;
        } else {
            // Covers a vertex exactly on the limit: a screen X of 0x3FF with a precise X of 0x3FF
            // still agrees, but is not zero-safe.
            zero_safe = false;
            agree = agree && sxn == ix;
        }
    }
    s_nclip_last_horizontal_saturated = agree && hsat;
    s_nclip_last_zero_safe = (r == 0 && agree) ? (!hsat && zero_safe) : false;

    // An integer result of 0 counts as a disagreement when the exact value has a sign; an exact
    // value of 0 never does.
    const bool disagree = (e > 0 && r <= 0) || (e < 0 && r >= 0);
    if (disagree) ++s_nclip_disagreements;
    // Key 0 would mean a free slot in the table, so an unknown program counter is counted under 1.
    const uint32_t key = g_debug_last_store_pc != 0 ? g_debug_last_store_pc : 1;
    touch(stat_entry(s_nclip_func, s_nclip_func_dropped, key), disagree ? 1 : 0, pinned ? 1 : 0);
    return true;
}

// Stereo and VR passes: the orientation again from the render pass's projection records.
int32_t render_pass_retest(const GTEState* s, int32_t r) {
    psx_mod_hooked_counter_add("vr.nclip.render.total", 1);
    const uint32_t sxy[3] = {s->SXY0, s->SXY1, s->SXY2};
    float rec[3][4];
    bool all = true;
    for (uint32_t n = 0; n < 3 && all; ++n) all = pgxp_get_gte_projection(n, sxy[n], rec[n]) != 0;
    if (!all) {
        psx_mod_hooked_counter_add("vr.nclip.render.miss", 1);
    } else {
        psx_mod_hooked_counter_add("vr.nclip.render.precise", 1);
        const double x0 = rec[0][0], y0 = rec[0][1], w0 = rec[0][2];
        const double x1 = rec[1][0], y1 = rec[1][1], w1 = rec[1][2];
        const double x2 = rec[2][0], y2 = rec[2][1], w2 = rec[2][2];
        // The determinant of the three (x, y, w) rows, which gives the orientation without
        // dividing by w. With every w = 1 it reduces to the NCLIP formula.
        const double d = x0 * (y1 * w2 - y2 * w1) - y0 * (x1 * w2 - x2 * w1) + w0 * (x1 * y2 - x2 * y1);
        if (sign_of(d) != 0 && sign_of(d) != sign_of(r)) {
            psx_mod_hooked_counter_add("vr.nclip.render.corrected", 1);
            // Only the sign is corrected, so the magnitude of the integer result is lost and MAC0
            // becomes 1 or -1. A zero determinant leaves r as it was.
            r = sign_of(d);
        }
    }
    psx_mod_hooked_counter_add(
        r > 0 ? "vr.nclip.render.positive" : r < 0 ? "vr.nclip.render.negative" : "vr.nclip.render.zero", 1);
    return r;
}

}  // namespace

namespace detail {
void nclip_memory_invalidate() {
    // The remembered integer results stay, so gte_nclip_remembered still reports them, while
    // gte_nclip_exact_sign goes back to the sign of its argument.
    s_nclip_last_precise_valid = false;
    s_nclip_previous_precise_valid = false;
    s_nclip_last_zero_safe = false;
}
}  // namespace detail

uint32_t gte_nclip(GTEState* s, unsigned) {
    const int64_t sx0 = lo16(s->SXY0), sy0 = hi16(s->SXY0);
    const int64_t sx1 = lo16(s->SXY1), sy1 = hi16(s->SXY1);
    const int64_t sx2 = lo16(s->SXY2), sy2 = hi16(s->SXY2);
    // Worked in 64 bits because full 16-bit coordinates can exceed 32 bits, which the flags below
    // must detect. The triangle (0,0), (10,0), (0,10) gives 10 * (10 - 0) = 100.
    const int64_t m = sx0 * (sy1 - sy2) + sx1 * (sy2 - sy0) + sx2 * (sy0 - sy1);
    // The overflow flags come from the integer value, so the sign corrections further down do not
    // change them.
    s->FLAG = m > std::numeric_limits<int32_t>::max() ? kFlagMac0Pos
              : m < std::numeric_limits<int32_t>::min() ? kFlagMac0Neg
                                                         : 0;
    int32_t r = int32_t(m);
    const bool allowed = side_effects_allowed();

    if (gte_geometry_correction_enabled() && allowed && !shadow_diff_active()) {
        const uint32_t sxy[3] = {s->SXY0, s->SXY1, s->SXY2};
        int64_t p = 0;
        if (pgxp_gte_nclip_precise(sxy, &p) && sign_of(p) != 0 && sign_of(p) != sign_of(r)) {
            const int culling = pgxp_culling();
            if (culling) {
                // Negating as unsigned avoids signed overflow for the most negative value.
                const uint64_t mag = p < 0 ? 0 - uint64_t(p) : uint64_t(p);
                // Drops 32 fraction bits with rounding: a p of -2.5 * 2^32 has magnitude
                // 0x280000000, which rounds to 3, so r becomes -3.
                uint64_t v = (mag + 0x80000000u) >> 32;
                // The lower bound of 1 keeps a sliver from rounding to 0 and losing the sign that
                // is being corrected.
                v = v < 1 ? 1 : v > 0x7FFFFFFF ? 0x7FFFFFFF : v;
                r = sign_of(p) * int32_t(v);
            }
            // The disagreement is reported even when culling is off and r was left alone.
            pgxp_note_nclip(1, culling);
        }
    }

    // The last evaluation moves to the previous slot before it is cleared, and the clearing must
    // come before evaluate_exact, which writes these fields only on success.
    s_nclip_previous_native = s_nclip_last_native;
    s_nclip_previous_precise_valid = allowed && s_nclip_last_precise_valid;
    s_nclip_previous_precise_sign = s_nclip_last_precise_sign;
    s_nclip_previous_horizontal_saturated = s_nclip_last_horizontal_saturated;
    s_nclip_previous_generation = s_nclip_last_generation;
    s_nclip_last_precise_valid = false;
    s_nclip_last_horizontal_saturated = false;
    s_nclip_last_zero_safe = false;
    // Remembered after the geometry correction but before the render-pass retest, so MAC0 can
    // differ from it when the retest changes the sign.
    s_nclip_last_native = r;

    if (g_device_gpu_services.ws_precise_nclip_enabled() && allowed && !evaluate_exact(s, r)) ++s_nclip_fallbacks;

    if (s_render_pose.projective != 0 && g_device_gpu_services.render_projective_enabled())
        r = render_pass_retest(s, r);

    s->MAC0 = r;
    s->FLAG = with_summary(s->FLAG);
    return s->FLAG;
}

namespace {
uint32_t average_z(GTEState* s, int64_t m) {
    s->FLAG = 0;
    // MAC0 keeps the low 32 bits even on overflow; only OTZ is clamped.
    s->MAC0 = int32_t(m);
    if (m > std::numeric_limits<int32_t>::max()) {
        s->OTZ = 0xFFFF;
        s->FLAG |= kFlagMac0Pos | kFlagSz;
    } else if (m < std::numeric_limits<int32_t>::min()) {
        s->OTZ = 0;
        s->FLAG |= kFlagMac0Neg | kFlagSz;
    } else {
        // Three depths of 1000 with ZSF3 = 1365 give 4095000 >> 12 = 999. The result can fit in
        // MAC0 and still exceed 16 bits, in which case only the SZ flag is raised.
        const int64_t v = m >> 12;
        if (v < 0 || v > 0xFFFF) s->FLAG |= kFlagSz;
        s->OTZ = uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
    }
    s->FLAG = with_summary(s->FLAG);
    // Unlike the other commands here, this returns OTZ when no flag is set and FLAG otherwise.
    return s->FLAG == 0 ? s->OTZ : s->FLAG;
}
}  // namespace

uint32_t gte_avsz3(GTEState* s, unsigned) {
    return average_z(s, (int64_t(s->SZ1) + s->SZ2 + s->SZ3) * s->ZSF3);
}

uint32_t gte_avsz4(GTEState* s, unsigned) {
    return average_z(s, (int64_t(s->SZ0) + s->SZ1 + s->SZ2 + s->SZ3) * s->ZSF4);
}

}  // namespace Vessik::GTE

using namespace Vessik::GTE;
using namespace Vessik::GTE::detail;

extern "C" {

int gte_nclip_exact_sign(int value, uint32_t site_pc) {
    const int s = sign_of(value);
    // The exact sign is used only if the tested value is the last NCLIP result. With a last result
    // of -3 and an exact sign of 1, value -3 answers 1, while value -4 answers -1.
    const bool used = s_nclip_exact_enabled && s_nclip_last_precise_valid && value == s_nclip_last_native;
    const int answer = used ? s_nclip_last_precise_sign : s;
    if (side_effects_allowed())
        touch(stat_entry(s_nclip_site, s_nclip_site_dropped, site_pc), used && answer != s ? 1 : 0, used ? 0 : 1);
    return answer;
}

bool gte_nclip_zero_positive(int value, uint32_t site_pc) {
    // Returns before the statistics, so speculation and replays leave the site table untouched.
    if (!side_effects_allowed()) return false;
    // Asks whether a zero result hides a front-facing triangle. Any nonzero value answers false,
    // and a zero must come from the last NCLIP, in the current generation, with every vertex
    // zero-safe.
    const bool consulted = value == 0 && s_nclip_last_native == 0 && s_nclip_exact_enabled &&
                           g_device_gpu_services.ws_precise_nclip_enabled() && s_nclip_last_precise_valid &&
                           s_nclip_last_zero_safe && s_nclip_last_generation == gte_precision_generation() &&
                           !shadow_diff_active();
    const bool answer = consulted && s_nclip_last_precise_sign > 0;
    touch(stat_entry(s_nclip_site, s_nclip_site_dropped, site_pc), consulted && answer ? 1 : 0, consulted ? 0 : 1);
    return answer;
}

namespace {
bool native_wide_sign(bool valid, bool saturated, int32_t native, uint32_t generation, int8_t sign, int value,
                      int* out_sign) {
    // On false, out_sign is left unwritten, so the caller must check the return value before using
    // it.
    if (!valid || !saturated || value != native || generation != gte_precision_generation() ||
        !side_effects_allowed())
        return false;
    if (out_sign) *out_sign = sign;
    return true;
}
}  // namespace

bool gte_nclip_native_wide_sign(int value, int* out_sign) {
    return native_wide_sign(s_nclip_last_precise_valid, s_nclip_last_horizontal_saturated, s_nclip_last_native,
                            s_nclip_last_generation, s_nclip_last_precise_sign, value, out_sign);
}
bool gte_nclip_native_wide_previous_sign(int value, int* out_sign) {
    // Keeps the answer for one NCLIP available after another has run, for code that tests the
    // first result only after the second command.
    return native_wide_sign(s_nclip_previous_precise_valid, s_nclip_previous_horizontal_saturated,
                            s_nclip_previous_native, s_nclip_previous_generation, s_nclip_previous_precise_sign, value,
                            out_sign);
}

void gte_nclip_exact_set_enabled(int on) { s_nclip_exact_enabled = on != 0; }
int gte_nclip_exact_enabled(void) { return s_nclip_exact_enabled; }

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    if (hits) *hits = s_nclip_precise_hits;
    if (fallbacks) *fallbacks = s_nclip_fallbacks;
    if (disagreements) *disagreements = s_nclip_disagreements;
}

int gte_nclip_func_stats(GteNclipStat* out, int capacity) { return copy_used(s_nclip_func, out, capacity); }
int gte_nclip_site_stats(GteNclipStat* out, int capacity) { return copy_used(s_nclip_site, out, capacity); }
uint32_t gte_nclip_func_dropped(void) { return s_nclip_func_dropped; }
uint32_t gte_nclip_site_dropped(void) { return s_nclip_site_dropped; }

void gte_nclip_remembered(int32_t* last, int32_t* previous) {
    if (last) *last = s_nclip_last_native;
    if (previous) *previous = s_nclip_previous_native;
}

// Empties both tables and their drop counts; the totals read through gte_nclip_precise_stats keep
// running.
void gte_nclip_stats_reset(void) {
    for (auto& e : s_nclip_func) e = {};
    for (auto& e : s_nclip_site) e = {};
    s_nclip_func_dropped = s_nclip_site_dropped = 0;
}

}  // extern "C"
