// The input history: slots valid only for their exact tick, hold-last and idle invention (with the
// right stick resting at 0x80), promotion, seat clamps and the argument checks.
#include <gtest/gtest.h>

#include "libs/netplay/hvnt_input_hist.h"

namespace {

// Exercises the input history by storing frames, inventing missing ones and replacing them with
// real input. Invented frames are written into the history and marked as predicted, and a later
// promotion or scan works from that mark. Frames are built by pad() and TwoSeats resets its
// history on construction, so a test starts without stored input. Because inventions are stored,
// they influence later look-backs, and the order of calls inside a test matters.
HvntInputFrame pad(uint32_t tick, uint16_t buttons, int lx = 0, int ly = 0, uint8_t mode = 0,
                   uint8_t rx = 0x80, uint8_t ry = 0x80) {
    HvntInputFrame f{};
    f.tick = tick;
    f.buttons = buttons;
    f.lx = int8_t(lx);
    f.ly = int8_t(ly);
    f.mode = mode;
    f.rx = rx;
    f.ry = ry;
    // Put and promote refuse a frame whose present is 0, so the helper sets it and the refusal
    // test clears it by hand.
    f.present = 1;
    return f;
}

// A history of two seats.
struct TwoSeats {
    HvntInputHistory h;
    TwoSeats() { hvnt_ih_reset(&h, 2); }
};

TEST(HvntInputHistory, SlotsAnswerOnlyForTheirExactTick) {
    TwoSeats two;
    HvntInputHistory& h = two.h;
    const HvntInputFrame f = pad(5, 0xFFFE);
    ASSERT_EQ(hvnt_ih_put(&h, 1, &f), 1);
    HvntInputFrame out{};
    ASSERT_EQ(hvnt_ih_get(&h, 1, 5, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFE);
    EXPECT_EQ(hvnt_ih_get(&h, 1, 5 + HVNT_IH_TICKS, &out), 0) << "same slot, other tick";
    const HvntInputFrame later = pad(5 + HVNT_IH_TICKS, 0xFFFD);
    ASSERT_EQ(hvnt_ih_put(&h, 1, &later), 1);
    // Cleared so that the check after the failed get means something; otherwise out would still
    // hold 0xFFFE from the first get.
    out = HvntInputFrame{};
    EXPECT_EQ(hvnt_ih_get(&h, 1, 5, &out), 0) << "the slot was reused HVNT_IH_TICKS ticks later";
    EXPECT_EQ(out.buttons, 0) << "out untouched";
    EXPECT_EQ(hvnt_ih_get(&h, 0, 5 + HVNT_IH_TICKS, &out), 0) << "another seat";
}

TEST(HvntInputHistory, InventionHoldsTheLastInputOrGoesIdle) {
    TwoSeats two;
    HvntInputHistory& h = two.h;
    HvntInputFrame out{};
    // A seat that never had input: neutral, with both sticks centred.
    ASSERT_EQ(hvnt_ih_invent_hold_last(&h, 0, 3, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.lx, 0);
    EXPECT_EQ(out.ly, 0);
    EXPECT_EQ(out.mode, 0);
    EXPECT_EQ(out.rx, 0x80);
    EXPECT_EQ(out.ry, 0x80);
    EXPECT_EQ(out.predicted, 1);
    EXPECT_EQ(out.present, 1);

    const HvntInputFrame analog = pad(10, 0xBFFF, 40, -20, 1, 0x10, 0xF0);
    ASSERT_EQ(hvnt_ih_put(&h, 0, &analog), 1);
    // Tick 11 was never stored, so the look-back has to step over it to reach tick 10. The copy
    // carries the requested tick 12, not the tick it came from.
    ASSERT_EQ(hvnt_ih_invent_hold_last(&h, 0, 12, &out), 1);
    EXPECT_EQ(out.tick, 12u);
    EXPECT_EQ(out.buttons, 0xBFFF);
    EXPECT_EQ(out.lx, 40);
    EXPECT_EQ(out.rx, 0x10);
    EXPECT_EQ(out.mode, 1);
    ASSERT_EQ(hvnt_ih_invent_idle(&h, 0, 13, &out), 1);
    EXPECT_EQ(out.mode, 1) << "an idle seat keeps its pad mode";
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.lx, 0);
    EXPECT_EQ(out.ly, 0);
    EXPECT_EQ(out.rx, 0x80) << "an idle analog pad rests its right stick at the centre";
    EXPECT_EQ(out.ry, 0x80);
    // The three inventions are at ticks 3, 12 and 13; the put at tick 10 does not count.
    EXPECT_EQ(h.invented_count, 3u);
    // Reading tick 13 back shows that the invention was stored and not just returned through out.
    HvntInputFrame stored{};
    ASSERT_EQ(hvnt_ih_get(&h, 0, 13, &stored), 1);
    EXPECT_EQ(stored.predicted, 1);

    // The look-back reaches 127 ticks and no further.
    HvntInputHistory far;
    hvnt_ih_reset(&far, 1);
    const HvntInputFrame old = pad(100, 0x0FFF);
    hvnt_ih_put(&far, 0, &old);
    hvnt_ih_invent_hold_last(&far, 0, 227, &out);
    EXPECT_EQ(out.buttons, 0x0FFF);
    // The reset is needed because the frame invented at 227 was stored. Without it, the look-back
    // from 228 would find that frame one tick away instead of failing to reach tick 100.
    hvnt_ih_reset(&far, 1);
    hvnt_ih_put(&far, 0, &old);
    hvnt_ih_invent_hold_last(&far, 0, 228, &out);
    EXPECT_EQ(out.buttons, 0xFFFF) << "128 ticks back is out of reach";
}

TEST(HvntInputHistory, PromotionAndPutChecks) {
    TwoSeats two;
    HvntInputHistory& h = two.h;
    HvntInputFrame out{};
    // The out pointer may be null when just the stored frame is wanted.
    hvnt_ih_invent_hold_last(&h, 1, 7, nullptr);
    const HvntInputFrame real = pad(7, 0xFFF0, 3, 4, 1);
    ASSERT_EQ(hvnt_ih_promote(&h, 1, &real), 1);
    // After promotion the same tick returns the real buttons, with the predicted mark gone.
    ASSERT_EQ(hvnt_ih_get(&h, 1, 7, &out), 1);
    EXPECT_EQ(out.predicted, 0);
    EXPECT_EQ(out.present, 1);
    EXPECT_EQ(out.buttons, 0xFFF0);
    EXPECT_EQ(h.promoted_count, 1u);

    HvntInputFrame absent = pad(8, 0);
    absent.present = 0;
    EXPECT_EQ(hvnt_ih_put(&h, 1, &absent), 0);
    EXPECT_EQ(hvnt_ih_promote(&h, 1, &absent), 0);
    EXPECT_EQ(hvnt_ih_get(&h, 1, 8, &out), 0);
    const HvntInputFrame f = pad(9, 0);
    EXPECT_EQ(hvnt_ih_put(&h, 2, &f), 0) << "only two seats in use";
    EXPECT_EQ(hvnt_ih_put(&h, -1, &f), 0);
    EXPECT_EQ(hvnt_ih_put(nullptr, 0, &f), 0);
    EXPECT_EQ(hvnt_ih_put(&h, 0, nullptr), 0);
    EXPECT_EQ(hvnt_ih_invent_idle(&h, 9, 1, &out), 0);
    EXPECT_EQ(hvnt_ih_set_neutral(&h, 8, &f), 0);
    EXPECT_EQ(hvnt_ih_set_neutral(&h, 7, &f), 1) << "neutral frames exist for all eight seats";
}

TEST(HvntInputHistory, SeatClampsFirstPredictedAndContractForm) {
    TwoSeats two;
    HvntInputHistory& h = two.h;
    struct Case {
        int asked, seats;
    };
    // The seat count is held within 1..8: 0 and -3 become 1, and 12 becomes 8.
    for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{8, 8}, Case{12, 8}}) {
        HvntInputHistory x;
        hvnt_ih_reset(&x, c.asked);
        EXPECT_EQ(x.seats, c.seats) << c.asked;
    }
    // Resets to three seats because seat 2 is used below and would be refused with two.
    hvnt_ih_reset(&h, 3);
    const HvntInputFrame real = pad(20, 0);
    hvnt_ih_put(&h, 0, &real);
    hvnt_ih_invent_hold_last(&h, 2, 21, nullptr);
    // Seat 2 was invented first for tick 21, so the answer of seat 1 below cannot come from the
    // order of insertion.
    hvnt_ih_invent_hold_last(&h, 1, 21, nullptr);
    hvnt_ih_invent_hold_last(&h, 1, 25, nullptr);
    uint32_t tick = 0;
    int seat = -1;
    // The mask has one bit per seat: 0x7 selects seats 0 to 2, 0x4 seat 2 alone and 0x2 seat 1
    // alone.
    ASSERT_EQ(hvnt_ih_first_predicted(&h, 0x7, 0, 100, &tick, &seat), 1);
    EXPECT_EQ(tick, 21u);
    EXPECT_EQ(seat, 1) << "the lowest seat among equal ticks";
    ASSERT_EQ(hvnt_ih_first_predicted(&h, 0x4, 0, 100, &tick, &seat), 1);
    EXPECT_EQ(seat, 2);
    ASSERT_EQ(hvnt_ih_first_predicted(&h, 0x2, 22, 100, &tick, &seat), 1);
    EXPECT_EQ(tick, 25u);
    EXPECT_EQ(hvnt_ih_first_predicted(&h, 0x1, 0, 100, &tick, &seat), 0) << "seat 0 is confirmed";
    // Seat 1 is predicted at tick 25, yet the range 25..25 finds nothing, so the end of the range
    // is exclusive.
    EXPECT_EQ(hvnt_ih_first_predicted(&h, 0x7, 25, 25, &tick, &seat), 0);

    HvntInputFrame odd = pad(4, 0x1234, -7, 9);
    // Any nonzero mark must come out as exactly 1 in the contract form.
    odd.predicted = 5;
    HvntInputContractFrame c{};
    ASSERT_EQ(hvnt_ih_frame_to_contract(&odd, &c), 1);
    EXPECT_EQ(c.tick, 4u);
    EXPECT_EQ(c.buttons, 0x1234);
    EXPECT_EQ(c.lx, -7);
    EXPECT_EQ(c.ly, 9);
    EXPECT_EQ(c.predicted, 1);
    // A null source clears the target, which still held tick 4 from the conversion above.
    hvnt_ih_frame_to_contract(nullptr, &c);
    EXPECT_EQ(c.tick, 0u);
    EXPECT_EQ(c.buttons, 0);
}

}  // namespace
