// guest_run with a display: a program that draws and waits on VBlanks is shown through the frame
// callback until the benchmark window ends the run; a program that plays a tone is heard on SDL's
// disk audio driver.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/test_files.h"

namespace {

// Starts the guest_run binary through the shell and judges the run by its exit code, its printed
// lines and, for sound, the sample file it leaves behind. Both tests pass a TempDir to run_guest,
// which runs the program inside that folder and reads both redirect files back before returning.
// The folder has to outlive the call, because the tone test reads its audio file from there
// afterwards.
struct GuestRun {
    int code = -1;
    std::string out, err;
};

GuestRun run_guest(const TempDir& dir, const std::string& env, const std::string& program, const std::string& args) {
    // Paths are quoted to survive spaces; env and args stay bare so the shell splits them into
    // separate assignments and arguments.
    const std::string cmd = "cd '" + dir.path().string() + "' && env " + env + " '" GUEST_RUN_BIN "' '" + program + "' " +
                            args + " > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    GuestRun r;
    // A death by signal becomes 128 plus its number, so signal 11 reads as 139 and cannot pass for
    // exit code 0.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(dir / "run.out");
    r.err = read_file(dir / "run.err");
    return r;
}

TEST(FrameLoopRun, WindowedProgramEndsAtTheBenchmarkWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    TempDir dir;
    const GuestRun r = run_guest(dir, "SDL_AUDIODRIVER=dummy PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_WINDOW=30:90 PSX_BENCH_EXIT=1",
                            GUEST_PICTURE_BIN, "--arg 0");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("no window"), std::string::npos) << r.err;
    // The window 30:90 spans 90 - 30 = 60 frames.
    EXPECT_NE(r.out.find("[BENCH] window=30:90 frames=60 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[BENCH] self_exit=normal frame=90"), std::string::npos) << r.out;
}

TEST(FrameLoopRun, ToneReachesTheAudioDevice) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    TempDir dir;
    const std::string wav = (dir / "audio.raw").string();
    const GuestRun r = run_guest(dir, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + wav + "' SDL_DISKAUDIODELAY=0",
                            GUEST_TONE_BIN, "--arg 3000000");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("guest_run: returned 0x00003FFF"), std::string::npos) << r.out << r.err;
    const std::string pcm = read_file(wav);
    ASSERT_GT(pcm.size(), 4096u);
    int peak = 0;
    // Samples are two bytes each; testing i + 1 drops an odd trailing byte instead of reading past
    // the end.
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t s;
        std::memcpy(&s, pcm.data() + i, 2);
        // Widening to int first keeps the magnitude of -32768 representable.
        peak = std::max(peak, std::abs(int(s)));
    }
    EXPECT_GT(peak, 1000) << "the device got silence";
}

}  // namespace
