// Test helpers of the SPU: a reset SPU on a guest clock that the test moves, register writes by
// offset, a test-side ADPCM encoder, uploads through the data port and through DMA, and a voice
// set up the way a sound driver does it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/audio_trace.h"
#include "runtime/devices/spu.h"

namespace spu_test {

inline constexpr uint32_t kBase = 0x1F801C00;
inline constexpr uint32_t kMainL = 0x180, kMainR = 0x182, kKonLo = 0x188, kKonHi = 0x18A, kKoffLo = 0x18C,
                          kPmonLo = 0x190, kNonLo = 0x194, kEonLo = 0x198, kEndxLo = 0x19C, kEndxHi = 0x19E,
                          kRevStart = 0x1A2, kIrqAddr = 0x1A4, kXferAddr = 0x1A6, kXferData = 0x1A8, kCtrl = 0x1AA,
                          kStat = 0x1AE, kCdL = 0x1B0, kCdR = 0x1B2, kRevOutL = 0x184, kRevOutR = 0x186;
inline constexpr uint16_t kCtrlEnable = 0x8000, kCtrlRevWrite = 0x0080, kCtrlIrq = 0x0040, kCtrlCd = 0x0001;
inline constexpr uint32_t kCycles = 768;

// Encodes 16-bit PCM into 16-byte ADPCM blocks (a multiple of 28 samples), choosing for each block
// the filter and shift that decode closest to the input. The first block carries the loop-start
// flag and the last the end flag (with repeat when `loop`).
std::vector<uint8_t> adpcm_encode(const std::vector<int16_t>& pcm, bool loop);
// `cycles` periods of a sine over `samples` samples (a multiple of 28).
std::vector<int16_t> sine(uint32_t samples, uint32_t cycles, int amplitude);

class SpuFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_cycles_reset_for_boot();
        interrupts_init();
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(nullptr);
        spu_init();
        audio_trace_init();
    }
    void TearDown() override {
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(nullptr);
    }

    static void w(uint32_t offset, uint16_t value) { spu_write(kBase + offset, value); }
    static uint16_t r(uint32_t offset) { return spu_read(kBase + offset); }
    static void voice_w(uint32_t v, uint32_t slot, uint16_t value) { w(v * 16 + slot * 2, value); }
    // Guest time moves on by `samples` sample periods and the SPU catches up.
    static void advance(uint64_t samples) {
        psx_cycle_count += samples * kCycles;
        spu_catch_up();
    }
    static void upload_port(uint32_t address, const std::vector<uint8_t>& bytes);
    static void upload_dma(uint32_t address, const std::vector<uint8_t>& bytes);
    // Voice v plays from `address` at `pitch` with full volumes; the SPU is enabled.
    static void setup_voice(uint32_t v, uint32_t address, uint16_t pitch, uint16_t adsr_lo, uint16_t adsr_hi);
    static void key_on(uint32_t mask) {
        w(kKonLo, uint16_t(mask));
        w(kKonHi, uint16_t(mask >> 16));
    }
    // Moves time on by `samples` and returns every output frame (interleaved) the ring received.
    static std::vector<int16_t> render(uint32_t samples);
};

}  // namespace spu_test
