/* psx_ws_site_math.h — the widescreen site answers that are plain arithmetic on the widening margin.
 *
 * At a listed code site the game's instruction is answered with a widened value. Most answers are a
 * formula of the instruction's inputs and the margin m (`psx_ws_x_margin`): the widescreen engine
 * computes them for interpreted code, and compiled game modules, which link nothing of the runtime,
 * compute them in place after asking the margin through their callback table. Both include this
 * header, so an interpreted and a compiled site answer alike. Each formula gives the game's own value
 * where the margin says widening is off (for those that apply at any margin, m = 0 is the game's value).
 *
 * Self-contained C++ (module sources include it through their contract header); pure functions with
 * internal linkage, so that a module exports none of them.
 */
#ifndef PSX_WS_SITE_MATH_H
#define PSX_WS_SITE_MATH_H

#include <stdint.h>

namespace psx_ws_math {

static inline int32_t s16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFFu); }
static inline int32_t positive(int32_t m) { return m > 0 ? m : 0; }

// SLTI against a right-edge bound: x < imm + m.
static inline uint32_t slti(uint32_t x, uint32_t imm, int32_t m) {
    return static_cast<int64_t>(static_cast<int32_t>(x)) < int64_t{s16(imm)} + m;
}
// SLTI against a left-edge bound: x < imm - m.
static inline uint32_t slti_lower(uint32_t x, uint32_t imm, int32_t m) {
    return static_cast<int64_t>(static_cast<int32_t>(x)) < int64_t{s16(imm)} - m;
}
// SLTIU range test of a screen X: (x + m) < (imm + 2m), unsigned.
static inline uint32_t sltiu(uint32_t x, uint32_t imm, int32_t m) {
    return static_cast<uint32_t>(s16(x) + m) < static_cast<uint32_t>(static_cast<int32_t>(imm) + 2 * m);
}
// SLTIU range test of a 16-bit vertex X.
static inline uint32_t vxrange(uint32_t x, uint32_t imm, int32_t m) {
    return ((x + static_cast<uint32_t>(m)) & 0xFFFFu) < static_cast<uint32_t>(s16(imm) + 2 * m);
}
// SLTU of a screen X against a bound, widened into a band that starts 4m left of the screen.
static inline uint32_t sltu_band(uint32_t x, uint32_t bound, int32_t m) {
    if (m <= 0) return x < bound;
    return -4 * m <= s16(x) && s16(x) < static_cast<int32_t>(bound);
}
// The left-edge branches on an X, and on an X held in the upper half.
static inline int bltz(uint32_t x, int32_t m) { return static_cast<int32_t>(x) < -m; }
static inline int bgez(uint32_t x, int32_t m) { return static_cast<int32_t>(x) >= -positive(m); }
static inline int bltz_hi(uint32_t x, int32_t m) {
    return static_cast<int64_t>(static_cast<int32_t>(x)) < -(int64_t{positive(m)} * 65536);
}
static inline int bgez_hi(uint32_t x, int32_t m) {
    return static_cast<int64_t>(static_cast<int32_t>(x)) >= -(int64_t{positive(m)} * 65536);
}
// LUI of a screen-X bound in the upper half: moved out by m on its side.
static inline uint32_t lui_hi(uint32_t imm, int32_t m) {
    if (m <= 0) return (imm & 0xFFFFu) << 16;
    const int32_t s = s16(imm);
    if (s == 0) return 0;
    return static_cast<uint32_t>(s > 0 ? s + m : s - m) << 16;
}
// A loaded packed screen XY whose X lies just off the screen is pulled onto its edge.
static inline uint32_t sxy_read_x(uint32_t sxy, int32_t width, int32_t m) {
    if (m <= 0) return sxy;
    const int32_t x = s16(sxy);
    if (x >= -m && x < 0) return sxy & 0xFFFF0000u;
    if (x >= width && x < width + m) return (sxy & 0xFFFF0000u) | (static_cast<uint32_t>(width - 1) & 0xFFFFu);
    return sxy;
}
// A loaded clip edge of 0 or the screen width moves out by m.
static inline uint32_t clip_edge_x(uint32_t x, int32_t edge, int32_t m) {
    if (m <= 0) return x;
    if (x == 0) return static_cast<uint32_t>(-m);
    if (static_cast<int32_t>(x) == edge) return static_cast<uint32_t>(edge + m);
    return x;
}
// SLTU of X values packed in the upper halves (a negative X never passes).
static inline uint32_t packed_x(uint32_t a, uint32_t b, int32_t m) {
    if (m > 0 && (a & 0xFFFFu) == 0 && (b & 0xFFFFu) == 0) {
        if (b == 0) return 0;
        if (b <= 0x0400FFFFu) {
            const int64_t x = s16(a >> 16) + int64_t{m};
            return static_cast<uint64_t>(x) < static_cast<uint64_t>((b >> 16) + 2 * int64_t{m});
        }
    }
    return a < b;
}
// The margin a bias or range site adds: m and the activation guard band while widening, else 0.
static inline int32_t activation(int32_t m, int32_t guard) { return m > 0 ? m + guard : 0; }
// SUBU from $zero (negation) of an X, widened by m.
static inline uint32_t negsub(uint32_t x, int32_t m) { return 0u - (static_cast<uint32_t>(m) + x); }

}  // namespace psx_ws_math

#endif
