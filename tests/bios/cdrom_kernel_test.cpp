// The kernel's CD-ROM driver against a scripted controller: the requests, the initialisation, the
// interrupt verifier's cases by interrupt type and command state, the sector transfer and the DMA
// record. The controller's registers are answered by the script (status, answer bytes, interrupt
// flags); everything the driver writes is in the bus log, and the events it delivers are marked
// in the kernel's event blocks. Every case runs generated and interpreted from one state
// (bios_test::expect_same) where the runtime's drive answers as the script does, natively otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include <unistd.h>

#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"
#include "tools/recompiler/program.h"

namespace {

using bios_test::Case;
using bios_test::expect_same;
using bios_test::kReturn;
using bios_test::Machine;

enum { V0 = 2, A0 = 4, A1 = 5, A2 = 6 };

// These are addresses in the kernel's RAM copy, which native() lays down at 0x500 from ROM offset
// 0x1E4D4. A RAM address maps back by the distance from 0x500: 0xA8C is 0x58C into the copy, so
// its code comes from ROM offset 0x1EA60. All eight lie below the copy's end at 0x4BA0.
constexpr uint32_t kVerifier = 0xA8C, kDmaVerifier = 0x978, kTransfer = 0x810, kSeek = 0x12BC, kStatus = 0x1398,
                   kRead = 0x13F4, kMode = 0x14C8, kInit = 0x1594;
// kState holds the request in progress and kSaved the read parked behind it; 0xFFFF means none in
// either word. The seven event blocks take 7 * 28 = 196 bytes from 0x7400, clear of the 0x7000 and
// 0x7100 buffers that the cases pass to the driver.
constexpr uint32_t kState = 0x5F14, kSaved = 0x5F10, kEvents = 0x7400;
// The position in this list is the index of the event block, both when setup() fills the blocks
// and when delivered() turns a marked block back into its spec.
constexpr uint32_t kSpecs[] = {0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x8000};

// What the controller answers.
struct Controller {
    // The cases for a full queue pass 0x08, which leaves bit 0x10 clear.
    uint8_t status = 0x18;      // bit 0x10: the parameter queue takes bytes
    uint8_t flags = 0;          // interrupt type and flags
    // Each read of the response register takes one byte off the front, and an empty queue reads as
    // 0, so a handler that reads more bytes than a case lists sees zeros.
    std::deque<uint8_t> answer = {};  // response bytes
};

// The driver's words before the case; 0 words are left as the RAM clear made them.
struct Driver {
    uint32_t state = 0xFFFF, saved = 0xFFFF;
    // Both lists are applied after the two state words, words first and then bytes, so a byte
    // entry wins over a word entry that covers the same address.
    std::vector<std::pair<uint32_t, uint32_t>> words = {};  // more words (address, value)
    std::vector<std::pair<uint32_t, uint8_t>> bytes = {};
};

// The kernel's vectors and event blocks, interrupts 2 and 3 enabled and pending in the controller
// (the verifiers read both), and the script answering the controller's registers.
std::function<void(Machine&)> setup(Controller c, Driver d, uint32_t irq = 0xC) {
    // Everything is captured by value, because the returned function outlives this call and may
    // run on more than one machine.
    return [c, d, irq](Machine& m) {
        // The 0x30 bytes are three stubs of 16 bytes each, which land at 0xA0, 0xB0 and 0xC0. The
        // driver delivers its events through kernel calls, so without them no event block would be
        // marked.
        std::vector<uint8_t> vectors(m.rom() + 0x6960, m.rom() + 0x6990);  // A0, B0, C0 stubs
        m.load_ram_program(0x800000A0, vectors);
        m.set_ram_word(0x120, kEvents);
        // The kernel keeps the table's size in bytes, not the number of blocks: 28 * 7 = 196.
        m.set_ram_word(0x124, 28 * 7);
        for (uint32_t i = 0; i < 7; ++i) {
            const uint32_t b = kEvents + 28 * i;
            m.set_ram_word(b, 0xF0000003);
            // Status 0x2000 is an enabled event that has not happened yet. Delivery turns it into
            // 0x4000, which is what delivered() looks for.
            m.set_ram_word(b + 4, 0x2000);
            m.set_ram_word(b + 8, kSpecs[i]);
            // Mode 0x2000 has delivery only mark the block; no handler is called, so a case needs
            // no guest code for its events.
            m.set_ram_word(b + 12, 0x2000);
        }
        m.set_ram_word(kState, d.state);
        m.set_ram_word(kSaved, d.saved);
        for (auto [a, v] : d.words) m.set_ram_word(a, v);
        for (auto [a, v] : d.bytes) m.ram()[a] = v;
        i_mask = irq & 0xFFFF;
        // The low half of irq is the enable mask and the high half, when it is not 0, the pending
        // bits. 0x4 << 16 | 0x8 enables interrupt 3 with only interrupt 2 pending, while plain 0xC
        // enables both and makes both pending. A case that enables interrupts with none pending
        // cannot be written this way, as a high half of 0 copies the mask.
        i_stat = irq >> 16 ? irq >> 16 : irq;
        // The script is copied anew each time the set-up runs, so the bytes one run takes from the
        // answer queue are there again for the next.
        auto ctl = std::make_shared<Controller>(c);
        m.answer = [ctl](uint32_t phys, int width, uint32_t& value) {
            // Only single-byte accesses to the four controller registers are answered; for others
            // the function returns false and leaves value alone.
            if (width != 1 || phys < 0x1F801800 || phys > 0x1F801803) return false;
            if (phys == 0x1F801800) value = ctl->status;
            else if (phys == 0x1F801803) value = ctl->flags;
            else if (phys == 0x1F801801 && !ctl->answer.empty()) {
                value = ctl->answer.front();
                ctl->answer.pop_front();
            } else value = 0;
            return true;
        };
    };
}

// A case whose controller answers differ from the runtime's drive (the interpreter reads the
// drive itself): run natively only, with the kernel in RAM.
void native(const Case& c) {
    SCOPED_TRACE(c.name);
    Machine m;
    std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
    // The stack pointer starts at the value that expect() compares with at the end, so a routine
    // that leaves its frame behind fails there.
    m.cpu.gpr[29] = 0x801FFF00;
    for (auto [r, v] : c.regs) m.cpu.gpr[r] = v;
    // The set-up comes after the kernel copy and the registers, so a case can overwrite either of
    // them.
    if (c.setup) c.setup(m);
    // The assertion leaves this function when the call does not reach the case's stop address, so
    // the check never looks at a half-finished state.
    ASSERT_TRUE(m.call(c.entry, {}, c.stop)) << "stopped at 0x" << std::hex << m.cpu.next_pc;
    c.check(m);
}

std::set<uint32_t> delivered(const Machine& m) {
    std::set<uint32_t> out;
    for (uint32_t i = 0; i < 7; ++i)
        if (m.ram_word(kEvents + 28 * i + 4) == 0x4000) out.insert(kSpecs[i]);
    return out;
}

// The bytes written to one controller register, in order.
std::vector<uint32_t> written(const Machine& m, uint32_t reg) {
    // The range is one byte wide and the register bank chosen through 0x1F801800 is not looked at,
    // so stores to the same address under any bank end up in one list.
    std::vector<uint32_t> out;
    for (const auto& a : m.accesses('w', reg, reg + 1)) out.push_back(a.value);
    return out;
}
using Bytes = std::vector<uint32_t>;

// The end state most cases check: result, state words, events, command and parameter bytes.
struct Expect {
    uint32_t v0, state, saved;
    std::set<uint32_t> events;
    Bytes commands, params;
};
std::function<void(const Machine&)> expect(Expect e, std::function<void(const Machine&)> more = nullptr) {
    return [e, more](const Machine& m) {
        EXPECT_EQ(m.cpu.gpr[V0], e.v0);
        EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u) << "frame released";
        EXPECT_EQ(m.ram_word(kState), e.state);
        EXPECT_EQ(m.ram_word(kSaved), e.saved);
        EXPECT_EQ(delivered(m), e.events);
        // Whole lists are compared, order included: one extra command fails the case, and an empty
        // list states that the driver sent nothing.
        EXPECT_EQ(written(m, 0x1F801801), e.commands);
        EXPECT_EQ(written(m, 0x1F801802), e.params);
        if (more) more(m);
    };
}

