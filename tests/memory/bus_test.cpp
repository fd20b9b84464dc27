// Memory bus: the region map, widths, KSEG folding, unaligned and unmapped accesses, cache
// isolation, the RAM store guards and memory_init.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "psx_cpu.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/mod_immediate.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/native/bios_registry.h"
#include "tests/memory/bus_fixture.h"
#include "tests/memory/fake_devices.h"
#include "tests/support/switches.h"

namespace {

constexpr uint32_t kRomWord0 = 0xB1050000;

// Reads RAM behind the bus, so the result shows what a store really left there: no segment
// folding, cache isolation or counter takes part. The offset is a plain byte offset from the start
// of RAM, and memcpy allows it to be unaligned.
uint32_t ram_word_at(uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + offset, 4);
    return v;
}

// One load through the callback of its width, zero-extended.
uint32_t load(int width, uint32_t a) {
    switch (width) {
    case 1: return psx_read_byte(a);
    case 2: return psx_read_half(a);
    default: return psx_read_word(a);
    }
}

// The narrow widths keep only the low bits of the value; a width other than 1 or 2 is treated as a
// word.
void store(int width, uint32_t a, uint32_t v) {
    switch (width) {
    case 1: psx_write_byte(a, uint8_t(v)); break;
    case 2: psx_write_half(a, uint16_t(v)); break;
    default: psx_write_word(a, v); break;
    }
}

}  // namespace

// Every region of the map, every width, through KUSEG, KSEG0 and KSEG1 forms: a store at one
// address and a load at another that names the same (or a different) byte.
TEST_F(BusTest, RegionMapAcrossWidthsAndSegments) {
    // The table below depends on these two sizes. 64 bytes put the first unused arena byte at
    // 0x80800040. 62 bytes end the mod memory at 0x9F00003E, so the word at 0x9F00003C has two
    // bytes inside and two outside, and has to read as all ones.
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(64, 0), 0x80800000u);
    ASSERT_EQ(psx_mod_memory_alloc(62, 0), 0x9F000000u);
    struct Case {
        const char* what;
        int width;
        uint32_t store_at;  // 0 = no store
        uint32_t value;
        uint32_t load_at;
        uint32_t expected;
        int load_width = 0;  // 0: same as the store's
    };
    // Rows run in order over one memory and are not independent. The last row loads at 0x80000302
    // what the "RAM byte of a word" row stored at 0x80000300: 0x44332211 lies as 11 22 33 44, so
    // the load takes 33 44 and two zero bytes, giving 0x00004433. Moving or removing the earlier
    // row breaks the last one. The ROM byte at offset 5 is byte 1 of 0xB1050001, which is 0x00.
    const Case cases[] = {
        {"RAM word, KSEG0 -> KUSEG", 4, 0x80000100, 0x12345678, 0x00000100, 0x12345678},
        {"RAM word mirror at 2 MiB", 4, 0x80000104, 0xCAFEF00D, 0x80200104, 0xCAFEF00D},
        {"RAM word mirror at 6 MiB, KSEG1", 4, 0x80000108, 0x0BADBEEF, 0xA0600108, 0x0BADBEEF},
        {"RAM half little-endian", 2, 0x00000200, 0xBEEF, 0x80000200, 0xBEEF},
        {"RAM byte of a word", 4, 0x80000300, 0x44332211, 0xA0000302, 0x33, 1},
        {"RAM half of a word", 4, 0x80000310, 0x44332211, 0x80000312, 0x4433, 2},
        {"scratchpad word, KSEG0 -> KSEG1", 4, 0x1F800010, 0x01020304, 0xBF800010, 0x01020304},
        {"scratchpad byte", 1, 0x9F8003FF, 0x5A, 0x1F8003FF, 0x5A},
        {"BIOS ROM word 0", 4, 0, 0, 0xBFC00000, kRomWord0},
        {"BIOS ROM word 1, KSEG0", 4, 0, 0, 0x9FC00004, kRomWord0 + 1},
        {"BIOS ROM byte, KUSEG", 1, 0, 0, 0x1FC00005, 0x00},
        {"BIOS ROM store dropped", 4, 0xBFC00008, 0xFFFFFFFF, 0xBFC00008, kRomWord0 + 2},
        {"GPU-DMA arena word, KSEG1 -> KSEG0", 4, 0xA0800010, 0x600DF00D, 0x80800010, 0x600DF00D},
        {"GPU-DMA arena half", 2, 0x00800020, 0x1234, 0x80800020, 0x1234},
        {"GPU-DMA arena past the used size reads 0", 4, 0, 0, 0x80800040, 0},
        {"GPU-DMA store past the used size dropped", 4, 0x80800040, 1, 0x80800040, 0},
        {"mod memory word", 4, 0x9F000008, 0x11223344, 0x1F000008, 0x11223344},
        {"mod memory byte past the used size is all ones", 1, 0, 0, 0x9F00003E, 0xFF},
        {"mod memory word straddling the used end is all ones", 4, 0, 0, 0x9F00003C, 0xFFFFFFFF},
        {"mod memory half past the used size is all ones", 2, 0, 0, 0x9F000040, 0xFFFF},
        {"mod memory window end is all ones", 4, 0, 0, 0x1F7FFFFC, 0xFFFFFFFF},
        {"unmapped 0x01000000 reads 0", 4, 0x01000000, 0x1234, 0x01000000, 0},
        {"unmapped 0x1EFFFFFC reads 0", 4, 0, 0, 0x9EFFFFFC, 0},
        {"gap after the scratchpad reads 0", 4, 0x1F800400, 7, 0x1F800400, 0},
        {"past the BIOS ROM reads 0", 4, 0, 0, 0xBFC80000, 0},
        {"cache control round trip", 4, 0xFFFE0130, 0x0001E988, 0xFFFE0130, 0x0001E988},
        {"unaligned word load from RAM assembles bytes", 4, 0, 0, 0x80000302, 0x00004433},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Address 0 doubles as the mark for "no store", so a row cannot store to KUSEG address 0
        // itself.
        if (c.store_at) store(c.width, c.store_at, c.value);
        EXPECT_EQ(load(c.load_width ? c.load_width : c.width, c.load_at), c.expected);
    }
}

