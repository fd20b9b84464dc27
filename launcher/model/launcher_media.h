// launcher_media.h — the game's medium: selecting a disc image or cartridge file, identifying a
// cartridge by its fingerprints and the table of known dumps, matching a file to the game's disc
// roster and filling in the sibling discs of a set, the host's disc verdict, the setup sidecar
// files ("rom.cfg", "disc.cfg", "bios.cfg") and the atomic import of a file with a backup.
//
// Launcher thread only, except `lm_import_file_atomic`, which touches only the files it is given
// (the job thread's imports use it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct LauncherModel;

// ---- Media and disc queries (the game page and the setup steps read them) ----
int launcher_model_disc_count(const LauncherModel* m);
int launcher_model_disc_selected(const LauncherModel* m);
int launcher_model_disc_number(const LauncherModel* m, int index);
const char* launcher_model_disc_label(LauncherModel* m, int index);
const char* launcher_model_disc_path(const LauncherModel* m, int index);
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int index);
int launcher_model_disc_ready(const LauncherModel* m, int index);
int launcher_model_discs_ready_count(const LauncherModel* m);
int launcher_model_rom_has_fingerprint(const LauncherModel* m);
int launcher_model_rom_headline(const LauncherModel* m, char* buffer, size_t size);
int launcher_model_rom_report(const LauncherModel* m, char* buffer, size_t size);
int launcher_model_disc_serial_ok(const LauncherModel* m);
int launcher_model_disc_serial_refused(const LauncherModel* m);
const char* launcher_model_disc_note(const LauncherModel* m, char* buffer, size_t size, int* refusal);
int launcher_model_disc_note_reveal(LauncherModel* m);
const char* launcher_model_rom_path(const LauncherModel* m);
const char* launcher_model_effective_rom_path(const LauncherModel* m);
int launcher_model_rom_verified(const LauncherModel* m);

// Selects a medium (null or empty clears it, unless the host locked the disc): identifies it,
// matches it to the disc roster, asks the disc verifier and refreshes a media-aware BIOS check.
void launcher_model_set_rom(LauncherModel* m, const char* path);
// Another disc of the roster to start with (a chosen save state of another disc is dropped).
void launcher_model_select_disc(LauncherModel* m, int index);
// The player's file for one disc (null or empty: the roster's own file).
void launcher_model_set_disc_path(LauncherModel* m, int index, const char* path);
// Fills missing discs of a set from the name of one that exists ("Disc 1" -> "Disc 2", "CD1" ->
// "CD2"); the number of discs filled.
int launcher_model_autofill_sibling_discs(LauncherModel* m);
// Runs the host's disc verifier on the selected medium and keeps its verdict; a disc of the other
// regional edition asks for the regional hand-off (`exit_request` 2).
void launcher_model_run_verify(LauncherModel* m);
int launcher_model_can_open_mods(const LauncherModel* m);
int launcher_model_netplay_disc_ok(const LauncherModel* m);
int launcher_model_disc_refused_by_setup(const LauncherModel* m);

// ---- Routines of the model's modules (reached by its tests) ----

// Identifies `size` bytes of a cartridge: digests, requirement checks, known-dump match, the
// headline state and the player's message.
void lm_identify_rom(LauncherModel* m, const uint8_t* data, size_t size);
// The phrase naming what the game needs (at most cap - 1 characters).
void lm_rom_requirement(const LauncherModel* m, char* out, size_t cap);
// Writes or removes the three sidecars in the working folder, the executable's folder and the
// rebuilt program's folder, then tells the host.
void lm_persist_setup_sidecars(LauncherModel* m);
// The game names the cartridge it needs (a required fingerprint or a supported known dump), so
// only a verified one may be launched or remembered.
bool lm_media_must_verify(const LauncherModel* m);
// The cartridge path file, written at commit for a verified cartridge.
void lm_persist_cart_rom(LauncherModel* m);
// The path named by the cartridge path file (working folder, then the executable's); true only
// when it names a file that opens.
bool lm_try_cached_rom_name(const char* cfg_name, std::string& out);
// Copies the open file `in` into the open file `out` and syncs it; closes both. True only when
// every step succeeded.
bool lm_copy_open_files(int in, int out);
// Copies `source` over `target` through "<target>.import.tmp", keeping the old target as
// "<target>.bak"; 1 on success, 0 with the target untouched.
int lm_import_file_atomic(const char* source, const char* target);
// Matching key of a path (extension dropped, ASCII lower case, '\\' as '/'); empty for an empty
// path or one of 512 characters or more.
std::string lm_path_key(const char* path);
// The file name without its extension, lower case, at most 127 characters.
std::string lm_path_stem(const char* path);
// The folder the sidecars and the cartridge path file treat as the executable's: the running
// executable's own, unless set here (tests point it at a folder of their own; empty restores it).
void lm_set_program_folder(const char* folder);
std::string lm_program_folder();
// The sidecar values: "rom.cfg", "disc.cfg" and "bios.cfg".
std::string lm_sidecar_rom(const LauncherModel* m);
std::string lm_sidecar_discs(const LauncherModel* m);
std::string lm_sidecar_bios(const LauncherModel* m);