Controller type(uint8_t flags, std::deque<uint8_t> answer = {0x02}, uint8_t status = 0x18) {
    return Controller{status, flags, std::move(answer)};
}

TEST(BiosDifferential, CdromDriverRequests) {
    const uint32_t pos = 0x7000;
    auto with_pos = [pos](Controller c, Driver d) {
        return [pos, c, d](Machine& m) {
            setup(c, d)(m);
            // The word is stored low byte first, so the bytes at pos are 00, 02, 16, and these are
            // the three parameters a seek is expected to send, in that order.
            m.set_ram_word(pos, 0x00160200);
        };
    };
    // An accepted request returns 1 and moves the state on; a refused one returns 0, sends nothing
    // and leaves the state as it was. A seek may interrupt a read only once 0x5F0C is 1, the mark
    // that the read was acknowledged: state 0xE6 then moves to the saved word and 0xF2 takes its
    // place. In state 0xEB with that mark still 0 the seek is refused.
    const Case cases[] = {
        {"seek idle", kSeek, {{A0, pos}}, with_pos({}, {}), expect({1, 0xF2, 0xFFFF, {}, {0x02}, {0x00, 0x02, 0x16}})},
        {"seek during an acknowledged read", kSeek, {{A0, pos}}, with_pos({}, {0xE6, 0xFFFF, {{0x5F0C, 1}}}),
         expect({1, 0xF2, 0xE6, {}, {0x02}, {0x00, 0x02, 0x16}})},
        {"seek during an unacknowledged read", kSeek, {{A0, pos}}, with_pos({}, {0xEB}),
         expect({0, 0xEB, 0xFFFF, {}, {}, {}})},
        {"seek busy", kSeek, {{A0, pos}}, with_pos({}, {0xF2}), expect({0, 0xF2, 0xFFFF, {}, {}, {}})},
        {"status idle, whatever the queue", kStatus, {{A0, 0x7100}}, setup({0x00}, {}),
         expect({1, 1, 0xFFFF, {}, {0x01}, {}}, [](const Machine& m) { EXPECT_EQ(m.ram_word(0x5F04), 0x7100u); })},
        {"status busy", kStatus, {{A0, 0x7100}}, setup({}, {0x15}), expect({0, 0x15, 0xFFFF, {}, {}, {}})},
        {"read of 3 sectors", kRead, {{A0, 3}, {A1, 0x80100000}, {A2, 0x80}}, setup({}, {}),
         expect({1, 0xFE, 0xFFFF, {}, {0x0E}, {0x80}},
                [](const Machine& m) {
                    // The words per sector follow from the mode: 0x80 gives 0x200 words (2048
                    // bytes), 0x30 gives 0x246 (2328 bytes) and 0x20 gives 0x249 (2340 bytes).
                    EXPECT_EQ(m.ram_word(0x5F08), 0x200u);
                    // The sector count is kept twice because two interrupts count it down: data
                    // ready lowers 0x5F00 as a transfer starts, and the DMA interrupt lowers
                    // 0x5EFC as one ends.
                    EXPECT_EQ(m.ram_word(0x5F00), 3u);
                    EXPECT_EQ(m.ram_word(0x5EFC), 3u);
                    EXPECT_EQ(m.ram_word(0x5EF8), 0x80100000u);
                    EXPECT_EQ(m.ram_word(0x5EF4), 0x80u);
                })},
        {"read, mode 0x30: 0x246 words", kRead, {{A0, 1}, {A1, 0x80100000}, {A2, 0x30}}, setup({}, {}),
         expect({1, 0xFE, 0xFFFF, {}, {0x0E}, {0x30}}, [](const Machine& m) { EXPECT_EQ(m.ram_word(0x5F08), 0x246u); })},
        {"read of no sector", kRead, {{A0, 0}, {A1, 0x80100000}, {A2, 0x80}}, setup({}, {}),
         expect({0, 0xFFFF, 0xFFFF, {}, {}, {}}, [](const Machine& m) { EXPECT_EQ(m.ram_word(0x5EF8), 0u); })},
        {"read of a negative count", kRead, {{A0, 0xFFFFFFFF}, {A1, 0x80100000}, {A2, 0x80}}, setup({}, {}),
         expect({0, 0xFFFF, 0xFFFF, {}, {}, {}}, [](const Machine& m) { EXPECT_EQ(m.ram_word(0x5F00), 0u); })},
        {"mode", kMode, {{A0, 0xA0}}, setup({}, {}), expect({1, 0x0E, 0xFFFF, {}, {0x0E}, {0xA0}})},
    };
    // The runtime's drive takes parameters: these run generated and interpreted alike.
    for (const Case& c : cases) expect_same(c);
    // A controller whose parameter queue is full, as the script answers it.
    const Case full[] = {
        {"seek, queue full", kSeek, {{A0, pos}}, with_pos({0x08}, {}), expect({0, 0xFFFF, 0xFFFF, {}, {}, {}})},
        {"read, mode 0x20: 0x249 words, queue full", kRead, {{A0, 1}, {A1, 0x80100000}, {A2, 0x20}},
         setup({0x08}, {}),
         expect({0, 0xFFFF, 0xFFFF, {}, {}, {}}, [](const Machine& m) { EXPECT_EQ(m.ram_word(0x5F08), 0x249u); })},
        {"mode, queue full", kMode, {{A0, 0xA0}}, setup({0x08}, {}),
         expect({0, 0xFFFF, 0xFFFF, {}, {}, {}}, [](const Machine& m) { EXPECT_EQ(m.ram_word(0x5EF4), 0xA0u); })},
    };
    // These refusals come later than the one for a bad sector count. The read and the mode request
    // have already stored their words (0x249, 0xA0) when they find the queue full, whereas a count
    // of 0 or below is turned away before anything is stored.
    for (const Case& c : full) native(c);
}

