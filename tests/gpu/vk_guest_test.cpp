// A guest program drawn end to end by the Vulkan renderer: guest_run runs the first frame drawn by
// DMA (tests/guest/programs/gpu_first_frame.c, every primitive family, a copy and a read-back that
// the program checks itself) as a capture run under the software renderer and under Vulkan, and the
// last captured frame and the VRAM left at the end must agree under the rule of the scene
// comparison: a pixel may show what the software copy has one pixel over, colours up to 2 apart
// (neither renderer dithers). Outside the drawn area (the texture, its CLUT, the rest of VRAM) both
// are exact.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/gpu/guest_frames.h"

using namespace guest_frames;

namespace {

TEST(VkGuest, FirstFrameUnderSoftwareAndVulkanAgree) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    TempDir dir;
    const GuestRun sw = run_guest(GUEST_RUN_BIN, GUEST_FIRST_FRAME_BIN, dir.path(), "software");
    const GuestRun vk = run_guest(GUEST_RUN_BIN, GUEST_FIRST_FRAME_BIN, dir.path(), "vulkan");
    ASSERT_EQ(sw.code, 0) << sw.err;
    ASSERT_EQ(vk.code, 0) << vk.err;
    EXPECT_EQ(vk.err.find("drawing in software"), std::string::npos) << vk.err;
    ASSERT_EQ(sw.vram.size(), size_t{kW} * kH);
    ASSERT_EQ(vk.vram.size(), sw.vram.size()) << "the Vulkan run wrote its VRAM";
    ASSERT_FALSE(sw.frame.empty());
    ASSERT_FALSE(vk.frame.empty()) << "the Vulkan run reached the third frame: its own checks passed";
    EXPECT_EQ(disagreement(vk.vram, sw.vram, kW, kH, 320, 240, 2), "") << "VRAM";
    EXPECT_EQ(disagreement(vk.frame, sw.frame, 320, 240, 320, 240, 2), "") << "frame";
}

}  // namespace
