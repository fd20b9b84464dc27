// presentation_draw.cpp — draw lists (see presentation_draw.h): Sutherland–Hodgman clipping of each
// triangle in homogeneous coordinates against the near plane and the four viewport edges, on two
// fixed 10-vertex buffers, then a fan into screen triangles.
#include "runtime/gpu/gl/presentation_draw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Also bounds the arithmetic: the largest triangle buffer is 16777216 * 160 = 2684354560 bytes,
// which still fits 32 bits, and the running triangle count cannot wrap.
constexpr uint32_t kMaxCapacity = 16777216;
// Clipping a convex polygon against one plane adds at most one vertex, so a triangle has up to 3 +
// 5 = 8 after five planes. The rest is slack for rounding, and a full buffer refuses the list.
constexpr int kMaxPoly = 10;

// X, Y, W, u, v, r, g, b, a.
struct ClipVertex {
    // X and Y are screen position times depth W, not yet divided; the other values are plain, not
    // multiplied by W.
    double X, Y, W, u, v, r, g, b, a;
};

bool viewport_ok(const PresentationViewport* vp) {
    return vp && std::isfinite(vp->x0) && std::isfinite(vp->y0) && std::isfinite(vp->x1) && std::isfinite(vp->y1) &&
           vp->x0 < vp->x1 && vp->y0 < vp->y1;
}

// Signed distance of a vertex to clip plane `k` (inside when >= 0).
double plane_distance(int k, const ClipVertex& c, const PresentationViewport& vp, double near_z) {
    switch (k) {
        case 0: return c.W - near_z;
        // X / W >= x0 multiplied through by W, which avoids a division but holds only for positive
        // W. Plane 0 goes first to ensure that.
        case 1: return c.X - vp.x0 * c.W;
        case 2: return vp.x1 * c.W - c.X;
        case 3: return c.Y - vp.y0 * c.W;
        default: return vp.y1 * c.W - c.Y;
    }
}

// Does the divide by depth, so W = 4 gives q = 0.25. Values are tested after narrowing to float,
// since a finite double may not fit one. Nothing is written to out on failure.
int emit_vertex(const ClipVertex& c, PresentationTriVertex* out) {
    const double x = c.X / c.W, y = c.Y / c.W, q = 1.0 / c.W;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(q)) return 0;
    const float f[6] = {float(c.u), float(c.v), float(c.r), float(c.g), float(c.b), float(c.a)};
    for (float v : f)
        if (!std::isfinite(v)) return 0;
    out->x = x;
    out->y = y;
    out->q = q;
    out->u = f[0];
    out->v = f[1];
    out->r = f[2];
    out->g = f[3];
    out->b = f[4];
    out->a = f[5];
    return 1;
}

}  // namespace

struct PresentationDraw {
    PresentationSample* samples;
    PresentationTriangle* triangles;
    uint32_t sample_capacity, triangle_capacity;
    uint32_t count;
    // Set only when a whole list has succeeded, so triangles left half written by a refused build
    // are not handed out.
    uint32_t valid;
    uint32_t needed;
};

