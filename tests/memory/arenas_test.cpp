// Mod arenas: allocation rules, canonical packet addresses, draw-memory writes, the snapshot blob
// and its cookie, sessions, and the render-pass journal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/render_pass.h"
#include "tests/memory/bus_fixture.h"

TEST_F(BusTest, ArenaAllocationAlignsAndRefusesBadRequests) {
    EXPECT_EQ(psx_mod_memory_alloc(16, 3), 0u) << "alignment not a power of two";
    EXPECT_EQ(psx_mod_memory_alloc(16, 8192), 0u) << "alignment above 4096";
    EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
    // A zero alignment is accepted. Getting the arena's base address here also proves that the
    // three refused calls above consumed no space.
    EXPECT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000000u);
    // The 16 bytes already used round up to offset 0x1000, and one more byte ends at 0x1001.
    // Alignment padding therefore counts as used.
    EXPECT_EQ(psx_mod_memory_alloc(1, 4096), 0x9F001000u);
    EXPECT_EQ(mod_memory_used, 0x1001u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(4, 16), 0x80800000u);
    // The first 4 bytes end at offset 4, which rounds up to 16. This arena keeps its own used
    // size, so the allocations above do not shift it.
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(4, 16), 0x80800010u);
}

TEST_F(BusTest, ArenaAllocationOfExactlyTheSpaceLeftSucceeds) {
    ASSERT_EQ(psx_mod_memory_alloc(100, 0), 0x9F000000u);
    // One byte too many must fail without moving the used size, or the exact fit below would not
    // start at offset 100 (0x64).
    EXPECT_EQ(psx_mod_memory_alloc(PSX_MOD_MEMORY_SIZE - 100 + 1, 0), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(PSX_MOD_MEMORY_SIZE - 100, 0), 0x9F000064u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0u);
    // Allocated bytes are zeroed even when the arena held data before.
    psx_mod_memory_reset_session();
    // Written straight to the backing memory, because after the reset no byte is allocated. The
    // next allocation has to clear it.
    mod_memory[0] = 0xAA;
    EXPECT_EQ(psx_mod_memory_alloc(4, 0), 0x9F000000u);
    EXPECT_EQ(psx_read_word(0x9F000000), 0u);
}

// An address keeps its arena offset only if a whole word fits below the used size. With 32 bytes
// used, offset 0x1C ends exactly at 32 and stays, while 0x20 falls back to the RAM mask and
// becomes 0x20. With 16 used, offset 0x10 has nothing left and becomes 0x10. The mask also drops
// the low two bits, so 0x80123456 gives 0x00123454.
TEST_F(BusTest, PacketKeysStayInTheArenaOnlyWithFourBytesLeft) {
    struct Case {
        uint32_t used;
        uint32_t address;
        uint32_t key;
        uint32_t resolved;
    };
    const Case cases[] = {
        {32, 0x80800010, 0x00800010, 0x00800010},
        {16, 0x80800010, 0x00000010, 0x00000010},
        {32, 0x8080001C, 0x0080001C, 0x0080001C},
        {32, 0x80800020, 0x00000020, 0x00000020},
        {0, 0x80123456, 0x00123454, 0x00123454},
        {0, 0x80323456, 0x00123454, 0x00123454},  // RAM mirror folds with the mask
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "used " << c.used << " at 0x" << std::hex << c.address);
        psx_mod_memory_reset_session();
        // A zero-size request is refused, so the empty arena cases must skip the allocation.
        if (c.used) {
            ASSERT_NE(psx_mod_gpu_dma_memory_alloc(c.used, 0), 0u);
        }
        EXPECT_EQ(psx_gpu_packet_key(c.address), c.key);
        EXPECT_EQ(psx_mod_gpu_dma_resolve_address(c.address), c.resolved);
    }
}

