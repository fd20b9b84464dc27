// The projection settings and what they do to a projected vertex: widescreen squeeze, far
// suppression, dome expansion and dome call sites, field of view, render pose; the presentation
// FIFO, the post-effects record (also read from a second thread), the dome probe, the fov_scale
// loader's messages and the intro ordering-table hints.
#include <atomic>
#include <climits>
#include <initializer_list>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/devices/gte.h"
#include "runtime/devices/projection_scale_config.h"
#include "runtime/devices/qv_intro_ot.h"
#include "tests/gte/gte_fixture.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_files.h"

using namespace gte_test;

namespace {

GteProjectionSettings settings() {
    GteProjectionSettings s{};
    gte_projection_settings_get(&s);
    return s;
}

class GteSettings : public GteTest {};

TEST_F(GteSettings, SqueezeAndDomeFactors) {
    const struct {
        int num, den, xnum, xden;
    } aspects[] = {
        {16, 9, 3, 4},  // 36 / 48
        {21, 9, 4, 7},  // 36 / 63
        {4, 3, 1, 1},
        {0, 9, 1, 1},
        {16, -9, 1, 1},
        {INT_MAX, 1, 1, 1},  // 4 / (3 * INT_MAX): the denominator does not fit an int
        {1, INT_MAX, 1, 1},
        {INT_MAX, INT_MAX, 4, 3},  // reduced by the common factor first
    };
    for (const auto& a : aspects) {
        gte_set_display_aspect(a.num, a.den);
        EXPECT_EQ(settings().ws_xnum, a.xnum) << a.num << ":" << a.den;
        EXPECT_EQ(settings().ws_xden, a.xden) << a.num << ":" << a.den;
    }

    const struct {
        int on, num, den, dome_on, dnum, dden;
    } domes[] = {
        {1, 16, 9, 1, 48, 36},  // unreduced
        {1, 4, 3, 1, 1, 1},     // 12 is not below 12
        {1, 16, 0, 1, 1, 1},
        {0, 16, 9, 0, 48, 36},
        {5, INT_MAX, 1, 1, 1, 1},  // 3 * INT_MAX does not fit
        {1, -16, 9, 1, 1, 1},
    };
    for (const auto& d : domes) {
        gte_ws_set_dome_expand(d.on, d.num, d.den);
        const GteProjectionSettings s = settings();
        EXPECT_EQ(s.ws_dome_on, d.dome_on) << d.num << "/" << d.den;
        EXPECT_EQ(s.ws_dome_num, d.dnum) << d.num << "/" << d.den;
        EXPECT_EQ(s.ws_dome_den, d.dden) << d.num << "/" << d.den;
    }

    gte_set_fov_scale(1000, 1250);
    EXPECT_EQ(settings().h_scale_num, 1000);
    gte_set_fov_scale(0, 5);
    EXPECT_EQ(settings().h_scale_num, 1);
    EXPECT_EQ(settings().h_scale_den, 1);
    EXPECT_EQ(gte_ws_set_suppress(5), 1);
    gte_ws_set_far_threshold(-3);  // no range check
    EXPECT_EQ(gte_ws_get_far_threshold(), -3);
}

TEST_F(GteSettings, DomeCallSites) {
    uint32_t pcs[40];
    for (uint32_t i = 0; i < 40; ++i) pcs[i] = 0x80010000u + 8 * i;
    gte_ws_configure_dome_sites(pcs, 40);
    GteProjectionSettings s = settings();
    ASSERT_EQ(s.dome_sites_n, 32);
    EXPECT_EQ(s.dome_sites[0], 0x00010000u);  // physical
    EXPECT_EQ(s.dome_sites[31], 0x000100F8u);
    gte_ws_configure_dome_sites(pcs, -1);
    EXPECT_EQ(settings().dome_sites_n, 0);
}

TEST_F(GteSettings, FieldOfViewScalesH) {
    gte_set_fov_scale(1000, 1250);
    EXPECT_EQ(Vessik::GTE::gte_scaled_h(1000), 800u);
    EXPECT_EQ(Vessik::GTE::gte_scaled_h(0), 0u);
    gte_set_fov_scale(1000, 1);
    EXPECT_EQ(Vessik::GTE::gte_scaled_h(0x100), 0xFFFFu);  // clamped to 16 bits
    gte_set_fov_scale(1, 3000);
    EXPECT_EQ(Vessik::GTE::gte_scaled_h(1), 1u);  // never 0 for a non-zero H
    gte_set_fov_scale(1, 1);
    EXPECT_EQ(Vessik::GTE::gte_scaled_h(1000), 1000u);
}

TEST_F(GteSettings, FieldOfViewGivesWayDuringNetplayWithOneWarning) {
    RUN_IN_FRESH_PROCESS();  // the warning is written once a process
    gte_set_fov_scale(1000, 1250);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Vessik::GTE::gte_scaled_h_in_session(1000, false), 800u);
    EXPECT_EQ(Vessik::GTE::gte_scaled_h_in_session(1000, true), 1000u);
    EXPECT_EQ(Vessik::GTE::gte_scaled_h_in_session(500, true), 500u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vessik: fov_scale ignored while netplay is active\n");
    gte_set_fov_scale(1, 1);  // without a scale there is nothing to give way
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Vessik::GTE::gte_scaled_h_in_session(1000, true), 1000u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The squeeze cases: quotient 1 (H = 1 over SZ3 = 0xFFFF), so px = IR1 exactly and the screen offset
// shows where the scaled px lands against a pixel boundary.
class GteWidescreen : public GteTest {
protected:
    void SetUp() override {
        GteTest::SetUp();
        g.camera(0xFFFF, 1);
    }
    int sx(int16_t vx, int32_t ofx, uint32_t ra = 0) {
        g.vector(0, vx, 0, 0);
        g.ctrl(kOfx, uint32_t(ofx));
        g.cpu.gpr[31] = ra;
        g.run(kRtps | kSf);
        return int16_t(g.d(kSxy2) & 0xFFFF);
    }
};

constexpr int32_t kEdge = 65536 - 350;  // 400 + kEdge is pixel 1, 300 + kEdge pixel 0

TEST_F(GteWidescreen, SqueezeFarSuppressionAndDome) {
    EXPECT_EQ(sx(400, kEdge), 1);
    EXPECT_EQ(sx(-401, 300), -1);

    gte_set_display_aspect(16, 9);  // 3/4
    EXPECT_EQ(sx(400, kEdge), 0);   // 400 -> 300
    EXPECT_EQ(sx(-401, 300), 0);    // -401 -> -300 (toward zero)

    gte_ws_set_suppress(1);         // far geometry (SZ3 0xFFFF >= 900) stays unsqueezed
    EXPECT_EQ(sx(400, kEdge), 1);
    gte_ws_set_far_threshold(0x10000);  // now it is near: squeezed again
    EXPECT_EQ(sx(400, kEdge), 0);

    // Suppressed far geometry with the dome on takes the dome factor: 300 * 48 / 36 = 400.
    gte_ws_set_far_threshold(900);
    gte_ws_set_dome_expand(1, 16, 9);
    EXPECT_EQ(sx(300, kEdge), 1);

    int min = 0, max = 0, count = 0, far = 0;
    gte_ws_get_sz_stats(&min, &max, &count, &far);
    EXPECT_EQ(min, 0xFFFF);
    EXPECT_EQ(max, 0xFFFF);
    // Far tests run only with the suppression on: one each for the next two vertices, two for the
    // one that went on to the dome check.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(far, 3);
    gte_ws_get_sz_stats(&min, &max, &count, &far);
    EXPECT_EQ(min, 0);  // nothing counted since the last read
    EXPECT_EQ(count, 0);
}

TEST_F(GteWidescreen, DomeWithoutSqueeze) {
    gte_ws_set_dome_expand(1, 16, 9);
    EXPECT_EQ(sx(300, kEdge), 1);  // far: 300 * 4/3 = 400
    gte_ws_set_far_threshold(0x10000);
    EXPECT_EQ(sx(300, kEdge), 0);  // near: unchanged
}

TEST_F(GteWidescreen, DomeCallSiteIsNeverSqueezed) {
    gte_set_display_aspect(16, 9);
    const uint32_t site = 0x80012340;  // the call; the command sees ra = site + 8
    gte_ws_configure_dome_sites(&site, 1);
    EXPECT_EQ(sx(400, kEdge, site + 8), 1);
    EXPECT_EQ(sx(400, kEdge, 0xA0012348), 1);  // another segment of the same address
    EXPECT_EQ(sx(400, kEdge, site + 16), 0);
    EXPECT_EQ(settings().caller_ra, site + 16);
}

TEST_F(GteWidescreen, DomeProbeFindsCallSites) {
    gte_dome_probe(1, 0x8000);
    sx(1, 0, 0x80020008);
    sx(1, 0, 0x80020008);
    sx(1, 0, 0x80030010);
    g.translation(0, 0, 0x100);  // SZ3 below the probe's threshold: not recorded
    sx(1, 0, 0x80040000);
    int ra[4] = {}, hits[4] = {}, largest[4] = {};
    ASSERT_EQ(gte_dome_probe_dump(ra, hits, largest, 4), 2);
    EXPECT_EQ(uint32_t(ra[0]), 0x80020008u);
    EXPECT_EQ(hits[0], 2);
    EXPECT_EQ(largest[0], 0xFFFF);
    EXPECT_EQ(uint32_t(ra[1]), 0x80030010u);
    EXPECT_EQ(gte_dome_probe_dump(ra, hits, largest, 1), 1);
    EXPECT_EQ(gte_dome_probe_dump(ra, hits, largest, 0), 0);
    gte_dome_probe(0, 0);  // off keeps the entries
    EXPECT_EQ(gte_dome_probe_dump(ra, hits, largest, 4), 2);
    gte_dome_probe(1, 0);  // on again clears them
    EXPECT_EQ(gte_dome_probe_dump(ra, hits, largest, 4), 0);
}

class GtePose : public GteTest {
protected:
    void SetUp() override {
        GteTest::SetUp();
        g.camera(1000, 1000);
        g.vector(0, 100, 50, 0);
    }
    uint32_t project(uint32_t command = kRtps | kSf) {
        g.run(command);
        return g.d(kSxy2);
    }
    static GteRenderPose identity_pose() {
        GteRenderPose p{};
        p.size = sizeof p;
        p.m00 = p.m11 = p.m22 = 0x1000;
        return p;
    }
};

TEST_F(GtePose, RotationAndViewOffset) {
    GteRenderPose p = identity_pose();
    gte_render_pose_set(&p);
    EXPECT_EQ(project(), xy(100, 50));  // identity: rotation stays off
    p.m01 = 0x1000;                     // x' = x + y
    gte_render_pose_set(&p);
    EXPECT_EQ(project(), xy(150, 50));
    p.size = 0;  // a zero size turns the rotation off
    gte_render_pose_set(&p);
    EXPECT_EQ(project(), xy(100, 50));

    const int32_t view[3] = {10, 0, 0};  // added to TR while the rotation is off
    gte_render_view_set(view);
    EXPECT_EQ(project(), xy(110, 50));
    int32_t back[3] = {};
    gte_render_view_get(back);
    EXPECT_EQ(back[0], 10);
    GteRenderPose out{};
    gte_render_pose_get(&out);
    EXPECT_EQ(out.view_x, 10);
    EXPECT_EQ(out.m01, 0x1000);
}

TEST_F(GtePose, ViewOffsetStartTermIsCheckedAndWrapped) {
    // TRX 0x7FFFFFFF + view 1 = 2^31: the start term 2^43 alone overflows (bit 30) and wraps to
    // -2^43; + RT11 * VX = -0x1000 then falls below -2^43 (bit 27) and wraps to 2^43 - 0x1000.
    // sf: MAC1 = 0x7FFFFFFF, IR1 0x7FFF (bit 24). Adding the term before the first check would
    // raise neither MAC bit.
    g.translation(0x7FFFFFFF, 0, 1000);
    g.vector(0, -1, 0, 0);
    const int32_t view[3] = {1, 0, 0};
    gte_render_view_set(view);
    project();
    EXPECT_EQ(g.d(kMac1), 0x7FFFFFFFu);
    EXPECT_EQ(g.d(kIr1), 0x7FFFu);
    EXPECT_EQ(g.flag() & 0x7F000000u, 0x49000000u);
}

TEST_F(GtePose, PoseProjectionReplacesTheQuotient) {
    GteRenderPose p = identity_pose();
    p.projective = 1;  // without projective rendering on the GPU only the pose's own division applies
    p.focal_x = 200 << 16;
    p.focal_y = 100 << 16;
    gte_render_pose_set(&p);
    EXPECT_EQ(project(), xy(20, 5));  // 100 * 200 / 1000, 50 * 100 / 1000
    p.reference_h = 500;               // focal lengths scaled by H / 500
    gte_render_pose_set(&p);
    EXPECT_EQ(project(), xy(40, 10));
}

TEST_F(GtePose, PresentationFifo) {
    gte_presentation_capture(1);
    project();
    double out[5] = {};
    ASSERT_TRUE(gte_presentation_projection(2, xy(100, 50), 1000, out));
    EXPECT_EQ(out[0], 1000.0);  // focal X = Hs without a squeeze
    EXPECT_EQ(out[1], 1000.0);
    EXPECT_EQ(out[2], 0.0);
    EXPECT_EQ(out[4], 500.0);  // near plane Hs / 2
    EXPECT_FALSE(gte_presentation_projection(3, xy(100, 50), 1000, out));
    EXPECT_FALSE(gte_presentation_projection(2, xy(100, 50), 999, out));
    EXPECT_FALSE(gte_presentation_projection(2, xy(100, 50), 1000, nullptr));

    gte_set_display_aspect(16, 9);
    project();  // the first entry moves toward the oldest; the new one carries the squeeze
    EXPECT_TRUE(gte_presentation_projection(1, xy(100, 50), 1000, out));
    ASSERT_TRUE(gte_presentation_projection(2, xy(75, 50), 1000, out));
    EXPECT_EQ(out[0], 750.0);

    project(kRtps | kSf | kLm);  // only unclamped, shifted results are valid
    EXPECT_FALSE(gte_presentation_projection(2, xy(75, 50), 1000, out));
    gte_presentation_capture(0);
    EXPECT_FALSE(gte_presentation_projection(1, xy(75, 50), 1000, out));
}

TEST_F(GtePose, PostEffectsRecordEpochs) {
    gte_postfx_projection_enable(0);
    const uint32_t start = gte_postfx_projection_control();
    GtePostfxProjection r{};
    EXPECT_FALSE(gte_postfx_projection_read(&r));  // disabled
    gte_postfx_projection_enable(1);
    gte_postfx_projection_enable(1);  // no change
    EXPECT_EQ(gte_postfx_projection_control(), start + 3);  // epoch + 1, bit 0 set
    gte_postfx_projection_enable(0);
    gte_postfx_projection_enable(1);
    EXPECT_EQ(gte_postfx_projection_control() >> 1, (start >> 1) + 3);

    // Nothing published under the new epoch yet: a read refuses the old publication.
    EXPECT_FALSE(gte_postfx_projection_read(&r));
    g.ctrl(kOfx, 0x10000);
    g.ctrl(kOfy, 0x20000);
    project();
    ASSERT_TRUE(gte_postfx_projection_read(&r));
    EXPECT_EQ(r.h, 1000);
    EXPECT_EQ(r.ofx, 0x10000);
    EXPECT_EQ(r.ofy, 0x20000);
    EXPECT_FALSE(gte_postfx_projection_read(nullptr));
    gte_postfx_projection_enable(0);
}

TEST_F(GtePose, PostEffectsRecordReadFromAnotherThread) {
    gte_postfx_projection_enable(1);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, seen{0};
    std::thread reader([&] {
        // Every publication has OFX = 2H and OFY = 3H; a read that mixed two would break that.
        while (!done.load()) {
            GtePostfxProjection r{};
            if (!gte_postfx_projection_read(&r)) continue;
            seen.fetch_add(1);
            if (r.ofx != 2 * r.h || r.ofy != 3 * r.h) torn.fetch_add(1);
        }
    });
    for (int h = 1; h <= 3000; ++h) {
        g.ctrl(kH, uint32_t(h));
        g.ctrl(kOfx, uint32_t(2 * h));
        g.ctrl(kOfy, uint32_t(3 * h));
        project();
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0) << "of " << seen.load() << " reads";
    GtePostfxProjection last{};
    ASSERT_TRUE(gte_postfx_projection_read(&last));
    EXPECT_EQ(last.h, 3000);
    EXPECT_EQ(last.ofy, 9000);
    gte_postfx_projection_enable(0);
}

TEST(GteDiagnosticRings, NoneAreKept) {
    char buf[8] = "stale";
    for (auto dump : {gte_rtp_ring_dump_json, gte_latch_dump_json, gte_intpl_ring_dump_json, gte_fstat_dump_json}) {
        buf[0] = 'x';
        EXPECT_EQ(dump(buf, int(sizeof buf)), 0);
        EXPECT_EQ(buf[0], '\0');
        EXPECT_EQ(dump(nullptr, 8), 0);
        buf[0] = 'x';
        EXPECT_EQ(dump(buf, 0), 0);
        EXPECT_EQ(buf[0], 'x');  // a zero size writes nothing
    }
    EXPECT_EQ(gte_rtp_ring_total(), 0u);
    EXPECT_EQ(gte_latch_total(), 0u);
    EXPECT_EQ(gte_intpl_ring_total(), 0u);
}

TEST(GteFovScaleConfig, LoaderValuesAndMessages) {
    TempDir dir("gte-fov");
    const struct {
        const char* name;
        const char* text;  // null: the path is the folder itself
        double value;
        const char* message;  // what stands in the parentheses, or null for no message
    } cases[] = {
        {"float", "[video]\nfov_scale = 1.25\n", 1.25, nullptr},
        {"integer", "[video]\nfov_scale = 2\n", 2.0, nullptr},
        {"upper bound", "[video]\nfov_scale = 8\n", 8.0, nullptr},
        {"no key", "[video]\nwidth = 3\n", 1.0, nullptr},
        {"no table", "[audio]\nvolume = 1\n", 1.0, nullptr},
        {"zero", "[video]\nfov_scale = 0\n", 1.0, "must be > 0 and <= 8"},
        {"too wide", "[video]\nfov_scale = 8.5\n", 1.0, "must be > 0 and <= 8"},
        {"nan", "[video]\nfov_scale = nan\n", 1.0, "must be > 0 and <= 8"},
        {"infinity", "[video]\nfov_scale = inf\n", 1.0, "must be > 0 and <= 8"},
        {"string", "[video]\nfov_scale = \"wide\"\n", 1.0, "must be a number"},
        {"video not a table", "video = 3\n", 1.0, "[video] is not a table"},
        {"syntax error", "[video\n", 1.0, "TOML syntax error"},
        {"not UTF-8", "[video]\nname = \"\xC3\x28\"\n", 1.0, "TOML syntax error"},
        {"folder", nullptr, 1.0, "not a regular file"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path path =
            c.text ? dir.write(std::string(c.name) + ".toml", c.text) : dir.path();
        ::testing::internal::CaptureStderr();
        const double v = psx_projection_scale_load_config(path);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(v, c.value) << c.name;
        if (!c.message) {
            EXPECT_EQ(err, "") << c.name;
            continue;
        }
        EXPECT_EQ(err.rfind("vessik: [video] fov_scale ignored (", 0), 0u) << c.name << ": " << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find("); using 1.0 (faithful)\n"), std::string::npos) << c.name << ": " << err;
    }
}

// The hints are process state that only this test touches, so it runs as one sequence, from a
// fresh process.
TEST(GteIntroOt, HintsAcceptOnlyAlignedSlotsInTheTableRange) {
    RUN_IN_FRESH_PROCESS();
    EXPECT_EQ(psx_qv_wood_batch_ot(), 0u);
    EXPECT_EQ(psx_qv_sibling_ot_hint(), 0u);

    const struct {
        uint32_t address;
        bool accepted;
    } slots[] = {{0x800F7FFC, true}, {0x800F8000, false}, {0x800F0002, false}, {0x800F0000, true},
                 {0x800EFFFC, false}, {0x000F0000, false}};
    for (const auto& s : slots) {
        const uint32_t before = psx_qv_wood_batch_ot();
        psx_qv_note_wood_batch_ot(s.address);
        EXPECT_EQ(psx_qv_wood_batch_ot(), s.accepted ? s.address : before) << std::hex << s.address;
        const uint32_t sibling = psx_qv_sibling_ot_hint();
        psx_qv_note_sibling_ot_hint(s.address);
        EXPECT_EQ(psx_qv_sibling_ot_hint(), s.accepted ? s.address : sibling) << std::hex << s.address;
    }

    psx_qv_note_wood_batch_ot_tagged(0x800F0100, 0x12345678);  // unknown tag: the plain slot only
    EXPECT_EQ(psx_qv_wood_batch_ot(), 0x800F0100u);
    psx_qv_note_wood_batch_ot_tagged(0x800F0200, kQvTagBox);
    psx_qv_note_wood_batch_ot(0x800F0300);
    EXPECT_EQ(psx_qv_wood_batch_ot(), 0x800F0200u);  // a tagged slot outranks the plain one
    psx_qv_note_wood_batch_ot_tagged(0x800F0400, kQvTagGlow);
    EXPECT_EQ(psx_qv_wood_batch_ot(), 0x800F0400u);
    psx_qv_note_wood_batch_ot_tagged(0x800F0500, kQvTagCode);
    psx_qv_note_wood_batch_ot_tagged(0x800F0600, kQvTagGlow);
    psx_qv_note_wood_batch_ot(0x800F0700);
    EXPECT_EQ(psx_qv_wood_batch_ot(), 0x800F0500u);  // CODE first
    psx_qv_note_wood_batch_ot_tagged(0x800F8000, kQvTagCode);  // out of range: ignored
    EXPECT_EQ(psx_qv_wood_batch_ot(), 0x800F0500u);
}

}  // namespace
