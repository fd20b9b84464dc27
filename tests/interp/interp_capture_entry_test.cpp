// The PCs a run goes on at as if the dispatcher had handed them over are entries in the maps the
// overlay capture reads, as the dispatcher's own are: a callee the interpreter follows itself
// (JAL, JALR) and the target of a jump through a register. A return is not: it lands inside the
// caller, which has an entry of its own.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "tests/guest/guest_machine.h"
#include "tests/interp/mips_asm.h"

namespace {

using namespace mips;
using guest_test::GuestMachine;

constexpr uint32_t kMain = 0x80012000;
constexpr uint32_t kCallees = 0x80014000;  // another page: the run follows the transfers there
constexpr uint32_t kByRegister = kCallees, kByJal = kCallees + 0x100, kByJump = kCallees + 0x200;

bool bit(const uint32_t* map, uint32_t pc) {
    const uint32_t w = (pc & 0x1FFFFFFF) >> 2;
    return (map[w >> 5] >> (w & 31)) & 1;
}

// Entered in the plain map and in the KSEG0 plane, the one the unit's functions are found from.
bool entered(uint32_t pc) {
    const uint32_t* kseg0 = g_dirty_ram_dispatch_seg_bitmap + kDirtyRamWordBitmapWords;
    return bit(g_dirty_ram_dispatch_pc_bitmap, pc) && bit(kseg0, pc);
}
// Entered in any map at all: what must stay clear for a PC that is no entry.
bool entered_anywhere(uint32_t pc) {
    bool any = bit(g_dirty_ram_dispatch_pc_bitmap, pc);
    for (uint32_t plane = 0; plane < 3; ++plane)
        any |= bit(g_dirty_ram_dispatch_seg_bitmap + plane * kDirtyRamWordBitmapWords, pc);
    return any;
}

TEST(CaptureEntries, CalleesAndRegisterJumpsTheRunFollowsAreEntered) {
    GuestMachine m;
    const std::vector<uint32_t> main_words = {
        addu(s0, ra, zero),
        lui(t9, kByRegister >> 16), ori(t9, t9, kByRegister & 0xFFFF), jalr(ra, t9), nop,  // +12: call
        jal(kByJal), nop,                                                                 // +20: call
        addu(ra, s0, zero),
        lui(t9, kByJump >> 16), ori(t9, t9, kByJump & 0xFFFF), jr(t9), nop,               // tail jump
    };
    m.load_words(kMain, main_words);
    m.load_words(kByRegister, {addiu(v0, v0, 1), jr(ra), nop});
    m.load_words(kByJal, {addiu(v0, v0, 2), jr(ra), nop});
    m.load_words(kByJump, {addiu(v0, v0, 4), jr(ra), nop});
    m.cpu.gpr[v0] = 0;
    ASSERT_EQ(m.run(kMain, 0), 7u);

    struct Case {
        const char* what;
        uint32_t pc;
        bool entry;
    };
    const Case cases[] = {
        {"the run's own entry", kMain, true},
        {"a JALR's callee", kByRegister, true},
        {"a JAL's callee", kByJal, true},
        {"a jump through a register", kByJump, true},
        {"the return point after the JALR", kMain + 20, false},
        {"the return point after the JAL", kMain + 28, false},
        {"a callee's second word", kByRegister + 4, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.entry ? entered(c.pc) : entered_anywhere(c.pc), c.entry) << c.what;
}

}  // namespace
