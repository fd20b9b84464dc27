// Runtime option block of game.toml: the run-time options that start-up applies to the emulator,
// the renderers, the audio and the controllers.
//
// `parse_runtime_block` reads, in one pass over the parsed document and in this order, the tables
// [localization], [runtime], [brellow_timing], [timing], [video], [launcher], [audio] and
// [controller] into one `RuntimeConfig`. The game.toml loader (config_loader) is its caller and
// stores the result as `GameConfig::runtime`; start-up hands each value on, letting the player's
// settings.toml and the command line win where they carry the same setting.
//
// Every table and key is optional. A key that must be told apart from an absent one has a
// presence flag `has_<key>`. The first failing check throws std::runtime_error naming the table
// and key; a key of the wrong TOML type raises the TOML library's own error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <toml.hpp>

namespace VessikV4 {

// The overlay region floor (a physical RAM offset) of a game whose description gives no text size.
inline constexpr uint32_t kOverlayRegionFloorDefault = 0x98000;

struct GuestCycleScaleGate {
    uint32_t addr = 0;  // main-RAM address, KSEG prefix allowed
    uint32_t size = 4;  // 1, 2 or 4
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t value = 0;
};

struct RuntimeConfig {
    struct LanguageOption {
        std::string code;
        std::string label;
    };
    struct WarmCdRoute {
        int32_t arm_lba = 0;
        std::vector<int32_t> lbas; // 1 to 64 entries
        int32_t instant_max_per_frame = 32;
    };

    // [localization], [runtime]
    bool has_debug_port = false;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;

    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    std::string controller; // "digital" or "dualshock"
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    int32_t instant_max_per_frame = 0;

    std::vector<WarmCdRoute> warm_cd_routes;

    bool fast_boot = false;
    bool vesbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hide_hidden_mod_features = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;

    std::string overlay_capture_persist_dir; // project-relative, stored unresolved

    bool turbo_loads = false;
    bool has_turbo_loads = false;
    bool fast_loading_optout = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool idle_skip_store_counters = false;

    std::vector<uint32_t> idle_skip_store_counter_sites;
    std::vector<uint32_t> idle_skip_poll_sites;

    // The player's compile command, kept as written. Whoever runs it splits it with
    // `split_command_arguments` and starts the program with that argument vector, never through
    // a shell.
    bool has_overlay_autocompile_cmd = false;
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    uint32_t overlay_region_floor = 0; // physical part in 0x10000..0x7FFFFF, KSEG prefix kept
    std::vector<uint32_t> overlay_native_block;

    // [brellow_timing]
    bool has_brellow_timing = false;
    std::string brellow_mode = "stock";
    int32_t brellow_extra_early = 0;
    int32_t brellow_extra_late = 0;

    // [video], first run
    int32_t supersampling = 1;
    int32_t depth24_trailing_margin = 8;
    int32_t internal_resolution = 0; // encoding of psx_ir_parse; 0 = not set
    bool dynamic_resolution = false;
    int32_t dynamic_resolution_min = 720;
    int32_t resolution_reference_lines = 240;
    int32_t match_display_max_lines = 0;
    int32_t supersample_disable_at_lines = 0;
    int32_t window_width = 0; // 0 = not set
    bool antialiasing = true;
    int32_t antialiasing_mode = 0; // off, fxaa, fxaa_hq
    float bloom = 0.0f;
    std::filesystem::path post_shader;
    int32_t supersample_milli = 1000;
    int32_t texture_filtering = 0; // nearest, bilinear, stable, xbr
    int32_t fmv_filter = 0;        // nearest, bilinear, sharp, bicubic
    int32_t renderer = 1;          // software, opengl, vulkan
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool has_pgxp_tolerance = false;
    bool pgxp_position_fallback = true;
    bool has_pgxp_position_fallback = false;
    bool pgxp_preserve_projection = false;
    bool pgxp_depth_buffer = false;
    bool fmv_chroma_smoothing = false;
    int32_t texture_lod = 0; // off, mipmap
    int32_t anisotropic_filtering = 1;
    bool accurate_blending = true;
    int32_t dithering = 1; // off 0, on/scaled 1, fine 2
    bool pgxp_color_correction = false;
    int32_t pgxp_seam = 0; // off, fine, wide
    double pgxp_depth_threshold = 4096.0;
    bool pgxp_mod_only = false;
    bool offer_vulkan = false;
    bool offer_render_pipeline = true;
    bool quick_controls = false; // [launcher]
    bool texture_window_batching = false;
    bool render_thread = false;
    bool frame_generation = false;
    int32_t frame_generation_method = 0; // redraw, reprojection

    // [timing]
    int32_t guest_cycle_scale = 1;
    bool guest_cycle_scale_gated = false;
    bool guest_cycle_scale_batch = false;
    std::vector<GuestCycleScaleGate> guest_cycle_scale_gates; // at most 8

    // [video], second run
    bool present_thread = false;
    bool low_latency_input = true;
    int32_t vsync = 1; // off 0, on 1, adaptive -1, vrr 2
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0; // 0 = the display's rate
    bool offer_frame_interpolation = true;
    int32_t crt_filter = 0; // raw, crt, composite, trinitron
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    int32_t fmv_skip_total_table = 0;
    int32_t fmv_skip_movie_id = 0;
    int32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    int32_t fmv_skip_no_xa_hold = 4; // VBlanks
    int32_t aspect_w = 4;
    int32_t aspect_h = 3;

    // [audio]
    int32_t buffer_ms = 180;
    bool spu_hq = false;

    // [controller]; pad modes 1 analog, 2 digital, 3 negcon
    bool pad_modes_set = false;
    int32_t p1_pad_mode = 1;
    int32_t p2_pad_mode = 1;
    bool has_p1_device = false;
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    int32_t deadzone = 0;
    bool has_multitap_port = false;
    int32_t multitap_port = 1;
    std::string direct_shortcut;
    std::string direct_shortcut_button;
    bool select_shortcuts = true;
    bool experimental_jogcon_force_feedback = false;
    bool experimental_jogcon_force_feedback_invert = false;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_multitap = false;
    bool multitap = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    int32_t anti_deadzone = 0;
};

// Reads the runtime option tables of a parsed game.toml. Relative paths are resolved against
// `project_dir` with host_resolve.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_dir);

// Splits a configured command (such as overlay_autocompile_cmd) into an argument vector, so that it
// is started directly, never through a shell: blanks separate arguments, double quotes group
// (and are removed), and a backslash is literal except before a double quote, where 2n
// backslashes give n and open or close a group and 2n+1 give n and a literal quote (the Windows
// command-line rule, so that "C:\tools\cc.exe" keeps its backslashes). Shell characters such as
// | ; & > $ are ordinary characters of an argument. Returns false with a reason for an empty
// command or an unterminated quote.
bool split_command_arguments(std::string_view command, std::vector<std::string>& argv, std::string& error);

// The command text that `split_command_arguments` splits back into exactly `argv`: every argument
// in double quotes, its quotes and the backslashes before them escaped by that rule.
std::string join_command_arguments(const std::vector<std::string>& argv);

} // namespace VessikV4
