// sio_pad.cpp — what sits behind each controller port: a pad (digital, DualShock, JogCon or
// NeGcon), a mouse or a GunCon light gun; the byte protocol with which it answers polls and
// configuration commands; its rumble and motor outputs; and the host operations that feed it.
//
// An exchange is 0x01 (address), the command byte (answered with the device's ID), then one reply
// byte per host byte from a reply buffer built at the command byte; parameters the host sends with
// those bytes take effect before the reply. Every byte is acknowledged except the last of a reply.
//
// Sections:
//   1. State
//   2. Type commits, requests and press statistics
//   3. Reply buffers
//   4. Exchange
//   5. Host operations
#include <cstring>

#include "runtime/core/psx_cycles.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_internal.h"

namespace sio_internal {

// =================================================================================================
// 1. State
// =================================================================================================

uint8_t pad_connected;
uint8_t pad_device_kind[2];
// The type in force, one of SIO_PAD_*. A type the host asks for waits in pad_type_req and moves
// here at an address byte, so a request does not change a reply in progress.
uint8_t pad_analog[2];
// The type that command 0x44 switches to when its first parameter is 1. It outlives a switch to
// digital, so the console can return to DualShock or JogCon.
uint8_t pad_analog_device[2];
uint8_t pad_supports_config[2];
uint8_t pad_in_config[2];
uint8_t analog_mode_locked[2];
int8_t pad_type_req[2];
// Active low: a 0 bit is a pressed button, 0xFFFF is nothing pressed.
uint16_t pad_buttons[2];
// Kept as left X, left Y, right X, right Y; a poll sends the right stick first.
uint8_t pad_stick[2][4];
uint8_t pad_negcon_analog[2][3];
// Entry i says what the host byte arriving at reply index i + 2 of a poll drives: 0 the small
// motor (on a JogCon, its motor), 1 the large motor, anything else nothing.
uint8_t pad_rumble_map[2][6];
uint8_t pad_rumble_small[2], pad_rumble_large[2];
uint8_t pad_jogcon_motor_command[2], pad_jogcon_motor_strength[2];
int8_t pad_jogcon_last_steering[2];
uint8_t mouse_buttons[2];
// Bit 0 left, bit 1 right: clicks latched with their cycle, so that one pressed and released
// between two polls is still reported.
uint8_t mouse_pressed[2];
uint64_t mouse_press_cycle[2][2];
// Motion not yet reported, X then Y. Each poll takes out only what fits in a signed byte.
int16_t mouse_motion[2][2];
GunconReport guncon_data[2];
int sio_pads_swapped;

uint32_t pad_state;
// Fixed at the address byte, so swapping the pads during an exchange does not move it to the other
// pad.
int32_t pad_active_logical;
uint8_t pad_current_cmd;
uint8_t pad_response[kPadResponseBytes];
// The index is the next reply byte to send. It starts at 1, because the command byte is itself
// answered with byte 0.
uint8_t pad_response_len, pad_response_idx;

}  // namespace sio_internal

using namespace sio_internal;

