// Controllers on the host side: input.ini (the default file and the parse rules), stick
// conversion, SDL2 virtual gamepads opened and followed across hot-plugging, the port profile of a
// wheel, DualShock rumble and JogCon force feedback, the offline input step, and the frame loop's
// recovery of a pad that went away.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/devices/psx_keybinds.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_internal.h"
#include "runtime/host/command_line.h"
#include "runtime/host/host_frame.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/rumble.h"
#include "tests/input/virtual_pad.h"
#include "tests/support/switches.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps test runs in parallel processes apart. Two calls with the same tag in one
// process share a directory, so its user removes it when done.
fs::path temp_dir(const char* tag) {
    const fs::path d = fs::temp_directory_path() / ("vessik_" + std::string(tag) + "_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte checks need. A missing
// file reads as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// An unknown name fails the test but still returns the first entry, so the caller's reference
// stays valid. The map must therefore not be empty.
const PsxButtonMap& entry(const ControllerMap& m, const char* name) {
    for (const PsxButtonMap& e : m)
        if (std::string(e.name) == name) return e;
    ADD_FAILURE() << name;
    return m[0];
}

// Each test gets its own fixture object and so a new directory without an input.ini, which is the
// condition for the default file to be written.
class InputIni : public testing::Test {
  protected:
    fs::path dir_ = temp_dir("inputini");
    void TearDown() override {
        fs::remove_all(dir_);
        // The mouse source and the deadzone are process-wide and would carry over into later
        // tests.
        psx_keybinds_set_mouse_source(nullptr);
        controller_deadzone = 3277;
    }
    void load(const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader opens it.
        std::ofstream(dir_ / "input.ini", std::ios::binary) << text;
        load_input_config_in(dir_.string());
    }
};

// Loading the input configuration gives the keybinds the host's mouse: a stand-in that reports
// every button down stops answering, and the light gun's trigger (Mouse1) follows SDL, which sees no
// button down here.
TEST_F(InputIni, LoadingHandsTheKeybindsTheHostMouse) {
    psx_keybinds_set_mouse_source([]() -> uint32_t { return 0x1F; });
    // All keys are up, so only a mouse button could make the trigger count as held.
    const uint8_t keys[512] = {};
    load_input_config_in(dir_.string());
    // Confirms that the trigger is bound to the first mouse button; without that, the check below
    // would pass for the wrong reason.
    ASSERT_EQ(psx_keybinds_guncon_get(0, 0), PSX_KEYBINDS_MOUSE_FIRST);
    EXPECT_EQ(psx_keybinds_guncon_held(keys, 0), 0);
}

TEST_F(InputIni, DefaultFileIsWrittenByteForByte) {
    load_input_config_in(dir_.string());
    const std::string text = read_file(dir_ / "input.ini");
    EXPECT_EQ(text.size(), 872u);
    EXPECT_EQ(text, default_input_ini());
    // The file opens with a UTF-8 byte-order mark, three bytes, followed by the 24 bytes of text
    // compared here.
    EXPECT_EQ(text.substr(0, 27), "\xEF\xBB\xBF; Vessik input mapping. ");
    EXPECT_NE(text.find("; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"),
              std::string::npos);
    EXPECT_NE(text.find("[mapping]\nup = dpup\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 19), "rs_right = rightx+\n");
    ASSERT_EQ(controller_map.size(), size_t(kControllerMapEntries));
    struct Case {
        const char* name;
        uint16_t mask, alias;
        ButtonSource source;
    };
    // A source is a kind and an SDL index: kind 1 is a button, 2 the positive half of an axis and
    // 3 the negative half. The left stick entries have no mask of their own, only the D-pad bit
    // they stand in for, so ls_up carries the 0x0010 of up. rs_left has neither.
    const Case cases[] = {{"up", 0x0010, 0, {1, 11}},      {"cross", 0x4000, 0, {1, 0}},   {"select", 0x0001, 0, {1, 4}},
                          {"l2", 0x0100, 0, {2, 4}},       {"r3", 0x0004, 0, {1, 8}},      {"ls_up", 0, 0x0010, {3, 1}},
                          {"ls_right", 0, 0x0020, {2, 0}}, {"rs_left", 0, 0, {3, 2}},      {"start", 0x0008, 0, {1, 6}}};
    for (const Case& c : cases) {
        const PsxButtonMap& e = entry(controller_map, c.name);
        EXPECT_EQ(e.mask, c.mask) << c.name;
        EXPECT_EQ(e.dpad_alias, c.alias) << c.name;
        EXPECT_EQ(e.sources, std::vector<ButtonSource>{c.source}) << c.name;
    }
    // An existing file is read, not rewritten.
    load("[mapping]\ncross = b\n");
    EXPECT_EQ(read_file(dir_ / "input.ini"), "[mapping]\ncross = b\n");
}

TEST_F(InputIni, LinesReplaceSourcesAsTheRulesSay) {
    struct Case {
        const char* text;
        const char* entry;
        std::vector<ButtonSource> sources;
    };
    // A bare trigger name means its positive half, while a bare stick axis names no direction and
    // leaves the entry empty. A # cuts off the rest of the line, names and headers ignore case,
    // and an unknown name in a list is skipped without losing its neighbours.
    const Case cases[] = {
        {"[mapping]\nl2 = lefttrigger-\n", "l2", {{3, 4}}},
        {"[mapping]\nl2 = lefttrigger+\n", "l2", {{2, 4}}},
        {"[mapping]\nl2 = lefttrigger\n", "l2", {{2, 4}}},
        {"[mapping]\nls_left = leftx\n", "ls_left", {}},
        {"[mapping]\nls_left = none\n", "ls_left", {}},
        {"[mapping]\ncross = a, rb\n", "cross", {{1, 0}, {1, 10}}},
        {"[mapping]\ncross = a#b\n", "cross", {{1, 0}}},
        {"[MAPPING]\n  Cross =  B+ , lsup, RSRIGHT, paddle1, nosuch\n", "cross", {{1, 1}, {3, 1}, {2, 2}, {1, 16}}},
        {"[mapping]\ncircle = leftx-, misc1\n", "circle", {{3, 0}, {1, 15}}},
        {"cross = y\n[controller]\ncross = y\n", "cross", {{1, 0}}},  // outside [mapping]: ignored
        {"[mapping]\ncross\n", "cross", {{1, 0}}},                     // no equals sign
        {"[controller]\nenabled = off\n[mapping]\ncross = a\n", "cross", {}},
        {"[controller]\nenabled = maybe\n", "cross", {{1, 0}}},
        {"\xEF\xBB\xBF[mapping]\ncross = b\n", "cross", {{1, 1}}},  // byte-order mark before the first header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each load starts again from the default table. That is why the enabled = maybe case
        // finds cross on button 0 although the case before it emptied the table.
        load(c.text);
        EXPECT_EQ(entry(controller_map, c.entry).sources, c.sources);
    }
    // Values outside 0 to 32767 are clamped to the nearer end.
    const std::pair<const char*, int> deadzones[] = {{"deadzone = -5", 0}, {"deadzone = 99999", 32767}, {"deadzone = 4000", 4000}};
    for (auto [line, value] : deadzones) {
        load(std::string("[controller]\n") + line + "\n");
        EXPECT_EQ(controller_deadzone, value) << line;
    }
}

TEST_F(InputIni, PerDeviceTablesCopyTheGlobalOneWhenOpened) {
    // The device section opens between two [mapping] blocks and is reopened later in another case.
    // Both spellings lead to one table, stored under the lower-case key.
    load("[mapping]\ncross = b\n[Mapping.ABC]\ncircle = x\n[mapping]\nsquare = y\n[mapping.abc]\ntriangle = a\n"
         "[controller]\nenabled = off\n");
    ASSERT_EQ(controller_maps_by_guid.count("abc"), 1u);
    EXPECT_TRUE(entry(controller_map, "cross").sources.empty());  // enabled = off empties every table
    EXPECT_TRUE(entry(controller_maps_by_guid["abc"], "triangle").sources.empty());
    // The same text without the controller section, so the sources survive and can be compared.
    load("[mapping]\ncross = b\n[Mapping.ABC]\ncircle = x\n[mapping]\nsquare = y\n[mapping.abc]\ntriangle = a\n");
    const ControllerMap& abc = controller_maps_by_guid.at("abc");
    EXPECT_EQ(entry(abc, "cross").sources, (std::vector<ButtonSource>{{1, 1}}));   // inherited
    EXPECT_EQ(entry(abc, "circle").sources, (std::vector<ButtonSource>{{1, 2}}));
    // The device table was copied before square = y was read, so it keeps the default source,
    // button 2, while the global table has button 3.
    EXPECT_EQ(entry(abc, "square").sources, (std::vector<ButtonSource>{{1, 2}}));  // later [mapping] line not seen
    EXPECT_EQ(entry(abc, "triangle").sources, (std::vector<ButtonSource>{{1, 0}}));
    EXPECT_EQ(entry(controller_map, "square").sources, (std::vector<ButtonSource>{{1, 3}}));
    PlayerInput p;
    std::snprintf(p.guid, sizeof p.guid, "abc");
    EXPECT_EQ(&controller_map_for(p), &abc);
    // The lookup compares the player's guid exactly, so an upper-case guid misses the lower-case
    // key and gets the global table.
    std::snprintf(p.guid, sizeof p.guid, "ABC");
    EXPECT_EQ(&controller_map_for(p), &controller_map);
}

TEST(PadCapture, StickConversion) {
    struct Case {
        int16_t x, y;
        int dz, anti;
        uint8_t ox, oy;
    };
    // Travel beyond the deadzone is rescaled to the full range: 12000 gives (12000 - 3277) /
    // (32767 - 3277), about 0.296 of the way from 128 to 255, hence 165. An anti-deadzone of 8000
    // lifts the barely moved 3300 to about 8019 of 32767, hence 159. A deadzone of 32767 leaves
    // nothing to scale and gives centre.
    const Case cases[] = {{0, 12000, 3277, 0, 0x80, 165}, {0, 3000, 3277, 0, 0x80, 0x80}, {0, 3300, 3277, 8000, 0x80, 159},
                          {-32768, 0, 3277, 0, 0, 0x80},  {32767, 0, 3277, 0, 255, 0x80}, {0, 32767, 32767, 0, 0x80, 0x80},
                          {1, 0, 0, 0, 0x80, 0x80},       {0, -32768, 0, 0, 0x80, 0}};
    for (const Case& c : cases) {
        // Neither 1 is an expected result, so an output the function failed to write would show.
        uint8_t x = 1, y = 1;
        psx_stick_to_dualshock(c.x, c.y, c.dz, c.anti, &x, &y);
        EXPECT_EQ(int(x), c.ox) << c.x << "," << c.y << " dz " << c.dz << " anti " << c.anti;
        EXPECT_EQ(int(y), c.oy) << c.x << "," << c.y << " dz " << c.dz << " anti " << c.anti;
    }
    // The trigger's 0 to 32767 becomes 0 to 255; just over half gives 128, and a negative reading
    // is clamped to 0.
    EXPECT_EQ(trigger_to_u8(16384), 128);
    EXPECT_EQ(trigger_to_u8(32767), 255);
    EXPECT_EQ(trigger_to_u8(-5), 0);
}

TEST(PadCapture, DeviceTextsAndWheelNames) {
    struct Case {
        const char* text;
        int device;
        const char* guid;
    };
    // Text is trimmed and matched without regard to case. Device 0 is none, 1 keyboard, 2
    // controller, 3 mouse and 4 GunCon. Text that matches no word is taken as the guid of a
    // particular controller.
    const Case cases[] = {{"", 0, ""},          {" None ", 0, ""},      {"KEYBOARD", 1, ""},      {"mouse", 3, ""},
                          {"GunCon", 4, ""},    {"auto", 2, ""},        {"Controller", 2, ""},
                          {" 030000005e040000 ", 2, "030000005e040000"}};
    for (const Case& c : cases) {
        PlayerInput p;
        // Set beforehand to show that choosing a device clears it.
        p.adopted = true;
        set_player_device(p, c.text, 2);
        EXPECT_EQ(p.device, c.device) << c.text;
        EXPECT_STREQ(p.guid, c.guid) << c.text;
        EXPECT_EQ(p.pad_mode, 2);
        EXPECT_FALSE(p.adopted);
    }
    EXPECT_TRUE(psx_controller_name_is_wheel("Logitech G29 Driving Force Racing Wheel"));
    // This name does not contain the word wheel, so the match cannot rest on that word alone.
    EXPECT_TRUE(psx_controller_name_is_wheel("MOZA R5"));
    EXPECT_FALSE(psx_controller_name_is_wheel("Xbox Controller"));
    EXPECT_FALSE(psx_controller_name_is_wheel(""));
}

// The session boot's pads: a keyboard or gamepad player has a pad on its port from power-on, a
// player without a device has none; a live pad starts as a digital DualShock (id 0x41, which the
// BIOS's typed pad service converts), a pad the host decides gets its player's kind at once.
TEST(PadCapture, SessionPadsFollowThePlayersDevices) {
    struct Case {
        const char* device[2];
        int mode;
        bool locked;  // the game locks the pad mode: no port is live
        bool connected[2];
        int type;  // port 0's pad kind
    };
    // With the mode unlocked, modes 1 and 2 both start as kind 0. Locking makes mode 1 show as
    // kind 1 at once, while mode 2 is digital either way. Mode 3 gives kind 3 even when unlocked.
    const Case cases[] = {{{"keyboard", "none"}, 1, false, {true, false}, 0},
                          {{"gamepad", "keyboard"}, 2, false, {true, true}, 0},
                          {{"none", "none"}, 1, false, {false, false}, 0},
                          {{"keyboard", "none"}, 2, true, {true, false}, 0},
                          {{"keyboard", "none"}, 1, true, {true, false}, 1},
                          {{"keyboard", "none"}, 3, false, {true, false}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device[0]) + "/" + c.device[1] + " mode " + std::to_string(c.mode) +
                     (c.locked ? " locked" : ""));
        // Clears the connections and pad kinds of the previous case, so that a port expected to be
        // empty really was left empty by this one.
        sio_init();
        // Set before the pads are presented, because the lock decides whether a port starts as a
        // live pad or gets its kind at once.
        g_controller_mode_locked = c.locked;
        for (int port = 0; port < 2; ++port) seat_session_player(port, c.device[port], c.mode, 4000);
        present_session_pads(false);
        for (int port = 0; port < 2; ++port) {
            EXPECT_EQ(sio_get_pad_connected(port) != 0, c.connected[port]) << "port " << port;
            EXPECT_EQ(g_players[port].deadzone, 4000);
            // Seating a player picks a kind of device but ties it to no particular SDL joystick
            // yet.
            EXPECT_EQ(g_players[port].assigned_instance, -1);
        }
        EXPECT_EQ(sio_get_pad_analog(0), c.type);
        EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFFu);
    }
    // The lock and the players are globals, so they are put back for the tests that follow.
    g_controller_mode_locked = false;
    for (int port = 0; port < 2; ++port) seat_session_player(port, "none", 1, 3277);
    sio_init();
}

// ---- Virtual gamepads -----------------------------------------------------------------------------

struct RumbleSeen {
    uint16_t low = 0, high = 0;
    int calls = 0;
};
// One slot per tag. The tag given when a pad is attached picks the slot, so a test can tell which
// pad was driven.
RumbleSeen g_rumble_seen[4];

// The user pointer carries the tag as a plain integer and is never dereferenced. Tags must stay
// within 0 to 3, and returning 0 tells SDL that the rumble succeeded.
int rumble_cb(void* user, Uint16 low, Uint16 high) {
    RumbleSeen& r = g_rumble_seen[reinterpret_cast<intptr_t>(user)];
    r.low = low;
    r.high = high;
    ++r.calls;
    return 0;
}

class VirtualPads : public testing::Test {
  protected:
    void SetUp() override {
        // Must be set before SDL_Init; the dummy driver lets the tests run without a display.
        set_switch("SDL_VIDEODRIVER", "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS), 0) << SDL_GetError();
        sio_init();
        fs::path dir = temp_dir("pads");
        // The directory is empty, so this writes the default file and loads the default mapping.
        // The directory can go at once, since the tables are now in memory.
        load_input_config_in(dir.string());
        fs::remove_all(dir);
        // Drops whatever earlier tests left in the players; stale handles from a previous SDL
        // session would no longer be valid.
        for (PlayerInput& p : g_players) p = PlayerInput{};
        input_devices_reset();
        for (RumbleSeen& r : g_rumble_seen) r = RumbleSeen{};
        g_p1_claimed_buttons = 0;
        g_offline_pad_count = 2;
    }
    void TearDown() override {
        // The players are closed while SDL is still running, since their gamepad handles do not
        // survive SDL_Quit.
        close_player(g_players[0]);
        close_player(g_players[1]);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_Quit();
    }
    // Attaches a virtual game controller; its device index.
    static int attach(const char* name, uint16_t vendor, uint16_t product, intptr_t tag) {
        // The tag travels in the user pointer and comes back in rumble_cb.
        const int index = attach_virtual_pad(name, vendor, product, reinterpret_cast<void*>(tag), rumble_cb);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_GameControllerUpdate();
        return index;
    }
    static void press(PlayerInput& p, SDL_GameControllerButton b, bool down) {
        SDL_Joystick* j = SDL_GameControllerGetJoystick(reinterpret_cast<SDL_GameController*>(p.gamepad));
        ASSERT_NE(j, nullptr);
        // The virtual joystick's buttons follow the controller's default mapping: a..dpright are 0..14.
        SDL_JoystickSetVirtualButton(j, int(b), down ? 1 : 0);
        // Values set on a virtual joystick can be read through the controller only after an
        // update.
        SDL_GameControllerUpdate();
    }
    // Returns what the refresh printed, because the tests recognise an opened controller or a
    // wheel by its log line.
    static std::string refresh() {
        testing::internal::CaptureStdout();
        refresh_player_devices();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(VirtualPads, AttachedPadIsOpenedAndDrivesThePortWord) {
    set_player_device(g_players[0], "auto", 1);
    attach("Test Pad", 0x045E, 0x02EA, 0);
    const std::string out = refresh();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    EXPECT_NE(out.find("vessik runtime: opened controller for slot 1 (instance " + std::to_string(g_players[0].instance) +
                       "): Test Pad\n"),
              std::string::npos)
        << out;
    // SDL writes a joystick guid as 32 hex digits, so this shows that opening the pad filled in
    // the player's guid.
    EXPECT_EQ(std::strlen(g_players[0].guid), 32u);
    press(g_players[0], SDL_CONTROLLER_BUTTON_A, true);
    g_offline_pad_count = 1;
    sample_pad_into_sio(-1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0x4000, 0u);  // cross held (active low)
    // Putting the cross bit back gives all ones, so no other button is pressed.
    EXPECT_EQ(sio_get_pad_buttons_slot(0) | 0x4000, 0xFFFFu);
    // A host shortcut that claims button A keeps cross released.
    g_p1_claimed_buttons = 1u << SDL_CONTROLLER_BUTTON_A;
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true), 0xFFFF);
    // The same pad read as player two ignores the claim: 0xFFFF without the cross bit 0x4000 is
    // 0xBFFF.
    EXPECT_EQ(pad_buttons_for(g_players[0], 2, true), 0xBFFF);  // only player one's claims count
    g_p1_claimed_buttons = 0;
    // Unplugged: closed at the next refresh; plugged back: opened again.
    SDL_JoystickDetachVirtual(0);
    SDL_GameControllerUpdate();
    refresh();
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    // The choice of a controller outlives the unplugging; that is what lets the refresh below open
    // the pad again.
    EXPECT_EQ(g_players[0].device, 2);
    attach("Test Pad", 0x045E, 0x02EA, 0);
    EXPECT_NE(refresh().find("opened controller for slot 1"), std::string::npos);
    EXPECT_NE(g_players[0].gamepad, nullptr);
}

TEST_F(VirtualPads, StickReadsAndPadKinds) {
    set_player_device(g_players[0], "auto", 1);
    attach("Test Pad", 0x045E, 0x02EA, 0);
    refresh();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    SDL_Joystick* j = SDL_GameControllerGetJoystick(reinterpret_cast<SDL_GameController*>(g_players[0].gamepad));
    // Far beyond the deadzone, yet short of the edge, so the converted value below is checked
    // against a bound and not an exact number.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -30000);
    SDL_GameControllerUpdate();
    // A digital read presses the D-pad; an analog one moves the stick instead.
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, false), 0xFF7F);
    // The stick must not press the D-pad here, or an analog game would receive the same movement
    // twice.
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true), 0xFFFF);
    uint8_t st[4];
    pad_sticks_for(g_players[0], 1, st);
    EXPECT_LT(st[0], 0x10);
    EXPECT_EQ(st[1], 0x80);
    // A NeGcon player: I follows the right trigger, cross forces it full.
    g_players[0].pad_mode = 3;
    g_controller_mode_locked = true;
    // The virtual joystick's full range maps onto the trigger's 0..32767: 0 is half pressed.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    // The low end of the range is a released trigger, which gives 0 on the other analog button.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_GameControllerUpdate();
    PsxNetPad f{};
    ASSERT_TRUE(capture_pad_slot_view(0, &f, false, false));
    EXPECT_EQ(f.pad_type, 3);
    const int half = SDL_GameControllerGetAxis(reinterpret_cast<SDL_GameController*>(g_players[0].gamepad),
                                               SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // Mapping the joystick range onto the trigger range may round, so one step either way is
    // allowed.
    EXPECT_NEAR(half, 16384, 1);
    EXPECT_EQ(f.axes[2], trigger_to_u8(half));
    EXPECT_EQ(f.axes[3], 0);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_GameControllerUpdate();
    ASSERT_TRUE(capture_pad_slot_view(0, &f, false, false));
    // Overrides the half-pressed trigger read a moment ago, while the other analog button stays at
    // 0.
    EXPECT_EQ(f.axes[2], 255);
    EXPECT_EQ(f.axes[3], 0);
    ASSERT_TRUE(capture_pad_slot_view(0, &f, true, false));  // neutral: analog buttons released
    EXPECT_EQ(f.buttons, 0xFFFF);
    EXPECT_EQ(f.axes[2], 0);
    // A digital player: centred sticks in the frame.
    g_players[0].pad_mode = 2;
    ASSERT_TRUE(capture_pad_slot_view(0, &f, false, false));
    EXPECT_EQ(f.pad_type, 0);
    EXPECT_EQ(f.axes[0], 0x80);
    EXPECT_EQ(f.buttons & 0x0080, 0);  // the stick pressed left on the D-pad
    g_controller_mode_locked = false;
    // No device: no frame, unless developer input feeds port 0 from every gamepad.
    PlayerInput mine = g_players[0];
    // The slot is emptied with the gamepad still open. The copy keeps the handle and is put back
    // at the end, so that TearDown closes it.
    g_players[0] = PlayerInput{};
    EXPECT_FALSE(capture_pad_slot_view(0, &f, false, false));
    // Mixed case with surrounding spaces, so the value must be trimmed and compared without regard
    // to case.
    set_switch("PSX_DEV_INPUT", " Yes ");
    // Follows each change of the switch and comes before the next capture, so that the capture
    // goes by the new value.
    pad_capture_reset_for_tests();
    ASSERT_TRUE(capture_pad_slot_view(0, &f, false, false));
    EXPECT_EQ(f.buttons & 0x4000, 0);  // cross from the connected pad
    EXPECT_FALSE(capture_pad_slot_view(1, &f, false, false));  // never on port 1
    set_switch("PSX_DEV_INPUT", nullptr);
    pad_capture_reset_for_tests();
    g_players[0] = mine;
}

