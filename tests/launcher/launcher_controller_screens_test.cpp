// The launcher's controller screens on the headless ImGui context, over temporary binding folders
// and SDL's virtual game controllers: the binding capture (SDL events in, binding files out), the
// controller panel and its binding names, the input-source list, the binding tables, hotkeys and
// assist shortcuts, the keyboard-profile row and the configuration view.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_ini.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/model/launcher_capture.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_bind_capture.h"
#include "launcher/ui/launcher_controller_panel.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_hotkeys.h"
#include "launcher/ui/launcher_input_sources.h"
#include "launcher/ui/launcher_kb_profile_row.h"
#include "launcher_model_fixture.h"
#include "launcher_ui_drive.h"
#include "runtime/platform/file.h"
#include "tests/support/file_faults.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

// Identities for pads that the tests remember or select without attaching them. They differ, so
// two such pads cannot be taken for one; attached virtual pads get their GUID from SDL.
constexpr const char* kGuidA = "030000005e0400008e02000010010000";
constexpr const char* kGuidB = "030000004c050000cc09000011810000";

// Builds the event by hand and never queues it; the tests pass it straight to try_capture. The
// modifier state travels in mod, so Ctrl+F needs KMOD_LCTRL set on the F event itself. The window
// id stays 0.
SDL_Event key(SDL_Keycode sym, SDL_Scancode sc, int repeat = 0, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.repeat = Uint8(repeat);
    return e;
}
// SDL marks a click made from a touch with SDL_TOUCH_MOUSEID in which; 0 stands for an ordinary
// mouse here.
SDL_Event mouse(int button, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = Uint8(button);
    e.button.which = which;
    return e;
}
// The id is SDL's instance id, not the device index. The event alone does not change the state SDL
// reports for the pad, so a test that needs a button to be held calls hold() as well.
SDL_Event pad_button(SDL_JoystickID id, int button, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = id;
    e.cbutton.button = Uint8(button);
    return e;
}
// Axis values are signed 16-bit, so value has to lie between -32768 and 32767; anything larger
// would wrap and change sides.
SDL_Event pad_axis(SDL_JoystickID id, int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = id;
    e.caxis.axis = Uint8(axis);
    e.caxis.value = Sint16(value);
    return e;
}

