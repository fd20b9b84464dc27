// local_mouse.cpp — the local mouse policy and its SDL glue (see local_mouse.h).
#include "runtime/host/local_mouse.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>

#include "runtime/core/host_overlay.h"
#include "runtime/core/pad_external_input.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/host/command_line.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/mod_pad_sources.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/state/rewind.h"
#include "runtime/ui/capture.h"
#include "runtime/host/menu_loops.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/osd.h"

namespace psx {

namespace {
constexpr uint64_t kFreshNs = 250000000ull;
}

bool LocalMousePolicy::install(const VUDEdeMousePolicy* r) {
    if (installed() || !r || r->struct_size != 32 || r->hold > 2 || !r->allow || !r->event || !r->sample) return false;
    spec = *r;
    reset();
    return true;
}

void LocalMousePolicy::clear() {
    reset();
    spec = VUDEdeMousePolicy{};
    host = LocalMouseHost{};
    last_update_ns = last_event_ns = horizon_ns = 0;
    updated = has_last_event = captured = hold_down = hold_latched = left_down = click_pending = hold_active = false;
    bound_notice_shown = failed_notice_shown = persistent = across_transitions = suspended = false;
    gap_ = false;
}

bool LocalMousePolicy::persistent_capture(bool on) {
    if (!installed()) return false;
    reset();
    persistent = on;
    return true;
}

bool LocalMousePolicy::capture_across_transitions(bool on) {
    if (!installed()) return false;
    reset();
    across_transitions = on;
    return true;
}

void LocalMousePolicy::dispatch(uint32_t kind, uint64_t t, double x, double y) {
    if (!installed()) return;
    const VUDEdeMouseEvent e{32, kind, t, x, y};
    spec.event(&e);
}

void LocalMousePolicy::reset() {
    if (captured && capture) capture(user, false);
    suspended = hold_active = has_last_event = captured = false;
    horizon_ns = last_update_ns;
    hold_latched = hold_down;
    dispatch(0, 0, 0, 0);
}

int LocalMousePolicy::hold_control() const {
    return spec.hold == 1 ? kMouseRight : spec.hold == 2 ? kMouseLeftAlt : kMouseNone;
}

bool LocalMousePolicy::capture_allowed() const {
    return installed() && host.active && host.focused && host.valid && host.analog && !host.stick_active;
}

bool LocalMousePolicy::allowed() const { return capture_allowed() && !host.start_held && spec.allow(host.buttons) != 0; }

void LocalMousePolicy::suspend() {
    horizon_ns = last_update_ns;
    has_last_event = hold_active = false;
    hold_latched = hold_down;
    if (!suspended) dispatch(0, 0, 0, 0);
    suspended = true;
}

void LocalMousePolicy::resume(uint64_t now) {
    horizon_ns = now;
    has_last_event = false;
    suspended = false;
}

void LocalMousePolicy::fallback() {
    if (keep() && capture_allowed())
        suspend();
    else
        reset();
}

bool LocalMousePolicy::fresh_no_release(uint64_t t, uint64_t now) const {
    return t <= now && t >= horizon_ns && now - t <= kFreshNs && (!has_last_event || t >= last_event_ns);
}

bool LocalMousePolicy::valid_time(uint64_t t, uint64_t now) {
    if (!fresh_no_release(t, now)) {
        reset();
        return false;
    }
    last_event_ns = t;
    has_last_event = true;
    return true;
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost& view) {
    gap_ = updated && (now < last_update_ns || now - last_update_ns > kFreshNs);
    last_update_ns = now;
    updated = true;
    host = view;
    if (keep() && captured && capture_allowed()) {
        if (allowed() && !gap_) {
            if (suspended) resume(now);
        } else {
            suspend();
        }
    } else if (!(allowed() && !gap_)) {
        reset();
    }
    if (host.hold_bound) {
        if (!bound_notice_shown && notice) notice(user, "Mouse hold disabled: control is bound to P1");
        bound_notice_shown = true;
        if (captured && !hold_latched) {
            hold_latched = true;
            if (hold_active) {
                hold_active = false;
                dispatch(4, 0, 0, 0);
                if (now > last_event_ns) last_event_ns = now;
                has_last_event = true;
            }
        }
    } else {
        bound_notice_shown = false;
    }
}

bool LocalMousePolicy::control(uint64_t t, uint64_t now, int c, bool down, bool repeat) {
    if (c == kMouseLeft && down) {
        const bool was_down = left_down;
        left_down = true;
        if (repeat || was_down || captured) return false;
        if (!allowed()) return false;
        if (!valid_time(t, now)) return false;
        if (suppress) suppress(user, kMouseLeft);
        click_pending = true;
        if (!capture || !capture(user, true)) {
            if (capture) capture(user, false);
            reset();
            if (!failed_notice_shown && notice) notice(user, "Mouse capture failed; native controls remain active");
            failed_notice_shown = true;
            return true;
        }
        captured = true;
        hold_latched = hold_down;
        dispatch(1, t, 0, 0);
        return true;
    }
    if (c == kMouseLeft) {
        left_down = false;
        const bool r = click_pending;
        click_pending = false;
        if (!captured) {
            if (r) reset();
            return r;
        }
        const bool usable = allowed();
        if (persistent && (usable || (keep() && capture_allowed()))) {
            if (t != 0 && (!across_transitions || t >= horizon_ns)) valid_time(t, now);
            return r;
        }
        const bool was_fresh = t != 0 && fresh_no_release(t, now);
        const bool no_gap = !gap_;
        reset();
        if (!persistent && usable && was_fresh && no_gap) horizon_ns = t;
        return r;
    }
    const int hold = hold_control();
    if (hold != kMouseNone && c == hold) {
        if (down) {
            const bool was_down = hold_down;
            hold_down = true;
            if (captured && allowed() && !repeat && !was_down && !host.hold_bound && !hold_latched && valid_time(t, now)) {
                hold_active = true;
                dispatch(3, t, 0, 0);
            }
            return false;
        }
        hold_down = hold_latched = false;
        if (captured && hold_active) {
            hold_active = false;
            dispatch(4, 0, 0, 0);
            const uint64_t tt = (t > now || now - t > kFreshNs) ? last_update_ns : t;
            if (tt > last_event_ns) last_event_ns = tt;
            has_last_event = true;
        }
        return false;
    }
    if (c == kMouseEscape && down && captured) {
        if (suppress) suppress(user, kMouseEscape);
        reset();
        return true;
    }
    return false;
}

void LocalMousePolicy::sync_left(uint64_t now, bool physically_down) {
    if (!physically_down && left_down) control(0, now, kMouseLeft, false, false);
}

void LocalMousePolicy::motion(uint64_t t, uint64_t now, double dx, double dy) {
    if (!captured) return;
    if (!allowed()) {
        fallback();
        return;
    }
    if (across_transitions && t < horizon_ns) return;
    const bool ok = std::isfinite(dx) && std::isfinite(dy) && std::fabs(dx) <= 1e9 && std::fabs(dy) <= 1e9 &&
                    fresh_no_release(t, now);
    if (!ok) {
        reset();
        return;
    }
    last_event_ns = t;
    has_last_event = true;
    if (dx != 0 || dy != 0) dispatch(2, t, dx, dy);
}

bool LocalMousePolicy::wheel(uint64_t t, uint64_t now, double x, double y) {
    if (!captured || !capture_allowed() || host.start_held) return false;
    if (spec.allow(host.buttons) == 0 || !std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6 ||
        std::fabs(y) > 1e6 || (x == 0 && y == 0))
        return false;
    if (!fresh_no_release(t, now)) {
        reset();
        return false;
    }
    last_event_ns = t;
    has_last_event = true;
    dispatch(5, t, x, y);
    return true;
}

void LocalMousePolicy::sample(uint64_t now, uint8_t* rx, uint8_t* ry) {
    if (!captured) return;
    if (!allowed()) {
        fallback();
        return;
    }
    VUDEdeMouseSample s{16, 0, 0x80, 0x80};
    spec.sample(now, &s);
    if (s.struct_size != 16 || s.use > 1 || s.x > 255 || s.y > 255) {
        reset();
        return;
    }
    if (s.use == 1) {
        if (rx) *rx = uint8_t(s.x);
        if (ry) *ry = uint8_t(s.y);
    }
}

}  // namespace psx