// A pad that went away without its removal event reaching the window's events is found by the
// frame loop: reported once, closed and the devices rebuilt; the next frame says nothing more.
TEST_F(VirtualPads, FrameLoopRecoversADetachedPadOnce) {
    set_player_device(g_players[0], "auto", 1);
    attach("Test Pad", 0x045E, 0x02EA, 0);
    refresh();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    // Saved now, because the recovery closes the player and the expected log line needs the old
    // number.
    const int instance = g_players[0].instance;
    SDL_JoystickDetachVirtual(0);
    SDL_GameControllerUpdate();
    // Throws away the removal event, so the frame loop can notice the loss only by checking the
    // pad itself.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    g_headless = 0;
    std::vector<std::string> errs;
    // Each frame's errors are kept separately, to show the message in the first frame and its
    // absence in the second.
    for (int frame = 0; frame < 2; ++frame) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        VblankPresentResult r{};
        sdl_vblank_present_body(&r);
        testing::internal::GetCapturedStdout();
        errs.push_back(testing::internal::GetCapturedStderr());
    }
    const std::string line =
        "vessik input: detached controller slot=1 instance=" + std::to_string(instance) + "; recovering\n";
    EXPECT_NE(errs[0].find(line), std::string::npos) << errs[0];
    EXPECT_EQ(errs[1].find("detached controller"), std::string::npos) << errs[1];
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    // Still set to a controller, so the player can take a pad that appears later.
    EXPECT_EQ(g_players[0].device, 2);
}

