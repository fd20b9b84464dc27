// The launcher's gamepad poll on SDL's virtual game controllers (no device needed): slots opened
// and closed with what is connected, capacity, instance ids, at-rest and button queries, gyro, and
// the identity text.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/input/launcher_input.h"
#include "launcher/model/holvanui_checksum.h"
#include "runtime/platform/device_path.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

// SDL is started once for the whole suite, while virtual pads and the launcher's slots live for
// one test. Each test attaches its pads, polls, and queries the launcher with the ids from the
// records that the poll filled.
class LauncherPads : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        set_switch("SDL_VIDEODRIVER", "dummy");
        // The driver setting above has to come first, since SDL reads it while it starts.
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    void TearDown() override {
        // The launcher gives up its own handles first, then the test closes its handles, and only
        // then are the devices detached. The loop below counts down because detaching a device
        // shifts the indices behind it.
        launcher_input_shutdown();
        for (SDL_Joystick* j : sticks) SDL_JoystickClose(j);
        // Only the virtual pads: a real device on the test machine stays (and cannot be detached).
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    }
    // Attaches a virtual game controller (21 buttons, 6 axes) and opens it for setting its state.
    SDL_Joystick* attach(const char* name = "Virtual Pad") {
        // The 21 buttons and 6 axes are numbered like SDL's controller constants, so tests can
        // pass SDL_CONTROLLER_BUTTON_A or an axis number straight to the joystick functions.
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 21;
        d.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&d);
        // Not an ASSERT, because that macro needs a function returning void.
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index);
        // The handle is kept because a virtual pad's state is set through an open joystick;
        // TearDown closes it.
        sticks.push_back(j);
        return j;
    }
    // SDL detaches by device index, which changes as pads come and go, so the index is looked up
    // through the instance id.
    static void detach(SDL_Joystick* j) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    int poll(int capacity = 8, int gyro = 0) {
        // Always eight zeroed records, whatever the capacity, so a test can see which ones the
        // poll left alone. The capacity passed in must not exceed eight.
        pads.assign(8, LauncherPadInfo{});
        return launcher_input_poll(pads.data(), capacity, gyro);
    }
    std::vector<SDL_Joystick*> sticks;
    std::vector<LauncherPadInfo> pads;
};

TEST_F(LauncherPads, CapacityLimitsRecordsAndOpenPads) {
    for (int i = 0; i < 5; ++i) attach();
    ASSERT_EQ(poll(3), 3);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(pads[i].instance_id, 0u);
        EXPECT_STREQ(pads[i].name, "Virtual Pad");
        EXPECT_EQ(std::string(pads[i].guid).size(), 32u);
        EXPECT_STREQ(pads[i].identity, "") << "virtual pads have no path and no serial";
        ids.push_back(pads[i].instance_id);
    }
    EXPECT_EQ(pads[3].instance_id, 0u) << "records beyond the capacity stay untouched";
    // The fifth and the first pad are both pressed, so the 0 expected for the fifth comes from its
    // not being opened and not from an idle button.
    SDL_JoystickSetVirtualButton(sticks[4], SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(sticks[0], SDL_CONTROLLER_BUTTON_A, 1);
    // States set on a virtual joystick show up only after SDL has updated.
    SDL_GameControllerUpdate();
    EXPECT_EQ(launcher_input_gamepad_button_mask(ids[0]), 1);
    // The launcher's ids are SDL's plus one, which keeps 0 free for an empty record: SDL id 0
    // becomes 1.
    const uint32_t fifth = static_cast<uint32_t>(SDL_JoystickInstanceID(sticks[4])) + 1;
    EXPECT_EQ(launcher_input_gamepad_button_mask(fifth), 0) << "the fifth pad was not opened";
    // A pad that is not open counts as at rest, so an unknown or unplugged id never looks like
    // held input.
    EXPECT_EQ(launcher_input_gamepad_at_rest(fifth), 1);
    EXPECT_EQ(launcher_input_poll(pads.data(), 0, 0), 0);
    EXPECT_EQ(launcher_input_poll(nullptr, 4, 0), 0);
}

