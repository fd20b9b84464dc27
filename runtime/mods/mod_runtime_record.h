// mod_runtime_record.h — the mod runtime's one process-wide record of the session's mods, and the
// module-internal steps that fill and use it: plan installation, the main-executable patches and
// the derived disc with its stock-disc helpers.
//
// The record lives from its first use to process exit and has no lock: start-up, the frame loop and
// the dispatch hook reach it on the main thread; a commit may run on another thread only while no
// game runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/mod/hvmod.h"
#include "psx_cpu.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_resolution.h"

namespace holvan_image {
class ImageReader;
}

namespace VessikV4 {

// Sectors appended behind the disc image: `count` records of 2336 bytes (a raw Mode 2 sector
// without sync and header) from `first_lba` on. The records belong to a plugin resource of the
// installed plan or to `RuntimeMods::disc_buffers`.
struct ModDiscExtent {
    uint32_t first_lba = 0;
    uint32_t count = 0;
    const uint8_t* records = nullptr;
};
// Bytes laid over the disc's user-data byte space (directory records of replaced files).
struct ModDiscBytePatch {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};
// A CD audio track of the effective disc: its frames (2352 bytes a sector), or null to play the
// image from `source_lba`.
struct ModCddaTrack {
    uint32_t first_lba = 0;
    uint32_t count = 0;
    uint32_t source_lba = 0;
    const uint8_t* frames = nullptr;
};
// Sector number -> positions in the plan's write or overlay list that touch that sector.
using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

struct RuntimeMods {
    ModPackageManager manager{std::filesystem::path()}; // catalog, selection and resolver
    ModResolution plan;            // the installed plan; active while plan.ok
    ModResolution last_resolution; // the last resolution handed to install_plan, kept on failure
    std::string game_id;           // the id packages target; the transaction's plan identity
    std::string error;             // last failure text of the runtime
    std::string catalog_error;     // why the catalog or state.toml could not be read at start-up
    std::string disc_sha256;       // content digest of the session disc; empty when it cannot be had
    std::string measured_digest;   // digest measured at commit (fallback target identity)
    std::filesystem::path stock_disc_path;
    std::filesystem::path effective_disc_path; // derived disc mounted instead; empty: the stock disc
    uint32_t entry_pc = 0;                     // physical address of the main executable's entry
    bool initialized = false;
    bool plan_installed = false;
    bool main_plan_applied = false; // applied (or refused) for the installed plan
    bool main_plan_refused = false; // while main_plan_applied: refused, so never forced in later
    bool netplay_own_features = false;
    bool activating = false;                               // activation callbacks are running
    const ModResolution::Plugin* current_plugin = nullptr; // plugin whose callback runs
    CPUState* current_cpu = nullptr;                       // the context handed to that callback
    bool finish_requested = false; // a function-entry callback asked to finish the guest function

