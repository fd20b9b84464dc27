// game.toml loader: the game's description as one `GameConfig` value.
//
// `load_game_config` reads game.toml once, checks it and returns the record by value; start-up is
// its only caller. It reads, in this order: [game] (or [program]) with the discs and disc
// fingerprints, [netplay], [recompiler] with its patches, [video] offer_vulkan, [data_shards],
// the [recompiler] mod and batch lists, [load_accel], the runtime option blocks (runtime_config),
// the [recompiler] geometry frames, and refuses a [quality] table. Every problem throws; nothing
// is written and no partly filled record escapes. Start-up turns an exception into the start
// refusal `config_unreadable`.
//
// Paths in game.toml are resolved against the project root (project_paths); guest addresses,
// sizes and checksums are TOML strings holding hexadecimal numbers (parse_hex).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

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

    // (the widescreen sprite-tagging and UI-squash members join here)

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

    // (the widescreen cull, bound, backdrop and background members and their offer switches join
    // here, around offer_vulkan)
    bool offer_vulkan = false; // [video] offer_vulkan

    // (the draw-distance clamp and mod-immediate site lists join here)

    // [recompiler], third stretch
    std::map<uint32_t, std::string> geometry_control_frames; // frame address -> C guard identifier
    std::set<uint32_t> geometry_scratch_frames;              // each a key of geometry_control_frames
};

// Reads game.toml at `path` (relative or absolute). Throws std::runtime_error with texts naming
// the file and key, and lets the TOML library's errors and those of parse_hex through.
GameConfig load_game_config(const std::filesystem::path& path);

} // namespace VessikV4
