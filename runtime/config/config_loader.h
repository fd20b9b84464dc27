// game.toml loader: the game's description as one `GameConfig` value.
//
// `load_game_config` reads game.toml once, checks it and returns the record by value; start-up is
// its only caller. It reads, in this order: [game] (or [program]) with the discs and disc
// fingerprints, [netplay], [recompiler] with its patches, [video] offer_vulkan, [data_shards],
// the [recompiler] mod and batch lists, [load_accel], [widescreen] (game_sites), the runtime option
// blocks (runtime_config), [[draw_distance.clamp]], the [recompiler] geometry frames, refuses a
// [quality] table, and last reads [[mod_immediate.sites]]. Every problem throws; nothing
// is written and no partly filled record escapes. Start-up turns an exception into the start
// refusal `config_unreadable`.
//
// Paths in game.toml are resolved against the project root (project_paths); guest addresses,
// sizes and checksums are TOML strings holding hexadecimal numbers (parse_hex).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/config/game_sites.h"
#include "runtime/config/runtime_config.h"

namespace VessikV4 {

// One instruction the code generator replaces before translating it.
struct RecompilerPatch {
    std::string id;           // unique, not empty
    uint32_t address = 0;     // as written, word-aligned
    uint32_t expected = 0;    // instruction word that must be found there
    uint32_t replacement = 0; // instruction word put in its place
    std::string note;
};

struct GameConfig {
    std::filesystem::path config_path;  // absolute path of game.toml
    std::filesystem::path project_root; // folder the paths of game.toml are relative to

    // [game]
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    std::vector<int32_t> program_discs; // distinct 1-based positions in discs
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;                         // lower case
    std::vector<std::string> required_disc_sha256; // 64 lower-case hex digits each
    std::vector<std::string> required_disc_fps;    // 64 lower-case hex digits each

    // [netplay]; strings lower-cased, addresses as written
    bool netplay_require_cue = false;
    int32_t netplay_required_tracks = 0;
    bool netplay_has_required_leadout_lba = false;
    int32_t netplay_required_leadout_lba = 0;
    std::string netplay_required_disc_fp;
    std::vector<std::string> netplay_required_disc_fps;
    std::string local_viewport;          // "" or "vertical_split"
    std::string local_viewport_aspect;   // "", "16:9", "21:9", "fixed", "adaptive"
    std::string local_viewport_renderer; // "", "native_wide", "projection"
    std::vector<uint32_t> local_viewport_width_sites;
    uint32_t local_viewport_state_addr = 0;
    std::vector<uint32_t> local_viewport_state_values;
    bool content_negotiation = false;

    // [recompiler]
    std::filesystem::path seeds_path;
    std::filesystem::path bios_thunks_path;
    std::filesystem::path bios_config_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image"; // or "reachable"
    std::string out_stem;
    std::vector<RecompilerPatch> patches;

    // [localization], [runtime], [brellow_timing], [timing], [video], [launcher], [audio], [controller]
    RuntimeConfig runtime;

    // [widescreen]: HUD sprite tagging and the automatic UI squash
    std::vector<uint32_t> sprite_tag_funcs;
    uint32_t sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;
    bool auto_ui_in_place = false;     // auto_ui_anchor "in_place" (else "edges")
    bool auto_ui_proportional = false; // auto_ui_size "proportional" (else "original")

    // [data_shards]
    std::vector<uint32_t> data_shard_funcs;

    // [recompiler], second stretch
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;

    // [load_accel.vsync_query]: the five words are all given or all zero
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> vsync_query_event_horizon_sites;
    std::vector<uint32_t> vsync_query_event_horizon_extra_sites;
    bool vsync_query_event_horizon_any = false;

    // [widescreen.cull]: plain site lists and small site tables
    std::vector<uint32_t> bias_sites;
    std::vector<uint32_t> bias_lower_sites;
    std::vector<uint32_t> range_sites;
    std::vector<uint32_t> a1_sites;
    std::vector<uint32_t> screen_x_sites;
    std::vector<uint32_t> slti_sites;
    std::vector<uint32_t> slti_lower_sites;
    std::vector<uint32_t> bltz_sites;
    std::vector<uint32_t> negsub_sites;
    std::vector<uint32_t> vxrange_sites;
    std::vector<uint32_t> depth_sites;
    std::vector<uint32_t> plane_nx_sites;
    std::vector<uint32_t> xclip_load_sites;
    std::vector<uint32_t> nclip_keep_sites;
    std::vector<uint32_t> nclip_exact_sites;
    std::vector<uint32_t> branch_keep_sites;
    std::vector<WidescreenCullKeepSite> keep_sites;
    std::vector<WidescreenSxyCullSite> sxy_sites;
    std::vector<WidescreenCullScaleSite> scale_sites;
    std::vector<WidescreenAngleSite> angle_sites;

