// Channels 0, 1 and 3 to 6: ordering-table clear, MDEC batches and rates, CD-ROM pacing, what the
// overlay capture hears and the load log, cancellation, SPU and host loads.
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_preserve.h"
#include "tests/dma/dma_fixture.h"
#include "tests/support/test_files.h"

namespace dma_test {
namespace {

using DmaDevices = Dma;

bool busy(int ch) { return (dma_read(chcr_reg(ch)) & 0x01000000u) != 0; }

// Overlay capture on, as once the game has started, with its store in a folder of its own. What
// DMA tells it shows in the evidence maps (cleared before DMA overwrites code that ran) and in the
// region table's reports to the loader (address and length of new bytes after DMA).
std::vector<std::pair<uint32_t, uint32_t>> g_captured;
struct CaptureOn {
    TempDir dir{"vessik-dma-capture"};
    CaptureOn() {
        std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        overlay_capture_set_path((dir / "overlay_captures.json").c_str());
        overlay_capture_set_enabled(1);
        fntrace_mark_game_started();
        const uint32_t word = 1;
        // Made before the hook is installed, so a report from this first load cannot reach
        // g_captured.
        overlay_capture_on_dma(0x1F0000, 4, &word);
        g_captured.clear();
        // The hook is a lambda without captured state, which is why the reports go to a global
        // list.
        overlay_capture_set_cache_check_for_test(
            [](uint32_t address, uint32_t length, const void*) { g_captured.emplace_back(address, length); });
    }
    ~CaptureOn() {
        // The writer is stopped while the folder object still exists: dir is destroyed only after
        // this body has run.
        preserve_writer_stop();
        overlay_capture_set_cache_check_for_test(nullptr);
        overlay_capture_set_enabled(0);
        overlay_capture_dma_reset_for_test();
        fntrace_set_game_range(0);
    }
    // One bit stands for each 4-byte instruction, and one 32-bit entry for 128 bytes. Offset
    // 0x8010 is bit 4 of entry 0x100.
    static void ran(uint32_t offset) { g_dirty_ram_exec_pc_bitmap[offset >> 7] |= 1u << ((offset >> 2) & 31); }
    static bool still_ran(uint32_t offset) { return (g_dirty_ram_exec_pc_bitmap[offset >> 7] >> ((offset >> 2) & 31)) & 1; }
};

TEST_F(DmaDevices, OrderingTableClearLinksEntriesBackwards) {
    // Writes four entries from the top down, each linking to the word below it and the last
    // holding the end mark 0xFFFFFF. Links keep only the physical address, so the entry at
    // 0x80100010 holds 0x0010000C. No dma_advance is needed, as the channel is done when start
    // returns.
    start(6, 0x80100010, 4, 0x11000002);
    EXPECT_EQ(ram(0x100010), 0x0010000Cu);
    EXPECT_EQ(ram(0x10000C), 0x00100008u);
    EXPECT_EQ(ram(0x100008), 0x00100004u);
    EXPECT_EQ(ram(0x100004), 0x00FFFFFFu);
    EXPECT_EQ(dma_read(madr_reg(6)), 0x80100010u) << "MADR is not changed";
    EXPECT_FALSE(busy(6));
    start(6, 0x100100, 4, 0x01000002);
    EXPECT_EQ(ram(0x100100), 0u) << "no start without the trigger bit";
    EXPECT_TRUE(busy(6));
}

struct MdecCase {
    const char* name;
    int ch;
    uint32_t words;
    uint32_t first_advance, moved_after_first;
    uint32_t second_advance, moved_after_second;
    uint32_t horizon;  // cycles to the first batch
};

TEST_F(DmaDevices, MdecMovesInBatchesAtItsRates) {
    // A batch is up to 32 words and moves when all its cycles have passed, 14 a word out of the
    // MDEC and 1 a word into it. So 10 words out are due at 140, and the first batch of 100 at 32
    // * 14 = 448. The first advance stops one cycle short and must move nothing.
    const MdecCase cases[] = {
        {"out, 10 words", 1, 10, 139, 0, 1, 10, 140},
        {"out, 100 words", 1, 100, 447, 0, 1, 32, 448},
        {"in, 100 words", 0, 100, 31, 0, 1, 32, 32},
        {"in, 5 words", 0, 5, 4, 0, 1, 5, 5},
    };
    for (const MdecCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs empty script queues, since moved() works from their sizes. The third
        // case leaves 32 words in mdec_in, which would add to the 5 of the fourth.
        SetUp();
        for (uint32_t i = 0; i < c.words; ++i) {
            g_script.mdec_out.push_back(0xA0000000u + i);
            poke(0x4000 + 4 * i, 0xB0000000u + i);
        }
        start(c.ch, 0x4000, c.words, c.ch == 0 ? 0x01000001u : 0x01000000u);
        auto moved = [&] { return uint32_t(c.ch == 0 ? g_script.mdec_in.size() : c.words - g_script.mdec_out.size()); };
        EXPECT_EQ(dma_cycles_to_internal_event(), c.horizon);
        dma_advance(c.first_advance);
        EXPECT_EQ(moved(), c.moved_after_first);
        EXPECT_EQ(dma_cycles_to_internal_event(), c.horizon - c.first_advance);
        dma_advance(c.second_advance);
        EXPECT_EQ(moved(), c.moved_after_second);
        EXPECT_EQ(dma_read(madr_reg(c.ch)), 0x4000u + 4 * c.moved_after_second);
        EXPECT_EQ(busy(c.ch), c.moved_after_second < c.words);
        if (c.ch == 1) {
            EXPECT_EQ(ram(0x4000), 0xA0000000u);
        } else {
            EXPECT_EQ(g_script.mdec_in[0], 0xB0000000u);
        }
    }
}

TEST_F(DmaDevices, MdecInTheWrongDirectionCompletesWithoutData) {
    start(1, 0x4000, 8, 0x01000001);  // MDEC out, from RAM
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    EXPECT_FALSE(busy(1));
}

TEST_F(DmaDevices, CdromMovesOneWordACycleWhileTheDriveHasData) {
    CaptureOn capture;
    // The load covers 0x8000 to 0x801F, so the first address is overwritten and the second is not.
    capture.ran(0x8010);
    capture.ran(0x9000);
    for (uint32_t i = 0; i < 8; ++i) g_script.cdrom_fifo.push_back(0xC0000000u + i);
    g_script.setloc_lba = 150;
    // Bit 23 enables DMA interrupts as a whole and bit 19 those of channel 3.
    dma_write(kDicr, 0x00880000);
    start(3, 0x8000, 8, 0x11000000);
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    dma_advance(3);
    EXPECT_EQ(ram(0x8008), 0xC0000002u);
    EXPECT_EQ(ram(0x800C), 0u);
    EXPECT_EQ(dma_read(madr_reg(3)), 0x800Cu);
    EXPECT_EQ(dma_cycles_to_irq(0x08), 5u);
    // Only five words are left, so the transfer ends before the ten cycles are used up.
    dma_advance(10);
    EXPECT_EQ(ram(0x801C), 0xC0000007u);
    EXPECT_FALSE(busy(3));
    EXPECT_TRUE(irq3());
    uint32_t lba = 0, address = 0, size = 0;
    ASSERT_EQ(cd_dma_log_get_total(), 1u);
    cd_dma_log_get_entry(0, &lba, &address, &size);
    EXPECT_EQ(lba, 150u);
    EXPECT_EQ(address, 0x8000u);
    EXPECT_EQ(size, 32u);
    EXPECT_FALSE(capture.still_ran(0x8010)) << "the code that ran there was preserved and its evidence cleared";
    EXPECT_TRUE(capture.still_ran(0x9000));
    // The loader gets one report for all 32 bytes, although the words moved in two steps.
    EXPECT_EQ(g_captured, (std::vector<std::pair<uint32_t, uint32_t>>{{0x8000, 32}}));
}

TEST_F(DmaDevices, CdromDrainsNothingWithoutData) {
    start(3, 0x8000, 8, 0x11000000);
    dma_advance(100);
    EXPECT_TRUE(busy(3));
    // Eight words of value 7. Eight cycles from here are enough to move them.
    g_script.cdrom_fifo.assign(8, 7);
    dma_advance(8);
    EXPECT_FALSE(busy(3)) << "credit only counts while the drive has data";
}

TEST_F(DmaDevices, CdromIntoTheGameRangeOrBackwardsSkipsCaptureAndLog) {
    CaptureOn capture;
    capture.ran(0x1C0000);
    capture.ran(0x9000);
    g_script.setloc_lba = 20;
    g_script.cdrom_fifo.assign(4, 1);
    start(3, 0x1C0000, 4, 0x11000000);
    dma_advance(4);
    // The game range is left out both before and after the transfer: the evidence stays, and there
    // is neither a report nor a log entry.
    EXPECT_TRUE(capture.still_ran(0x1C0000));
    EXPECT_TRUE(g_captured.empty());
    EXPECT_EQ(cd_dma_log_get_total(), 0u);

    g_script.cdrom_fifo.assign(4, 1);
    // The words go to 0x9000, 0x8FFC, 0x8FF8 and 0x8FF4, so the start address is the highest one,
    // not the lowest.
    start(3, 0x9000, 4, 0x11000002);  // step -4
    dma_advance(4);
    EXPECT_FALSE(busy(3));
    EXPECT_FALSE(capture.still_ran(0x9000)) << "told before";
    EXPECT_TRUE(g_captured.empty()) << "but not after";
    EXPECT_EQ(cd_dma_log_get_total(), 0u);
}

TEST_F(DmaDevices, CdromBlockSizeZeroWithNoSectorCompletesAtOnce) {
    dma_write(kDicr, 0x00880000);
    // No cycles are advanced here: start itself ends the transfer and raises the interrupt.
    start(3, 0x8000, 0, 0x11000000);
    EXPECT_FALSE(busy(3));
    EXPECT_TRUE(irq3());
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
}

TEST_F(DmaDevices, CdromFromRamIsRefusedSilently) {
    dma_write(kDicr, 0x00880000);
    start(3, 0x8000, 8, 0x11000001);
    // The refusal clears the start and trigger bits and leaves the direction bit.
    EXPECT_EQ(dma_read(chcr_reg(3)), 0x00000001u);
    EXPECT_FALSE(irq3());
}

TEST_F(DmaDevices, CancelKeepsTheAddressReachedAndSetsNoFlag) {
    g_script.cdrom_fifo.assign(8, 3);
    dma_write(kDicr, 0x00880000);
    start(3, 0x8000, 8, 0x11000000);
    dma_advance(3);
    // Clearing the start bit cancels the transfer. Five words are still in the FIFO, so the later
    // advance would move them if the channel were still running.
    dma_write(chcr_reg(3), 0);
    EXPECT_EQ(dma_read(madr_reg(3)), 0x800Cu);
    EXPECT_EQ(dma_read(kDicr) & 0xFF000000u, 0u);
    EXPECT_FALSE(irq3());
    dma_advance(10);
    EXPECT_EQ(ram(0x800C), 0u) << "nothing moves after the cancel";
    const DmaCdromHistoryEntry* ring = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&ring), 1u);
    EXPECT_EQ(ring[0].completed, 0);
    EXPECT_EQ(ring[0].words_moved, 3u);
    EXPECT_EQ(ring[0].address_end, 0x800Cu);
}

