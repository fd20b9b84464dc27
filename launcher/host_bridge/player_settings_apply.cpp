// player_settings_apply.cpp — baseline texts and the runtime application of the player settings
// (see player_settings_apply.h).
#include "launcher/host_bridge/player_settings_apply.h"

#include <cstdlib>
#include <cstring>

#include "launcher/host_bridge/player_settings.h"
#include "runtime/config/config_values.h"
#include "runtime/config/host_enhancements.h"
#include "runtime/config/player_setting_check.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/host_events.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"
#include "runtime/host/rumble.h"
#include "runtime/platform/path.h"

// Holds the storage of the runtime options and converts player settings both ways between value
// texts and those options. The baseline function reads the options into a map keyed by "table.key"
// ids, and the apply function writes them from the same kind of texts. The two are joined only by
// the id strings and the spellings, so a new spelling has to be handled in both. Apply clears
// earlier requests, then validates each catalogue row before it forwards the text and sets the
// option. The options are plain globals without locking, some of them kept by other runtime
// modules.
TitleLook g_title_look;
std::string g_video_post_shader;
extern "C" {
int g_video_post_aa = 0;
float g_video_bloom = 0.0f;
float g_video_pgxp_tolerance = -1.0f;
// Raised by apply when the player has a valid tolerance, even one equal to the default. The value
// alone could not show that a choice was made.
int g_video_pgxp_tolerance_set = 0;
int g_video_pgxp_position_fallback = 0, g_video_pgxp_position_fallback_set = 0;
int g_video_pgxp_preserve_projection = 0, g_video_pgxp_depth_buffer = 0, g_video_fmv_chroma = 0;
int g_video_texture_lod = 0;
int g_video_aniso = 1;
int g_video_accurate_blending = 1;
int g_video_dithering = 1;
int g_video_pgxp_color_correction = 0;
int g_video_pgxp_seam = 0;
float g_video_pgxp_depth_threshold = 4096.0f;
int g_video_texture_window_batching = 0;
int g_frame_generation_method = 0;
int g_video_geometry_correction = 0, g_video_perspective_texturing = 0, g_video_pgxp_cpu_mode = 0;
// The three "set" flags record that the player made a choice, not what it was: an explicit "false"
// for geometry correction leaves its value 0 but its flag 1.
int g_player_geometry_set = 0, g_player_texture_set = 0, g_player_pgxp_cpu_set = 0, g_player_pgxp_culling = 0;
int g_title_select_shortcuts = 1;
// Gate for the player's shortcut setting: while it is 0, apply stores 0 in
// g_title_select_shortcuts even when the player's text is "true".
int g_player_title_select_allowed = 1;
}

namespace {

// Indexed by TitleLook::screen, so the order must follow that field's numbering: 2 gives
// "composite".
constexpr const char* kScreens[] = {"raw", "crt", "composite", "trinitron"};
// Indexed by TitleLook::movie_filter in the same way; 3 gives "bicubic".
constexpr const char* kMovies[] = {"nearest", "bilinear", "sharp", "bicubic"};

const char* flag_text(bool on) { return on ? "true" : "false"; }

// Lowercases only the text searched for, so a table name matches only if it is itself in lower
// case. The result points into the preset table and is null when no name matches.
const PsxIrPreset* preset_named(const std::string& text) {
    const std::string lower = VessikV4::ascii_lower(text);
    for (const PsxIrPreset& p : k_psx_ir_presets)
        if (lower == p.name) return &p;
    return nullptr;
}

// A floor text: a preset key (any letter case), else digits only giving 2..8640; false otherwise.
bool dynres_floor(const std::string& text, int& out) {
    // Preset names are tried first because they need not be plain digits and would fail the check
    // below.
    if (const PsxIrPreset* p = preset_named(text)) {
        out = p->value;
        return true;
    }
    // The five-character limit keeps the number at 99999 or less, so atoi cannot overflow. The
    // digit test refuses signs, spaces and decimal points: "-720" and "720.5" both fail.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const int v = std::atoi(text.c_str());
    // Accepts 2 and 8640 themselves and refuses 1 and 8641. A refused text leaves `out` untouched.
    if (v <= 1 || v > 8640) return false;
    out = v;
    return true;
}

// Returns the position of `v` in `names`, so the order of the list is the numeric encoding. With
// {"off", "fxaa"} and 2 as the fallback, "fxaa" gives 1 and "fxaa_hq" gives 2. Unknown texts also
// give the fallback, so callers validate first.
int pick(const std::string& v, std::initializer_list<const char*> names, int otherwise) {
    int i = 0;
    for (const char* n : names) {
        if (v == n) return i;
        ++i;
    }
    return otherwise;
}

}  // namespace

