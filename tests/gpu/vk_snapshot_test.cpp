// Geometry snapshots of the Vulkan renderer: the four reference-counted slots, the validation that
// refuses a whole render, runs and their passes, asynchronous output, the read-back's sampling at
// scale 2, and the provider that replaces the VRAM picture from the second present on.
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "runtime/gpu/gl/presentation_gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/vk/gpu_vk_geometry.h"
#include "tests/gpu/vk_fixture.h"

namespace gpu_vk {
extern uint32_t g_vk_geometry_draws;
}

using namespace vk_test;
using namespace gpu_vk;

namespace {

VkGeometryState flat_state(uint32_t flags = 0) {
    VkGeometryState st{};
    st.flags = flags;
    st.semi = -1;
    st.x1 = 1023;
    st.y1 = 511;
    return st;
}

VkGeometryState textured_state(VkGeometrySnapshot snap, int16_t semi = -1, uint32_t flags = 0) {
    VkGeometryState st = flat_state(1 | flags);
    st.snapshot = snap;
    st.semi = semi;
    st.texpage = 2 << 7;  // 15-bit texels from page (0, 0)
    st.u_max = st.v_max = 255;
    return st;
}

// A triangle of the given state over (x, y) .. (x + size, y + size), colour neutral.
VkGeometryTriangle tri(uint32_t state, double x, double y, double size) {
    VkGeometryTriangle t{};
    t.state = state;
    t.flags = 4;
    const double xs[3] = {x, x + size, x}, ys[3] = {y, y, y + size};
    for (int i = 0; i < 3; ++i) {
        t.v[i].x = xs[i];
        t.v[i].y = ys[i];
        t.v[i].u = float(xs[i] - x);
        t.v[i].v = float(ys[i] - y);
        t.v[i].r = t.v[i].g = t.v[i].b = 0.5f;
        t.v[i].a = 1.0f;
    }
    return t;
}

void wait_ready(uint64_t version) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!vk_geometry_output_ready(version) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(VkSnapshot, FourSlotsCountedReleasedAndReused) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    VkGeometrySnapshot s[4];
    for (VkGeometrySnapshot& h : s) {
        h = vk_geometry_snapshot();
        EXPECT_NE(h, 0u);
    }
    EXPECT_EQ(vk_geometry_snapshot(), 0u) << "a fifth without releases";
    EXPECT_EQ(vk_geometry_retain(s[1]), 1);
    vk_geometry_release(s[1]);
    vk_geometry_release(s[1]);  // freed now
    EXPECT_EQ(vk_geometry_retain(s[1]), 0);
    const VkGeometrySnapshot again = vk_geometry_snapshot();
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, s[1]) << "a reused slot gets a new id";
    vk_geometry_release(s[1]);  // the old handle of the reused slot: nothing
    EXPECT_EQ(vk_geometry_retain(again), 1);
    EXPECT_EQ(vk_geometry_retain(0), 0);
}