TEST_F(VirtualPads, FallbackClassVendorIsTakenOnlyWhenAlone) {
    set_player_device(g_players[0], "auto", 1);
    set_player_device(g_players[1], "auto", 1);
    // The fallback pad is attached first, so choosing simply by device order would give it to
    // player one and fail the test.
    attach("Steam Virtual", 0x28DE, 0x1102, 1);
    attach("Other Pad", 0x054C, 0x05C4, 2);
    refresh();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    EXPECT_STREQ(SDL_GameControllerName(reinterpret_cast<SDL_GameController*>(g_players[0].gamepad)), "Other Pad");
    ASSERT_NE(g_players[1].gamepad, nullptr);  // player two takes what is left
    EXPECT_STREQ(SDL_GameControllerName(reinterpret_cast<SDL_GameController*>(g_players[1].gamepad)), "Steam Virtual");
    close_player(g_players[0]);
    close_player(g_players[1]);
    // Index 1 is the ordinary pad, attached second; the fallback pad is now the only one left.
    SDL_JoystickDetachVirtual(1);
    // Forgets the earlier pairings, so the refresh chooses afresh instead of holding on to the
    // previous assignment.
    g_players[0].assigned_instance = g_players[1].assigned_instance = -1;
    // Takes player two out of the running, which leaves the remaining pad to player one.
    set_player_device(g_players[1], "none", 1);
    refresh();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    EXPECT_STREQ(SDL_GameControllerName(reinterpret_cast<SDL_GameController*>(g_players[0].gamepad)), "Steam Virtual");
}