namespace {

// Both are negative so that they cannot be mistaken for a requested type, 0 to 3.
constexpr int8_t kNoRequest = -1, kToggleRequest = -2;
constexpr uint64_t kMouseLatchCycles = 8467200;  // a quarter second
constexpr GunconReport kGunconIdle = {0xFFFF, 1, 10};
constexpr uint8_t kIdDigital = 0x41, kIdAnalog = 0x73, kIdJogcon = 0xE3, kIdNegcon = 0x23, kIdConfig = 0xF3,
                  kIdMouse = 0x12, kIdGuncon = 0x63;

// Press counts and held buttons for the host. pressed_mask is active high, the inverse of
// pad_buttons.
PadPortState s_port_state[2];
int s_legacy_cfg;
// Moves when the host commits a type or changes a request. A type set by the console through 0x44,
// or a request taking effect at an address byte, does not move it.
uint32_t s_host_type_generation;
int s_multitap_analog;

bool good_port(int port) { return port == 0 || port == 1; }
// The port must already be known to be 0 or 1, since it is used as a shift count.
bool connected(int port) { return pad_connected & (1u << port); }

// =================================================================================================
// 2. Type commits, requests and press statistics
// =================================================================================================

void reset_port_state(int port) {
    PadPortState& s = s_port_state[port];
    std::memset(s.press_count, 0, sizeof s.press_count);
    // Wraps from 0xFFFFFFFF to 1, so a reset never produces generation 0.
    s.generation = s.generation == 0xFFFFFFFFu ? 1 : s.generation + 1;
    // Buttons held across the reset stay in the mask but are not counted as new presses:
    // pad_buttons 0xBFFF gives mask 0x4000 with all counts 0.
    s.pressed_mask = uint16_t(~pad_buttons[port]);
}

void reset_rumble(int port) {
    // 0xFF is neither 0 nor 1, so poll parameters drive no motor until command 0x4D maps them.
    std::memset(pad_rumble_map[port], 0xFF, sizeof pad_rumble_map[port]);
    pad_rumble_small[port] = pad_rumble_large[port] = 0;
}

void reset_jogcon(int port) {
    pad_jogcon_motor_command[port] = pad_jogcon_motor_strength[port] = 0;
    pad_jogcon_last_steering[port] = 0;
}

// Makes `type` the pad's type; true when it changed.
bool commit_type(int port, uint8_t type) {
    const uint8_t old = pad_analog[port];
    if (type != old) {
        reset_port_state(port);
        reset_jogcon(port);
    }
    // Only a change into or out of NeGcon drops configuration mode, the lock and the rumble map.
    // Digital to analog must keep them, because command 0x44 makes that change from inside
    // configuration mode.
    if ((type == SIO_PAD_NEGCON) != (old == SIO_PAD_NEGCON)) {
        pad_in_config[port] = 0;
        analog_mode_locked[port] = 0;
        reset_rumble(port);
    }
    // Digital and NeGcon leave the remembered type alone, so 0x44 can still go back to it.
    if (type == SIO_PAD_ANALOG || type == SIO_PAD_JOGCON) pad_analog_device[port] = type;
    pad_analog[port] = type;
    return type != old;
}

// A commit made by the host: the type generation moves when the type changed or a request was
// pending (which the commit clears).
void host_commit_type(int port, uint8_t type) {
    // Read before the next line clears it; a cancelled request counts as a change even when the
    // type stays the same.
    const bool had_request = pad_type_req[port] != kNoRequest;
    pad_type_req[port] = kNoRequest;
    if (commit_type(port, type) || had_request) ++s_host_type_generation;
}

void apply_pending_request(int port) {
    const int8_t req = pad_type_req[port];
    if (req == kToggleRequest) {
        // The XOR flips between the two types that sio_toggle_pad_mode admits. On a locked pad the
        // toggle is dropped, whereas a requested type below stays pending until it can be applied.
        if (!analog_mode_locked[port]) commit_type(port, pad_analog[port] ^ 1);
        pad_type_req[port] = kNoRequest;
    } else if (req >= 0 && req <= 3) {
        // A change into or out of NeGcon overrides the mode lock, but like the others it waits for
        // configuration mode to end.
        const bool negcon_change = (req == SIO_PAD_NEGCON) != (pad_analog[port] == SIO_PAD_NEGCON);
        if (!pad_in_config[port] && (!analog_mode_locked[port] || negcon_change)) {
            commit_type(port, uint8_t(req));
            pad_type_req[port] = kNoRequest;
        }
    }
}

void store_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    pad_stick[port][0] = lx;
    pad_stick[port][1] = ly;
    pad_stick[port][2] = rx;
    pad_stick[port][3] = ry;
}

void reset_mouse(int port) {
    mouse_buttons[port] = mouse_pressed[port] = 0;
    mouse_press_cycle[port][0] = mouse_press_cycle[port][1] = 0;
    mouse_motion[port][0] = mouse_motion[port][1] = 0;
}

// =================================================================================================
// 3. Reply buffers
// =================================================================================================

bool is_dualshock_or_digital(int p) { return pad_analog[p] == SIO_PAD_DIGITAL || pad_analog[p] == SIO_PAD_ANALOG; }

// NeGcon is tested first because it has no configuration ID. For the other types configuration
// mode hides the type: an analog pad goes from 0x73 to 0xF3.
uint8_t pad_id(int p) {
    if (pad_analog[p] == SIO_PAD_NEGCON) return kIdNegcon;
    if (pad_in_config[p]) return kIdConfig;
    switch (pad_analog[p]) {
    case SIO_PAD_ANALOG: return kIdAnalog;
    case SIO_PAD_JOGCON: return kIdJogcon;
    default: return kIdDigital;
    }
}

// Low byte first: 0xBFFF goes out as 0xFF, 0xBF.
void put_buttons(int p) {
    pad_response[2] = uint8_t(pad_buttons[p]);
    pad_response[3] = uint8_t(pad_buttons[p] >> 8);
}

void set_reply(uint8_t id, const uint8_t (&tail)[6]) {
    pad_response[0] = id;
    pad_response[1] = 0x5A;
    std::memcpy(pad_response + 2, tail, 6);
    pad_response_len = 8;
}

void build_poll(int p) {
    pad_response[0] = pad_id(p);
    pad_response[1] = 0x5A;
    put_buttons(p);
    if (pad_analog[p] == SIO_PAD_JOGCON) {
        // Steering comes from the left stick's X, recentred to signed: 0x80 becomes 0, 0x00
        // becomes -128, 0xFF becomes 127.
        const int8_t w = int8_t(pad_stick[p][0] - 0x80);
        uint8_t m = uint8_t(pad_jogcon_motor_command[p] << 4);
        // Bit 0 marks an increase since the last reply, bit 1 a decrease. With motor command 3,
        // steering from 5 to 9 gives 0x31, and back to 5 gives 0x32.
        if (w > pad_jogcon_last_steering[p]) m += 1;
        else if (w < pad_jogcon_last_steering[p]) m += 2;
        // Building the reply consumes the change: a further poll with the wheel at rest reports
        // neither direction.
        pad_jogcon_last_steering[p] = w;
        pad_response[4] = uint8_t(w);
        // The sign extension, which makes the position a 16-bit value, low byte first: -3 goes out
        // as 0xFD, 0xFF.
        pad_response[5] = uint8_t(w >> 7);
        pad_response[6] = m;
        pad_response[7] = 0x00;
        pad_response_len = 8;
    } else if (pad_analog[p] == SIO_PAD_DIGITAL && !pad_in_config[p]) {
        // Just the ID, 0x5A and the buttons. In configuration mode even a digital pad takes the
        // branch below and sends eight bytes.
        pad_response_len = 4;
    } else {
        pad_response[4] = pad_stick[p][2];
        pad_response[5] = pad_stick[p][3];
        pad_response[6] = pad_stick[p][0];
        pad_response[7] = pad_stick[p][1];
        pad_response_len = 8;
    }
}

