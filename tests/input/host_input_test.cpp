// The host side of input beyond the devices: the offline step's mouse and light gun, PSX_HOLD_PADS,
// the mod pad sources and the input guard, pushed host events and hotkeys, gamepad shortcuts, the
// Valve echo guard, the fast-forward speed, and the local mouse policy on a fake clock.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/core/mod_controller_source.h"
#include "runtime/devices/sio.h"
#include "runtime/host/host_events.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/local_mouse.h"
#include "runtime/host/mod_pad_sources.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/present_cadence.h"
#include "runtime/ui/host_keymap.h"
#include "runtime/ui/host_volume.h"
#include "runtime/ui/osd.h"
#include "tests/input/virtual_pad.h"
#include "tests/support/switches.h"

namespace {

// Wrapping the notice in std::string makes EXPECT_EQ compare the text; two char pointers would be
// compared by address.
std::string last_notice() { return host_osd_last_notice(nullptr); }

// At scale 0.5 a motion of 3 is worth 1.5. The first call sends 1 and keeps 0.5 in frac, the
// second reaches 2.0, sends 2 and keeps 0, so six calls send 9 in total and nothing is lost to
// truncation.
TEST(OfflineInput, MouseMotionCarriesItsFraction) {
    double frac = 0;
    std::vector<int> sent;
    for (int i = 0; i < 6; ++i) sent.push_back(mouse_motion_carry(&frac, 3, 0.5));
    EXPECT_EQ(sent, (std::vector<int>{1, 2, 1, 2, 1, 2}));
    // Both directions start from an empty carry: -1.5 sends -1 and leaves -0.5, then -2.0 sends
    // -2.
    frac = 0;
    EXPECT_EQ(mouse_motion_carry(&frac, -3, 0.5), -1);  // toward zero, the rest carried
    EXPECT_EQ(mouse_motion_carry(&frac, -3, 0.5), -2);
}

// Window pixels become light gun coordinates in two steps: the position inside the 4:3 picture is
// scaled onto the display range, then converted to the gun's own units. At the NTSC centre x is
// (600 + 1280) * 8 / 53.69 - 11, about 269, and y is 16 + 240 / 2 = 136. Points outside the
// picture give the pair 1, 10.
TEST(OfflineInput, LightGunAim) {
    struct Case {
        int mx, my, ww, wh, num, den;
        bool pal;
        // The display's horizontal and vertical start and end. With zeros here the expected
        // results come from default ranges, as they do for a vertical range that leaves no visible
        // lines.
        int h1, h2, v1, v2;
        uint16_t x, y;
    };
    // A 1280x720 window shows a 4:3 picture 960 wide from x 160.
    const Case cases[] = {
        {100, 360, 1280, 720, 4, 3, false, 0, 0, 0, 0, 1, 10},      // left of the picture
        {1200, 360, 1280, 720, 4, 3, false, 0, 0, 0, 0, 1, 10},     // right of it
        {160, 0, 1280, 720, 4, 3, false, 0, 0, 0, 0, 78, 16},       // top left: 600 * 8 / 53.69 - 11
        {1120, 720, 1280, 720, 4, 3, false, 0, 0, 0, 0, 460, 255},  // bottom right: the last line
        {640, 360, 1280, 720, 4, 3, true, 0, 0, 0, 0, 275, 164},    // PAL centre: 1904 * 8 / 53.20 - 11
        {640, 360, 1280, 720, 0, 3, false, 0, 0, 0, 0, 269, 136},   // a bad aspect counts as 4:3
        {640, 360, 1280, 720, 4, 3, false, 608, 3168, 30, 270, 270, 143},  // the display's own ranges: 30 + 226 / 2
        {640, 360, 1280, 720, 4, 3, false, 608, 3168, 300, 310, 270, 136}, // no visible lines: 240 from 16
        {10, 10, 0, 0, 4, 3, false, 0, 0, 0, 0, 1, 10},             // an empty window
    };
    // The trace names the mouse position, but several rows share 640,360 and differ in aspect, PAL
    // flag or display range, so a failure there has to be told apart by the expected value.
    for (const Case& c : cases) {
        uint16_t x = 0, y = 0;
        guncon_aim(c.mx, c.my, c.ww, c.wh, c.num, c.den, c.pal, c.h1, c.h2, c.v1, c.v2, &x, &y);
        EXPECT_EQ(x, c.x) << c.mx << "," << c.my;
        EXPECT_EQ(y, c.y) << c.mx << "," << c.my;
    }
}

// Two rules are checked. The switch holds one hex word per port, active low, and a second word
// also connects port 1. After that, the number of offline pads and the presence of a mouse player
// decide which ports are sampled.
TEST(OfflineInput, HoldPadsAndOnePortSampled) {
    sio_init();
    struct Case {
        const char* value;
        uint16_t p0, p1;
        bool port1_connected;
        const char* line;
    };
    // Text that is not hex, such as zz, leaves both ports released at 0xFFFF, port 1 unconnected
    // and nothing printed.
    const Case cases[] = {{"bfff", 0xBFFF, 0xFFFF, false, "vessik: PSX_HOLD_PADS 1 port(s)\n"},
                          {"ffff,fff7", 0xFFFF, 0xFFF7, true, "vessik: PSX_HOLD_PADS 2 port(s)\n"},
                          {"zz", 0xFFFF, 0xFFFF, false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        sio_init();
        // The switch is read once, so without this reset the second and third rows would still see
        // the first row's value.
        offline_input_reset_for_tests();
        set_switch("PSX_HOLD_PADS", c.value);
        testing::internal::CaptureStdout();
        // Two calls must print a single line between them, which is how the captured text shows
        // that the second call does nothing.
        env_pad_hold_apply();
        env_pad_hold_apply();  // read once
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(sio_get_pad_buttons_slot(0), c.p0);
        EXPECT_EQ(sio_get_pad_buttons_slot(1), c.p1);
        EXPECT_EQ(sio_get_pad_connected(1) != 0, c.port1_connected);
    }
    // Clears the switch and the remembered read together, so the held words do not reach the
    // sampling checks below or later tests.
    set_switch("PSX_HOLD_PADS", nullptr);
    offline_input_reset_for_tests();
    // With one offline pad and no mouse player only port 0 is resolved: a mod source on port 1
    // is not asked.
    sio_init();
    for (PlayerInput& p : g_players) p = PlayerInput{};
    g_players[0].device = 1;
    g_players[1].device = 1;
    // Static storage lets the lambda below count calls without capturing, and a lambda without
    // captures converts to the plain function pointer that registration takes.
    static int asked[2];
    asked[0] = asked[1] = 0;
    // A source removed earlier is owed one released frame, which would take this frame's sample.
    for (uint32_t player : {0u, 1u}) {
        VUDEdeControllerState owed;
        // Using up the owed released frame here, before the new sources are set, makes the first
        // sample_pad_into_sio call reach src. Otherwise asked[0] could still be 0 after it.
        mod_controller_source_sample(player, &owed, nullptr);
    }
    auto src = [](uint32_t player, VUDEdeControllerState* st) {
        ++asked[player];
        *st = kVudedeNeutralControllerState;
        return 1;
    };
    ASSERT_TRUE(psx_mod_set_controller_source(0, src));
    ASSERT_TRUE(psx_mod_set_controller_source(1, src));
    // One offline pad: port 1 has a registered source and a device, yet its count must stay 0
    // until a mouse player appears.
    g_offline_pad_count = 1;
    sample_pad_into_sio(-1);
    EXPECT_EQ(asked[0], 1);
    EXPECT_EQ(asked[1], 0);
    g_players[1].device = 3;  // a mouse player: both ports
    sample_pad_into_sio(-1);
    EXPECT_EQ(asked[1], 1);
    mod_controller_source_reset();
    // These globals outlive the test. The sources are removed, the pad count goes back to 2 and
    // the players to their defaults, so later tests do not inherit this setup.
    g_offline_pad_count = 2;
    for (PlayerInput& p : g_players) p = PlayerInput{};
}

// The override word is active low, and its direction bits also drive the left stick when the port
// is analog. 0xFFBF has bit 6 clear, so the Y axis goes to 255 while X stays at the centre, 0x80.
// A digital port gets the buttons alone.
TEST(OfflineInput, OverrideWordMovesTheLeftStickOnAnAnalogPort) {
    sio_init();
    for (PlayerInput& p : g_players) p = PlayerInput{};
    g_players[0].device = 1;
    g_controller_mode_locked = true;  // not live: the player's analog mode decides
    apply_input_override_to_sio(0xFFBF);  // down
    uint8_t st[4];
    sio_get_pad_sticks(0, st);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFBFu);
    EXPECT_EQ(st[0], 0x80);
    EXPECT_EQ(st[1], 255);
    // Mode 2 is the digital pad. 0xFF7F clears bit 7, left, which on an analog port would pull X
    // to 0, so a centred X shows that the mode was honoured.
    g_players[0].pad_mode = 2;
    apply_input_override_to_sio(0xFF7F);  // left, digital: sticks stay centred
    sio_get_pad_sticks(0, st);
    EXPECT_EQ(st[0], 0x80);
    g_controller_mode_locked = false;
    g_players[0] = PlayerInput{};
}

// The pad a netplay seat publishes for an override word: the same rule as the offline port.
TEST(NetPad, AnOverrideWordFollowsTheFirstPadsMode) {
    // Bits 4 to 7 of the word are up, right, down and left, and a clear bit means pressed. In mode
    // 1, 0xFFDF gives X 255 and 0xFFEF gives Y 0. The last row presses left and up together in
    // mode 2, where both axes stay at 0x80 and the type is 0.
    struct Case {
        int pad_mode;
        uint16_t word;
        uint8_t lx, ly, type;
    } const cases[] = {
        {1, 0xFFFF, 0x80, 0x80, 1}, {1, 0xFFDF, 255, 0x80, 1}, {1, 0xFF7F, 0, 0x80, 1},
        {1, 0xFFBF, 0x80, 255, 1},  {1, 0xFFEF, 0x80, 0, 1},   {2, 0xFF6F, 0x80, 0x80, 0},
    };
    for (PlayerInput& p : g_players) p = PlayerInput{};
    g_players[0].device = 1;
    g_controller_mode_locked = true;
    for (const Case& c : cases) {
        g_players[0].pad_mode = c.pad_mode;
        uint8_t mode = 0;
        const PsxNetPad p = override_word_pad(c.word, &mode);
        EXPECT_EQ(p.buttons, c.word);
        EXPECT_EQ(p.axes[0], c.lx) << std::hex << c.word;
        EXPECT_EQ(p.axes[1], c.ly) << std::hex << c.word;
        // Axis 2 belongs to the right stick, which an override word has no bits for, so it stays
        // centred in both modes.
        EXPECT_EQ(p.axes[2], 0x80);
        EXPECT_EQ(p.pad_type, c.type);
        // The mode comes back through the out parameter as the player's own setting, 1 or 2, while
        // pad_type in the frame is 1 for analog and 0 for digital.
        EXPECT_EQ(mode, c.pad_mode);
    }
    g_controller_mode_locked = false;
    g_players[0] = PlayerInput{};
}

// The guard has a minimum and a maximum time. Before the minimum it holds without looking at
// input, between the two it holds while something is pressed, and past the maximum it ends. Ending
// writes zero to the stored times, so each step arms it again as far as it needs.
TEST(ModPad, GuardHoldsLocalPadsNeutralThenAsksTheMenus) {
    const uint32_t now = SDL_GetTicks();
    g_savestate_input_guard_min_until = now + 90;
    g_savestate_input_guard_max_until = now + 700;
    EXPECT_EQ(pad_ext_guard_active(nullptr), 1);  // first 90 ms: always
    g_savestate_input_guard_min_until = now - 10;
    EXPECT_EQ(pad_ext_guard_active(nullptr), 0);  // nothing held afterwards: disarmed at once
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    // The minimum still lies 90 ms ahead here while the maximum has passed, so this row shows that
    // the maximum wins over the minimum.
    g_savestate_input_guard_min_until = now + 90;
    g_savestate_input_guard_max_until = now - 1;
    EXPECT_EQ(pad_ext_guard_active(nullptr), 0);  // past the maximum: disarmed
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    EXPECT_EQ(g_savestate_input_guard_min_until, 0u);
}

// Resolving a source's state into a pad frame depends on two independent facts. The analog field
// picks the type and whether the sticks are copied or centred; the connection flag sets valid and
// the port's connected state. A disconnected analog source still has its stick values copied,
// hence lx 0x20 beside valid 0.
TEST(ModPad, SourceFramesFollowTheSourceAndItsConnection) {
    sio_init();
    for (PlayerInput& p : g_players) p = PlayerInput{};
    g_players[0].device = 1;
    struct Case {
        uint32_t analog;
        bool connected;
        uint8_t type, valid;
        uint8_t lx;
        bool port_connected;
    };
    const Case cases[] = {{1, true, 1, 1, 0x20, true}, {0, true, 0, 1, 0x80, true}, {1, false, 1, 0, 0x20, false}};
    // The state under test is passed to pad_ext_source_resolve directly, so this source only has
    // to be registered and leaves its record untouched.
    auto src = [](uint32_t, VUDEdeControllerState*) { return 1; };
    ASSERT_TRUE(psx_mod_set_controller_source(0, src));
    for (const Case& c : cases) {
        psx_mod_set_controller_source_connected(0, c.connected ? 1 : 0);
        VUDEdeControllerState st{28, 0xFFFE, 0x20, 0x30, 0x40, 0x50, c.analog};
        // The axes start at 0, a value none of the rows expects, so a resolve that skipped them
        // would fail.
        PsxNetPad f{0xFFFE, {0, 0, 0, 0}, 0, 0};
        pad_ext_source_resolve(nullptr, 0, &st, 0, &f);
        EXPECT_EQ(f.pad_type, c.type) << c.analog << c.connected;
        EXPECT_EQ(f.valid, c.valid) << c.analog << c.connected;
        EXPECT_EQ(f.axes[0], c.lx) << c.analog << c.connected;
        EXPECT_EQ(sio_get_pad_connected(0) != 0, c.port_connected);
    }
    mod_controller_source_reset();
    // Starting at 9 proves that the call writes zeros when there is no gamepad, rather than
    // leaving the arguments as they were.
    uint32_t flags = 9, l2 = 9, r2 = 9;
    pad_ext_host_extras(nullptr, 0, &flags, &l2, &r2);  // no gamepad
    EXPECT_EQ(flags + l2 + r2, 0u);
    g_players[0] = PlayerInput{};
}

// ---- Host events ---------------------------------------------------------------------------------

uint64_t g_fake_ms;
// Stands in for the host clock, so the echo guard's window can be tested to the millisecond
// without sleeping.
uint64_t fake_clock() { return g_fake_ms; }

// Gives each test a live SDL with a dummy video driver, a real window in the global sdl_window,
// default key bindings and the volume at 50. Tests push events or drive virtual pads, call
// drain_host_events and read the resulting globals.
class HostEvents : public testing::Test {
  protected:
    void SetUp() override {
        // The driver is chosen while the video subsystem starts, so this has to come before
        // SDL_Init.
        set_switch("SDL_VIDEODRIVER", "dummy");
        // The test window never has focus; the virtual pads must still report.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        sdl_window = SDL_CreateWindow("t", 0, 0, 320, 240, 0);
        ASSERT_NE(sdl_window, nullptr);
        s_window_fullscreen = PsxWindowFullscreen{};
        host_keymap_load(nullptr);
        host_volume_set(50);
        for (PlayerInput& p : g_players) p = PlayerInput{};
        // Creating the window and starting the controllers queue events of their own. Pumping
        // first moves them into the queue, and the flush then drops them, so the first drain sees
        // just what the test pushed.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        // The order matters: the clock is restored while the library is still up, fullscreen is
        // left while the window exists, and the window is destroyed before SDL_Quit.
        host_events_set_clock(nullptr);
        psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, 0);
        SDL_DestroyWindow(sdl_window);
        sdl_window = nullptr;
        SDL_Quit();
    }
    // Builds the event by hand, with the modifiers carried in keysym.mod, as a pushed event does
    // not change SDL's own keyboard state. SDL_PushEvent copies the event, so the local may go out
    // of scope.
    static void push_key(SDL_Keycode key, SDL_Scancode sc, Uint16 mods, bool repeat) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = SDL_GetWindowID(sdl_window);
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mods;
        SDL_PushEvent(&e);
    }
};