    // The effective disc: what plugins added during activation, and the plan's disc patches by
    // sector. The lists change only while `activating`.
    std::vector<ModDiscExtent> disc_extents; // in LBA order, contiguous
    std::vector<ModDiscBytePatch> disc_byte_patches;
    std::vector<std::vector<uint8_t>> disc_buffers; // records of replaced files
    std::vector<ModCddaTrack> cdda_tracks;
    uint32_t stock_sector_count = 0; // where the appended area begins; 0 while there is none
    ModSectorIndex raw_write_index, user_write_index, raw_overlay_index, user_overlay_index;
    bool disc_patches_enabled = false;  // the CD-ROM sees the effective disc
    bool disc_overlay_disabled = false; // a guard failed: no disc patches for the rest of the run
    // The player's own selection, kept by the first netplay commit that replaced `manager` until
    // netplay ends.
    std::optional<ModPackageManager> offline_manager_before_netplay;
};

RuntimeMods& mod_runtime_state();

// Keeps `g_mod_entry_pending` (mod_runtime.h) in step with `initialized` and `main_plan_applied`.
inline void mod_entry_sync(const RuntimeMods& rt) { g_mod_entry_pending = rt.initialized && !rt.main_plan_applied; }

// Progress of the preparation running on this thread: true to go on. Without a callback always
// true; a false answer stores "Preparation canceled." into `error`.
bool preparation_continues(float fraction, const char* message, std::string* error);
// Calls the heartbeat that long mod disc reads keep alive (mod_runtime_set_progress_hook), if any.
void mod_runtime_progress_tick();
// The progress callback of this thread's preparation (null: none).
const std::function<bool(float, const std::string&)>*& active_prepare_progress();

// The content digest of a disc image, timed and counted as the disc hash of a launch.
bool measured_disc_digest(const std::filesystem::path& disc, std::string& digest, std::string* error);
// Prepares the imported media of `manager`'s selection (null: the record's) for the disc; `measure`
// first refreshes `stock_disc_path` and `measured_digest` when the disc changed or was never measured.
bool prepare_resources(RuntimeMods& rt, const std::filesystem::path& disc, std::string* error, bool measure,
                       ModPackageManager* manager = nullptr);

// Makes `resolution` the installed plan after checking what it needs (stock bytes under overlays,
// the derived disc) and saving the selection when asked. A refusal leaves the installed plan as it
// was; only the last step changes it.
bool install_plan(RuntimeMods& rt, ModResolution resolution, bool persist_selection, bool verify_for_netplay,
                  std::string* error);

// Writes the installed plan's main-executable writes into guest RAM as one guarded transaction.
// `from_ram` takes the bytes now in RAM as the guard (re-application after a state load).
bool apply_main_plan(RuntimeMods& rt, bool from_ram);
// The transaction's patch entries for the installed plan: every guarded address once (two guards
// of one address must agree), its expected and replacement byte (a later write wins), and one entry
// per run of consecutive addresses, pointing into the two byte lists. False, with the reason in the
// record's `error`, for conflicting guards or a replaced byte outside its guard.
struct MainPlanPatches {
    std::vector<uint32_t> addresses; // ascending
    std::vector<uint8_t> expected, replacement;
    std::vector<hvmod_patch> runs;
};
bool main_plan_patches(RuntimeMods& rt, bool from_ram, MainPlanPatches& out);

// The derived disc of the plan, built by the xdelta3 decoder into the cache below the mods root
// (or found there); `out` stays empty when the plan has none.
bool materialize_derived_disc(RuntimeMods& rt, const ModResolution& resolution, std::filesystem::path& out,
                              std::string* error);
// The file holding a disc's sectors: the image itself, or the first FILE of a cue sheet.
std::filesystem::path raw_image_path(const std::filesystem::path& disc, std::string* error);
// SHA-256 (lowercase hex) of the stock disc bytes [offset, offset + length) of a target space.
bool sha256_disc_range(const std::filesystem::path& disc, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string& digest, std::string* error);
// One argument quoted the way Windows command lines are split (CommandLineToArgvW).
std::wstring quote_windows_argument(const std::wstring& argument);
// The folder name that default texture packs of a game get.
std::string texture_pack_folder_name(const std::string& game_id);

// Whether the texture packs that a feature of `package` points at are usable for their games
// (always when the feature's "replacements" option is "false"); the first unusable one's verdict
// goes to `message`. Verdicts are cached per game id and folder; `force` checks again.
bool texture_install_check(const ModPackage& package, const std::string& feature, std::string& message, bool force);
// The cached verdicts: key "<texture game id>\n<folder in UTF-8>" -> (usable, message). Whoever
// changes a texture-pack folder empties it. The launcher's thread and a commit on its job thread
// both use it: every access holds `texture_install_status_mutex`.
std::map<std::string, std::pair<bool, std::string>>& texture_install_status();
std::mutex& texture_install_status_mutex();
// The cached verdict on one pack folder for a texture game id; `force` (or a miss) checks again.
std::pair<bool, std::string> texture_pack_verdict(const std::string& folder, const std::string& texture_game_id,
                                                  bool force);
// The features seen forcing vsync off in this process, as "<package id>/<feature id>".
std::map<std::string, bool>& vsync_forced_features();

// ---- The effective disc (mod_effective_disc.cpp) ----
// Rebuilds the four sector indexes from the installed plan: a write is listed under its first
// sector only, an overlay under every sector it covers.
void build_disc_index(RuntimeMods& rt);
// Empties what plugins added to the disc (extents, byte patches, their buffers, audio tracks) and
// forgets the disc request provider.
void clear_disc_additions(RuntimeMods& rt);
// The provider of disc change requests a plugin installed during activation, and that plugin.
extern int (*g_disc_request_provider)(int*);
extern const ModResolution::Plugin* g_disc_request_owner;
// Lays the committed patches over one sector (raw: 2352 bytes; else 2048 user bytes). When a guard
// fails the buffer gets back the bytes it came with and the disc overlay latches off.
void patch_committed_disc_sector(RuntimeMods& rt, uint32_t lba, bool raw, uint8_t* buf, uint32_t length);
// The appended extent holding `lba`, whether or not the drive sees disc patches; null when none.
const ModDiscExtent* find_disc_extent(const RuntimeMods& rt, uint32_t lba);
// Opens the image the plan mounts (the derived disc, else the stock disc); false when neither opens.
bool open_effective_image(const RuntimeMods& rt, holvan_image::ImageReader& reader);
// Where `count` more appended sectors would start, and the appended area's start after adding
// them; false when the image cannot be opened or is unusable, or the area would pass LBA 449850.
bool next_appended_lba(const RuntimeMods& rt, uint32_t count, uint32_t& first, uint32_t& stock_count);
// The disc image that disc-file reads for mods use: the roster's mounted disc, the derived disc
// standing in for the stock one.
std::filesystem::path mounted_disc_path(const RuntimeMods& rt);

}  // namespace VessikV4