// Takes as much as a signed byte holds and leaves the rest for later polls: 300 yields 127, then
// 127, then 46, so fast motion is spread out instead of lost.
int8_t clamp_take(int16_t& acc) {
    const int16_t v = acc < -128 ? -128 : acc > 127 ? 127 : acc;
    acc = int16_t(acc - v);
    return int8_t(v);
}

bool mouse_button_pressed(int p, int b, uint64_t now) {
    if (mouse_buttons[p] & (1u << b)) return true;
    // The subtraction is unsigned, so a counter that stands before the recorded press gives a huge
    // difference and the latch reads as expired.
    return (mouse_pressed[p] & (1u << b)) && now - mouse_press_cycle[p][b] < kMouseLatchCycles;
}

// Builds the reply buffer for the command; returns -1 when accepted, else the refusal's reply byte.
int build_mouse(int p, uint8_t cmd) {
    // A value of 0 or more ends the exchange: command_byte sends it as the last, unacknowledged
    // byte.
    if (cmd != 0x42) return 0xFF;
    const uint64_t now = psx_get_cycle_count();
    // Buttons are active low, left in bit 3 and right in bit 2: 0xFC with none pressed, 0xF4 with
    // left, 0xF8 with right.
    uint8_t b = 0xF0;
    if (!mouse_button_pressed(p, 0, now)) b |= 0x08;
    if (!mouse_button_pressed(p, 1, now)) b |= 0x04;
    // A latched click is reported by one poll at most. It is cleared after both buttons were
    // looked at and whether or not it had expired; a button still held keeps reading pressed
    // through mouse_buttons.
    if (mouse_pressed[p]) {
        mouse_pressed[p] = 0;
        mouse_press_cycle[p][0] = mouse_press_cycle[p][1] = 0;
    }
    pad_response[0] = kIdMouse;
    pad_response[1] = 0x5A;
    pad_response[2] = 0xFF;
    pad_response[3] = b;
    pad_response[4] = uint8_t(clamp_take(mouse_motion[p][0]));
    pad_response[5] = uint8_t(clamp_take(mouse_motion[p][1]));
    pad_response_len = 6;
    return -1;
}

int build_guncon(int p, uint8_t cmd) {
    if (cmd != 0x42) return 0xFF;
    const GunconReport& g = guncon_data[p];
    pad_response[0] = kIdGuncon;
    pad_response[1] = 0x5A;
    pad_response[2] = uint8_t(g.buttons);
    pad_response[3] = uint8_t(g.buttons >> 8);
    pad_response[4] = uint8_t(g.x);
    pad_response[5] = uint8_t(g.x >> 8);
    pad_response[6] = uint8_t(g.y);
    pad_response[7] = uint8_t(g.y >> 8);
    pad_response_len = 8;
    return -1;
}

int build_negcon(int p, uint8_t cmd) {
    // Refuses with its own ID, where the mouse and the light gun refuse with 0xFF.
    if (cmd != 0x42) return kIdNegcon;
    pad_response[0] = kIdNegcon;
    pad_response[1] = 0x5A;
    put_buttons(p);
    // Steering is the left stick's X; the analog I, II and L values follow it.
    pad_response[4] = pad_stick[p][0];
    std::memcpy(pad_response + 5, pad_negcon_analog[p], 3);
    pad_response_len = 8;
    return -1;
}