TEST_F(BusTest, EightMegabytesHaveNoMirror) {
    // The argument is a flag and not a size: 5 is passed, yet the active flag below reads back as
    // 1. The request changes nothing until memory_init runs.
    psx_mod_set_main_ram_8mb(5);
    memory_init(write_bios("bios8.bin", PSX_BIOS_ROM_SIZE).c_str());
    EXPECT_EQ(memory_get_ram_bytes(), 8388608u);
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    psx_write_word(0x80000100, 0x12345678);
    psx_write_word(0x80700100, 0x9ABCDEF0);
    // With 2 MiB of RAM this address would fold to 0x100 and return 0x12345678. Reading 0 shows
    // that it has storage of its own.
    EXPECT_EQ(psx_read_word(0x80200100), 0u);
    EXPECT_EQ(psx_read_word(0x00000100), 0x12345678u);
    EXPECT_EQ(psx_read_word(0xA0700100), 0x9ABCDEF0u);

    // Back to 2 MiB. The address 0x700100 now folds to 0x100, which held 0x12345678 before the
    // second memory_init, so the final read of 0 also shows that the low RAM was cleared.
    psx_ram_reset_size_request();
    memory_init(write_bios("bios2.bin", PSX_BIOS_ROM_SIZE).c_str());
    EXPECT_EQ(memory_get_ram_bytes(), 2097152u);
    EXPECT_EQ(psx_ram_8mb_active(), 0);
    EXPECT_EQ(psx_read_word(0x80700100), 0u) << "memory_init zeroes all of RAM";
}

