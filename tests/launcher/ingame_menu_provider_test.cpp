// The "holvan-ui" in-game menu provider against a fake host table: attach refusals, the hotkeys
// and the gamepad chord, the two-press restart, the quick restart a renderer change arms, the
// netplay statuses, the pause it holds, the fallback runtime menu when the provider stays
// detached, and the menu drawn through the provider on a GL 3.3 window against a reviewed PNG.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/ui/ingame_menu_provider.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/runtime_ui.h"
#include "tests/launcher/launcher_gl_harness.h"

namespace {

// What the host saw.
struct Seen {
    // Starts with two discs, the first one mounted, and no netplay.
    int discs = 2, mounted = 1, netplay = 0;
    int paused = 0, pause_calls = 0, refuse_pause = 0;
    int exits = 0, exit_kind = -1;
    int applies = 0;
    // What the fake video apply returns; tests set it to choose how the menu reports a change.
    uint32_t apply_result = 0;
    PsxHostVideoSettings video{0, 0, 1, 1, 2, 0, 0, 1000, 1};
    int session_value[16] = {};
    int restart_cold = 0;
};
// The host functions take no user pointer, so their state has to be global.
Seen g_seen;

int h_set_paused(int p) {
    ++g_seen.pause_calls;
    // Only a request to pause can be refused; letting go of the pause goes through.
    if (g_seen.refuse_pause && p) return 0;
    g_seen.paused = p;
    return 1;
}
int h_netplay(void) { return g_seen.netplay; }
void h_video_get(PsxHostVideoSettings* out) { *out = g_seen.video; }
int h_video_apply(const PsxHostVideoSettings* s) {
    ++g_seen.applies;
    // The settings are kept whatever result is returned, so a test can read the chosen value even
    // when the change is to take effect later.
    g_seen.video = *s;
    return int(g_seen.apply_result);
}
int h_request_exit(int kind) {
    ++g_seen.exits;
    g_seen.exit_kind = kind;
    return 1;
}
int h_disc_count(void) { return g_seen.discs; }
int h_disc_mounted(void) { return g_seen.mounted; }
int h_disc_insert(int disc) { return disc == 2 ? 4 : 0; }  // disc 2's image is missing
int h_session_get(int item, int* out) {
    *out = g_seen.session_value[item];
    return 1;
}
int h_session_set(int item, int value) {
    // A cold restart is an action, not a value, so it is counted and nothing is stored for it.
    if (item == PSX_SESSION_RESTART_COLD) {
        ++g_seen.restart_cold;
        return 1;
    }
    g_seen.session_value[item] = value;
    return item == 7 ? 2 : 1;  // PGXP applies with a quick restart
}
// Just the cold restart is disabled, and just during netplay.
int h_session_enabled(int item) { return !(g_seen.netplay && item == PSX_SESSION_RESTART_COLD); }

PsxMenuHost make_host() {
    // Zeroed first, so `own_provider` is 0 and the two-disc rule stays off unless a test asks for
    // it.
    PsxMenuHost h{};
    h.version = 2;
    h.set_paused = h_set_paused;
    h.netplay_active = h_netplay;
    h.video_get = h_video_get;
    h.video_apply = h_video_apply;
    h.request_exit = h_request_exit;
    h.disc_count = h_disc_count;
    h.disc_mounted = h_disc_mounted;
    h.disc_insert = h_disc_insert;
    h.session_get = h_session_get;
    h.session_set = h_session_set;
    h.session_enabled = h_session_enabled;
    return h;
}

SDL_Event key(SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}
SDL_Event button(int b, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = Uint8(b);
    return e;
}

class MenuProvider : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh record for each test, so counts and settings do not leak into the next.
        g_seen = Seen{};
        host_ = make_host();
    }
    // The provider is reached through a free function and outlives the test, so it is detached
    // here, also after a refused attach.
    void TearDown() override { p_->detach(p_->context); }
    bool attach() { return p_->attach(p_->context, nullptr, nullptr, &host_) == 1; }
    int send(SDL_Event e) { return p_->event(p_->context, &e); }
    bool open() { return p_->is_open(p_->context) != 0; }
    // Selects the row of `key` on its page and returns the item.
    const HolvanRuntimeUiItem* select(const char* key) {
        HolvanRuntimeUi* ui = hvui_psx::model();
        // Enters the sections one by one and stops in the one with the match, so the next menu
        // input acts on the row found. If nothing matches, the last section stays entered.
        for (size_t s = 0; s < ui->section_count; ++s) {
            holvan_runtime_ui_enter_section(ui, s);
            for (size_t r = 0; r < holvan_runtime_ui_view_row_count(ui); ++r) {
                HolvanRuntimeUiRow row{};
                // Rows without an item are passed over before the key is compared.
                if (holvan_runtime_ui_view_row(ui, r, &row) && row.item && !std::strcmp(row.item->key, key)) {
                    ui->row = r;
                    return row.item;
                }
            }
        }
        return nullptr;
    }
    std::string status() const { return hvui_psx::model()->status; }
    const HolvanUiMenuProvider* p_ = holvan_ui_psx_menu_provider();
    PsxMenuHost host_{};
};

