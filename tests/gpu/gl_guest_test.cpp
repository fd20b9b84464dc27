// A guest program drawn end to end by the OpenGL renderer: guest_run runs the first frame drawn by
// DMA (tests/guest/programs/gpu_first_frame.c, every primitive family, a copy and a read-back that
// the program checks itself) as a capture run under the software renderer and under OpenGL, and the
// last captured frame and the VRAM left at the end must agree.
//
// The program turns the console's dithering on, which the OpenGL renderer honours and the software
// rasteriser does not: on top of the rule of the scene comparison (a pixel may show what the
// software copy has one pixel over, Gouraud colours up to 2 apart) a pixel may differ by one more
// level. Outside the drawn area (the texture, its CLUT, the rest of VRAM) both are exact.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/gpu/guest_frames.h"

using namespace guest_frames;

namespace {

TEST(GlGuest, FirstFrameUnderSoftwareAndOpenGlAgree) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    GuestRun sw;
    const GuestRun gl = expect_agrees_with_software(GUEST_RUN_BIN, GUEST_FIRST_FRAME_BIN, "opengl", "OpenGL", 3, &sw);
    EXPECT_NE(gl.vram, sw.vram) << "OpenGL drew (dithering alone differs)";
}

}  // namespace