constexpr uint8_t kZeros[6] = {0, 0, 0, 0, 0, 0};
// The rows stand for a first parameter of 0. They are loaded at the command byte, before that
// parameter is known, and apply_parameter rewrites the end of the buffer when another value
// arrives.
constexpr uint8_t kRow46[6] = {0x00, 0x00, 0x01, 0x02, 0x00, 0x0A};
constexpr uint8_t kRow47[6] = {0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
constexpr uint8_t kRow4C[6] = {0x00, 0x00, 0x00, 0x04, 0x00, 0x00};

int build_legacy(int p, uint8_t cmd) {
    // In the legacy scheme these commands are answered with the configuration ID at any time,
    // since 0x43 does not switch pad_in_config there.
    const uint8_t led = pad_analog[p] != SIO_PAD_DIGITAL ? 1 : 0;
    switch (cmd) {
    case 0x43: set_reply(kIdConfig, kZeros); return -1;
    case 0x45: set_reply(kIdConfig, {0x03, led, 0x01, 0x02, 0x01, 0x00}); return -1;
    case 0x46: set_reply(kIdConfig, kRow46); return -1;
    case 0x47: set_reply(kIdConfig, kRow47); return -1;
    case 0x4C: set_reply(kIdConfig, kRow4C); return -1;
    case 0x4D: set_reply(kIdConfig, kZeros); return -1;
    default: return 0xFF;
    }
}

int build_config_command(int p, uint8_t cmd) {
    const bool jogcon = pad_analog[p] == SIO_PAD_JOGCON;
    // Called only in configuration mode and not for a NeGcon, so this comes out as 0xF3.
    const uint8_t id = pad_id(p);
    const uint8_t led = pad_analog[p] != SIO_PAD_DIGITAL ? 1 : 0;
    switch (cmd) {
    case 0x44: set_reply(id, kZeros); return -1;
    case 0x45:
        if (jogcon) set_reply(id, {0x01, 0x02, 0x01, 0x01, 0x01, 0x00});
        else set_reply(id, {0x01, 0x02, led, 0x02, 0x01, 0x00});
        return -1;
    // A JogCon starts from zeros here and at 0x4C, because apply_parameter fills in its answer for
    // parameter 0 as well as for 1.
    case 0x46: set_reply(id, jogcon ? kZeros : kRow46); return -1;
    case 0x47: set_reply(id, kRow47); return -1;
    case 0x4C: set_reply(id, jogcon ? kZeros : kRow4C); return -1;
    case 0x4D: {
        uint8_t map[6];
        std::memcpy(map, pad_rumble_map[p], 6);
        // The reply carries the map as it stood before the command. While the old entries go out,
        // apply_parameter stores the new ones in pad_rumble_map.
        set_reply(id, map);
        return -1;
    }
    case 0x4F: set_reply(id, kZeros); return -1;
    default: return 0xFF;
    }
}

int build_pad(int p, uint8_t cmd) {
    if (cmd == 0x42) {
        build_poll(p);
        return -1;
    }
    // Without configuration support only the poll is accepted. A digital pad refuses with its ID,
    // other types with 0xFF.
    if (!pad_supports_config[p]) return pad_analog[p] == SIO_PAD_DIGITAL ? pad_id(p) : 0xFF;
    if (s_legacy_cfg) return build_legacy(p, cmd);
    if (cmd == 0x43) {
        // The mode switches only at the first parameter, so the form of this reply follows the
        // mode before the command: zeros inside configuration mode, an ordinary poll reply
        // outside.
        if (pad_in_config[p]) set_reply(pad_id(p), kZeros);
        else build_poll(p);
        return -1;
    }
    if (pad_in_config[p]) return build_config_command(p, cmd);
    const bool config_only = cmd == 0x44 || cmd == 0x45 || cmd == 0x46 || cmd == 0x47 || cmd == 0x4C || cmd == 0x4D;
    // Outside configuration mode these commands get the ID once, without acknowledge, and the
    // exchange ends there. A JogCon answers 0xFF.
    if (config_only && is_dualshock_or_digital(p)) return pad_id(p);
    return 0xFF;
}

int build_reply(int p, uint8_t cmd) {
    switch (pad_device_kind[p]) {
    case SIO_DEVICE_MOUSE: return build_mouse(p, cmd);
    case SIO_DEVICE_GUNCON: return build_guncon(p, cmd);
    default: return pad_analog[p] == SIO_PAD_NEGCON ? build_negcon(p, cmd) : build_pad(p, cmd);
    }
}

// =================================================================================================
// 4. Exchange
// =================================================================================================

bool end_exchange(uint8_t reply) {
    // State 0 makes the next byte count as an address byte; the missing acknowledge tells the host
    // that this reply is over.
    pad_state = 0;
    return sio_device_reply(reply, false);
}

// The host byte that arrives as reply byte `idx` (2 = the first parameter) takes effect.
void apply_parameter(int p, uint8_t idx, uint8_t byte) {
    const uint8_t cmd = pad_current_cmd;
    const bool pad = pad_device_kind[p] == SIO_DEVICE_PAD;
    if (!pad) return;
    const bool jogcon = pad_analog[p] == SIO_PAD_JOGCON;
    // A digital poll ends after index 3, so only the first two map entries can act there. With a
    // map of 0x00, 0x01, the first parameter sets the small motor and the second the large one.
    if (cmd == 0x42 && pad_analog[p] != SIO_PAD_NEGCON && idx >= 2 && idx <= 7) {
        const uint8_t m = pad_rumble_map[p][idx - 2];
        if (m == 0) {
            if (jogcon) {
                // One byte carries both values: 0x35 is command 3 at strength 5.
                pad_jogcon_motor_command[p] = byte >> 4;
                pad_jogcon_motor_strength[p] = byte & 0x0F;
            } else {
                pad_rumble_small[p] = byte;
            }
        } else if (m == 1) {
            pad_rumble_large[p] = byte;
        }
    }
    // Stored under the legacy scheme too, although build_legacy answers this command with zeros.
    if (cmd == 0x4D && idx >= 2 && idx <= 7) pad_rumble_map[p][idx - 2] = byte;
    // 1 enters configuration mode and any other value leaves it. The rest of the current reply
    // still comes from the buffer built at the command byte.
    if (!s_legacy_cfg && cmd == 0x43 && idx == 2) pad_in_config[p] = byte == 1;
    if (!s_legacy_cfg && cmd == 0x44) {
        if (idx == 2) {
            // 1 selects the remembered analog type, any other value digital. The console's choice
            // also discards a request of the host that is still pending.
            commit_type(p, byte == 1 ? pad_analog_device[p] : uint8_t(SIO_PAD_DIGITAL));
            pad_type_req[p] = kNoRequest;
        } else if (idx == 3) {
            // 3 locks the mode and 2 unlocks it; other values leave the lock as it is.
            if (byte == 3) analog_mode_locked[p] = 1;
            else if (byte == 2) analog_mode_locked[p] = 0;
        }
    }
    if (idx != 2) return;
    // Overwrites bytes 3 to 7, which have not been sent yet; byte 2 goes out right after this
    // call. Command 0x46 with parameter 1 thus gives F3 5A 00 00 01 01 01 14, and with parameter 2
    // zeros after the 5A.
    if (is_dualshock_or_digital(p) && !s_legacy_cfg && byte != 0) {
        static constexpr uint8_t k46[5] = {0x00, 0x01, 0x01, 0x01, 0x14}, k4C[5] = {0x00, 0x00, 0x07, 0x00, 0x00};
        if (cmd == 0x46 && byte == 1) std::memcpy(pad_response + 3, k46, 5);
        else if (cmd == 0x4C && byte == 1) std::memcpy(pad_response + 3, k4C, 5);
        else if (cmd == 0x46 || cmd == 0x47 || cmd == 0x4C) std::memset(pad_response + 3, 0, 5);
    }
    // The JogCon buffer is zero at this point for 0x46 and 0x4C outside the legacy scheme, so a
    // parameter other than 0 or 1 leaves zeros as the answer.
    if (jogcon) {
        static constexpr uint8_t k46a[4] = {0x01, 0x02, 0x00, 0x0A}, k46b[4] = {0x01, 0x01, 0x01, 0x14};
        if (cmd == 0x46 && byte == 0) std::memcpy(pad_response + 4, k46a, 4);
        else if (cmd == 0x46 && byte == 1) std::memcpy(pad_response + 4, k46b, 4);
        else if (cmd == 0x47 && byte != 0) std::memset(pad_response + 4, 0, 4);
        else if (cmd == 0x4C && byte == 0) pad_response[5] = 0x04;
        else if (cmd == 0x4C && byte == 1) pad_response[4] = 0x03;
    }
}

bool exchange_start(uint8_t byte) {
    if (byte != 0x01) return end_exchange(0xFF);
    // Both pads take their pending request, before the swap is resolved and before any ID is sent,
    // so the reply to the command byte already shows the new type.
    apply_pending_request(0);
    apply_pending_request(1);
    pad_active_logical = pad_logical_for(selected_slot);
    // The connection is that of the logical pad: with the pads swapped, port 0 answers only when
    // pad 1 is connected.
    if (pad_active_logical < 0 || !connected(pad_active_logical)) return end_exchange(0xFF);
    pad_state = 1;
    return sio_device_reply(0xFF, true);
}

bool command_byte(uint8_t byte) {
    pad_current_cmd = byte;
    pad_response_idx = 1;
    const int p = pad_active_logical;
    // Checked again because the host can unplug the pad between two bytes.
    if (!good_port(p) || !connected(p)) return end_exchange(0xFF);
    const int refused = build_reply(p, byte);
    // Replies are 0 to 255 and acceptance is -1, so the sign alone tells them apart.
    if (refused >= 0) return end_exchange(uint8_t(refused));
    pad_state = 2;
    return sio_device_reply(pad_response[0], true);
}

bool reply_byte(uint8_t byte) {
    const int p = pad_active_logical;
    if (!good_port(p)) return end_exchange(0xFF);
    // Must come before the buffer is read, since the parameter may rewrite the bytes still to be
    // sent. The host byte at index 1 has no effect.
    apply_parameter(p, pad_response_idx, byte);
    if (pad_response_idx >= pad_response_len || pad_response_idx >= kPadResponseBytes) return end_exchange(0xFF);
    const uint8_t reply = pad_response[pad_response_idx++];
    // The last byte goes out without acknowledge. For a digital poll of length 4, the ID, 0x5A and
    // the low button byte are acknowledged and the high button byte is not.
    if (pad_response_idx >= pad_response_len) return end_exchange(reply);
    return sio_device_reply(reply, true);
}

void power_on_pad(int p) {
    pad_device_kind[p] = SIO_DEVICE_PAD;
    pad_analog[p] = SIO_PAD_DIGITAL;
    // The pad starts as digital but remembers DualShock, so the console can switch it to analog
    // with 0x44.
    pad_analog_device[p] = SIO_PAD_ANALOG;
    pad_supports_config[p] = 1;
    pad_in_config[p] = 0;
    analog_mode_locked[p] = 0;
    pad_type_req[p] = kNoRequest;
    pad_buttons[p] = 0xFFFF;
    std::memset(pad_stick[p], 0x80, 4);
    std::memset(pad_negcon_analog[p], 0, 3);
    reset_rumble(p);
    reset_jogcon(p);
    reset_mouse(p);
    guncon_data[p] = kGunconIdle;
    // Comes after pad_buttons is set, because the held mask is computed from it; here it becomes
    // 0.
    reset_port_state(p);
}

}  // namespace

