// Presentation scenes and draw lists: building and refusing frames, sampling two frames at phases
// 0, 1 and 0.5 (interpolated only where both frames agree), the pose mathematics, the timing
// helpers, and near-plane and edge clipping of a table of triangles with their fan counts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/gpu/gl/presentation_draw.h"
#include "runtime/gpu/gl/presentation_scene.h"

namespace {

// A translation, the unit quaternion with qw first, and three scales of 1. Tests that need a turn
// or a scale overwrite single fields afterwards.
PresentationPose identity_pose(double tx = 0, double ty = 0, double tz = 0) {
    return PresentationPose{tx, ty, tz, 1, 0, 0, 0, 1, 1, 1};
}

// The camera sits at the origin and looks along +z; what is not set here stays zero. A point lands
// on screen at focal · x / z, so with the default 100 a point at x 1 and depth 4 comes out at 25.
PresentationView plain_view(double focal = 100) {
    PresentationView v{};
    v.pose = identity_pose();
    v.focal_x = v.focal_y = focal;
    v.near_z = 1;
    return v;
}

// Owns one scene for the length of a test, so an ASSERT that returns early still frees it. Pass it
// by reference: a copy would destroy the same scene twice.
struct Frame {
    PresentationScene* s = psx_presentation_scene_create(8, 64, 4, 64);
    ~Frame() { psx_presentation_scene_destroy(s); }
};

// A right triangle with legs of 1, flat at depth z. Because the depth is the same in all three
// vertices, a sampled z tells which frame, or which mixture of frames, it came from.
std::vector<PresentationVertex> tri(double z, double x0 = 0) {
    return {{x0, 0, z, 0, 0, 0xFF0000FF, 0}, {x0 + 1, 0, z, 1, 0, 0xFF00FF00, 0}, {x0, 1, z, 0, 1, 0xFFFF0000, 0}};
}

// The object only points into v, so the vector has to live until the append call is done. The
// resource index stays at the zero of the initialiser, which is the index begin() gets for its
// blob. Equal ids also agree in identity here, unless a test changes a further word.
PresentationObject object(uint64_t id, const std::vector<PresentationVertex>& v, const PresentationPose& pose,
                          uint32_t mode = 0) {
    PresentationObject o{};
    o.id = id;
    o.identity[0] = 7;
    o.pose = pose;
    o.vertices = v.data();
    o.vertex_count = uint32_t(v.size());
    o.mode = mode;
    return o;
}

// Begins a frame with one resource.
void begin(Frame& f, uint64_t time, const PresentationView& v = plain_view()) {
    ASSERT_EQ(psx_presentation_scene_begin(f.s, 1, time, &v), 1);
    const uint32_t blob = 0xABCD;
    // Starts at 9 so that the check for 0 shows the call really wrote the index.
    uint32_t index = 9;
    ASSERT_EQ(psx_presentation_scene_resource(f.s, &blob, sizeof blob, &index), 1);
    ASSERT_EQ(index, 0u);
}

TEST(PresScene, RefusedCallsFailTheFrame) {
    Frame f;
    ASSERT_NE(f.s, nullptr);
    // No scene comes back for a first capacity of 0, nor for 1048577, which is 2^20 + 1.
    EXPECT_EQ(psx_presentation_scene_create(0, 1, 1, 1), nullptr);
    EXPECT_EQ(psx_presentation_scene_create(1048577, 1, 1, 1), nullptr);
    PresentationView bad = plain_view();
    // A view pose has to be unscaled: a factor of 2 on one axis is enough for begin to refuse it,
    // and the seal that follows fails as well.
    bad.pose.sx = 2;
    EXPECT_EQ(psx_presentation_scene_begin(f.s, 1, 0, &bad), 0);
    EXPECT_EQ(psx_presentation_scene_seal(f.s), 0);

    // A resource index before any resource was added.
    const PresentationView v = plain_view();
    ASSERT_EQ(psx_presentation_scene_begin(f.s, 1, 0, &v), 1);
    const auto verts = tri(10);
    const PresentationObject o = object(5, verts, identity_pose());
    // The object itself is good. The same one is accepted further down, once begin() has added
    // resource 0.
    EXPECT_EQ(psx_presentation_scene_append(f.s, &o), 0);
    EXPECT_EQ(psx_presentation_scene_seal(f.s), 0);

    // A duplicate id fails and the seal after it too.
    begin(f, 0);
    EXPECT_EQ(psx_presentation_scene_append(f.s, &o), 1);
    EXPECT_EQ(psx_presentation_scene_append(f.s, &o), 0);
    EXPECT_EQ(psx_presentation_scene_seal(f.s), 0);

    // Vertex counts that are not a multiple of 3, and non-finite vertices.
    begin(f, 0);
    PresentationObject four = o;
    // A count of 2 stays within the three vertices behind the pointer, so the count alone causes
    // the refusal. A refused append spoils the whole frame, which is why each attempt here starts
    // with a new begin.
    four.vertex_count = 2;
    EXPECT_EQ(psx_presentation_scene_append(f.s, &four), 0);
    begin(f, 0);
    auto nan = verts;
    // One bad texture coordinate is enough, even with every position finite.
    nan[1].u = NAN;
    const PresentationObject n = object(6, nan, identity_pose());
    EXPECT_EQ(psx_presentation_scene_append(f.s, &n), 0);

    // A good frame: sealed, its blob readable.
    begin(f, 0);
    // The earlier failures leave nothing behind: the same scene object takes a complete frame
    // after a new begin.
    ASSERT_EQ(psx_presentation_scene_append(f.s, &o), 1);
    ASSERT_EQ(psx_presentation_scene_seal(f.s), 1);
    EXPECT_EQ(psx_presentation_scene_vertices(f.s), 3u);
    uint64_t len = 0;
    const void* blob = psx_presentation_scene_resource_data(f.s, 0, &len);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(*static_cast<const uint32_t*>(blob), 0xABCDu);
}

TEST(PresScene, SamplesInterpolateOnlyWhereBothFramesAgree) {
    Frame a, b;
    // Depth 10 marks the earlier frame and depth 20 the current one, so a sampled z of 15 means an
    // even mixture.
    const auto va = tri(10), vb = tri(20);
    begin(a, 100);
    begin(b, 200);
    // Object 1 moves and is interpolated; object 2 is marked never to interpolate; object 3 changes
    // its identity word; object 4 exists only in the current frame.
    const PresentationObject a1 = object(1, va, identity_pose(0, 0, 0));
    const PresentationObject b1 = object(1, vb, identity_pose(10, 0, 0));
    const PresentationObject a2 = object(2, va, identity_pose());
    // The flag stands only on the current frame's object; the earlier one does not carry it, and
    // that already suffices.
    const PresentationObject b2 = object(2, vb, identity_pose(), PRES_OBJ_NO_INTERP);
    PresentationObject a3 = object(3, va, identity_pose());
    const PresentationObject b3 = object(3, vb, identity_pose());
    a3.identity[1] = 1;
    const PresentationObject b4 = object(4, vb, identity_pose());
    // a3 is not const because its identity was edited above. The cast gives the list one pointer
    // type, without which it could not be deduced.
    for (const PresentationObject* o : {&a1, &a2, static_cast<const PresentationObject*>(&a3)}) ASSERT_EQ(psx_presentation_scene_append(a.s, o), 1);
    for (const PresentationObject* o : {&b1, &b2, &b3, &b4}) ASSERT_EQ(psx_presentation_scene_append(b.s, o), 1);
    ASSERT_EQ(psx_presentation_scene_seal(a.s), 1);
    ASSERT_EQ(psx_presentation_scene_seal(b.s), 1);

    // Four objects of three vertices in the current frame make 12 samples. They come in the order
    // of appending, so 0 to 2 belong to object 1 and 3 to 11 to the others.
    PresentationSample s[12];
    PresentationView view;
    struct Case {
        double phase, x0, z0;  // object 1's first vertex
    };
    // The pose and the vertices are both mixed. At phase 0.5 the translation gives x = (0 + 10) /
    // 2 = 5 and the vertex depths give z = (10 + 20) / 2 = 15.
    for (const Case c : {Case{0, 0, 10}, Case{1, 10, 20}, Case{0.5, 5, 15}}) {
        ASSERT_EQ(psx_presentation_scene_sample(a.s, b.s, c.phase, &view, s, 12), 1);
        EXPECT_DOUBLE_EQ(s[0].x, c.x0) << c.phase;
        EXPECT_DOUBLE_EQ(s[0].z, c.z0) << c.phase;
        EXPECT_EQ(s[0].interpolated, 1u);
        // These three objects show the current frame at phase 0 too, where object 1 still shows
        // the earlier one.
        for (int i = 3; i < 12; ++i) {
            EXPECT_EQ(s[i].interpolated, 0u) << i;
            EXPECT_DOUBLE_EQ(s[i].z, 20.0) << "the current frame's own vertices";
        }
    }
    EXPECT_EQ(psx_presentation_scene_sample(a.s, b.s, 0.5, &view, s, 11), 0) << "capacity below the vertex count";
    // A phase above 1 is refused and not clamped.
    EXPECT_EQ(psx_presentation_scene_sample(a.s, b.s, 1.5, &view, s, 12), 0);
    // The current frame sampled against itself (not earlier): nothing interpolated.
    ASSERT_EQ(psx_presentation_scene_sample(b.s, b.s, 0.5, &view, s, 12), 1);
    EXPECT_EQ(s[0].interpolated, 0u);
    // A changed projection: the current view, nothing interpolated.
    Frame c;
    // Frame c is earlier than b (50 before 200) and holds the same object 1 that was interpolated
    // above, so only the focal length, 200 against 100, can stop the interpolation.
    PresentationView zoom = plain_view(200);
    begin(c, 50, zoom);
    ASSERT_EQ(psx_presentation_scene_append(c.s, &a1), 1);
    ASSERT_EQ(psx_presentation_scene_seal(c.s), 1);
    ASSERT_EQ(psx_presentation_scene_sample(c.s, b.s, 0.5, &view, s, 12), 1);
    EXPECT_EQ(s[0].interpolated, 0u);
    EXPECT_DOUBLE_EQ(view.focal_x, 100.0);
}

TEST(PresScene, ViewTransformPutsPointsInCameraSpace) {
    Frame f;
    PresentationView v = plain_view();
    v.pose = identity_pose(0, 0, -5);
    // 90 degrees about y: camera +z looks along world +x.
    v.pose.qw = v.pose.qy = std::sqrt(0.5);
    begin(f, 0, v);
    const auto verts = tri(0, 0);
    // The object stands where the camera stands, so the camera's translation cancels and only its
    // turn is left. Vertex 1, at (1, 0, 0) in the object, should then come out at (0, 0, 1). The
    // quaternion holds the half angle: the cosine and sine of 45 degrees are both sqrt(0.5).
    const PresentationObject o = object(1, verts, identity_pose(0, 0, -5));
    ASSERT_EQ(psx_presentation_scene_append(f.s, &o), 1);
    ASSERT_EQ(psx_presentation_scene_seal(f.s), 1);
    PresentationSample s[3];
    PresentationView out;
    // Without an earlier frame the current one is sampled alone.
    ASSERT_EQ(psx_presentation_scene_sample(nullptr, f.s, 0, &out, s, 3), 1);
    // World (1, 0, -5) is one unit along the camera's forward axis.
    EXPECT_NEAR(s[1].x, 0, 1e-12);
    EXPECT_NEAR(s[1].z, 1, 1e-12);
}

TEST(PresScene, PoseMathematics) {
    // Opposite hemispheres take the shorter arc: halfway between q and -q' stays near both.
    PresentationPose a = identity_pose(), b = identity_pose(), m;
    // This is the negated quaternion of a turn of 0.2 radians about z, and so the same rotation.
    // Mixed without a change of sign, the qw parts 1 and -0.995 would nearly cancel and the result
    // would be far from both inputs.
    b.qw = -std::cos(0.1);
    b.qz = -std::sin(0.1);
    pose_mix(&a, &b, 0.5, &m);
    // The expected middle is a turn of 0.1 radians, with qw near cos 0.05 = 0.9988. Only its size
    // is checked, since both signs mean the same rotation.
    EXPECT_GT(std::fabs(m.qw), 0.99);
    // Columns of lengths 2, 3, 4 with a negative determinant.
    const double mat[9] = {2, 0, 0, 0, 3, 0, 0, 0, -4};
    const double t[3] = {1, 2, 3};
    PresentationPose p;
    ASSERT_EQ(psx_presentation_pose_from_matrix(&p, mat, t, 0), 1);
    // A quaternion cannot hold a reflection, so the x scale takes the minus sign. What remains is
    // a half turn about y, diag(-1, 1, -1), and that times the scales -2, 3, 4 gives back 2, 3,
    // -4.
    EXPECT_NEAR(p.sx, -2, 1e-12);
    EXPECT_NEAR(p.sy, 3, 1e-12);
    EXPECT_NEAR(p.sz, 4, 1e-12);
    // The last argument decides: the matrix just accepted with 0 is refused with 1. The checks
    // below go on using p, so a refused call has to leave the earlier pose in it.
    EXPECT_EQ(psx_presentation_pose_from_matrix(&p, mat, t, 1), 0);
    // The pose reproduces the matrix, and the inverse undoes it.
    const double pt[3] = {1, 1, 1};
    double w[3], back[3];
    // Scale, turn, then move: 2 + 1 = 3, 3 + 2 = 5 and -4 + 3 = -1. A third argument of 1 runs the
    // same pose backwards.
    ASSERT_EQ(psx_presentation_pose_point(&p, pt, 0, w), 1);
    EXPECT_NEAR(w[0], 3, 1e-9);
    EXPECT_NEAR(w[1], 5, 1e-9);
    EXPECT_NEAR(w[2], -1, 1e-9);
    ASSERT_EQ(psx_presentation_pose_point(&p, w, 1, back), 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], 1, 1e-9);
    // The first two columns have a dot product of 0.5, and no rotation with one scale for each
    // axis can produce that.
    const double skew[9] = {1, 0.5, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(psx_presentation_pose_from_matrix(&p, skew, t, 0), 0) << "columns not orthogonal";
}

TEST(PresScene, PhaseAndExtraSlots) {
    double ph = -1;
    // The phase is (150 - 100) / (200 - 100) = 0.5. At 250 the quotient would be 1.5 and is held
    // at 1.
    EXPECT_EQ(psx_presentation_phase(100, 200, 0, 150, &ph), 1);
    EXPECT_DOUBLE_EQ(ph, 0.5);
    EXPECT_EQ(psx_presentation_phase(100, 200, 0, 250, &ph), 1);
    EXPECT_DOUBLE_EQ(ph, 1.0);
    EXPECT_EQ(psx_presentation_phase(100, 200, 160, 150, &ph), 0) << "before ready";
    PresentationSlot s;
    // Slot 1 of a 40,000,000 interval lies one step of 10,000,000 in. The expected phases fit 0.5
    // + 0.5 · time / interval: 0.5 + 0.125 = 0.625 here, and 0.875 for slot 3.
    ASSERT_EQ(psx_presentation_extra_slot(0, 40000000, 10000000, 1, &s), 1);
    EXPECT_EQ(s.time, 10000000u);
    EXPECT_EQ(s.deadline, 12500000u);
    EXPECT_DOUBLE_EQ(s.phase, 0.625);
    ASSERT_EQ(psx_presentation_extra_slot(0, 40000000, 10000000, 3, &s), 1);
    EXPECT_EQ(s.time, 30000000u);
    EXPECT_DOUBLE_EQ(s.phase, 0.875);
    // Slot 4 would fall at 40,000,000, the end of the interval itself, so it is no extra slot.
    EXPECT_EQ(psx_presentation_extra_slot(0, 40000000, 10000000, 4, &s), 0);
}

// --- Draw lists ----------------------------------------------------------------------------------

PresentationSample sample(double x, double y, double z, float u = 0, uint32_t mode = 0, uint32_t colour = 0xFFFFFFFF) {
    PresentationSample s{};
    // The id and the resource come back as key and state of each triangle. All samples share them
    // because the vertices of one triangle must belong to one object.
    s.id = 9;
    s.resource = 2;
    s.x = x;
    s.y = y;
    s.z = z;
    s.u = u;
    s.colour = colour;
    s.mode = mode;
    return s;
}

TEST(PresDrawList, NearPlaneAndEdgeClippingTable) {
    PresentationDraw* d = psx_presentation_draw_create(64, 64);
    ASSERT_NE(d, nullptr);
    PresentationView v = plain_view(1);  // screen x = camera x / z
    v.near_z = 1;
    const PresentationViewport vp{-10, -10, 10, 10};
    struct Case {
        const char* what;
        PresentationSample a, b, c;
        // Clipping leaves a convex polygon, and a fan over k corners has k - 2 triangles. One
        // vertex behind the near plane leaves four corners and so 2 triangles; two behind leave
        // three corners and 1. A vertex exactly on the plane counts as inside and adds no corner.
        uint32_t triangles;
    };
    const Case cases[] = {
        {"all in", sample(0, 0, 2), sample(1, 0, 2), sample(0, 1, 2), 1},
        {"one vertex behind the near plane", sample(0, 0, 2), sample(1, 0, 2), sample(0, 1, -1), 2},
        {"two behind", sample(0, 0, 2), sample(1, 0, -1), sample(0, 1, -1), 1},
        {"all behind", sample(0, 0, -1), sample(1, 0, -2), sample(0, 1, 0.5), 0},
        {"one vertex on the plane", sample(0, 0, 1), sample(1, 0, 2), sample(0, 1, 2), 1},
        {"all on the plane", sample(0, 0, 1), sample(1, 0, 1), sample(0, 1, 1), 1},
        {"crossing the left edge", sample(-30, 0, 2), sample(2, 0, 2), sample(2, 2, 2), 2},
        {"wholly left of the screen", sample(-90, 0, 2), sample(-80, 0, 2), sample(-80, 2, 2), 0},
    };
    for (const Case& c : cases) {
        const PresentationSample s[3] = {c.a, c.b, c.c};
        // One list serves all rows: each call replaces the triangles of the one before, so the
        // count belongs to this row alone.
        ASSERT_EQ(psx_presentation_draw_samples(d, s, 3, &v, &vp), 1) << c.what;
        uint32_t n = 99;
        const PresentationTriangle* t = psx_presentation_draw_triangles(d, &n);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(n, c.triangles) << c.what;
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(t[i].key, 9u);
            EXPECT_EQ(t[i].state, 2u);
            for (const PresentationTriVertex& tv : t[i].v) {
                EXPECT_GE(tv.x, -10 - 1e-9) << c.what;
                EXPECT_LE(tv.x, 10 + 1e-9) << c.what;
                // q is 1 / depth, so with the near plane at 1 it can reach 1 but not pass it. The
                // small margins allow for rounding at the cut.
                EXPECT_LE(tv.q, 1.0 + 1e-12) << c.what << ": nothing nearer than the near plane";
            }
        }
    }
    // Screen position and depth of a plain vertex.
    const PresentationSample s[3] = {sample(4, 2, 2), sample(6, 2, 2), sample(4, 4, 2)};
    ASSERT_EQ(psx_presentation_draw_samples(d, s, 3, &v, &vp), 1);
    uint32_t n = 0;
    const PresentationTriangle* t = psx_presentation_draw_triangles(d, &n);
    // With a focal length of 1 the vertex (4, 2, 2) gives x = 4 / 2, y = 2 / 2 and q = 1 / 2.
    EXPECT_DOUBLE_EQ(t[0].v[0].x, 2.0);
    EXPECT_DOUBLE_EQ(t[0].v[0].y, 1.0);
    EXPECT_DOUBLE_EQ(t[0].v[0].q, 0.5);
    psx_presentation_draw_destroy(d);
}