TEST_F(DmaDevices, SpuMovesAtOnceAndLooksBusyFortyEightCyclesAWord) {
    for (uint32_t i = 0; i < 4; ++i) poke(0x6000 + 4 * i, 0x50000000u + i);
    start(4, 0x6000, 4, 0x01000001);
    ASSERT_EQ(g_script.spu_in.size(), 4u);
    EXPECT_EQ(g_script.spu_in[3], 0x50000003u);
    EXPECT_EQ(dma_read(madr_reg(4)), 0x6010u);
    // Four words at 48 cycles make 192. The data and MADR are final as soon as start returns; just
    // the busy bit waits.
    EXPECT_EQ(dma_cycles_to_internal_event(), 192u);
    dma_advance(191);
    EXPECT_TRUE(busy(4));
    dma_advance(1);
    EXPECT_FALSE(busy(4));
    start(4, 0x6100, 2, 0x01000000);
    // Checked without an advance, since words read from the SPU also land during start.
    EXPECT_EQ(ram(0x6104), 0x5001u);
}

TEST_F(DmaDevices, HostCdromWriteRefusesBadRequests) {
    const uint32_t data[2] = {0x11111111, 0x22222222};
    struct Case {
        const char* name;
        uint32_t address;
        const void* bytes;
        uint32_t size;
        int result;
    } cases[] = {
        {"unaligned address", 0x80030002, data, 8, 0},
        {"unaligned size", 0x80030000, data, 6, 0},
        {"missing data", 0x80030000, nullptr, 8, 0},
        {"past the end of RAM", 0x801FFFFC, data, 8, 0},
        {"nothing to write", 0x80030000, nullptr, 0, 1},
        {"a load", 0x80030000, data, 8, 1},
    };
    // The last word of RAM is at 0x801FFFFC, so 8 bytes from there run 4 past the end. A size of 0
    // succeeds even with a null pointer but is not logged, which leaves one log entry for two
    // successes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dma_host_cdrom_write(c.address, c.bytes, c.size, 33), c.result);
    }
    EXPECT_EQ(ram(0x30004), 0x22222222u);
    EXPECT_EQ(cd_dma_log_get_total(), 1u);
    // No channel may stay marked as running once the host loads are over.
    EXPECT_EQ(g_dma_cur_ch, -1);
    EXPECT_EQ(g_dma_exec_depth, 0);
}

}  // namespace
}  // namespace dma_test