// One PlayStation launcher over its own binding folder, with virtual pads on demand.
class Controllers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The dummy driver is chosen before SDL starts, so the suite needs no display.
        set_switch("SDL_VIDEODRIVER", "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        // The PlayStation host's four assist shortcuts.
        static const char* const kShortcuts[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
        // SetUp returns while host.info still points at the labels, which is why the array above
        // is static.
        host.info.host_shortcut_labels = kShortcuts;
        host.info.host_shortcut_count = 4;
        // The member initialiser already built a model, but before the shortcut labels were in
        // host.info. Building it again here gives the tests a model made with all four.
        m = built_model(&host.settings, &host.info);
        set_switch("HOLVAN_UI_KEYBOARD_PROFILES_DIR", (dir.path() / "profiles").string().c_str());
        // Both files lie in this test's temporary folder, so each test starts without saved
        // bindings. The profile folder is set first, because the load may already look there.
        launcher_binds_load(m.get(), (dir.path() / "config.ini").string().c_str(), keybinds().c_str());
        launcher_pads_frame(nullptr, 0);
    }
    // The launcher's input layer shuts down first, then the test's own joystick handles are
    // closed, and only then are the virtual devices detached. The last pad frame empties the
    // global pad list, so the next test does not see pads that are gone.
    void TearDown() override {
        launcher_input_shutdown();
        for (SDL_Joystick* j : sticks) SDL_JoystickClose(j);
        // Detaching a device moves the ones behind it down by one index, so the loop runs from the
        // last to the first. Real joysticks on the machine are passed over.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        launcher_pads_frame(nullptr, 0);
        set_switch("HOLVAN_UI_KEYBOARD_PROFILES_DIR", nullptr);
    }
    std::string keybinds() const { return (dir.path() / "keybinds.ini").string(); }
    // A virtual pad, polled as the loop polls it; its instance id.
    SDL_JoystickID attach(const char* name = "Virtual Pad") {
        // Six axes and 21 buttons cover SDL's game controller numbering, so buttons run from 0 to
        // 20 and a code from SDL_CONTROLLER_BUTTON_ can be used directly with hold().
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 21;
        d.name = name;
        // This is a device index, which can change whenever a device comes or goes. The instance
        // id returned at the end stays with the pad and is what events carry.
        const int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        // The handle stays open until TearDown, because hold() sets buttons through it. Its place
        // in sticks is the order of attachment.
        sticks.push_back(SDL_JoystickOpen(index));
        poll();
        return SDL_JoystickInstanceID(sticks.back());
    }
    void poll() {
        // Up to eight pads are read and go first to the bindings, then into the global list that
        // the screens draw from. Presses are found by comparing polls, so a button held over two
        // polls counts once.
        LauncherPadInfo pads[8]{};
        const int n = launcher_input_poll(pads, 8, 0);
        launcher_binds_pad_frame(m.get(), pads, n);
        launcher_pads_frame(pads, n);
    }
    // Takes the position in sticks, not an instance id. The new button state reaches SDL's
    // controller only with the update, so without it a capture asking whether the pad is at rest
    // would see the old state.
    void hold(int stick, int button, bool down) {
        SDL_JoystickSetVirtualButton(sticks[size_t(stick)], button, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }
    // Player 1 on the first connected pad (its GUID).
    void gamepad_player(int player = 0) {
        // Uses the first pad of the last poll, so attach() has to come before this.
        ASSERT_GT(g_pad_count, 0);
        launcher_model_set_source(m.get(), player, LAUNCHER_SRC_GAMEPAD, int(g_pads[0].instance_id), g_pads[0].name,
                                  g_pads[0].guid);
        // The poll lets the bindings see the pad together with the new source, and the refresh
        // then rebuilds the row labels that the tests compare.
        poll();
        launcher_binds_refresh(m.get());
    }
    const char* key_text(int row, int slot = 0, int player = 0) const {
        // Here players count from 0, unlike in launcher_binds_set_button_slot, where player 1 is
        // 1.
        return slot ? m->key_alt_labels[player][row] : m->key_labels[player][row];
    }
    // Button rows, hotkeys and the camera each have a flag of their own; an event can end one
    // while the test has to know that none is left.
    bool capturing() const { return m->capture_active || m->hotkey_capture || m->camera_capture; }

    TempDir dir;
    PsxHost host;
    // Declared after host, because its initialiser passes pointers into host, and destroyed before
    // it for the same reason.
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
    std::vector<SDL_Joystick*> sticks;
};

// ---------------------------------------------------------------------------------------------

using BindingCapture = Controllers;

TEST_F(BindingCapture, KeyboardEventsOverTheKeybindsFile) {
    const int kCross = 6;
    EXPECT_FALSE(try_capture(m.get(), key(SDLK_k, SDL_SCANCODE_K))) << "no capture: the event goes on to ImGui";
    struct Step {
        const char* what;
        int slot;  // capture started before the event; -1 keeps the one running
        SDL_Event event;
        const char* primary;
        const char* alternate;
        bool running_after;
    };
    // The steps build on each other. An ignored event leaves its capture running, and the next
    // step with slot -1 feeds that same capture: the Backspace repeat clears nothing, then the
    // real press clears the row. Only the primary slot is cleared; J stays in the alternate.
    const Step steps[] = {
        {"a key binds the primary slot", 0, key(SDLK_k, SDL_SCANCODE_K), "K", nullptr, false},
        {"an alternate slot", 1, key(SDLK_j, SDL_SCANCODE_J), "K", "J", false},
        {"Escape binds nothing", 0, key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), "K", "J", false},
        {"Backspace repeat clears nothing", 0, key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 1), "K", "J", true},
        {"Backspace clears the row", -1, key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), "(unbound)", "J", false},
        {"a mouse button on the slot layout", 0, mouse(SDL_BUTTON_RIGHT), "Mouse3", "J", false},
        {"a touch click on the slot layout", 0, mouse(SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID), "Mouse1", "J", false},
        {"mouse button 6 is ignored", 0, mouse(6), "Mouse1", "J", true},
        {"a pad button during a key capture", -1, pad_button(1, 0), "Mouse1", "J", true},
    };
    for (const Step& s : steps) {
        if (s.slot >= 0) launcher_model_begin_capture_slot(m.get(), kCross, s.slot);
        // True means the event was consumed, not that it bound something. During a capture even
        // the ignored ones must not reach ImGui, where a click could press a button.
        EXPECT_TRUE(try_capture(m.get(), s.event)) << s.what;
        EXPECT_STREQ(key_text(kCross), s.primary) << s.what;
        // Null leaves the alternate unchecked, as in the first step, where it still has its
        // default.
        if (s.alternate) {
            EXPECT_STREQ(key_text(kCross, 1), s.alternate) << s.what;
        }
        EXPECT_EQ(capturing(), s.running_after) << s.what;
    }
    // What the window wrote is what the game reads at start.
    EXPECT_EQ(hvui_psx_binds_get_slot(keybinds().c_str(), 0, kCross, 0), 513);
}

TEST_F(BindingCapture, KeyRepeatsAreIgnoredDuringMapAll) {
    // Map All walks through the button rows by itself, starting with row 0, Up. Without this guard
    // against repeats, one key held down would fill row after row.
    launcher_model_begin_map_all(m.get());
    ASSERT_TRUE(m->map_all_active);
    EXPECT_TRUE(try_capture(m.get(), key(SDLK_q, SDL_SCANCODE_Q, 1)));
    EXPECT_STREQ(key_text(0), "Up") << "a repeat does not bind Up";
    EXPECT_TRUE(try_capture(m.get(), key(SDLK_q, SDL_SCANCODE_Q)));
    EXPECT_STREQ(key_text(0), "Q");
    EXPECT_TRUE(try_capture(m.get(), key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 1)));
    EXPECT_EQ(m->capture_index, 1) << "a Backspace repeat does not clear Down or advance";
    // The rest of the walk fills only primary slots, in column order.
    const int order[] = {1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
    // Row 0 is done, so these 23 rows complete the 24. The order is the one on the screen, not the
    // numbers: the walk goes from 3 to 16 and ends at 13.
    for (int row : order) {
        ASSERT_EQ(m->capture_index, row);
        ASSERT_EQ(m->capture_slot, 0);
        // Every remaining row gets the same key, so the walk must accept duplicates and go on.
        try_capture(m.get(), key(SDLK_a, SDL_SCANCODE_A));
    }
    // The walk ends by itself after its last row; no cancel is needed.
    EXPECT_FALSE(m->capture_active);
    EXPECT_FALSE(m->map_all_active);
    EXPECT_STREQ(key_text(13), "A");
}

