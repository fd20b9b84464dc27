// video_live.cpp — live video settings (see video_live.h).
#include "runtime/host/video_live.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

#include "runtime/config/config_values.h"
#include "runtime/config/user_settings.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/game_window.h"
#include "runtime/host/player_choices.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"
#include "runtime/netplay/netplay_hooks.h"

namespace {

PsxHostVideoSettings s_boot;
bool s_boot_valid;
std::mutex s_applied_mutex;
int s_applied_ir, s_applied_ss;
std::atomic<bool> s_live_capable{false}, s_live_failed{false};
std::atomic<bool> s_saved{true};
int s_frame_generation, s_render_thread, s_present_thread;

// The renderer presenting in the window changes its internal scale while the game runs.
bool live_capable() {
    return game_window_presenter() && gr_offers(GPU_SLOT(set_internal_scale_live)) &&
           gr_option(GPU_OPTION_INTERNAL_SCALE_LIVE, 0) != 0;
}

// The renderer presenting in the window generates frames (it counts them).
bool generates_frames() { return game_window_presenter() && gr_offers(GPU_SLOT(frame_gen_counts)); }

int effective_ir() { return g_video_dynres ? -2 : g_video_internal_res; }

// Internal resolution and supersampling on the running renderer; false when it cannot change them
// live (the request then waits for a restart).
bool apply_resolution(const PsxHostVideoSettings& wanted, const PsxHostVideoSettings& now) {
    // A resolution chosen anew says whether dynamic resolution goes with it ("auto"); none (0) or
    // the same one, as when only supersampling changed, keeps both as they are.
    if (wanted.internal_resolution != 0 && wanted.internal_resolution != now.internal_resolution) {
        g_video_internal_res = wanted.internal_resolution;
        g_video_dynres = wanted.internal_resolution == -2;
    }
    if (wanted.supersampling >= 1000 && wanted.supersampling <= 4000) g_video_ss_milli = wanted.supersampling;
    const bool capable = live_capable();
    s_live_capable = capable;
    const int scale_before = g_video_scale;
    if (capable) {
        const int physical = psx_sdl_display_pixel_height(nullptr);
        const int lines = g_video_match_max_lines > 0 ? std::min(physical, g_video_match_max_lines) : physical;
        apply_internal_resolution(lines, 32, physical);
        gr_set_option(GPU_OPTION_DYNAMIC_RESOLUTION, 0);
        const int reached = gr_set_internal_scale_live(std::max(g_video_scale, 1));
        if (reached > 0) {
            std::printf("vessik: internal scale %dx (live)\n", reached);
            g_video_scale = reached;
            {
                std::lock_guard<std::mutex> lock(s_applied_mutex);
                s_applied_ir = effective_ir();
                s_applied_ss = g_video_ss_milli;
            }
            s_live_failed = false;
            gr_set_option(GPU_OPTION_DYNAMIC_RESOLUTION, dynres_wanted());
            dynres_setup(1, gr_option(GPU_OPTION_DYNAMIC_RESOLUTION_CEILING, 0));
            return true;
        }
        gr_set_option(GPU_OPTION_DYNAMIC_RESOLUTION, dynres_wanted());
    }
    g_video_scale = scale_before;
    s_live_failed = true;
    std::printf("vessik: internal resolution change needs a relaunch (live change unavailable)\n");
    return false;
}

const char* preset_key(int value) {
    for (const auto& p : k_psx_ir_presets)
        if (p.value == value) return p.name;
    return nullptr;
}

// Saves what the player changed to settings.toml; what stayed as it runs is left as the file has it,
// so that a value this run took from a rule, the command line or the environment is not written
// over the player's own. An internal resolution outside the presets stays live but is not saved:
// the settings file only keeps presets.
void persist(const PsxHostVideoSettings& wanted, const PsxHostVideoSettings& now, bool resolution_changed) {
    const bool renderer = wanted.renderer != now.renderer;
    const bool threads = wanted.render_thread != now.render_thread || wanted.present_thread != now.present_thread;
    const bool frame_generation = wanted.frame_generation != now.frame_generation;
    if (!renderer && !threads && !frame_generation && wanted.fullscreen == now.fullscreen &&
        wanted.vsync == now.vsync && !resolution_changed)
        return;
    if (player_settings_file().empty()) return;
    const int stored_renderer = renderer ? player_renderer_choose(wanted.renderer, false) : 0;
    std::string why;
    const bool kept = player_settings_keep(
        [&](VessikV4::UserSettings& u) {
            if (wanted.fullscreen != now.fullscreen) u.has_fullscreen = true, u.fullscreen = wanted.fullscreen;
            if (renderer) u.has_renderer = true, u.renderer = stored_renderer;
            if (wanted.vsync != now.vsync) u.has_vsync = true, u.vsync = wanted.vsync;
            if (frame_generation) u.has_frame_generation = true, u.frame_generation = wanted.frame_generation != 0;
            if (wanted.render_thread != now.render_thread)
                u.has_render_thread = true, u.render_thread = wanted.render_thread != 0;
            if (wanted.present_thread != now.present_thread)
                u.has_present_thread = true, u.present_thread = wanted.present_thread != 0;
            if (!resolution_changed) return;
            if (wanted.internal_resolution == -2) {
                u.extra_player_settings["video.dynamic_resolution"] = "true";
            } else if (const char* key = preset_key(wanted.internal_resolution)) {
                u.extra_player_settings["video.internal_resolution"] = key;
                u.extra_player_settings["video.dynamic_resolution"] = "false";
            }
        },
        &why);
    s_saved = kept;
    // The change stays live; the player is told it will not survive a restart.
    if (!kept) std::printf("vessik: video settings not saved: %s\n", why.c_str());
    // The threads and frame generation take the saved choice at the next start; until then the
    // menus show that choice.
    if (kept && threads) s_render_thread = wanted.render_thread != 0, s_present_thread = wanted.present_thread != 0;
    if (kept && frame_generation && !generates_frames()) s_frame_generation = wanted.frame_generation != 0;
}

}  // namespace