TEST(BiosDifferential, CdromDriverInitialisationGivesUpAfter30000Polls) {
    const Case c{"init without an answer", kInit, {}, setup({}, {}, 0),
                 [](const Machine& m) {
                     EXPECT_EQ(m.cpu.gpr[V0], 0u);
                     // The driver polls this word for the outcome of its reset. The verifier
                     // stores 1 there on completion and 2 on an error in state 0xCCC; here no
                     // interrupt arrives, so the loop runs to its limit and the result is 0 with
                     // the state still 0xCCC.
                     EXPECT_EQ(m.accesses('r', 0x5EE8, 0x5EEC).size(), 30000u);
                     EXPECT_EQ(m.ram_word(kState), 0xCCCu);
                     // This word and the next switch on the second stages of the CD-ROM and DMA
                     // records, which return without doing anything while their word is 0.
                     EXPECT_EQ(m.ram_word(0x5EDC), 1u);
                     EXPECT_EQ(m.ram_word(0x5EE0), 1u);
                     EXPECT_EQ(written(m, 0x1F801801), Bytes{0x0A});
                     const auto dpcr = m.accesses('w', 0x1F8010F0, 0x1F8010F4);
                     ASSERT_EQ(dpcr.size(), 1u);
                     // Each DMA channel has four bits here. The fourth digit from the right
                     // belongs to channel 3, the CD-ROM's, and 9 is its enable bit 8 with priority
                     // 1.
                     EXPECT_EQ(dpcr[0].value, 0x9099u);
                     EXPECT_EQ(i_mask & 0xC, 0xCu) << "interrupts 2 and 3 enabled before the reset";
                 }};
    expect_same(c);
}