    // [widescreen.cull.aspect_cone]
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    uint32_t forward_addr = 0;
    std::array<uint32_t, 3> forward_offsets{0, 2, 4}; // byte offsets of X, Z, Y
    uint32_t object_type_offset = 0;
    uint32_t object_reg = 0;
    uint32_t x_reg = 0;
    uint32_t z_reg = 0;
    uint32_t y_reg = 0;
    uint32_t hysteresis_pixels = 0;
    uint32_t queue_reserve = 0;
    std::array<uint32_t, 3> queue_count_addrs{};
    std::array<uint32_t, 3> queue_capacities{};
    std::array<uint32_t, 3> queue_type_masks{};

    uint32_t cull_guard_pixels = 0;
    uint32_t activation_guard_pixels = 0;
    std::vector<uint32_t> screen_w_imms{0x140, 0x141};
    std::vector<uint32_t> screen_h_imms{0xE0, 0xF1};

    // [widescreen.backdrop], [widescreen.dome]
    std::vector<uint32_t> backdrop_x_sites;
    std::vector<uint32_t> backdrop_unsquash_funcs;
    std::vector<uint32_t> dome_call_sites;
    bool auto_screen_x = false;
    bool auto_backdrop = false;

    // [widescreen]: 2D, GTE and native-wide switches
    bool full_2d = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    uint32_t gameplay_state_addr = 0;
    std::vector<uint32_t> gameplay_state_values;
    bool native_wide = true;
    bool nw_hud_corners = false;
    uint32_t nw_left_hud_packet_lo = 0;
    uint32_t nw_left_hud_packet_hi = 0;
    bool nw_backdrop = false;
    bool clear_reveal = false;
    bool nw_flat_backdrop = false;
    bool nw_phase_backdrop = false;
    bool nw_textured_edges = false;
    uint32_t nw_textured_edge_scale = 0;
    bool nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> signed_x_bound_sites;
    bool offer = true;
    bool offer_vulkan = false; // [video] offer_vulkan
    bool adaptive_view = false;
    bool offer_ultrawide = false;

    // [widescreen.bg2d]
    uint32_t bg2d_count_site = 0;
    uint32_t bg2d_startcol_site = 0;
    uint32_t bg2d_startx_site = 0;
    uint32_t bg2d_stream_left_site = 0;
    uint32_t bg2d_stream_right_site = 0;
    uint32_t bg2d_bufbase_site = 0;
    uint32_t bg2d_cap_site = 0;
    uint32_t bg2d_layer_base = 0x800971F8;
    uint32_t bg2d_ring_base = 0x800A21B8;
    uint32_t bg2d_map_size_addr = 0x800CD338;
    uint32_t bg2d_layer_stride_addr = 0x8008EC10;
    uint32_t bg2d_ring_cols = 64;
    uint32_t bg2d_layer_count = 3;
    uint32_t bg2d_layer_struct_stride = 84;
    uint32_t bg2d_init_func = 0;
    uint32_t bg2d_packet_cap = 1000;

    // [widescreen.cull], second stretch
    std::vector<uint32_t> bgez_sites;
    std::vector<uint32_t> clip_edge_x_load_sites;
    std::vector<uint32_t> sxy_read_sites;
    uint32_t clip_edge_width = 0; // 0: not given
    std::vector<WidescreenMaskedRejectSite> masked_reject_sites;

    // [[draw_distance.clamp]], [[mod_immediate.sites]]
    std::vector<PsxDrawDistanceClampSite> draw_distance_clamps;
    std::vector<ModImmediateSite> mod_immediate_sites;

    std::vector<WidescreenPackedXSite> packed_x_sites; // [[widescreen.cull.packed_x]]

    // [recompiler], third stretch
    std::map<uint32_t, std::string> geometry_control_frames; // frame address -> C guard identifier
    std::set<uint32_t> geometry_scratch_frames;              // each a key of geometry_control_frames
};

// Reads game.toml at `path` (relative or absolute). Throws std::runtime_error with texts naming
// the file and key, and lets the TOML library's errors and those of parse_hex through.
GameConfig load_game_config(const std::filesystem::path& path);

// Where the game's text image ends and its overlay region begins, as a physical RAM offset: the end
// of the executable's text (when above 0x10000), else `fallback`; `[runtime] overlay_region_floor`
// and then `override_floor` (PSX_OVERLAY_REGION_FLOOR: a number in C notation, when set and not
// empty) replace it when their physical part reaches 0x10000. Start-up and the game-code
// recompiler both use it, so that compiled modules are named by the region the dispatcher computes.
uint32_t game_overlay_region_floor(const GameConfig& cfg, uint32_t fallback, const EnvInt& override_floor);

} // namespace VessikV4
