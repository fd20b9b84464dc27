// gte_rtp.cpp — perspective projection (RTPS, RTPT): the hardware's fixed-point transform and
// Newton-Raphson division, plus the picture enhancements that meet it there (widescreen squeeze,
// sky-dome expansion, field-of-view scale, the render pose of extra render passes, precise
// positions for PGXP, the presentation FIFO and the post-effects record). With every enhancement
// off the result is the hardware's, quirks included.
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "runtime/devices/gpu_services.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_internal.h"
#include "runtime/devices/pgxp.h"
#include "runtime/netplay/netplay_hooks.h"

namespace Vessik::GTE {

using namespace detail;

namespace {

uint8_t s_gte_div_table[257];
bool s_gte_div_table_init = false;
bool s_fov_netplay_warned = false;

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

// Products in 64-bit two's complement (values far outside the console's range wrap, never trap).
inline int64_t mul64(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }

inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

bool is_dome_site(uint32_t pc) {
    for (int i = 0; i < s_ws_dome_call_sites_n; ++i)
        if (s_ws_dome_call_sites[i] == pc) return true;
    return false;
}

// The horizontal scale of step "widescreen": squeeze, dome expansion or none.
struct HorizontalScale {
    int num = 1, den = 1;
    int widened = 0;  // a full word: a byte here costs a store-forwarding stall on every vertex
};

// Far geometry under the dome expansion: the dome factor at or beyond the far threshold.
HorizontalScale dome_check(int sz3) {
    if (s_ws_dome_num == s_ws_dome_den || g_device_gpu_services.ws_present_native_43()) return {};
    if (far_test(sz3)) return {s_ws_dome_num, s_ws_dome_den, 0};
    return {};
}

HorizontalScale dome_rule(int sz3) { return s_ws_dome_on ? dome_check(sz3) : HorizontalScale{}; }

HorizontalScale choose_scale(int sz3) {
    if (s_ws_xnum == s_ws_xden) return dome_rule(sz3);
    const bool narrow = g_device_gpu_services.ws_present_native_43() != 0;
    // A dome call site (the call sits at ra - 8) and a native 4:3 picture are never squeezed.
    if (is_dome_site((s_gte_caller_ra - 8) & 0x1FFFFFFFu) || narrow) return dome_rule(sz3);
    if (!s_ws_suppress || !far_test(sz3)) return {s_ws_xnum, s_ws_xden, 1};
    return s_ws_dome_on ? dome_check(sz3) : HorizontalScale{};
}

}  // namespace

uint8_t gte_div_table(unsigned i) {
    if (!s_gte_div_table_init) {
        for (int k = 0; k <= 256; ++k) {
            const int v = (0x40000 / (k + 0x100) + 1) / 2 - 0x101;
            s_gte_div_table[k] = uint8_t(v > 0 ? v : 0);
        }
        s_gte_div_table_init = true;
    }
    return i <= 256 ? s_gte_div_table[i] : 0;
}

uint32_t gte_divide(uint32_t h, uint16_t sz3, uint32_t* flag) {
    if (h < 2u * sz3) {
        const int n = std::countl_zero(sz3);
        const uint64_t num = uint64_t(h) << n;
        const uint32_t d = uint32_t(sz3) << n;  // 0x8000..0xFFFF
        const uint32_t u = gte_div_table((d - 0x7FC0) >> 7) + 0x101;
        const uint32_t d1 = (0x2000080u - d * u) >> 8;
        const uint32_t d2 = (0x0000080u + d1 * u) >> 8;
        const uint64_t q = (num * d2 + 0x8000) >> 16;
        return q > 0x1FFFF ? 0x1FFFFu : uint32_t(q);
    }
    *flag |= kFlagDiv;
    return 0x1FFFF;
}

uint32_t gte_scaled_h(uint16_t h) {
    if (s_h_scale_num == s_h_scale_den) return h;
    return gte_scaled_h_in_session(h, psx_netplay_active() != 0);
}

uint32_t gte_scaled_h_in_session(uint16_t h, bool netplay_active) {
    if (s_h_scale_num == s_h_scale_den) return h;
    if (h == 0) return 0;
    if (netplay_active) {
        // Both peers must project alike, so the player's field of view gives way.
        if (!s_fov_netplay_warned) {
            s_fov_netplay_warned = true;
            std::fprintf(stderr, "vessik: fov_scale ignored while netplay is active\n");
        }
        return h;
    }
    const int64_t v = int64_t(h) * s_h_scale_num / s_h_scale_den;
    return uint32_t(clamp64(v, 1, 0xFFFF));
}

void gte_rtps_internal(GTEState* s, const int16_t* v, bool last, unsigned command) {
    const int sh = shift_of(command);
    const bool sf = sh != 0;
    const bool lm = lm_of(command);
    const bool outside = s_gte_replay_sandbox == 0;
    const GteRenderPose& pose = s_render_pose;

    const bool projective = pose.projective != 0 && g_device_gpu_services.render_projective_enabled() != 0;
    const bool use_matrix = projective && pose.use_matrix != 0;
    const bool rotate = s_render_rotate;

    int64_t tr[3] = {s->TRX, s->TRY, s->TRZ};
    if (!use_matrix && !rotate)
        for (int i = 0; i < 3; ++i) tr[i] += s_render_view[i];

    // The overflow flags follow the 44-bit running sums, each wrapped before the next term (the start
    // term too: with a view offset added, TR * 4096 alone can leave the range). The values are the
    // exact sums: the MAC registers read alike from either (they keep no bit above 43). The depth is
    // the hardware's 44-bit sum, the last term wrapped as well: a depth row that passes 2^43 reads
    // as negative there, so SZ3 saturates to 0 and the division overflows.
    int64_t sum[3], chain[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t start = mul64(tr[i], 4096), a = int64_t(s->RT[i][0]) * v[0], b = int64_t(s->RT[i][1]) * v[1],
                      c = int64_t(s->RT[i][2]) * v[2];
        int64_t t = check44(s, i + 1, start);
        t = check44(s, i + 1, wrap44(t) + a);
        t = check44(s, i + 1, wrap44(t) + b);
        chain[i] = wrap44(t) + c;
        sum[i] = start + a + b + c;
    }

    int64_t xp = sum[0], yp = sum[1], zp = sum[2];
    if (rotate) {
        const int64_t x = sum[0], y = sum[1], z = sum[2];
        xp = ((mul64(pose.m00, x) + mul64(pose.m01, y) + mul64(pose.m02, z)) >> 12) + mul64(s_render_view[0], 4096);
        yp = ((mul64(pose.m10, x) + mul64(pose.m11, y) + mul64(pose.m12, z)) >> 12) + mul64(s_render_view[1], 4096);
        zp = ((mul64(pose.m20, x) + mul64(pose.m21, y) + mul64(pose.m22, z)) >> 12) + mul64(s_render_view[2], 4096);
    }
    if (use_matrix) {
        const double x = double(sum[0]), y = double(sum[1]), z = double(sum[2]);
        const double* m = pose.matrix;
        xp = std::llround(m[0] * x + m[1] * y + m[2] * z + pose.translation[0] * 4096.0);
        yp = std::llround(m[3] * x + m[4] * y + m[5] * z + pose.translation[1] * 4096.0);
        zp = std::llround(m[6] * x + m[7] * y + m[8] * z + pose.translation[2] * 4096.0);
    }

    const bool posed = rotate || use_matrix;
    check44(s, 1, posed ? xp : chain[0]);
    check44(s, 2, posed ? yp : chain[1]);
    check44(s, 3, posed ? zp : chain[2]);
    s->MAC1 = int32_t(xp >> sh);
    s->MAC2 = int32_t(yp >> sh);
    s->MAC3 = int32_t(zp >> sh);
    s->IR1 = sat_ir(s, 1, s->MAC1, lm);
    s->IR2 = sat_ir(s, 2, s->MAC2, lm);

    // IR3 is clamped from MAC3, but its flag follows the depth (always shifted by 12; the exact and
    // the wrapped sum lie outside its range alike).
    const int64_t z12 = zp >> 12;
    const int64_t depth = (posed ? zp : wrap44(chain[2])) >> 12;
    s->SZ0 = s->SZ1;
    s->SZ1 = s->SZ2;
    s->SZ2 = s->SZ3;
    s->IR3 = int16_t(clamp64(s->MAC3, lm ? 0 : -0x8000, 0x7FFF));
    if (z12 < -0x8000 || z12 > 0x7FFF) s->FLAG |= kFlagIr3;
    if (depth < 0 || depth > 0xFFFF) s->FLAG |= kFlagSz;
    s->SZ3 = uint16_t(clamp64(depth, 0, 0xFFFF));

    const uint32_t hs = gte_scaled_h(s->H);
    const uint32_t q = gte_divide(hs, s->SZ3, &s->FLAG);

    int64_t px = int64_t(s->IR1) * q;
    const HorizontalScale scale = choose_scale(s->SZ3);
    if (scale.num != 1 || scale.den != 1) px = mul64(px, scale.num) / scale.den;

    if (outside) {
        if (dome_probe_wants(s->SZ3)) dome_probe_note(s->SZ3);
        postfx_publish_if_changed(s->H, s->OFX, s->OFY);
    }

    int64_t X = px + s->OFX;
    int64_t Y = int64_t(s->IR2) * q + s->OFY;

    bool pose_projected = false;
    if (pose.projective != 0 && s->SZ3 != 0) {
        int64_t qx = mul64(s->IR1, pose.focal_x) / s->SZ3;
        int64_t qy = mul64(s->IR2, pose.focal_y) / s->SZ3;
        if (pose.reference_h != 0) {
            qx = mul64(qx, hs) / int64_t(pose.reference_h);
            qy = mul64(qy, hs) / int64_t(pose.reference_h);
        }
        X = int64_t(s->OFX) + pose.offset_x + qx;
        Y = int64_t(s->OFY) + pose.offset_y + qy;
        pose_projected = true;
        if (projective && sf && !lm && zp >= 0x1000) {
            const double d = pose.reference_h == 0 ? 1.0 : double(hs) / double(pose.reference_h);
            X = int64_t(pose.offset_x) + s->OFX + std::llround(double(pose.focal_x) * double(xp) / double(zp) * d);
            Y = int64_t(s->OFY) + pose.offset_y + std::llround(double(pose.focal_y) * double(yp) / double(zp) * d);
        }
    }

    if (X > kInt32Max) s->FLAG |= kFlagMac0Pos;
    else if (X < kInt32Min) s->FLAG |= kFlagMac0Neg;
    if (Y > kInt32Max) s->FLAG |= kFlagMac0Pos;
    else if (Y < kInt32Min) s->FLAG |= kFlagMac0Neg;
    const int64_t sx = X >> 16, sy = Y >> 16;
    if (sx < -0x400 || sx > 0x3FF) s->FLAG |= kFlagSx2;
    if (sy < -0x400 || sy > 0x3FF) s->FLAG |= kFlagSy2;
    const int32_t sx2 = int32_t(clamp64(sx, -0x400, 0x3FF));
    const int32_t sy2 = int32_t(clamp64(sy, -0x400, 0x3FF));

    s->SXY0 = s->SXY1;
    s->SXY1 = s->SXY2;
    s->SXY2 = s->SXYP = (uint32_t(sy2) << 16) | (uint32_t(sx2) & 0xFFFF);

    if (outside && s_presentation_capture) {
        s_presentation_fifo[0] = s_presentation_fifo[1];
        s_presentation_fifo[1] = s_presentation_fifo[2];
        const double h = double(hs);
        s_presentation_fifo[2] = {h * scale.num / scale.den,
                                  h,
                                  s->OFX / 65536.0,
                                  s->OFY / 65536.0,
                                  h / 2 > 1.0 ? h / 2 : 1.0,
                                  s->SXY2,
                                  s->SZ3,
                                  uint8_t(sf && !lm && !pose_projected)};
    }

    g_device_gpu_services.ws_note_gte_sxy(sx2, sy2);

    if (outside) {
        const int32_t xc = int32_t(clamp64(X, -0x10000000, 0x0FFFFFFF));
        const int32_t yc = int32_t(clamp64(Y, -0x10000000, 0x0FFFFFFF));
        if (pose_projected) {
            pgxp_gte_push_sxy(xc, yc, s->SZ3, s->SXY2);
        } else if (pgxp_preserve_projection() && pgxp_active()) {
            int32_t ppx = 0, ppy = 0;
            const int r = pgxp_project_precise(xp, yp, zp, sh, s->IR1, s->IR2, s->SZ3, hs, s->OFX, s->OFY, scale.num,
                                               scale.den, &ppx, &ppy);
            if (r == 2) {
                pgxp_gte_push_sxy(ppx, ppy, s->SZ3, s->SXY2);
                pgxp_gte_mark_unclamped(int32_t(clamp64(z12, kInt32Min, kInt32Max)));
            } else if (r == 1 && pgxp_ppp_accept(ppx, ppy, s->SXY2)) {
                pgxp_gte_push_sxy(ppx, ppy, s->SZ3, s->SXY2);
            } else {
                pgxp_gte_push_sxy(xc, yc, s->SZ3, s->SXY2);
            }
        } else {
            pgxp_gte_push_sxy(xc, yc, s->SZ3, s->SXY2);
        }

        // Projection records go with unclamped, shifted results only.
        const bool tracking = sf && !lm && (!pose_projected || projective) && pgxp_projection_tracking();
        if (!pose_projected && tracking) {
            const float f = float(hs);
            float fx = float(s->MAC1) * f;
            if (scale.widened)
                fx *= float(s_ws_xnum) / float(s_ws_xden);
            else if (s_ws_dome_on && s_ws_dome_num != s_ws_dome_den && !g_device_gpu_services.ws_present_native_43() &&
                     s->SZ3 >= s_ws_far_threshold)
                fx *= float(s_ws_dome_num) / float(s_ws_dome_den);
            const float zf = float(z12);
            const float record[4] = {float(s->OFX) / 65536.0f * zf + fx, float(s->OFY) / 65536.0f * zf + float(s->MAC2) * f,
                                     zf, f * 0.5f};
            pgxp_gte_set_projection(record);
        }
        geometry_correction_record(sx2, sy2, int32_t(X), int32_t(Y));
        if (projective && tracking) {
            const double zf = double(zp) / 4096.0;
            const double d = pose.reference_h == 0 ? 1.0 : double(hs) / double(pose.reference_h);
            const float record[4] = {
                float((double(pose.offset_x) + s->OFX) / 65536.0 * zf + d * pose.focal_x / 65536.0 * double(xp) / 4096.0),
                float((double(pose.offset_y) + s->OFY) / 65536.0 * zf + d * pose.focal_y / 65536.0 * double(yp) / 4096.0),
                float(zf), 1.0f};
            pgxp_gte_set_projection(record);
        }
    }

    if (last) {
        const int64_t mac0 = int64_t(s->DQB) + int64_t(s->DQA) * q;
        s->MAC0 = int32_t(mac0);
        if (mac0 > kInt32Max) {
            s->FLAG |= kFlagMac0Pos | kFlagIr0;
            s->IR0 = 0x1000;
        } else if (mac0 < kInt32Min) {
            s->FLAG |= kFlagMac0Neg | kFlagIr0;
            s->IR0 = 0;
        } else {
            const int64_t ir0 = mac0 >> 12;
            if (ir0 < 0 || ir0 > 0x1000) s->FLAG |= kFlagIr0;
            s->IR0 = int16_t(clamp64(ir0, 0, 0x1000));
        }
    }
}

uint32_t gte_rtps(GTEState* s, unsigned command) {
    s->FLAG = 0;
    gte_rtps_internal(s, s->V0, true, command);
    s->FLAG = with_summary(s->FLAG);
    return s->FLAG;
}

uint32_t gte_rtpt(GTEState* s, unsigned command) {
    s->FLAG = 0;
    gte_rtps_internal(s, s->V0, false, command);
    gte_rtps_internal(s, s->V1, false, command);
    gte_rtps_internal(s, s->V2, true, command);
    s->FLAG = with_summary(s->FLAG);
    return s->FLAG;
}

}  // namespace Vessik::GTE