// The result is 0 only when interrupt 2 is not both enabled and pending. Past that gate the
// verifier claims the interrupt with 1, even when it has nothing to do, as with flags 0x18 or type
// 6.
TEST(BiosCdromDriver, VerifierByTypeAndState) {
    // Requests advance from interrupt to interrupt. A seek has sent 0x02; its acknowledge sends
    // 0x15 from state 0xF2 or 0x16 from 0xE2, and the complete interrupt then delivers 0x20 and
    // goes idle. A read has sent 0x0E; its acknowledge sends 0x06, or 0x1B when the mode word has
    // bit 0x100 (0x80 against 0x180), and the state becomes 0xF6 or 0xFB. The next acknowledge
    // only sets 0x5F0C, which is what lets a seek park the read.
    const Case cases[] = {
        {"interrupt 2 not enabled", kVerifier, {}, setup(type(3), {}, 0x4 << 16 | 0x8),
         expect({0, 0xFFFF, 0xFFFF, {}, {}, {}})},
        {"interrupt 2 not pending", kVerifier, {}, setup(type(3), {}, 0x8 << 16 | 0xC),
         expect({0, 0xFFFF, 0xFFFF, {}, {}, {}})},
        {"flags 0x18 only", kVerifier, {}, setup(type(0x18), {}),
         expect({1, 0xFFFF, 0xFFFF, {}, {}, {}},
                [](const Machine& m) { EXPECT_EQ(written(m, 0x1F801803), (Bytes{0x18})); })},
        {"acknowledge with flags 0x03: seek target taken", kVerifier, {}, setup(type(0x03), {0xF2}),
         expect({1, 0x15, 0xFFFF, {}, {0x15}, {}},
                [](const Machine& m) { EXPECT_EQ(written(m, 0x1F801803), (Bytes{0x07})); })},
        {"acknowledge idle", kVerifier, {}, setup(type(3), {}), expect({1, 0xFFFF, 0xFFFF, {0x200}, {}, {}})},
        {"acknowledge in 0xDDD", kVerifier, {}, setup(type(3), {0xDDD}), expect({1, 0xDDD, 0xFFFF, {}, {}, {}})},
        {"acknowledge of seek 0xE2", kVerifier, {}, setup(type(3), {0xE2}), expect({1, 0x16, 0xFFFF, {}, {0x16}, {}})},
        {"acknowledge of the mode, read 0x06", kVerifier, {}, setup(type(3), {0xFE, 0xFFFF, {{0x5EF4, 0x80}}}),
         expect({1, 0xF6, 0xFFFF, {}, {0x06}, {}})},
        {"acknowledge of the mode, read 0x1B", kVerifier, {}, setup(type(3), {0xFE, 0xFFFF, {{0x5EF4, 0x180}}}),
         expect({1, 0xFB, 0xFFFF, {}, {0x1B}, {}})},
        {"acknowledge of the mode from 0xEE", kVerifier, {}, setup(type(3), {0xEE, 0xFFFF, {{0x5EF4, 0x100}}}),
         expect({1, 0xEB, 0xFFFF, {}, {0x1B}, {}})},
        {"acknowledge of the read", kVerifier, {}, setup(type(3), {0xF6}),
         expect({1, 0xF6, 0xFFFF, {}, {}, {}}, [](const Machine& m) { EXPECT_EQ(m.ram_word(0x5F0C), 1u); })},
        {"acknowledge of the status", kVerifier, {}, setup(type(3, {0x22}), {1, 0xFFFF, {{0x5F04, 0x7100}}}),
         expect({1, 0xFFFF, 0xFFFF, {0x20}, {}, {}}, [](const Machine& m) { EXPECT_EQ(m.ram()[0x7100], 0x22); })},
        {"acknowledge of a mode request", kVerifier, {}, setup(type(3), {0x0E}),
         expect({1, 0xFFFF, 0xFFFF, {0x20}, {}, {}})},
        {"acknowledge of a parked read's seek", kVerifier, {}, setup(type(3), {0x50, 0xE6}),
         expect({1, 0xE6, 0xFFFF, {0x20}, {}, {}})},
        {"track count 0x01..0x12", kVerifier, {}, setup(type(3, {0x02, 0x01, 0x12}), {0x13}),
         expect({1, 0x14, 0xFFFF, {}, {0x14}, {0x01}},
                [](const Machine& m) {
                    EXPECT_EQ(m.ram()[0x5EE5], 1);
                    // The answer's track numbers are binary-coded decimal and are stored as plain
                    // numbers: 0x12 becomes 12.
                    EXPECT_EQ(m.ram()[0x5EE6], 12);
                    // The next track to ask for starts at the first one, 1, and moves on to 2 once
                    // the request for track 1 has gone out.
                    EXPECT_EQ(m.ram()[0x5EE7], 2);
                })},
        {"track count, queue full", kVerifier, {}, setup(type(3, {0x02, 0x01, 0x12}, 0x08), {0x13}),
         expect({1, 0xDDD, 0xFFFF, {}, {0x0A}, {}},
                [](const Machine& m) {
                    // The request for track 1 could not be sent, so the next track stays at 1.
                    EXPECT_EQ(m.ram()[0x5EE7], 1);
                    EXPECT_EQ(m.ram()[0x5EF1], 1);
                    // 0x80 is not among the answer's bytes 0x02, 0x01 and 0x12: the driver fills
                    // in an error code of its own before it sends the reset 0x0A.
                    EXPECT_EQ(m.ram()[0x5EF0], 0x80);
                })},
        {"track position, next track 12", kVerifier, {}, setup(type(3, {0x02, 0x33, 0x44}), {0x14, 0xFFFF, {}, {{0x5EE7, 2}, {0x5EE6, 12}}}),
         expect({1, 0x14, 0xFFFF, {}, {0x14}, {0x02}},
                [](const Machine& m) {
                    // The answer belongs to the track before the next one, and its row starts at
                    // three times that track's number. With the next track at 2 this is track 1,
                    // so the bytes go to 3 and 4; the third byte of the row is left alone.
                    EXPECT_EQ(m.ram()[3], 0x33);
                    EXPECT_EQ(m.ram()[4], 0x44);
                    EXPECT_EQ(m.ram()[0x5EE7], 3);
                })},
        {"track position, the last track", kVerifier, {}, setup(type(3, {0x02, 0x33, 0x44}), {0x14, 0xFFFF, {}, {{0x5EE7, 3}, {0x5EE6, 2}}}),
         expect({1, 0xFFFF, 0xFFFF, {0x20}, {}, {}},
                [](const Machine& m) {
                    // Next track 3 means this answer is for track 2, at 2 * 3 = 6. As 3 is past
                    // the last track, 2, no further request goes out: event 0x20 is delivered and
                    // the driver goes idle.
                    EXPECT_EQ(m.ram()[6], 0x33);
                    EXPECT_EQ(m.ram()[7], 0x44);
                })},
        {"track position of track 42: the last row, below 0x80", kVerifier, {},
         setup(type(3, {0x02, 0x33, 0x44}), {0x14, 0xFFFF, {}, {{0x5EE7, 43}, {0x5EE6, 60}}}),
         expect({1, 0x14, 0xFFFF, {}, {0x14}, {0x43}},
                [](const Machine& m) {
                    EXPECT_EQ(m.ram()[0x7E], 0x33);
                    EXPECT_EQ(m.ram()[0x7F], 0x44);
                    // Track 42's row starts at 42 * 3 = 0x7E, so its third byte would be 0x80, the
                    // first byte of the exception vector.
                    EXPECT_EQ(m.ram()[0x80], 0) << "the row's third byte is not written";
                })},
        {"track position of track 49: no row past 0x80", kVerifier, {},
         setup(type(3, {0x02, 0x33, 0x44}), {0x14, 0xFFFF, {}, {{0x5EE7, 50}, {0x5EE6, 60}}}),
         expect({1, 0x14, 0xFFFF, {}, {0x14}, {0x50}},
                [](const Machine& m) {
                    // Track 49's row would start at 49 * 3 = 0x93. The bytes are dropped, yet the
                    // walk goes on and asks for track 50, sent as 0x50.
                    for (uint32_t a = 0x80; a < 0xA0; ++a) ASSERT_EQ(m.ram()[a], 0) << std::hex << a;  // the vectors follow
                })},
        {"data ready in state 4: the answer", kVerifier, {}, setup(type(1, {1, 2, 3, 4, 5, 6, 7, 8}), {4}),
         expect({1, 4, 0xFFFF, {0x40}, {}, {}},
                [](const Machine& m) {
                    // In this state the eight response bytes are the result itself, and they are
                    // copied out in the order they are read.
                    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m.ram()[0x4BE8 + i], i + 1);
                })},
        {"data ready in state 1", kVerifier, {}, setup(type(1), {1}), expect({1, 1, 0xFFFF, {0x200}, {}, {}})},
        {"data ready of a parked read", kVerifier, {}, setup(type(1), {0x15, 0xE6}),
         expect({1, 0x15, 0xE6, {0x40}, {}, {}})},
        {"complete of the recovery reset", kVerifier, {}, setup(type(2), {0xDDD, 0xFFFF, {{0x5EEC, 1}}}),
         expect({1, 0xFFFF, 0xFFFF, {0x8000}, {}, {}}, [](const Machine& m) { EXPECT_EQ(m.ram_word(0x5EEC), 0u); })},
        {"complete of the initialisation", kVerifier, {}, setup(type(2), {0xCCC}),
         expect({1, 0xFFFF, 0xFFFF, {}, {}, {}}, [](const Machine& m) { EXPECT_EQ(m.ram_word(0x5EE8), 1u); })},
        {"complete idle", kVerifier, {}, setup(type(2), {}), expect({1, 0xFFFF, 0xFFFF, {0x200}, {}, {}})},
        {"complete in 0x0E", kVerifier, {}, setup(type(2), {0x0E, 0xE6}), expect({1, 0xFFFF, 0xE6, {0x20}, {}, {}})},
        {"complete of a seek clears a parked read", kVerifier, {}, setup(type(2), {0x15, 0xE6}),
         expect({1, 0xFFFF, 0xFFFF, {0x20}, {}, {}})},
        {"complete of the pause after a read", kVerifier, {}, setup(type(2), {0xFFF}),
         expect({1, 0xFFFF, 0xFFFF, {0x20}, {}, {}})},
        {"complete in 0x12: track 0", kVerifier, {}, setup(type(2), {0x12}),
         expect({1, 0xF14, 0xFFFF, {}, {0x14}, {0x00}})},
        {"data end of a read request", kVerifier, {}, setup(type(4), {0xF6, 0xFFFF, {{0x5EFC, 2}}}),
         expect({1, 0xFFFF, 0xFFFF, {0x80, 0x200}, {}, {}})},
        {"data end, all DMA done", kVerifier, {}, setup(type(4), {0xF6}), expect({1, 0xFFFF, 0xFFFF, {0x200}, {}, {}})},
        {"data end with a parked read", kVerifier, {}, setup(type(4), {0x15, 0xE6}),
         expect({1, 0x15, 0xFFFF, {0x200}, {}, {}})},
        {"data end in state 4", kVerifier, {}, setup(type(4), {4}), expect({1, 0xFFFF, 0xFFFF, {0x80}, {}, {}})},
        {"error in the initialisation", kVerifier, {}, setup(type(5, {0x11, 0x80}), {0xCCC}),
         expect({1, 0xCCC, 0xFFFF, {}, {}, {}},
                [](const Machine& m) {
                    // The value 2 ends the initialisation's polling with a failure. Outside the
                    // initialisation an error takes another way: the first one drops a parked
                    // read, sets 0x5EEC to 1 and sends the reset 0x0A in state 0xDDD. From there
                    // either the completion or a second error delivers 0x8000, clears 0x5EEC and
                    // goes idle.
                    EXPECT_EQ(m.ram_word(0x5EE8), 2u);
                    EXPECT_EQ(m.ram()[0x5EF1], 0x11);
                    EXPECT_EQ(m.ram()[0x5EF0], 0x80);
                })},
        {"first error: recovery reset", kVerifier, {}, setup(type(5, {0x03, 0x40}), {0xF6, 0xE6}),
         expect({1, 0xDDD, 0xFFFF, {}, {0x0A}, {}}, [](const Machine& m) { EXPECT_EQ(m.ram_word(0x5EEC), 1u); })},
        {"second error", kVerifier, {}, setup(type(5, {0x03, 0x40}), {0xDDD, 0xFFFF, {{0x5EEC, 1}}}),
         expect({1, 0xFFFF, 0xFFFF, {0x8000}, {}, {}}, [](const Machine& m) { EXPECT_EQ(m.ram_word(0x5EEC), 0u); })},
        {"type 6", kVerifier, {}, setup(type(6), {}), expect({1, 0xFFFF, 0xFFFF, {}, {}, {}})},
    };
    // The interrupt flags and answers are the script's: the interpreter would read the drive.
    for (const Case& c : cases) native(c);
}

