// session_video.cpp — the picture switches of a game session (see session_video.h).
#include "runtime/host/session_video.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/host_bridge/player_settings_apply.h"
#include "runtime/config/env/env_record.h"
#include "runtime/config/host_enhancements.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/command_line.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/mod_setters.h"
#include "runtime/host/sw_present.h"
#include "runtime/host/video_status.h"

namespace {

// The switches as the session applies them: the globals' values with the environment's overrides.
struct SessionSwitches {
    // Of these defaults only dithering's 1 can reach the renderer, and only if session_host_look
    // has not run: switches_with_env assigns the other fields from the globals before use.
    int pgxp_depth = 0, pgxp_color = 0, pgxp_seam = 0;
    float pgxp_depth_threshold = 4096.0f;
    int fmv_chroma = 0, texture_lod = 0, aniso = 1, accurate_blending = 1, dithering = 1;
    int texwin_batching = 0, frame_generation_method = 0;
};
// Shared by three functions: session_host_look stores the dithering mode, session_video_switches
// rebuilds the rest around it, and session_video_set_dithering changes it during play.
// session_host_look therefore has to run before session_video_switches, or an older dithering mode
// is handed on.
SessionSwitches s_switches;
bool s_enhanced_audio = false;

// PSX_DITHERING, applied over the look's dithering when set (its decimal value).
void env_dithering(int& mode) {
    if (const EnvInt& v = vessik_env_record().host.dithering; v.set()) mode = saturated_int(v.value);
}

void apply_switches(const SessionSwitches& s) {
    gr_set_option(GPU_OPTION_PGXP_DEPTH, s.pgxp_depth);
    gr_set_option(GPU_OPTION_FMV_CHROMA_SMOOTHING, s.fmv_chroma);
    gr_set_texture_lod(s.texture_lod, s.aniso);
    gr_set_option(GPU_OPTION_ACCURATE_BLENDING, s.accurate_blending);
    gr_set_option(GPU_OPTION_DITHERING, s.dithering);
    gr_set_option(GPU_OPTION_PGXP_COLOR_PERSPECTIVE, s.pgxp_color);
    gr_set_option(GPU_OPTION_PGXP_SEAM, s.pgxp_seam);
    gr_set_pgxp_depth_threshold(s.pgxp_depth_threshold);
    gr_set_option(GPU_OPTION_TEXTURE_WINDOW_BATCHING, s.texwin_batching);
    gr_set_option(GPU_OPTION_FRAME_GENERATION_METHOD, s.frame_generation_method);
}

// The globals (game.toml, then the player's settings) with the environment's overrides.
SessionSwitches switches_with_env() {
    SessionSwitches s;
    // Plain on/off globals are reduced to 0 or 1 with `!= 0`; the seam, level of detail,
    // anisotropy and frame-generation values carry more than a flag and pass through unchanged.
    s.pgxp_depth = g_video_pgxp_depth_buffer != 0;
    s.pgxp_color = g_video_pgxp_color_correction != 0;
    s.pgxp_seam = g_video_pgxp_seam;
    s.pgxp_depth_threshold = g_video_pgxp_depth_threshold;
    s.fmv_chroma = g_video_fmv_chroma != 0;
    s.texture_lod = g_video_texture_lod;
    s.aniso = g_video_aniso;
    s.accurate_blending = g_video_accurate_blending != 0;
    // Taken from the stored switches, not from g_video_dithering: session_host_look has already
    // laid PSX_DITHERING over the player's value there, and reading the global would lose that
    // override.
    s.dithering = s_switches.dithering;
    s.texwin_batching = g_video_texture_window_batching != 0;
    s.frame_generation_method = g_frame_generation_method;
    // A switch that is set overrides: a flag on unless empty or beginning with "0", a number its
    // leading decimal value (saturated to an int).
    const auto flag = [](const EnvFlag& env, int& out) {
        if (env.set()) out = env.on ? 1 : 0;
    };
    const auto number = [](const EnvInt& env, int& out) {
        if (env.set()) out = saturated_int(env.value);
    };
    const EnvHostSwitches& env = vessik_env_record().host;
    flag(env.pgxp_depth, s.pgxp_depth);
    flag(env.pgxp_color, s.pgxp_color);
    number(env.pgxp_seam, s.pgxp_seam);
    flag(env.fmv_chroma, s.fmv_chroma);
    number(env.texture_lod, s.texture_lod);
    number(env.aniso, s.aniso);
    flag(env.accurate_blending, s.accurate_blending);
    if (env.pgxp_depth_threshold.set()) s.pgxp_depth_threshold = float(env.pgxp_depth_threshold.value);  // strtof's
    flag(env.gl_texwin_batch, s.texwin_batching);
    // The name must match exactly, letter case included. Null means the switch is unset; an
    // unknown name is reported and the global's method stays.
    if (const char* v = env.frame_gen_method.value_or(nullptr)) {
        if (!std::strcmp(v, "reprojection")) s.frame_generation_method = 1;
        else if (!std::strcmp(v, "redraw")) s.frame_generation_method = 0;
        else std::fprintf(stderr, "vessik: PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n", v);
    }
    return s;
}

}  // namespace

