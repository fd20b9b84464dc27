// The fallback runtime menu over the disc tray's fake drive and a test host: which rows it builds,
// when it opens, disc choice and insertion with their refusals, and its image.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher/launcher_theme.h"
#include "runtime/host/pause_service.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/ui/disc_tray.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/runtime_ui.h"
#include "runtime/ui/runtime_ui_render.h"
#include "runtime/ui/savestate_menu_image.h"

namespace {

// Runs the built-in menu against a drive and a settings host that are a few globals, so the effect
// of a menu action is read back from them. The fixture starts with three discs, disc 2 mounted,
// volume 50 and no netplay. A test that wants settings rows sets the host and then calls init,
// which builds the model; opening, choosing and inserting follow. The last test instead queues SDL
// key events and lets the menu loop turn them into inputs. Menu, tray and netplay flag are global,
// so teardown puts them back.
int g_discs, g_mounted, g_volume;
bool g_open_fails;
const PsxDiscTrayDrive kDrive = {
    [] { return g_discs; },
    [] { return g_mounted; },
    [](int) -> const char* { return "d.cue"; },
    [](int disc) {
        // A failed open leaves the mounted disc alone, as the refused insertion below needs.
        if (g_open_fails) return 0;
        g_mounted = disc;
        return 1;
    },
    [] {},
    [] { return psx_netplay_active(); },
    [] { return uint64_t(0); },
};
const RuntimeMenuHost kHost = {
    nullptr,
    [](void*, int id, int* out) {
        *out = id == 2 ? g_volume : 0;
        // Ids other than 2 read as 0 but still succeed, so the display rows have a value to show
        // without any state behind them.
        return 1;
    },
    [](void*, int id, int value) {
        if (id != 2) return 0;
        g_volume = value;
        return 1;
    },
    nullptr,
};

class FallbackMenu : public ::testing::Test {
protected:
    void SetUp() override {
        g_discs = 3;
        g_mounted = 2;
        g_volume = 50;
        g_open_fails = false;
        // The drive's netplay callback and the menu look at this same runtime flag, so it is
        // cleared on both sides of a test.
        g_psx_netplay_session_active = 0;
        psx_disc_tray_reset();
        psx_disc_tray_set_drive(&kDrive);
        psx_runtime_menu_reset();
    }
    void TearDown() override {
        // The menu goes first, while the drive it reads is still installed.
        psx_runtime_menu_reset();
        psx_disc_tray_set_drive(nullptr);
        g_psx_netplay_session_active = 0;
    }
    // The keys of the rows as the model files them, section by section.
    static std::string keys() {
        std::string out;
        const HolvanRuntimeUi* ui = psx_runtime_menu_model();
        // Without a model the result is empty. Each key is followed by a space, so the expected
        // strings end in one.
        for (size_t i = 0; ui && i < ui->config.item_count; ++i) out += std::string(ui->config.items[i].key) + " ";
        return out;
    }
};

TEST_F(FallbackMenu, ItsRowsFollowTheDiscsAndTheHost) {
    g_discs = 1;
    psx_runtime_menu_init();
    EXPECT_EQ(psx_runtime_menu_model(), nullptr);  // one disc, no host: nothing to offer
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    psx_runtime_menu_set_host(&kHost);
    // Init may be run again: the rows come from the host and the disc count at that moment, which
    // is why a later run with three discs gains the two media rows.
    psx_runtime_menu_init();
    EXPECT_EQ(keys(), "display.fullscreen display.window_scale audio.volume system.resume ");
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_STREQ(psx_runtime_menu_model()->config.subtitle, "Paused");
    psx_runtime_menu_close();
    g_discs = 3;
    psx_runtime_menu_init();
    EXPECT_EQ(keys(), "media.disc media.insert display.fullscreen display.window_scale audio.volume system.resume ");
}

TEST_F(FallbackMenu, DiscsAreChosenAndInsertedWithTheirRefusals) {
    psx_runtime_menu_init();
    EXPECT_EQ(keys(), "media.disc media.insert system.resume ");
    // Choosing needs an open menu, so even a valid disc is refused here.
    EXPECT_EQ(psx_runtime_menu_select_disc(3), 0);  // closed
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_STREQ(psx_runtime_menu_model()->config.subtitle, "Mounted: Disc 2");
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    EXPECT_EQ(psx_runtime_menu_select_disc(4), 0);
    EXPECT_EQ(psx_runtime_menu_select_disc(3), 1);
    g_open_fails = true;
    // The refusal keeps the menu open and the choice at disc 3, so the second insertion mounts 3
    // without choosing again.
    EXPECT_EQ(psx_runtime_menu_insert(), 0);
    EXPECT_TRUE(psx_runtime_menu_is_open());
    EXPECT_STREQ(psx_runtime_menu_status(), "Could not open that disc. Check its image files and try again.");
    g_open_fails = false;
    EXPECT_EQ(psx_runtime_menu_insert(), 1);
    EXPECT_FALSE(psx_runtime_menu_is_open());
    EXPECT_EQ(g_mounted, 3);

    // During netplay it does not open, and a menu provider that attached switches it off.
    g_psx_netplay_session_active = 1;
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    // Cleared before the next check, so that refusal can come only from the fallback switch.
    g_psx_netplay_session_active = 0;
    psx_runtime_menu_set_fallback_enabled(0);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
}

TEST_F(FallbackMenu, TheOpenMenuIsTheHostMenuImage) {
    // A process-wide setting, taken back at the end so later tests do not draw with it.
    holvan_runtime_ui_set_theme_source(launcher_theme_for_game);
    psx_runtime_menu_set_host(&kHost);
    psx_runtime_menu_init();
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    psx_savestate_menu_set_state(1, 0);
    const uint32_t* saves = nullptr;
    ASSERT_EQ(psx_host_menu_overlay_image(&saves, &w, &h), 1);  // the save-state menu while this is closed
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    ASSERT_EQ(psx_host_menu_overlay_image(&px, &w, &h), 1);
    // The two menus draw into different buffers, so comparing the pointers is enough to tell which
    // one supplied the image.
    EXPECT_NE(px, saves);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    size_t drawn = 0;
    // Counts the pixels that differ from the background among 307,200. The low bar of 1000 proves
    // a panel was drawn without tying the test to its layout.
    for (int i = 0; i < 640 * 480; ++i) drawn += px[i] != 0xFF10151Cu;
    EXPECT_GT(drawn, 1000u);  // the renderer's panel over the background
    psx_savestate_menu_set_state(0, 0);
    holvan_runtime_ui_set_theme_source(nullptr);
}

TEST_F(FallbackMenu, ItsLoopTurnsKeysIntoMenuInputs) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    // Events left in the queue would be taken by the loop as menu input too.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    psx_runtime_menu_set_host(&kHost);
    psx_runtime_menu_init();
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    auto key = [](SDL_Keycode sym) {
        // Zeroed, so fields not set here, such as the key modifiers, read as none.
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    };
    const HolvanRuntimeUi* ui = psx_runtime_menu_model();
    key(SDLK_DOWN);  // Disc, Display, Audio, Game
    key(SDLK_DOWN);
    // One turn must handle both queued presses: the selection goes from row 0 to row 2, not to row
    // 1.
    EXPECT_TRUE(runtime_menu_loop_turn());
    EXPECT_EQ(holvan_runtime_ui_view_selected_row(ui), 2u);
    key(SDLK_RETURN);  // into "Audio"
    EXPECT_TRUE(runtime_menu_loop_turn());
    EXPECT_EQ(ui->in_section, 1u);
    key(SDLK_RIGHT);
    EXPECT_TRUE(runtime_menu_loop_turn());
    // One press to the right is one step of 5 from the fixture's 50, and it arrives here through
    // the host's setter.
    EXPECT_EQ(g_volume, 55);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