namespace {

SDL_Window* window_;
psx::LocalMouseHost host_;

int control_code(int control) {
    switch (control) {
    case psx::kMouseEscape: return SDL_SCANCODE_ESCAPE;
    case psx::kMouseLeftAlt: return SDL_SCANCODE_LALT;
    case psx::kMouseNone: return 0;
    default: return 512 + control;  // mouse buttons 1..5
    }
}

bool glue_capture(void*, bool on) {
    if (!window_) return !on;
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}
void glue_suppress(void*, int control) { psx_keybinds_suppress_control(1, control_code(control)); }
void glue_notice(void*, const char* text) { host_osd_push(text, 2000); }

void glue_update(uint64_t now) {
    psx::LocalMousePolicy& p = local_mouse_policy();
    const Uint32 flags = window_ ? SDL_GetWindowFlags(window_) : 0;
    host_.focused = window_ && SDL_GetKeyboardFocus() == window_ && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
    host_.hold_bound = 0;
    if (const int hold = p.hold_control(); hold != psx::kMouseNone) {
        const int code = control_code(hold);
        for (int i = 0; i < 24; ++i)
            if (psx_keybinds_get_button(1, i) == code || psx_keybinds_get_button_alt(1, i) == code) host_.hold_bound = 1;
    }
    p.update(now, host_);
}

bool glue_control(uint64_t t, uint64_t now, int control, bool down, bool repeat) {
    const int code = control_code(control);
    const bool suppressed = psx_keybinds_control_suppressed(1, code) != 0;
    if (!down) psx_keybinds_release_control(1, code);
    return local_mouse_policy().control(t, now, control, down, repeat) || suppressed;
}

uint64_t now_ns() { return SDL_GetTicks64() * 1000000ull; }

bool is_game_window(uint32_t window_id) { return window_ && SDL_GetWindowID(window_) == window_id; }

}  // namespace

