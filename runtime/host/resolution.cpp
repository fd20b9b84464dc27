// resolution.cpp — the session's internal render scale (see resolution.h).
#include "runtime/host/resolution.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/config_values.h"
#include "runtime/config/env/env_record.h"
#include "runtime/config/host_enhancements.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/command_line.h"
#include "runtime/host/present_cadence.h"

extern "C" {

// In both pairs the _env value is kept apart from the session's, so session_internal_resolution
// can rewrite its own half without losing what the environment asked for; 0 means unset.
int g_video_internal_res = 1, g_video_internal_res_env = 0;
int g_video_dynres = 0, g_video_dynres_min = 0, g_video_dynres_min_env = 0;
int g_video_ss_milli = 1000;
int g_video_post_aa_env = -1;
// Set for a player's supersample request, even one of 1.0x; it makes native and fixed-multiple
// requests take supersampling into account.
bool g_video_mod_supersample_chosen = false;
TitleResolution g_title_resolution = {0, 0, 0, 1000};
// For the two line limits 0 means no limit: no cap on matching the display, no height at which
// supersampling stops.
int g_title_scale = 1, g_video_ref_lines = 240, g_video_match_max_lines = 0, g_video_ss_disable_at_lines = 0;
int g_mod_internal_resolution_request = 0;

}  // extern "C"

namespace {

// Rounds up for non-negative `a` and positive `b`: 1080 lines over 240 is 4.5, so 5.
int ceil_div(int64_t a, int64_t b) { return int((a + b - 1) / b); }

// Lines needed (after supersampling) to the scale over `ref` lines.
int scale_for_lines(int64_t lines, int ref, int max_scale) {
    // Zero lines, as from an unknown display height, also end here as scale 1.
    return lines <= ref ? 1 : std::min(ceil_div(lines, ref), max_scale);
}

// A switch that names a resolution (as psx_ir_parse reads it) into `*into`; a value that does not
// parse is reported on `report` (with the switch's `name`) and ignored.
void env_resolution(const char* name, const EnvText& env, int* into, std::FILE* report) {
    const char* v = env.text;
    if (!v) return;
    int value = 0;
    if (psx_ir_parse(v, &value))
        *into = value;
    else
        std::fprintf(report, "vessik: %s=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines)\n",
                     name, v);
}

}  // namespace