// Repeats are treated per hotkey. Volume moves 5 on each press or repeat, so three events take 50
// to 65 and a lone repeat of minus gives 60. The fullscreen toggle ignores repeats, or holding the
// keys would flip the window back and forth.
TEST_F(HostEvents, VolumeRepeatsAndFullscreenTogglesOnce) {
    push_key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, false);
    push_key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, true);
    push_key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, true);
    EXPECT_TRUE(drain_host_events());
    EXPECT_EQ(host_volume_get(), 65);
    push_key(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0, true);
    EXPECT_TRUE(drain_host_events());
    EXPECT_EQ(host_volume_get(), 60);
    // The capture keeps what the toggle prints out of the test log; the text itself is not
    // checked.
    testing::internal::CaptureStdout();
    push_key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, false);
    push_key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, true);  // a held Alt+Return does not toggle back
    EXPECT_TRUE(drain_host_events());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_window_fullscreen.kind, 1);
    EXPECT_EQ(last_notice(), "Fullscreen");
    push_key(SDLK_f, SDL_SCANCODE_F, KMOD_RCTRL, false);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(drain_host_events());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_window_fullscreen.kind, 0);
    EXPECT_EQ(last_notice(), "Windowed");
    // Other hotkeys answer on screen.
    const std::pair<SDL_Keycode, const char*> keys[] = {{SDLK_m, "Capture mark needs a debug-tools build"},
                                                        {SDLK_F6, "Port swap is unavailable with this input setup"}};
    // A mod controller source on port 2 forbids the swap.
    ASSERT_TRUE(psx_mod_set_controller_source(1, [](uint32_t, VUDEdeControllerState*) { return 1; }));
    for (auto [k, text] : keys) {
        push_key(k, SDL_GetScancodeFromKey(k), KMOD_LCTRL, false);
        drain_host_events();
        EXPECT_EQ(last_notice(), text);
    }
    // With the source gone the same key swaps the ports, which shows that the refusal above came
    // from the source alone.
    mod_controller_source_reset();
    push_key(SDLK_F6, SDL_SCANCODE_F6, KMOD_LCTRL, false);
    drain_host_events();
    EXPECT_EQ(last_notice(), "Controller 1 is in console port 2");
    EXPECT_TRUE(sio_get_pads_swapped());
    // Toggling a second time checks the other notice and also leaves the ports unswapped for later
    // tests.
    controller_port_swap_toggle();
    EXPECT_EQ(last_notice(), "Controller 1 is in console port 1");
}