psx::LocalMousePolicy& local_mouse_policy(void) {
    static psx::LocalMousePolicy policy = [] {
        psx::LocalMousePolicy p;
        p.capture = glue_capture;
        p.suppress = glue_suppress;
        p.notice = glue_notice;
        return p;
    }();
    return policy;
}

extern "C" {

int psx_mod_set_local_mouse_policy(const VUDEdeMousePolicy* policy) {
    if (local_mouse_policy().install(policy)) return 1;
    std::fprintf(stderr,
                 "vessik: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
                 "registered)\n",
                 policy ? policy->struct_size : 0u, 32u);
    return 0;
}

int psx_mod_set_local_mouse_persistent_capture(uint32_t on) {
    return on <= 1 && local_mouse_policy().persistent_capture(on == 1) ? 1 : 0;
}

int psx_mod_set_local_mouse_capture_across_transitions(uint32_t on) {
    return on <= 1 && local_mouse_policy().capture_across_transitions(on == 1) ? 1 : 0;
}

bool psx_local_mouse_installed(void) { return local_mouse_policy().installed(); }

void psx_local_mouse_clear(void) {
    local_mouse_policy().clear();
    host_ = psx::LocalMouseHost{};
    window_ = nullptr;
}

void psx_local_mouse_reset(void) {
    local_mouse_policy().reset();
    host_.valid = host_.analog = 0;
}

void psx_local_mouse_begin(SDL_Window* window, bool live) {
    psx::LocalMousePolicy& p = local_mouse_policy();
    if (!p.installed()) return;
    if (window_ && window_ != window) p.reset();
    window_ = window;
    host_.active = live ? 1 : 0;
    const uint64_t now = now_ns();
    glue_update(now);
    p.sync_left(now, (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0);
    const int hold = p.hold_control();
    if (hold == psx::kMouseRight && !(SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK))
        p.control(0, now, hold, false, false);
    if (hold == psx::kMouseLeftAlt) {
        const Uint8* keys = SDL_GetKeyboardState(nullptr);
        if (!keys || !keys[SDL_SCANCODE_LALT]) p.control(0, now, hold, false, false);
    }
}

bool psx_local_mouse_event(const SDL_Event* e) {
    if (!e) return false;
    psx::LocalMousePolicy& p = local_mouse_policy();
    if (!p.installed()) {
        int code = 0;
        bool press = false;
        if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
            code = e->button.button >= 1 && e->button.button <= 5 ? 512 + e->button.button : 0;
            press = e->type == SDL_MOUSEBUTTONDOWN;
        } else if (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) {
            code = e->key.keysym.scancode;
            press = e->type == SDL_KEYDOWN;
        }
        const bool suppressed = code && psx_keybinds_control_suppressed(1, code);
        if (code && !press) psx_keybinds_release_control(1, code);
        return suppressed;
    }
    const uint64_t now = now_ns(), t = uint64_t(e->common.timestamp) * 1000000ull;
    glue_update(now);
    switch (e->type) {
    case SDL_WINDOWEVENT:
        if (is_game_window(e->window.windowID) &&
            (e->window.event == SDL_WINDOWEVENT_HIDDEN || e->window.event == SDL_WINDOWEVENT_MINIMIZED ||
             e->window.event == SDL_WINDOWEVENT_FOCUS_LOST))
            p.reset();
        return false;
    case SDL_MOUSEMOTION:
        if (is_game_window(e->motion.windowID) && e->motion.which != SDL_TOUCH_MOUSEID)
            p.motion(t, now, double(e->motion.xrel), double(e->motion.yrel));
        return false;
    case SDL_MOUSEWHEEL:
        if (is_game_window(e->wheel.windowID)) {
            const double s = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
            return p.wheel(t, now, e->wheel.preciseX * s, e->wheel.preciseY * s);
        }
        return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = e->type == SDL_MOUSEBUTTONDOWN;
        if (e->button.which == SDL_TOUCH_MOUSEID || e->button.button < 1 || e->button.button > 5) return false;
        if (down && !is_game_window(e->button.windowID)) return false;
        if (!window_) return false;
        return glue_control(t, now, e->button.button, down, false);
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int sc = e->key.keysym.scancode;
        if (!is_game_window(e->key.windowID) || (sc != SDL_SCANCODE_ESCAPE && sc != SDL_SCANCODE_LALT)) return false;
        return glue_control(t, now, sc == SDL_SCANCODE_ESCAPE ? psx::kMouseEscape : psx::kMouseLeftAlt,
                            e->type == SDL_KEYDOWN, e->key.repeat != 0);
    }
    default:
        return false;
    }
}

