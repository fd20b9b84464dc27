// Write tracking, the text guard, the overlay watch, kernel bless and the static-code validity cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/static_code_validity.h"
#include "runtime/core/text_source_guard.h"
#include "runtime/native/bios_registry.h"
#include "tests/exec_core/exec_fixture.h"
#include "tests/support/switches.h"

namespace {

using WriteTrackingTest = ExecCoreTest;

// Pages are 4 KiB and each bitmap word covers 32 of them, so page 0x20 is bit 0 of word 1.
bool dirty_bit(uint32_t page) { return (dirty_ram_get_bitmap_word(page >> 5) >> (page & 31)) & 1; }

TEST_F(WriteTrackingTest, KernelAreaStoresMarkPagesDirtyAndOtherStoresDoNot) {
    const uint32_t gen = g_dirty_ram_code_gen;
    // Both stores land in page 1 (0x1000 to 0x1FFF), so the second one finds the bit already set
    // and leaves the generation alone.
    g_cpu.write_word(0x80001000, 1);
    g_cpu.write_byte(0x80001004, 2);
    EXPECT_TRUE(dirty_bit(1));
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1) << "only the first store into a clean page counts";
    g_cpu.write_word(0x80020000, 1);
    EXPECT_FALSE(dirty_bit(0x20));
}

TEST_F(WriteTrackingTest, DirtyQueryRules) {
    g_cpu.write_word(0x8000F000, 1);
    struct Case {
        const char* force;
        uint32_t address;
        int dirty;
    };
    const Case cases[] = {
        {nullptr, 0x80098000, 1}, {nullptr, 0x8000F000, 1}, {nullptr, 0x8000E000, 0}, {nullptr, 0x80020000, 0},
        {nullptr, 0x80420000, 0},  // a mirror of the clean page 0x20
        {"1", 0x80008000, 0},       {"1", 0x80010000, 1},     {nullptr, 0x1F800000, 0},
    };
    for (const Case& c : cases) {
        // The reset has to come between setting the switch and asking, so that each case is
        // answered under its own setting.
        if (c.force) set_switch("PSX_FORCE_INTERP", c.force);
        dirty_ram_env_reset();
        EXPECT_EQ(dirty_ram_is_dirty(c.address), c.dirty) << std::hex << c.address;
        set_switch("PSX_FORCE_INTERP", nullptr);
    }
    // The loop clears the switch after its last reset, so one more is needed to keep the forced
    // setting from reaching later tests.
    dirty_ram_env_reset();
}

TEST_F(WriteTrackingTest, MarkingClipsToRam) {
    // The range ends at 0x2000F0, past the end of RAM at 0x200000. Only its first 16 bytes lie
    // inside, all of them in page 0x1FF.
    dirty_ram_mark_executable_range(0x1FFFF0, 0x100);
    EXPECT_TRUE(dirty_bit(0x1FF));
    // 2 MiB is 512 pages, which at 32 per word makes 16 words with indexes 0 to 15. Word 16, read
    // below, is one past the end and must give 0.
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    dirty_ram_mark_executable_range(0x200000, 0x100);  // outside 2 MiB: ignored
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
}