// The switch wins over the saved preference but is checked more strictly: a number from 1 to 16 is
// rounded to a tenth, so 2.25 gives 2.3, and 0 or max in either case gives -1. Out-of-range values
// and trailing text fall back to the preference.
TEST_F(HostEvents, FastForwardSpeed) {
    const std::pair<const char*, double> cases[] = {{"2.25", 2.3}, {"16", 16},   {"16.5", 4.0}, {"abc", 4.0},
                                                    {"0", -1},     {"max", -1},  {"MAX", -1},   {"1", 1},
                                                    {"0.5", 4.0},  {"2x", 4.0}};
    g_fast_forward_preference = 4.0;
    for (auto [v, speed] : cases) {
        set_switch("PSX_FAST_FORWARD_SPEED", v);
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), speed) << v;
    }
    // The switch has to be cleared first, as a valid value in it would hide the preference.
    set_switch("PSX_FAST_FORWARD_SPEED", nullptr);
    // The preference is clamped instead of rejected: 7 becomes 5 and 0.5 becomes 1.
    const std::pair<double, double> prefs[] = {{7, 5}, {0.5, 1}, {2.26, 2.3}, {1, 1}};
    for (auto [p, speed] : prefs) {
        g_fast_forward_preference = p;
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), speed) << p;
    }
    g_fast_forward_preference = 4.0;
    // The toggle flips this latch, so it has to start false for the first flip to report the
    // locked speed.
    g_manual_turbo_latched = false;
    fast_forward_toggle_flip();
    EXPECT_EQ(last_notice(), "Fast forward: 4.0x (locked)");
    fast_forward_toggle_flip();
    EXPECT_EQ(last_notice(), "Fast forward: off");
}