TEST_F(BusTest, Kseg2AccessesOtherThanCacheControlAreCountedAndIgnored) {
    // The one KSEG2 access that is accepted here: an aligned word store to the cache-control
    // register. It is missing from the ignored counts below, while half and byte accesses to the
    // same address are included in them.
    psx_write_word(0xFFFE0130, 0x804);
    EXPECT_EQ(psx_read_word(0xFFFE0134), 0u);
    EXPECT_EQ(psx_read_half(0xFFFE0130), 0u);
    psx_write_byte(0xFFFE0130, 1);
    psx_write_word(0xC0000000, 1);
    EXPECT_EQ(g_kseg2_ignored_reads, 2u);
    EXPECT_EQ(g_kseg2_ignored_writes, 2u);
    EXPECT_EQ(cache_ctrl, 0x804u);
}

TEST_F(BusTest, UnalignedAccessesSplitIntoBytesOutsideIo) {
    // The bytes 11 22 33 44 land at offsets 1 to 4. Word 0 therefore holds 0x33221100 with its
    // lowest byte untouched, and word 4 gets only the 0x44.
    psx_write_word(0x80000001, 0x44332211);  // bytes 1..4
    EXPECT_EQ(ram_word_at(0), 0x33221100u);
    EXPECT_EQ(ram_word_at(4), 0x00000044u);
    EXPECT_EQ(psx_read_half(0x80000003), 0x4433u);

    // A word at 0xBFFFFFFE: two bytes in unmapped space, two past 0xBFFFFFFF in KSEG2.
    psx_write_word(0xBFFFFFFE, 0xFFFFFFFF);
    // The count is per byte: the store touches 0xBFFFFFFE to 0xC0000001, and only the last two
    // addresses belong to KSEG2.
    EXPECT_EQ(g_kseg2_ignored_writes, 2u);
    EXPECT_EQ(psx_read_word(0xBFFFFFFE), 0u);
    EXPECT_EQ(g_kseg2_ignored_reads, 2u);
}

TEST_F(BusTest, UnalignedIoAccessGoesWholeToTheIoHandler) {
    fake::reset();
    // A non-zero answer is prepared so that a read which did reach a fake device would not pass
    // for the open-bus 0.
    fake::read_value = 0xA1B2C3D4;
    EXPECT_EQ(psx_read_word(0x1F801812), 0u);  // no word register there: open bus, one access
    EXPECT_EQ(g_mmio_access_count, 1u);
    EXPECT_EQ(g_io_openbus_reads, 1u);
    psx_write_half(0xBF801C03, 0x1234);  // odd SPU address: one SPU write, not two bytes
    // A single entry covers both accesses: the word read above reached no device, and the SPU
    // write was not split. The recorded address is the folded 0x1F801C03, not the KSEG1 form used
    // for the store.
    ASSERT_EQ(fake::calls.size(), 1u);
    EXPECT_EQ(fake::calls[0], (DeviceCall{"spu_write", 0x1F801C03, 0x1234}));
}

TEST_F(BusTest, IsolatedCacheStoresReachTheScratchpadNotRam) {
    // Bit 16 of the status register isolates the cache. The bus keeps a pointer to this local
    // variable, so it must be detached before the test returns, as is done near the end.
    uint32_t sr = 1u << 16;
    memory_set_sr_ptr(&sr);
    EXPECT_EQ(memory_get_sr(), sr);
    cache_ctrl = 0x80;
    // While isolated, the store to 0x10 is redirected to the same offset in the scratchpad,
    // 0x1F800010, and RAM keeps its 0.
    psx_write_word(0x00000010, 0xDEADBEEF);
    EXPECT_EQ(ram_word_at(0x10), 0u);
    EXPECT_EQ(psx_read_word(0x1F800010), 0xDEADBEEFu);

    psx_write_word(0xFFFE0130, 0);  // isolated: the cache-control register keeps its value
    EXPECT_EQ(cache_ctrl, 0x80u);

    cache_ctrl = 0x81;  // bit 0 set: the store goes nowhere
    psx_write_word(0x00000020, 0x1);
    EXPECT_EQ(ram_word_at(0x20), 0u);
    EXPECT_EQ(psx_read_word(0x1F800020), 0u);

    psx_host_write_word(0x00000010, 0xFEEDFACE);  // host stores ignore isolation
    EXPECT_EQ(ram_word_at(0x10), 0xFEEDFACEu);

    // Without a status register the bus sees 0, meaning not isolated. The next store then reaches
    // RAM although cache_ctrl still holds 0x81.
    memory_set_sr_ptr(nullptr);
    EXPECT_EQ(memory_get_sr(), 0u);
    psx_write_word(0x00000020, 0x2);
    EXPECT_EQ(ram_word_at(0x20), 0x2u);
}