TEST(PresDrawList, ClippedAttributesAffineOnScreenPerspectiveInClipSpace) {
    PresentationDraw* d = psx_presentation_draw_create(8, 8);
    PresentationView v = plain_view(1);
    // The viewport is far larger than the triangle, so the near plane makes the only cuts.
    const PresentationViewport vp{-1000, -1000, 1000, 1000};
    // An edge from depth 2 (u 0, black) to depth 0 (u 1, white), cut by the near plane at depth 1:
    // P = 0.5 in clip space, S = W_next·P / W_new = 0 on screen.
    for (uint32_t mode : {0u, 4u}) {
        // Only the second vertex lies behind the plane. The clipped polygon is a, the cut on a-b,
        // the cut on b-c, then c, which is why the fan's first triangle has the wanted cut as its
        // vertex 1.
        const PresentationSample s[3] = {sample(0, 0, 2, 0, mode, 0xFF000000), sample(0, 0, 0, 1, mode, 0xFFFFFFFF),
                                         sample(1, 1, 2, 0, mode, 0xFF000000)};
        ASSERT_EQ(psx_presentation_draw_samples(d, s, 3, &v, &vp), 1);
        uint32_t n = 0;
        const PresentationTriangle* t = psx_presentation_draw_triangles(d, &n);
        ASSERT_GE(n, 1u);
        // The vertex the near plane made on the edge a -> b.
        const PresentationTriVertex& cut = t[0].v[1];
        EXPECT_DOUBLE_EQ(cut.q, 1.0);
        // Mode 0 takes u at P, halfway from 0 to 1. Mode 4 takes it at S = 0 · 0.5 / 1 = 0 and so
        // keeps the u of the first vertex.
        EXPECT_FLOAT_EQ(cut.u, mode ? 0.0f : 0.5f) << "mode " << mode;
        EXPECT_FLOAT_EQ(cut.r, 0.0f) << "colours always on screen";
    }
    psx_presentation_draw_destroy(d);
}

