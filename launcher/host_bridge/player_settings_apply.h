// player_settings_apply.h — the player settings between their texts and the runtime.
//
// `player_settings_baseline` turns the runtime's current option values (what game.toml and the
// command line produced) into the value texts the launcher's settings pages show before the player
// chooses anything; `apply_extra_player_settings` turns the extra settings a `UserSettings` holds
// back into runtime options and host enhancement requests. Start-up applies right after reading
// settings.toml and again after the launcher returns (each call first clears the player's host
// enhancement requests, so the last call wins); it builds the baseline once before the launcher
// opens and hands it to `player_settings_configure` (player_settings.h). Main thread only.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "runtime/config/user_settings.h"

// The game's own picture defaults (its [video] look), shown as the baseline of the look settings.
struct TitleLook {
    int screen = 0;          // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool scanlines = false;
    int scanline_percent = 0;
    bool smooth_scaling = false;
    int texture_filter = 0;  // 0 nearest, 1 bilinear, 2 stable, 3 xbr
    int movie_filter = 0;    // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    bool enhanced_audio = false;
};
extern TitleLook g_title_look;

// Runtime options of the player settings that no other module keeps; game.toml's values come first
// (session_video.h), apply writes the player's over them, the baseline reads them, and the session
// hands the picture switches among them to the renderer.
extern "C" {
extern int g_video_post_aa;        // 0 off, 1 FXAA, 2 FXAA high quality
extern float g_video_bloom;
extern float g_video_pgxp_tolerance;
extern int g_video_pgxp_tolerance_set;
extern int g_video_pgxp_position_fallback, g_video_pgxp_position_fallback_set;
extern int g_video_pgxp_preserve_projection, g_video_pgxp_depth_buffer, g_video_fmv_chroma;
extern int g_video_texture_lod;    // 0 off, 1 mipmaps
extern int g_video_aniso;
extern int g_video_accurate_blending;
extern int g_video_dithering;      // 0 off, 1 on, 2 fine
extern int g_video_pgxp_color_correction;
extern int g_video_pgxp_seam;      // 0 off, 1 fine, 2 wide
extern float g_video_pgxp_depth_threshold;
extern int g_video_texture_window_batching;
extern int g_frame_generation_method;  // 0 redraw, 1 reprojection
extern int g_video_geometry_correction, g_video_perspective_texturing, g_video_pgxp_cpu_mode;
extern int g_player_geometry_set, g_player_texture_set, g_player_pgxp_cpu_set, g_player_pgxp_culling;
// Select-button shortcuts of the title (on by default) and whether the player may turn them on.
extern int g_title_select_shortcuts;
extern int g_player_title_select_allowed;
}
extern std::string g_video_post_shader;

// One value text per player setting id (all 49), from the runtime's current values and the
// arguments.
std::map<std::string, std::string> player_settings_baseline(bool fast_boot, bool bios_hle, bool keep_intro,
                                                            int audio_buffer_ms,
                                                            const std::filesystem::path& memcard_dir);

// Requests and applies every extra setting `settings` holds whose value is valid; an invalid or
// missing one leaves the runtime as the game's configuration set it. `keep_intro` and
// `audio_buffer_ms` are written only when their setting is present and valid.
void apply_extra_player_settings(const VessikV4::UserSettings& settings, bool& keep_intro, int& audio_buffer_ms);