namespace sio_internal {

// Leaves both pads unplugged, so they have to be connected afterwards. The swap, the legacy
// setting and the type generation keep their values.
void pad_init(void) {
    pad_connected = 0;
    for (int p = 0; p < 2; ++p) power_on_pad(p);
    pad_exchange_reset();
    pad_active_logical = 0;
    std::memset(pad_response, 0, sizeof pad_response);
}

bool pad_process_byte(uint8_t byte) {
    switch (pad_state) {
    case 0: return exchange_start(byte);
    case 1: return command_byte(byte);
    case 2: return reply_byte(byte);
    default: return end_exchange(0xFF);
    }
}

// The active pad and the buffer contents stay; callers that need them cleared do it themselves.
void pad_exchange_reset(void) {
    pad_state = 0;
    pad_response_len = 0;
    pad_response_idx = 0;
    pad_current_cmd = 0;
}

void pad_reset_port_states(void) {
    reset_port_state(0);
    reset_port_state(1);
}

void pad_clear_host_pointer_state(void) {
    for (int p = 0; p < 2; ++p) {
        reset_mouse(p);
        guncon_data[p] = kGunconIdle;
    }
}

}  // namespace sio_internal

// =================================================================================================
// 5. Host operations
// =================================================================================================

extern "C" {

void sio_connect_pad(int port) {
    if (good_port(port)) pad_connected |= uint8_t(1u << port);
}

void sio_set_pad_connected(int port, int on) {
    // A call that changes nothing returns here, so repeating it does not restart the press counts.
    if (!good_port(port) || connected(port) == (on != 0)) return;
    if (on) pad_connected |= uint8_t(1u << port);
    else pad_connected &= uint8_t(~(1u << port));
    reset_port_state(port);
    // Unplugging drops latched clicks and motor outputs; the type, configuration mode and mode
    // lock stay for when the pad is plugged in again.
    if (!on) {
        mouse_pressed[port] = 0;
        mouse_press_cycle[port][0] = mouse_press_cycle[port][1] = 0;
        pad_rumble_small[port] = pad_rumble_large[port] = 0;
        reset_jogcon(port);
    }
}

void sio_set_pad_config_capable(int port, int on) {
    if (!good_port(port)) return;
    pad_supports_config[port] = on ? 1 : 0;
    if (!on) {
        pad_in_config[port] = 0;
        pad_rumble_small[port] = pad_rumble_large[port] = 0;
    }
}

void sio_set_pad_state_slot(int port, uint16_t buttons) {
    if (!good_port(port)) return;
    PadPortState& s = s_port_state[port];
    // Bits that go from 1 to 0 are new presses: 0xFFFF to 0xBFFF gives 0x4000, so count 14 rises
    // by one. A button that stays held is not counted again.
    const uint16_t newly_pressed = uint16_t(pad_buttons[port] & ~buttons);
    for (int b = 0; b < 16; ++b)
        if (newly_pressed & (1u << b)) ++s.press_count[b];
    s.pressed_mask = uint16_t(~buttons);
    pad_buttons[port] = buttons;
}

void sio_set_pad_state(uint16_t buttons) { sio_set_pad_state_slot(0, buttons); }

void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (good_port(port)) store_sticks(port, lx, ly, rx, ry);
}