TEST_F(WriteTrackingTest, TextGuardComparesOnlyWhatMayHaveChanged) {
    // The write tracking keeps the registered reference past the test: it must outlive it.
    static std::vector<uint8_t> ref(0x3000);
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = uint8_t(i * 13);
    // RAM receives the same bytes before the image is registered, so its pages 0x20 to 0x22 (bits
    // 0 to 2 of word 1) start out matching.
    std::memcpy(g_psx_ram + 0x20000, ref.data(), ref.size());
    dirty_ram_register_text_image(0x20000, ref.data(), uint32_t(ref.size()));
    g_cpu.write_byte(0x80020010, ref[0x10]);  // the byte the reference already holds
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 0u);
    const uint64_t compares = dirty_ram_text_compare_calls();
    const PsxCodeRange ranges[] = {{0x80020000, 0x100}, {0x80021000, 0x40}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(ranges, 2), 1);
    EXPECT_EQ(dirty_ram_text_compare_calls(), compares) << "clean pages pass without comparing";
    // Offset 0x1008 is in page 0x21, hence bit 1 of word 1, and inside the second range. The
    // reference byte there is 0x68 (8 * 13), so 0x69 is stored; adding one always gives a
    // different byte, even when it wraps.
    g_cpu.write_byte(0x80021008, uint8_t(ref[0x1008] + 1));
    EXPECT_NE(dirty_ram_text_modified_bitmap_word(1) & (1u << 1), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(ranges, 2), 0);
    uint64_t failures;
    uint32_t rec[5];
    // No baseline is taken, so the failure count must be 0 when the test starts. Record word 2 is
    // the address of the differing byte itself, not the range start 0x21000, and word 4 is the
    // byte the reference holds.
    dirty_ram_text_exact_mismatch_stats(&failures, rec);
    EXPECT_EQ(failures, 1u);
    EXPECT_EQ(rec[2], 0x21008u);
    EXPECT_EQ(rec[4], ref[0x1008]);
    EXPECT_EQ(dirty_ram_text_native_ok(0x21008), 0);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    // The second range still matches the reference, as the changed byte is in another page, so the
    // refusal comes from the empty range alone.
    const PsxCodeRange empty_first[] = {{0x80020000, 0}, {0x80020000, 4}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(empty_first, 2), 0);
}

TEST_F(WriteTrackingTest, WatchedPageGenerationsCountStoresAndTheirWrapBumpsTheRevision) {
    overlay_watch_set_range(0x30000, 0x2000);
    const uint32_t sum = overlay_watch_pagegen_sum(0x30000, 0x2000);
    // The two bytes fall at 0x30FFF and 0x31000, so pages 0x30 and 0x31 each count one store and
    // the sum rises by 2.
    dirty_ram_note_store(0x30FFF, 2, 0);  // a store that straddles two watched pages
    EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0x2000), sum + 2);
    // One store below the wrap. A wrapped counter can come back to a value it held before, which
    // the counter alone cannot show, so the revision has to move as well.
    overlay_page_gen[0x30] = 0xFFFFFFFF;
    const uint64_t rev = text_validation_revision;
    g_cpu.write_word(0x80030000, 0);
    EXPECT_EQ(overlay_page_gen[0x30], 0u);
    EXPECT_EQ(text_validation_revision, rev + 1);
}

// Marks a page as holding interpreted code, with one cached word bit in each per-word bitmap.
void mark_interpreted_page(uint32_t page) {
    // A page has 1024 instruction words, one bit each, so it takes 32 bitmap words: page 0x40
    // starts at index 0x800. Bit 0 there stands for the page's first instruction word.
    const uint32_t word = page * 32;
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
    g_dirty_ram_exec_pc_bitmap[word] = g_dirty_ram_dispatch_pc_bitmap[word] = 1;
    // The three planes lie back to back in one array, each kDirtyRamWordBitmapWords long.
    for (uint32_t plane = 0; plane < 3; ++plane)
        g_dirty_ram_dispatch_seg_bitmap[plane * kDirtyRamWordBitmapWords + word] = 1;
}

// Reads back what mark_interpreted_page set. The page bit and all the word bitmaps must still be
// set; a single cleared one makes the result false.
bool interpreted_page_intact(uint32_t page) {
    const uint32_t word = page * 32;
    bool intact = ((g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31)) & 1) && g_dirty_ram_exec_pc_bitmap[word] &&
                  g_dirty_ram_dispatch_pc_bitmap[word];
    for (uint32_t plane = 0; plane < 3; ++plane)
        intact = intact && g_dirty_ram_dispatch_seg_bitmap[plane * kDirtyRamWordBitmapWords + word];
    return intact;
}

