// input_devices.cpp — players' host devices and input.ini (see input_devices.h).
#include "runtime/host/input_devices.h"

#include <SDL.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "libs/input/effects.h"
#include "libs/input/holvan_input.h"
#include "runtime/core/mod_controller_source.h"
#include "runtime/core/mod_pad_transform.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/devices/sio.h"
#include "runtime/host/local_mouse.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/netplay/netplay_hooks.h"
#include "vessik_byte_order.h"

ControllerMap controller_map;
// Keyed by the GUID in lower case, the form SDL prints. An entry is a complete map, so
// controller_map is not consulted for a device that has one.
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;
PlayerInput g_players[2];

extern "C" {
int controller_deadzone = 3277;
int controller_anti_deadzone;
PsxModControllerPolicy g_mod_controller_policy[2];
// -1 means no override; any other value stops live_pad_mode from treating the port as live.
int g_mod_controller_mode_override[2] = {-1, -1};
bool g_controller_mode_locked;
}

namespace {

// Far above what a mapping with many pads of their own takes; a longer file is no input.ini.
constexpr uint64_t kMaxInputIniBytes = 1u << 20;

// SDL's mask has bit n-1 for button n, as the keybinds expect.
uint32_t host_mouse_buttons(void) { return SDL_GetMouseState(nullptr, nullptr); }

struct EntryDef {
    const char* name;
    uint16_t mask, alias;
    const char* source;
};
// The table fixes the order of every map, its built-in sources and the lines of the default
// input.ini. The ls_ rows carry their d-pad bit in alias and leave mask 0, so code that tests mask
// alone, such as controller_mapped_dpad_active, passes over them.
const EntryDef kEntries[kControllerMapEntries] = {
    {"up", 0x0010, 0, "dpup"},           {"down", 0x0040, 0, "dpdown"},     {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},     {"cross", 0x4000, 0, "a"},         {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},          {"triangle", 0x1000, 0, "y"},      {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"},  {"l2", 0x0100, 0, "lefttrigger"},  {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},      {"r3", 0x0004, 0, "rightstick"},   {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},       {"ls_up", 0, 0x0010, "lefty-"},    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},    {"ls_right", 0, 0x0020, "leftx+"}, {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},        {"rs_left", 0, 0, "rightx-"},      {"rs_right", 0, 0, "rightx+"},
};

ControllerMap empty_map() {
    ControllerMap m;
    for (const EntryDef& e : kEntries) m.push_back(PsxButtonMap{e.mask, e.name, {}, e.alias});
    return m;
}

// Replaces the whole source list of the entry, so an empty value or "none" unbinds it. Names are
// compared exactly, which is why the ini reader lowers its keys first; an unknown name changes
// nothing.
void set_sources(ControllerMap& m, const std::string& name, const std::string& text) {
    for (PsxButtonMap& e : m)
        if (name == e.name) {
            e.sources = parse_source_list(text);
            return;
        }
}

// The last port profile presented to each port.
struct PortProfile {
    // A presented profile stores the wheel flag plus one, so it holds 1 or 2 and the initial -1
    // equals no real state.
    int device = -1, wheel_plus1 = -1, instance = 0;
    bool live = false;
};
PortProfile s_presented[2];

// True when neither netplay nor a self-check lock holds the input. refresh_player_devices changes
// what the ports present to the guest only then.
bool quiet() { return !psx_netplay_active() && !psx_selfcheck_input_locked(); }

std::string joystick_guid_text(SDL_JoystickGUID g) {
    char buf[64];
    SDL_JoystickGetGUIDString(g, buf, sizeof buf);
    return buf;
}

// Reads vendor and product from the GUID as little-endian words at bytes 4 and 8. Devices of this
// vendor, except the one product, rank behind the others in open_player and are taken only when no
// better choice exists.
bool fallback_class(SDL_JoystickGUID g) {
    const uint16_t vendor = vessik_le16(g.data + 4);
    const uint16_t product = vessik_le16(g.data + 8);
    return vendor == 0x28DE && product != 0x11FF;
}

void copy_guid(char (&dst)[40], const std::string& s) { std::snprintf(dst, sizeof dst, "%s", s.c_str()); }

// Empty for a null controller or one without a joystick. hot_plug relies on that: an empty GUID
// never counts as a mismatch that would close the pad.
std::string gamepad_guid(SDL_GameController* gc) {
    SDL_Joystick* j = gc ? SDL_GameControllerGetJoystick(gc) : nullptr;
    return j ? joystick_guid_text(SDL_JoystickGetGUID(j)) : std::string();
}

}  // namespace

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes pass
// through unaltered.
std::string lower_copy(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

std::string trim_copy(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Turns a comma list into sources of kind 1 (button), 2 (positive axis half) or 3 (negative axis
// half). For example "a, leftx-" gives {1,0} and {3,0}. Empty pieces, "none" and unknown names add
// nothing, so one bad name does not spoil the rest of the list.
std::vector<ButtonSource> parse_source_list(const std::string& text) {
    std::vector<ButtonSource> out;
    size_t start = 0;
    // The test includes the end of the text so that an empty last piece is still visited and
    // dropped; start then becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string piece = lower_copy(trim_copy(text.substr(start, comma - start)));
        start = comma + 1;
        if (piece.empty() || piece == "none" || piece == "disabled") continue;
        int sign = 0;
        if (piece.size() >= 2 && (piece.back() == '+' || piece.back() == '-')) {
            const unsigned char before = static_cast<unsigned char>(piece[piece.size() - 2]);
            // A sign is stripped only after a name character, leaving the bare name for the
            // comparisons below: "lefty-" becomes "lefty" with sign -1.
            if (std::isalnum(before) || before == '_') {
                sign = piece.back() == '+' ? 1 : -1;
                piece.pop_back();
            }
        }
        auto button = [&](int b) { out.push_back({1, b}); };
        auto axis = [&](int a, bool negative) { out.push_back({negative ? 3 : 2, a}); };
        // The numbers are SDL_GameControllerButton values, because psx_controller_binding_pressed
        // casts them back to that type. They are also bit positions in HvinDevice's button mask.
        static const struct {
            const char* names[4];
            int button;
        } kButtons[] = {{{"a"}, 0},
                        {{"b"}, 1},
                        {{"x"}, 2},
                        {{"y"}, 3},
                        {{"back", "view", "select"}, 4},
                        {{"start", "menu"}, 6},
                        {{"guide"}, 5},
                        {{"leftstick"}, 7},
                        {{"rightstick"}, 8},
                        {{"leftshoulder", "lb", "l1"}, 9},
                        {{"rightshoulder", "rb", "r1"}, 10},
                        {{"dpup", "dpadup"}, 11},
                        {{"dpdown", "dpaddown"}, 12},
                        {{"dpleft", "dpadleft"}, 13},
                        {{"dpright", "dpadright"}, 14}};
        bool done = false;
        for (const auto& b : kButtons) {
            for (const char* n : b.names)
                if (n && piece == n) done = true;
            if (done) {
                button(b.button);
                break;
            }
        }
        if (done) continue;
        // A trigger without a sign means its positive half: "lt" gives {2,4}.
        if (piece == "lefttrigger" || piece == "lt" || piece == "l2") {
            axis(4, sign < 0);
        } else if (piece == "righttrigger" || piece == "rt" || piece == "r2") {
            axis(5, sign < 0);
        } else if (piece == "leftx" || piece == "lefty" || piece == "rightx" || piece == "righty") {
            const int a = piece == "leftx" ? 0 : piece == "lefty" ? 1 : piece == "rightx" ? 2 : 3;
            // A stick axis needs a direction, so a plain "leftx" adds no source.
            if (sign) axis(a, sign < 0);
        } else if (piece == "lsright" || piece == "lsleft" || piece == "lsdown" || piece == "lsup" || piece == "rsright" ||
                   piece == "rsleft" || piece == "rsdown" || piece == "rsup") {
            // Sticks start at axis 0 (left) or 2 (right), vertical directions add 1, and left and
            // up are the negative halves. So "lsup" gives {3,1} and "rsright" gives {2,2}.
            const int base = piece[0] == 'l' ? 0 : 2;
            const std::string dir = piece.substr(2);
            axis(base + ((dir == "down" || dir == "up") ? 1 : 0), dir == "left" || dir == "up");
        } else if (SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(piece.c_str());
                   b != SDL_CONTROLLER_BUTTON_INVALID) {
            button(int(b));
        } else if (SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(piece.c_str());
                   a != SDL_CONTROLLER_AXIS_INVALID) {
            axis(int(a), sign < 0);
        }
    }
    return out;
}

void apply_sources_to_map(const char* name, const std::string& text) {
    if (name) set_sources(controller_map, name, text);
}

const std::string& default_input_ini(void) {
    // Built once from kEntries, so the file written on a first start spells out the same mapping
    // that is already in force without it.
    static const std::string text = [] {
        // Starts with a UTF-8 byte-order mark so Windows editors show the minus sign below as such.
        std::string t =
            "\xEF\xBB\xBF"
            "; Vessik input mapping. PSX buttons are active when any listed source is pressed.\n"
            "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
            "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
            "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
            "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
            "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
            "\n"
            "[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n"
            "\n"
            "[mapping]\n";
        for (const EntryDef& e : kEntries) t += std::string(e.name) + " = " + e.source + "\n";
        return t;
    }();
    return text;
}

void load_input_config(const char* exe_path) { load_input_config_in(exe_dir_from_argv(exe_path ? exe_path : "").string()); }

// Loads the built-in mapping first and then lays input.ini over it, so a key the file omits keeps
// its default. Per-device maps from an earlier load are dropped, which ends any reference
// controller_map_for returned to one of them.
void load_input_config_in(const std::string& folder) {
    controller_map = empty_map();
    for (const EntryDef& e : kEntries) apply_sources_to_map(e.name, e.source);
    controller_maps_by_guid.clear();
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
    const std::filesystem::path file = dir / "input.ini";
    // Only a regular file of a sensible size is read: a pipe would hold the start for ever and a
    // device such as /dev/zero would never end. One that cannot be read leaves the built-in mapping.
    std::string text;
    errno = 0;
    const bool read = platform_file_read_all(file, text, kMaxInputIniBytes);
    // A failed read that left errno at 0 is reported as EIO, so it cannot pass for success or for
    // a missing file.
    const int why = read ? 0 : errno ? errno : EIO;
    if (!read && why != ENOENT)
        std::fprintf(stderr, "vessik: cannot read %s (%s); the built-in gamepad mapping is used\n",
                     platform_path_to_utf8(file).c_str(), platform_file_read_error_text(why));
    if (read) {
        std::istringstream in(text);
        bool enabled = true;
        std::string section;
        ControllerMap* per_device = nullptr;
        std::string line;
        bool first_line = true;
        while (in && std::getline(in, line)) {
            // Without this a byte-order mark would hide a section header on the first line, since
            // the line would no longer begin with '['.
            if (first_line && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
            first_line = false;
            // Comments may start anywhere in a line, so neither character can be part of a value.
            const size_t cut = line.find_first_of("#;");
            if (cut != std::string::npos) line.resize(cut);
            line = trim_copy(line);
            if (line.empty()) continue;
            if (line.front() == '[' && line.back() == ']') {
                section = lower_copy(trim_copy(line.substr(1, line.size() - 2)));
                per_device = nullptr;
                if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0) {
                    const std::string guid = section.substr(8);
                    auto it = controller_maps_by_guid.find(guid);
                    // A device's map starts as a copy of controller_map as it stands when its
                    // section first appears. It inherits [mapping] lines above it but not those
                    // below; a repeated section continues the same map.
                    if (it == controller_maps_by_guid.end()) it = controller_maps_by_guid.emplace(guid, controller_map).first;
                    per_device = &it->second;
                }
                continue;
            }
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = lower_copy(trim_copy(line.substr(0, eq)));
            const std::string value = trim_copy(line.substr(eq + 1));
            if (per_device) {
                set_sources(*per_device, key, value);
            } else if (section == "mapping") {
                set_sources(controller_map, key, value);
            } else if (section == "controller") {
                const std::string v = lower_copy(value);
                if (key == "enabled") {
                    if (v == "1" || v == "true" || v == "yes" || v == "on") enabled = true;
                    if (v == "0" || v == "false" || v == "no" || v == "off") enabled = false;
                } else if (key == "deadzone") {
                    const int d = std::atoi(value.c_str());
                    // Clamped to the positive range of an SDL axis: -5 becomes 0 and 40000 becomes
                    // 32767. Text that is not a number reads as 0.
                    controller_deadzone = d < 0 ? 0 : d > 32767 ? 32767 : d;
                }
            }
        }
        // Applied after the whole file is read, so the place of "enabled" in it does not matter.
        // The entries stay with their masks and only their sources go, which keeps every map at
        // full length.
        if (!enabled) {
            for (PsxButtonMap& e : controller_map) e.sources.clear();
            for (auto& [guid, m] : controller_maps_by_guid)
                for (PsxButtonMap& e : m) e.sources.clear();
        }
    } else if (why == ENOENT) {
        // Written only when the file is missing, so one that exists but cannot be read is never
        // overwritten. Binary mode keeps the line ends as "\n" on Windows.
        std::ofstream out(file, std::ios::binary);
        if (out) out << default_input_ini();
    }
    // Mouse buttons bound in keybinds.ini follow the host's mouse.
    psx_keybinds_set_mouse_source(host_mouse_buttons);
    psx_keybinds_init(dir.string().c_str());
}

// Stores the seat as 0 none, 1 keyboard, 2 gamepad, 3 mouse or 4 guncon. Text that is no known
// word is taken as the GUID of a wanted gamepad. Nothing is opened or closed here; the next
// refresh_player_devices brings the open device into line.
void set_player_device(PlayerInput& p, const std::string& device, int pad_mode) {
    p.pad_mode = pad_mode;
    p.guid[0] = '\0';
    p.adopted = false;
    const std::string t = trim_copy(device), l = lower_copy(t);
    if (l.empty() || l == "none") {
        p.device = 0;
    } else if (l == "keyboard") {
        p.device = 1;
    } else if (l == "mouse") {
        p.device = 3;
    } else if (l == "guncon") {
        p.device = 4;
    } else {
        p.device = 2;
        if (l != "auto" && l != "gamepad" && l != "controller") copy_guid(p.guid, t);
    }
}

// Looks for the tokens anywhere in the lowered name, so a short token also matches inside a longer
// word. A match makes the port a JogCon and keeps it from being live.
bool psx_controller_name_is_wheel(const char* name) {
    if (!name || !*name) return false;
    static const char* const kTokens[] = {"wheel", "g29",  "g920", "g923",       "g27",          "g25",     "driving force",
                                          "t150",  "t300", "t500", "t248",       "tx racing",    "thrustmaster",
                                          "fanatec", "moza"};
    const std::string l = lower_copy(name);
    for (const char* t : kTokens)
        if (l.find(t) != std::string::npos) return true;
    return false;
}

// Picks a controller by rank: the seat's earlier instance, a matching GUID, the first ordinary
// device, then the first of the fallback class. A wanted GUID is a preference only, so another pad
// is opened when it is absent. If nothing opens, the seat is left as it was. The caller must have
// closed the previous pad, because the handle is overwritten.
void open_player(PlayerInput& p, int port) {
    const PlayerInput& other = g_players[1 - port];
    const int n = SDL_NumJoysticks();
    if (n <= 0) return;
    int take = -1, guid_match = -1, preferred = -1, fallback = -1;
    for (int i = 0; i < n && take < 0; ++i) {
        if (!SDL_IsGameController(i)) continue;
        const int inst = int(SDL_JoystickGetDeviceInstanceID(i));
        if (other.gamepad && inst == other.instance) continue;
        // The other gamepad seat keeps its claim on its assigned instance even while it has that
        // pad closed.
        if (other.device == 2 && inst == other.assigned_instance && inst != p.assigned_instance) continue;
        const SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(i);
        const std::string guid = joystick_guid_text(g);
        // Two pads of the same model can share a GUID, so the instance is tried first; it returns
        // each player's own pad as long as it stayed connected.
        if (inst == p.assigned_instance && (!p.guid[0] || guid == p.guid)) {
            take = i;
            break;
        }
        if (inst != p.assigned_instance && p.guid[0] && guid_match < 0 && guid == p.guid) guid_match = i;
        int& cls = fallback_class(g) ? fallback : preferred;
        if (cls < 0) cls = i;
    }
    if (take < 0) take = guid_match >= 0 ? guid_match : preferred >= 0 ? preferred : fallback;
    if (take < 0) return;
    SDL_GameController* gc = SDL_GameControllerOpen(take);
    if (!gc) return;
    p.gamepad = reinterpret_cast<_SDL_GameController*>(gc);
    SDL_Joystick* j = SDL_GameControllerGetJoystick(gc);
    // assigned_instance and the GUID outlive close_player, so the seat can find the same pad
    // again. The GUID serves after a replug, when SDL gives a new instance number.
    p.instance = p.assigned_instance = j ? int(SDL_JoystickInstanceID(j)) : -1;
    copy_guid(p.guid, gamepad_guid(gc));
    const char* name = SDL_GameControllerName(gc);
    if (!name || !*name) name = "(unnamed)";
    p.wheel = psx_controller_name_is_wheel(SDL_GameControllerName(gc));
    std::printf("vessik runtime: opened controller for slot %d (instance %d): %s\n", port + 1, p.instance, name);
    if (p.wheel) std::printf("vessik runtime: steering wheel detected for slot %d; using JogCon SIO input\n", port + 1);
    p.rumble_logged = p.rumble_rejected = false;
}

// Stops force feedback before its haptic device closes, and releases the rumble while the
// controller handle and instance are still valid. It also runs on each refresh for seats that use
// no gamepad, so it must cope with nothing being open.
void close_player(PlayerInput& p) {
    if (p.ffb_playing) {
        PsxJogconFfbBackend b{};
        psx_jogcon_haptic_backend(&b, &p.ffb);
        if (b.stop) b.stop(b.user);
    }
    p.ffb_last = PsxJogconFfb{};
    p.ffb_playing = 0;
    psx_jogcon_haptic_close(&p.ffb);
    p.ffb_tried = false;
    if (p.gamepad) {
        if (HvinHaptics* h = controller_haptics())
            hvin_haptics_release_device(h, uint32_t(p.instance + 1), emit_controller_rumble, nullptr);
        SDL_GameControllerClose(reinterpret_cast<SDL_GameController*>(p.gamepad));
        p.gamepad = nullptr;
        p.instance = -1;
    }
    p.rumble_small = p.rumble_large = 0;
    p.rumble_logged = p.rumble_rejected = false;
    p.wheel = false;
}

namespace {

// Closes first and opens last, so a detached or no longer wanted pad can be replaced in the same
// pass. An adopted seat that lost its pad returns to the keyboard instead of searching here; adopt
// may then take another pad during the same refresh.
void hot_plug(PlayerInput& p, int port) {
    if (p.device != 2) close_player(p);
    if (p.device == 2 && p.gamepad) {
        SDL_GameController* gc = reinterpret_cast<SDL_GameController*>(p.gamepad);
        const std::string open_guid = gamepad_guid(gc);
        // open_player writes the GUID of the pad it opened into the seat, so a substitute pad
        // matches on the next refresh and is not closed again and again.
        if (!SDL_GameControllerGetAttached(gc) || (p.guid[0] && !open_guid.empty() && open_guid != p.guid)) close_player(p);
    }
    if (p.adopted && !p.gamepad) {
        p.device = 1;
        p.adopted = false;
        p.guid[0] = '\0';
    } else if (p.device == 2 && !p.gamepad) {
        open_player(p, port);
    }
}

// Gives the first keyboard seat a free controller, unless the second seat is a gamepad player who
// would compete for it. The old GUID and instance are cleared so that any pad qualifies, and the
// seat goes back to the keyboard if none opens.
void adopt(void) {
    PlayerInput& p = g_players[0];
    if (g_players[1].device == 2 || p.device != 1) return;
    p.device = 2;
    p.guid[0] = '\0';
    p.assigned_instance = -1;
    open_player(p, 0);
    if (!p.gamepad) {
        p.device = 1;
        return;
    }
    p.adopted = true;
    std::printf("vessik runtime: keyboard seat %d adopted controller (instance %d); keyboard binds stay live\n", 1, p.instance);
}

// The pad kind the host gives a port that is not live, from the port's base mode: a mod's pad
// transform type, else a JogCon for a wheel, a NeGcon, an analog pad or a digital one. `capable`
// tells whether the kind answers the configuration commands.
int host_pad_type(int port, int base, bool* capable) {
    const uint32_t t = mod_pad_transform_initial_type(uint32_t(port));
    if (t != 0xFFFFFFFFu) {
        *capable = t == 1 || t == 2;
        return int(t);
    }
    *capable = g_players[port].wheel || base == 1;
    // A wheel wins over the base mode. Base 2 falls through to the digital type 0, which is not
    // capable.
    return g_players[port].wheel ? 2 : base == 3 ? 3 : base == 1 ? 1 : 0;
}

void port_profile(int port) {
    const PlayerInput& p = g_players[port];
    const bool live = live_pad_mode(port);
    PortProfile now{p.device, int(p.wheel) + 1, p.instance, live};
    PortProfile& last = s_presented[port];
    // A live port is reset only when it has just become live or its device changed, so a refresh
    // with no change does not disturb the pad in mid-game. A port that is not live has its type
    // set again every time.
    if (live) {
        if (!last.live || last.device != now.device || last.wheel_plus1 != now.wheel_plus1 || last.instance != now.instance) {
            last = now;
            assert_sio_pad_profile(port, false);
            sio_reset_dualshock(port);
        }
        return;
    }
    last = now;
    const int base = assert_sio_pad_profile(port, false);
    bool capable = false;
    const int type = host_pad_type(port, base, &capable);
    // Only raises the flag. assert_sio_pad_profile has already set it from the policy or the mode,
    // and a type that is not capable must not undo that.
    if (capable) sio_set_pad_config_capable(port, 1);
    const uint8_t v = type == 3 ? 0 : 0x80;
    sio_set_pad_type(port, type, 0x80, v, v, v);
}

}  // namespace

// Each port's devices are settled before its profile, which reads the wheel flag and instance that
// opening sets. The first port goes first and so has first pick of a new controller. During
// netplay or a self-check, pads still open and close, but no seat adopts one and no port changes
// its profile.
void refresh_player_devices(void) {
    psx_local_mouse_reset();
    hot_plug(g_players[0], 0);
    if (quiet()) {
        adopt();
        port_profile(0);
    }
    hot_plug(g_players[1], 1);
    if (quiet()) port_profile(1);
}

const ControllerMap& controller_map_for(const PlayerInput& p) {
    if (p.guid[0]) {
        auto it = controller_maps_by_guid.find(p.guid);
        if (it != controller_maps_by_guid.end()) return it->second;
    }
    return controller_map;
}

// Packs a source into one number: buttons become 1 to 32 and axis halves 100 to 111, with the odd
// codes positive. Button 0 is 1, {3,0} is 100 and {2,5} is 111. An index out of range gives 0.
uint32_t button_source_code(const ButtonSource& s) {
    if (s.kind == 1) return s.index >= 0 && s.index < 32 ? uint32_t(s.index) + 1 : 0;
    if ((s.kind == 2 || s.kind == 3) && s.index >= 0 && s.index <= 5) return 100 + 2 * uint32_t(s.index) + (s.kind == 2 ? 1 : 0);
    return 0;
}

// Reads only the control the code names, so everything else in the device record stays at rest.
// Code 111 gives (111 - 100) / 2 = axis 5. A button number SDL does not know stays unpressed.
bool psx_controller_binding_pressed(_SDL_GameController* gamepad, uint32_t code, int threshold) {
    SDL_GameController* gc = reinterpret_cast<SDL_GameController*>(gamepad);
    if (!gc) return false;
    HvinDevice d{};
    if (code >= 1 && code <= 32) {
        const int b = int(code) - 1;
        if (b < SDL_CONTROLLER_BUTTON_MAX && SDL_GameControllerGetButton(gc, SDL_GameControllerButton(b))) d.buttons = 1u << b;
    } else if (code >= 100 && code <= 111) {
        const int a = int(code - 100) / 2;
        d.axes[a] = SDL_GameControllerGetAxis(gc, SDL_GameControllerAxis(a));
    }
    return hvin_binding_held(&d, code, threshold) != 0;
}

// Tells whether a d-pad direction is held through something other than a stick. A threshold of 0
// or less means controller_deadzone.
bool controller_mapped_dpad_active(const PlayerInput& p, _SDL_GameController* gc, int threshold) {
    if (!gc) return false;
    const int t = threshold > 0 ? threshold : controller_deadzone;
    for (const PsxButtonMap& e : controller_map_for(p)) {
        if (!(e.mask & 0x00F0)) continue;
        for (const ButtonSource& s : e.sources) {
            // Axes 0 to 3 are the sticks and do not count, even when mapped to a d-pad direction;
            // triggers and buttons do.
            if (s.kind != 1 && s.index >= 0 && s.index <= 3) continue;
            if (psx_controller_binding_pressed(gc, button_source_code(s), t)) return true;
        }
    }
    return false;
}

// Forgetting the assigned instance makes the first open of a session choose by GUID or class, not
// by a pad left from an earlier seat. A port outside 0 and 1 is ignored.
void seat_session_player(int port, const std::string& device, int pad_mode, int deadzone) {
    if (port < 0 || port > 1) return;
    PlayerInput& p = g_players[port];
    set_player_device(p, device, pad_mode);
    p.assigned_instance = -1;
    p.deadzone = deadzone;
}

// Sets up the ports from the seats alone, before any device need be open. s_presented is not
// updated, so the first refresh may present the profile again.
void present_session_pads(bool netplay) {
    if (netplay) {
        sio_netplay_canonicalize_session_pads();
        return;
    }
    for (int port = 0; port < 2; ++port) {
        // A keyboard or gamepad player's pad is plugged in from power-on, so a game that reads the
        // port before the first frame (or a headless run, which never opens devices) finds it.
        const int base = assert_sio_pad_profile(port, port == 0 && dev_any_input_enabled());
        if (live_pad_mode(port)) {
            sio_reset_dualshock(port);
            continue;
        }
        bool capable = false;
        sio_set_pad_type(port, host_pad_type(port, base, &capable), 0x80, 0x80, 0x80, 0x80);
    }
}

// A port is live when nothing fixes its pad kind: no lock, NeGcon mode, wheel, mod or multitap,
// and no netplay, self-check or start consumer. The answer can change between calls as these
// change, so port_profile remembers the last one.
bool live_pad_mode(int port) {
    if (port < 0 || port > 1 || g_controller_mode_locked) return false;
    const PlayerInput& p = g_players[port];
    if (p.pad_mode == 3 || p.wheel) return false;
    if (g_mod_controller_policy[port].callback || g_mod_controller_mode_override[port] != -1 ||
        mod_controller_source_present(uint32_t(port)) || mod_pad_transform_initial_type(uint32_t(port)) != 0xFFFFFFFFu ||
        sio_pad_on_multitap(port))
        return false;
    return !psx_netplay_active() && !psx_selfcheck_input_locked() && !psx_start_consumer_enabled();
}

// Applies device, connection and configuration ability to the port and returns the mode the caller
// builds its pad type from. A live port returns 2, a mod policy its initial mode, and otherwise
// the seat's own mode counts, or 2 on a multitap without analog.
int assert_sio_pad_profile(int port, bool force_connected) {
    if (port < 0 || port > 1) return 0;
    const PlayerInput& p = g_players[port];
    const bool live = live_pad_mode(port);
    const int base = (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) ? 2 : p.pad_mode;
    const PsxModControllerPolicy& pol = g_mod_controller_policy[port];
    const int result = live ? 2 : pol.callback ? pol.initial_mode : base;
    sio_set_port_device(port, p.device == 3 ? 1 : p.device == 4 ? 3 : 0);
    sio_set_pad_connected(port, p.device != 0 || force_connected);
    // The policy decides first, then a live port is always capable. Otherwise only mode 2 without
    // a wheel is not: pad_mode 2 gives 0 and pad_mode 1 gives 1.
    sio_set_pad_config_capable(port, pol.callback ? pol.config_capable : live ? 1 : !(base == 2 && !p.wheel));
    return result;
}

// Forgets what was presented, so the next refresh treats a live port as new and resets its pad.
// Open controllers and seats are untouched.
void input_devices_reset(void) {
    s_presented[0] = s_presented[1] = PortProfile{};
}
