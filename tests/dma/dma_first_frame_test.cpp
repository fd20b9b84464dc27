// The first frame drawn by DMA (tests/guest/programs/gpu_first_frame.c): uploads by block DMA, an
// ordering table cleared by channel 6 and filled with packets of every family, the channel 2 list
// with its IRQ 3, a read-back by DMA. Run here by the interpreter, and by guest_run as a headless
// capture run; the displayed picture and the last captured frame must equal the expected picture.
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/psx_video_timing.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "tests/dma/dma_fixture.h"
#include "tests/gpu/golden_png.h"
#include "tests/guest/guest_machine.h"
#include "tests/support/test_files.h"

namespace dma_test {
namespace {

class GpuFirstFrame : public Dma {
protected:
    // The base set-up resets the cycle clock and initialises the GPU, so the non-PAL timing is
    // chosen before it. The device table is dropped after it, because Dma::SetUp installs the
    // scripted one.
    void SetUp() override {
        psx_video_timing_set_pal(0);
        Dma::SetUp();
        dma_set_devices(nullptr);
    }
};

// At namespace scope because the vblank callback is a lambda without captures and cannot reach a
// local of the test. The test zeroes it first, so a repeated run counts from 0 again.
int s_frames;

TEST_F(GpuFirstFrame, EveryFamilyDrawnThroughDmaAndReadBack) {
    s_frames = 0;
    gpu_set_vblank_callback([] { ++s_frames; });
    guest_test::GuestMachine m;
    ASSERT_TRUE(m.load_file(GUEST_GPU_FIRST_FRAME_BIN));
    EXPECT_EQ(m.run(guest_test::kGuestLoadAddress, 2), 0u) << "the number of the failed guest check";
    gpu_set_vblank_callback(nullptr);
    EXPECT_EQ(s_frames, 2);
    // One walk means the guest started its list exactly once. More than 16 nodes shows that the
    // walk went on through the table instead of stopping near its head.
    DmaGpuOtStats st{};
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.walks, 1u);
    EXPECT_GT(st.last_nodes, 16u);

    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.height, 240);
    // Row by row, so pixel (5, 2) of a 320-wide picture is element 2 * 320 + 5 = 645.
    std::vector<uint32_t> picture(size_t(d.width) * size_t(d.height));
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) picture[size_t(y) * size_t(d.width) + size_t(x)] = gpu_display_pixel_argb(&d, x, y);
    EXPECT_TRUE(gpu_test::matches_golden("first_frame", picture.data(), d.width, d.height));
}

// Runs guest_run through the shell and gives its exit code. The image and the two output paths are
// quoted here, but args is pasted in as it stands, so a caller must quote any path inside it.
int run_guest(const std::string& args, const std::filesystem::path& err,
              const std::string& image = GUEST_GPU_FIRST_FRAME_BIN, const std::string& out = "/dev/null") {
    const std::string cmd = std::string("\"") + GUEST_RUN_BIN + "\" \"" + image + "\" " + args + " >\"" + out +
                            "\" 2>\"" + err.string() + "\"";
    // system() gives a wait status, not an exit code: on Linux, exit code 2 arrives as 0x0200. An
    // abnormal end becomes -1, which no exit code from 0 to 255 can equal.
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GuestRun, CapturesTheFramesOfAHeadlessRun) {
    TempDir d;
    // The test creates neither out nor out/frames, so the run has to make both levels itself.
    const auto frames = d.path() / "out" / "frames";
    ASSERT_EQ(run_guest("--capture-out \"" + frames.string() + "\" --capture-to 2", d / "err.txt"), 0)
        << read_file(d / "err.txt");
    // The --capture-to number is inclusive: 2 leaves frames 0, 1 and 2, and no frame 3.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::filesystem::exists(frames / ("frame_00000" + std::to_string(i) + ".png")));
    EXPECT_FALSE(std::filesystem::exists(frames / "frame_000003.png"));

    int w = 0, h = 0, channels = 0;
    // The last argument forces three channels whatever the PNG holds, which the 3 * i indexing
    // below depends on.
    stbi_uc* rgb = stbi_load((frames / "frame_000002.png").string().c_str(), &w, &h, &channels, 3);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    std::vector<uint32_t> picture(size_t(w) * size_t(h));
    // Packs the bytes as opaque ARGB, so 12 34 56 becomes 0xFF123456. The in-process test compares
    // against the same golden picture, which ties both ways of running the program to one result.
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    stbi_image_free(rgb);
    EXPECT_TRUE(gpu_test::matches_golden("first_frame", picture.data(), w, h));
}

