// The 253-byte snapshot blob (round trip, refusals, resuming a transfer, the widescreen notes on
// restore) and the diagnostics (trace kinds, load log bounds, debug state).
#include <vector>

#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "tests/dma/dma_fixture.h"
#include "vessik_byte_order.h"

namespace dma_test {
namespace {

using DmaSnapshot = Dma;
using DmaDiag = Dma;

// The writer must report filling exactly the size the DMA code asked for, so a snapshot cut short
// fails here, whichever test took it.
std::vector<uint8_t> blob() {
    std::vector<uint8_t> b(dma_snapshot_bytes());
    EXPECT_EQ(dma_snapshot_write(b.data(), uint32_t(b.size())), b.size());
    return b;
}

TEST_F(DmaSnapshot, RefusesWrongSizesAndImpossibleRecords) {
    EXPECT_EQ(dma_snapshot_bytes(), 253u);
    dma_write(madr_reg(0), 0x1234);
    const std::vector<uint8_t> good = blob();
    EXPECT_EQ(good[0], 0x34);
    struct Case {
        const char* name;
        size_t at;  // byte offset to change, or 0 for none
        uint32_t value;
        // Bytes overwritten at that offset: 4 goes through the little-endian helper, 1 is stored
        // directly, and 0 leaves the blob alone, so that the length is the one thing that differs.
        size_t width;
        uint32_t length;
    } cases[] = {
        {"252 bytes", 0, 0, 0, 252},
        {"254 bytes", 0, 0, 0, 254},
        {"walker index above its count", 0x96 + 16, 5, 4, 253},
        {"walker phase above 3", 0x93, 4, 1, 253},
        {"CD-ROM address outside RAM", 0x80 + 14, 0x00800000, 4, 253},
        {"CD-ROM address unaligned", 0x80 + 14, 0x00001002, 4, 253},
        {"CD-ROM remaining above total", 0x80 + 6, 4, 4, 253},
    };
    // The live register now differs from the blob's 0x1234, so a refused read that had already
    // applied part of the record would show as a changed MADR.
    dma_write(madr_reg(0), 0x5678);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        b.resize(254);
        if (c.width == 4) vessik_put_le32(&b[c.at], c.value);
        if (c.width == 1) b[c.at] = uint8_t(c.value);
        EXPECT_EQ(dma_snapshot_read(b.data(), c.length), 0);
        EXPECT_EQ(dma_read(madr_reg(0)), 0x5678u) << "nothing changed";
    }
    EXPECT_EQ(dma_snapshot_read(nullptr, 253), 0);
    EXPECT_EQ(dma_snapshot_read(good.data(), 253), 1);
    EXPECT_EQ(dma_read(madr_reg(0)), 0x1234u);
}

TEST_F(DmaSnapshot, ResumesACdromTransferMidway) {
    g_script.cdrom_fifo.assign(8, 0);
    for (uint32_t i = 0; i < 8; ++i) g_script.cdrom_fifo[i] = 0xD0 + i;
    start(3, 0x8000, 8, 0x11000000);
    // Three of the eight words move here, which leaves 5 remaining and MADR at 0x8000 + 3 * 4 =
    // 0x800C, as checked after the restore.
    dma_advance(3);
    const std::vector<uint8_t> mid = blob();
    // The FIFO belongs to the test's script and is put back by hand before resuming, so its unread
    // words 0xD3 to 0xD7 are saved beside the blob.
    const std::deque<uint32_t> rest = g_script.cdrom_fifo;
    dma_advance(5);
    EXPECT_EQ(dma_read(chcr_reg(3)) & 0x01000000u, 0u);

    // These are the first and last words of the second half (0x8000 + 7 * 4 = 0x801C). Clearing
    // them wipes what the first run stored, so the later reads prove that the resumed transfer
    // wrote them.
    poke(0x800C, 0);
    poke(0x801C, 0);
    ASSERT_EQ(dma_snapshot_read(mid.data(), 253), 1);
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    DmaDebugState st{};
    dma_debug_get_state(&st);
    EXPECT_EQ(st.channels[3].busy, 1u);
    EXPECT_EQ(st.channels[3].remaining, 5u);
    EXPECT_EQ(st.channels[3].madr, 0x800Cu);
    g_script.cdrom_fifo = rest;
    dma_advance(5);
    EXPECT_EQ(ram(0x800C), 0xD3u);
    EXPECT_EQ(ram(0x801C), 0xD7u);
    EXPECT_EQ(dma_read(chcr_reg(3)) & 0x01000000u, 0u);
}

TEST_F(DmaSnapshot, RestoreTellsTheWidescreenEngineAboutTheWalk) {
    const std::vector<uint8_t> idle = blob();
    // Two nodes that point to each other: the top byte 0 means no words and the low 24 bits hold
    // the next address, so the walk has no end and is still active at the snapshot.
    poke(0x1000, 0x00001004);
    poke(0x1004, 0x00001000);
    psx_in_device_service = 1;
    start(2, 0x1000, 0, 0x01000401);
    psx_in_device_service = 0;
    dma_advance(3);
    const std::vector<uint8_t> walking = blob();

    // Going idle first means the next restore replaces no walk, hence no end note; the reset then
    // drops whatever this step noted.
    ASSERT_EQ(dma_snapshot_read(idle.data(), 253), 1);
    gpu_ws_list_notes_reset();
    ASSERT_EQ(dma_snapshot_read(walking.data(), 253), 1);
    WsListNotes n{};
    gpu_ws_list_notes(&n);
    EXPECT_EQ(n.ends, 0u);
    EXPECT_EQ(n.begins, 1u);
    EXPECT_EQ(n.prepasses, 1u);
    EXPECT_EQ(n.last_prepass_start, 0x1000u);
    EXPECT_EQ(n.restores, 1u);
    // Ranks count from 0: the nodes at 0x1000, 0x1004 and 0x1000 again are 0, 1 and 2.
    EXPECT_EQ(n.last_rank, 2) << "three empty nodes read";
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);

