// The scripted scene of golden_scene.h through SW_BACKEND and VK_BACKEND from the same VRAM, at
// internal scale 1, 2 and 4 (this backend never dithers), read back through the transfer-out slot
// and compared with the software VRAM under the rule of golden_rule.h for a renderer that steps as
// the software rasteriser does (kSteppedRegions). The whole VRAM image packed
// must equal what the read-back brought: a drawn area missing from the pack rectangle would show
// there.
#include <string>

#include "runtime/gpu/vk/vk_backend.h"
#include "tests/gpu/golden_rule.h"
#include "tests/gpu/vk_fixture.h"

using namespace vk_test;

namespace {

void run(VkTest& t, int scale) {
    Vram sw(size_t{kW} * kH, 0);
    SW_BACKEND.init(SW_BACKEND.state, sw.data());
    SW_BACKEND.set_scale(SW_BACKEND.state, 1);
    golden_scene::upload_textures(SW_BACKEND);
    golden_scene::draw_scene(SW_BACKEND);

    std::fill(t.vram.begin(), t.vram.end(), 0);
    ASSERT_EQ(t.start(scale), 1);
    ASSERT_EQ(VK_BACKEND.scale(VK_BACKEND.state), scale);
    golden_scene::upload_textures(VK_BACKEND);
    golden_scene::draw_scene(VK_BACKEND);
    // Primitives reach the CPU VRAM only through the read-back: the flat triangle is not there yet.
    const size_t inside = size_t(12) * kW + 16;
    EXPECT_EQ(t.vram[inside], golden_scene::rgb(2, 3, 8)) << "the background fill";
    Vram out(size_t{kW} * kH);
    VK_BACKEND.vram_transfer_out(VK_BACKEND.state, 0, 0, kW, kH, out.data());
    const std::string at = "vk_scene_" + std::to_string(scale) + "x";
    EXPECT_TRUE(golden_rule::scene_agrees(at, out, sw, golden_rule::kSteppedRegions));
    EXPECT_EQ(first_difference(out, t.vram), "") << "the transfer reads the CPU VRAM";
    EXPECT_EQ(first_difference(VkTest::gpu_image(), out), "") << "everything drawn was packed";
    EXPECT_EQ(out[inside], golden_scene::rgb(31, 20, 0)) << "the GPU's flat triangle came back";
}

TEST_F(VkGolden, SceneAgreesWithSoftwareAtScale1) {
    VK_TEST_WINDOW();
    run(*this, 1);
}
TEST_F(VkGolden, SceneAgreesWithSoftwareAtScale2) {
    VK_TEST_WINDOW();
    run(*this, 2);
}
TEST_F(VkGolden, SceneAgreesWithSoftwareAtScale4) {
    VK_TEST_WINDOW();
    run(*this, 4);
}

}  // namespace
