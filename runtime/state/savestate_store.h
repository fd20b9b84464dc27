// savestate_store.h — the save-state slots and their files: the folder tree that keeps states apart
// by BIOS, by disc of a multi-disc game and by mod set, so that a state is only ever offered where it
// can be loaded; the file names, the 128 x 96 thumbnail, the migration of older files and the slot
// queries.
//
// Slots 0 to 11 are numbered, 12 is the quick slot. Each slot has up to three files in the folder
// root/BIOS token: "state_<ENTRY>[_disc<N>][_mods_<scope>]_slot<NN>.pst" (or "_quick.pst"), the
// compressed machine-state image; ".thumb", the thumbnail ("PSTH": magic, width 128, height 96,
// then 12,288 little-endian 0xAARRGGBB pixels row by row); and ".hdres", the HD-texture residency
// blob. Files are only ever replaced through the atomic writer, so an interrupted save leaves the
// previous file. A slot of another disc of the game is offered when the current disc has none
// (newest file wins, roster order on ties), unless that is switched off or netplay runs.
//
// Callers: start-up (configuration, roster, disc and content scope), the CD-ROM's disc selection
// (disc scope), the save-state poll (runtime/state/savestate_requests.h), the save-state menu, the
// menu host, the netplay session (which reconfigures the store for its sandbox and restores it) and
// the replay host. Emulation thread; the configuration is plain words and texts with no lock, only
// replaced while no request is pending. Messages go to standard output ("vessik: ") and standard
// error ("savestate: ").
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Marks the store configured and keeps the header words states must carry. An empty or null root
// gives relative names. With a BIOS token the files live in root/token (legacy states are migrated
// once per root and, when a disc scope is set, states without a disc part are reported); without
// one, in the root. The folder is created.
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t vesbios_wordsum);
// "vesbios" for the program's own VesBIOS, else the image name's letters and digits in lower case,
// "scph1001" when that is empty or "vesbios" (cut to the buffer).
void savestate_bios_token_for_image(const char* image_name, int is_vesbios, char* out, size_t size);

// The current disc of a multi-disc game (negative stored as 0, which means no disc scope).
void savestate_set_disc_scope(int disc);
int savestate_disc_scope(void);
// The game's disc numbers: up to the first 8 positive entries (null or count <= 0 empties it).
void savestate_set_disc_roster(const int* discs, int count);
// Whether a slot may resolve to another disc's file.
void savestate_set_cross_disc(int allowed);
// The active mod set's 64-character lower-case hexadecimal scope (null or empty: no mods). Anything
// else makes the scope invalid and save states are refused. A change of validity or scope cancels
// every pending request. Returns the validity.
int savestate_set_content_scope(const char* scope);

const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_vesbios_wordsum(void);
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc);

// The slot's image name for the current disc; 0 and an empty buffer when not configured, the scope is
// invalid, the slot is not 0..12 or the name does not fit.
int savestate_slot_path(int slot, char* out, size_t size);
// The disc whose file the slot resolves to; 0 without a disc scope or when nothing resolves.
int savestate_slot_disc(int slot);
// 1 when the resolved image file exists and is not empty; mtime also gives its modification time
// (seconds since 1970, 0 when absent).
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, int64_t* mtime);
// Writes the current display as the slot's thumbnail for the current disc; 1 on success, else 0
// with errno saying why when a file step failed.
int savestate_capture_thumb(int slot);
// Removes the current disc's thumbnail of the slot (a picture of a state the slot does not hold).
void savestate_remove_thumb(int slot);
// Reads the resolved disc's thumbnail (the current disc's when none resolves) into 128 x 96 pixels;
// 1 when the header matches and every pixel was read (other sizes: 0 without reading).
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);
// Runs the image check on the resolved image file; the reasons ("not_configured", "missing" or the
// check's) go to the buffer.
int savestate_slot_compatible(int slot, char* reason, size_t size);
// The current disc's image file (1 byte to 16 MiB) in a new heap buffer the caller frees.
int savestate_read_slot(int slot, uint8_t** data, size_t* length);
// Stores the data as the current disc's image file.
int savestate_write_slot(int slot, const uint8_t* data, size_t length);

}  // extern "C"
