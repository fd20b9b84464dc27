// The SPU's event log and debug views: the log keeps the newest 1,048,576 records, register fields
// follow the voice's registers, the global view reports latches and sweep modes, and sound-RAM
// peeks stop at the end of sound RAM.
#include <memory>
#include <vector>

#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

class SpuEvents : public SpuFixture {};

TEST_F(SpuEvents, LogKeepsTheNewestRecordsOldestFirst) {
    // The log holds over a million records, too many for an array on the stack.
    std::unique_ptr<SpuEvent[]> ev(new SpuEvent[kSpuEventLogSize]);
    EXPECT_EQ(spu_event_get(ev.get(), 10), 0u);
    EXPECT_EQ(spu_event_get(nullptr, 10), 0u);
    // Slots 2, 4 and 5 are the pitch and the low and high halves of the envelope setting. They are
    // written before the events are recorded, because a record takes its register fields from the
    // voice: 0xAAAA and 0x5555 become 0x5555AAAA.
    voice_w(7, 2, 0x1234);
    voice_w(7, 4, 0xAAAA);
    voice_w(7, 5, 0x5555);
    // One record more than the log holds pushes out number 0. The value equals the sequence
    // number, so the oldest record left shows 1 in both.
    for (uint32_t i = 0; i < kSpuEventLogSize + 1; ++i) spu_event_record(SPU_EV_END_LOOP, 7, i);
    EXPECT_EQ(spu_event_total(), uint64_t(kSpuEventLogSize) + 1);
    ASSERT_EQ(spu_event_get(ev.get(), kSpuEventLogSize + 5), kSpuEventLogSize);
    EXPECT_EQ(ev[0].seq, 1u);
    EXPECT_EQ(ev[0].value, 1u);
    EXPECT_EQ(ev[kSpuEventLogSize - 1].seq, kSpuEventLogSize);
    EXPECT_EQ(ev[0].pitch, 0x1234);
    EXPECT_EQ(ev[0].adsr, 0x5555AAAAu);
    ASSERT_EQ(spu_event_get(ev.get(), 2), 2u);
    EXPECT_EQ(ev[1].seq, kSpuEventLogSize);
    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
    EXPECT_EQ(spu_event_get(ev.get(), 2), 0u);
}

TEST_F(SpuEvents, ViewsReportRegistersAndLatches) {
    setup_voice(2, 0x1000, 0x0800, 0x000F, 0x1FC0);
    // Bit 15 of a volume register selects a sweep. The main right volume 0xC000 has it too and
    // shows up as bit 1 of main_sweep_bits.
    voice_w(2, 1, 0x8000 | 0x40);  // right volume sweeping
    w(kEonLo, 0x4);
    w(kNonLo, 0x4);
    w(kMainR, 0xC000);
    key_on(1u << 2);
    w(kKoffLo, 1u << 9);  // voice 9 is idle: no event, latch still taken
    advance(3);
    SpuVoiceState v;
    spu_get_voice_state(2, &v);
    EXPECT_EQ(v.active, 1);
    EXPECT_EQ(v.pitch, 0x0800);
    EXPECT_EQ(v.start, 0x1000 / 8);
    // Both mode bits are set, since the voice is in the kEonLo mask as well as the kNonLo mask.
    EXPECT_EQ(v.modes, 3);
    // Three samples in, the address is already one 16-byte block past the start at 0x1000.
    EXPECT_EQ(v.cur_addr, 0x1010u);
    // A fixed volume is doubled when applied: 0x3FFF * 2 = 0x7FFE.
    EXPECT_EQ(v.cur_vol_l, 0x7FFE);
    EXPECT_EQ(spu_get_voice_state(24, &v)->active, 0);
    EXPECT_EQ(spu_get_voice_state(0, nullptr), nullptr);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.kon, 1u << 2);
    EXPECT_EQ(g.koff, 1u << 9);
    EXPECT_EQ(g.active_mask, 1u << 2);
    EXPECT_EQ(g.sweep_r_mask, 1u << 2);
    EXPECT_EQ(g.sweep_l_mask, 0u);
    EXPECT_EQ(g.main_sweep_bits, 2u);
    EXPECT_EQ(spu_event_total(), 1u);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.key_on_count, 1u);
    EXPECT_EQ(info.render_frames, 3u);
    EXPECT_EQ(info.active_mask, 1u << 2);
}

TEST_F(SpuEvents, RamPeekStopsAtTheEnd) {
    struct Case {
        uint32_t address, length, copied;
    };
    std::vector<uint8_t> buf(64);
    // Sound RAM ends at 0x80000, so a peek of 64 bytes from 0x7FFF0 copies the 16 that are left,
    // and one that starts at the end copies none.
    for (const Case c : {Case{0x7FFF0, 64, 16}, Case{0, 64, 64}, Case{0x80000, 4, 0}, Case{0x7FFFF, 1, 1}})
        EXPECT_EQ(spu_ram_peek(c.address, buf.data(), c.length), c.copied) << c.address;
    EXPECT_EQ(spu_ram_peek(0, nullptr, 4), 0u);
}

}  // namespace