extern "C" {

int psx_host_enh_render_scale(int requested, int ref_lines, int display_lines, int max_scale, int ss_milli,
                              int match_max_lines, int title_scale, int ss_chosen) {
    const int m = std::max(1, max_scale);
    const int ref = ref_lines > 0 ? ref_lines : 240;
    // A factor below 1000 is raised to 1000, so supersampling can't shrink the picture.
    const int64_t s = std::clamp(ss_milli, 1000, 4000);
    // -101 to -132 stand for fixed multiples 1 to 32: -104 gives k = 4, and a chosen supersample
    // of 1500 makes it 6. Without a chosen one `ss_milli` is ignored.
    if (requested <= -101 && requested >= -132) {
        const int k = -100 - requested;
        return ss_chosen ? std::min(ceil_div(k * s, 1000), m) : std::min(k, m);
    }
    if (requested == 0 || requested == 1) {
        if (!ss_chosen) return 1;
        // With a chosen supersample, 0 multiplies the title's scale while 1 multiplies plain
        // native.
        const int base = requested == 1 ? 1 : (title_scale > 0 ? title_scale : 1);
        return std::min(ceil_div(base * s, 1000), m);
    }
    if (requested >= 2 && requested <= k_psx_ir_max_lines) {
        // Supersampling is applied to the line count before the division, so rounding happens on
        // the final target: 1080 at 1500 is 1620 lines, and over 240 that gives 7.
        const int64_t lines = std::min<int64_t>(ceil_div(int64_t(requested) * s, 1000), 34560);
        return scale_for_lines(lines, ref, m);
    }
    if (requested == -1) {
        const int64_t lines = display_lines > 0 ? ceil_div(int64_t(display_lines) * s, 1000) : 0;
        int r = scale_for_lines(lines, ref, m);
        if (match_max_lines > 0) {
            // The cap is counted without supersampling: a 1080-line display at 2000 wants 2160 /
            // 240 = 9, but a cap of 1080 lines holds it at 5. A cap at or below the reference
            // height gives 1.
            const int cap = match_max_lines > ref && match_max_lines != 1
                                ? std::min(std::max(ceil_div(match_max_lines, ref), 1), m)
                                : 1;
            r = std::min(r, cap);
        }
        return r;
    }
    return 1;
}

int effective_internal_resolution(void) {
    int v = g_video_internal_res_env ? g_video_internal_res_env
            : g_mod_internal_resolution_request ? g_mod_internal_resolution_request
                                                : g_video_internal_res;
    // What sets "auto" apart, dynamic resolution, is decided in session_internal_resolution; for
    // the scale it is the display's height.
    return v == k_psx_ir_auto ? k_psx_ir_display : v;
}

const char* psx_ir_label(int value) {
    for (const PsxIrPreset& p : k_psx_ir_presets)
        if (p.value == value) return p.label;
    return nullptr;
}

void session_internal_resolution(void) {
    PsxHostEnhRequests req{};
    psx_host_enh_requests(&req);
    // The starting value has to be set here, because apply_internal_resolution leaves
    // g_video_scale alone when nothing was requested.
    g_video_scale = g_title_scale;
    // Without a player's request the title's resolution, dynamic resolution and supersample
    // defaults stay unused; only its dynamic floor is taken.
    if (!req.internal_resolution_set) {
        g_video_internal_res = k_psx_ir_native;
        g_video_dynres = 0;
        g_video_ss_milli = 1000;
        g_video_dynres_min = g_title_resolution.dynres_min;
        g_video_mod_supersample_chosen = false;
        return;
    }
    const int requested = req.internal_resolution;
    g_video_internal_res = requested ? requested : g_title_resolution.internal_res;
    // A non-zero dynamic request decides alone, 2 being on. Otherwise an explicit resolution turns
    // it on only for "auto", and the title's default counts only when no resolution was named.
    if (req.dynamic_resolution)
        g_video_dynres = req.dynamic_resolution == 2;
    else if (requested)
        g_video_dynres = requested == k_psx_ir_auto;
    else
        g_video_dynres = g_title_resolution.dynres;
    g_video_dynres_min = req.dynamic_resolution_min ? req.dynamic_resolution_min : g_title_resolution.dynres_min;
    g_video_mod_supersample_chosen = req.supersample > 0;
    g_video_ss_milli = req.supersample > 0 ? req.supersample : g_title_resolution.ss_milli;
    // The internal resolution is news only where a window shows the picture.
    if (requested && !g_headless && !g_hidden_window) {
        const char* label = psx_ir_label(requested);
        std::printf("vessik: player settings: Internal resolution %s\n", label ? label : "?");
    }
}

void apply_internal_resolution(int display_lines, int max_scale, int physical_lines) {
    const int r = effective_internal_resolution();
    // Keeps the title scale that session_internal_resolution stored.
    if (r == 0 && !g_video_mod_supersample_chosen) return;
    // An unknown physical height (0) never reaches the cut-off, so supersampling stays on.
    const int ss = g_video_ss_disable_at_lines > 0 && physical_lines >= g_video_ss_disable_at_lines ? 1000
                                                                                                  : g_video_ss_milli;
    g_video_scale = psx_host_enh_render_scale(r, g_video_ref_lines, display_lines, max_scale, ss,
                                              g_video_match_max_lines, g_title_scale,
                                              g_video_mod_supersample_chosen ? 1 : 0);
}

void env_internal_resolution(void) {
    env_resolution("PSX_INTERNAL_RESOLUTION", vessik_env_record().host.internal_resolution, &g_video_internal_res_env,
                   stderr);
}

bool psx_supersample_parse(const char* text, int* milli) {
    if (!text) return false;
    const char* p = text;
    int whole = 0, digits = 0;
    // Stops after three digits; a fourth is left in the text and fails the end check below.
    for (; std::isdigit(static_cast<unsigned char>(*p)) && digits < 3; ++p, ++digits) whole = whole * 10 + (*p - '0');
    if (digits == 0 || whole > 100) return false;
    int fraction = 0, counted = 0;
    if (*p == '.') {
        ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        // Digits past the third are dropped, not rounded: "1.23456" gives 1234, and "4.0009" still
        // passes as 4000. The next loop pads short fractions, so "1.5" gives 500.
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
            if (counted < 3) fraction = fraction * 10 + (*p - '0'), ++counted;
        for (; counted < 3; ++counted) fraction *= 10;
    }
    if (*p == 'x' || *p == 'X') ++p;
    const int value = whole * 1000 + fraction;
    if (*p || value < 1000 || value > 4000) return false;
    if (milli) *milli = value;
    return true;
}

void env_supersample_and_post_aa(void) {
    const EnvHostSwitches& env = vessik_env_record().host;
    if (const char* v = env.supersample.text) {
        // Parses straight into the global, which is safe to do because the parser writes only on
        // success. It must run after session_internal_resolution, which overwrites the same value.
        if (!psx_supersample_parse(v, &g_video_ss_milli))
            std::printf("vessik: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", v);
    }
    if (const char* v = env.aa_mode.text) {
        const int mode = std::strcmp(v, "off") == 0 ? 0 : std::strcmp(v, "fxaa") == 0 ? 1 : std::strcmp(v, "fxaa_hq") == 0 ? 2 : -1;
        if (mode >= 0)
            g_video_post_aa_env = mode;
        else
            std::printf("vessik: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", v);
    }
    // With a cut-off configured the factor isn't final until the display height is known, so
    // nothing is announced here.
    if (g_video_ss_disable_at_lines == 0 && g_video_ss_milli != 1000)
        std::printf("vessik: supersample %.3gx on the internal-resolution target\n", g_video_ss_milli / 1000.0);
}

void env_dynamic_resolution_min(void) {
    env_resolution("PSX_DYNRES_MIN", vessik_env_record().host.dynres_min, &g_video_dynres_min_env, stdout);
}

void apply_session_render_scale(bool netplay) {
    const int max_scale = gr_max_scale();
    const int physical = psx_sdl_display_pixel_height(nullptr);
    // The capped height drives the scale, while the uncapped one goes along for the supersample
    // cut-off.
    const int lines = g_video_match_max_lines > 0 ? std::min(physical, g_video_match_max_lines) : physical;
    apply_internal_resolution(lines, max_scale, physical);
    // The title scale can arrive here without passing through the scale rule, so both bounds are
    // checked again.
    if (g_video_scale < 1) g_video_scale = 1;
    if (g_video_scale > max_scale) {
        std::printf("vessik: supersampling %dx clamped to %dx (%s maximum)\n", g_video_scale, max_scale,
                    gr_backend_name());
        g_video_scale = max_scale;
    }
    int factor = g_video_scale;
    // Netplay lowers only the factor handed to the renderer; the resolution settings keep their
    // values.
    if (netplay && factor > 1) {
        std::printf("vessik: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n", factor);
        factor = 1;
    }
    gr_set_scale(factor);
    g_video_scale = gr_scale();
}

bool psx_projection_scale_parse(const char* text, double* out) {
    if (!text) return false;
    // strtod sets errno on a range error but doesn't clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || errno == ERANGE) return false;
    while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    // strtod also accepts "inf" and "nan", which the finite check turns away.
    if (*end || !std::isfinite(v) || !(v > 0) || v > 8) return false;
    if (out) *out = v;
    return true;
}

}  // extern "C"