TEST_F(VirtualPads, WheelIsPresentedAsAConfigurableJogCon) {
    set_player_device(g_players[0], "auto", 1);
    attach("Logitech G29 Driving Force Racing Wheel", 0x046D, 0xC24F, 0);
    const std::string out = refresh();
    EXPECT_NE(out.find("vessik runtime: steering wheel detected for slot 1; using JogCon SIO input\n"), std::string::npos);
    EXPECT_TRUE(g_players[0].wheel);
    // The mode is not locked here; being a wheel is enough to keep the port from being a live
    // DualShock.
    EXPECT_FALSE(live_pad_mode(0));
    // Kind 2 is the JogCon.
    EXPECT_EQ(sio_get_pad_analog(0), 2);
    EXPECT_TRUE(sio_get_pad_config_capable(0));
    // A plain pad on the same port is a live DualShock.
    g_players[1] = PlayerInput{};
    EXPECT_TRUE(live_pad_mode(1));
}

TEST_F(VirtualPads, RumbleMotorsReachThePad) {
    set_player_device(g_players[0], "auto", 1);
    // Tag 3 sends this pad's rumble to the last slot, which is the one checked below.
    attach("Test Pad", 0x045E, 0x02EA, 3);
    refresh();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    sio_internal::pad_rumble_small[0] = 1;
    sio_internal::pad_rumble_large[0] = 128;
    update_controller_rumble();
    // The large motor's 0 to 255 is widened to 16 bits by multiplying by 257: 128 * 257 = 32896,
    // and 255 would give 65535.
    EXPECT_EQ(g_rumble_seen[3].low, 32896);
    // The small motor is either on or off, so a 1 becomes full strength.
    EXPECT_EQ(g_rumble_seen[3].high, 0xFFFF);
    EXPECT_EQ(g_players[0].rumble_large, 128);
    EXPECT_EQ(g_players[0].rumble_small, 1);
    update_controller_rumble();  // re-sent every frame (SDL passes on only changes)
    EXPECT_EQ(g_rumble_seen[3].low, 32896);
    sio_internal::pad_rumble_small[0] = 0;
    sio_internal::pad_rumble_large[0] = 0;
    update_controller_rumble();
    EXPECT_EQ(g_rumble_seen[3].low + g_rumble_seen[3].high, 0);  // stopped
    // Closing the player releases its route.
    sio_internal::pad_rumble_large[0] = 10;
    update_controller_rumble();
    const int calls = g_rumble_seen[3].calls;
    close_player(g_players[0]);
    // Closing sends one last command, and it is a stop; a pad closed in the middle of an effect
    // would otherwise keep shaking.
    EXPECT_EQ(g_rumble_seen[3].calls, calls + 1);
    EXPECT_EQ(g_rumble_seen[3].low, 0);
}