TEST_F(BindingCapture, HotkeyCaptureWaitsForTheKeyAfterAModifier) {
    launcher_model_begin_hk_capture(m.get(), 4);
    // SDL reports Ctrl as a key press of its own before F arrives. Binding at once would make
    // Ctrl+F impossible to enter.
    EXPECT_TRUE(try_capture(m.get(), key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0, KMOD_LCTRL)));
    EXPECT_TRUE(m->hotkey_capture) << "a modifier alone waits";
    EXPECT_TRUE(try_capture(m.get(), mouse(SDL_BUTTON_LEFT)));
    EXPECT_TRUE(m->hotkey_capture) << "a click is consumed and ignored";
    EXPECT_TRUE(try_capture(m.get(), key(SDLK_f, SDL_SCANCODE_F, 0, KMOD_LCTRL)));
    EXPECT_FALSE(m->hotkey_capture);
    EXPECT_STREQ(m->keymap.hotkey_labels[4], "Ctrl+F");
    // The file is read back right after the key press, so the capture itself must have written it.
    EXPECT_NE(read_file(dir.path() / "config.ini").find("Ctrl+F"), std::string::npos);
    launcher_model_begin_hk_capture(m.get(), 4);
    try_capture(m.get(), key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
    EXPECT_STREQ(m->keymap.hotkey_labels[4], "(unbound)");
}

TEST_F(BindingCapture, PadRulesOfThePlayStation) {
    const SDL_JoystickID first = attach();
    // The second pad exists to show that only the pad chosen for the player can bind.
    const SDL_JoystickID second = attach("Second Pad");
    gamepad_player();
    ASSERT_EQ(selected_capture_pad_instance(m.get()), first + 1) << "the launcher's pad id";
    struct Step {
        const char* what;
        int row;
        SDL_Event event;
        const char* label;  // the row's pad text afterwards
        bool running_after;
    };
    // A null label means the row's text must stay as it was. Each refused input leaves the capture
    // running, so the following step with row -1 shows that the same capture still takes a valid
    // one. Row 16 is a stick direction: 19,999 is below its threshold, 20,000 reaches it, and the
    // sign picks the side. Button rows refuse sticks but take triggers.
    const Step steps[] = {
        {"Cross refuses the D-pad", 6, pad_button(first, SDL_CONTROLLER_BUTTON_DPAD_DOWN), nullptr, true},
        {"Cross takes a face button", -1, pad_button(first, SDL_CONTROLLER_BUTTON_B), "b", false},
        {"D-pad up refuses D-pad down", 0, pad_button(first, SDL_CONTROLLER_BUTTON_DPAD_DOWN), nullptr, true},
        {"D-pad up takes button 11", -1, pad_button(first, SDL_CONTROLLER_BUTTON_DPAD_UP), "dpup", false},
        {"a stick at 19,999 does nothing", 16, pad_axis(first, SDL_CONTROLLER_AXIS_LEFTY, 19999), nullptr, true},
        {"20,000 binds the positive side", -1, pad_axis(first, SDL_CONTROLLER_AXIS_LEFTY, 20000), "lefty+", false},
        {"a stick on a button row", 6, pad_axis(first, SDL_CONTROLLER_AXIS_LEFTX, -32000), "b", true},
        {"a trigger binds any row", -1, pad_axis(first, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000), "lefttrigger+", false},
        {"the second pad is ignored", 5, pad_button(second, SDL_CONTROLLER_BUTTON_Y), nullptr, true},
        {"button 21 is out of range", -1, pad_button(first, 21), nullptr, true},
        {"a key during a pad capture", -1, key(SDLK_k, SDL_SCANCODE_K), nullptr, true},
        {"Backspace clears the pad row", -1, key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), "(unbound)", false},
    };
    for (const Step& s : steps) {
        if (s.row >= 0) {
            launcher_model_cancel_capture(m.get());
            launcher_model_begin_pad_capture(m.get(), s.row);
        }
        // Row and label are read before the event, because a successful bind ends the capture and
        // rewrites the label in place; the string is a copy for that reason.
        const int row = m->capture_index;
        const std::string before = m->pad_labels[0][row];
        EXPECT_TRUE(try_capture(m.get(), s.event)) << s.what;
        EXPECT_STREQ(m->pad_labels[0][row], s.label ? s.label : before.c_str()) << s.what;
        EXPECT_EQ(m->capture_active != 0, s.running_after) << s.what;
    }
}