// Two views of one device: the host code reads gc, while tests set buttons and axes through joy.
// The joystick belongs to the controller, so closing gc is enough.
struct Pad {
    SDL_GameController* gc = nullptr;
    SDL_Joystick* joy = nullptr;
};

Pad attach_pad(uint16_t vendor, uint16_t product) {
    const int index = attach_virtual_pad("Pad", vendor, product);
    Pad p;
    p.gc = SDL_GameControllerOpen(index);
    p.joy = SDL_GameControllerGetJoystick(p.gc);
    return p;
}

// A shortcut code names a control in one of three ranges. From 1 it is a button index plus one,
// from 100 an axis direction, and from 1000 a bit mask of buttons. 101 is axis 0 positive, 100 is
// axis 0 negative, 1004 is 1000 + (1 << 2) for button 2, and 1012 is buttons 2 and 3.
TEST_F(HostEvents, GamepadShortcutCodes) {
    Pad pad = attach_pad(0x045E, 0x02EA);
    ASSERT_NE(pad.gc, nullptr);
    g_players[0].device = 2;
    g_players[0].gamepad = reinterpret_cast<_SDL_GameController*>(pad.gc);
    // Releases the buttons left over from the previous row before pressing the new ones. The
    // update at the end is needed because virtual inputs become readable only after SDL processes
    // them.
    auto set = [&](std::initializer_list<int> buttons, int16_t axis0) {
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(pad.joy, b, 0);
        for (int b : buttons) SDL_JoystickSetVirtualButton(pad.joy, b, 1);
        SDL_JoystickSetVirtualAxis(pad.joy, 0, axis0);
        SDL_GameControllerUpdate();
    };
    struct Case {
        int slot;
        int32_t code;
        std::initializer_list<int> buttons;
        int16_t axis0;
        // One bit per shortcut slot. A set bit lets a single-button chord work without Back, so
        // slot 2 is tested with 1u << 2.
        uint32_t direct;
        bool down;
    };
    // Button 4 is Back. Axis limits are exclusive, so 16001 counts and 16000 does not. Codes 0 and
    // 1000 name no control and stay up even with Back held.
    const Case cases[] = {
        {2, 1, {4, 0}, 0, 0, true},         {2, 1, {0}, 0, 0, false},         // Back + button 0
        {2, 101, {4}, 16001, 0, true},      {2, 101, {4}, 16000, 0, false},   // Back + axis 0 above +16000
        {2, 100, {4}, -16001, 0, true},     {2, 100, {}, -16001, 0, false},
        {2, 1004, {2}, 0, 0, false},        {2, 1004, {2, 4}, 0, 0, true},    // a single-button chord needs Back
        {2, 1004, {2}, 0, 1u << 2, true},   {0, 1004, {2}, 0, 1u << 0, false},  // slot 0 direct only with rewind
        {2, 1012, {2, 3}, 0, 0, true},      {2, 1012, {2}, 0, 0, false},      // two buttons never need Back
        {2, 0, {4, 0}, 0, 0, false},        {2, 1000, {4}, 0, 0, false},
    };
    for (const Case& c : cases) {
        set(c.buttons, c.axis0);
        g_direct_shortcut_allowed = c.direct;
        EXPECT_EQ(hotkey_shortcut_down(c.slot, c.code), c.down) << c.slot << " " << c.code;
    }
    g_direct_shortcut_allowed = 0;
    // Drops the player's pointer before the pad is closed, and doubles as the setup for the check
    // without a pad.
    g_players[0] = PlayerInput{};
    EXPECT_FALSE(hotkey_shortcut_down(2, 1));  // no pad
    SDL_GameControllerClose(pad.gc);
}