TEST_F(BusTest, GpuDrawMemoryWritesStayInsideTheUsedArena) {
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(16, 0), 0x80800000u);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Offset 8 plus 8 bytes ends exactly at the used size of 16. Bytes 5 to 8 land at offset 0x0C
    // and read back as a little-endian word.
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0x80800008, bytes, 8), 1);
    EXPECT_EQ(psx_read_word(0x8080000C), 0x08070605u);
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0x8080000C, bytes, 8), 0) << "runs past the used size";
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0x80800000, bytes, 0), 0);
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0x80800000, nullptr, 4), 0);
    // The low bits match the arena's physical address 0x00800000, so the segment has to be
    // checked, not just masked away.
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0xC0800000, bytes, 4), 0) << "KSEG2";
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x00800000, 16), 1);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x00800001, 16), 0);
    // The uncached alias reaches the same bytes, and the view points directly into the arena
    // instead of at a copy.
    EXPECT_EQ(psx_mod_gpu_dma_read_view(0xA0800004, 4), mod_gpu_dma_memory + 4);
    EXPECT_EQ(psx_mod_gpu_dma_read_view(0x00000004, 4), nullptr) << "below the arena";
}

TEST_F(BusTest, SnapshotRoundTripsAndChecksTheLayout) {
    // With both arenas empty there is no blob at all, not even a 16-byte header.
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);

    ASSERT_NE(psx_mod_memory_alloc(256, 0), 0u);
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(8, 0), 0u);
    psx_write_word(0x9F000010, 0x11111111);
    psx_write_word(0x80800004, 0x22222222);
    ASSERT_EQ(psx_mod_memory_snapshot_bytes(), 16u + 256 + 8);
    // The cookie depends on the used sizes, not the contents. The product wraps at 32 bits: 256 *
    // 16777619 leaves 0x00019300, so the cookie is 0x4D4ED70A.
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 8u ^ (256u * 16777619u) ^ 0x4D4F4402u);
    std::vector<uint8_t> blob(psx_mod_memory_snapshot_bytes());
    EXPECT_EQ(psx_mod_memory_snapshot_write(blob.data(), uint32_t(blob.size())), blob.size());
    uint32_t header[4];
    std::memcpy(header, blob.data(), 16);
    EXPECT_EQ(header[0], 1u);
    EXPECT_EQ(header[1], 0x00800000u);
    EXPECT_EQ(header[2], 256u);
    EXPECT_EQ(header[3], 8u);

    // Clear both words so that only a real restore can bring them back.
    psx_write_word(0x9F000010, 0);
    psx_write_word(0x80800004, 0);
    EXPECT_EQ(psx_mod_memory_snapshot_read(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(psx_read_word(0x9F000010), 0x11111111u);
    EXPECT_EQ(psx_read_word(0x80800004), 0x22222222u);

    // Damaged or foreign blobs are refused.
    EXPECT_EQ(psx_mod_memory_snapshot_validate(blob.data(), uint32_t(blob.size()) - 1), 0);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(nullptr, uint32_t(blob.size())), 0);
    std::vector<uint8_t> bad = blob;
    bad[0] = 2;
    EXPECT_EQ(psx_mod_memory_snapshot_validate(bad.data(), uint32_t(bad.size())), 0);
    bad = blob;
    // Byte 6 belongs to the second header word, so the arena base reads 0x00400000 instead of
    // 0x00800000.
    bad[6] = 0x40;
    EXPECT_EQ(psx_mod_memory_snapshot_validate(bad.data(), uint32_t(bad.size())), 0);

    // A session whose mods allocated other amounts cannot take the state.
    ASSERT_NE(psx_mod_memory_alloc(256, 0), 0u);
    std::vector<uint8_t> bigger(16 + 512 + 8);
    EXPECT_EQ(psx_mod_memory_snapshot_write(bigger.data(), uint32_t(bigger.size())), bigger.size());
    // The length now fits the live 512-byte layout but the header still says 256. The original
    // blob is the opposite case: consistent in itself, but wrong for this session. Both must be
    // refused.
    std::memcpy(bigger.data(), blob.data(), 16);  // intact header of the 256-byte layout
    EXPECT_EQ(psx_mod_memory_snapshot_validate(blob.data(), uint32_t(blob.size())), 0);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(bigger.data(), uint32_t(bigger.size())), 0);
    EXPECT_EQ(psx_mod_memory_snapshot_read(blob.data(), uint32_t(blob.size())), 0);
}