// States no request of the driver sets, which only a game's own store to the state word makes: the
// driver stores the byte 0 to guest 0 and stops with BREAK 0, which the runtime's trap reports.
TEST(BiosCdromDriver, StatesOnlyAGameMakesStopAtTheBreak) {
    const struct {
        const char* name;
        Controller controller;
        // State 2 is within the acknowledge table, which covers 1 to 25, but has no case of its
        // own; 0xF14 lies beyond the table's end.
        uint32_t state;
    } cases[] = {
        {"complete in 0x1A", type(2, {0x02, 0x00}), 0x1A},
        {"error in 0x1A", type(5, {0x03, 0x40, 0x00}), 0x1A},
        {"acknowledge in 0x10", type(3, {0x02, 0x00}), 0x10},
        {"acknowledge in 0x11", type(3, {1, 2, 3, 4, 5}), 0x11},
        {"acknowledge in 0xF14", type(3, {0x02, 0x00}), 0xF14},
        {"acknowledge in 2, a table state without a case", type(3, {0x02, 0x00}), 2},
    };
    TempDir dir{"vessik-cdrom-break"};
    for (const auto& c : cases) {
        // The check is empty because the call must not return. If it did, the death test would
        // fail for want of an exit.
        const Case run{c.name, kVerifier, {}, setup(c.controller, {c.state}), [](const Machine&) {}};
        // The statement runs in a child process, so neither the changed directory nor the exit
        // reaches the other tests. A failed chdir aborts, which is not an exit with code 1 and so
        // fails the case too.
        EXPECT_EXIT(
            {
                if (chdir(dir.path().c_str()) != 0) std::abort();  // the crash report lands there
                native(run);
            },
            ::testing::ExitedWithCode(1), "BREAK @ PC=0x[0-9A-F]+, code=0x00000")
            << c.name;
    }
}