TEST_F(VkSnapshot, ValidationRefusesTheWholeRequest) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    const VkGeometrySnapshot snap = vk_geometry_snapshot();
    ASSERT_NE(snap, 0u);
    const VkGeometryState states[2] = {flat_state(), textured_state(snap)};
    std::vector<VkGeometryTriangle> many(64001, tri(0, 10, 10, 4));
    EXPECT_EQ(vk_geometry_render(many.data(), 64001, states, 2), 0);
    EXPECT_EQ(vk_geometry_render(nullptr, 1, states, 2), 0);
    EXPECT_EQ(vk_geometry_render(many.data(), 1, nullptr, 2), 0);
    EXPECT_EQ(vk_geometry_render(many.data(), 0, states, 2), 0);
    ASSERT_EQ(vk_geometry_render(many.data(), 64000, states, 2), 1);
    wait_ready(vk_geometry_output_version());
    const uint64_t good = vk_geometry_output_version();
    ASSERT_TRUE(vk_geometry_output_ready(good));

    struct Case {
        const char* what;
        VkGeometryTriangle t;
        VkGeometryState st;
    };
    VkGeometryTriangle nan_u = tri(0, 10, 10, 4), inf_x = tri(0, 10, 10, 4), bad_index = tri(5, 10, 10, 4);
    nan_u.v[1].u = std::numeric_limits<float>::quiet_NaN();
    inf_x.v[2].x = std::numeric_limits<double>::infinity();
    VkGeometryState bad_semi = flat_state(), bad_area = flat_state(), bad_bilinear = textured_state(snap),
                    no_snap = textured_state(0);
    bad_semi.semi = 4;
    bad_area.x1 = 1024;
    bad_bilinear.bilinear = 2;
    const Case cases[] = {
        {"NaN u", nan_u, flat_state()},          {"infinite x", inf_x, flat_state()},
        {"state index", bad_index, flat_state()}, {"semi mode 4", tri(0, 10, 10, 4), bad_semi},
        {"area past VRAM", tri(0, 10, 10, 4), bad_area}, {"bilinear 2", tri(0, 10, 10, 4), bad_bilinear},
        {"no snapshot", tri(0, 10, 10, 4), no_snap},
    };
    for (const Case& c : cases) {
        // The bad triangle comes last: nothing before it may be drawn either.
        const VkGeometryTriangle req[2] = {tri(1, 0, 0, 8), c.t};
        const VkGeometryState st[2] = {c.st, textured_state(snap)};
        EXPECT_EQ(vk_geometry_render(req, 2, st, 2), 0) << c.what;
        EXPECT_EQ(vk_geometry_output_version(), good) << c.what << ": the output was touched";
    }
    // A released snapshot refuses the request too.
    vk_geometry_release(snap);
    const VkGeometryTriangle t = tri(1, 0, 0, 8);
    EXPECT_EQ(vk_geometry_render(&t, 1, states, 2), 0);
    EXPECT_EQ(vk_geometry_output_version(), good);
}

TEST_F(VkSnapshot, CheckMaskSplitsTexturedRunsIntoTwoPasses) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    const VkGeometrySnapshot snap = vk_geometry_snapshot();
    ASSERT_NE(snap, 0u);
    std::vector<VkGeometryTriangle> tris;
    for (int i = 0; i < 10; ++i) tris.push_back(tri(0, 10 + 10 * i, 10, 8));
    const VkGeometryState opaque[2] = {textured_state(snap), flat_state()};
    ASSERT_EQ(vk_geometry_render(tris.data(), uint32_t(tris.size()), opaque, 2), 1);
    EXPECT_EQ(g_vk_geometry_draws, 1u) << "one run of ten opaque textured triangles";
    wait_ready(vk_geometry_output_version());
    // One state of the request checks the mask: every textured triangle alone, in two passes.
    tris.push_back(tri(1, 10, 100, 8));
    const VkGeometryState checking[2] = {textured_state(snap), flat_state(8)};
    ASSERT_EQ(vk_geometry_render(tris.data(), uint32_t(tris.size()), checking, 2), 1);
    EXPECT_EQ(g_vk_geometry_draws, 21u);
    wait_ready(vk_geometry_output_version());
    // A semi-transparent textured state without any check: each of its triangles alone, two passes.
    const VkGeometryState semi[2] = {textured_state(snap, 1), flat_state()};
    ASSERT_EQ(vk_geometry_render(tris.data(), 10, semi, 2), 1);
    EXPECT_EQ(g_vk_geometry_draws, 20u);
}