// While a pad with this vendor id has input held, and for 150 ms afterwards, key presses are taken
// as echoes of that pad and dropped. The fake clock starts at 1000, so 1150 is still guarded and
// 1151 is not.
TEST_F(HostEvents, ValveEchoGuard) {
    Pad pad = attach_pad(0x28DE, 0x1205);
    ASSERT_NE(pad.gc, nullptr);
    g_players[0].device = 2;
    g_players[0].gamepad = reinterpret_cast<_SDL_GameController*>(pad.gc);
    host_events_set_clock(fake_clock);
    g_valve_echo_last_held_ms = 0;
    g_fake_ms = 1000;
    SDL_JoystickSetVirtualButton(pad.joy, 0, 1);
    SDL_GameControllerUpdate();
    // This call does more than answer: it records 1000 as the last time input was held, and the
    // times below are measured from that.
    EXPECT_TRUE(steam_desktop_echo_guard());
    SDL_JoystickSetVirtualButton(pad.joy, 0, 0);
    SDL_GameControllerUpdate();
    const std::pair<uint64_t, bool> cases[] = {{1100, true}, {1150, true}, {1151, false}};
    for (auto [t, guarded] : cases) {
        g_fake_ms = t;
        EXPECT_EQ(steam_desktop_echo_guard(), guarded) << t;
    }
    // A key press 100 ms after the last held input is dropped; 151 ms after, it is handled.
    host_volume_set(50);
    // Moving the clock back reopens the window, since the button is released and the recorded time
    // is still 1000.
    g_fake_ms = 1100;
    push_key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, false);
    drain_host_events();
    EXPECT_EQ(host_volume_get(), 50);
    g_fake_ms = 1151;
    push_key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, false);
    drain_host_events();
    EXPECT_EQ(host_volume_get(), 55);
    // The Steam virtual gamepad itself is no Valve echo source.
    g_players[0] = PlayerInput{};
    Pad virt = attach_pad(0x28DE, 0x11FF);
    g_players[0].device = 2;
    g_players[0].gamepad = reinterpret_cast<_SDL_GameController*>(virt.gc);
    // The clock stands at 1151, past the earlier window, so a true answer could come only from
    // this pad's held button.
    SDL_JoystickSetVirtualButton(virt.joy, 0, 1);
    SDL_GameControllerUpdate();
    EXPECT_FALSE(steam_desktop_echo_guard());
    g_players[0] = PlayerInput{};
    SDL_GameControllerClose(pad.gc);
    SDL_GameControllerClose(virt.gc);
}