TEST(BiosCdromDriver, ThreeSectorReadTakesThreeTransfers) {
    // Data ready three times in state 0xF6, each followed by its DMA interrupt.
    for (uint32_t left = 3; left >= 1; --left) {
        const uint32_t done = 3 - left;
        // Each round starts on a fresh machine, so the words carry over by hand what the round
        // before leaves. With left = 2, done is 1 and the destination 0x80100800.
        const Driver d{0xF6, 0xFFFF, {{0x5F00, left}, {0x5EFC, left}, {0x5EF8, 0x80100000 + 0x800 * done}, {0x5F08, 0x200}}};
        // Only the last sector changes the state: when 0x5F00 goes from 1 to 0, the pause 0x09 is
        // sent and the state becomes 0xFFF until its completion.
        const Case ready{"data ready", kVerifier, {}, setup(type(1), d),
                         expect({1, left == 1 ? 0xFFFu : 0xF6u, 0xFFFF, {}, left == 1 ? Bytes{0x09} : Bytes{}, {}},
                                [left, done](const Machine& m) {
                                    EXPECT_EQ(m.ram_word(0x5F00), left - 1);
                                    EXPECT_EQ(m.ram_word(0x5EF8), 0x80100000 + 0x800 * (done + 1));
                                    const auto dma = m.accesses('w', 0x1F8010B0, 0x1F8010BC);
                                    ASSERT_EQ(dma.size(), 3u);
                                    EXPECT_EQ(dma[0].value, 0x80100000 + 0x800 * done);
                                    // One block of 0x200 words, the count taken from 0x5F08.
                                    EXPECT_EQ(dma[1].value, 0x10200u);
                                    // The control word comes last because it starts the transfer,
                                    // which needs the address and the size in place.
                                    EXPECT_EQ(dma[2].value, 0x11000000u);
                                    // 0x07 acknowledges the interrupt; 0x00 and then 0x80 drop and
                                    // raise the request for data, which makes the controller offer
                                    // the sector to the DMA.
                                    EXPECT_EQ(written(m, 0x1F801803), (Bytes{0x07, 0x00, 0x80}));
                                })};
        native(ready);
        const Case dma{"its DMA interrupt", kDmaVerifier, {}, setup({}, {0xF6, 0xFFFF, {{0x5EFC, left}}}),
                       [left](const Machine& m) {
                           EXPECT_EQ(m.cpu.gpr[V0], 1u);
                           EXPECT_EQ(m.ram_word(0x5EFC), left - 1);
                           // Spec 0x10 reports the whole read, not one sector, so it is delivered
                           // only when 0x5EFC reaches 0.
                           EXPECT_EQ(delivered(m), left == 1 ? std::set<uint32_t>{0x10} : std::set<uint32_t>{});
                       }};
        expect_same(dma);
    }
}