void sio_set_pad_negcon(int port, uint8_t i, uint8_t ii, uint8_t l) {
    if (!good_port(port)) return;
    pad_negcon_analog[port][0] = i;
    pad_negcon_analog[port][1] = ii;
    pad_negcon_analog[port][2] = l;
}

void sio_get_pad_negcon(int port, uint8_t out[3]) {
    if (!out) return;
    if (good_port(port)) std::memcpy(out, pad_negcon_analog[port], 3);
    else std::memset(out, 0, 3);
}

void sio_set_pad_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!good_port(port)) return;
    const uint8_t t = type < 0 || type >= 4 ? uint8_t(SIO_PAD_DIGITAL) : uint8_t(type);
    if (t == SIO_PAD_JOGCON) pad_supports_config[port] = 1;
    // Takes effect at once, regardless of the mode lock and configuration mode, unlike
    // sio_request_pad_type, which waits for an address byte.
    host_commit_type(port, t);
    store_sticks(port, lx, ly, rx, ry);
}

void sio_set_pad_analog(int port, int on, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!good_port(port)) return;
    if (on) pad_analog_device[port] = SIO_PAD_ANALOG;
    host_commit_type(port, on ? uint8_t(SIO_PAD_ANALOG) : uint8_t(SIO_PAD_DIGITAL));
    store_sticks(port, lx, ly, rx, ry);
}

