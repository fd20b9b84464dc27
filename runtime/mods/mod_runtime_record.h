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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/mod/hvmod.h"
#include "psx_cpu.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_resolution.h"

namespace VessikV4 {

struct RuntimeMods {
    ModPackageManager manager{std::filesystem::path()}; // catalog, selection and resolver
    ModResolution plan;            // the installed plan; active while plan.ok
    ModResolution last_resolution; // the last resolution handed to install_plan, kept on failure
    std::string game_id;           // the id packages target; the transaction's plan identity
    std::string error;             // last failure text of the runtime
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
    // The player's own selection, kept by the first netplay commit that replaced `manager` until
    // netplay ends.
    std::optional<ModPackageManager> offline_manager_before_netplay;
};

RuntimeMods& mod_runtime_state();

// True only while the runtime is initialised and the installed plan's main-executable writes wait
// for the entry point: the dispatch hook tests this one flag on every dispatch. Whoever changes
// `initialized` or `main_plan_applied` calls `mod_entry_sync` afterwards.
inline bool g_mod_entry_pending = false;
inline void mod_entry_sync(const RuntimeMods& rt) { g_mod_entry_pending = rt.initialized && !rt.main_plan_applied; }

// Progress of the preparation running on this thread: true to go on. Without a callback always
// true; a false answer stores "Preparation canceled." into `error`.
bool preparation_continues(float fraction, const char* message, std::string* error);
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
// changes a texture-pack folder empties it.
std::map<std::string, std::pair<bool, std::string>>& texture_install_status();
// The features seen forcing vsync off in this process, as "<package id>/<feature id>".
std::map<std::string, bool>& vsync_forced_features();

}  // namespace VessikV4