// Each text is spelled the way apply reads it back: antialiasing mode 2 becomes "fxaa_hq", which
// apply turns into 2 again. The map owns its strings, so later changes to the options do not alter
// a baseline already built.
std::map<std::string, std::string> player_settings_baseline(bool fast_boot, bool bios_hle, bool keep_intro,
                                                            int audio_buffer_ms,
                                                            const std::filesystem::path& memcard_dir) {
    std::map<std::string, std::string> m;
    m["video.antialiasing_mode"] = g_video_post_aa == 0 ? "off" : g_video_post_aa == 1 ? "fxaa" : "fxaa_hq";
    m["video.bloom"] = player_setting_text(g_video_bloom);
    m["video.post_shader"] = g_video_post_shader;
    // Stored in thousandths; dividing by 1000.0 rather than 1000 keeps the fraction, so 1500
    // becomes "1.5".
    m["video.supersample"] = player_setting_text(g_video_ss_milli / 1000.0);
    m["video.pgxp_tolerance"] = player_setting_text(g_video_pgxp_tolerance);
    // The array takes its values as it is built, turning integer options into booleans so that any
    // non-zero value reads "true".
    const std::pair<const char*, bool> flags[] = {
        {"video.pgxp_position_fallback", g_video_pgxp_position_fallback != 0},
        {"video.pgxp_preserve_projection", g_video_pgxp_preserve_projection != 0},
        {"video.pgxp_depth_buffer", g_video_pgxp_depth_buffer != 0},
        {"video.fmv_chroma_smoothing", g_video_fmv_chroma != 0},
        {"video.accurate_blending", g_video_accurate_blending != 0},
        {"video.pgxp_color_correction", g_video_pgxp_color_correction != 0},
        {"video.texture_window_batching", g_video_texture_window_batching != 0},
        {"video.dynamic_resolution", g_video_dynres != 0},
        {"video.geometry_correction", g_video_geometry_correction != 0},
        {"video.perspective_texturing", g_video_perspective_texturing != 0},
        {"video.pgxp_cpu_mode", g_video_pgxp_cpu_mode != 0},
        {"controller.experimental_jogcon_force_feedback_invert", g_jogcon_ffb_invert != 0},
        {"controller.select_shortcuts", g_title_select_shortcuts != 0},
        {"video.low_latency_input", g_low_latency_input != 0},
        {"controller.mouse_capture", g_mouse_capture_wanted},
    };
    for (const auto& [id, on] : flags) m[id] = flag_text(on);
    m["video.texture_lod"] = g_video_texture_lod == 0 ? "off" : "mipmap";
    m["video.anisotropic_filtering"] = player_setting_text(g_video_aniso);
    m["video.dithering"] = g_video_dithering == 0 ? "off" : g_video_dithering == 1 ? "on" : "fine";
    m["video.pgxp_seam"] = g_video_pgxp_seam == 0 ? "off" : g_video_pgxp_seam == 1 ? "fine" : "wide";
    m["video.pgxp_depth_threshold"] = player_setting_text(g_video_pgxp_depth_threshold);
    m["video.frame_generation_method"] = g_frame_generation_method == 0 ? "redraw" : "reprojection";
    // Starts as the plain number and is replaced by the first preset name with the same value. A
    // floor without a preset stays numeric, and dynres_floor accepts either form.
    std::string floor = player_setting_text(g_video_dynres_min);
    for (const PsxIrPreset& p : k_psx_ir_presets)
        if (p.value == g_video_dynres_min) {
            floor = p.name;
            break;
        }
    m["video.dynamic_resolution_min"] = floor;
    m["video.match_display_max_lines"] = player_setting_text(g_video_match_max_lines);
    m["video.supersample_disable_at_lines"] = player_setting_text(g_video_ss_disable_at_lines);
    // A constant text, not read from a runtime option, so it is the same for every game.
    m["video.internal_resolution"] = "4x";
    const TitleLook& look = g_title_look;
    // The range test guards the array index: a screen number of -1 or 4 shows "raw" instead of
    // reading outside the table.
    m["video.crt_filter"] = look.screen >= 0 && look.screen <= 3 ? kScreens[look.screen] : "raw";
    m["video.scanlines"] = flag_text(look.scanlines);
    // A whole percentage becomes a fraction: 25 gives "0.25".
    m["video.scanline_strength"] = player_setting_text(look.scanline_percent / 100.0);
    m["video.antialiasing"] = flag_text(look.smooth_scaling);
    m["video.texture_filtering"] = look.texture_filter == 1   ? "bilinear"
                                   : look.texture_filter == 2 ? "stable"
                                   : look.texture_filter == 3 ? "xbr"
                                                              : "nearest";
    m["video.fmv_filter"] = look.movie_filter >= 0 && look.movie_filter <= 3 ? kMovies[look.movie_filter] : "nearest";
    m["audio.spu_hq"] = flag_text(look.enhanced_audio);
    // The rewind and culling rows are constants as well, so the pages have a text for them without
    // consulting the runtime.
    m["video.rewind"] = "false";
    m["video.rewind_depth"] = "50";
    m["video.rewind_interval"] = "15";
    m["video.pgxp_culling"] = "false";
    m["runtime.bios_hle_keep_intro"] = flag_text(keep_intro);
    m["audio.buffer_ms"] = player_setting_text(audio_buffer_ms);
    m["controller.anti_deadzone"] = player_setting_text(controller_anti_deadzone);
    m["video.fast_boot"] = flag_text(fast_boot);
    m["video.bios_hle"] = flag_text(bios_hle);
    m["video.fov_scale"] = player_setting_text(g_fov_scale);
    m["memcard.dir"] = platform_path_to_utf8(memcard_dir);
    m["controller.mouse_sensitivity"] = player_setting_text(g_mouse_sensitivity);
    return m;
}

