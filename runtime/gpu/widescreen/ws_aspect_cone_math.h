// ws_aspect_cone_math.h — the arithmetic of angle and cone widening: a Q12 view half-angle widened
// by the widescreen factor (160 + m) / 160 on its tangent, and whether a point relative to the
// camera lies inside a view cone whose side extent is widened by that factor. Pure functions.
#pragma once

#include <cstdint>

extern "C" {

// Q12 turns (4096 a full circle; a half-angle is valid in 1..1023): angle 0 or m <= 0 answer the
// angle, angles above 1023 (as unsigned) answer 1023, the rest the widened angle in 1..1023.
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t m);
// (x, y, z) relative to the camera, (f0, f1, f2) the forward vector in Q12, cos_q10 the cone's
// half-angle cosine in Q10 (valid in 1..1023), margin on the 320-pixel scale (>= 0).
int psx_ws_aspect_cone_contains(int32_t x, int32_t y, int32_t z, int32_t f0, int32_t f1, int32_t f2, int32_t cos_q10,
                                int32_t margin);

}  // extern "C"
