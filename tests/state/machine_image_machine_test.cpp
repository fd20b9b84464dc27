// The machine-state image on the real machine, which runs tests/guest/programs/state_churn.c (a
// moving picture, a running DMA clear, SPU voices, free-running counters, pad 1 polled): a raw
// image taken after 120 frames and loaded back after 60 more frames gives, byte for byte, the same
// image, and the same machine 60 frames later; and random byte flips in the device sections go
// through the devices' own validators and readers without a fault.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/state/machine_image.h"
#include "tests/state/churn_machine.h"
#include "vessik_byte_order.h"

namespace {

using Bytes = std::vector<uint8_t>;
using churn_machine::ChurnMachine;

constexpr uint16_t kNoButtons = 0xFFFF;
constexpr uint16_t kCross = 0xFFFF ^ 0x4000;
constexpr uint16_t kRightAndCircle = 0xFFFF ^ 0x2020;

// The sections that differ, for a readable failure.
std::string differences(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    std::string out;
    size_t at = 36;
    for (uint32_t i = 0; i < vessik_le32(&a[28]) && at + 16 <= a.size(); ++i) {
        const uint32_t length = vessik_le32(&a[at + 8]);
        for (size_t k = at; k < at + 16 + length; ++k)
            if (a[k] != b[k]) {
                out += " tag " + std::to_string(vessik_le32(&a[at])) + " at +" + std::to_string(k - at - 16);
                break;
            }
        at += 16 + length;
    }
    return out;
}

// Run `first` frames, capture A, run `second`, capture B; load A, capture A′, run `second`, capture B′.
void expect_repeatable(uint32_t first, uint32_t second, bool vram_tracking, const char* program = GUEST_STATE_CHURN_BIN) {
    ChurnMachine m;
    ASSERT_TRUE(m.start(program));
    gpu_vram_dirty_set_tracking(vram_tracking ? 1 : 0);
    const uint32_t word_a = m.run(first, kCross);
    const Bytes a = m.capture_raw();
    ASSERT_FALSE(a.empty());
    const uint32_t word_b = m.run(second, kRightAndCircle);
    const Bytes b = m.capture_raw();
    ASSERT_NE(a, b);
    ASSERT_NE(word_a, word_b);

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(m.load(a));
    ::testing::internal::GetCapturedStderr();
    const Bytes a2 = m.capture_raw();
    EXPECT_TRUE(a2 == a) << "A′ against A:" << differences(a2, a);
    EXPECT_EQ(m.run(second, kRightAndCircle), word_b);
    const Bytes b2 = m.capture_raw();
    EXPECT_TRUE(b2 == b) << "B′ against B:" << differences(b2, b);
}

TEST(MachineImageWholeMachine, ALoadedImageRunsTheSameFramesByteForByte) { expect_repeatable(120, 60, false); }

// The same through the VRAM mirror, as rollback captures: the load makes the loaded VRAM the mirror,
// and the frames after it refresh it by dirty rows. Fewer frames: the long run above covers time.
TEST(MachineImageWholeMachine, TheSameThroughTheVramMirror) {
    expect_repeatable(24, 12, true);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1u);
    EXPECT_LT(boot_state_last_vram_dirty_rows(), 512u);
    gpu_vram_dirty_set_tracking(0);
}

// A rollback's resimulation across a movie: the decoder fed and drained by DMA every frame, a
// decode still in flight at the capture. The frames after the load must come out as the first run's.
TEST(MachineImageWholeMachine, AMovieDecodeResimulatesByteForByte) {
    expect_repeatable(30, 20, true, GUEST_MOVIE_CHURN_BIN);
    EXPECT_EQ(mdec_recently_active(1), 1) << "the program decoded no colour macroblock";
    gpu_vram_dirty_set_tracking(0);
}

TEST(MachineImageWholeMachine, TheStateWordFollowsPadOne) {
    ChurnMachine m;
    ASSERT_TRUE(m.start(GUEST_STATE_CHURN_BIN));
    const uint32_t pressed = m.run(10, kCross);
    ASSERT_TRUE(m.start(GUEST_STATE_CHURN_BIN));
    EXPECT_NE(m.run(10, kNoButtons), pressed) << "the program reads the pad";
}

// Flips in the device sections and the section headers: every device validates what it is given,
// and what passes is applied by its reader.
TEST(MachineImageWholeMachine, ByteFlipsInDeviceSectionsNeverFault) {
    ChurnMachine m;
    ASSERT_TRUE(m.start(GUEST_STATE_CHURN_BIN));
    m.run(30, kCross);
    Bytes image = m.capture_raw();
    ASSERT_FALSE(image.empty());
    std::vector<size_t> targets;
    size_t at = 36;
    for (uint32_t i = 0; i < image[28]; ++i) {
        const uint32_t tag = image[at];
        const size_t length = size_t(image[at + 8]) | size_t(image[at + 9]) << 8 | size_t(image[at + 10]) << 16 |
                              size_t(image[at + 11]) << 24;
        const bool bulk = tag == 2 || tag == 8 || tag == 10;
        for (size_t k = at; k < at + 16 + (bulk ? 0 : length); ++k) targets.push_back(k);
        at += 16 + length;
    }
    std::mt19937 rng(52);
    int loaded = 0;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 1500; ++i) {
        const size_t k = targets[rng() % targets.size()];
        const uint8_t was = image[k];
        image[k] ^= uint8_t(1 + rng() % 255);
        loaded += boot_state_load_buffer_quiet(image.data(), image.size(), churn_machine::kBios,
                                               churn_machine::kEntry, &m.cpu());
        image[k] = was;
    }
    EXPECT_EQ(boot_state_load_buffer_quiet(image.data(), image.size(), churn_machine::kBios, churn_machine::kEntry,
                                           &m.cpu()),
              1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_GT(loaded, 0);
    EXPECT_TRUE(m.capture_raw() == image) << "the untouched image puts the machine back";
}

}  // namespace

// A state saved between a load and the instruction after it comes back with the load pending: that
// instruction reads the register's old value, the one after it the loaded value, as they would have
// had the machine gone on.
TEST(StateDelayedLoad, ALoadPendingAtTheSaveIsPendingAfterTheLoad) {
    ChurnMachine m;
    ASSERT_TRUE(m.start(GUEST_STATE_CHURN_BIN));
    m.run(30, kNoButtons);
    CPUState& cpu = m.cpu();
    const uint32_t next = cpu.next_pc, old = cpu.gpr[9] = 0x0BADF00D;
    ASSERT_EQ(dirty_ram_ld_delay_stage(cpu.gpr, 9, 0x12345678, next), 1);
    const Bytes image = m.capture_raw();
    ASSERT_FALSE(image.empty());
    m.run(10, kNoButtons);  // the load lands, the machine moves on
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(m.load(image));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(cpu.gpr[9], 0x12345678u) << "the loaded value is in the register";
    constexpr uint32_t kAddiuT0T1 = 0x25280000;  // addiu t0, t1, 0: reads t1 (r9), writes t0
    const uint32_t token = dirty_ram_ld_delay_begin(cpu.gpr, next, kAddiuT0T1);
    EXPECT_EQ(cpu.gpr[9], old) << "the instruction after the load reads the old value";
    dirty_ram_ld_delay_end(cpu.gpr, token, kAddiuT0T1);
    EXPECT_EQ(cpu.gpr[9], 0x12345678u) << "and after it the loaded value stands";
}