// ---- Local mouse ----------------------------------------------------------------------------------

std::vector<VUDEdeMouseEvent> g_events;
// The policy record takes plain function pointers, so the callbacks below report and take their
// settings through globals, which the fixture resets before each test.
int g_allow = 1;
int allow_cb(uint32_t) { return g_allow; }
void event_cb(const VUDEdeMouseEvent* e) { g_events.push_back(*e); }
// Both values differ from the centre 0x80, so a test can tell a sampled stick from an untouched
// one.
void sample_cb(uint64_t, VUDEdeMouseSample* s) {
    s->use = 1;
    s->x = 0x90;
    s->y = 0x70;
}
bool g_capture_ok = true;
std::vector<bool> g_captures;
// Only switching capture on can be made to fail; releasing reports success in each case.
bool fake_capture(void*, bool on) {
    g_captures.push_back(on);
    return on ? g_capture_ok : true;
}
std::vector<int> g_suppressed;
void fake_suppress(void*, int c) { g_suppressed.push_back(c); }
std::vector<std::string> g_notices;
void fake_notice(void*, const char* t) { g_notices.push_back(t); }

// Runs the mouse policy with no real window or mouse. The host state goes in through update, input
// through control and motion, and results are read from the recorded events, captures and notices.
class LocalMouse : public testing::Test {
  protected:
    psx::LocalMousePolicy p;
    // A host state in which capture is allowed. Going by the refusal rows further down, the third
    // value is window focus, the fifth an analog pad, the sixth a right stick off centre and the
    // seventh Start held.
    psx::LocalMouseHost usable{0xFFFF, 1, 1, 1, 1, 0, 0, 0};
    // Policy times are in nanoseconds, so one millisecond is 1000000.
    static constexpr uint64_t kMs = 1000000;
    void SetUp() override {
        p.capture = fake_capture;
        p.suppress = fake_suppress;
        p.notice = fake_notice;
        g_events.clear();
        g_captures.clear();
        g_suppressed.clear();
        g_notices.clear();
        g_allow = 1;
        g_capture_ok = true;
        const VUDEdeMousePolicy rec{32, 1, allow_cb, event_cb, sample_cb};
        ASSERT_TRUE(p.install(&rec));
        ASSERT_EQ(g_events.size(), 1u);  // a reset at once
        g_events.clear();
    }
    // Updates the host state first, so the press is judged against a usable host at the same time.
    // t is the event's own stamp and now the time it is handled; the result tells whether the
    // press was consumed.
    bool click(uint64_t t, uint64_t now) {
        p.update(now, usable);
        return p.control(t, now, psx::kMouseLeft, true, false);
    }
    // Reduces the events to their kinds for comparison: 0 is a reset, 1 the start of a capture and
    // 2 motion.
    std::vector<uint32_t> kinds() const {
        std::vector<uint32_t> k;
        for (const auto& e : g_events) k.push_back(e.kind);
        return k;
    }
};

