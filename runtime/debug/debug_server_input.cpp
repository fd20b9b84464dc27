// debug_server_input.cpp — input a debug client injects: pad-word overrides for either port, timed
// input routes, a virtual host gamepad for the host's own features, and synthetic host events
// (see debug_server.h).
//
// Pad words are the console's 16-bit digital word, active low (0xFFFF: nothing pressed). The frame
// callback asks each port's getter exactly once per frame; a route on a port takes precedence over
// that port's plain override, which takes precedence over the real input. "press" with n frames
// therefore reaches the game on exactly n frames. Everything runs on the emulation thread.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/core/host_overlay.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/devices/sio.h"
#include "vessik_byte_order.h"

namespace {

// The append command refuses a step once this many are stored, so the write into the fixed array
// stays in bounds.
constexpr uint32_t kRouteCapacity = 4096;

// The word is an int rather than a uint16_t so that -1 can mean "none" beside the full range 0 to
// 0xFFFF, where 0 is a valid word with every button held.
struct PadOverride {
    int word = -1;   // -1: none
    int frames = 0;  // frames left; 0: until cleared
    int connected = -1;
};
// Indexed from zero: s_pad[0] is port 1 and s_pad[1] is port 2.
PadOverride s_pad[2];
int s_pad_type_override = -1;
// Axis override for port 1 only; the four bytes are in the order lx, ly, rx, ry and rest at 0x80.
int s_axis_override = 0;
uint8_t s_axis_st[4] = {0x80, 0x80, 0x80, 0x80};
int s_trigger_override = 0;
uint8_t s_trigger_lt = 0, s_trigger_rt = 0;

// The host pad layer is separate from the port words: setting it changes no pad word. It stays on
// until clear_pad1 runs.
int s_host_layer = 0;
uint16_t s_host_buttons = 0xFFFF;
uint8_t s_host_axes[4] = {0x80, 0x80, 0x80, 0x80};
uint8_t s_host_lt = 0, s_host_rt = 0;

// The append command accepts only positive frame counts, and playback relies on that to move from
// step to step.
struct RouteStep {
    uint32_t frames;
    uint16_t buttons;
};
RouteStep s_input_route[kRouteCapacity];
uint32_t s_input_route_count = 0;
// One-based, unlike the s_pad index.
uint32_t s_input_route_port = 1;
bool s_input_route_active = false;
bool s_input_route_wait_load = false;
// Zero means no start frame to wait for, since any frame count satisfies the comparison in
// pad_word_for_frame.
uint64_t s_input_route_start_frame = 0;
uint32_t s_input_route_index = 0;
uint32_t s_input_route_remaining = 0;

// Value-initialized, so every callback starts out null; each use in this file tests its pointer
// first.
DebugHostServices s_host{};

const char* flag(bool b) { return b ? "true" : "false"; }

// The pad word for port p (1 or 2) this frame; called once per frame per port.
int pad_word_for_frame(uint32_t p) {
    // A route still waiting for its start frame or a state load does not match here, so the port's
    // plain override or the real input applies meanwhile.
    if (s_input_route_port == p && s_input_route_active && s_input_route_index < s_input_route_count &&
        !s_input_route_wait_load && s_frame_count >= s_input_route_start_frame) {
        // The word is taken before the countdown, because the countdown may move to the next step.
        // With steps of 2 frames A and 1 frame B, the calls give A, A, B; the third call also ends
        // the route, and the fourth falls through to the plain override.
        const int answer = s_input_route[s_input_route_index].buttons;
        if (s_input_route_remaining > 0 && --s_input_route_remaining == 0) {
            if (++s_input_route_index < s_input_route_count)
                s_input_route_remaining = s_input_route[s_input_route_index].frames;
            else
                s_input_route_active = false;
        }
        return answer;
    }
    // Reached only when no route answered, so the countdown of a press on this port stands still
    // while a route plays over it.
    PadOverride& o = s_pad[p - 1];
    if (o.word < 0) return -1;
    // Copied first because the last counted frame erases the stored word. With frames = 2 the
    // first two calls return the word and the third returns -1; with frames = 0 the countdown is
    // skipped and the word stays.
    const int word = o.word;
    if (o.frames > 0 && --o.frames == 0) o.word = -1;  // this frame still gets the word
    return word;
}

// An axis or trigger argument: absent or negative -> `absent`, above 255 -> 255.
uint8_t byte_arg(const char* line, const char* key, uint8_t absent, bool* given = nullptr) {
    // The default of -1 makes a missing key and a negative value look the same. So 300 gives 255,
    // while -5 gives `absent` and leaves *given false.
    const int v = json_get_int(line, key, -1);
    if (given) *given = v >= 0;
    return v < 0 ? absent : uint8_t(std::min(v, 255));
}

// "buttons" as hexadecimal text (set_input); false when absent.
bool hex_buttons(const char* line, uint32_t* out) {
    char text[32];
    return json_get_str(line, "buttons", text) && debug_parse_hex_u32(text, out);
}

bool connected_ok(int c) { return c >= -1 && c <= 1; }
bool pad_type_ok(int t) { return t >= -1 && t <= 2; }

void clear_pad2() { s_pad[1] = PadOverride{}; }
// Port 1 also owns the axis, pad type and host layer state, so clearing it ends the virtual host
// gamepad too. Port 2 has nothing beyond its PadOverride.
void clear_pad1() {
    s_pad[0] = PadOverride{};
    s_axis_override = 0;
    std::fill(std::begin(s_axis_st), std::end(s_axis_st), uint8_t(0x80));
    s_pad_type_override = -1;
    s_host_layer = 0;
    s_host_buttons = 0xFFFF;
    std::fill(std::begin(s_host_axes), std::end(s_host_axes), uint8_t(0x80));
    s_host_lt = s_host_rt = 0;
}
// Stored steps, their count and the index survive, so a later start can replay the same route from
// its first step.
void route_stop() {
    s_input_route_active = false;
    s_input_route_wait_load = false;
    s_input_route_remaining = 0;
}

// Port 1 axes of set_input and press: the override is on when any axis is given.
void apply_axes(const char* line) {
    bool any = false;
    const char* keys[4] = {"lx", "ly", "rx", "ry"};
    uint8_t v[4];
    for (int i = 0; i < 4; ++i) {
        bool given = false;
        v[i] = byte_arg(line, keys[i], 0x80, &given);
        any = any || given;
    }
    // With no axis in the request, an earlier axis override stays as it was. With at least one,
    // all four are replaced: lx = 0 alone gives 0, 0x80, 0x80, 0x80.
    if (!any) return;
    s_axis_override = 1;
    std::memcpy(s_axis_st, v, 4);
}

// The pad layers of set_input (frames 0) and press (frames as asked); false after a refusal.
void set_pad_word(int id, const char* line, int word, int frames, bool triggers) {
    // Any value other than 2 selects port 1.
    const int port = json_get_int(line, "port", 1) == 2 ? 2 : 1;
    const int connected = json_get_int(line, "connected", -1);
    if (port == 2) {
        s_pad[1].connected = connected;
        s_pad[1].word = word & 0xFFFF;
        s_pad[1].frames = frames;
    } else {
        // A request without pad_type puts the type back to automatic instead of keeping the
        // previous override.
        s_pad_type_override = json_get_int(line, "pad_type", -1);
        s_pad[0].connected = connected;
        s_pad[0].word = word;
        s_pad[0].frames = frames;
        apply_axes(line);
        if (triggers) {
            bool lt = false, rt = false;
            const uint8_t l = byte_arg(line, "lt", 0, &lt), r = byte_arg(line, "rt", 0, &rt);
            if (lt || rt) {
                s_trigger_override = 1;
                s_trigger_lt = l;
                s_trigger_rt = r;
            }
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

constexpr char kConnectedText[] = "connected must be -1 (automatic), 0, or 1";
constexpr char kPadTypeText[] = "pad_type must be -1 (automatic), 0, 1, or 2";

// Push a press and, when that worked, a release (a tap), or one edge when "down" is given.
int tap_or_edge(const char* line, int (*push)(const char* name, int down, int extra), const char* name, int extra) {
    const int down = json_get_int(line, "down", -1);
    if (!push) return 0;
    if (down == 0 || down == 1) return push(name, down, extra);
    if (!push(name, 1, extra)) return 0;
    return push(name, 0, extra);
}

// Looks up the callback at call time, so a replaced service table takes effect at once. With no
// callback it returns 0, which the command reports as "ok":false.
int push_key(const char* name, int down, int mods) { return s_host.push_key ? s_host.push_key(name, down, mods) : 0; }
// The unnamed third parameter only matches the signature tap_or_edge expects.
int push_button(const char* name, int down, int) { return s_host.push_button ? s_host.push_button(name, down) : 0; }

}  // namespace

extern "C" {

// Not a pure query: each call uses up one frame of a route step or a timed press, so a second call
// in the same frame would shorten it. Returns -1 when nothing overrides the port.
int debug_server_get_input_override(void) { return pad_word_for_frame(1); }
int debug_server_get_input_override_port2(void) { return pad_word_for_frame(2); }

// Tells whether port 1 is overridden without using up a frame. A route counts from its start
// command on, even while it still waits to play.
int debug_server_input_override_active(void) {
    const bool route = s_input_route_active && s_input_route_port == 1;
    return (s_pad[0].word >= 0 || s_axis_override || s_host_layer || route) ? 1 : 0;
}

// Returns 0 and leaves *axes untouched when no override is set; a null pointer merely asks whether
// there is one.
int debug_server_get_axis_override(uint32_t* axes) {
    if (!s_axis_override) return 0;
    if (axes)
        *axes = vessik_le32(s_axis_st);
    return 1;
}

int debug_server_get_host_pad(DebugHostPad* out) {
    if (!s_host_layer) return 0;
    if (out) {
        out->buttons = s_host_buttons;
        std::memcpy(out->sticks, s_host_axes, 4);
        out->l2 = s_host_lt;
        out->r2 = s_host_rt;
    }
    return 1;
}

int debug_server_get_pad_type_override(void) { return s_pad_type_override; }
// Takes a zero-based index, unlike the one-based port of pad_word_for_frame; any other index
// yields -1, automatic.
int debug_server_get_pad_connected_override(int port_index) {
    return port_index == 0 || port_index == 1 ? s_pad[port_index].connected : -1;
}

// The table is copied, so the caller's struct need not outlive the call; null restores the empty
// table.
void debug_server_set_host_services(const DebugHostServices* services) { s_host = services ? *services : DebugHostServices{}; }
int debug_server_host_headless(void) { return s_host.headless; }
// Points at the live table, so the contents seen through it change with the next
// debug_server_set_host_services.
const DebugHostServices* debug_server_host_services(void) { return &s_host; }

// A word of 0xFFFF is an override, not the absence of one, so it keeps real port 1 input out. A
// later timed press replaces it, and when that expires the port returns to real input, not to this
// neutral word.
void debug_server_force_initial_pad(int pad_type) {
    s_pad_type_override = pad_type;
    s_pad[0].word = 0xFFFF;  // all released (active low), for as long as no client changes it
    s_pad[0].frames = 0;
    s_axis_override = 1;
    std::fill(std::begin(s_axis_st), std::end(s_axis_st), uint8_t(0x80));
}

// Releases a route started with after_load. Start frame 0 lets it play from the next getter call.
// Since the wait flag is now off, further loads do not rewind a running route.
void debug_server_note_savestate_loaded(void) {
    debug_server_fingerprint_note_state_loaded();
    if (s_input_route_active && s_input_route_wait_load && s_input_route_count > 0) {
        s_input_route_wait_load = false;
        s_input_route_index = 0;
        s_input_route_remaining = s_input_route[0].frames;
        s_input_route_start_frame = 0;
    }
}

}  // extern "C"

void debug_cmd_set_input(int id, const char* line) {
    const int connected = json_get_int(line, "connected", -1);
    if (!connected_ok(connected)) return debug_server_send_error(id, kConnectedText);
    char layer[16];
    if (json_get_str(line, "layer", layer) && std::strcmp(layer, "host") == 0) {
        // The host layer accepts a request without buttons and treats missing or unparsable text
        // as nothing pressed. Each request replaces the whole layer: omitted axes return to 0x80
        // and omitted triggers to 0.
        uint32_t b = 0xFFFF;
        if (!hex_buttons(line, &b)) b = 0xFFFF;
        s_host_buttons = uint16_t(b);
        const char* keys[4] = {"lx", "ly", "rx", "ry"};
        for (int i = 0; i < 4; ++i) s_host_axes[i] = byte_arg(line, keys[i], 0x80);
        s_host_lt = byte_arg(line, "lt", 0);
        s_host_rt = byte_arg(line, "rt", 0);
        s_host_layer = 1;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    }
    uint32_t buttons = 0;
    if (!hex_buttons(line, &buttons)) return debug_server_send_error(id, "missing buttons");
    // Checked before set_pad_word so that a refused request leaves the current override unchanged.
    if (!pad_type_ok(json_get_int(line, "pad_type", -1)))
        return debug_server_send_error(id, kPadTypeText);
    set_pad_word(id, line, int(buttons & 0xFFFF), 0, true);
}

void debug_cmd_press(int id, const char* line) {
    if (!connected_ok(json_get_int(line, "connected", -1))) return debug_server_send_error(id, kConnectedText);
    const int buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0) return debug_server_send_error(id, "missing buttons");
    if (!pad_type_ok(json_get_int(line, "pad_type", -1))) return debug_server_send_error(id, kPadTypeText);
    // Two frames by default; zero or a negative count holds the word until it is changed or
    // cleared.
    const int frames = json_get_int(line, "frames", 2);
    set_pad_word(id, line, buttons, frames > 0 ? frames : 0, false);
}

void debug_cmd_clear_input(int id, const char* line) {
    const int port = json_get_int(line, "port", 0);
    // Without a port, or with port 0, everything is cleared and a route on either port stops. With
    // a port given, a route on the other port goes on playing.
    if (port == 0) {
        route_stop();
        clear_pad2();
        clear_pad1();
    } else {
        const uint32_t p = port == 2 ? 2 : 1;
        if (s_input_route_port == p) route_stop();
        if (p == 2)
            clear_pad2();
        else
            clear_pad1();
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

namespace {
// One controller slot of "pad_status".
int pad_slot_json(char* out, size_t size, int port) {
    uint8_t st[4], neg[3];
    sio_get_pad_sticks(port, st);
    sio_get_pad_negcon(port, neg);
    const int analog = sio_get_pad_analog(port);
    return std::snprintf(out, size,
                         "{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
                         "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
                         unsigned(sio_get_pad_buttons_slot(port) & 0xFFFF), flag(sio_get_pad_connected(port) != 0),
                         flag(analog != 0), analog, st[0], st[1], st[2], st[3], neg[0], neg[1], neg[2],
                         flag(sio_get_pad_mode_locked(port) != 0));
}
}  // namespace

// Reads the stored overrides directly instead of through the getters, so polling the status does
// not use up frames of a press or a route.
void debug_cmd_pad_status(int id, const char*) {
    char slot0[256], slot1[256];
    pad_slot_json(slot0, sizeof slot0, 0);
    pad_slot_json(slot1, sizeof slot1, 1);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":%s,\"slot1\":%s,\"override\":%d,\"override_frames\":%d,"
        "\"override_pad_type\":%d,\"override_p2\":%d,\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],"
        "\"override_axes_valid\":%s,\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u],"
        "\"host_lt\":%u,\"host_rt\":%u}\n",
        id, unsigned(sio_get_pad_buttons_slot(0) & 0xFFFF), slot0, slot1, s_pad[0].word, s_pad[0].frames,
        s_pad_type_override, s_pad[1].word, s_pad[1].frames, s_axis_st[0], s_axis_st[1], s_axis_st[2], s_axis_st[3],
        flag(s_axis_override != 0), flag(s_host_layer != 0), unsigned(s_host_buttons), s_host_axes[0], s_host_axes[1],
        s_host_axes[2], s_host_axes[3], unsigned(s_host_lt), unsigned(s_host_rt));
}

void debug_cmd_input_route_append(int id, const char* line) {
    // A route that is only waiting also counts as active, so it must be stopped before steps can
    // be added.
    if (s_input_route_active) return debug_server_send_error(id, "input route is active");
    const int frames = json_get_int(line, "frames", 0);
    // A step of 0 frames would never end: playback advances only when a nonzero remaining count
    // reaches zero.
    if (frames <= 0) return debug_server_send_error(id, "frames must be positive");
    const int buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0 || buttons > 0xFFFF) return debug_server_send_error(id, "buttons must be a 16-bit pad word");
    if (s_input_route_count >= kRouteCapacity) return debug_server_send_error(id, "input route is full");
    s_input_route[s_input_route_count++] = RouteStep{uint32_t(frames), uint16_t(buttons)};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, s_input_route_count);
}

// All checks come before the first change, so a refused start leaves the state alone. Starting
// while a route is active restarts it from step 0, possibly on the other port.
void debug_cmd_input_route_start(int id, const char* line) {
    const int port = json_get_int(line, "port", 1);
    const int at_frame = json_get_int(line, "at_frame", 0);
    const int after_load = json_get_int(line, "after_load", 0);
    if (s_input_route_count == 0) return debug_server_send_error(id, "input route is empty");
    if (port != 1 && port != 2) return debug_server_send_error(id, "port must be 1 or 2");
    if ((after_load != 0 && after_load != 1) || (after_load == 1 && at_frame > 0))
        return debug_server_send_error(id, "after_load must be 0 or 1 and cannot combine with at_frame");
    s_input_route_port = uint32_t(port);
    // The port's plain override is dropped, so the real input applies while the route waits and
    // again once it ends, unless a client sets a new override.
    PadOverride& o = s_pad[port - 1];
    o.word = -1;
    o.frames = 0;
    o.connected = -1;
    if (port == 1) {
        s_axis_override = 0;
        s_pad_type_override = -1;
    }
    s_input_route_index = 0;
    s_input_route_remaining = s_input_route[0].frames;
    uint64_t reported = 0;
    // A start frame that has already been reached means start now. With at_frame 500 at frame 400
    // the route waits and reports 500; at frame 600 it plays at once and reports 600. A route
    // waiting for a load reports 0.
    if (at_frame > 0 && s_frame_count < uint64_t(at_frame)) {
        s_input_route_start_frame = uint64_t(at_frame);
        s_input_route_wait_load = false;
        reported = s_input_route_start_frame;
    } else {
        s_input_route_start_frame = 0;
        s_input_route_wait_load = after_load == 1;
        reported = s_input_route_wait_load ? 0 : s_frame_count;
    }
    s_input_route_active = true;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,\"start_frame\":%llu}\n", id,
        s_input_route_count, s_input_route_port, flag(s_input_route_wait_load), (unsigned long long)reported);
}