TEST(BiosCdromDriver, TransferAndDmaEdges) {
    const Case cases[] = {
        {"transfer of a sector nobody asked for", kTransfer, {}, setup({}, {0xF6, 0xFFFF, {{0x5F08, 0x200}, {0x5EF8, 0x80100000}}}),
         [](const Machine& m) {
             // The count goes from 0 to -2, where a transfer that was asked for takes off one. The
             // sector is still moved, so the destination advances by 0x800, but no pause is sent.
             EXPECT_EQ(m.ram_word(0x5F00), 0xFFFFFFFEu);
             EXPECT_TRUE(written(m, 0x1F801801).empty());
             EXPECT_EQ(m.ram_word(0x5EF8), 0x80100800u);
         }},
        {"DMA interrupt enabled, not pending", kDmaVerifier, {}, setup({}, {0xFFFF, 0xFFFF, {{0x5EFC, 1}}}, 0x4 << 16 | 0xC),
         [](const Machine& m) {
             EXPECT_EQ(m.cpu.gpr[V0], 0u);
             EXPECT_EQ(m.ram_word(0x5EFC), 1u);
             // The DMA interrupt register is left untouched, so an interrupt that is not this
             // driver's is not acknowledged by it.
             EXPECT_TRUE(m.accesses('w', 0x1F8010F4, 0x1F8010F8).empty());
         }},
    };
    for (const Case& c : cases) expect_same(c);
}

// The second stages of both records: with their word 0 they return and the walk goes on; with it
// set they acknowledge their interrupt in I_STAT and leave for B0 0x17, which ends the exception,
// returning (never) to the bare return that both paths share. The interpreter would go on into
// B0 0x17: the set case runs natively up to the vector.
TEST(BiosCdromDriver, SecondStages) {
    const struct {
        const char* name;
        // Writing I_STAT clears the bits that are 0 in the value: 0xFFFFFFFB clears bit 2 (CD-ROM)
        // and 0xFFFFFFF7 bit 3 (DMA). In both stages the call to B0 returns 0x34 past the entry:
        // 0xA14 + 0x34 = 0xA48 and 0xA50 + 0x34 = 0xA84.
        uint32_t entry, word, ack, ra;
    } stages[] = {{"CD-ROM", 0xA14, 0x5EDC, 0xFFFFFFFB, 0xA48}, {"DMA", 0xA50, 0x5EE0, 0xFFFFFFF7, 0xA84}};
    for (const auto& st : stages) {
        SCOPED_TRACE(st.name);
        for (const uint32_t on : {0u, 1u}) {
            const Case c{on ? "set" : "clear", st.entry, {},
                         [st, on](Machine& m) {
                             m.set_ram_word(st.word, on);
                             i_stat = i_mask = 0xC;
                         },
                         [st, on](const Machine& m) {
                             const auto acks = m.accesses('w', 0x1F801070, 0x1F801074);
                             if (!on) {
                                 EXPECT_EQ(m.cpu.gpr[V0], 0xBF800000u);
                                 EXPECT_TRUE(acks.empty());
                                 return;
                             }
                             ASSERT_EQ(acks.size(), 1u);
                             EXPECT_EQ(acks[0].value, st.ack);
                             // Register 9 carries the function number for a call through the B0
                             // vector.
                             EXPECT_EQ(m.cpu.gpr[9], 0x17u);
                             EXPECT_EQ(m.cpu.gpr[31], st.ra);
                             // The run stops at the vector, inside the call, so the 24-byte frame
                             // is still in place, with the return address in its top word.
                             EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u - 24);
                             EXPECT_EQ(m.ram_word(0x801FFF00u - 4), kReturn) << "ra kept in the frame";
                         },
                         on ? 0xB0u : kReturn};
            if (on) native(c);
            else expect_same(c);
        }
    }
}