extern "C" {

void psx_video_set_persisted(const char* settings_path, int frame_generation, int render_thread, int present_thread) {
    player_settings_set_file(settings_path ? settings_path : "");
    s_frame_generation = frame_generation != 0;
    s_render_thread = render_thread != 0;
    s_present_thread = present_thread != 0;
}

const char* psx_video_settings_path(void) { return player_settings_file().c_str(); }

void psx_video_current(PsxHostVideoSettings* out) {
    if (!out) return;
    PsxHostVideoSettings r{};
    r.fullscreen = s_window_fullscreen.kind;
    r.frame_generation = generates_frames() ? gr_option(GPU_OPTION_FRAME_GENERATION, 0) != 0 : s_frame_generation;
    r.renderer = player_renderer();
    r.internal_resolution = effective_ir();
    r.video_scale = s_boot_valid ? s_boot.video_scale : g_video_scale;
    r.render_thread = s_render_thread;
    r.present_thread = s_present_thread;
    r.supersampling = g_video_ss_milli;
    r.vsync = g_video_vsync;
    s_live_capable = live_capable();
    if (!s_boot_valid) {
        s_boot = r;
        s_boot_valid = true;
        std::lock_guard<std::mutex> lock(s_applied_mutex);
        s_applied_ir = r.internal_resolution;
        s_applied_ss = r.supersampling;
    }
    *out = r;
}

int psx_video_apply_live(const PsxHostVideoSettings* wanted) {
    if (!wanted) return 0;
    const PsxHostVideoSettings& w = *wanted;
    PsxHostVideoSettings now{};
    psx_video_current(&now);
    const uint32_t changes = psx_host_video_live_changes(&now, &w);
    const bool netplay = psx_netplay_active() != 0;
    int result = 0;
    if (netplay && (changes & ~uint32_t(PSX_HOST_VIDEO_LIVE_FULLSCREEN | PSX_HOST_VIDEO_LIVE_VSYNC)))
        result |= PSX_HOST_VIDEO_BLOCKED_NETPLAY;
    if ((changes & PSX_HOST_VIDEO_LIVE_FULLSCREEN) && sdl_window &&
        psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, w.fullscreen) == 0) {
        apply_present_cadence();
        log_present_cadence();
    }
    if ((changes & PSX_HOST_VIDEO_LIVE_VSYNC) && w.vsync >= -1 && w.vsync <= 2) {
        g_video_vsync = w.vsync;
        apply_present_cadence();
        log_present_cadence();
    }
    bool resolution_ran = false;
    if ((changes & PSX_HOST_VIDEO_LIVE_RESOLUTION) && !netplay) {
        apply_resolution(w, now);
        resolution_ran = true;
    }
    if ((changes & PSX_HOST_VIDEO_LIVE_FRAME_GENERATION) && !netplay && generates_frames()) {
        // Switching frame generation on needs a fresh start; off takes effect at once.
        gr_set_option(GPU_OPTION_FRAME_GENERATION, 0);
        s_frame_generation = 0;
    }
    persist(w, now, resolution_ran && w.internal_resolution != 0 && w.internal_resolution != now.internal_resolution);
    PsxHostVideoSettings boot = s_boot;
    {
        std::lock_guard<std::mutex> lock(s_applied_mutex);
        boot.internal_resolution = s_applied_ir;
        boot.supersampling = s_applied_ss;
    }
    return result | int(psx_host_video_restart_bits_backend(&boot, &w, 0));
}

void psx_video_resolution_applied(int* internal_resolution, int* supersampling, int* live_capable_out,
                                  int* live_failed) {
    {
        std::lock_guard<std::mutex> lock(s_applied_mutex);
        if (internal_resolution) *internal_resolution = s_applied_ir;
        if (supersampling) *supersampling = s_applied_ss;
    }
    if (live_capable_out) *live_capable_out = s_live_capable ? 1 : 0;
    if (live_failed) *live_failed = s_live_failed ? 1 : 0;
}

int psx_video_settings_saved(void) { return s_saved ? 1 : 0; }

}  // extern "C"