// The game's start is never taken back in a process, so the guard is checked in a fresh one
// (threadsafe style re-executes the binary), which reports its first failed check as the exit code.
TEST_F(BusTest, PhysicalZeroGuardDropsKnownStoresOnceTheGameStarted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each store uses a new value, so the word at physical 0 tells whether that store went
    // through. A check that fails returns its own number from 2 to 8, and 0 means that all of them
    // held.
    auto check = [] {
        g_debug_last_store_pc = 0x80012434;
        psx_write_word(0x80000000, 0x11);
        if (ram_word_at(0) != 0x11u) return 2;  // before the game starts every store proceeds

        g_fntrace_game_started = 1;  // the function trace marks the game started
        psx_write_word(0x80000000, 0x22);
        if (ram_word_at(0) != 0x11u) return 3;
        // Only 4 bytes after the guarded PC, and the store passes: the guard looks at the exact
        // storing PC and not at a range around it.
        g_debug_last_store_pc = 0x80012438;
        psx_write_word(0x80000000, 0x33);
        if (ram_word_at(0) != 0x33u) return 4;
        psx_write_byte(0x80000000, 0x44);  // narrow stores never meet the guard
        if (ram_word_at(0) != 0x44u) return 5;

        // BIOS-shell PCs need SCPH-1001 with its shell code still in place.
        g_debug_last_store_pc = 0x80056EB4;
        psx_write_word(0x80000000, 0x55);
        if (ram_word_at(0) != 0x55u) return 6;  // another BIOS image
        // The image checksum now matches, but RAM at 0x56EB4 still holds 0 where the ROM has
        // another word, so the guard stays off.
        psx_bios_image.crc32 = 0x37157331;
        psx_write_word(0x80000000, 0x66);
        if (ram_word_at(0) != 0x66u) return 7;  // shell code not copied
        uint32_t rom_word;
        std::memcpy(&rom_word, memory_get_bios_ptr() + (0x56EB4 - 0x18000), 4);
        // The shell runs from RAM at 0x56EB4, and its ROM copy sits at 0x56EB4 - 0x18000 =
        // 0x3EEB4. In the test image that is word 0xFBAD, so 0xB105FBAD is written. RAM and ROM
        // now agree and the guard drops the next store, leaving 0x66.
        psx_host_write_word(0x80056EB4, rom_word);
        psx_write_word(0x80000000, 0x77);
        return ram_word_at(0) == 0x66u ? 0 : 8;
    };
    // std::_Exit runs no fixture clean-up, so the child calls TearDown itself. The folder name
    // contains the process id, which is why the parent's TearDown would not remove the child's
    // folder.
    EXPECT_EXIT(
        {
            const int code = check();
            TearDown();  // the child's own BIOS folder
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// The ring keeps counting over the process: the test looks at the entries its own stores made.
TEST_F(BusTest, WordStoreWatchRingRecordsStoresToItsOffset) {
    // All checks are relative to this value, because earlier tests in the same process may already
    // have added entries.
    const uint64_t seq = g_d44_seq;
    g_debug_last_store_pc = 0x80001234;
    psx_write_word(0x80079D44, 7);
    psx_write_word(0xA0079D44, 9);
    psx_write_half(0x80079D44, 1);  // only word stores are watched
    ASSERT_EQ(g_d44_seq, seq + 2);
    // Entry number s lives in slot s modulo the ring size. The second store is number seq + 1; its
    // old value of 7 comes from the first store, which used the KSEG0 form of the same RAM word.
    const PsxD44Entry& e = g_d44_ring[(seq + 1) % PSX_D44_RING_SIZE];
    EXPECT_EQ(e.seq, seq + 1);
    EXPECT_EQ(e.old_value, 7u);
    EXPECT_EQ(e.new_value, 9u);
    EXPECT_EQ(e.store_pc, 0x80001234u);
}

// The card-event guard is read once per process from PSX_VORN_CARD_EVCB_PROTECT, so each case runs
// in a fresh process. The event control block sits at the watched offset: a store the guard drops
// leaves no entry in the watch ring.
TEST_F(BusTest, CardEventGuardKeepsTheStatusOfACardEventBlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;  // null = unset
        bool guarded;
    };
    // "10" turns the guard on while "2" does not, so the setting is neither compared with exactly
    // "1" nor tested for being non-zero.
    const Case cases[] = {{"1", true}, {"10", true}, {nullptr, false}, {"0", false}, {"2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // The variable is set inside the child, before the first guest store, so the child's guard
        // reads it and the parent's environment stays as it was. The exit code names the failed
        // check: 1 for a guard that disagrees with the setting, 2 for a different word after the
        // status, 3 for another storing PC, 4 for a store that was neither cleanly dropped nor
        // cleanly passed. Later failures overwrite earlier codes.
        EXPECT_EXIT(
            {
                if (c.value) set_switch("PSX_VORN_CARD_EVCB_PROTECT", c.value);
                else set_switch("PSX_VORN_CARD_EVCB_PROTECT", nullptr);
                g_fntrace_game_started = 1;
                psx_bios_image.crc32 = 0x37157331;
                uint32_t rom_word;
                std::memcpy(&rom_word, memory_get_bios_ptr() + 0x117E4, 4);
                psx_host_write_word(0x80001CE4, rom_word);  // the BIOS routine is still in place
                const uint32_t block = 0x80000000 + PSX_D44_WATCH_OFFSET;
                psx_host_write_word(block - 4, 0xF0000011);
                psx_host_write_word(block, 0x4000);
                psx_host_write_word(block + 4, 0x2000);
                psx_host_write_word(block + 8, 0x2000);
                const uint64_t seq = g_d44_seq;
                g_debug_last_store_pc = 0x00001CE4;
                psx_write_word(block, 0x2000);
                const bool dropped = ram_word_at(PSX_D44_WATCH_OFFSET) == 0x4000 && g_d44_seq == seq;
                const bool passed = ram_word_at(PSX_D44_WATCH_OFFSET) == 0x2000 && g_d44_seq == seq + 1;
                int code = dropped == c.guarded ? 0 : 1;
                // Any other class or status, or another storing PC, is not guarded.
                psx_host_write_word(block, 0x4000);
                psx_host_write_word(block + 4, 0x10);
                psx_write_word(block, 0x2000);
                if (ram_word_at(PSX_D44_WATCH_OFFSET) != 0x2000) code = 2;
                psx_host_write_word(block, 0x4000);
                psx_host_write_word(block + 4, 0x100);
                g_debug_last_store_pc = 0x00001CE8;
                psx_write_word(block, 0x2000);
                if (ram_word_at(PSX_D44_WATCH_OFFSET) != 0x2000) code = 3;
                if (!dropped && !passed) code = 4;
                TearDown();
                std::exit(code);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(BusTest, PeekReadsOnlyRamScratchpadAndRomWithoutSideEffects) {
    psx_write_word(0x80000040, 0xAABBCCDD);
    // Clears the log so that the empty-log check at the end concerns the peeks alone.
    fake::reset();
    struct Case {
        uint32_t address;
        int ok;
        uint32_t value;
    };
    // Refused addresses include a misaligned one in RAM, cache control, two I/O registers, both
    // mod arenas and the gap after the scratchpad. The ROM row is the last word of the image:
    // offset 0x7FFFC / 4 = 0x1FFFF.
    const Case cases[] = {
        {0x80000040, 1, 0xAABBCCDD}, {0x80200040, 1, 0xAABBCCDD}, {0x1F8003FC, 1, 0},
        {0xBFC7FFFC, 1, kRomWord0 + 0x1FFFF}, {0x80000042, 0, 0}, {0xFFFE0130, 0, 0},
        {0x1F801814, 0, 0}, {0x1F801070, 0, 0}, {0x9F000000, 0, 0}, {0x80800000, 0, 0}, {0x1F800400, 0, 0},
    };
    for (const Case& c : cases) {
        // The preset value matches no row, so a peek that reports success without writing its
        // output fails the comparison.
        uint32_t out = 0x5555;
        EXPECT_EQ(psx_peek_word(c.address, &out), c.ok) << std::hex << c.address;
        if (c.ok) {
            EXPECT_EQ(out, c.value) << std::hex << c.address;
        }
    }
    // A null output pointer is accepted, which lets a caller ask only whether an address can be
    // peeked.
    EXPECT_EQ(psx_peek_word(0x80000040, nullptr), 1);
    EXPECT_TRUE(fake::calls.empty());
    EXPECT_EQ(g_mmio_access_count, 0u);
}

TEST_F(BusTest, EntryPointsCountWidthsAndAddressClasses) {
    // The indexes are access kind (1 load, 2 store), address class (0 RAM, 1 scratchpad, 2 I/O, 3
    // other) and width (0 byte, 1 half, 2 word). Loads and stores are compared as differences
    // because SetUp does not clear these counters.
    uint64_t before[3][4][3];
    psx_memory_get_width_stats(before);
    psx_read_word(0x80000000);     // RAM word load
    psx_read_half(0x1F800000);     // scratchpad half load
    psx_write_byte(0x1F801040, 0); // I/O byte store
    psx_write_word(0xBFC00000, 0); // ROM: other
    psx_write_word(0xFFFE0130, 0); // KSEG2: other
    uint64_t after[3][4][3];
    psx_memory_get_width_stats(after);
    EXPECT_EQ(after[1][0][2] - before[1][0][2], 1u);
    EXPECT_EQ(after[1][1][1] - before[1][1][1], 1u);
    EXPECT_EQ(after[2][2][0] - before[2][2][0], 1u);
    // Two stores fall here, since ROM and KSEG2 share the class "other".
    EXPECT_EQ(after[2][3][2] - before[2][3][2], 2u);
    // Kind 0 is compared with plain zero, not with a difference: nothing is ever counted under it.
    for (int c = 0; c < 4; ++c)
        for (int w = 0; w < 3; ++w) EXPECT_EQ(after[0][c][w], 0u);
}

TEST_F(BusTest, LastStoreTrackingRecordsWordStoresOnly) {
    g_psx_track_last_store = 1;
    const uint64_t count = g_guest_store_count;
    psx_write_word(0x80000010, 0x1234);
    EXPECT_EQ(g_guest_last_store_addr, 0x80000010u);
    EXPECT_EQ(g_guest_last_store_val, 0x1234u);
    psx_write_half(0x80000010, 1);
    // A half store replaces the recorded address with all ones, so a stale word store is not
    // mistaken for the latest one. The store counter still rises for both widths.
    EXPECT_EQ(g_guest_last_store_addr, 0xFFFFFFFFu);
    EXPECT_EQ(g_guest_store_count - count, 2u);
    // SetUp does not touch this switch, so it is turned off here to keep tracking from running on
    // into later tests.
    g_psx_track_last_store = 0;
}

TEST_F(BusTest, DirectMemoryViewPointsAtTheLiveWords) {
    const PsxDirectMemoryView* v = psx_direct_memory_host_view();
    EXPECT_EQ(v->size, sizeof(PsxDirectMemoryView));
    // The size tells whether the appended fields are present, as the version stays 1.
    EXPECT_GT(v->size, uint32_t{PSX_DIRECT_MEMORY_VIEW_BASE_SIZE});  // fields appended to version 1
    EXPECT_EQ(v->version, 1u);
    // The view holds the addresses of the RAM pointer, scratchpad pointer and mask, not copies,
    // hence the extra dereference. The mask is 2 MiB - 1.
    EXPECT_EQ(*v->ram, memory_get_ram_ptr());
    EXPECT_EQ(*v->scratchpad, memory_get_scratchpad_ptr());
    EXPECT_EQ(*v->ram_mask, 0x1FFFFFu);
    EXPECT_EQ(v->host_store_depth, &g_host_store_depth);
    EXPECT_EQ(v->trace_write_check, g_debug_services.trace_write_check);
    EXPECT_EQ(v->ram_size, &g_psx_ram_size);
    EXPECT_EQ(v->write_half, &psx_write_half);
    EXPECT_EQ(v->cycle_count, &psx_cycle_count);
    EXPECT_EQ(v->icache_tags, g_psx_icache_tv);
    EXPECT_EQ(v->mod_immediate_live, &g_psx_mod_immediate_live);
    EXPECT_EQ(v->load_access_cost, &psx_load_access_cost);
    EXPECT_EQ(v->status_reads_deferred, &psx_status_reads_deferred);
    EXPECT_EQ(v->read_io_word, &psx_read_io_word);
    EXPECT_EQ(v->read_io_half, &psx_read_io_half);
}

TEST_F(BusTest, MemoryInitUsesTheFirst512KiBOfALongerBios) {
    const std::string path = write_bios("long.bin", PSX_BIOS_ROM_SIZE + 4096);
    memory_init(path.c_str());
    EXPECT_EQ(psx_read_word(0xBFC7FFFC), kRomWord0 + 0x1FFFF);
    // The sum runs over 0x20000 words, exactly 512 KiB, and wraps modulo 2^32. Had the extra 4096
    // bytes been included, their 1024 words would have to show up in the checksum.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 0x20000; ++i) sum += kRomWord0 + i;
    EXPECT_EQ(memory_get_bios_checksum(), sum);
}

TEST_F(BusTest, MemoryInitZeroesRamScratchpadAndTheIoRegisters) {
    psx_write_word(0x80001000, 1);
    psx_write_word(0x1F800000, 2);
    psx_write_word(0x1F801000, 3);
    psx_write_word(0x1F801060, 4);
    memory_init(write_bios("again.bin", PSX_BIOS_ROM_SIZE).c_str());
    EXPECT_EQ(psx_read_word(0x80001000), 0u);
    EXPECT_EQ(psx_read_word(0x1F800000), 0u);
    EXPECT_EQ(psx_read_word(0x1F801000), 0u);
    EXPECT_EQ(psx_read_word(0x1F801060), 0u);
}

using BusDeathTest = BusTest;

// One byte short is enough to be refused. GoogleTest runs suites whose names end in DeathTest
// before the others, which is the use of the alias. memory_init ends only the child process, so
// the parent can check exit code and message.
TEST_F(BusDeathTest, ShortBiosEndsTheProcess) {
    const std::string path = write_bios("short.bin", PSX_BIOS_ROM_SIZE - 1);
    EXPECT_EXIT(memory_init(path.c_str()), ::testing::ExitedWithCode(1),
                "FATAL: BIOS file .*short\\.bin is 524287 bytes \\(expected 524288\\)");
}

TEST_F(BusDeathTest, MissingBiosEndsTheProcess) {
    EXPECT_EXIT(memory_init("/nonexistent/vessik/bios.bin"), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: /nonexistent/vessik/bios.bin");
}