TEST_F(LauncherPads, UnplugClosesTheSlotAndReplugGetsANewId) {
    SDL_Joystick* j = attach();
    ASSERT_EQ(poll(), 1);
    const uint32_t first = pads[0].instance_id;
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_GameControllerUpdate();
    EXPECT_EQ(launcher_input_gamepad_button_mask(first), 1 << SDL_CONTROLLER_BUTTON_DPAD_UP);
    // The button is still held at this point, so the mask can drop to 0 only because the next poll
    // closes the slot.
    detach(j);
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(launcher_input_gamepad_button_mask(first), 0) << "closed by the poll that no longer sees it";
    EXPECT_EQ(launcher_input_gamepad_at_rest(first), 1);
    attach();
    ASSERT_EQ(poll(), 1);
    // SDL does not reuse instance ids, so the old id cannot come to mean the new pad.
    EXPECT_NE(pads[0].instance_id, first);
}

TEST_F(LauncherPads, AtRestAndButtonMasks) {
    SDL_Joystick* j = attach();
    ASSERT_EQ(poll(), 1);
    const uint32_t id = pads[0].instance_id;
    // Sticks rest at 0; a trigger's joystick axis rests at -32768 (SDL maps it to 0..32767).
    struct Case {
        // The limit is 8000 in both directions: 7999 still rests and 8000 does not. A trigger at
        // joystick value 0 is pulled halfway, about 16383 on SDL's scale, so axis 5 at 0 counts as
        // input while stick axis 1 at 0 does not.
        int axis, value, rest;
    } cases[] = {{0, 7999, 1}, {0, -7999, 1}, {0, 8000, 0}, {3, -8000, 0}, {4, -32768, 1}, {5, 0, 0}, {1, 0, 1}};
    for (const Case& c : cases) {
        // All axes go back to rest before each case, otherwise a deflection from the previous case
        // would decide the result.
        for (int a = 0; a < 6; ++a) SDL_JoystickSetVirtualAxis(j, a, a < 4 ? 0 : -32768);
        SDL_JoystickSetVirtualAxis(j, c.axis, static_cast<Sint16>(c.value));
        SDL_GameControllerUpdate();
        EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.rest) << c.axis << " " << c.value;
    }
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    SDL_GameControllerUpdate();
    // Bit n stands for SDL's button n: Start is 6 and D-pad right is 14, so the mask is 64 + 16384
    // = 16448.
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), (1 << SDL_CONTROLLER_BUTTON_START) | (1 << 14));
    // The last case left the axes at rest, so the buttons alone cause this result.
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
}

TEST_F(LauncherPads, GyroAskedOfAPadWithoutSensorStaysOff) {
    attach();
    // Asking for the gyro must not make the poll fail or drop a pad that has none.
    ASSERT_EQ(poll(8, 1), 1);
    EXPECT_EQ(pads[0].has_gyro, 0);
    EXPECT_FLOAT_EQ(pads[0].gyro_z, 0.0f);
    ASSERT_EQ(poll(8, 0), 1);
    EXPECT_EQ(pads[0].has_gyro, 0);
}