void video_switches_from_game(const VessikV4::RuntimeConfig& rt) {
    g_video_pgxp_depth_buffer = rt.pgxp_depth_buffer ? 1 : 0;
    g_video_fmv_chroma = rt.fmv_chroma_smoothing ? 1 : 0;
    g_video_texture_lod = rt.texture_lod;
    g_video_aniso = rt.anisotropic_filtering;
    g_video_accurate_blending = rt.accurate_blending ? 1 : 0;
    g_video_dithering = rt.dithering;
    g_video_pgxp_color_correction = rt.pgxp_color_correction ? 1 : 0;
    g_video_pgxp_seam = rt.pgxp_seam;
    g_video_pgxp_depth_threshold = float(rt.pgxp_depth_threshold);
    g_video_texture_window_batching = rt.texture_window_batching ? 1 : 0;
    g_frame_generation_method = rt.frame_generation_method;
    g_video_texfilter = rt.texture_filtering;
    TitleLook& look = g_title_look;
    look.screen = rt.crt_filter;
    look.scanlines = rt.scanlines;
    // Stored as a whole percent, rounded to nearest. A strength of 0.29 times 100 comes out just
    // below 29 in floating point, so plain truncation would give 28; adding 0.5 before the floor
    // gives 29.
    look.scanline_percent = int(std::floor(rt.scanline_strength * 100.0 + 0.5));
    look.smooth_scaling = rt.antialiasing;
    look.texture_filter = rt.texture_filtering;
    look.movie_filter = rt.fmv_filter;
    look.enhanced_audio = rt.spu_hq;
}

void session_host_look(void) {
    PsxHostEnhRequests req{};
    psx_host_enh_requests(&req);
    const TitleLook& look = g_title_look;
    int screen = look.screen;
    bool scanlines = look.scanlines;
    float strength = float(look.scanline_percent) / 100.0f;
    // In this group a negative value means "not chosen" and leaves the game's value. Scanlines
    // have three cases: 0 turns them off, above 0 turns them on with the player's percentage (50
    // becomes 0.5), and below 0 keeps both the game's switch and its strength.
    if (req.screen_set) {
        if (req.screen_kind >= 0) screen = req.screen_kind;
        if (req.scanlines == 0) {
            scanlines = false;
        } else if (req.scanlines > 0) {
            scanlines = true;
            strength = float(req.scanline_strength) / 100.0f;
        }
    }
    bool smooth = look.smooth_scaling;
    int movie_filter = look.movie_filter;
    // The player's dithering choice is already in g_video_dithering (its vocabulary is the
    // settings file's); the picture group decides the other three.
    int dithering = g_video_dithering;
    if (req.image_set) {
        if (req.smooth_scaling >= 0) smooth = req.smooth_scaling != 0;
        if (req.fmv_filter >= 0) movie_filter = req.fmv_filter;
    }
    // The override goes into the local copy only, so g_video_dithering still holds the player's
    // own choice.
    env_dithering(dithering);
    // 0 means the player made no choice and the game's setting counts; 1 asks for the enhanced
    // mix, and any other value turns it off even when the game wants it.
    s_enhanced_audio = req.spu_hq == 0 ? look.enhanced_audio : req.spu_hq == 1;
    const EnvHostSwitches& env = vessik_env_record().host;
    if (env.scanlines.set()) scanlines = env.scanlines.on;
    if (env.scanline_strength.set()) {
        const float f = float(env.scanline_strength.value);  // strtof's reading
        // The scale here is 0 to 1, not a percentage. A value outside it is dropped rather than
        // clamped: 0.5 is taken, while 50 leaves the strength worked out above.
        if (f >= 0.0f && f <= 1.0f) strength = f;
    }
    g_video_aa = smooth ? 1 : 0;
    g_video_fmv_filter = movie_filter;
    // Only stored here; the renderer gets it when session_video_switches runs. The scanlines,
    // screen kind and texture filter are handed over within this function.
    s_switches.dithering = dithering;
    psx_video_set_scanlines(scanlines ? 1 : 0, strength);
    gpu_set_screen_kind(screen);
    if (req.screen_set || req.image_set || req.spu_hq == 1 || req.rewind)
        std::printf("vessik: player settings:%s%s%s%s\n", req.screen_set ? " CRT filter" : "",
                    req.image_set ? " Image filtering" : "", req.spu_hq == 1 ? " Enhanced audio" : "",
                    req.rewind ? " Rewind" : "");
    if (screen != 0)
        std::printf("vessik: screen-colour model %s\n", screen == 1 ? "crt" : screen == 2 ? "composite" : "trinitron");

    // The texture filter: PSX_TEXTURE_FILTER, else (unless the environment chose it in an earlier
    // session) the player's, else a mod's, else the game's.
    if (const EnvInt& v = vessik_env_record().host.texture_filter; v.set()) {
        g_video_texfilter = saturated_int(v.value);
        g_video_texfilter_from_env = true;
    } else if (!g_video_texfilter_from_env) {
        // A negative filter means no choice, for the player and for a mod alike. When neither
        // chose, the global is left as it is, which is how the value from video_switches_from_game
        // gets through.
        if (req.image_set && req.texture_filter >= 0) g_video_texfilter = req.texture_filter;
        else if (g_mod_texfilter >= 0) g_video_texfilter = g_mod_texfilter;
    }
    gr_set_texture_filter(g_video_texfilter);
}

// False until session_host_look has run for the first time.
bool session_enhanced_audio(void) { return s_enhanced_audio; }

void session_video_switches(void) {
    // The whole record is replaced, but the dithering mode is carried over from the old one, so a
    // repeated call keeps a mode chosen during play.
    s_switches = switches_with_env();
    apply_switches(s_switches);
}

void session_video_set_dithering(int mode) {
    // An out-of-range mode is ignored and the current one stays in force.
    if (mode < 0 || mode > 2) return;
    s_switches.dithering = mode;
    // The global is updated too, because the next session_host_look starts from it; without this
    // the choice would be lost there. PSX_DITHERING, when set, still wins at that point.
    g_video_dithering = mode;
    gr_set_option(GPU_OPTION_DITHERING, mode);
}
