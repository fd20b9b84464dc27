// mod_runtime.h — the mod runtime: the session's mods from start-up to the running game, and the
// state that the execution core consults.
//
// Start-up calls `mod_runtime_initialize` (catalog and saved selection of the mods folder) and then
// `mod_runtime_commit` before the guest boots (disc checks, media, the resolved plan, a derived
// disc). The dispatch hook calls `mod_runtime_on_dispatch`, which writes the plan's main-executable
// patches when the entry point first runs; `mod_runtime_on_savestate_loaded` writes them again after
// a machine-state load. Main thread, except a commit made while no game runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

extern "C" {

// Nonzero while the mod runtime is inside a host-output scope (mod writes into the GPU-DMA arena
// are refused then).
int psx_mod_host_output_scope(void);

// Per-VBlank hook of the mod runtime (the GPU's VBlank calls it before raising the interrupt).
void mod_runtime_on_vblank(void);

// 0 only while the title's netplay profile is active and forbids save states; else 1.
int psx_mod_netplay_savestates_supported(void);
// Non-zero while a mod netplay profile is active, and while that profile requires texture banks.
int psx_mod_netplay_is_active(void);
int psx_mod_netplay_requires_texture_banks(void);

// Every dispatched PC: the first dispatch of the entry point applies the plan's main-executable
// patches. The dispatch hook calls it only while `VessikV4::g_mod_entry_pending` is set.
void mod_runtime_on_dispatch(uint32_t pc);
// After a save-state slot or a rewind step loaded a machine state.
void mod_runtime_on_savestate_loaded(void);

// A mod turned the display's vsync off (the native VBlank-rate setter): remembers the feature
// whose callback runs, so the launcher can show it as forcing vsync off, and says once per
// feature when its manifest does not declare that.
void mod_runtime_note_vsync_forced_off(void);

}  // extern "C"

namespace VessikV4 {
// True only while the runtime is initialised and the installed plan's main-executable writes wait
// for the entry point: the dispatch hook tests this one flag on every dispatch. Whoever changes
// `initialized` or `main_plan_applied` calls `mod_entry_sync` afterwards.
inline bool g_mod_entry_pending = false;

// The content a save state belongs to: empty (no scope), the installed plan's fingerprint when one
// of its packages keeps isolated save states, hashed together with the mod immediates' selections
// while those are live. False (with the reason) when the runtime cannot give a usable one.
bool mod_runtime_savestate_scope(std::string* scope, std::string* error);

// The plan fingerprint agreed for the current netplay session (empty: nothing to verify).
void mod_runtime_set_session_plan_fp(const std::string& fingerprint);
const std::string& mod_runtime_session_plan_fp();
// The fingerprint of the plan this machine's selection resolves to for the disc, every resource
// verified; empty when there is none (the measuring or preparation reason in `error`). Refreshes
// `stock_disc_path` and the measured digest when the disc changed or was never measured.
std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path& disc, std::string* error);
std::string mod_runtime_plan_fingerprint_portable();
// Whether this machine resolves the session's mods to the agreed plan (true when none is agreed).
bool mod_runtime_verify_session_plan_fp(std::string* error);
// The fingerprint text of the active mods (any bytes); empty when no mod is active.
const std::string& mod_runtime_fingerprint();

// Resets the record, scans the catalog under `mods_root`, loads the saved selection and hashes the
// disc. False (reason in `error`) when the catalog or the selection cannot be read; the session
// then runs without mods.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const std::filesystem::path& disc, std::string* error);
// Resolves the selection for the disc and installs the plan; a failure keeps the previous plan.
// `launch` reuses the recorded disc digest and saves the selection. Before a successful
// initialisation it only checks the disc against the game's required content.
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error, bool launch);
// The launcher's commit, with a progress callback that may cancel (false).
bool mod_runtime_prepare_for_launcher(const std::filesystem::path& disc, std::string* error,
                                      const std::function<bool(float, const std::string&)>& progress);
// Prepares the selected features' imported media for the disc.
bool mod_runtime_prepare_resources(const std::filesystem::path& disc, std::string* error);
// The heartbeat long mod disc reads call (null removes it).
void mod_runtime_set_progress_hook(void (*hook)());
// The mods root the catalog was read from.
const std::filesystem::path& mod_runtime_root();
// No preparation is kept between launches, so this always answers false and the caller goes on to
// a full commit.
bool mod_runtime_try_prepare_cached(const std::filesystem::path& disc);
// Whether the launcher's mod lists leave out the features a manifest marks hidden (the game's
// "hide_hidden_mod_features"); the launcher's mod provider reads it.
void mod_runtime_set_hide_hidden_features(bool hide);
bool mod_runtime_hide_hidden_features();
}  // namespace VessikV4