void psx_local_mouse_pad(bool valid, bool analog, uint16_t buttons, uint8_t* rx, uint8_t* ry) {
    psx::LocalMousePolicy& p = local_mouse_policy();
    if (!p.installed()) return;
    host_.valid = valid;
    host_.analog = analog;
    host_.stick_active = (rx && *rx != 0x80) || (ry && *ry != 0x80);
    host_.buttons = buttons;
    host_.start_held = (buttons & 0x0008) == 0;
    const uint64_t now = now_ns();
    glue_update(now);
    p.sample(now, rx, ry);
}

bool local_mouse_live(int input_override) {
    PadExtLiveConditions c{};
    c.player_negative = input_override >= 0;
    c.local_mouse_suppressed = g_headless != 0;
    c.netplay_active = psx_netplay_active() != 0;
    c.resimulating = psx_netplay_is_resimulating() != 0;
    c.selfcheck_input_lock = psx_selfcheck_input_locked() != 0;
    c.selfcheck_resimulating = psx_selfcheck_resim_active() != 0;
    c.suppressed_a = g_psx_render_pass_active != 0;
    c.suppressed_b = savestate_menu_open() != 0;
    c.rewind_open = psx_rewind_is_open() != 0;
    c.savestate_input_guard = pad_ext_guard_active(nullptr) != 0;
    c.ui_capture = psx_host_ui_capture_active() != 0;
    return pad_ext_live(&c) != 0;
}

void local_mouse_frame_begin(int input_override) {
    constexpr int kMouseDevice = 3;
    const bool live = !psx_capture_requested() && g_players[0].device != kMouseDevice &&
                      g_players[1].device != kMouseDevice && local_mouse_live(input_override);
    psx_local_mouse_begin(sdl_window, live);
}

}  // extern "C"