TEST(PresDrawList, RefusalsAndCapacity) {
    // The second capacity is the number of triangles the list can hold; 1 makes the two-triangle
    // call below overflow it.
    PresentationDraw* d = psx_presentation_draw_create(8, 1);
    PresentationView v = plain_view(1);
    const PresentationViewport vp{-10, -10, 10, 10};
    PresentationSample s[6] = {sample(0, 0, 2), sample(1, 0, 2), sample(0, 1, 2),
                               sample(0, 0, 2), sample(1, 0, 2), sample(0, 1, 2)};
    EXPECT_EQ(psx_presentation_draw_samples(d, s, 4, &v, &vp), 0) << "not a multiple of 3";
    const PresentationViewport flat{0, 0, 0, 10};
    EXPECT_EQ(psx_presentation_draw_samples(d, s, 3, &v, &flat), 0);
    // The other samples keep id 9, so this triangle would mix two objects. The id is put back for
    // the calls that follow.
    s[1].id = 10;
    EXPECT_EQ(psx_presentation_draw_samples(d, s, 3, &v, &vp), 0) << "samples of two objects";
    s[1].id = 9;
    // Two triangles into a list of one: refused as a whole, the count it needed reported.
    EXPECT_EQ(psx_presentation_draw_samples(d, s, 6, &v, &vp), 0);
    EXPECT_EQ(psx_presentation_draw_needed(d), 2u);
    uint32_t n = 5;
    // After a refusal no partial result can be read: the pointer is null and the count is
    // overwritten with 0.
    EXPECT_EQ(psx_presentation_draw_triangles(d, &n), nullptr);
    EXPECT_EQ(n, 0u);
    // Unlike a frame with a refused append, the list needs no new start. The next call that fits
    // succeeds.
    ASSERT_EQ(psx_presentation_draw_samples(d, s, 3, &v, &vp), 1);
    EXPECT_NE(psx_presentation_draw_triangles(d, &n), nullptr);
    EXPECT_EQ(n, 1u);
    psx_presentation_draw_destroy(d);
}

TEST(PresDrawList, BuildSamplesAndDrawsAScene) {
    Frame f;
    begin(f, 0);
    const auto verts = tri(4);
    const PresentationObject o = object(1, verts, identity_pose());
    ASSERT_EQ(psx_presentation_scene_append(f.s, &o), 1);
    ASSERT_EQ(psx_presentation_scene_seal(f.s), 1);
    PresentationDraw* d = psx_presentation_draw_create(16, 16);
    const PresentationViewport vp{-1000, -1000, 1000, 1000};
    // Build samples the sealed scene and draws the samples in one call. It takes no view, because
    // the scene carries the one given to begin, with focal length 100.
    ASSERT_EQ(psx_presentation_draw_build(d, nullptr, f.s, 1.0, &vp), 1);
    uint32_t n = 0;
    const PresentationTriangle* t = psx_presentation_draw_triangles(d, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_DOUBLE_EQ(t[0].v[1].x, 25.0);  // 100 · 1 / 4
    EXPECT_FLOAT_EQ(t[0].v[0].r, 1.0f);   // 0xFF0000FF: red in the lowest byte
    EXPECT_FLOAT_EQ(t[0].v[0].b, 0.0f);
    psx_presentation_draw_destroy(d);
}

}  // namespace
