// The save-state menu loop, turn by turn, with synthetic SDL key events, a fake host clock and the
// headless host pad (as a scripted capture drives it): the opening key, slot keys, the held
// direction's 160 ms steps and wrap, the empty-slot and missing-slot refusals, and the input
// guard's 90 to 700 ms.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "runtime/host/command_line.h"
#include "runtime/host/host_events.h"
#include "runtime/host/menu_loops.h"
#include "runtime/host/pad_capture.h"
#include "runtime/state/rewind.h"
#include "runtime/ui/osd.h"
#include "runtime/ui/savestate_menu_image.h"
#include "tests/ui/menu_loop_fixture.h"

namespace {

using menu_loop_fixture::g_now;

constexpr int kRight = 0x0020, kCross = 0x4000, kCircle = 0x2000;

class SaveStateLoop : public menu_loop_fixture::HeadlessMenuLoop {
protected:
    SaveStateLoop() : HeadlessMenuLoop(10000) {}
    static void key(SDL_Keycode sym, bool down, uint16_t mod = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    static int slot() {
        int open = 0, selected = -1;
        psx_savestate_menu_get_state(&open, &selected, nullptr);
        EXPECT_EQ(selected, savestate_menu_selected_slot());
        return selected;
    }
};

TEST_F(SaveStateLoop, TheOpeningKeyCountsOnlyAfterItsRelease) {
    savestate_menu_toggle(SDLK_ESCAPE);
    int open = 0;
    psx_savestate_menu_get_state(&open, nullptr, nullptr);
    EXPECT_EQ(open, 1);
    key(SDLK_ESCAPE, true);  // still the key that opened it
    EXPECT_TRUE(savestate_menu_loop_turn());
    key(SDLK_ESCAPE, false);
    key(SDLK_ESCAPE, true);
    EXPECT_FALSE(savestate_menu_loop_turn());
    EXPECT_STREQ(host_osd_last_notice(nullptr), "Save states closed");
    psx_savestate_menu_get_state(&open, nullptr, nullptr);
    EXPECT_EQ(open, 0);
}

TEST_F(SaveStateLoop, AHeldDirectionStepsAtOnceThenEvery160MsAndWraps) {
    savestate_menu_toggle(0);
    key(SDLK_EQUALS, true);  // slot 12 of the menu
    EXPECT_TRUE(savestate_menu_loop_turn());
    EXPECT_EQ(slot(), 11);
    host_headless_pad_set_script(0xFFFF & ~kRight);
    struct Step {
        uint64_t at;
        int slot;
    } steps[] = {{10000, 0}, {10100, 0}, {10159, 0}, {10160, 1}, {10300, 1}, {10320, 2}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        g_now = s.at;
        EXPECT_TRUE(savestate_menu_loop_turn());
        EXPECT_EQ(slot(), s.slot);
    }
    host_headless_pad_set_script(0xFFFF);
    g_now = 10330;
    savestate_menu_loop_turn();
    key(SDLK_LEFT, true);  // a released and pressed direction steps at once
    key(SDLK_LEFT, false);
    key(SDLK_LEFT, true);
    savestate_menu_loop_turn();
    EXPECT_EQ(slot(), 1);
    key(SDLK_1, true);
    savestate_menu_loop_turn();  // no direction this turn: the held one is forgotten
    key(SDLK_LEFT, true);
    g_now = 10340;
    savestate_menu_loop_turn();
    EXPECT_EQ(slot(), 11);  // 0 - 1 wraps to 11
}

TEST_F(SaveStateLoop, LoadingAnEmptySlotSaysSoAndKeepsTheMenuOpen) {
    savestate_menu_toggle(0);
    key(SDLK_6, true);
    EXPECT_TRUE(savestate_menu_loop_turn());
    host_headless_pad_set_script(0xFFFF & ~kCross);
    EXPECT_TRUE(savestate_menu_loop_turn());
    EXPECT_STREQ(host_osd_last_notice(nullptr), "Slot 6 is empty");
    host_osd_reset();
    EXPECT_TRUE(savestate_menu_loop_turn());  // still held: no second press
    EXPECT_STREQ(host_osd_last_notice(nullptr), "");
    host_headless_pad_set_script(0xFFFF & ~kCircle);
    EXPECT_FALSE(savestate_menu_loop_turn());
}

// A hotkey, the pause overlay or the debug server may name a slot the store has not: it is refused
// as such, not taken for an empty slot nor passed on to a save.
TEST_F(SaveStateLoop, ASlotOutsideTheStoreIsRefusedAsSuch) {
    const struct {
        int slot, save;
    } cases[] = {{13, 0}, {13, 1}, {-1, 0}, {-1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.save ? "save " : "load ") << c.slot);
        host_osd_reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(savestate_submit_slot(c.slot, c.save), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(host_osd_last_notice(nullptr), "No such save-state slot");
        EXPECT_NE(said.find("there is no save-state slot " + std::to_string(c.slot)), std::string::npos) << said;
    }
}

TEST_F(SaveStateLoop, TheInputGuardLastsFrom90To700Ms) {
    // A button let go 50 ms after a load is still kept away until 90 ms; then the guard ends.
    savestate_input_guard_arm();
    g_now += 50;
    EXPECT_EQ(savestate_input_guard_active(), 1);
    g_now += 39;
    EXPECT_EQ(savestate_input_guard_active(), 1);
    g_now += 1;
    EXPECT_EQ(savestate_input_guard_active(), 0);
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);

    // One held for a whole second reaches the game after 700 ms.
    savestate_input_guard_arm();
    host_headless_pad_set_script(0xFFFF & ~kCross);
    g_now += 699;
    EXPECT_EQ(savestate_input_guard_active(), 1);
    g_now += 1;
    EXPECT_EQ(savestate_input_guard_active(), 0);
    g_now += 300;
    EXPECT_EQ(savestate_input_guard_active(), 0);
}

}  // namespace