// Walks the catalogue rather than the map, so an id the catalogue lacks is ignored and settings
// take effect in catalogue order. The seven typed members are not handled here. The two reference
// parameters carry values that have no global in this code.
void apply_extra_player_settings(const VessikV4::UserSettings& settings, bool& keep_intro, int& audio_buffer_ms) {
    // Must come before the loop: a setting the player has since removed is skipped there, and its
    // earlier request would otherwise stay in force.
    psx_host_enh_player_clear();
    g_player_pgxp_cpu_set = 0;
    g_player_pgxp_culling = 0;
    for (const VessikV4::PlayerSettingSpec& spec : VessikV4::kExtraPlayerSettings) {
        const std::string id = VessikV4::player_setting_id(spec);
        const auto it = settings.extra_player_settings.find(id);
        // Skipping here covers both the request and the option, so an invalid text reaches
        // neither. The conversions and fallbacks below rely on this check.
        if (it == settings.extra_player_settings.end() || !VessikV4::player_setting_valid(spec, it->second)) continue;
        const std::string& v = it->second;
        psx_host_enh_player_set(id.c_str(), v.c_str());
        // All three readings are made up front and the branch for the id uses the one that fits.
        // For a word such as "fxaa" both numbers are simply 0 and go unused.
        const bool on = v == "true";
        const int n = std::atoi(v.c_str());
        const double real = std::strtod(v.c_str(), nullptr);
        // The remaining valid spelling falls to 2 here and in the other three-way choices.
        // Supersample below goes back to thousandths, with 0.5 added so that the cast rounds: 1.5
        // becomes 1500.5 and then 1500. Resolution options that are also kept in
        // g_title_resolution are written to both places, so the two copies agree.
        if (id == "video.antialiasing_mode") g_video_post_aa = pick(v, {"off", "fxaa"}, 2);
        else if (id == "video.bloom") g_video_bloom = float(real);
        else if (id == "video.post_shader") g_video_post_shader = v;
        else if (id == "video.supersample") g_title_resolution.ss_milli = g_video_ss_milli = int(real * 1000 + 0.5);
        else if (id == "video.pgxp_tolerance") g_video_pgxp_tolerance = float(real), g_video_pgxp_tolerance_set = 1;
        else if (id == "video.pgxp_position_fallback")
            g_video_pgxp_position_fallback = on, g_video_pgxp_position_fallback_set = 1;
        else if (id == "video.pgxp_preserve_projection") g_video_pgxp_preserve_projection = on;
        else if (id == "video.pgxp_depth_buffer") g_video_pgxp_depth_buffer = on;
        else if (id == "video.fmv_chroma_smoothing") g_video_fmv_chroma = on;
        else if (id == "video.accurate_blending") g_video_accurate_blending = on;
        else if (id == "video.pgxp_color_correction") g_video_pgxp_color_correction = on;
        else if (id == "video.texture_lod") g_video_texture_lod = v != "off";
        else if (id == "video.anisotropic_filtering") g_video_aniso = n;
        else if (id == "video.dithering") g_video_dithering = pick(v, {"off", "on"}, 2);
        else if (id == "video.pgxp_seam") g_video_pgxp_seam = pick(v, {"off", "fine"}, 2);
        else if (id == "video.pgxp_depth_threshold") g_video_pgxp_depth_threshold = float(real);
        else if (id == "video.texture_window_batching") g_video_texture_window_batching = on;
        else if (id == "video.frame_generation_method") g_frame_generation_method = v == "redraw" ? 0 : 1;
        else if (id == "video.dynamic_resolution") g_title_resolution.dynres = g_video_dynres = on;
        else if (id == "video.dynamic_resolution_min") {
            // If the text gives no floor, the current one stays, and the title's copy is still
            // brought level with it.
            int floor = 0;
            if (dynres_floor(v, floor)) g_video_dynres_min = floor;
            g_title_resolution.dynres_min = g_video_dynres_min;
        } else if (id == "video.match_display_max_lines") g_video_match_max_lines = n;
        else if (id == "video.supersample_disable_at_lines") g_video_ss_disable_at_lines = n;
        else if (id == "video.geometry_correction") g_video_geometry_correction = on, g_player_geometry_set = 1;
        else if (id == "video.perspective_texturing") g_video_perspective_texturing = on, g_player_texture_set = 1;
        else if (id == "video.pgxp_cpu_mode") g_video_pgxp_cpu_mode = on, g_player_pgxp_cpu_set = 1;
        else if (id == "video.pgxp_culling") g_player_pgxp_culling = on;
        else if (id == "runtime.bios_hle_keep_intro") keep_intro = on;
        else if (id == "audio.buffer_ms") audio_buffer_ms = n;
        else if (id == "controller.anti_deadzone") controller_anti_deadzone = n;
        else if (id == "controller.experimental_jogcon_force_feedback_invert") g_jogcon_ffb_invert = on;
        else if (id == "controller.select_shortcuts") g_title_select_shortcuts = g_player_title_select_allowed ? on : 0;
        // The look, resolution choice and rewind rows act only through the enhancement request.
    }
}