// A record is refused for a wrong size, a hold control out of range, a missing callback or a null
// pointer, and while another is installed. Refusals leave nothing behind, since q still accepts
// the good record afterwards.
TEST_F(LocalMouse, InstallRefusesBadRecords) {
    const VUDEdeMousePolicy good{32, 0, allow_cb, event_cb, sample_cb};
    EXPECT_FALSE(p.install(&good));  // one is installed already
    psx::LocalMousePolicy q;
    const VUDEdeMousePolicy bad_size{24, 0, allow_cb, event_cb, sample_cb}, bad_hold{32, 3, allow_cb, event_cb, sample_cb},
        no_fn{32, 0, allow_cb, nullptr, sample_cb};
    for (const VUDEdeMousePolicy* r : {&bad_size, &bad_hold, &no_fn, static_cast<const VUDEdeMousePolicy*>(nullptr)})
        EXPECT_FALSE(q.install(r));
    EXPECT_TRUE(q.install(&good));
    testing::internal::CaptureStderr();
    // Empties the global policy first, so the size alone causes the rejection that follows.
    psx_local_mouse_clear();
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&bad_size), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vessik: local mouse policy rejected (null/invalid, struct_size 24 expected 32, or one is already "
              "registered)\n");
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 0);  // no policy
}

// An event counts while its stamp is at most 250 ms old. A stale one is not merely ignored: it
// ends the capture, which sends a reset and switches the mouse capture off.
TEST_F(LocalMouse, EventTimesAreFreshFor250Ms) {
    ASSERT_TRUE(click(1000 * kMs, 1000 * kMs));
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{1}));
    const uint64_t now = 1100 * kMs;
    p.update(now, usable);
    p.motion(now - 50 * kMs, now, 0, 0);  // fresh, but no motion sent
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_TRUE(p.captured);
    p.motion(now - 10 * kMs, now, 3, -2);
    EXPECT_EQ(g_events.back().kind, 2u);
    EXPECT_EQ(g_events.back().x, 3);
    // Exactly 250 ms old is fresh; 250 ms and 1 ns is stale and releases.
    p.last_event_ns = 0;
    // The last motion was stamped at 1090 ms and the next stamp is 850 ms. Forgetting the earlier
    // event keeps event order out of the check, so age alone decides.
    p.has_last_event = false;
    EXPECT_TRUE(p.valid_time(now - 250 * kMs, now));
    p.has_last_event = false;
    EXPECT_FALSE(p.valid_time(now - 250 * kMs - 1, now));
    EXPECT_FALSE(p.captured);
    EXPECT_EQ(g_events.back().kind, 0u);
    EXPECT_EQ(g_captures.back(), false);
}

// Each row spoils one condition of the usable host, or makes the callback refuse. The press must
// then be passed on as not consumed and must not start a capture.
TEST_F(LocalMouse, CaptureNeedsAUsablePolicy) {
    struct Case {
        const char* why;
        psx::LocalMouseHost host;
        int allow;
    };
    const Case cases[] = {{"right stick off centre", {0xFFFF, 1, 1, 1, 1, 1, 0, 0}, 1},
                          {"start held", {0xFFF7, 1, 1, 1, 1, 0, 1, 0}, 1},
                          {"allow answers 0", {0xFFFF, 1, 1, 1, 1, 0, 0, 0}, 0},
                          {"digital pad", {0xFFFF, 1, 1, 1, 0, 0, 0, 0}, 1},
                          {"not focused", {0xFFFF, 1, 0, 1, 1, 0, 0, 0}, 1}};
    for (const Case& c : cases) {
        g_allow = c.allow;
        p.update(10 * kMs, c.host);
        EXPECT_FALSE(p.control(10 * kMs, 10 * kMs, psx::kMouseLeft, true, false)) << c.why;
        // Letting go of the button makes the next row's press a new one instead of a button
        // already down.
        p.control(10 * kMs, 10 * kMs, psx::kMouseLeft, false, false);
        EXPECT_FALSE(p.captured) << c.why;
    }
}