// A continuation stub of the take-back and its function entered with the stub's resume value do
// the same: both resume at RAM 0x720 and leave for the B0 vector with the spec 0x80.
TEST(BiosCdromDriver, TakeBackStubAndResumeValueAgree) {
    for (const bool stub : {true, false}) {
        SCOPED_TRACE(stub ? "stub" : "function with the resume value");
        Machine m;
        std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
        // Both ways resume in the middle of the function, past its beginning, so the test supplies
        // the two saved registers itself: 0xB0 is where the code leaves to, and 0xF0000000 turns
        // up in the first argument with 3 added.
        m.cpu.gpr[16] = 0xB0;
        m.cpu.gpr[17] = 0xF0000000;
        // The stub has a table entry under its ROM address, the function under its RAM address
        // 0x70C. ROM offset 0x1E6F4 is 0x220 into the kernel's copy, which gives RAM 0x500 + 0x220
        // = 0x720, 0x14 into that function.
        const PsxGuestFn fn = psx_dispatch_table_find(psx_dispatch_table_key(stub ? 0xBFC1E6F4 : 0x70C));
        ASSERT_NE(fn, nullptr);
        // The function reads its resume point from next_pc; the stub is given 0 and has to bring
        // that value itself.
        m.cpu.next_pc = stub ? 0 : 0xBFC1E6F4;
        fn(&m.cpu);
        // The return address is one in RAM, although the resume point is named by its ROM address.
        EXPECT_EQ(m.cpu.gpr[31], 0x730u);
        EXPECT_EQ(m.cpu.gpr[9], 0x20u);
        EXPECT_EQ(m.cpu.gpr[A1], 0x80u);
        EXPECT_EQ(m.cpu.gpr[A0], 0xF0000003u);
        EXPECT_EQ(m.cpu.next_pc, 0xB0u);
    }
}

// The verifier's jump tables in ROM: the type table names the five cases, the acknowledge table
// the status, track-count and track-position cases at their places, and every acknowledge target
// inside the acknowledge routine is a known target of its table jump (or the jump would find no
// row to go on at).
TEST(BiosCdromDriver, VerifierTablesInRom) {
    Machine m;
    const uint32_t types[5] = {0xB7C, 0xCC0, 0xDF0, 0x1128, 0x121C};
    // Entry t serves type t + 1. Five entries of four bytes end at 0xA084, exactly where the
    // acknowledge table begins.
    for (uint32_t t = 0; t < 5; ++t) EXPECT_EQ(m.rom_word(0xA070 + 4 * t), types[t]) << "type " << t + 1;
    // The table has no entry for state 0, so state 1 is at its start and state 0x13 at 0xA084 + 4
    // * 0x12 = 0xA0CC.
    auto ack = [&](uint32_t state) { return m.rom_word(0xA084 + 4 * (state - 1)); };
    EXPECT_EQ(ack(1), 0xF40u);
    EXPECT_EQ(ack(0x13), 0x1008u);
    EXPECT_EQ(ack(0x14), 0xF60u);
    RcLayout layout;
    std::string err;
    ASSERT_TRUE(rc_read_layout(VESBIOS_LAYOUT_DIR "/vesbios.layout", layout, err)) << err;
    // The jump is found by its own address, which lies between the acknowledge routine's start,
    // 0xDF0, and the error case at 0x121C.
    const auto jr = std::find_if(layout.jr_tables.begin(), layout.jr_tables.end(),
                                 [](const auto& t) { return t.first >= 0xDF0 && t.first < 0x121C; });
    ASSERT_NE(jr, layout.jr_tables.end());
    const std::set<uint32_t> targets(jr->second.begin(), jr->second.end());
    for (uint32_t state = 1; state <= 25; ++state) {
        const uint32_t to = ack(state);
        // A target within the routine is reached by a jump inside one function, so it must be
        // listed for that jump; a target outside it is entered as a function and needs its own
        // dispatch row.
        if (to >= 0xDF0 && to < 0x121C) EXPECT_TRUE(targets.count(to)) << "state " << state << " to 0x" << std::hex << to;
        else EXPECT_NE(psx_dispatch_table_find(psx_dispatch_table_key(to)), nullptr) << "state " << state;
    }
    // The data-end case inside the acknowledge routine has a row of its own.
    EXPECT_NE(psx_dispatch_table_find(psx_dispatch_table_key(0x1128)), nullptr);
}

}  // namespace