void debug_cmd_input_route_stop(int id, const char*) {
    route_stop();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Append adds to the end of the stored steps, so this is needed before building a different route;
// stopping alone keeps the old ones.
void debug_cmd_input_route_clear(int id, const char*) {
    route_stop();
    s_input_route_count = s_input_route_index = s_input_route_remaining = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// After a route has played to its end, index equals steps and remaining is 0.
void debug_cmd_input_route_status(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,\"index\":%u,"
        "\"remaining\":%u}\n",
        id, flag(s_input_route_active), s_input_route_count, s_input_route_port, flag(s_input_route_wait_load),
        s_input_route_index, s_input_route_remaining);
}

void debug_cmd_host_key(int id, const char* line) {
    char name[64];
    // A missing name reaches the callback as an empty string, so the callback decides the result.
    if (!json_get_str(line, "name", name)) name[0] = '\0';
    const int ok = tap_or_edge(line, push_key, name, json_get_int(line, "mod", 0));
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, flag(ok != 0));
}

void debug_cmd_host_button(int id, const char* line) {
    char name[64];
    if (!json_get_str(line, "name", name)) name[0] = '\0';
    const int ok = tap_or_edge(line, push_button, name, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, flag(ok != 0));
}

// Omitted fields are sent as 0, so a request with only "wheel" still carries the position 0, 0.
void debug_cmd_host_mouse(int id, const char* line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0), wheel = json_get_int(line, "wheel", 0);
    const int ok = s_host.push_mouse ? s_host.push_mouse(float(x), float(y), wheel) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, flag(ok != 0));
}

