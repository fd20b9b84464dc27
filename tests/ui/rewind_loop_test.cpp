// The rewind overlay's host loop, turn by turn, over a rewind history the fake machine fills: the pad
// shortcut that opens it, the pad's steering, Cross loading the chosen point, the
// cancel buttons (counting only once let go after opening), the Rewind key, and the loop's exit
// arming the input guard. Headless turns use the headless host pad as a scripted capture sets it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "runtime/host/command_line.h"
#include "runtime/host/host_events.h"
#include "runtime/host/menu_loops.h"
#include "runtime/host/pad_capture.h"
#include "runtime/state/rewind.h"
#include "runtime/ui/host_keymap.h"
#include "runtime/ui/osd.h"
#include "tests/state/fake_machine.h"
#include "tests/state/fake_savestate.h"
#include "tests/ui/menu_loop_fixture.h"

namespace {

using menu_loop_fixture::g_now;

constexpr uint32_t kPc = 0x80012340;
// Console pad bits, active low.
constexpr int kSelect = 0x0001, kR3 = 0x0004, kRight = 0x0020, kLeft = 0x0080, kCircle = 0x2000, kCross = 0x4000;
constexpr int kRewindShortcut = 1272;  // Back + right-stick press: Select + R3 on the console pad

int held(int buttons) { return 0xFFFF & ~buttons; }

class RewindLoop : public menu_loop_fixture::HeadlessMenuLoop {
protected:
    RewindLoop() : HeadlessMenuLoop(20000) {}
    void SetUp() override {
        HeadlessMenuLoop::SetUp();
        saved_host = machine_image_host();
        fake_savestate::install();
        fake_savestate::configure_rewind();
        cpu = fake_machine::sample_cpu();
        g_hotkey_pad_rewind = kRewindShortcut;
    }
    void TearDown() override {
        g_hotkey_pad_rewind = 0;
        psx_rewind_reset();
        machine_image_set_host(saved_host);
        HeadlessMenuLoop::TearDown();
    }
    // Presented frames, each captured into the history at its safe point.
    void frames(int n) { fake_savestate::rewind_frames(cpu, n); }
    // One loop turn with the pad holding `buttons`, the clock moved on by `ms`.
    bool turn(int buttons, uint64_t ms = 16) {
        g_now += ms;
        host_headless_pad_set_script(held(buttons));
        return rewind_loop_turn();
    }
    static int selection() { return psx_rewind_selection(nullptr); }
    static void key(SDL_Keycode sym, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.repeat = repeat ? 1 : 0;
        SDL_PushEvent(&e);
    }

    const MachineImageHost* saved_host = nullptr;
    CPUState cpu{};
};

TEST_F(RewindLoop, ThePadShortcutOpensTheOverlayOnANewPressOnly) {
    frames(3);
    host_headless_pad_set_script(held(kSelect));  // half the shortcut
    rewind_poll_toggle_buttons();
    EXPECT_EQ(psx_rewind_is_open(), 0);
    host_headless_pad_set_script(held(kSelect | kR3));
    rewind_poll_toggle_buttons();
    EXPECT_EQ(psx_rewind_is_open(), 1);
    // Held on, released and pressed again while open: the shortcut never closes the overlay.
    rewind_poll_toggle_buttons();
    host_headless_pad_set_script(0xFFFF);
    rewind_poll_toggle_buttons();
    host_headless_pad_set_script(held(kSelect | kR3));
    rewind_poll_toggle_buttons();
    EXPECT_EQ(psx_rewind_is_open(), 1);

    // Without a configured shortcut nothing opens it.
    psx_rewind_cancel();
    g_hotkey_pad_rewind = 0;
    host_headless_pad_set_script(0xFFFF);
    rewind_poll_toggle_buttons();
    host_headless_pad_set_script(held(kSelect | kR3));
    rewind_poll_toggle_buttons();
    EXPECT_EQ(psx_rewind_is_open(), 0);
}

TEST_F(RewindLoop, ThePadSteersAndCrossLoadsTheChosenPoint) {
    frames(5);
    ASSERT_EQ(psx_rewind_snap_count(), 5);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(selection(), 4);  // the newest point
    EXPECT_TRUE(turn(0));
    EXPECT_TRUE(turn(kLeft));
    EXPECT_EQ(selection(), 3);
    EXPECT_TRUE(turn(0));
    EXPECT_TRUE(turn(kLeft));
    EXPECT_EQ(selection(), 2);
    EXPECT_TRUE(turn(0));
    EXPECT_TRUE(turn(kRight));
    EXPECT_EQ(selection(), 3);
    EXPECT_TRUE(turn(0));
    uint32_t frame = 0;
    psx_rewind_selection(&frame);
    EXPECT_FALSE(turn(kCross));  // loads: the overlay closes, the load waits for the safe point
    EXPECT_EQ(psx_rewind_is_open(), 0);
    const uint64_t loaded_before = fake_savestate::calls().resumed.size();
    testing::internal::CaptureStderr();
    psx_rewind_poll(&cpu, kPc);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake_savestate::calls().resumed.size(), loaded_before + 1) << "the chosen point was loaded";
    EXPECT_EQ(psx_rewind_snap_count(), 4) << "the newer point is dropped";
}

