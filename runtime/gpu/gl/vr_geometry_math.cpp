// vr_geometry_math.cpp — bounded inverse, box-in-view and ray-box tests (see vr_geometry_math.h).
#include "runtime/gpu/gl/vr_geometry_math.h"

#include <algorithm>
#include <cmath>

namespace {

bool finite_all(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

extern "C" {

// Divides the adjugate by the determinant. The result is built in a local array, so out may be the
// same array as m.
int psx_vr_inverse3x3(const double m[9], const double limits[3], double out[9]) {
    if (!m || !limits || !out || !finite_all(m, 9)) return 0;
    // A minimum of 0 is accepted. A zero determinant then passes the range test, but its
    // non-finite quotients are refused in the loop below.
    if (!std::isfinite(limits[0]) || limits[0] < 0) return 0;
    if (!(limits[1] > 0) || !(limits[2] > 0)) return 0;  // NaN fails both
    const double det = m[1] * (m[5] * m[6] - m[3] * m[8]) + m[0] * (m[4] * m[8] - m[5] * m[7]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (!std::isfinite(det) || std::fabs(det) < limits[0] || std::fabs(det) > limits[1]) return 0;
    const double adj[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                           m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                           m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    double inv[9];
    for (int i = 0; i < 9; ++i) {
        inv[i] = adj[i] / det;
        if (!std::isfinite(inv[i]) || std::fabs(inv[i]) > limits[2]) return 0;
    }
    std::copy(inv, inv + 9, out);
    return 1;
}

// Moves the eight corners through model and view space and asks, for each plane, whether at least
// one corner is on the inner side. A box can pass every plane and still miss the view, so 1 means
// "perhaps visible", while 0 is certain.
int psx_vr_box_visible(const int16_t box[6], const double mr[9], const double mt[3], const double vr[9],
                       const double vt[3], double scale_x, double scale_y, double centre_x, double centre_y, int width,
                       int height) {
    if (!box || !mr || !mt || !vr || !vt || width <= 0 || height <= 0) return -1;
    if (!finite_all(mr, 9) || !finite_all(mt, 3) || !finite_all(vr, 9) || !finite_all(vt, 3)) return -1;
    const double scalars[4] = {scale_x, scale_y, centre_x, centre_y};
    if (!finite_all(scalars, 4) || scale_x <= 0 || scale_y <= 0) return -1;
    for (int a = 0; a < 3; ++a)
        if (box[3 + a] < box[a]) return -1;
    bool plane[5] = {};
    for (int k = 0; k < 8; ++k) {
        // Each bit of k picks minimum or maximum on one axis: k = 5 takes maximum x, minimum y and
        // maximum z.
        const double c[3] = {double(box[(k & 1) ? 3 : 0]), double(box[(k & 2) ? 4 : 1]), double(box[(k & 4) ? 5 : 2])};
        double w[3], v[3];
        for (int i = 0; i < 3; ++i) w[i] = mr[i * 3] * c[0] + mr[i * 3 + 1] * c[1] + mr[i * 3 + 2] * c[2] + mt[i];
        for (int i = 0; i < 3; ++i) v[i] = vr[i * 3] * w[0] + vr[i * 3 + 1] * w[1] + vr[i * 3 + 2] * w[2] + vt[i];
        // One corner beyond these limits makes the whole answer -1, not 0, so a caller must not
        // read it as "outside".
        if (!finite_all(v, 3) || std::fabs(v[0]) >= 32760 || std::fabs(v[1]) >= 32760 || std::fabs(v[2]) >= 65530)
            return -1;
        const double x = scale_x * v[0], y = scale_y * v[1], z = v[2];
        plane[0] |= z >= -1;
        // This is x / z + centre_x >= -2 multiplied by z, which avoids dividing by a depth near
        // zero. With centre_x 160 and z 1000, x = -161000 (column -1) gives 1000 and passes, while
        // -163000 (column -3) gives -1000 and fails.
        plane[1] |= x + (centre_x + 2) * z >= -2;
        plane[2] |= (width - centre_x + 2) * z - x >= -2;
        plane[3] |= y + (centre_y + 2) * z >= -2;
        plane[4] |= (height - centre_y + 2) * z - y >= -2;
    }
    return std::all_of(plane, plane + 5, [](bool b) { return b; }) ? 1 : 0;
}

// Narrows [t_min, t_max] by the slab of each axis in turn. Distances are multiples of direction,
// which is not normalised here.
int psx_vr_ray_box(const double origin[3], const double direction[3], const int16_t box[6], double t_min, double t_max,
                   double* t_hit) {
    if (!origin || !direction || !box || !t_hit) return 0;
    if (!finite_all(origin, 3) || !finite_all(direction, 3) || !std::isfinite(t_min) || !std::isfinite(t_max) ||
        t_min > t_max)
        return 0;
    for (int a = 0; a < 3; ++a) {
        const double lo = box[a], hi = box[3 + a];
        if (hi < lo) return 0;
        // A ray almost parallel to the slab would need a division by nearly zero. It either lies
        // between the two faces and leaves the interval alone, or misses.
        if (std::fabs(direction[a]) < 1e-9) {
            if (origin[a] < lo || origin[a] > hi) return 0;
            continue;
        }
        const double inv = 1.0 / direction[a];
        const double t1 = (hi - origin[a]) * inv, t2 = (lo - origin[a]) * inv;
        // The sign of the direction decides which face comes first, hence the min and max. From 0
        // with direction 2, a slab 10..20 gives 5..10.
        t_min = std::max(t_min, std::min(t1, t2));
        t_max = std::min(t_max, std::max(t1, t2));
        // Only an empty interval misses, so a ray that just touches an edge still hits. One that
        // starts inside the box reports the t_min passed in.
        if (t_min > t_max) return 0;
    }
    *t_hit = t_min;
    return 1;
}

}  // extern "C"