TEST_F(MenuProvider, AttachNeedsVersionTwoAndTheOwnProviderTwoDiscs) {
    EXPECT_EQ(p_->version, 2);
    EXPECT_STREQ(p_->name, "holvan-ui");
    host_.version = 1;
    EXPECT_FALSE(attach());
    host_.version = 2;
    host_.own_provider = 1;
    g_seen.discs = 1;
    EXPECT_FALSE(attach()) << "the program's own provider leaves single-disc games to the fallback menu";
    // A refused attach leaves no model behind, so tests must attach before using `select`.
    EXPECT_EQ(hvui_psx::model(), nullptr);
    g_seen.discs = 2;
    EXPECT_TRUE(attach());
    ASSERT_NE(hvui_psx::model(), nullptr);
    EXPECT_NE(select("media.insert"), nullptr);
    EXPECT_NE(select("system.restart_game"), nullptr);
    EXPECT_NE(select("audio.volume"), nullptr) << "the session functions add volume and window size";
}

TEST_F(MenuProvider, HotkeysChordAndConsumedEvents) {
    ASSERT_TRUE(attach());
    // The cases run in order on one menu, each starting from the state the one before left. F10,
    // Ctrl+L and the chord open it; Ctrl+Shift+L, Escape and the B button close it.
    struct Case {
        SDL_Event event;
        int consumed;
        bool open_after;
    } cases[] = {
        {key(SDLK_l), 0, false},                              // L alone is the game's
        {key(SDLK_F10), 1, true},                             // opens, pausing the game
        {key(SDLK_F10, KMOD_NONE, true), 1, true},            // a held, repeating F10 does not toggle
        {key(SDLK_q), 1, true},                               // other keys are swallowed while open
        {key(SDLK_q, KMOD_NONE, false, false), 1, true},      // and so are releases
        {key(SDLK_l, KMOD_LCTRL | KMOD_LSHIFT), 1, false},    // Ctrl+Shift+L closes
        {key(SDLK_q, KMOD_NONE, false, false), 0, false},     // closed: releases reach the game
        {key(SDLK_l, KMOD_RCTRL), 1, true},                   // Ctrl+L opens
        {key(SDLK_ESCAPE), 1, false},                         // back from the section list closes
        {button(SDL_CONTROLLER_BUTTON_BACK, true), 0, false}, // half the chord
        {button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true), 1, true},
        {button(SDL_CONTROLLER_BUTTON_B, true), 1, false},
        {button(SDL_CONTROLLER_BUTTON_B, false), 0, false},
    };
    int i = 0;
    for (Case& c : cases) {
        EXPECT_EQ(send(c.event), c.consumed) << "case " << i;
        EXPECT_EQ(open(), c.open_after) << "case " << i;
        ++i;
    }
    EXPECT_EQ(g_seen.paused, 0) << "every close released the pause it held";
    // Three opens and three closes make at least six calls.
    EXPECT_GE(g_seen.pause_calls, 6);
}

TEST_F(MenuProvider, RestartNeedsTwoPressesAndAnotherActionDisarmsIt) {
    ASSERT_TRUE(attach());
    // Input 0 opens a closed menu and closes an open one, 6 activates the selected row, and 4 and
    // 5 change its value.
    holvan_ui_psx_menu_input(0);
    ASSERT_TRUE(open());
    select("system.restart_game");
    holvan_ui_psx_menu_input(6);
    // The status keeps 47 characters, so the text expected here ends in "Unsaved progre".
    EXPECT_EQ(status(), std::string("Press again to restart the game. Unsaved progress is lost.").substr(0, 47));
    select("media.insert");  // inserting disc 1 succeeds and closes the menu
    holvan_ui_psx_menu_input(6);
    EXPECT_FALSE(open());
    holvan_ui_psx_menu_input(0);
    // The insert moved the selection and closed the menu, so the restart row is selected again.
    select("system.restart_game");
    holvan_ui_psx_menu_input(6);
    EXPECT_EQ(g_seen.restart_cold, 0) << "the insert disarmed the first press";
    // The press before this one only armed the restart again; this second one in a row carries it
    // out.
    holvan_ui_psx_menu_input(6);
    EXPECT_EQ(g_seen.restart_cold, 1);
    EXPECT_FALSE(open());
    EXPECT_EQ(g_seen.exit_kind, 2) << "relaunch with the mounted disc";
}

TEST_F(MenuProvider, RendererChangeArmsAQuickRestartWhenTheMenuCloses) {
    ASSERT_TRUE(attach());
    holvan_ui_psx_menu_input(0);
    select("graphics.renderer");
    // Set before the input, because the fake host hands it back when the menu applies the new
    // renderer.
    g_seen.apply_result = 0x01;  // the renderer differs from the boot record
    holvan_ui_psx_menu_input(4);  // OpenGL -> Software
    EXPECT_EQ(g_seen.applies, 1);
    EXPECT_EQ(g_seen.video.renderer, 0);
    EXPECT_EQ(status(), std::string("Applies with a quick restart when you close the menu").substr(0, 47));
    // While the menu is open, no exit is requested; the closing input below triggers it.
    EXPECT_EQ(g_seen.exits, 0);
    holvan_ui_psx_menu_input(0);
    EXPECT_EQ(g_seen.exits, 1);
    EXPECT_EQ(g_seen.exit_kind, 2);
}