void sio_request_pad_type(int port, int type) {
    if (!good_port(port)) return;
    const int8_t t = type < 0 || type >= 4 ? int8_t(SIO_PAD_DIGITAL) : int8_t(type);
    if (t == SIO_PAD_JOGCON) pad_supports_config[port] = 1;
    // Asking for the type already in force cancels a pending request. The generation moves only
    // when the pending request changes, so the call can be repeated freely.
    const int8_t next = t == pad_analog[port] ? kNoRequest : t;
    if (next != pad_type_req[port]) {
        pad_type_req[port] = next;
        ++s_host_type_generation;
    }
}

int sio_toggle_pad_mode(int port) {
    if (!good_port(port) || !connected(port) || pad_device_kind[port] != SIO_DEVICE_PAD) return 0;
    if (pad_analog_device[port] != SIO_PAD_ANALOG || !is_dualshock_or_digital(port)) return 0;
    if (!pad_supports_config[port] || analog_mode_locked[port]) return 0;
    // A second toggle before the next address byte cancels the first. The return value 1 means
    // that the toggle was accepted, not that the type has changed yet.
    pad_type_req[port] = pad_type_req[port] == kToggleRequest ? kNoRequest : kToggleRequest;
    ++s_host_type_generation;
    return 1;
}

void sio_reset_dualshock(int port) {
    if (!good_port(port)) return;
    pad_analog_device[port] = SIO_PAD_ANALOG;
    pad_in_config[port] = 0;
    pad_supports_config[port] = 1;
    analog_mode_locked[port] = 0;
    reset_rumble(port);
    std::memset(pad_negcon_analog[port], 0, 3);
    reset_jogcon(port);
    // Released before the commit, because a type change there recomputes the held mask from these
    // bits.
    pad_buttons[port] = 0xFFFF;
    host_commit_type(port, SIO_PAD_DIGITAL);
    store_sticks(port, 0x80, 0x80, 0x80, 0x80);
}

void sio_set_port_device(int port, int kind) {
    if (!good_port(port)) return;
    const uint8_t k = kind == SIO_DEVICE_MOUSE || kind == SIO_DEVICE_GUNCON ? uint8_t(kind) : uint8_t(SIO_DEVICE_PAD);
    // Setting the same kind again keeps all state. A real change clears pointer, configuration and
    // motor state but leaves the pad type for when a pad returns.
    if (k == pad_device_kind[port]) return;
    pad_device_kind[port] = k;
    reset_mouse(port);
    guncon_data[port] = kGunconIdle;
    pad_in_config[port] = 0;
    pad_type_req[port] = kNoRequest;
    analog_mode_locked[port] = 0;
    reset_rumble(port);
    reset_jogcon(port);
}

void sio_set_guncon_state(int port, uint16_t buttons, uint16_t x, uint16_t y) {
    if (!good_port(port) || pad_device_kind[port] != SIO_DEVICE_GUNCON) return;
    guncon_data[port] = {uint16_t(buttons | 0x9FF7), x, y};  // only trigger, A and B can read pressed
}

void sio_mouse_add_motion(int port, int dx, int dy) {
    if (!good_port(port) || pad_device_kind[port] != SIO_DEVICE_MOUSE) return;
    const int d[2] = {dx, dy};
    for (int a = 0; a < 2; ++a) {
        const long v = long(mouse_motion[port][a]) + d[a];
        // Bounds the backlog: at 127 per poll, a full 1024 is worked off in nine polls.
        mouse_motion[port][a] = int16_t(v < -1024 ? -1024 : v > 1024 ? 1024 : v);
    }
}

void sio_set_mouse_buttons(int port, int left, int right) {
    if (!good_port(port) || pad_device_kind[port] != SIO_DEVICE_MOUSE) return;
    mouse_buttons[port] = uint8_t((left ? 1 : 0) | (right ? 2 : 0));
}

void sio_mouse_latch_press(int port, int left, int right) {
    // Latches a click with its time for mouse_button_pressed, next to the held level that
    // sio_set_mouse_buttons stores.
    if (!good_port(port) || !connected(port) || pad_device_kind[port] != SIO_DEVICE_MOUSE) return;
    const uint64_t now = psx_get_cycle_count();
    if (left) {
        mouse_pressed[port] |= 1;
        mouse_press_cycle[port][0] = now;
    }
    if (right) {
        mouse_pressed[port] |= 2;
        mouse_press_cycle[port][1] = now;
    }
}

void sio_mouse_clear_motion(int port) {
    if (good_port(port)) mouse_motion[port][0] = mouse_motion[port][1] = 0;
}

void sio_mouse_clear_input(int port) {
    if (good_port(port)) reset_mouse(port);
}

// Takes effect at the next address byte; an exchange in progress keeps its pad.
void sio_set_pads_swapped(int on) { sio_pads_swapped = on ? 1 : 0; }
int sio_get_pads_swapped(void) { return sio_pads_swapped; }