TEST_F(WriteTrackingTest, StoresIntoInterpretedPagesDropTheirCachedWordsAndOnlyTheirs) {
    struct Case {
        const char* what;
        void (*store)();
        uint32_t first_page, last_page;  // the pages whose caches the store must drop
    };
    // The first three addresses reach physical page 0x40 through different segments (0x80000000,
    // 0xA0000000 and 0), so the segment bits must not matter. The straddling stores write the last
    // byte of one page and the first of the next.
    const Case cases[] = {
        {"word", [] { g_cpu.write_word(0x80040100, 1); }, 0x40, 0x40},
        {"halfword", [] { g_cpu.write_half(0xA0040F02, 1); }, 0x40, 0x40},
        {"byte", [] { g_cpu.write_byte(0x00040FFF, 1); }, 0x40, 0x40},
        {"straddling into 0x40", [] { dirty_ram_note_store(0x3FFFF, 2, 0); }, 0x3F, 0x40},
        {"straddling out of 0x40", [] { dirty_ram_note_store(0x40FFF, 2, 0); }, 0x40, 0x41},
    };
    for (const Case& c : cases) {
        // Each case marks all four pages afresh because the one before it dropped some. Page 0x42
        // is hit by no case and must stay intact throughout.
        for (uint32_t page : {0x3Fu, 0x40u, 0x41u, 0x42u}) mark_interpreted_page(page);
        c.store();
        for (uint32_t page : {0x3Fu, 0x40u, 0x41u, 0x42u}) {
            const bool hit = page == c.first_page || page == c.last_page;
            EXPECT_EQ(interpreted_page_intact(page), !hit) << c.what << ", page 0x" << std::hex << page;
        }
    }
}

TEST(TextSourceGuard, AnImageThatDoesNotStartAtTheCrcBaseIsForeignThroughout) {
    std::vector<uint8_t> data(0x2800, 0x11);
    const uint32_t crcs[] = {1, 2, 3};
    uint32_t bitmap[64] = {};
    uint32_t first = 0;
    // The three checksums cover pages 0x10 to 0x12, and the image begins half a page above their
    // base. All three pages count as mismatches, giving bits 16 to 18, and the first address
    // reported is the base, below the image's own start.
    EXPECT_EQ(psx_text_source_mismatch(data.data(), 0x10800, 0x2800, crcs, 3, 0x10000, 0x3000, bitmap, 64, &first), 3u);
    EXPECT_EQ(first, 0x10000u);
    EXPECT_EQ(bitmap[0], 0x7u << 16);
}

TEST_F(WriteTrackingTest, KernelBodiesAreVerifiedOnceAndRecheckedAfterAStore) {
    uint64_t base[8], stats[8];
    // The statistics are running totals, so the test compares differences from this snapshot.
    psx_kernel_bless_stats(base);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1u);
    psx_kernel_bless_stats(stats);
    EXPECT_EQ(stats[4] - base[4], 1u) << "one verification";
    EXPECT_EQ(stats[3] - base[3], 2u) << "two native hits";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x604), 0u) << "not a body entry";
    g_cpu.write_byte(0x624, 0x55);  // inside the patch range
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1u);
    psx_kernel_bless_stats(stats);
    EXPECT_EQ(stats[4] - base[4], 2u) << "the store reset the verdict; the comparison skipped the range";
    // RAM offset 0x500 corresponds to ROM offset 0x1E4D4, so 0x630 is matched with ROM offset
    // 0x1E4D4 + 0x130. One more than the ROM's byte is certain to differ.
    g_cpu.write_byte(0x630, uint8_t(rom_word(0x1E4D4 + 0x130) + 1));
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0u);
    EXPECT_EQ(psx_kernel_bless_state(), 1);
}

