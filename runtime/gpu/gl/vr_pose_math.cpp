// vr_pose_math.cpp — headset poses to the geometry engine's camera (see vr_pose_math.h).
#include "runtime/gpu/gl/vr_pose_math.h"

#include <cmath>

using vr_pose::matrix;

namespace {

// Engine axes from headset axes: S = diag(1, -1, -1).
constexpr double kS[3] = {1, -1, -1};

bool finite_all(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// NaN and infinity are refused along with scales outside 1..65536.
bool units_ok(double u) { return std::isfinite(u) && u >= 1 && u <= 65536; }

// Pose `other` in the frame of pose `frame`, in engine axes and units: rotation S (F^T O) S and
// translation units x S F^T (other_p - frame_p); false when a translation leaves +-65536.
bool relative(const double f[9], const double o[9], const double frame_p[3], const double other_p[3], double units,
              double rot[9], double t[3]) {
    // Indexing f by column applies its transpose, which is the inverse of a rotation. The two
    // signs flip each element whose row and column differ in handedness under S.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rot[i * 3 + j] = kS[i] * kS[j] * (f[i] * o[j] + f[3 + i] * o[3 + j] + f[6 + i] * o[6 + j]);
    const double d[3] = {other_p[0] - frame_p[0], other_p[1] - frame_p[1], other_p[2] - frame_p[2]};
    for (int i = 0; i < 3; ++i) {
        // With 100 units per metre and an unrotated frame, a point 2 m ahead has d[2] = -2 and
        // gives 100 x -1 x -2 = 200, positive because engine z points forward.
        t[i] = units * kS[i] * (f[i] * d[0] + f[3 + i] * d[1] + f[6 + i] * d[2]);
        // t may be partly filled when this fails, so callers pass local arrays and copy them out
        // only on success.
        if (!std::isfinite(t[i]) || std::fabs(t[i]) > 65536) return false;
    }
    return true;
}

}  // namespace

int vr_pose::matrix(const double q[4], double out[9]) {
    if (!q || !out || !finite_all(q, 4)) return 0;
    const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Written as a negated range so that an overflowed squared length is refused too. The lower
    // bound also keeps the divisions below away from zero.
    if (!(n2 >= 0.5 && n2 <= 1.5)) return 0;
    const double n = std::sqrt(n2);
    const double x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
    const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    for (int i = 0; i < 9; ++i) out[i] = m[i];
    return 1;
}

extern "C" {

int vr_pose_to_view(const double view_q[4], const double view_p[3], const double world_q[4], const double world_p[3],
                    const double fov[4], double units_per_meter, int width, int height, GteRenderPose* out) {
    double a[9], b[9];
    // The quaternions are not tested for null here because matrix does that itself.
    if (!out || !view_p || !world_p || !fov || !matrix(view_q, a) || !matrix(world_q, b)) return 0;
    if (!units_ok(units_per_meter) || height < 1 || height > 512 || width < 1 || width > 1024) return 0;
    if (!finite_all(view_p, 3) || !finite_all(world_p, 3)) return 0;
    // The bound lies just below a quarter turn (about 1.5708), where the tangent would grow
    // without limit.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(fov[i]) || std::fabs(fov[i]) >= 1.56) return 0;
    const double l = std::tan(fov[0]), r = std::tan(fov[1]), u = std::tan(fov[2]), d = std::tan(fov[3]);
    // Left must be below right and down below up, as signed angles. The minimum span of 0.05 caps
    // fx at 1024 / 0.05 = 20480, which still fits 16.16 fixed point in 32 bits.
    if (!(r - l > 0.05) || !(u - d > 0.05)) return 0;
    double rot[9], t[3];
    // The eye is the frame and the world is the pose expressed in it, so the result takes world
    // points to eye space.
    if (!relative(a, b, view_p, world_p, units_per_meter, rot, t)) return 0;
    const double fx = width / (r - l), fy = height / (u - d);
    // Offsets are measured from the picture centre. With width 320 and tangents -1 and 1, fx is
    // 160 and cx is 160 - 160 = 0; an asymmetric eye gives a non-zero offset.
    const double cx = -l * fx - width / 2.0, cy = u * fy - height / 2.0;
    // Up to 32767, an offset times 65536 still fits int32_t below.
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(cx) > 32767 || std::fabs(cy) > 32767) return 0;
    GteRenderPose p{};
    p.size = 176;
    // The integer elements hold 4096 for 1.0, and the same rotation goes unrounded into p.matrix.
    int32_t* q12[9] = {&p.m00, &p.m01, &p.m02, &p.m10, &p.m11, &p.m12, &p.m20, &p.m21, &p.m22};
    for (int i = 0; i < 9; ++i) {
        *q12[i] = int32_t(std::lround(rot[i] * 4096.0));
        p.matrix[i] = rot[i];
    }
    p.view_x = int32_t(std::lround(t[0]));
    p.view_y = int32_t(std::lround(t[1]));
    p.view_z = int32_t(std::lround(t[2]));
    p.projective = 1;
    p.reference_h = 0;
    p.focal_x = int32_t(std::lround(65536.0 * fx));
    p.focal_y = int32_t(std::lround(65536.0 * fy));
    p.offset_x = int32_t(std::lround(65536.0 * cx));
    p.offset_y = int32_t(std::lround(65536.0 * cy));
    p.use_matrix = 1;
    // Keeps the fraction that view_x, view_y and view_z lose to rounding.
    for (int i = 0; i < 3; ++i) p.translation[i] = t[i];
    *out = p;
    return 1;
}

// Works like the camera above but without a projection, and leaves both results as doubles.
int vr_pose_to_transform(const double a_q[4], const double a_p[3], const double b_q[4], const double b_p[3],
                         double units_per_meter, double out_rotation[9], double out_translation[3]) {
    double a[9], b[9];
    if (!a_p || !b_p || !out_rotation || !out_translation || !matrix(a_q, a) || !matrix(b_q, b)) return 0;
    if (!units_ok(units_per_meter) || !finite_all(a_p, 3) || !finite_all(b_p, 3)) return 0;
    double rot[9], t[3];
    // b comes first because it is the frame; swapping the pairs would give the inverse transform.
    if (!relative(b, a, b_p, a_p, units_per_meter, rot, t)) return 0;
    // Copied only now, so a refused translation leaves both outputs untouched.
    for (int i = 0; i < 9; ++i) out_rotation[i] = rot[i];
    for (int i = 0; i < 3; ++i) out_translation[i] = t[i];
    return 1;
}

}  // extern "C"