TEST_F(BindingCapture, MapAllOnAPadWaitsForTheRelease) {
    const SDL_JoystickID id = attach();
    gamepad_player();
    // Since player 1 uses a gamepad, the same call that walks the keys elsewhere now captures pad
    // inputs.
    launcher_model_begin_map_all(m.get());
    ASSERT_TRUE(m->capture_pad);
    EXPECT_FALSE(m->map_all_pad) << "the first row needs no release";
    // Both halves are needed: the event is what binds, while the held state tells the walk that
    // the pad is not yet at rest.
    hold(0, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    try_capture(m.get(), pad_button(id, SDL_CONTROLLER_BUTTON_DPAD_UP));
    EXPECT_STREQ(m->pad_labels[0][0], "dpup");
    ASSERT_EQ(m->capture_index, 1);
    EXPECT_TRUE(m->map_all_pad) << "the next row waits for the pad to come to rest";
    // Up is still held at this point, so the press of Down is dropped although it would suit the
    // row.
    try_capture(m.get(), pad_button(id, SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    EXPECT_EQ(m->capture_index, 1) << "still held: nothing binds";
    hold(0, SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    // The release event makes the capture look at the pad again. The state was cleared just
    // before, so the pad counts as at rest and the wait ends.
    try_capture(m.get(), pad_button(id, SDL_CONTROLLER_BUTTON_DPAD_UP, false));
    EXPECT_FALSE(m->map_all_pad);
    hold(0, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    try_capture(m.get(), pad_button(id, SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    EXPECT_STREQ(m->pad_labels[0][1], "dpdown");
}

TEST_F(BindingCapture, AssistPadChordsAndTheLoneSelect) {
    const SDL_JoystickID id = attach();
    gamepad_player();
    const int rewind = 0;
    ASSERT_GE(m->host_shortcut_count, 4);
    launcher_model_begin_assist_capture(m.get(), rewind, true);
    // 12,000 is too small a movement to count as an input, so a worn or loosely held stick does
    // not bind by itself.
    try_capture(m.get(), pad_axis(id, SDL_CONTROLLER_AXIS_LEFTX, 12000));
    EXPECT_TRUE(m->capture_active) << "within the rest band";
    // A lone Select is held back only for shortcuts other than the direct one, so the check runs
    // only when Rewind is not it.
    if (m->direct_shortcut != rewind) {
        try_capture(m.get(), pad_button(id, SDL_CONTROLLER_BUTTON_BACK));
        EXPECT_TRUE(m->capture_active) << "a lone Select waits for its partner";
    }
    // Select is held in the pad's state without an event, and the Start event then completes the
    // chord.
    hold(0, SDL_CONTROLLER_BUTTON_BACK, true);
    try_capture(m.get(), pad_button(id, SDL_CONTROLLER_BUTTON_START));
    EXPECT_FALSE(m->capture_active);
    // A chord is 1000 plus one bit for each button. Select is button 4 and Start button 6, so this
    // is 1000 + 16 + 64 = 1080.
    EXPECT_EQ(m->settings.shortcut_pads[rewind], 1000 + (1 << SDL_CONTROLLER_BUTTON_BACK) + (1 << SDL_CONTROLLER_BUTTON_START));
    hold(0, SDL_CONTROLLER_BUTTON_BACK, false);
    // False asks for the keyboard side of shortcut 1. Select was released first, so nothing is
    // held on the pad when this capture begins.
    launcher_model_begin_assist_capture(m.get(), 1, false);
    const int before = m->settings.shortcut_keys[1];
    try_capture(m.get(), mouse(SDL_BUTTON_LEFT));
    EXPECT_TRUE(m->capture_active) << "the game's key map has no mouse buttons: a click does not bind";
    EXPECT_EQ(m->settings.shortcut_keys[1], before);
    try_capture(m.get(), key(SDLK_F6, SDL_SCANCODE_F6));
    // The assist key is stored as a scancode, while config.ini holds its name.
    EXPECT_EQ(m->keymap.assist_keys[1], SDL_SCANCODE_F6);
    EXPECT_NE(read_file(dir.path() / "config.ini").find("F6"), std::string::npos);
}

TEST_F(BindingCapture, OtherWindowsEventsAreConsumedUnused) {
    launcher_capture_set_window(7);
    launcher_model_begin_capture_slot(m.get(), 6, 0);
    SDL_Event other = key(SDLK_k, SDL_SCANCODE_K);
    // Two windows can share one event queue. A key typed in window 9 must neither bind nor reach
    // ImGui, so it is consumed and the capture goes on waiting.
    other.key.windowID = 9;
    EXPECT_TRUE(try_capture(m.get(), other));
    EXPECT_TRUE(m->capture_active);
    other.key.windowID = 7;
    EXPECT_TRUE(try_capture(m.get(), other));
    EXPECT_STREQ(key_text(6), "K");
    // The window id is global and outlasts the test. The events built by key() and its neighbours
    // carry id 0, so a leftover 7 would make later captures ignore them.
    launcher_capture_set_window(0);
}

// ---------------------------------------------------------------------------------------------

class Screens : public Controllers {
  protected:
    // Draws `body` in a window the size of the display.
    UiDrive drive(std::function<void(const LauncherTheme*)> body) {
        // The body is captured by value, because the returned UiDrive calls it in later frames,
        // after this function has ended. Objects that the body itself refers to must still outlive
        // the UiDrive.
        return UiDrive([body](const LauncherTheme* th) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1100, 880));
            ImGui::Begin("page");
            body(th);
            ImGui::End();
        });
    }
    // The source list of `seat` in an open popup, as under its combo.
    UiDrive source_list(int seat) {
        // The flag lives inside the lambda and opens the popup in the first frame only. Opening it
        // in every frame would bring it back after a choice had closed it.
        return drive([this, seat, open = false](const LauncherTheme*) mutable {
            if (!open) ImGui::OpenPopup("src");
            open = true;
            // ImGui wants EndPopup only when BeginPopup returned true.
            if (ImGui::BeginPopup("src")) {
                draw_source_selectables(m.get(), seat);
                ImGui::EndPopup();
            }
        });
    }
};

using ControllerPanel = Screens;

TEST_F(ControllerPanel, PadLabelsName) {
    // A single button is stored as its SDL number plus 1: code 5 is button 4, select. Axes start
    // at 100 with two codes each, so 100 is axis 0 negative and 101 axis 0 positive. From 1000 on
    // the rest is a bit mask: 1005 has bits 0 and 2, a + x. Codes that name no input, such as 0,
    // -3 or an empty mask, read "(unbound)", and 99 and 999 get a general name.
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {1, "a"},          {5, "select"},     {10, "l1"},         {8, "l3"},  {100, "leftx-"}, {101, "leftx+"},
        {1005, "a + x"},   {1000, "(unbound)"}, {0, "(unbound)"}, {-3, "(unbound)"}, {99, "button"}, {999, "axis+"},
    };
    for (const Case& c : cases) {
        char out[96];
        // The return value is the length of the text without its terminator.
        EXPECT_EQ(settings_pad_label(c.code, out, sizeof out), int(std::strlen(c.text))) << c.code;
        EXPECT_STREQ(out, c.text) << c.code;
    }
    PadModeOpt opts[8];
    m->negcon_offered = 1;
    ASSERT_EQ(pad_mode_options(m.get(), opts), 2);
    EXPECT_STREQ(opts[0].label, "Auto");
    EXPECT_STREQ(opts[1].label, "NeGcon");
}

TEST_F(ControllerPanel, CardAndTabCycling) {
    UiDrive ui = drive([&](const LauncherTheme* th) { panel_controller_draw(m.get(), th); });
    const int tabs = launcher_model_player_tabs(m.get());
    // With a single tab, wrapping around would look the same as not moving.
    ASSERT_GE(tabs, 2);
    ui.show();
    EXPECT_TRUE(ui.has("[ Configure ]")) << ui.shown();
    EXPECT_TRUE(ui.has("not assigned")) << ui.shown();
    launcher_model_set_player_tab(m.get(), tabs - 1);
    // The three fields are R1 pressed, L1 pressed and left face button held. Writing the global
    // directly needs no pad and tests the panel apart from the polling.
    g_pad_edges = {true, false, false};
    ui.frame();
    // Cleared after one frame, because each further frame would read the same press and move the
    // tab again.
    g_pad_edges = {};
    EXPECT_EQ(launcher_model_player_tab(m.get()), 0) << "R1 on the last tab selects the first";
    g_pad_edges = {false, true, false};
    ui.frame();
    EXPECT_EQ(launcher_model_player_tab(m.get()), tabs - 1) << "L1 on the first selects the last";
    g_pad_edges = {true, false, true};
    ui.frame();
    g_pad_edges = {};
    EXPECT_EQ(launcher_model_player_tab(m.get()), tabs - 1) << "nothing cycles while the left face button is held";
    m->settings.player_sources[tabs - 1] = 1;
    ui.show();
    EXPECT_TRUE(ui.has("{ Auto }")) << ui.shown();
    // 7 is none of the modes on offer. The bytes in the next check are a dash in UTF-8.
    m->settings.player_sources[tabs - 1] = 7;
    ui.show();
    EXPECT_TRUE(ui.has("{ \xE2\x80\x94 }")) << "a mode not offered shows a dash";
    ASSERT_TRUE(ui.click("Configure"));
    EXPECT_EQ(m->view, LAUNCHER_VIEW_CONTROLLER);
    // The view opens for the player whose tab was showing, here still the last one.
    EXPECT_EQ(m->config_player, tabs - 1);
}

TEST_F(ControllerPanel, ShoulderButtonsOfAConnectedPadCycleTheTabs) {
    attach();
    UiDrive ui = drive([&](const LauncherTheme* th) { panel_controller_draw(m.get(), th); });
    ui.show();
    const int tabs = launcher_model_player_tabs(m.get());
    ASSERT_GE(tabs, 2);
    launcher_model_set_player_tab(m.get(), 0);
    // Here the press travels the whole way: virtual pad, poll, global edges, panel. Each poll is
    // followed by one frame, as one pass of the loop.
    hold(0, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    poll();
    EXPECT_TRUE(g_pad_edges.r1_pressed) << "the pad's R1 press is seen";
    ui.frame();
    EXPECT_EQ(launcher_model_player_tab(m.get()), 1);
    poll();
    EXPECT_FALSE(g_pad_edges.r1_pressed) << "a held R1 is one press";
    ui.frame();
    EXPECT_EQ(launcher_model_player_tab(m.get()), 1);
    hold(0, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    // R1 goes up and L1 goes down before the same poll, so that poll must report only the new
    // press.
    hold(0, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    poll();
    ui.frame();
    EXPECT_EQ(launcher_model_player_tab(m.get()), 0) << "L1 goes back";
}

// ---------------------------------------------------------------------------------------------

using InputSources = Screens;

TEST_F(InputSources, RememberedPadsAndHeldPads) {
    const SDL_JoystickID first = attach("Left Pad");
    (void)first;
    // A pad remembered in input.ini that is not plugged in.
    launcher_model_set_source(m.get(), 1, LAUNCHER_SRC_GAMEPAD, 0, "Arcade Stick", kGuidB);
    // The 2 counts from 1 and means the player that was index 1 in the line above. Saving puts the
    // pad into the remembered list, from which the source list can offer it while it is unplugged.
    launcher_binds_save_psx_gamepad(m.get(), 2);
    UiDrive ui = source_list(0);
    ui.show();
    EXPECT_TRUE(ui.has("None")) << ui.shown();
    EXPECT_TRUE(ui.has("Keyboard")) << ui.shown();
    // Compares the row with the model's answer, so the check holds whether or not the mouse can be
    // chosen.
    EXPECT_TRUE(ui.has("PS1 Mouse") == (launcher_model_mouse_source_available(m.get()) != 0)) << ui.shown();
    EXPECT_TRUE(ui.has("Arcade Stick (disconnected)")) << ui.shown();
    EXPECT_TRUE(ui.has("Left Pad")) << ui.shown();
    // The click finds the row although it is disabled, so the line below has to prove that nothing
    // was selected.
    ASSERT_TRUE(ui.click("Arcade Stick (disconnected)"));
    EXPECT_NE(m->settings.source[0], LAUNCHER_SRC_GAMEPAD) << "player 2 holds it: disabled for player 1";
    ASSERT_TRUE(ui.click("Left Pad"));
    EXPECT_EQ(m->settings.source[0], LAUNCHER_SRC_GAMEPAD);
    EXPECT_STREQ(m->settings.guid[0], g_pads[0].guid);
}

// Nothing is attached, so the list must say so and still offer the keyboard.
TEST_F(InputSources, NoPadAtAll) {
    UiDrive ui = source_list(0);
    ui.show();
    EXPECT_TRUE(ui.has("(no gamepad connected)")) << ui.shown();
    ASSERT_TRUE(ui.click("Keyboard"));
    EXPECT_EQ(m->settings.source[0], LAUNCHER_SRC_KEYBOARD);
}

// ---------------------------------------------------------------------------------------------

using BindingTables = Screens;

TEST_F(BindingTables, DuplicateKeysNameEachOther) {
    launcher_binds_set_button_slot(m.get(), 1, 6, 0, SDL_SCANCODE_Z);  // Cross primary
    launcher_binds_set_button_slot(m.get(), 1, 5, 1, SDL_SCANCODE_Z);  // Circle alternate
    UiDrive ui = drive([&](const LauncherTheme* th) { draw_controller_config_view(m.get(), *th); });
    ui.show();
    EXPECT_TRUE(ui.has("KEYBOARD BINDINGS - PLAYER 1")) << ui.shown();
    // The id is built from player (counted from 1), row and slot, so this is the primary key of
    // Cross. The clash crosses slots: a primary key also matches an alternate of another row.
    ui.hover("bind:1:6:0");
    EXPECT_TRUE(ui.has("Also bound to: Circle")) << ui.shown();
    ui.hover("bind:1:5:1");
    EXPECT_TRUE(ui.has("Also bound to: Cross")) << ui.shown();
    ASSERT_TRUE(ui.click("bind:1:6:0"));
    EXPECT_TRUE(m->capture_active);
    EXPECT_TRUE(ui.has("Map a key to Cross (Esc cancels, Backspace unbinds)")) << ui.shown();
    try_capture(m.get(), key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
}

TEST_F(BindingTables, GamepadWithoutADeviceShowsTheKeyboardTable) {
    // A gamepad source without name or GUID has no device to show bindings for. The view falls
    // back to the keys, but the deadzone stays because the source is still a gamepad.
    launcher_model_set_source(m.get(), 0, LAUNCHER_SRC_GAMEPAD, 0, nullptr, nullptr);
    UiDrive ui = drive([&](const LauncherTheme* th) { draw_controller_config_view(m.get(), *th); });
    ui.show();
    EXPECT_TRUE(ui.has("KEYBOARD BINDINGS - PLAYER 1")) << ui.shown();
    EXPECT_TRUE(ui.has("Deadzone")) << ui.shown();
}

TEST_F(BindingTables, MapAllWhileHoldingShowsTheReleasePrompt) {
    attach();
    gamepad_player();
    // Held before Map All is clicked, so the walk has to wait even at its first row. With the pad
    // at rest it would ask for Up at once.
    hold(0, SDL_CONTROLLER_BUTTON_A, true);
    UiDrive ui = drive([&](const LauncherTheme* th) { draw_controller_config_view(m.get(), *th); });
    ui.show();
    EXPECT_TRUE(ui.has("GAMEPAD BINDINGS - PLAYER 1")) << ui.shown();
    ASSERT_TRUE(ui.click("Map All Bindings"));
    ui.frame();
    EXPECT_TRUE(ui.has("Release Button (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All")) << ui.shown();
    hold(0, SDL_CONTROLLER_BUTTON_A, false);
    // The wait ends when an event arrives and the pad is at rest, so the state is cleared first
    // and the release event sent after it.
    try_capture(m.get(), pad_button(SDL_JoystickInstanceID(sticks[0]), SDL_CONTROLLER_BUTTON_A, false));
    ui.frame();
    EXPECT_TRUE(ui.has("Map an input to Up (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All")) << ui.shown();
}

// ---------------------------------------------------------------------------------------------

using HotkeysAssist = Screens;

TEST_F(HotkeysAssist, ElevenPlayStationHotkeysAndTwins) {
    // The visible hotkeys come as a bit mask; the bit count is the number of rows the panel should
    // list.
    EXPECT_EQ(__builtin_popcount(launcher_visible_hotkeys(m.get())), 11);
    launcher_binds_set_hotkey(&m->keymap, 7, SDLK_F5, 0);
    launcher_binds_set_hotkey(&m->keymap, 9, SDLK_F5, 0);
    UiDrive ui = drive([&](const LauncherTheme* th) { panel_hotkeys_draw(m.get(), th); });
    ui.show();
    const char* shown[] = {"Fullscreen", "Fast-forward", "Volume up", "Volume down", "FPS readout",
                           "Rewind", "Save states menu", "Game menu", "Fast-forward toggle", "Quick save",
                           "Quick load"};
    size_t at = 0;
    for (const char* name : shown) {
        // Each search starts where the last name was found, so the names must appear in this
        // order, not merely somewhere.
        const size_t found = ui.shown().find(name, at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found;
    }
    EXPECT_FALSE(ui.has("Reset")) << "hotkeys outside the mask are not listed";
    ui.hover("hotkey:7");
    EXPECT_TRUE(ui.has("Also assigned to FPS readout")) << ui.shown();
    ui.hover("hotkey:9");
    EXPECT_TRUE(ui.has("Also assigned to Volume up")) << ui.shown();
    ASSERT_TRUE(ui.click("hotkey:0"));
    EXPECT_TRUE(m->hotkey_capture);
    EXPECT_EQ(m->hotkey_index, 0);
}

TEST_F(HotkeysAssist, FastForwardSpeedsAndColumns) {
    // Speeds are stored in tenths and kept between 10 and 50: 7.0 becomes 50, 0.04 becomes 10 and
    // 2.34 becomes 23. The last case leaves 20, the value that the NaN below must not change.
    struct Case {
        float typed;
        int units;
    } cases[] = {{7.0f, 50}, {0.04f, 10}, {2.34f, 23}, {2.0f, 20}};
    for (const Case& c : cases) {
        launcher_assist_set_speed(m.get(), c.typed);
        EXPECT_EQ(m->settings.fast_forward_speed, c.units) << c.typed;
    }
    launcher_assist_set_speed(m.get(), std::nanf(""));
    EXPECT_EQ(m->settings.fast_forward_speed, 20) << "not a number: ignored";
    launcher_model_set_source(m.get(), 0, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
    UiDrive ui = drive([&](const LauncherTheme* th) { draw_assist_card(m.get(), *th); });
    ui.show();
    // The pad column depends on player 1's source. With the keyboard it gives way to a hint that
    // names the setting to change.
    EXPECT_FALSE(assist_pad_column_available(m.get()));
    EXPECT_TRUE(ui.has("Controller shortcuts hidden: set Player 1's input source to a gamepad.")) << ui.shown();
    attach();
    gamepad_player();
    // Button A is 0, so the stored code is 1, a single button. It is shown as "select + a" because
    // it fires only with Select held.
    m->settings.shortcut_pads[0] = 1 + SDL_CONTROLLER_BUTTON_A;
    ui.show();
    EXPECT_TRUE(assist_pad_column_available(m.get()));
    EXPECT_TRUE(ui.has("select + a")) << ui.shown();
    EXPECT_TRUE(ui.has("Single-button shortcuts fire with Select held")) << ui.shown();
    // 1000 + 3 sets bits 0 and 1, the chord a + b. With chords in every row the Select hint has
    // nothing left to explain.
    for (int r = 0; r < m->host_shortcut_count; ++r) m->settings.shortcut_pads[r] = 1000 + 3;
    ui.show();
    EXPECT_FALSE(ui.has("Single-button shortcuts fire with Select held")) << "only chords: no hint";
}

// ---------------------------------------------------------------------------------------------

using KeyboardProfileRow = Screens;

TEST_F(KeyboardProfileRow, SaveReplaceAndTheNameCheck) {
    UiDrive ui = drive([&](const LauncherTheme* th) { draw_controller_config_view(m.get(), *th); });
    ui.show();
    EXPECT_STREQ(kb_profile_selection(), "Default");
    EXPECT_TRUE(ui.has("Keys in use: Default")) << ui.shown();
    // Each entry has room for the longest name and its terminator.
    char list[8][HVUI_KBP_NAME_MAX + 1];
    EXPECT_EQ(launcher_binds_kb_profile_list(m.get(), list, 8), 1) << "only Default";
    // Default in any case cannot be confirmed.
    ASSERT_TRUE(ui.click("Save as..."));
    // The dialog has to be drawn once before it can take typed text.
    ui.show();
    ui.type("dEfAuLt");
    ui.show();
    EXPECT_TRUE(ui.has("Default is built in and cannot be replaced.")) << ui.shown();
    // The button is found even while disabled, so the profile count is what shows that the name
    // check held.
    ASSERT_TRUE(ui.click("Replace"));
    EXPECT_EQ(launcher_binds_kb_profile_list(m.get(), list, 8), 1) << "the disabled button saved nothing";
    ASSERT_TRUE(ui.click("Cancel"));
    // The status line compares the keys themselves. One changed key is enough for them to match no
    // saved profile.
    launcher_binds_set_button_slot(m.get(), 1, 6, 0, SDL_SCANCODE_P);
    ui.show();
    EXPECT_TRUE(ui.has("Keys in use: not saved as a profile")) << ui.shown();
    // Outer spaces are dropped.
    ASSERT_TRUE(ui.click("Save as..."));
    ui.show();
    ui.type("  Racing  ");
    ui.show();
    ASSERT_TRUE(ui.click("Save"));
    ui.show();
    ASSERT_EQ(launcher_binds_kb_profile_list(m.get(), list, 8), 2);
    // Default keeps the first place, so the new profile is entry 1, without the typed spaces.
    EXPECT_STREQ(list[1], "Racing");
    EXPECT_STREQ(kb_profile_selection(), "Racing");
    EXPECT_TRUE(ui.has("Keys in use: Racing")) << ui.shown();
    // The same name in another case: a muted note, Replace, and the listed spelling kept.
    launcher_binds_set_button_slot(m.get(), 1, 6, 0, SDL_SCANCODE_O);
    ui.show();
    EXPECT_TRUE(ui.has("Keys in use: not saved as a profile")) << "one key changed";
    ASSERT_TRUE(ui.click("Save as..."));
    ui.show();
    // The field now starts with the selected name, and six presses remove the six letters of
    // "Racing".
    for (int i = 0; i < 6; ++i) ui.key_backspace();
    ui.type("RACING");
    ui.show();
    EXPECT_TRUE(ui.has("A profile of that name exists. Saving replaces its keys.")) << ui.shown();
    ASSERT_TRUE(ui.click("Replace"));
    ui.show();
    // Names match without regard to case, so RACING replaces the keys of Racing and adds no second
    // profile.
    EXPECT_STREQ(kb_profile_selection(), "Racing");
    EXPECT_TRUE(ui.has("Keys in use: Racing")) << ui.shown();
}

TEST_F(KeyboardProfileRow, LoadFromADamagedFile) {
    // The section header lacks its closing bracket and the key line its equals sign, so there is
    // nothing to load and the call returns 0. The second file has one good line, and its garbage
    // must not spoil it: the call succeeds and Cross becomes K.
    const auto broken = dir.write("broken.ini", "\x01\x02 not a keybinds file\n[player1\ncross K\n");
    EXPECT_EQ(launcher_binds_load_keyboard_file(m.get(), 1, broken.string().c_str()), 0);
    const auto partial = dir.write("partial.ini", "[player1]\ncross = K\n\x7f\x7f garbage = = =\n");
    EXPECT_NE(launcher_binds_load_keyboard_file(m.get(), 1, partial.string().c_str()), 0);
    EXPECT_STREQ(key_text(6), "K");
}

// ---------------------------------------------------------------------------------------------

using ControllerConfigView = Screens;

TEST_F(ControllerConfigView, RenameAndDeleteTheChosenGamepad) {
    launcher_model_set_source(m.get(), 0, LAUNCHER_SRC_GAMEPAD, 0, "Arcade Pad", kGuidA);
    // Saving makes the pad a remembered one, so it can be renamed and deleted without being
    // connected.
    launcher_binds_save_psx_gamepad(m.get(), 1);
    UiDrive ui = drive([&](const LauncherTheme* th) { draw_controller_config_view(m.get(), *th); });
    ui.show();
    EXPECT_TRUE(ui.has("GAMEPAD BINDINGS - PLAYER 1")) << ui.shown();
    ASSERT_TRUE(ui.click("Rename Gamepad"));
    ui.show();
    ASSERT_TRUE(ui.click("##rename_pad"));
    // Ten presses remove the ten characters of "Arcade Pad".
    for (int i = 0; i < 10; ++i) ui.key_backspace();
    ui.type("Stick");
    ui.show();
    ASSERT_TRUE(ui.click("OK"));
    EXPECT_STREQ(m->settings.pad_name[0], "Stick");
    // Delete acts at once: the pad is forgotten and its player falls back to the keyboard.
    ASSERT_TRUE(ui.click("Delete Gamepad"));
    EXPECT_EQ(m->settings.source[0], LAUNCHER_SRC_KEYBOARD);
    // The remembered list is empty too, so the pad is gone from more than the player's settings.
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

TEST_F(ControllerConfigView, CardsDeadzoneAndTheFailedWrite) {
    UiDrive ui = drive([&](const LauncherTheme* th) { draw_controller_config_view(m.get(), *th); });
    ui.show();
    EXPECT_TRUE(ui.has("CONTROLLER - PLAYER 1")) << ui.shown();
    EXPECT_TRUE(ui.has("HOST SHORTCUTS")) << ui.shown();
    EXPECT_NE(ImGuiHeadless::window("cfg_src"), nullptr);
    EXPECT_NE(ImGuiHeadless::window("cfg_binds"), nullptr);
    EXPECT_NE(ImGuiHeadless::window("cfg_assist_binds"), nullptr);
    // A click in the middle of the slider picks the middle of its range: 0-100 while the stored
    // deadzone is above 50, 0-50 once it is 50 or less.
    m->settings.deadzone[0] = 60;
    ui.show();
    EXPECT_TRUE(ui.has("60%")) << ui.shown();
    ASSERT_TRUE(ui.click("##dz"));
    // The click lands on a whole pixel, so the value may miss the exact middle by a few points.
    EXPECT_NEAR(m->settings.deadzone[0], 50, 3);
    // 40 is below the switch at 50, so the range is now 0-50 and the same click gives 25 instead
    // of 50.
    launcher_model_set_deadzone(m.get(), 0, 40);
    ui.show();
    EXPECT_TRUE(ui.has("40%")) << ui.shown();
    ASSERT_TRUE(ui.click("##dz"));
    EXPECT_NEAR(m->settings.deadzone[0], 25, 3);
    // A write that fails leaves one line naming the file.
    {
        // Writes fail with "no space" only while this object lives. The setter writes the file
        // itself, so it has to be called inside the block.
        FileFault full(PLATFORM_FILE_WRITE, ENOSPC, -1);
        launcher_binds_set_button_slot(m.get(), 1, 6, 0, SDL_SCANCODE_L);
    }
    // The fault is already gone here, so the message comes from a remembered failure and not from
    // a new attempt.
    ui.show();
    EXPECT_TRUE(ui.has("Could not save the bindings to " + keybinds())) << ui.shown();
    // Hotkeys are saved to config.ini. That success must not clear the message, because
    // keybinds.ini still lacks the last change.
    launcher_binds_set_hotkey(&m->keymap, 0, SDLK_F11, 0);
    ui.show();
    EXPECT_TRUE(ui.has("Could not save the bindings to " + keybinds())) << "config.ini was written, keybinds.ini not";
    // The same key is set again, and this alone must write the file and clear the message.
    launcher_binds_set_button_slot(m.get(), 1, 6, 0, SDL_SCANCODE_L);
    ui.show();
    EXPECT_FALSE(ui.has("Could not save the bindings")) << "a later write succeeded";
}

}  // namespace