// Normally the capture lasts while the left button is down. With persistence on it outlives the
// release and ends on Escape, or when updates stop coming for more than 250 ms.
TEST_F(LocalMouse, PersistentCaptureStaysUntilEscape) {
    // Without persistence, letting go of the button releases.
    ASSERT_TRUE(click(100 * kMs, 100 * kMs));
    EXPECT_TRUE(p.control(110 * kMs, 110 * kMs, psx::kMouseLeft, false, false));
    EXPECT_FALSE(p.captured);
    ASSERT_TRUE(p.persistent_capture(true));
    ASSERT_TRUE(click(200 * kMs, 200 * kMs));
    p.control(210 * kMs, 210 * kMs, psx::kMouseLeft, false, false);
    EXPECT_TRUE(p.captured);
    // Forgets earlier suppressions, so the list compared below can hold nothing but what Escape
    // adds.
    g_suppressed.clear();
    p.update(220 * kMs, usable);
    EXPECT_TRUE(p.control(220 * kMs, 220 * kMs, psx::kMouseEscape, true, false));  // consumed
    EXPECT_FALSE(p.captured);
    EXPECT_EQ(g_suppressed, (std::vector<int>{psx::kMouseEscape}));
    EXPECT_FALSE(p.control(230 * kMs, 230 * kMs, psx::kMouseEscape, true, false));  // not captured: not consumed
    // A gap of more than 250 ms between updates releases.
    ASSERT_TRUE(click(300 * kMs, 300 * kMs));
    // The last update was at 300 ms, so this one comes 251 ms later, just over the limit.
    p.update(551 * kMs, usable);
    EXPECT_FALSE(p.captured);
}

// With capture kept across transitions, holding Start suspends the policy instead of releasing the
// mouse. The game side sees one reset, and motion flows again once the host is usable.
TEST_F(LocalMouse, KeepSuspendsWhileStartIsHeldAndResumes) {
    ASSERT_TRUE(p.persistent_capture(true));
    ASSERT_TRUE(p.capture_across_transitions(true));
    ASSERT_TRUE(click(100 * kMs, 100 * kMs));
    p.control(105 * kMs, 105 * kMs, psx::kMouseLeft, false, false);
    g_events.clear();
    psx::LocalMouseHost start = usable;
    // Bit 3 is Start and a clear bit means pressed, so the word and start_held describe the same
    // state.
    start.buttons = 0xFFF7;
    start.start_held = 1;
    p.update(110 * kMs, start);
    p.update(120 * kMs, start);
    EXPECT_TRUE(p.captured);
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{0}));  // one reset on suspending
    p.update(130 * kMs, usable);                       // resumes without a click
    EXPECT_FALSE(p.suspended);
    p.motion(125 * kMs, 131 * kMs, 5, 5);              // stamped before the resume: dropped
    EXPECT_EQ(g_events.size(), 1u);
    p.motion(131 * kMs, 131 * kMs, 5, 5);
    EXPECT_EQ(g_events.back().kind, 2u);
}

// A sample answer is used only when its use field is valid: 1 replaces the stick values, while 2
// ends the capture and leaves them alone. The later parts check that a bound hold control and a
// failed capture are each announced once.
TEST_F(LocalMouse, SampleAnswersAreCheckedAndHoldBindingNotices) {
    ASSERT_TRUE(click(100 * kMs, 100 * kMs));
    uint8_t rx = 0x80, ry = 0x80;
    p.sample(101 * kMs, &rx, &ry);
    EXPECT_EQ(rx, 0x90);
    EXPECT_EQ(ry, 0x70);
    p.spec.sample = [](uint64_t, VUDEdeMouseSample* s) { s->use = 2; };
    rx = ry = 0x80;
    p.sample(102 * kMs, &rx, &ry);
    EXPECT_FALSE(p.captured);
    EXPECT_EQ(rx, 0x80);
    // The hold control bound to a pad control: one notice, no hold events.
    p.spec.sample = sample_cb;
    psx::LocalMouseHost bound = usable;
    bound.hold_bound = 1;
    p.update(200 * kMs, bound);
    p.update(201 * kMs, bound);
    EXPECT_EQ(g_notices, (std::vector<std::string>{"Mouse hold disabled: control is bound to P1"}));
    // The first click was never let go, so the button is released before the next press can start
    // a new capture.
    p.control(201 * kMs, 201 * kMs, psx::kMouseLeft, false, false);
    ASSERT_TRUE(p.control(202 * kMs, 202 * kMs, psx::kMouseLeft, true, false));
    g_events.clear();
    p.control(203 * kMs, 203 * kMs, psx::kMouseRight, true, false);
    EXPECT_TRUE(g_events.empty());
    // A failed capture says so once.
    p.clear();
    const VUDEdeMousePolicy rec{32, 0, allow_cb, event_cb, sample_cb};
    ASSERT_TRUE(p.install(&rec));
    // Set after the install, so the failure hits the click. The press is still consumed, and the
    // second attempt fails without another notice.
    g_capture_ok = false;
    g_notices.clear();
    EXPECT_TRUE(click(300 * kMs, 300 * kMs));
    p.control(301 * kMs, 301 * kMs, psx::kMouseLeft, false, false);
    EXPECT_TRUE(click(302 * kMs, 302 * kMs));
    EXPECT_EQ(g_notices, (std::vector<std::string>{"Mouse capture failed; native controls remain active"}));
    EXPECT_FALSE(p.captured);
}

}  // namespace