TEST_F(RewindLoop, CancelButtonsCountOnlyOnceLetGoAfterOpening) {
    frames(2);
    struct Case {
        const char* name;
        int button;
    } cases[] = {{"Circle", kCircle}, {"Select", kSelect}, {"R3", kR3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_headless_pad_set_script(held(c.button));
        ASSERT_EQ(psx_rewind_toggle(), 1);
        EXPECT_TRUE(turn(c.button)) << "held since opening";
        EXPECT_TRUE(turn(0));
        EXPECT_FALSE(turn(c.button));
        EXPECT_EQ(psx_rewind_is_open(), 0);
    }
}

TEST_F(RewindLoop, TheRewindKeyClosesTheOverlayAndARepeatDoesNot) {
    // Keys are read only with a window's events, so this turn is not headless.
    g_headless = 0;
    host_keymap_load(nullptr);  // the default keys: Rewind is F8, the save-state menu F7
    frames(2);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    key(SDLK_F8, true);
    EXPECT_TRUE(rewind_loop_turn());
    key(SDLK_F7);  // another hotkey's key
    EXPECT_TRUE(rewind_loop_turn());
    key(SDLK_F8);
    EXPECT_FALSE(rewind_loop_turn());
    EXPECT_EQ(psx_rewind_is_open(), 0);
}

// A headless turn presents the held frame when its loop asks (the runtime menu's loop does with a
// headless OpenGL context): the overlay's slide, advanced by the present, shows it.
TEST_F(RewindLoop, AHeadlessTurnPresentsWhenItsLoopAsks) {
    frames(1);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    pause_loop_turn_end(false);
    g_now += 500;
    pause_loop_turn_end(false);
    EXPECT_EQ(psx_rewind_slide(), 0.0f) << "not presented";
    pause_loop_turn_end(true);
    g_now += 500;
    pause_loop_turn_end(true);
    EXPECT_EQ(psx_rewind_slide(), 1.0f);
}

TEST_F(RewindLoop, LeavingTheLoopArmsTheInputGuard) {
    frames(2);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // The loop runs until Circle, pressed anew, closes the overlay; the test closes it from a
    // second turn so that the loop itself runs and then leaves.
    host_headless_pad_set_script(held(kCircle));
    EXPECT_TRUE(rewind_loop_turn());
    host_headless_pad_set_script(0xFFFF);
    EXPECT_TRUE(rewind_loop_turn());
    host_headless_pad_set_script(held(kCircle));
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    rewind_host_pause_loop();
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(g_savestate_input_guard_min_until, uint32_t(g_now + 90));
    EXPECT_EQ(g_savestate_input_guard_max_until, uint32_t(g_now + 700));
    EXPECT_EQ(savestate_input_guard_active(), 1) << "Circle is still held";
}

}  // namespace
