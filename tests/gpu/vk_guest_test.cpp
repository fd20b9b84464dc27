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
    expect_agrees_with_software(GUEST_RUN_BIN, GUEST_FIRST_FRAME_BIN, "vulkan", "Vulkan", 2);
}

}  // namespace
