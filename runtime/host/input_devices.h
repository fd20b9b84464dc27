// input_devices.h — the two local players' host devices and the gamepad mapping file input.ini.
//
// Decides which host device feeds each console controller port (nothing, the keyboard, an SDL
// gamepad, the mouse, or a GunCon aimed with the mouse), opens and closes gamepads and follows
// hot-plugging, keeps the mapping from gamepad sources to the sixteen console buttons and the two
// sticks (a global table plus optional tables per device GUID), and tells the controller port which
// kind of pad each port presents. Gamepads are SDL2 game controllers; buttons 0..20 are numbered as
// SDL3 numbers them, higher ones read as released. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/host/rumble.h"

struct _SDL_GameController;

// One host source of a mapping entry.
struct ButtonSource {
    int32_t kind;   // 1 gamepad button, 2 axis positive, 3 axis negative
    int32_t index;  // gamepad button or axis number
    bool operator==(const ButtonSource&) const = default;
};

struct PsxButtonMap {
    uint16_t mask;  // console button bit (active high), 0 for the stick entries
    const char* name;
    std::vector<ButtonSource> sources;
    uint16_t dpad_alias;  // the D-pad bit a left-stick entry also drives in a digital read
};

inline constexpr int kControllerMapEntries = 24;
using ControllerMap = std::vector<PsxButtonMap>;  // always 24 entries in the fixed order

struct PlayerInput {
    int device = 0;  // 0 none, 1 keyboard, 2 controller, 3 mouse, 4 GunCon
    char guid[40] = {};
    int pad_mode = 1;  // 1 analog, 2 digital, 3 NeGcon
    int deadzone = 3277;
    _SDL_GameController* gamepad = nullptr;
    int instance = -1;
    int assigned_instance = -1;
    uint8_t rumble_small = 0, rumble_large = 0;
    bool rumble_logged = false, rumble_rejected = false;
    bool wheel = false;
    bool adopted = false;
    PsxJogconHaptic ffb{nullptr, -1, -1};
    PsxJogconFfb ffb_last{};
    int ffb_playing = 0;
    bool ffb_tried = false;
};

// A mod's controller presentation policy (installed by the mod setters): asked each frame whether
// a port presents an analog (1) or digital (2) pad.
struct VUDEdeControllerPolicyQuery {
    uint32_t struct_size, player, slot, mode, previous_mode, stick_active, dpad_active, buttons, lx, ly, rx, ry;
};
using PsxControllerPolicyFn = uint32_t (*)(const VUDEdeControllerPolicyQuery* query);
struct PsxModControllerPolicy {
    PsxControllerPolicyFn callback;
    int initial_mode;  // 1 analog, 2 digital
    int config_capable;
};

extern ControllerMap controller_map;
extern std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;
extern PlayerInput g_players[2];

extern "C" {

extern int controller_deadzone;       // 0..32767
extern int controller_anti_deadzone;
extern PsxModControllerPolicy g_mod_controller_policy[2];
extern int g_mod_controller_mode_override[2];  // -1 none, 1 analog, 2 digital
extern bool g_controller_mode_locked;

}  // extern "C"

std::string lower_copy(const std::string& s);
std::string trim_copy(const std::string& s);
std::vector<ButtonSource> parse_source_list(const std::string& text);
void apply_sources_to_map(const char* name, const std::string& text);
// (Re)builds every mapping from input.ini in the executable's folder, writing the default file
// when there is none, then loads keybinds.ini from the same folder.
void load_input_config(const char* exe_path);
// The same for the input.ini and keybinds.ini of a given folder.
void load_input_config_in(const std::string& dir);
// The default input.ini, byte for byte.
const std::string& default_input_ini(void);
void set_player_device(PlayerInput& p, const std::string& device, int pad_mode);
void open_player(PlayerInput& p, int port);
void close_player(PlayerInput& p);
void refresh_player_devices(void);
// Session boot: gives a player its device text, pad mode and analog dead zone (0 or less: the
// global one); the joystick it was given is forgotten.
void seat_session_player(int port, const std::string& device, int pad_mode, int deadzone);
// Session boot, after the controller port is reset: puts both players' pads on the port (a
// netplay session gets both ports in their canonical form instead). A live pad starts as a
// power-on DualShock, in digital mode; the others get the kind the host decides.
void present_session_pads(bool netplay);
const ControllerMap& controller_map_for(const PlayerInput& p);
uint32_t button_source_code(const ButtonSource& s);
bool psx_controller_binding_pressed(_SDL_GameController* gc, uint32_t code, int threshold);
bool controller_mapped_dpad_active(const PlayerInput& p, _SDL_GameController* gc, int threshold);
bool live_pad_mode(int port);
int assert_sio_pad_profile(int port, bool force_connected);
bool psx_controller_name_is_wheel(const char* name);
// The port profile record of the last refresh is forgotten (tests and a new session).
void input_devices_reset(void);
