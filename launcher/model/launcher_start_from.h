// launcher_start_from.h — the start-from list: begin the game from one of its save-state slots or
// from a recorded replay instead of from power-on.
//
// A scan of the saves folder collects the save states of the game played last (the newest state
// names the BIOS folder and the game) and the replays, checks each against the code-generator hash
// of the installed game, and keeps the newest 24 of each. The model holds at most 48 entries; the
// player's choice goes to the runtime through PSX_LOAD_SLOT or PSX_REPLAY_FILE, which it reads at
// start-up. The scan reads only the headers: 36 bytes of a state, 12 of a thumbnail, and of a
// replay its header, chunk headers and the few small chunks it shows. Files that fail a check are
// left out without a message; the summary counts what was skipped or dropped.
// While the model's `start_from_enabled` is clear every accessor answers as for an empty list.
// Paths are UTF-8. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_model.h"

// The hand-over to the runtime: the two variables and their values ("" = none).
struct PsxStartFromVars {
    const char* slot_name;  // "PSX_LOAD_SLOT"
    char slot_value[520];
    const char* replay_name;  // "PSX_REPLAY_FILE"
    char replay_value[520];
};

// Model accessors.
int launcher_model_start_from_available(const LauncherModel* m);
// Copies min(count, 48) entries (none for null or a negative count), resets the selection and
// copies the summary (zeroed for null). Works whether or not the list is enabled.
void launcher_model_set_start_entries(LauncherModel* m, const LauncherStartEntry* entries, int count,
                                      const LauncherStartSummary* summary);
int launcher_model_start_count(const LauncherModel* m);
// Selects entry `index` of the list (-1, or anything but a save state or a replay, selects none). A
// save state of a numbered disc selects that disc of the roster too; a chosen start switches replay
// recording off.
void launcher_model_select_start(LauncherModel* m, int index);
// A launch that records a replay starts from power-on: clears the selection while recording is on.
void launcher_model_start_sync(LauncherModel* m);
// The chosen start: 2 a replay (its path), 1 a save state (its slot), 0 none. Outs start as -1 and
// null; both may be null.
int launcher_model_start_handover(const LauncherModel* m, int32_t* slot, const char** path);

// The code-generator hash of the game in `game_folder` (its overlay toolchain's
// "include/overlay_codegen_hash.h", else "overlay_codegen_hash.h" in the folder): 1 when found.
int psx_start_codegen_hash(const char* game_folder, uint32_t* hash);
// Scans the saves root: the kept states, then the kept replays, up to `capacity`; the count written.
int psx_start_scan(const char* saves_root, const char* game_folder, LauncherStartEntry* entries, int capacity,
                   LauncherStartSummary* summary);
// When the list is enabled: scans (saves root null or empty: the game folder's "saves") and stores
// the entries in the model.
void psx_start_from_load(LauncherModel* m, const char* game_folder, const char* saves_root);
// Fills the hand-over record; with `clear` both values stay empty.
void psx_start_from_vars(const LauncherModel* m, int clear, PsxStartFromVars* out);
// Sets the two variables from the hand-over values, or removes those this process set earlier
// (a variable set by someone else is never removed). The last environment call's result, 0 on
// success.
int psx_start_from_apply(const LauncherModel* m, int clear);
