// The input contract: which late stick corrections may replace the frame that ran without a
// rollback (tiny and small adjustments, dead zones), and which are mispredictions (releases,
// reversals, the dash gate, digital sticks, any button change).
#include <gtest/gtest.h>

#include "libs/netplay/hvnt_input_contract.h"

namespace {

// Feeds pairs of stick frames, one held and one arriving late, to the input contract and checks
// the verdict on each pair. The frames come from frame() and the thresholds from params(), so the
// numbers in the tests sit on either side of the library's default limits. The decision tests run
// without hooks first; a later test adds hooks whose answers live in a HookLog reached through the
// user pointer. That test keeps its flags set from one step to the next, so its expectations hold
// only in the order written.
HvntInputContractFrame frame(int lx, int ly, uint16_t buttons = 0xFFFF, uint32_t tick = 10,
                             uint8_t predicted = 0) {
    // The casts are needed because brace initialisation rejects narrowing an int. Coordinates must
    // stay within -128..127, as the digital values 85 and -85 do.
    return HvntInputContractFrame{tick, buttons, int8_t(lx), int8_t(ly), predicted};
}

// The tables below assume these defaults. Changing a default threshold can move a row to another
// verdict without any change in the decision code.
HvntInputContractParams params() {
    HvntInputContractParams p;
    hvnt_input_contract_params_init_defaults(&p);
    return p;
}

TEST(HvntInputContract, DecisionTable) {
    struct Case {
        const char* what;
        HvntInputContractFrame held, incoming;
        int mode, code;
    };
    // Mode 1 rows judge analog adjustments and mode 0 rows judge releases. From 30 to 40 is a
    // change of 10 and still small, while 30 to 45 is 15 and significant. From 60 to 50 is also
    // 10, yet it is significant because the two values lie on opposite sides of the dash gate.
    const Case cases[] = {
        {"tiny adjustment", frame(30, 0), frame(31, 2), 1, HVNT_IC_TINY_ADJUST},
        {"small adjustment", frame(30, 0), frame(40, 5), 1, HVNT_IC_SMALL_ADJUST},
        {"direction reversed", frame(30, 0), frame(-30, 0), 1, HVNT_IC_SIGNIFICANT},
        {"beyond the small delta", frame(30, 0), frame(45, 0), 1, HVNT_IC_SIGNIFICANT},
        {"falls below the dash gate", frame(60, 0), frame(50, 0), 1, HVNT_IC_SIGNIFICANT},
        {"both past the dash gate", frame(60, 0), frame(58, 1), 1, HVNT_IC_TINY_ADJUST},
        {"digital stick value", frame(85, 0), frame(84, 0), 1, HVNT_IC_SIGNIFICANT},
        {"incoming digital", frame(84, 0), frame(85, 0), 1, HVNT_IC_SIGNIFICANT},
        {"stick inside the analog zone", frame(10, 0), frame(11, 0), 1, HVNT_IC_SIGNIFICANT},
        {"predicted held frame without hooks", frame(30, 0, 0xFFFF, 10, 1), frame(31, 0), 1,
         HVNT_IC_SIGNIFICANT},
        {"buttons differ in analog mode", frame(30, 0), frame(30, 0, 0xFFFE), 1, HVNT_IC_SIGNIFICANT},
        {"release", frame(40, 40), frame(0, 0), 0, HVNT_IC_SIGNIFICANT},
        {"release by a large drop", frame(60, 0), frame(20, 0), 0, HVNT_IC_SIGNIFICANT},
        {"not a release", frame(40, 40), frame(38, 40), 0, HVNT_IC_NOT_SIGNIFICANT},
        {"buttons differ in release mode", frame(0, 0), frame(0, 0, 0xFFEF), 0, HVNT_IC_SIGNIFICANT},
        {"leaving the centre", frame(2, 0), frame(20, 0), 0, HVNT_IC_SIGNIFICANT},
        {"wobble inside the centre", frame(2, 0), frame(8, 3), 0, HVNT_IC_NOT_SIGNIFICANT},
        {"identical", frame(30, 0), frame(30, 0), 1, HVNT_IC_IDENTICAL},
        {"identical predicted", frame(30, 0, 0xFFFF, 10, 1), frame(30, 0), 0, HVNT_IC_IDENTICAL},
    };
    const HvntInputContractParams p = params();
    for (const Case& c : cases)
        EXPECT_EQ(hvnt_input_contract_stick_replace_decide(&c.held, &c.incoming, c.mode, &p, nullptr), c.code)
            << c.what;
    // With no held frame there is nothing to compare against, so the answer must be the one that
    // forces a correction.
    const HvntInputContractFrame f = frame(1, 1);
    EXPECT_EQ(hvnt_input_contract_stick_replace_decide(nullptr, &f, 1, &p, nullptr), HVNT_IC_SIGNIFICANT);
}

TEST(HvntInputContract, SignificanceAndItsDigitalExceptions) {
    const HvntInputContractParams p = params();
    // A cleared bit is a pressed button: 0xFFFE differs from the idle 0xFFFF in bit 0 alone, and
    // the sticks are equal.
    const HvntInputContractFrame a = frame(0, 0), pressed = frame(0, 0, 0xFFFE);
    EXPECT_TRUE(hvnt_input_contract_correction_is_significant(&a, &pressed, false, &p));
    EXPECT_TRUE(hvnt_input_contract_correction_is_significant(nullptr, &a, false, &p));
    // A digital up (y = -85) settling into a small analog push on the same axis, only with the hint.
    const HvntInputContractFrame digital = frame(3, -85), wobble = frame(5, -20);
    // The y value moves by 65 here, so the hint alone turns the verdict; the next line repeats the
    // pair without it.
    EXPECT_FALSE(hvnt_input_contract_correction_is_significant(&digital, &wobble, true, &p));
    EXPECT_TRUE(hvnt_input_contract_correction_is_significant(&digital, &wobble, false, &p));
    // With the hint, y = -20 still passes and y = -26 does not, so the limit for a settling stick
    // lies between them.
    const HvntInputContractFrame too_far = frame(5, -26);
    EXPECT_TRUE(hvnt_input_contract_correction_is_significant(&digital, &too_far, true, &p));
    // Opposite x signs beyond the sign zone, and a delta beyond the maximum.
    const HvntInputContractFrame left = frame(-5, 30), right = frame(5, 30);
    // x changes by just 10 and y not at all, so the verdict comes from the sign. In the next pair
    // the signs agree and y moves by 50.
    EXPECT_TRUE(hvnt_input_contract_correction_is_significant(&left, &right, false, &p));
    const HvntInputContractFrame far = frame(30, 20), farther = frame(30, 70);
    EXPECT_TRUE(hvnt_input_contract_correction_is_significant(&far, &farther, false, &p));
}

// The four flags are the answers the hooks give. The test flips them between calls instead of
// installing new hooks.
struct HookLog {
    bool accept_predicted = false, veto = false, accept_equal = false, identical_veto = false;
    int calls = 0;
};

TEST(HvntInputContract, HooksAcceptAndVeto) {
    HookLog log;
    HvntInputContractHooks hooks{};
    // Lambdas without captures convert to plain function pointers, so their state has to travel
    // through this pointer, and log must outlive the calls.
    hooks.user = &log;
    hooks.accept_predicted = [](void* u) { return static_cast<HookLog*>(u)->accept_predicted; };
    hooks.veto = [](void* u) { return static_cast<HookLog*>(u)->veto; };
    hooks.accept_equal_buttons = [](void* u, const HvntInputContractFrame*, int, int) {
        return static_cast<HookLog*>(u)->accept_equal;
    };
    hooks.identical_veto = [](void* u, const HvntInputContractFrame*, int, const HvntInputContractParams*) {
        return static_cast<HookLog*>(u)->identical_veto;
    };
    const HvntInputContractParams p = params();
    // The held frame is predicted, the buttons match and x moves by 8. With all flags false the
    // hooks accept nothing and the change counts as significant.
    const HvntInputContractFrame held = frame(30, 0, 0xFFFF, 10, 1), in = frame(38, 0);
    EXPECT_EQ(hvnt_input_contract_stick_replace_decide(&held, &in, 1, &p, &hooks), HVNT_IC_SIGNIFICANT);
    log.accept_predicted = true;
    EXPECT_EQ(hvnt_input_contract_stick_replace_decide(&held, &in, 1, &p, &hooks), HVNT_IC_PREDICTED_ACCEPTED);
    log.veto = true;
    EXPECT_EQ(hvnt_input_contract_stick_replace_decide(&held, &in, 1, &p, &hooks), HVNT_IC_SIGNIFICANT);
    // The veto is still set here, so this step shows that accepting equal buttons takes precedence
    // over it.
    log.accept_equal = true;
    EXPECT_EQ(hvnt_input_contract_stick_replace_decide(&held, &in, 1, &p, &hooks), HVNT_IC_EQUAL_BUTTONS_ACCEPTED);
    const HvntInputContractFrame same = frame(30, 0);
    log.identical_veto = true;
    EXPECT_EQ(hvnt_input_contract_stick_replace_decide(&held, &same, 1, &p, &hooks), HVNT_IC_IDENTICAL_VETOED);
    // Differs from held in the predicted mark alone, while identical_veto stays true.
    const HvntInputContractFrame confirmed_held = frame(30, 0);
    EXPECT_EQ(hvnt_input_contract_stick_replace_decide(&confirmed_held, &same, 1, &p, &hooks), HVNT_IC_IDENTICAL)
        << "only a predicted frame can be vetoed";
}

TEST(HvntInputContract, StickPredicatesAndClasses) {
    const HvntInputContractParams p = params();
    EXPECT_TRUE(hvnt_input_contract_stick_looks_analog(13, 0, &p));
    // Both axes are at 12, which shows that they are measured separately and not added up. On the
    // next line a digital -85 rules the stick out even though y = 20 alone would be large enough.
    EXPECT_FALSE(hvnt_input_contract_stick_looks_analog(12, -12, &p));
    EXPECT_FALSE(hvnt_input_contract_stick_looks_analog(-85, 20, &p));
    EXPECT_TRUE(hvnt_input_contract_stick_same_analog_intent(30, 7, 30, -7, &p)) << "y below the intent zone";
    EXPECT_FALSE(hvnt_input_contract_stick_same_analog_intent(30, 8, 30, -8, &p));
    // The gate compares sides as well as size: 56 and 55 straddle it, 60 and -60 are both past it
    // but in opposite directions, and 60 and 57 agree.
    EXPECT_TRUE(hvnt_input_contract_stick_dash_gate_disagree_x(56, 55, &p));
    EXPECT_TRUE(hvnt_input_contract_stick_dash_gate_disagree_x(60, -60, &p));
    EXPECT_FALSE(hvnt_input_contract_stick_dash_gate_disagree_x(60, 57, &p));
    HvntInputContractParams off = p;
    // A gate of 0 switches the check off. With the default, 60 against 10 would disagree.
    off.dash_gate = 0;
    EXPECT_FALSE(hvnt_input_contract_stick_dash_gate_disagree_x(60, 10, &off));

    struct Case {
        HvntInputContractFrame held, incoming;
        int cls;
    };
    const Case cases[] = {
        {frame(30, 0), frame(30, 0, 0xFFFE), 0}, {frame(40, 40), frame(0, 0), 1}, {frame(2, 0), frame(30, 0), 2},
        {frame(30, 0), frame(31, 2), 3},         {frame(30, 0), frame(40, 5), 4}, {frame(30, 0), frame(-30, 0), 5},
    };
    // The message casts the coordinates to int because an int8_t is streamed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(hvnt_input_contract_classify_correction(&c.held, &c.incoming, &p), c.cls)
            << int(c.held.lx) << "," << int(c.held.ly) << " -> " << int(c.incoming.lx) << "," << int(c.incoming.ly);
    // The same target (5, 5) is a release from (40, 40), but not from a stick that was already
    // resting there.
    const HvntInputContractFrame held = frame(40, 40), back = frame(5, 5), centred = frame(5, 5);
    EXPECT_TRUE(hvnt_input_contract_stick_replace_is_release(&held, &back, &p));
    EXPECT_FALSE(hvnt_input_contract_stick_replace_is_release(&centred, &back, &p));
}

}  // namespace