TEST_F(VkSnapshot, RenderDrawsTheSnapshotAndReadsEverySecondTexelAt2x) {
    VK_TEST_WINDOW();
    // Texels of page (0, 0): a gradient the snapshot captures; the CPU VRAM changes after it.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) vram[size_t(y) * kW + x] = uint16_t((x * 2) | (y * 2) << 5);
    ASSERT_EQ(start(2), 1);
    const VkGeometrySnapshot snap = vk_geometry_snapshot();
    ASSERT_NE(snap, 0u);
    vkb_fill_rect(0, 0, 16, 16, 0x7C00);  // after the snapshot: not seen by the render
    const VkGeometryState states[2] = {textured_state(snap, -1, 2), flat_state()};  // raw texels
    // A 16 x 16 textured square at (200, 100); a quarter-pixel square at (300.0, 300.0) that covers
    // only the top-left sample of its 2 x 2 block, and one at (310.5, 310.5) only the bottom-right.
    VkGeometryTriangle t[6] = {tri(0, 200, 100, 16), tri(0, 200, 100, 16), tri(1, 300, 300, 0.5),
                               tri(1, 300, 300, 0.5), tri(1, 310.5, 310.5, 0.5), tri(1, 310.5, 310.5, 0.5)};
    // Each square as two triangles: the second one the other half.
    for (int i : {1, 3, 5}) {
        const double x = t[i].v[0].x, y = t[i].v[0].y, size = t[i].v[1].x - x;
        const double xs[3] = {x + size, x + size, x}, ys[3] = {y, y + size, y + size};
        for (int k = 0; k < 3; ++k) {
            t[i].v[k].x = xs[k];
            t[i].v[k].y = ys[k];
            t[i].v[k].u = float(xs[k] - x);
            t[i].v[k].v = float(ys[k] - y);
        }
    }
    for (int i = 2; i < 6; ++i) t[i].v[0].r = t[i].v[1].r = t[i].v[2].r = 1.0f;
    ASSERT_EQ(vk_geometry_render(t, 6, states, 2), 1);
    wait_ready(vk_geometry_output_version());
    ASSERT_TRUE(vk_geometry_output_ready(vk_geometry_output_version()));

    std::vector<uint32_t> out(16 * 16);
    ASSERT_EQ(vk_geometry_read_rgba(out.data(), out.size() * 4, 200, 100, 16, 16), 1);
    // Bytes R, G, B, A: the texel's 5-bit channels as c << 3.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t want = uint32_t((x * 2) << 3) | uint32_t((y * 2) << 3) << 8;
            ASSERT_EQ(out[size_t(y) * 16 + x] & 0xFFFFFF, want) << x << ", " << y;
        }
    uint32_t px = 0;
    ASSERT_EQ(vk_geometry_read_rgba(&px, 4, 300, 300, 1, 1), 1);
    EXPECT_EQ(px & 0xFF, 0xFFu) << "the top-left sample of the block";
    ASSERT_EQ(vk_geometry_read_rgba(&px, 4, 310, 310, 1, 1), 1);
    EXPECT_EQ(px & 0xFF, 0u) << "not the bottom-right one";

    // Bad rectangles and short buffers.
    EXPECT_EQ(vk_geometry_read_rgba(out.data(), 4 * 255, 200, 100, 16, 16), 0);
    EXPECT_EQ(vk_geometry_read_rgba(out.data(), out.size() * 4, 1020, 0, 8, 1), 0);
    EXPECT_EQ(vk_geometry_read_rgba(out.data(), out.size() * 4, -1, 0, 1, 1), 0);
    EXPECT_EQ(vk_geometry_read_rgba(nullptr, 4, 0, 0, 1, 1), 0);
}

TEST_F(VkSnapshot, AFailedSubmissionRefusesSnapshotsAndRendersUntilShutdown) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    const VkGeometrySnapshot snap = vk_geometry_snapshot();
    ASSERT_NE(snap, 0u);
    const VkGeometryState st = flat_state();
    const VkGeometryTriangle t = tri(0, 10, 10, 8);
    static const auto real_submit = p_vkQueueSubmit;
    p_vkQueueSubmit = [](VkQueue, uint32_t, const VkSubmitInfo*, VkFence) {
        p_vkQueueSubmit = real_submit;  // only the render's submission fails
        return VK_ERROR_DEVICE_LOST;
    };
    EXPECT_EQ(vk_geometry_render(&t, 1, &st, 1), 0);
    p_vkQueueSubmit = real_submit;
    EXPECT_EQ(vk_geometry_output_version(), 0u);
    EXPECT_EQ(vk_geometry_snapshot(), 0u);
    EXPECT_EQ(vk_geometry_render(&t, 1, &st, 1), 0);
    vk_geometry_release(snap);
    EXPECT_EQ(vk_geometry_snapshot(), 0u) << "not even with a slot free";
    // Shutdown clears it: a new context snapshots and renders again.
    vk_renderer_shutdown();
    ASSERT_EQ(start(1), 1);
    EXPECT_NE(vk_geometry_snapshot(), 0u);
    EXPECT_EQ(vk_geometry_render(&t, 1, &st, 1), 1);
}