TEST_F(BusTest, SessionBeginEmptiesTheArenasUnlessInsideARenderPass) {
    ASSERT_NE(psx_mod_memory_alloc(64, 0), 0u);
    psx_write_word(0x9F000000, 5);
    // A zero argument succeeds but keeps the arenas; a nonzero one empties them, and is refused
    // while a render pass is active.
    EXPECT_EQ(psx_mod_memory_begin_session(0), 1);
    EXPECT_EQ(mod_memory_used, 64u);
    g_psx_render_pass_active = 1;
    EXPECT_EQ(psx_mod_memory_begin_session(1), 0);
    g_psx_render_pass_active = 0;
    EXPECT_EQ(psx_mod_memory_begin_session(1), 1);
    EXPECT_EQ(mod_memory_used, 0u);
    EXPECT_EQ(mod_memory[0], 0u);
}

TEST_F(BusTest, RenderPassJournalsEachPageOnceAndRollsBack) {
    ASSERT_NE(psx_mod_memory_alloc(0x3000, 0), 0u);
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(0x100, 0), 0u);
    psx_write_word(0x9F000100, 0xAAAA0001);
    psx_write_word(0x9F002000, 0xBBBB0002);
    psx_write_word(0x80800010, 0xCCCC0003);
    const uint64_t hash_before = render_pass_mod_arenas_hash();
    // The page counter is compared as a difference, so its starting value does not matter.
    const uint64_t pages = g_render_pass_mod_pages;

    g_psx_render_pass_active = 1;
    psx_write_word(0x9F000100, 1);
    psx_write_word(0x9F000104, 2);  // same page: journaled once
    psx_write_half(0x9F002000, 3);
    const uint8_t bytes[4] = {9, 9, 9, 9};
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0x80800010, bytes, 4), 1);
    // Two pages of the first arena plus one of the draw arena. The second store to 0x9F000104 adds
    // nothing, and writes through the draw-memory call are journaled like bus stores.
    EXPECT_EQ(g_render_pass_mod_pages - pages, 3u);
    EXPECT_EQ(psx_read_word(0x9F000100), 1u) << "arena stores apply during the pass";
    EXPECT_NE(render_pass_mod_arenas_hash(), hash_before);
    render_pass_mod_arenas_rollback();
    g_psx_render_pass_active = 0;

    EXPECT_EQ(psx_read_word(0x9F000100), 0xAAAA0001u);
    // This word was first written during the pass, after its page was journaled, so rollback
    // returns it to the zero left by allocation.
    EXPECT_EQ(psx_read_word(0x9F000104), 0u);
    EXPECT_EQ(psx_read_word(0x9F002000), 0xBBBB0002u);
    EXPECT_EQ(psx_read_word(0x80800010), 0xCCCC0003u);
    EXPECT_EQ(render_pass_mod_arenas_hash(), hash_before);
}

TEST_F(BusTest, ArenaHashIsFnvOverTheUsedBytesFromTheSystemBasis) {
    EXPECT_EQ(render_pass_mod_arenas_hash(), 0x14650FB0739D0383ull);
    ASSERT_NE(psx_mod_memory_alloc(1, 0), 0u);
    psx_write_byte(0x9F000000, 0x61);
    // One used byte means exactly one FNV-1a step, XOR then multiply modulo 2^64. Neither the
    // arena sizes nor unused bytes enter the hash.
    EXPECT_EQ(render_pass_mod_arenas_hash(), (0x14650FB0739D0383ull ^ 0x61) * 0x100000001B3ull);
}