TEST_F(MenuProvider, NetplayShowsItsStatusesAndKeepsTheGameRunning) {
    g_seen.netplay = 1;
    // The host refuses the pause, yet the menu still opens and reports that the game runs on.
    g_seen.refuse_pause = 1;
    ASSERT_TRUE(attach());
    holvan_ui_psx_menu_input(0);
    EXPECT_EQ(status(), "Online: the game keeps running");
    EXPECT_EQ(g_seen.paused, 0);
    select("graphics.vsync");
    g_seen.apply_result = 0x80000000u;
    holvan_ui_psx_menu_input(5);
    EXPECT_EQ(status(), "Applies after the match");
    // `select` also leaves the cursor on the restart row, so the activation below lands on the
    // disabled item and must do nothing.
    EXPECT_FALSE(holvan_runtime_ui_item_enabled(hvui_psx::model(), select("system.restart_game")))
        << "the host refuses a cold restart online";
    holvan_ui_psx_menu_input(6);
    EXPECT_EQ(g_seen.restart_cold, 0);
    ASSERT_NE(select("media.disc"), nullptr);
    EXPECT_FALSE(holvan_runtime_ui_item_enabled(hvui_psx::model(), select("media.disc")))
        << "no disc changes online";
}

TEST_F(MenuProvider, AFailedInsertKeepsTheMenuOpenWithItsText) {
    ASSERT_TRUE(attach());
    holvan_ui_psx_menu_input(0);
    select("media.disc");
    // Steps the chosen disc from 1 to 2, the one the fake host fails to insert. With disc 1 the
    // same action succeeds and closes the menu, as in the restart test.
    holvan_ui_psx_menu_input(5);
    select("media.insert");
    holvan_ui_psx_menu_input(6);
    EXPECT_TRUE(open());
    EXPECT_EQ(status(), std::string("That disc could not be inserted.").substr(0, 47));
}

TEST_F(MenuProvider, FallbackMenuServesWhenTheProviderStaysDetached) {
    // The same refusal as in the attach test: the program's own provider with a single disc.
    host_.own_provider = 1;
    g_seen.discs = 1;
    ASSERT_FALSE(attach());
    SDL_Event f10 = key(SDLK_F10);
    EXPECT_EQ(send(f10), 0) << "a detached provider consumes nothing";
    RuntimeMenuHost fallback_host{};
    // The lambdas capture nothing, so they convert to plain function pointers. Each setting reads
    // as 1.
    fallback_host.setting_get = [](void*, int, int* out) {
        *out = 1;
        return 1;
    };
    fallback_host.setting_set = [](void*, int, int) { return 1; };
    // The host, the fallback switch and the init all come before the menu is opened.
    psx_runtime_menu_set_host(&fallback_host);
    psx_runtime_menu_set_fallback_enabled(1);
    psx_runtime_menu_init();
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_NE(psx_host_menu_overlay_image(&pixels, &w, &h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(pixels[0], 0xFF10151Cu);
    psx_runtime_menu_close();
    // Cleared before the local `fallback_host` goes out of scope.
    psx_runtime_menu_set_host(nullptr);
}

TEST_F(MenuProvider, DrawnMenuMatchesTheReviewedPicture) {
    // Static, so the window is created once and kept until the program ends.
    static GlScreen screen(800, 480);
    if (!screen.ok()) GTEST_SKIP() << screen.error();
    g_seen.session_value[PSX_SESSION_WINDOW_SCALE] = 2;
    ASSERT_TRUE(attach());
    p_->draw(p_->context, 800, 480);  // closed: draws nothing and makes no context
    holvan_ui_psx_menu_input(0);
    // Picks a fixed section, so the picture shows the same page each time.
    holvan_runtime_ui_enter_section(hvui_psx::model(), 0);
    // Two frames: the first settles window sizes.
    screen.capture([&] { p_->draw(p_->context, 800, 480); });
    const std::vector<uint8_t> px = screen.capture([&] { p_->draw(p_->context, 800, 480); });
    size_t lit = 0;
    // Four bytes make a pixel, and one counts as lit when its red, green or blue is not zero;
    // alpha is ignored. Dividing the byte count by 40 gives a tenth of the pixels: 800 x 480 is
    // 1,536,000 bytes, so more than 38,400 of 384,000 pixels must be lit.
    for (size_t i = 0; i < px.size(); i += 4) lit += px[i] | px[i + 1] | px[i + 2] ? 1 : 0;
    EXPECT_GT(lit, px.size() / 40) << "the menu covers part of the picture";
    // An empty text means the picture matched; otherwise it says why not.
    const std::string why = golden_mismatch("ingame_menu_provider", px, screen.width(), screen.height());
    EXPECT_TRUE(why.empty()) << why;
}

}  // namespace
