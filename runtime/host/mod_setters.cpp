// mod_setters.cpp — the mod interface's host setters and pad readers (see mod_setters.h).
#include "runtime/host/mod_setters.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/mod_controller_source.h"
#include "runtime/core/mod_pad_transform.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/host_events.h"
#include "runtime/host/host_frame.h"
#include "runtime/host/player_choices.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/rumble.h"
#include "libs/input/effects.h"
#include "runtime/host/session.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_session.h"

extern "C" {

// Minus one marks "no mod has chosen", since 0 is a value the setters accept for the filter, the
// load settings and the disc divisor. Setters check their arguments, then store here.
int g_mod_texfilter = -1;
bool g_video_texfilter_from_env = false;
int g_video_texfilter = 0;
int g_mod_load_wall_multiplier = -1, g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1, g_mod_disc_instant_rate = -1;
int g_mod_vsync_forced_off = 0;
bool s_digital_pad_injected_frame = false;

}  // extern "C"

std::string g_bezel_path;

namespace {

// Not narrower than 4:3, both terms 1..99.
bool aspect_valid(uint32_t num, uint32_t den) {
    // Cross-multiplied test for num/den >= 4/3: 16:9 gives 48 >= 36 and passes, 4:3 gives 12 >= 12
    // and passes, 5:4 gives 15 >= 16 and fails. The range checks come first, so den is not zero
    // and the products stay small.
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3u >= den * 4u;
}

void force_vsync_off() {
    g_video_vsync = 0;
    g_mod_vsync_forced_off = 1;
    mod_runtime_note_vsync_forced_off();
}

// Whether port 1's console pad is the one local digital pad nobody else shapes.
bool digital_pad_source(uint32_t port, PadPortState* pad) {
    // Evaluated left to right, so the pad is fetched only once every exclusion has passed. A
    // controller policy or mode override set for player 0 therefore also stops
    // psx_mod_read_digital_pad.
    return !s_digital_pad_injected_frame && port == 0 && g_offline_pad_count == 1 && !sio_get_multitap() &&
           !mod_controller_source_present(0) && !g_mod_controller_policy[0].callback &&
           g_mod_controller_mode_override[0] < 0 && mod_pad_transform_initial_type(0) == 0xFFFFFFFFu &&
           sio_get_resolved_digital_pad(0, pad);
}

// Takes the current press counts as the new baseline, so presses made before this call are
// dropped, not delivered late. Returns 0 because the caller's output word is not written; the next
// frame's call can then be in step.
int resync(VUDEdeDigitalPadState* s, const PadPortState& pad, uint32_t initial, uint64_t frame) {
    s->generation = pad.generation;
    std::memcpy(s->press_counts, pad.press_count, sizeof s->press_counts);
    std::memset(s->pending, 0, sizeof s->pending);
    s->buttons = initial & 0xFFFFu;
    s->valid = 1;
    s->last_frame = frame;
    s->struct_size = sizeof(VUDEdeDigitalPadState);
    return 0;
}

}  // namespace

