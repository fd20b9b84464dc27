// A guest program drawn end to end by the Vulkan renderer: guest_run runs the first frame drawn by
// DMA (tests/guest/programs/gpu_first_frame.c, every primitive family, a copy and a read-back that
// the program checks itself) as a capture run under the software renderer and under Vulkan, and the
// last captured frame and the VRAM left at the end must agree under the rule of the scene
// comparison: a pixel may show what the software copy has one pixel over, colours up to 2 apart
// (neither renderer dithers). Outside the drawn area (the texture, its CLUT, the rest of VRAM) both
// are exact. Run windowed, the same program is presented by the Vulkan renderer through the frame
// callback until the benchmark window ends the run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/gpu/guest_frames.h"
#include "tests/support/test_files.h"

using namespace guest_frames;

namespace {

TEST(VkGuest, FirstFrameUnderSoftwareAndVulkanAgree) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    expect_agrees_with_software(GUEST_RUN_BIN, GUEST_FIRST_FRAME_BIN, "vulkan", "Vulkan", 2);
}

TEST(VkGuest, WindowedRunPresentsUntilTheBenchmarkWindowEnds) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    TempDir dir;
    const std::string cmd = "cd '" + dir.path().string() +
                            "' && env SDL_AUDIODRIVER=dummy PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_WINDOW=30:90 "
                            "PSX_BENCH_EXIT=1 '" GUEST_RUN_BIN "' '" GUEST_FIRST_FRAME_BIN
                            "' --renderer vulkan > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    const std::string out = read_file(dir / "run.out"), err = read_file(dir / "run.err");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    EXPECT_NE(out.find("vessik: renderer = vulkan (vulkan)"), std::string::npos) << out;
    EXPECT_EQ(err.find("falling back"), std::string::npos) << err;
    EXPECT_NE(out.find("[BENCH] window=30:90 frames=60 "), std::string::npos) << out;
}

}  // namespace