// Overlapping bodies, bodies that start below their entry, one inside another, and neighbours that
// touch: a store resets exactly the verdicts of the bodies that hold its byte.
TEST_F(WriteTrackingTest, AKernelStoreResetsExactlyTheBodiesHoldingIt) {
    // Each row is entry, body start and body end, with the end exclusive. The storage is static
    // because the global table pointer is set to it.
    static const PsxBiosKernelBody kRows[] = {
        {0x700, 0x700, 0x780}, {0x710, 0x6F0, 0x800}, {0x740, 0x740, 0x744}, {0x800, 0x800, 0x900},
        {0x804, 0x780, 0x1000}, {0x1100, 0x1100, 0x1104}, {0x1104, 0x1104, 0x1108},
    };
    constexpr uint32_t kRowCount = sizeof kRows / sizeof kRows[0];
    const PsxBiosKernelBody* saved = psx_bios_kernel_bodies;
    const uint32_t saved_count = psx_bios_kernel_body_count;
    psx_bios_kernel_bodies = kRows;
    psx_bios_kernel_body_count = kRowCount;
    psx_kernel_bless_reset_for_boot();
    // The offsets sit on both sides of every body edge. For example, 0x740 is held by the bodies
    // entered at 0x700, 0x710 and 0x740, so three verdicts reset; 0x744 is past the end of the
    // last one, leaving two.
    const uint32_t offsets[] = {0x4FF, 0x500, 0x6EF, 0x6F0, 0x6FF, 0x700, 0x73F, 0x740, 0x743, 0x744, 0x77F,
                                0x780, 0x7FF, 0x800, 0x8FF, 0x900, 0xFFF, 0x1000, 0x10FF, 0x1100, 0x1103,
                                0x1104, 0x1107, 0x1108, 0x4B9F, 0x4BA0};
    for (const uint32_t offset : offsets) {
        // Every body must hold a verdict before the store, or a later verification could not be
        // put down to that store.
        for (const PsxBiosKernelBody& b : kRows) ASSERT_EQ(psx_kernel_bless_dispatchable(b.entry), 1u);
        uint64_t before[8], after[8];
        psx_kernel_bless_stats(before);
        // Only the notification is sent and RAM keeps its bytes, so the bodies still match the ROM
        // when checked again.
        psx_kernel_bless_note_store(offset);
        psx_kernel_bless_stats(after);
        uint64_t holding = 0;
        for (const PsxBiosKernelBody& b : kRows) {
            const bool holds = offset >= b.body_start && offset < b.body_end;
            holding += holds;
            uint64_t v0[8], v1[8];
            psx_kernel_bless_stats(v0);
            psx_kernel_bless_dispatchable(b.entry);
            // Statistic 4 is read around this one dispatch, so a rise means that this body had
            // lost its verdict.
            psx_kernel_bless_stats(v1);
            EXPECT_EQ(v1[4] - v0[4], holds ? 1u : 0u) << std::hex << "store 0x" << offset << ", body 0x" << b.entry;
        }
        // Statistic 5 counts the verdicts reset; its two snapshots enclose the store alone.
        EXPECT_EQ(after[5] - before[5], holding) << std::hex << "store 0x" << offset;
    }
    // Pointer and count go back before the reset, so that it works on the restored table.
    psx_bios_kernel_bodies = saved;
    psx_bios_kernel_body_count = saved_count;
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1u);
    g_cpu.write_byte(0x630, 0x11);
    uint64_t stats[8];
    psx_kernel_bless_stats(stats);
    EXPECT_EQ(stats[1], 0u) << "the fixture's own table is indexed again after the swap";
}