// Computes the identity independently: SHA-256 over the GUID, a zero byte, the marker and the
// location, as 64 lowercase hex digits. The marker is 'p' for a path and 's' for a serial, so
// equal texts of the two kinds give different identities.
std::string expected_identity(const std::string& guid, char marker, const std::string& location) {
    std::string bytes = guid;
    bytes.push_back('\0');
    bytes.push_back(marker);
    bytes += location;
    uint8_t d[32];
    holvanui_sha256_compute(bytes.data(), bytes.size(), d);
    char hex[65];
    // Each step writes two digits and a terminator, which the next step overwrites. The last one
    // starts at 62 and ends at index 64, the final byte of the array.
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

TEST_F(LauncherPads, IdentityTable) {
    const std::string guid = "030000005e0400008e02000010010000";
    const std::string by_path = "/dev/input/by-path/pci-0000:00:14.0-usb-0:2:1.0-event-joystick";
    const std::string by_id = "/dev/input/by-id/usb-Pad_123-event-joystick";
    const std::string sysfs = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    const std::string win = "\\\\?\\HID#VID_045E&PID_028E#7&1";
    // 13 + 32768 = 32781 characters, just over the limit named in the table.
    const std::string long_path = "/sys/devices/" + std::string(32768, 'x');
    struct Case {
        const char* what;
        std::string guid;
        const char* path;
        const char* serial;
        std::string expected;
    } cases[] = {
        {"udev by-path link", guid, by_path.c_str(), "SER1", expected_identity(guid, 'p', by_path)},
        {"udev by-id link", guid, by_id.c_str(), nullptr, expected_identity(guid, 'p', by_id)},
        {"sysfs path", guid, sysfs.c_str(), nullptr, expected_identity(guid, 'p', sysfs)},
        {"Windows device path", guid, win.c_str(), nullptr, expected_identity(guid, 'p', win)},
        {"an event node is no stable path: the serial", guid, "/dev/input/event7", "SER1",
         expected_identity(guid, 's', "SER1")},
        {"serial only", guid, nullptr, "SER1", expected_identity(guid, 's', "SER1")},
        {"neither", guid, "/dev/input/event7", "", ""},
        {"GUID over 40 characters", std::string(41, 'a'), by_id.c_str(), nullptr, ""},
        {"GUID of 40 characters", std::string(40, 'a'), by_id.c_str(), nullptr,
         expected_identity(std::string(40, 'a'), 'p', by_id)},
        {"location over 32768 characters", guid, long_path.c_str(), nullptr, ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so the cases that expect an empty text show that the function clears
        // the buffer and does not simply return.
        char out[65] = "stale";
        launcher_input_identity(out, c.guid.c_str(), c.path, c.serial);
        EXPECT_EQ(std::string(out), c.expected) << c.what;
    }
    char a[65], b[65];
    launcher_input_identity(a, guid.c_str(), by_path.c_str(), nullptr);
    // Once a stable path is there the serial is not mixed in, so a differing serial leaves the
    // identity unchanged.
    launcher_input_identity(b, guid.c_str(), by_path.c_str(), "other serial");
    EXPECT_STREQ(a, b) << "the same port keeps its identity";
}

TEST_F(LauncherPads, ReplugOnTheSamePortKeepsItsPortLink) {
    // A port's link keeps its name while the event node behind it is renumbered on re-plug, so the
    // identity (computed from the link, see IdentityTable) stays the same.
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir / "input" / "by-path");
    // Empty ordinary files take the place of event nodes, as only names and links matter here.
    for (const char* node : {"event7", "event9", "event3"}) dir.write(fs::path("input") / node, "");
    const fs::path links = dir / "input" / "by-path";
    const std::string port = (links / "pci-0000:00:14.0-usb-0:2:1.0-event-joystick").string();
    // The folder is passed with its trailing slash, and the expected results are the folder's text
    // followed by the link's name.
    const std::string folder = links.string() + "/";
    const auto stable = [&](const char* node) {
        return platform_stable_device_path((dir / "input" / node).c_str(), folder.c_str());
    };
    // The target is relative to the folder of the link, so "../event3" leads to input/event3. This
    // link for another port has to be passed over in the lookups below.
    fs::create_symlink("../event3", links / "pci-0000:00:14.0-usb-0:3:1.0-event-joystick");
    fs::create_symlink("../event7", port);
    EXPECT_EQ(stable("event7"), port);
    fs::remove(port);
    fs::create_symlink("../event9", port);  // plugged in again on the same port
    EXPECT_EQ(stable("event9"), port);
    // The file event7 still exists, but its link now leads to event9. An empty result means there
    // is no stable name.
    EXPECT_EQ(stable("event7"), "") << "a node no link names";
    EXPECT_EQ(stable("event5"), "") << "no such node";
    EXPECT_EQ(platform_stable_device_path("", folder.c_str()), "");
}

}  // namespace
