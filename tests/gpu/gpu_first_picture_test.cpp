// The first picture: a guest program (tests/guest/programs/gpu_first_picture.c), run by the
// interpreter on the real bus, drives the GPU through its CPU port only; what it reads back through
// GPUREAD and what the display shows afterwards are checked.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/gpu/gpu_display.h"
#include "tests/gpu/golden_png.h"
#include "tests/gpu/gpu_core_fixture.h"
#include "tests/guest/guest_machine.h"
#include "tests/memory/bios_image.h"
#include "tests/support/test_files.h"

namespace gpu_test {
namespace {

uint32_t tile_pixel(uint32_t x, uint32_t y) { return (x * 2) | ((y * 2) << 5) | (((x + y) & 31) << 10); }

// What gpu_first_picture.c folds from the 128 words of its read-back.
uint32_t gpu_first_picture_checksum() {
    uint32_t sum = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; x += 2) sum = ((sum << 7) | (sum >> 25)) ^ (tile_pixel(x, y) | tile_pixel(x + 1, y) << 16);
    return sum;
}

class GpuFirstPicture : public GpuCore {
protected:
    static void SetUpTestSuite() {
        TempDir d;
        write_test_bios(d / "bios.bin", PSX_BIOS_ROM_SIZE);
        memory_init((d / "bios.bin").c_str());
    }
    void SetUp() override {
        use(kSoftware);
        psx_cycles_set_devices(nullptr);
        psx_video_timing_set_pal(0);
        psx_cycles_reset_for_boot();
        interrupts_init();
        gpu_init();
    }
};

int s_frames = 0;

TEST_F(GpuFirstPicture, ChecksumAndDisplayedPicture) {
    s_frames = 0;
    gpu_set_vblank_callback([] { ++s_frames; });
    guest_test::GuestMachine m;
    ASSERT_TRUE(m.load_file(GUEST_GPU_FIRST_PICTURE_BIN));
    const uint64_t start = psx_get_cycle_count();
    EXPECT_EQ(m.run(guest_test::kGuestLoadAddress, 0), gpu_first_picture_checksum());
    EXPECT_EQ(s_frames, 2);
    EXPECT_GE(psx_get_cycle_count() - start, uint64_t(564480));
    EXPECT_EQ(g_gpu.vram_read_active, 0);

    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.height, 240);
    EXPECT_EQ(d.disabled, 0);
    std::vector<uint32_t> picture(size_t(d.width) * size_t(d.height));
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) picture[size_t(y) * size_t(d.width) + size_t(x)] = gpu_display_pixel_argb(&d, x, y);
    EXPECT_TRUE(matches_golden("gpu_first_picture", picture.data(), d.width, d.height));
}

}  // namespace
}  // namespace gpu_test