void sio_set_legacy_cfg(int on) {
    s_legacy_cfg = on ? 1 : 0;
    // The legacy scheme does not use configuration mode, so a pad must not stay in it across the
    // change.
    pad_in_config[0] = pad_in_config[1] = 0;
}

int sio_get_legacy_cfg(void) { return s_legacy_cfg; }

// Brings both ports to one fixed state whatever was set before: a connected digital pad,
// configuration capable, sticks centred and no button pressed.
void sio_netplay_canonicalize_session_pads(void) {
    sio_pads_swapped = 0;
    pad_exchange_reset();
    selected_slot = 0;
    pad_active_logical = 0;
    std::memset(pad_response, 0, sizeof pad_response);
    // The pad exchange was dropped above, so the port must not go on handing bytes to it. An
    // active card keeps its place.
    if (active_device == kDevicePad) active_device = kDeviceNone;
    for (int p = 0; p < 2; ++p) {
        if (pad_device_kind[p] != SIO_DEVICE_PAD) {
            pad_device_kind[p] = SIO_DEVICE_PAD;
            reset_mouse(p);
            guncon_data[p] = kGunconIdle;
            pad_type_req[p] = kNoRequest;
        }
        pad_connected |= uint8_t(1u << p);
        const bool had_request = pad_type_req[p] != kNoRequest;
        const bool was_analog = pad_analog[p] != SIO_PAD_DIGITAL;
        pad_type_req[p] = kNoRequest;
        commit_type(p, SIO_PAD_DIGITAL);
        if (was_analog || had_request) ++s_host_type_generation;
        // Set after commit_type, which on a type change fills the mask from the buttons still held
        // at that point.
        s_port_state[p].pressed_mask = 0;
        store_sticks(p, 0x80, 0x80, 0x80, 0x80);
        pad_buttons[p] = 0xFFFF;
        pad_supports_config[p] = 1;
        pad_in_config[p] = 0;
        analog_mode_locked[p] = 0;
        pad_analog_device[p] = SIO_PAD_ANALOG;
        reset_rumble(p);
    }
}

int sio_get_pad_connected(int port) { return good_port(port) && connected(port) ? 1 : 0; }
int sio_get_pad_analog(int port) { return good_port(port) ? pad_analog[port] : 0; }
int sio_get_pad_config_mode(int port) { return good_port(port) ? pad_in_config[port] : 0; }
int sio_get_pad_config_capable(int port) { return good_port(port) ? pad_supports_config[port] : 0; }
int sio_get_pad_mode_locked(int port) { return good_port(port) ? analog_mode_locked[port] : 0; }
int sio_get_port_device(int port) { return good_port(port) ? pad_device_kind[port] : 0; }
uint32_t sio_get_pad_buttons(void) { return pad_buttons[0]; }
// The value for a bad port has its low 16 bits all released, yet differs from every real reading,
// which is at most 0xFFFF.
uint32_t sio_get_pad_buttons_slot(int port) { return good_port(port) ? pad_buttons[port] : 0xFFFFFFFFu; }

void sio_get_pad_sticks(int port, uint8_t out[4]) {
    if (!out) return;
    if (good_port(port)) std::memcpy(out, pad_stick[port], 4);
    else std::memset(out, 0x80, 4);
}

uint32_t sio_pad_host_type_generation(void) { return s_host_type_generation; }

void sio_get_pad_rumble(int port, uint8_t* small, uint8_t* large) {
    // An unplugged pad reads as motors off. Either output pointer may be null.
    const bool on = good_port(port) && connected(port);
    if (small) *small = on ? pad_rumble_small[port] : 0;
    if (large) *large = on ? pad_rumble_large[port] : 0;
}

void sio_get_pad_jogcon_motor(int port, uint8_t* command, uint8_t* strength) {
    const bool on = good_port(port) && connected(port) && pad_analog[port] == SIO_PAD_JOGCON;
    if (command) *command = on ? pad_jogcon_motor_command[port] : 0;
    if (strength) *strength = on ? pad_jogcon_motor_strength[port] : 0;
}

// Succeeds only for a connected pad in digital type and leaves the output untouched otherwise. A
// changed generation tells the caller that the press counts started again from 0.
int sio_get_resolved_digital_pad(int port, PadPortState* out) {
    if (!good_port(port) || !connected(port) || pad_device_kind[port] != SIO_DEVICE_PAD ||
        pad_analog[port] != SIO_PAD_DIGITAL || !out)
        return 0;
    *out = s_port_state[port];
    return 1;
}

// No multitap is modelled: the setters do nothing and the queries answer 0. Only the analog
// setting below is stored, to be read back.
void sio_set_multitap(int) {}
void sio_set_multitap_port(int, int) {}
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(int) { return 0; }
int sio_pad_on_multitap(int) { return 0; }
void sio_set_multitap_analog(int on) { s_multitap_analog = on ? 1 : 0; }
int sio_get_multitap_analog(void) { return s_multitap_analog; }

}  // extern "C"
