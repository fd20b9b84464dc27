// Cached blocks are compared with RAM again only when write tracking says their page may have
// changed since they last compared equal: a loop run again with nothing written reuses its blocks
// without a comparison, and every writer of its page — a guest store, a host store, a writer behind
// the bus that reports its write — makes the next entry compare, and run the new code when the words
// changed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "tests/guest/guest_machine.h"
#include "tests/interp/mips_asm.h"

namespace {

using namespace mips;
using guest_test::GuestMachine;

constexpr uint32_t kCode = 0x80012000;  // a page of its own
constexpr uint32_t kBump = kCode + 8;   // the loop's first word: v0 += 3

// 100 passes of a loop with a branch inside, so that each pass enters two cached blocks: v0 gets
// 3 a pass and 1 more every other pass (350), or 5 a pass once the bump is rewritten (550).
std::vector<uint32_t> loop() {
    return {addiu(v0, zero, 0), addiu(t0, zero, 100),
            addiu(v0, v0, 3), addiu(t0, t0, -1), andi(t1, t0, 1), beq(t1, zero, 2), nop,
            addiu(v0, v0, 1), bne(t0, zero, -7), nop,
            jr(ra), nop};
}

struct Writer {
    const char* name;
    std::function<void()> write;
    uint32_t result;  // v0 of the next run
    bool rechecked;   // the next run compares the blocks with RAM
};

TEST(BlockRecheck, OnlyAWriteIntoTheBlocksPageMakesThemCompareAgain) {
    const uint32_t five = addiu(v0, v0, 5);
    const Writer writers[] = {
        {"nothing written", [] {}, 350, false},
        {"a guest store elsewhere in RAM", [] { psx_write_word(kCode + 0x3000, 0x1234); }, 350, false},
        {"a guest store of data on the blocks' page", [] { psx_write_word(kCode + 0x800, 7); }, 350, true},
        {"a guest store of the same word", [] { psx_write_word(kBump, addiu(v0, v0, 3)); }, 350, true},
        {"a guest store of a new word", [=] { psx_write_word(kBump, five); }, 550, true},
        {"a host store of a new word", [=] { psx_host_write_word(kBump, five); }, 550, true},
        {"a reported write behind the bus", [=] {
             const uint32_t off = kBump & g_psx_ram_mask;
             std::memcpy(g_psx_ram + off, &five, 4);
             dirty_ram_exec_pages_changed(off, 4);
         }, 550, true},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        GuestMachine m;
        m.load_words(kCode, loop());
        ASSERT_EQ(m.run(kCode, 0), 350u);
        ASSERT_EQ(m.run(kCode, 0), 350u) << "the blocks are cached";
        const uint64_t before = dirty_ram_block_rechecks();
        w.write();
        EXPECT_EQ(m.run(kCode, 0), w.result);
        if (w.rechecked)
            EXPECT_GT(dirty_ram_block_rechecks(), before);
        else
            EXPECT_EQ(dirty_ram_block_rechecks(), before) << "a block was compared although nothing wrote its page";
        // Compared once, the blocks are trusted again until the next write.
        const uint64_t settled = dirty_ram_block_rechecks();
        EXPECT_EQ(m.run(kCode, 0), w.result);
        EXPECT_EQ(dirty_ram_block_rechecks(), settled);
    }
}

TEST(BlockRecheck, ComparingAtEveryEntryGivesTheSameResults) {
    GuestMachine m;
    m.load_words(kCode, loop());
    dirty_ram_set_block_recheck_always(1);
    const uint64_t before = dirty_ram_block_rechecks();
    EXPECT_EQ(m.run(kCode, 0), 350u);
    psx_write_word(kBump, addiu(v0, v0, 5));
    EXPECT_EQ(m.run(kCode, 0), 550u);
    dirty_ram_set_block_recheck_always(0);
    EXPECT_GT(dirty_ram_block_rechecks() - before, 100u) << "every entry compared";
}

}  // namespace