// Pauses nest, so each successful "on":1 needs its own "on":0. Any other value changes nothing and
// just reports the depth.
void debug_cmd_host_pause(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    bool ok = true;
    if (on == 1)
        ok = psx_host_pause_push("debug") != 0;
    else if (on == 0)
        psx_host_pause_pop();
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, flag(ok), psx_host_pause_depth());
}

void debug_cmd_debug_key(int id, const char* line) {
    const int key = json_get_int(line, "key", -1);
    int code = -1;
    // Maps the request's key to the code toggle_key expects: 3 becomes 51 and 111 becomes 99.
    // Other keys leave -1, and the callback is not called.
    if (key >= 0 && key <= 9) code = 48 + key;
    if (key >= 110 && key <= 112) code = 98 + (key - 110);
    char state[256] = "";
    int ok = 0;
    if (code >= 0 && s_host.toggle_key) ok = s_host.toggle_key(code, state, int(sizeof state));
    // Quotes and backslashes would break the JSON string in the reply, so they become apostrophes.
    for (char* p = state; *p; ++p)
        if (*p == '"' || *p == '\\') *p = '\'';
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, flag(ok != 0), state);
}

void debug_cmd_menu_host(int id, const char*) {
    char report[1280] = "";
    // The callback must write bare object members without outer braces, because the text is placed
    // after a comma inside the reply object.
    if (s_host.menu_host_json) s_host.menu_host_json(report, int(sizeof report));
    // Without a report the object still closes validly.
    debug_server_send_fmt(report[0] ? "{\"id\":%d,\"ok\":true,%s}" : "{\"id\":%d,\"ok\":true%s}", id, report);
}
