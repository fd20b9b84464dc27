// The controller's registers: DICR and its interrupt edge, starts by word and byte stores, open bus,
// delayed completions and the horizons, word counts and the insane-length stop.
#include "runtime/core/interrupts.h"
#include "runtime/core/memory_io.h"
#include "tests/dma/dma_fixture.h"

namespace dma_test {
namespace {

using DmaRegs = Dma;

constexpr uint32_t kOtcStart = 0x11000002;  // start, trigger, step -4

TEST_F(DmaRegs, ForceAndMasterEnableRaiseInterruptThreeOnce) {
    // Bit 15 forces the interrupt and bit 23 is the master enable. Together they turn on the
    // master flag, bit 31, which the write itself leaves 0 but the read shows.
    dma_write(kDicr, 0x00808000);
    EXPECT_TRUE(irq3());
    EXPECT_EQ(dma_read(kDicr), 0x80808000u);
    clear_irq();
    // The flag stays 1 across this write, and only a change from 0 to 1 raises the interrupt.
    dma_write(kDicr, 0x00808000);
    EXPECT_FALSE(irq3()) << "the master flag was already 1";
}

TEST_F(DmaRegs, WritingOneToAFlagAcknowledgesOnlyThatFlag) {
    dma_write(kDicr, 0x00C00000);  // master enable, channel 6 enable
    start(6, 0x100010, 4, kOtcStart);
    EXPECT_TRUE(irq3());
    // Channel 6 has its enable at bit 16 + 6 = 22 and its flag at bit 24 + 6 = 30; with both
    // master bits that reads 0xC0C00000.
    EXPECT_EQ(dma_read(kDicr), 0xC0C00000u);
    dma_write(kDicr, 0x40C0007F);  // ack channel 6, keep enables, set the low bits
    EXPECT_EQ(dma_read(kDicr), 0x00C0007Fu) << "flag cleared, master flag 0";
}

TEST_F(DmaRegs, FlaglessCompletionLeavesNothingForALaterMasterEnable) {
    dma_write(kDicr, 0x00400000);  // channel 6 enabled, master off
    // The transfer completes, but with the master off no flag is recorded, so the later master
    // enable finds nothing to raise.
    start(6, 0x100010, 4, kOtcStart);
    EXPECT_EQ(dma_read(chcr_reg(6)) & 0x01000000u, 0u);
    EXPECT_EQ(dma_read(kDicr), 0x00400000u);
    dma_write(kDicr, 0x00C00000);
    EXPECT_FALSE(irq3());
}

TEST_F(DmaRegs, OnlyAStoreCoveringBit24StartsAndDpcrEnableAloneNever) {
    dma_write(kDpcr, 0);
    dma_write(madr_reg(6), 0x100010);
    dma_write(bcr_reg(6), 4);
    dma_write(chcr_reg(6), kOtcStart);
    EXPECT_EQ(dma_read(chcr_reg(6)), kOtcStart) << "disabled in DPCR: stays set, nothing moves";
    EXPECT_EQ(ram(0x100010), 0u);
    dma_write(kDpcr, kDpcrAll);
    EXPECT_EQ(ram(0x100010), 0u) << "enabling the channel later does not start it";
    // Bit 24 is already set in the register, but this store covers only bits 0 to 7, so it does
    // not count as a start.
    dma_write_masked(chcr_reg(6), 0x02, 0xFF);  // low byte
    EXPECT_EQ(ram(0x100010), 0u);
    EXPECT_EQ(dma_read(chcr_reg(6)), kOtcStart);
    dma_write_masked(chcr_reg(6), 0x11000000, 0xFF000000);  // top byte, bit 24 of the register
    // The first entry points one word down, 0x100010 - 4 = 0x10000C. Completion has cleared bits
    // 24 and 28, leaving just the step bit in CHCR.
    EXPECT_EQ(ram(0x100010), 0x0010000Cu);
    EXPECT_EQ(dma_read(chcr_reg(6)), 0x00000002u);
}

TEST_F(DmaRegs, UnknownOffsetsCountAsOpenBusAndOffsetCIsSilent) {
    // The counters are globals that SetUp does not reset, so the test compares differences.
    const uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
    EXPECT_EQ(dma_read(0x1F8010F8), 0u);
    dma_write(0x1F8010FC, 5);
    EXPECT_EQ(g_io_openbus_reads, reads + 1);
    EXPECT_EQ(g_io_openbus_writes, writes + 1);
    // This is offset 0xC of channel 0, just past its CHCR: it reads 0 and leaves both counters
    // alone.
    dma_write(0x1F80108C, 5);
    EXPECT_EQ(dma_read(0x1F80108C), 0u);
    EXPECT_EQ(g_io_openbus_reads, reads + 1);
    EXPECT_EQ(g_io_openbus_writes, writes + 1);
    EXPECT_EQ(dma_read(kDpcr), kDpcrAll);
}

TEST_F(DmaRegs, GpuBlockCompletesAfterOneCycleAWord) {
    for (uint32_t a = 0x2000; a < 0x2040; a += 4) poke(a, 0);  // GP0 no-ops
    dma_write(kDicr, 0x00840000);
    start(2, 0x2000, 0x00010010, 0x01000201);  // 16 words in one block, from RAM
    // MADR is already at 0x2000 + 16 * 4 = 0x2040, while the busy bit and the interrupt wait for
    // the 16 cycles to pass.
    EXPECT_EQ(dma_read(madr_reg(2)), 0x2040u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 16u);
    EXPECT_EQ(dma_cycles_to_irq(0x08), 16u);
    EXPECT_EQ(dma_cycles_to_irq(0x00), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0x08), 16u);
    // Clearing the channel's enable, bit 18, removes the deliverable horizon though the transfer
    // is still pending; it is set again below so that the completion can raise the interrupt.
    dma_write(kDicr, 0x00800000);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0x08), 0xFFFFFFFFu) << "channel 2 not enabled in DICR";
    dma_write(kDicr, 0x00840000);
    dma_advance(0);
    // One cycle short of 16, so the channel must still be busy.
    dma_advance(15);
    EXPECT_NE(dma_read(chcr_reg(2)) & 0x01000000u, 0u);
    EXPECT_FALSE(irq3());
    dma_advance(1);
    EXPECT_EQ(dma_read(chcr_reg(2)) & 0x01000000u, 0u);
    EXPECT_TRUE(irq3());
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
}

TEST_F(DmaRegs, BcrZeroMovesAFullBlockOfWords) {
    // A word count of 0 stands for 0x10000 words, so MADR ends 0x40000 bytes on, at 0x50000.
    start(5, 0x10000, 0, 0x01000000);  // PIO to RAM: zeroes
    EXPECT_EQ(dma_read(madr_reg(5)), 0x10000u + 0x10000u * 4);
}

TEST_F(DmaRegs, InsaneBlockLengthStopsEmulation) {
    // BCR asks for 0x1000 blocks of 0x100 words, 0x100000 in all. The start runs in a child
    // process, so its exit does not end the test program; the pattern is matched against the
    // child's stderr.
    EXPECT_EXIT(start(4, 0x1000, 0x10000100, 0x01000201), ::testing::ExitedWithCode(1),
                "DMA ch4 insane transfer length 0x100000 words \\(MADR=0x00001000 BCR=0x10000100 CHCR=0x01000201\\)");
}

}  // namespace
}  // namespace dma_test
