// mod_pad_sources.cpp — the external-pad resolver's host callbacks (see mod_pad_sources.h).
#include "runtime/host/mod_pad_sources.h"

#include <SDL.h>

#include "runtime/core/mod_controller_source.h"
#include "runtime/core/mod_pad_transform.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/sio.h"
#include "runtime/host/command_line.h"
#include "runtime/host/host_events.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/local_mouse.h"
#include "runtime/host/pad_capture.h"

extern "C" {

int pad_ext_guard_active(void*) { return savestate_input_guard_active(); }

// A null frame returns 0 before any capture happens. The resolver's neutral flag is passed
// straight into the slot view, so a neutral request still goes through the capture.
int pad_ext_capture_local(void*, uint32_t port, PsxNetPad* frame, int neutral) {
    return frame && capture_pad_slot_view(int(port), frame, neutral != 0, false) ? 1 : 0;
}

// Reads the same slot view as pad_ext_capture_local, but never asks for a neutral one and passes
// true as the last argument. A port above 1 or a failed capture returns 0 with the outputs
// untouched; either output may be null.
int pad_ext_host_pad(void*, uint32_t port, uint16_t* buttons, uint8_t axes[4]) {
    if (port > 1) return 0;
    PsxNetPad f{};
    if (!capture_pad_slot_view(int(port), &f, false, true)) return 0;
    if (buttons) *buttons = f.buttons;
    if (axes)
        for (int i = 0; i < 4; ++i) axes[i] = f.axes[i];
    return 1;
}

int pad_ext_source_sample(void*, uint32_t port, VUDEdeControllerState* state, int* released) {
    return mod_controller_source_sample(port, state, released);
}

void pad_ext_source_release(void*, uint32_t port, PsxNetPad* frame) {
    // Runs before the null check, so the port's pad profile is asserted even when the caller wants
    // no frame. The returned profile also decides the pad type below: 1 gives type 1, anything
    // else type 0, with no button pressed and the sticks centred.
    const int base = assert_sio_pad_profile(int(port), port == 0 && dev_any_input_enabled());
    if (!frame) return;
    *frame = PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, uint8_t(base == 1 ? 1 : 0), 1};
}

void pad_ext_source_resolve(void*, uint32_t port, const VUDEdeControllerState* t, int neutral, PsxNetPad* f) {
    if (!t || !f || port > 1) return;
    const int s = int(port);
    const uint8_t sticks[4] = {uint8_t(t->lx), uint8_t(t->ly), uint8_t(t->rx), uint8_t(t->ry)};
    // With no source connected, the state is copied through unresolved, the frame is marked
    // invalid and the port is unplugged. No mode policy runs on this path.
    if (!mod_controller_source_connected(port)) {
        f->buttons = uint16_t(t->buttons);
        for (int i = 0; i < 4; ++i) f->axes[i] = sticks[i];
        f->pad_type = t->analog ? 1 : 0;
        f->valid = 0;
        sio_set_pad_connected(s, 0);
        return;
    }
    for (int i = 0; i < 4; ++i) f->axes[i] = sticks[i];
    f->valid = 1;
    // A multitap with analog switched off forces mode 2 and also shuts out the mod's mode
    // override. For example, pad_mode 1 with an override of 1 still ends as d = 2, and the frame
    // below becomes digital.
    const bool digital_tap = sio_pad_on_multitap(s) && !sio_get_multitap_analog();
    int d = digital_tap ? 2 : g_players[s].pad_mode;
    if (g_mod_controller_mode_override[s] >= 0 && !digital_tap) d = g_mod_controller_mode_override[s];
    // A source that is not analog is offered as mode 2 whatever the player or override chose.
    const int offered = t->analog ? d : 2;
    PadSources src{};
    src.player = g_players[s].device != 0;
    src.keyboard = s == 1 || !steam_desktop_echo_guard();
    src.dev = s == 0 && dev_any_input_enabled();
    const int r = controller_policy_resolve_mode(s, s + 1, offered, src, g_players[s], f->buttons, f->axes);
    // Sticks survive only when the source is analog, the multitap allows it and the policy settled
    // on mode 1. Otherwise they are centred, so a digital frame carries no stale deflection.
    if (!t->analog || digital_tap || r != 1) {
        f->pad_type = 0;
        for (uint8_t& a : f->axes) a = 0x80;
    } else {
        f->pad_type = 1;
    }
    // Blanking comes after the mode was resolved, so a neutral frame keeps its pad type and the
    // port stays connected; only sticks and buttons are wiped.
    if (neutral) {
        for (uint8_t& a : f->axes) a = 0x80;
        f->buttons = 0xFFFF;
    }
    sio_set_pad_connected(s, 1);
    const PsxModControllerPolicy& pol = g_mod_controller_policy[s];
    // A policy with a callback states its own capability; without one, it follows the offered
    // mode, not the resolved one.
    sio_set_pad_config_capable(s, pol.callback ? pol.config_capable : offered != 2);
}

void pad_ext_mouse_reset(void*) { psx_local_mouse_reset(); }

void pad_ext_mouse_fold(void*, uint8_t valid, uint8_t analog, uint16_t buttons, uint8_t* x, uint8_t* y) {
    psx_local_mouse_pad(valid != 0, analog != 0, buttons, x, y);
}

void pad_ext_host_extras(void*, uint32_t port, uint32_t* flags, uint32_t* l2, uint32_t* r2) {
    // Bit 1 means a pad is present, 2 that the left trigger was read, 4 the right. A pad with only
    // a left trigger gives 3 and r2 = 0. A headless pad on port 0 takes precedence and sets all
    // three; ports above 1 report zeros.
    uint32_t f = 0, a = 0, b = 0;
    DebugHostPad pad{};
    if (port == 0 && host_headless_pad(&pad)) {
        f = 7;
        a = pad.l2;
        b = pad.r2;
    } else if (port <= 1) {
        const PlayerInput& p = g_players[port];
        SDL_GameController* gc = reinterpret_cast<SDL_GameController*>(p.gamepad);
        if (p.device == 2 && gc) {
            f = 1;
            if (SDL_GameControllerHasAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) {
                f |= 2;
                a = trigger_to_u8(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
            }
            if (SDL_GameControllerHasAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) {
                f |= 4;
                b = trigger_to_u8(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
            }
        }
    }
    if (flags) *flags = f;
    if (l2) *l2 = a;
    if (r2) *r2 = b;
}

int pad_ext_pad_transform(void*, uint32_t port, const VUDEdePadFrame* frame, const VUDEdePadOutput* previous,
                          VUDEdePadOutput* out) {
    return mod_pad_transform_run(port, frame, previous, out);
}

PadExtOps pad_ext_host_ops(void) {
    // The initialiser is positional, so this order must match the fields of PsxExtOps'
    // declaration; the host pad callback comes last.
    return PadExtOps{nullptr,
                     pad_ext_guard_active,
                     pad_ext_capture_local,
                     pad_ext_source_sample,
                     pad_ext_source_release,
                     pad_ext_source_resolve,
                     pad_ext_mouse_reset,
                     pad_ext_mouse_fold,
                     pad_ext_host_extras,
                     pad_ext_pad_transform,
                     pad_ext_host_pad};
}

}  // extern "C"