// A lookup asks the active table: after a switch to another table (no boot between) or a shorter
// count of the same one, an entry's row is the one that table holds, not the one found before.
TEST_F(WriteTrackingTest, KernelBodyRowsFollowTheActiveTable) {
    // Entry 0x800 is the second row here and the third in the next table, where its body also
    // reaches 0x900 instead of 0x880. A lookup that kept the old row would miss the store at
    // 0x8F0.
    static const PsxBiosKernelBody kA[] = {{0x700, 0x700, 0x780}, {0x800, 0x800, 0x880}};
    static const PsxBiosKernelBody kB[] = {{0x600, 0x600, 0x640}, {0x700, 0x700, 0x780}, {0x800, 0x800, 0x900}};
    const PsxBiosKernelBody* saved = psx_bios_kernel_bodies;
    const uint32_t saved_count = psx_bios_kernel_body_count;
    psx_bios_kernel_bodies = kA;
    psx_bios_kernel_body_count = 2;
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800), 1u) << "A's second row, clean";
    psx_bios_kernel_bodies = kB;
    psx_bios_kernel_body_count = 3;
    const uint8_t rom = uint8_t(rom_word(0x1E4D4 + 0x3F0));
    g_cpu.write_byte(0x8F0, uint8_t(rom + 1));  // inside B's third body only
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800), 0u) << "B's third row differs from the ROM";
    g_cpu.write_byte(0x8F0, rom);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800), 1u) << "and is clean again";
    psx_bios_kernel_body_count = 2;  // the same table, shorter
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800), 0u) << "no such entry now";
    psx_bios_kernel_bodies = saved;
    psx_bios_kernel_body_count = saved_count;
    psx_kernel_bless_reset_for_boot();
}

TEST_F(WriteTrackingTest, KernelBlessSwitchAndTableCapacity) {
    set_switch("PSX_KERNEL_BLESS", "0");
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0u);
    EXPECT_EQ(psx_kernel_bless_state(), 0);
    set_switch("PSX_KERNEL_BLESS", nullptr);
    const uint32_t saved = psx_bios_kernel_body_count;
    // Only the count grows and no rows stand behind it, so the refusal has to come from the count.
    // The switch was cleared first so that it cannot be the cause.
    psx_bios_kernel_body_count = 4097;
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0u);
    EXPECT_EQ(psx_kernel_bless_table_fits(nullptr, nullptr), 0);
    psx_bios_kernel_body_count = saved;
    psx_kernel_bless_reset_for_boot();
}

TEST_F(WriteTrackingTest, StaticValidityIsCachedUntilAWatchedPageIsWritten) {
    static std::vector<uint8_t> ref(0x1000, 0x5A);  // kept registered past the test
    std::memcpy(g_psx_ram + 0x40000, ref.data(), ref.size());
    dirty_ram_register_text_image(0x40000, ref.data(), uint32_t(ref.size()));
    const PsxCodeRange ranges[] = {{0x80040000, 0x200}};
    // Zeroed, the cache has a null list, which is how the checks below recognise one that was
    // never filled.
    PsxStaticCodeCache cache{};
    uint64_t before[5], after[5];
    psx_static_call_get_stats(before);
    EXPECT_EQ(psx_static_code_valid(&cache, ranges, 1, 0), 1);
    EXPECT_EQ(psx_static_code_valid(&cache, ranges, 1, 0), 1);
    psx_static_call_get_stats(after);
    EXPECT_EQ(after[1] - before[1], 1u) << "the second query is a hit";
    EXPECT_EQ(after[2] - before[2], 1u);
    // The byte differs from the reference's 0x5A and lies within the 0x200 bytes asked about, so
    // the earlier positive answer must not be reused.
    g_cpu.write_byte(0x80040100, 0x77);
    EXPECT_EQ(psx_static_code_valid(&cache, ranges, 1, 0), 0);
    const PsxCodeRange scratch[] = {{0x1F800000, 0x10}};
    PsxStaticCodeCache other{};
    psx_static_code_valid(&other, scratch, 1, 0);
    EXPECT_EQ(other.list, nullptr) << "a list outside RAM never fills the cache";
    psx_static_code_valid(&other, ranges, 0, 0);
    // The array has a single range, so a count of 4097 must be turned away before the list is
    // walked. As with the count of 0, the cache stays empty.
    psx_static_code_valid(&other, ranges, 4097, 0);
    EXPECT_EQ(other.list, nullptr);
}

}  // namespace