TEST(GuestRun, AnUnwritableFolderFailsTheCaptureWithExitCodeTwo) {
    TempDir d;
    // A plain file takes the place of the parent folder, so creating plain/frames fails even for
    // root, whom permission bits would not stop.
    std::FILE* f = std::fopen((d / "plain").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const auto frames = d.path() / "plain" / "frames";
    EXPECT_EQ(run_guest("--capture-out \"" + frames.string() + "\" --capture-to 2", d / "err.txt"), 2);
    // The message has to name frame 0, so the failure is reported at the first frame.
    EXPECT_NE(read_file(d / "err.txt").find("vessik capture: cannot write '" + frames.string() + "/frame_000000.png'"),
              std::string::npos)
        << read_file(d / "err.txt");
}

TEST(GuestRun, RunsAPsxExeAtItsEntryPoint) {
    TempDir d;
    std::vector<uint8_t> text = read_bytes(GUEST_GPU_FIRST_FRAME_BIN);
    ASSERT_FALSE(text.empty());
    // Rounds up to whole words, 4097 bytes to 4100 while 4096 stays, and pads with zeros. The size
    // stored at 0x1C then matches the bytes that follow the header.
    text.resize((text.size() + 3) & ~size_t(3));
    std::vector<uint8_t> exe(2048, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    // Stores the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // The flat image starts with its first instruction, so entry and load address are the same, as
    // in the in-process run.
    put(0x10, guest_test::kGuestLoadAddress);  // entry
    put(0x18, guest_test::kGuestLoadAddress);  // load address
    put(0x1C, uint32_t(text.size()));
    exe.insert(exe.end(), text.begin(), text.end());
    std::FILE* f = std::fopen((d / "first_frame.exe").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(exe.data(), 1, exe.size(), f), exe.size());
    // Closing flushes the buffered bytes before the child process opens the file.
    std::fclose(f);
    const auto frames = d.path() / "frames";
    ASSERT_EQ(run_guest("--capture-out \"" + frames.string() + "\" --capture-to 0 --capture-format ppm", d / "err.txt",
                        (d / "first_frame.exe").string()),
              0)
        << read_file(d / "err.txt");
    // The PPM header is 3 + 8 + 4 = 15 bytes; binary pixels follow and are left out of the
    // comparison.
    EXPECT_EQ(read_file(frames / "frame_000000.ppm").substr(0, 15), "P6\n320 240\n255\n");
}

// The program starts on the stack the header describes as the console's loader would: the stack
// address at 0x30 plus the size at 0x34, none when the address is 0. The word at 0x38 (the saved-SP
// slot) is not a stack.
TEST(GuestRun, StartsAPsxExeOnTheStackOfItsHeader) {
    struct Case {
        uint32_t stack_address, stack_size, word_38, sp;
    };
    // The first case adds up to 0x801FFE00 + 0x100 = 0x801FFF00, the second has a size of 0, and
    // the third must ignore its size because the address is 0. A loader that took the word at 0x38
    // would report 0x12345678.
    const Case cases[] = {
        {0x801FFE00, 0x100, 0x12345678, 0x801FFF00},
        {0x801FFFF0, 0, 0, 0x801FFFF0},
        {0, 0x100, 0x12345678, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stack_address);
        TempDir d;
        std::vector<uint8_t> exe(2048, 0);
        std::memcpy(exe.data(), "PS-X EXE", 8);
        auto put = [&](size_t at, uint32_t v) {
            // Header writes fit in the 2048 bytes; the three instructions grow the file to 2060,
            // which agrees with the text size of 12.
            if (exe.size() < at + 4) exe.resize(at + 4);
            for (int i = 0; i < 4; ++i) exe[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        put(0x10, guest_test::kGuestLoadAddress);
        put(0x18, guest_test::kGuestLoadAddress);
        put(0x1C, 12);
        put(0x30, c.stack_address);
        put(0x34, c.stack_size);
        put(0x38, c.word_38);
        // Returning sp in v0 makes guest_run print the stack pointer the program was started with.
        put(2048, 0x03A01021);  // addu v0, sp, zero
        put(2052, 0x03E00008);  // jr ra
        // A nop for the delay slot of jr, which executes before the return takes effect.
        put(2056, 0);
        std::FILE* f = std::fopen((d / "sp.exe").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(exe.data(), 1, exe.size(), f), exe.size());
        std::fclose(f);
        // Exit code 0 is expected even when the guest returns a nonzero value, so the result is
        // read from the printed line.
        ASSERT_EQ(run_guest("", d / "err.txt", (d / "sp.exe").string(), (d / "out.txt").string()), 0)
            << read_file(d / "err.txt");
        char want[64];
        std::snprintf(want, sizeof want, "guest_run: returned 0x%08X", c.sp);
        EXPECT_NE(read_file(d / "out.txt").find(want), std::string::npos) << read_file(d / "out.txt");
    }
}

}  // namespace
}  // namespace dma_test