    gpu_ws_list_notes_reset();
    ASSERT_EQ(dma_snapshot_read(idle.data(), 253), 1);
    gpu_ws_list_notes(&n);
    EXPECT_EQ(n.ends, 1u);
    EXPECT_EQ(n.begins + n.prepasses + n.restores, 0u);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
}

TEST_F(DmaDiag, TraceRecordsStartsCompletionsAndDicrWrites) {
    dma_debug_clear_trace();
    // Bit 23 is the master enable and bit 22 (16 + 6) enables channel 6, so completion raises flag
    // bits 30 (24 + 6) and 31, turning 0x00C00000 into 0xC0C00000.
    dma_write_masked(kDicr, 0x00C00000, 0x00FF0000);
    start(6, 0x100010, 4, 0x11000002);
    const DmaTraceRecord* ring = nullptr;
    ASSERT_EQ(dma_debug_get_trace(&ring), 3u);
    EXPECT_EQ(ring[0].kind, 0x57u);
    EXPECT_EQ(ring[0].channel, 0xFFFFFFFFu);
    EXPECT_EQ(ring[0].reg, 0x1F8010F4u);
    EXPECT_EQ(ring[0].mask, 0x00FF0000u);
    EXPECT_EQ(ring[0].dicr_after, 0x00C00000u);
    EXPECT_EQ(ring[1].kind, 0x53u);
    EXPECT_EQ(ring[1].channel, 6u);
    EXPECT_EQ(ring[1].words, 4u);
    EXPECT_EQ(ring[2].kind, 0x43u);
    EXPECT_EQ(ring[2].dicr_after, 0xC0C00000u);
    EXPECT_EQ(ring[2].istat_after & 8u, 8u);
    EXPECT_EQ(ring[2].sequence, 2u);
}

TEST_F(DmaDiag, LoadLogAnswersOnlyForLoggedIndexes) {
    uint32_t lba = 0, address = 0, size = 0;
    cd_dma_log_get_entry(0, &lba, &address, &size);
    EXPECT_EQ(lba, 0xFFFFFFFFu);
    const uint32_t word = 0x12345678;
    ASSERT_EQ(dma_host_cdrom_write(0x80040000, &word, 4, 77), 1);
    ASSERT_EQ(dma_host_cdrom_write(0x80040010, &word, 4, -1), 1) << "not logged without an LBA";
    const uint32_t total = cd_dma_log_get_total();
    ASSERT_EQ(total, 1u);
    // With one entry logged the valid index is 0, so index 1 is the first that must get the
    // no-entry answer.
    cd_dma_log_get_entry(total, &lba, &address, &size);
    EXPECT_EQ(lba, 0xFFFFFFFFu);
    cd_dma_log_get_entry(total - 1, &lba, &address, &size);
    EXPECT_EQ(lba, 77u);
    EXPECT_EQ(address, 0x40000u);
    EXPECT_EQ(size, 4u);
}

}  // namespace
}  // namespace dma_test