struct ProviderLog {
    int calls = 0;
};
int provider(void* user, int x, int y, int w, int h, int one, int out[4]) {
    ++static_cast<ProviderLog*>(user)->calls;
    EXPECT_EQ(one, 1);
    out[0] = x;
    out[1] = y;
    out[2] = w;
    out[3] = h;
    return 1;
}

TEST_F(VkSnapshot, ProviderFromTheSecondPresentOfTheSameRectangle) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    ProviderLog log;
    vk_geometry_set_provider(provider, &log);
    const VkGeometryState st = flat_state();
    const VkGeometryTriangle t = tri(0, 10, 10, 8);
    ASSERT_EQ(vk_geometry_render(&t, 1, &st, 1), 1);
    wait_ready(vk_geometry_output_version());
    vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(log.calls, 0) << "the first present never asks";
    EXPECT_EQ(s_perf_ring[(s_perf_head - 1) % kPerfRing].generated, 0u);
    vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(s_perf_ring[(s_perf_head - 1) % kPerfRing].generated, 1u);
    // Another rectangle disarms it for one present; force 4:3 never asks; a blank present drops the
    // output.
    vk_renderer_present_vram(0, 0, 256, 240, 0, 0);
    vk_renderer_present_vram(0, 0, 256, 240, 0, 1);
    vk_renderer_present_vram(0, 0, 256, 240, 0, 1);
    EXPECT_EQ(log.calls, 1);
    vk_renderer_present_blank();
    EXPECT_EQ(vk_geometry_output_version(), 0u);
    vk_geometry_set_provider(nullptr, nullptr);
}

}  // namespace

// The presentation provider's calls, with the Vulkan renderer the active backend, reach this twin:
// records converted (q = 1/w to w, the filter to the bilinear switch), empty areas left out.
class VkProviderForwarding : public VkSnapshot {
  protected:
    void SetUp() override {
        VkSnapshot::SetUp();
        gr_set_backend(GR_BACKEND_VULKAN);
    }
    void TearDown() override {
        gr_set_backend(GR_BACKEND_SOFTWARE);
        VkSnapshot::TearDown();
    }
};

TEST_F(VkProviderForwarding, ProviderRenderAndReadReachTheVulkanTwin) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    const PresentationGpuSnapshot snap = psx_presentation_gpu_snapshot();
    ASSERT_NE(snap, 0u) << "a Vulkan snapshot";
    EXPECT_EQ(psx_presentation_gpu_retain(snap), 1);
    psx_presentation_gpu_release(snap);
    PresentationDrawState states[2]{};
    for (PresentationDrawState& s : states) {
        s.blend = -1;
        s.area_x1 = 1023;
        s.area_y1 = 511;
    }
    states[1].area_x0 = 10;
    states[1].area_x1 = 9;  // empty: its triangle draws nothing and fails nothing
    PresentationTriangle t[3]{};
    const double xs[3][3] = {{20, 40, 20}, {40, 40, 20}, {60, 80, 60}}, ys[3][3] = {{20, 20, 40}, {20, 40, 40}, {20, 20, 40}};
    for (int i = 0; i < 3; ++i) {
        t[i].state = i == 2 ? 1 : 0;
        for (int k = 0; k < 3; ++k) t[i].v[k] = PresentationTriVertex{xs[i][k], ys[i][k], 0.25, 0, 0, 1, 0, 0, 1};
    }
    ASSERT_EQ(psx_presentation_gpu_render(t, 3, states, 2), 1);
    const uint64_t version = psx_presentation_gpu_output_version();
    ASSERT_NE(version, 0u);
    wait_ready(version);
    EXPECT_EQ(psx_presentation_gpu_output_ready(version), 1);
    uint8_t px[4] = {};
    ASSERT_EQ(psx_presentation_gpu_read_rgba(px, sizeof px, 30, 30, 1, 1), 1);
    EXPECT_GE(px[0], 248);
    EXPECT_EQ(px[1], 0);
    ASSERT_EQ(psx_presentation_gpu_read_rgba(px, sizeof px, 65, 25, 1, 1), 1);
    EXPECT_EQ(px[0], 0) << "the empty area's triangle";
    t[0].v[1].q = -1;
    EXPECT_EQ(psx_presentation_gpu_render(t, 3, states, 2), 0) << "checked as for the OpenGL renderer";
    psx_presentation_gpu_release(snap);
}
