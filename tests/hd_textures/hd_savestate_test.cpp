// hd_savestate_test.cpp — the texture-replacement tracking through a real slot save and load: the
// machine (tests/state/churn_machine.h) runs tests/guest/programs/gpu_first_frame.c, whose 4-bit
// texture and palette go up by DMA while a pack names them; the save-state poll writes the slot's
// image and its ".hdres" file from the front, and the load of that slot brings the tracking back
// after the texture was overwritten.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/textures/hd_texture_pack_internal.h"
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/gpu/textures/hd_textures_internal.h"
#include "runtime/host/machine_image_host.h"
#include "runtime/state/machine_image.h"
#include "runtime/state/savestate_requests.h"
#include "runtime/state/savestate_store.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/state/churn_machine.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace hd_test;

namespace {

constexpr uint32_t kEntry = churn_machine::kEntry;

// The real host with one change: a completed load returns here instead of entering the guest.
MachineImageHost s_host;
void stay(uint32_t) {}

// The program's texture (640, 0, 4 x 16 words) and palette (0, 480, 16 words), as it computes them.
std::vector<uint16_t> first_frame_texture() {
    std::vector<uint16_t> out;
    for (unsigned i = 0; i < 32; ++i) {
        const unsigned a = (i * 2) & 15, b = (i * 2 + 1) & 15, row = i / 2;
        const unsigned w = ((a + row) & 15) | (((a + 3) & 15) << 4) | (((b + row) & 15) << 8) | (((b + 7) & 15) << 12);
        out.push_back(uint16_t(w)), out.push_back(uint16_t(w));
    }
    return out;
}
std::vector<uint16_t> first_frame_clut() {
    std::vector<uint16_t> out;
    for (unsigned c = 0; c < 16; ++c) out.push_back(uint16_t((c * 2) | ((31 - c * 2) << 5) | (((c * 5) & 31) << 10)));
    out[0] = 0;
    return out;
}

int acquire(GpuHdTextureImage* img) {
    const int rect[4] = {0, 0, 15, 15};
    return gpu_hd_textures_acquire_gl_draw(10, 0, 480, rect, 0, 0, img);
}

std::string poll(CPUState* cpu) {
    testing::internal::CaptureStderr();
    savestate_poll(cpu, kEntry);
    return testing::internal::GetCapturedStderr();
}

TEST(HdFront, SlotSaveAndLoadBringTheTrackingBackThroughItsResidencyFile) {
    TempDir dir{"vessik-hdres"};
    const auto tex = first_frame_texture(), clut = first_frame_clut();
    write_png(dir / "pack" / key_name(hd_texture_crc32_words_le(tex.data(), tex.size()),
                                      hd_texture_crc32_words_le(clut.data(), clut.size())),
              64, 64, 3);

    churn_machine::ChurnMachine m;
    ASSERT_TRUE(m.start(GUEST_GPU_FIRST_FRAME_BIN));
    s_host = *machine_image_host();
    s_host.save_states.resume_at = stay;
    machine_image_set_host(&s_host);
    char err[512] = {0};
    testing::internal::CaptureStdout();
    ASSERT_EQ(gpu_hd_textures_configure((dir / "pack").string().c_str(), 1, 0, err, sizeof err), 1) << err;
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(m.run(1, 0xFFFF), 0u) << "the number of the failed guest check";

    GpuHdTextureImage img{};
    ASSERT_EQ(acquire(&img), 1);
    EXPECT_EQ(img.kind, 1);
    EXPECT_EQ(img.pixels[0], 3);
    gpu_hd_textures_release_image(&img);
    const uint64_t tracked = hd_texture_pack_tracking_upload_count(hd_front::session()->numbered);

    cancel_pending_states();
    savestate_configure((dir / "states").string().c_str(), churn_machine::kBios, kEntry, "vesbios", 0);
    char pst[700];
    ASSERT_EQ(savestate_slot_path(2, pst, sizeof pst), 1);
    const std::string hdres = std::string(pst).substr(0, std::strlen(pst) - 3) + "hdres";
    ASSERT_EQ(savestate_request_save(2), 1);
    const std::string saved = poll(&m.cpu());
    ASSERT_NE(saved.find("SAVED slot 2"), std::string::npos) << saved;
    const std::vector<uint8_t> file = read_bytes(hdres);
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ(std::memcmp(file.data(), "PHDR", 4), 0);

    // A new texture over the old one: the tracked upload is gone and the draw finds nothing.
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0(640);
    gpu_write_gp0(16 << 16 | 4);
    for (int i = 0; i < 32; ++i) gpu_write_gp0(0x12345678u + uint32_t(i));
    ASSERT_EQ(acquire(&img), 0);

    ASSERT_EQ(savestate_request_load(2), 1);
    const std::string loaded = poll(&m.cpu());
    ASSERT_NE(loaded.find("LOADED slot 2"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("residency not restored"), std::string::npos) << loaded;
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(hd_front::session()->numbered), tracked);
    ASSERT_EQ(acquire(&img), 1);
    EXPECT_EQ(img.kind, 1);
    EXPECT_EQ(img.pixels[0], 3);
    gpu_hd_textures_release_image(&img);

    cancel_pending_states();
    gpu_hd_textures_shutdown();
    machine_image_host_install();
}

}  // namespace
