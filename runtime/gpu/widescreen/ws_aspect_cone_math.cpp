// ws_aspect_cone_math.cpp — angle and cone widening arithmetic (see ws_aspect_cone_math.h), in double
// precision.
#include "runtime/gpu/widescreen/ws_aspect_cone_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

extern "C" {

int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t m) {
    if (angle == 0 || m <= 0) return angle;
    if (static_cast<uint32_t>(angle) > 1023) return 1023;
    constexpr double kTurn = 2.0 * std::numbers::pi;
    const double widened = std::atan((m + 160.0) / 160.0 * std::tan(angle * kTurn / 4096.0)) * 4096.0 / kTurn;
    return std::clamp(static_cast<int32_t>(std::round(widened)), 1, 1023);
}

int psx_ws_aspect_cone_contains(int32_t x, int32_t y, int32_t z, int32_t f0, int32_t f1, int32_t f2, int32_t cos_q10,
                                int32_t margin) {
    if (cos_q10 < 1 || cos_q10 > 1023 || margin < 0) return 0;
    const double px = x, py = y, pz = z, a = f0, b = f1, c = f2;
    const double o = std::sqrt(a * a + b * b);  // hypot without its overflow care: the inputs are 16-bit
    if (o < 1) return 0;
    const double depth = (a * px + b * py + c * pz) / 4096.0;
    if (depth <= 0) return 0;  // behind the camera
    const double q = cos_q10 / 1024.0;
    const double half = depth * std::sqrt((1 - q * q) / (q * q));
    const double cross = std::fabs((a * c * px - o * o * pz + b * c * py) / (4096.0 * o));
    if (cross > half) return 0;
    const double side = std::fabs((b * px - a * py) / o);
    return (margin + 160.0) / 160.0 * half >= side;  // only the side extent widens
}

}  // extern "C"