extern "C" {

PresentationDraw* psx_presentation_draw_create(uint32_t sample_capacity, uint32_t triangle_capacity) {
    if (!sample_capacity || sample_capacity > kMaxCapacity || !triangle_capacity || triangle_capacity > kMaxCapacity)
        return nullptr;
    // Zeroed memory lets destroy run on a half-built object: a buffer that was not obtained is
    // null, which free accepts.
    auto* d = static_cast<PresentationDraw*>(std::calloc(1, sizeof(PresentationDraw)));
    if (!d) return nullptr;
    d->samples = static_cast<PresentationSample*>(std::malloc(sizeof(PresentationSample) * sample_capacity));
    d->triangles = static_cast<PresentationTriangle*>(std::malloc(sizeof(PresentationTriangle) * triangle_capacity));
    if (!d->samples || !d->triangles) {
        psx_presentation_draw_destroy(d);
        return nullptr;
    }
    d->sample_capacity = sample_capacity;
    d->triangle_capacity = triangle_capacity;
    return d;
}

void psx_presentation_draw_destroy(PresentationDraw* d) {
    if (!d) return;
    std::free(d->samples);
    std::free(d->triangles);
    std::free(d);
}

int psx_presentation_draw_build(PresentationDraw* d, const PresentationScene* prev, const PresentationScene* cur,
                                double phase, const PresentationViewport* vp) {
    if (!d) return 0;
    // Cleared before the checks, so a refused call also drops the previous list.
    d->count = d->valid = d->needed = 0;
    if (!viewport_ok(vp)) return 0;
    PresentationView view;
    if (!psx_presentation_scene_sample(prev, cur, phase, &view, d->samples, d->sample_capacity)) return 0;
    // Passes the object's own sample buffer, which the callee recognises and does not copy onto
    // itself.
    return psx_presentation_draw_samples(d, d->samples, psx_presentation_scene_vertices(cur), &view, vp);
}

int psx_presentation_draw_samples(PresentationDraw* d, const PresentationSample* samples, uint32_t count,
                                  const PresentationView* view, const PresentationViewport* vp) {
    if (!d) return 0;
    d->count = d->valid = d->needed = 0;
    // An empty list is valid, even with null samples: it succeeds with no triangles.
    if (count > d->sample_capacity || count % 3 || (count && !samples) || !view || !viewport_ok(vp)) return 0;
    const double fx = view->focal_x, fy = view->focal_y, cx = view->centre_x, cy = view->centre_y, nz = view->near_z;
    if (!std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(nz) ||
        !(fx > 0) || !(fy > 0) || !(nz > 0))
        return 0;
    if (count && samples != d->samples) std::memcpy(d->samples, samples, sizeof(PresentationSample) * count);
    const PresentationSample* s = d->samples;
    uint32_t made = 0;
    bool overflow = false;
    ClipVertex buf[2][kMaxPoly];
    for (uint32_t t = 0; t < count; t += 3) {
        const PresentationSample& f = s[t];
        ClipVertex* poly = buf[0];
        int n = 3;
        for (int i = 0; i < 3; ++i) {
            const PresentationSample& a = s[t + i];
            // The three corners must agree on id, resource and mode, because the output triangle
            // takes them from the first corner. An id of 0 is refused.
            if (!a.id || a.id != f.id || a.resource != f.resource || a.mode != f.mode || a.mode > 7 ||
                !std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) || !std::isfinite(a.u) ||
                !std::isfinite(a.v))
                return 0;
            ClipVertex& c = poly[i];
            // The pinhole projection times depth: with fx = 2, x = 3, z = 4 and cx = 10, X is 46,
            // and 46 / 4 = 11.5 equals 2 * 3 / 4 + 10.
            c.X = a.x * fx + a.z * cx;
            c.Y = a.y * fy + a.z * cy;
            c.W = a.z;
            if (!std::isfinite(c.X) || !std::isfinite(c.Y)) return 0;
            c.u = a.u;
            c.v = a.v;
            // Red is the lowest byte and alpha the highest.
            c.r = double(a.colour & 255) / 255.0;
            c.g = double((a.colour >> 8) & 255) / 255.0;
            c.b = double((a.colour >> 16) & 255) / 255.0;
            c.a = double(a.colour >> 24) / 255.0;
        }
        const bool affine = f.mode & 4;
        for (int k = 0; k < 5 && n > 0; ++k) {
            ClipVertex* out = poly == buf[0] ? buf[1] : buf[0];
            int m = 0;
            for (int i = 0; i < n; ++i) {
                const ClipVertex& cur = poly[i];
                const ClipVertex& nxt = poly[(i + 1) % n];
                const double K = plane_distance(k, cur, *vp, nz), L = plane_distance(k, nxt, *vp, nz);
                if (K >= 0) {
                    if (m == kMaxPoly) return 0;
                    out[m++] = cur;
                }
                // Strict signs on both sides: a vertex exactly on the plane is already kept above
                // and must not yield a second, identical point.
                if ((K > 0 && L < 0) || (K < 0 && L > 0)) {
                    // Scaling by the larger distance keeps K - L from overflowing and leaves the
                    // ratio unchanged: K = 3, L = -1 gives 1 / (1 + 1/3) = 0.75.
                    const double mag = std::fmax(std::fabs(K), std::fabs(L));
                    const double P = (K / mag) / (K / mag - L / mag);
                    ClipVertex c;
                    c.X = cur.X + P * (nxt.X - cur.X);
                    c.Y = cur.Y + P * (nxt.Y - cur.Y);
                    c.W = cur.W + P * (nxt.W - cur.W);
                    if (!std::isfinite(c.W) || !(c.W > 0)) return 0;
                    // The next vertex's weight in screen space: colours (and affine texture
                    // coordinates) interpolate on screen, perspective texture coordinates in clip space.
                    const double S = nxt.W * P / c.W;
                    // With depths 1 and 3 and P = 0.5, the new depth is 2 and S = 3 * 0.5 / 2 =
                    // 0.75, so colour moves three quarters of the way while perspective u and v
                    // move half.
                    const double T = affine ? S : P;
                    c.u = cur.u + T * (nxt.u - cur.u);
                    c.v = cur.v + T * (nxt.v - cur.v);
                    c.r = cur.r + S * (nxt.r - cur.r);
                    c.g = cur.g + S * (nxt.g - cur.g);
                    c.b = cur.b + S * (nxt.b - cur.b);
                    c.a = cur.a + S * (nxt.a - cur.a);
                    if (m == kMaxPoly) return 0;
                    out[m++] = c;
                }
            }
            poly = out;
            n = m;
        }
        // A fan around vertex 0: five vertices give (0,1,2), (0,2,3) and (0,3,4). Fewer than three
        // give nothing, which is how a fully clipped triangle drops out.
        for (int i = 2; i < n; ++i) {
            // Past the capacity the loop counts without writing, so that the total needed is known
            // at the end.
            if (made >= d->triangle_capacity) {
                overflow = true;
                ++made;
                continue;
            }
            PresentationTriangle& tri = d->triangles[made];
            tri.key = f.id;
            tri.state = f.resource;
            tri.mode = f.mode;
            if (!emit_vertex(poly[0], &tri.v[0]) || !emit_vertex(poly[i - 1], &tri.v[1]) ||
                !emit_vertex(poly[i], &tri.v[2]))
                return 0;
            ++made;
        }
    }
    // With room for 10 and 14 made, needed becomes 14 while count and valid stay 0.
    if (overflow) {
        d->needed = made;
        return 0;
    }
    d->count = made;
    d->needed = made;
    d->valid = 1;
    return 1;
}

// The pointer is to the object's own buffer, which the next build overwrites. A successful empty
// list gives a non-null pointer with count 0, unlike a refused one.
const PresentationTriangle* psx_presentation_draw_triangles(const PresentationDraw* d, uint32_t* count) {
    if (!d || !d->valid) {
        if (count) *count = 0;
        return nullptr;
    }
    if (count) *count = d->count;
    return d->triangles;
}

uint32_t psx_presentation_draw_needed(const PresentationDraw* d) { return d ? d->needed : 0; }

}  // extern "C"