// ---- JogCon force feedback through a fake backend ------------------------------------------------

std::vector<PsxJogconFfb> g_played;
int g_stops;
// Also checks that each effect is started with the same length of 120.
void fake_play(void*, const PsxJogconFfb* c, uint32_t length) {
    EXPECT_EQ(length, 120u);
    g_played.push_back(*c);
}
void fake_stop(void*) { ++g_stops; }
// Ignores the index and supplies the same pair of functions, so the tests run without any force
// feedback device.
void fake_backend(PsxJogconFfbBackend* out, int) { *out = PsxJogconFfbBackend{nullptr, fake_play, fake_stop}; }

TEST(Rumble, JogconCommandsAndSwitchingForceFeedbackOff) {
    struct Case {
        uint8_t c, k;
        bool invert;
        int constant, spring;
    };
    // Strength runs from 0 to 15 and scales to 32767, rounded down: 32767 * 1 / 15 = 2184 and
    // 32767 * 8 / 15 = 17475. Commands 1 and 2 push in opposite directions, and 5 is a spring.
    // Only the low four bits of each byte count, so 0x31 with 0xF1 equals 1 with 1.
    const Case cases[] = {{1, 15, false, 32767, 0}, {1, 1, false, 2184, 0}, {2, 15, false, -32767, 0},
                          {2, 15, true, 32767, 0},  {5, 8, false, 0, 17475}, {1, 0, false, 0, 0},
                          {0, 15, false, 0, 0},     {0x31, 0xF1, false, 2184, 0}};
    for (const Case& c : cases) {
        const PsxJogconFfb f = jogcon_ffb_command(c.c, c.k, c.invert);
        EXPECT_EQ(f.constant, c.constant) << int(c.c) << "/" << int(c.k);
        EXPECT_EQ(f.spring, c.spring) << int(c.c) << "/" << int(c.k);
    }
    sio_init();
    for (PlayerInput& p : g_players) p = PlayerInput{};
    psx_jogcon_backend_override(fake_backend);
    g_played.clear();
    g_stops = 0;
    sio_set_pad_connected(0, 1);
    // Kind 2 makes port 0 a JogCon, which is the kind this test's motor commands apply to.
    sio_set_pad_type(0, 2, 0x80, 0x80, 0x80, 0x80);
    ASSERT_EQ(sio_get_pad_analog(0), 2);
    testing::internal::CaptureStdout();
    psx_jogcon_ffb_set_player_enabled(1);
    sio_internal::pad_jogcon_motor_command[0] = 1;
    sio_internal::pad_jogcon_motor_strength[0] = 15;
    update_controller_rumble();
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0].constant, 32767);
    EXPECT_EQ(g_players[0].ffb_playing, 1);
    // Strength 0 stops the playing effect.
    sio_internal::pad_jogcon_motor_strength[0] = 0;
    update_controller_rumble();
    // Zero strength goes through the stop call and not through a play of zero force, so the list
    // of played effects does not grow here.
    EXPECT_EQ(g_stops, 1);
    EXPECT_EQ(g_players[0].ffb_playing, 0);
    // Switching force feedback off stops a playing effect at once; a second off says nothing.
    sio_internal::pad_jogcon_motor_strength[0] = 15;
    update_controller_rumble();
    psx_jogcon_ffb_set_player_enabled(0);
    // The repeated call must neither print nor stop again; the stop count and the captured text
    // below both check this.
    psx_jogcon_ffb_set_player_enabled(0);
    const std::string out = testing::internal::GetCapturedStdout();
    // One stop came from strength 0 and one from switching off.
    EXPECT_EQ(g_stops, 2);
    EXPECT_EQ(g_players[0].ffb_playing, 0);
    EXPECT_EQ(out,
              "vessik: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n"
              "vessik: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n");
    update_controller_rumble();  // off: nothing plays
    // One play for each time strength 15 was sent with feedback on; the update after switching off
    // added none, although the command is still set.
    EXPECT_EQ(g_played.size(), 2u);
    psx_jogcon_backend_override(nullptr);
    // The motor registers are global, and a leftover command could start an effect in a later
    // test.
    sio_internal::pad_jogcon_motor_command[0] = sio_internal::pad_jogcon_motor_strength[0] = 0;
}

}  // namespace