extern "C" {

void psx_mod_set_texture_filter(uint32_t filter) {
    if (filter > 2) return;
    // Recorded even when the environment's filter wins: with an environment filter of 0 and a mod
    // asking for 2, this holds 2 while the renderer gets 0.
    g_mod_texfilter = int(filter);
    // The environment's filter keeps precedence; the player's own request is applied by the session.
    gr_set_texture_filter(g_video_texfilter_from_env ? g_video_texfilter : int(filter));
}

int psx_mod_allow_direct_shortcut(uint32_t slot) {
    if (slot > 3) return 0;
    // Permissions add up over calls: slots 0 and 2 give mask 5.
    g_direct_shortcut_allowed |= 1u << slot;
    return 1;
}

int psx_presentation_fast_forward(void) { return s_presentation_fast_forward; }

int psx_mod_set_widescreen_hud_size(uint32_t proportional) {
    if (proportional > 1) return 0;
    gpu_ws_set_auto_ui_proportional(int(proportional));
    return 1;
}

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
    if (!aspect_valid(num, den)) {
        std::fprintf(stderr, "vessik: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_aspect_num = int(num);
    g_video_aspect_den = int(den);
    // A fixed aspect ends adaptive mode, so whichever aspect setter ran last decides.
    g_ws_adaptive_view = false;
    gr_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    std::printf("vessik: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den) {
    // 0:0 asks for no upper limit. It must be tested before aspect_valid, which refuses zero
    // terms.
    if (num == 0 && den == 0) {
        g_ws_adaptive_view = true;
        g_ws_adaptive_max_num = g_ws_adaptive_max_den = 0;
        std::printf("vessik: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
                    "limit)\n",
                    g_video_aspect_num, g_video_aspect_den);
        return 1;
    }
    if (!aspect_valid(num, den)) {
        std::fprintf(stderr, "vessik: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
        return 0;
    }
    g_ws_adaptive_view = true;
    // Only the widest allowed shape is stored; the current aspect stays as the starting one.
    g_ws_adaptive_max_num = int(num);
    g_ws_adaptive_max_den = int(den);
    std::printf("vessik: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                g_video_aspect_num, g_video_aspect_den, num, den);
    return 1;
}

int psx_mod_set_native_vblank_rate(uint32_t fps) {
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "vessik: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    g_mod_native_vblank_rate = true;
    // Zero means uncapped and is stored as a period of 0. Returning here also keeps the division
    // below from seeing a zero rate.
    if (fps == 0) {
        g_frame_period_ms = g_guest_frame_period_ms = 0;
        force_vsync_off();
        std::printf("vessik: mod selected uncapped native guest VBlank pacing\n");
        return 1;
    }
    const double period = 1000.0 / fps;
    // Both periods take the same value; 120 FPS gives 8.3333 ms.
    g_frame_period_ms = g_guest_frame_period_ms = period;
    if (fps != 60) force_vsync_off();
    std::printf("vessik: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, period);
    return 1;
}

// Frame interpolation is part of the interface but not offered.
int psx_mod_set_frame_interpolation(uint32_t) { return 0; }
int psx_mod_set_frame_interpolation_blend(uint32_t) { return 0; }
int psx_mod_set_frame_interpolation_source(uint32_t) { return 0; }

int psx_mod_set_auto_skip_fmv(uint32_t on) {
    if (on > 1) {
        std::fprintf(stderr, "vessik: mod rejected invalid auto-skip-FMV value %d\n", int(on));
        return 0;
    }
    g_auto_skip_fmv = int(on);
    std::printf("vessik: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

int psx_mod_set_host_rumble(uint32_t port, uint32_t small, uint32_t large) {
    if (port > 1) return 0;
    uint32_t source = port;
    // In netplay a request for the other seat, or from a replayed frame, is answered as accepted
    // but dropped. Otherwise the guest port is mapped to the physical pad feeding the local seat:
    // port 1 fed by input player 0 rumbles pad 0.
    if (psx_netplay_active()) {
        // Only the local seat's own pad rumbles, and never for re-simulated frames.
        if (psx_netplay_is_resimulating() || int(port) != psx_netplay_local_port()) return 1;
        source = psx_netplay_input_player() == 1 ? 1 : 0;
    }
    HvinHaptics* h = controller_haptics();
    if (!h) return 0;
    constexpr uint32_t kModLayer = 1;  // layer 0 carries the game's own rumble
    constexpr int32_t kTimedInFrames = 1;
    constexpr uint64_t kRequestFrames = 8;
    // Scales 0..255 to the full 16-bit range: 128 becomes 32896 and 255 becomes 65535. Without the
    // clamp, 256 would give 65792 and wrap to a faint 256.
    const uint16_t low = uint16_t((large < 255 ? large : 255) * 257);
    // The small motor is on or off, so any value but zero means full strength.
    const uint16_t high = small ? 0xFFFF : 0;
    hvin_haptics_set(h, source, kModLayer, low, high, kTimedInFrames, g_rumble_vblank, kRequestFrames);
    return 1;
}

int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !*path) {
        std::fprintf(stderr, "vessik: mod rejected empty bezel artwork path\n");
        return 0;
    }
    // The text is copied, so the caller's buffer need not outlive the call.
    g_bezel_path = path;
    player_renderer_for_run(1);  // bezels are drawn by the OpenGL presenter
    std::printf("vessik: mod selected bezel artwork %s\n", path);
    return 1;
}

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "vessik: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                     release_frames);
        return 0;
    }
    // Both limits were checked first, so a refused call changes neither value.
    g_mod_load_wall_multiplier = int(multiplier);
    g_mod_load_release_frames = int(release_frames);
    return 1;
}

int psx_mod_set_disc_speed(uint32_t divisor, uint32_t budget) {
    // A divisor from 1 to 1024 selects divided speed and ignores the budget: (4, 100) stores
    // divisor 4 and clears the instant rate to -1.
    if (divisor >= 1 && divisor <= 1024) {
        g_mod_disc_speed_divisor = int(divisor);
        g_mod_disc_instant_rate = -1;
        return 1;
    }
    // Divisor 0 selects the instant mode and needs a budget: (0, 16) is stored, (0, 0) is refused.
    if (divisor == 0 && budget >= 1 && budget <= 256) {
        g_mod_disc_speed_divisor = 0;
        g_mod_disc_instant_rate = int(budget);
        return 1;
    }
    std::fprintf(stderr, "vessik: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor, budget);
    return 0;
}

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
    if (player > 1 || mode < 1 || mode > 2) {
        std::fprintf(stderr, "vessik: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    g_mod_controller_mode_override[player] = int(mode);
    return 1;
}

int psx_mod_set_controller_presentation_policy(uint32_t player, PsxControllerPolicyFn callback,
                                               uint32_t initial_mode, uint32_t config_capable) {
    if (player > 1 || !callback || initial_mode < 1 || initial_mode > 2) {
        std::fprintf(stderr, "vessik: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    // The callback pointer is kept, so it must stay callable until another policy replaces it or
    // mod_setters_reset clears it.
    g_mod_controller_policy[player] = {callback, int(initial_mode), config_capable != 0 ? 1 : 0};
    return 1;
}

int psx_mod_read_local_pad_sticks(uint32_t port, uint8_t out[4]) {
    if (!out) return 0;
    // Centred sticks are written before any refusal, so a caller that ignores the result still
    // reads a neutral pad.
    std::memset(out, 0x80, 4);
    if (psx_netplay_active() || psx_netplay_is_resimulating() || port > 1) return 0;
    // The player devices are not sampled by this build yet: no local stick can be read.
    return 0;
}

int psx_mod_read_digital_pad(uint32_t port, VUDEdeDigitalPadState* s, uint32_t initial, uint32_t* out) {
    // The caller must set struct_size before the first call; an otherwise zeroed state then has
    // valid 0 and leads to a resync.
    if (!s || s->struct_size != sizeof(VUDEdeDigitalPadState) || !out) return 0;
    PadPortState pad{};
    if (!digital_pad_source(port, &pad)) {
        // Clearing valid forces a resync once the pad qualifies again. The size is put back
        // because the next call would be refused without it.
        std::memset(s, 0, sizeof *s);
        s->struct_size = sizeof(VUDEdeDigitalPadState);
        return 0;
    }
    const uint64_t f = s_frame_count;
    // The order matters: last_frame <= f is tested before the unsigned subtraction, which would
    // wrap if the frame counter had gone back. A skipped frame or a new generation also breaks
    // step.
    const bool in_step = s->valid == 1 && s->generation == pad.generation && s->last_frame <= f && f - s->last_frame <= 1;
    if (!in_step) return resync(s, pad, initial, f);
    // A second call in the same frame repeats the answer without using up another queued press.
    if (f == s->last_frame) {
        *out = s->buttons;
        return 1;
    }
    uint32_t delta[16];
    for (int i = 0; i < 16; ++i) {
        // Unsigned subtraction stays right when a counter wraps: 1 minus 0xFFFFFFFF is 2.
        delta[i] = pad.press_count[i] - s->press_counts[i];
        // All buttons are checked before the state changes, so an overflow never leaves it half
        // updated. With 3 pending and 2 new presses the total is 5, and the whole queue is dropped
        // by a resync.
        if (delta[i] > 4 || s->pending[i] + delta[i] > 4) return resync(s, pad, initial, f);
    }
    uint32_t mask = 0;
    for (int i = 0; i < 16; ++i) {
        const uint32_t bit = 1u << i;
        // Two quick taps seen in one frame, button already up, play out over four frames: pressed
        // (1 left), released, pressed (0 left), released.
        const uint32_t t = s->pending[i] + delta[i];
        const bool now = (pad.pressed_mask & bit) != 0;
        s->press_counts[i] = pad.press_count[i];
        s->pending[i] = t;
        if (!(s->buttons & bit)) {
            if (t == 0) {
                // Held with no counted press, as when the resync's initial word lacked the button:
                // shown as down without touching the queue.
                if (now) mask |= bit;
            } else {
                mask |= bit;
                s->pending[i] = t - 1;  // one queued press delivered
            }
        } else if (t == 0 && now) {
            // A button stays down only while nothing is queued; otherwise it must drop for a
            // frame.
            mask |= bit;
        }
        // Set before with presses queued: reported released this frame so the next edge shows.
    }
    // The reported word, not the physical one, is what the next frame compares with; the press and
    // release alternation depends on it.
    s->buttons = mask;
    s->last_frame = f;
    *out = mask;
    return 1;
}

void mod_setters_reset(void) {
    g_mod_texfilter = -1;
    g_direct_shortcut_allowed = 0;
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    // Negative overrides and the empty policies below are what digital_pad_source requires before
    // port 0 can be read again.
    g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
    g_mod_controller_policy[0] = g_mod_controller_policy[1] = PsxModControllerPolicy{};
    g_bezel_path.clear();
}

}  // extern "C"
