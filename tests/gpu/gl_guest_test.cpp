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

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/gpu/guest_frames.h"
#include "tests/support/test_files.h"

using namespace guest_frames;

namespace {

TEST(GlGuest, FirstFrameUnderSoftwareAndOpenGlAgree) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    GuestRun sw;
    const GuestRun gl = expect_agrees_with_software(GUEST_RUN_BIN, GUEST_FIRST_FRAME_BIN, "opengl", "OpenGL", 3, &sw);
    EXPECT_NE(gl.vram, sw.vram) << "OpenGL drew (dithering alone differs)";
}

// The program in a window through OpenGL with the environment given, to the end of the frame loop's
// benchmark window; the log, after a clean exit.
std::string windowed_run(const std::string& env) {
    const TempDir dir{"vessik-gl-window"};
    const std::string log = (dir.path() / "run.log").string();
    const std::string cmd = "env PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_EXIT=1 LP_NUM_THREADS=1 SDL_AUDIODRIVER=dummy " + env +
                            " " + shell_quoted(GUEST_RUN_BIN) + " " + shell_quoted(GUEST_FIRST_FRAME_BIN) +
                            " --renderer opengl > " + shell_quoted(log) + " 2>&1";
    const int status = std::system(cmd.c_str());
    const std::string out = read_file(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    return out;
}

// The same program in a window: the OpenGL renderer draws and presents each frame there, and the
// frame loop's benchmark window reports and ends the run.
TEST(GlGuest, WindowedRunPresentsThroughOpenGl) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    const std::string out = windowed_run("PSX_BENCH_WINDOW=30:90");
    EXPECT_NE(out.find("vessik: renderer = opengl (opengl)"), std::string::npos) << out;
    EXPECT_NE(out.find("[BENCH] window=30:90 frames=60"), std::string::npos) << out;
    EXPECT_EQ(out.find("falling back"), std::string::npos) << out;
}

// The same windowed run with the render thread: it starts on the first frame, and the 120 frames of
// the benchmark window are drawn and presented through it.
TEST(GlGuest, WindowedRunDrawsOnTheRenderThread) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    const std::string out = windowed_run("PSX_RENDER_THREAD=1 PSX_BENCH_WINDOW=10:130");
    EXPECT_NE(out.find("vessik: render thread on (OpenGL, 2 frame(s) in flight)"), std::string::npos) << out;
    EXPECT_NE(out.find("[BENCH] window=10:130 frames=120"), std::string::npos) << out;
}

}  // namespace
