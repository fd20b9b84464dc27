// dma_fixture.h — the DMA controller after start-up over the real bus, interrupt controller and GPU
// (software backend), with the MDEC, SPU and CD-ROM sides scripted through the DMA's device seam.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "runtime/gpu/dma.h"

namespace dma_test {

// What the scripted devices do and what they were given.
struct Script {
    bool mdec_in_ready = true;
    std::vector<uint32_t> mdec_in;  // words the MDEC took
    bool mdec_out_ready = true;
    std::deque<uint32_t> mdec_out;  // words the MDEC will give; ready only while some remain
    std::vector<uint32_t> spu_in;
    uint32_t spu_next = 0x5000;     // spu_read gives spu_next++
    std::deque<uint32_t> cdrom_fifo;
    int sector_words = 0;
    int32_t setloc_lba = -1;
};
extern Script g_script;

inline constexpr uint32_t kDpcrAll = 0x0FEDCBA8u;  // every channel enabled
inline constexpr uint32_t kDicr = 0x1F8010F4u, kDpcr = 0x1F8010F0u;
inline uint32_t madr_reg(int ch) { return 0x1F801080u + 0x10u * uint32_t(ch); }
inline uint32_t bcr_reg(int ch) { return madr_reg(ch) + 4; }
inline uint32_t chcr_reg(int ch) { return madr_reg(ch) + 8; }

class Dma : public ::testing::Test {
public:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Programs MADR and BCR, then writes CHCR (with the start bit set by the caller).
    static void start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr);
    static uint32_t ram(uint32_t address);
    static void poke(uint32_t address, uint32_t value);
    static uint64_t now();
    static bool irq3() { return irq3_seen(); }
    static bool irq3_seen();
    static void clear_irq();
};

}  // namespace dma_test
