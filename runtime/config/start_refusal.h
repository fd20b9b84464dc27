// Start refusals and launcher notes: why the last game session could not start.
//
// Start-up records a refusal (a short machine-readable kind, a title and a message for the player;
// the first one of a run wins) and the launcher leaves its last BIOS and disc status lines. The
// last-run report written at every exit embeds both as JSON. Because that report may be shared by
// the player, every file path in these texts is cut to its last element before it is stored.
// Fixed-size static buffers; nothing is allocated. Main thread only.
//
// Kinds start-up records: "config_unreadable", "memcard_dir", "overlay_cache",
// "netplay_session_bios", "wrong_disc", "no_disc", "mods", "no_bios", "setup_program",
// "bios_mismatch", "disc_not_mounted", "program_set_lock", "already_running", "netplay_disc",
// "netplay_address", "video_init", "settings_folder" (a folder where settings.toml belongs), and
// "internal_error" for an exception nothing else caught.
#pragma once

#include <cstddef>

// Records a refusal unless `kind` is null or empty or one is already recorded. The kind is kept as
// given (at most 47 characters); title and message lose their folders and are cut to 95 and 1023
// characters. A null title or message stores an empty text.
void psx_start_refusal_set(const char* kind, const char* title, const char* message);

// The recorded kind, or null when none is recorded.
const char* psx_start_refusal_kind();

// Row "bios" or "disc": stores `text` (folders removed, at most 319 characters) as that launcher
// status line, replacing an earlier note. Other rows are ignored.
void psx_start_note_launcher(const char* row, const char* text);

// Empties the refusal and both launcher lines; called once a session has been set up.
void psx_start_refusal_reset();

// Copies `text` into `dst` with every file path cut to its last element, NUL-terminated, at most
// `capacity` - 1 characters. Does nothing for a null `dst` or a zero capacity.
void psx_start_refusal_without_folders(char* dst, std::size_t capacity, const char* text);

// {"kind": ..., "title": ..., "message": ...} into `buf`, or "null" when nothing is recorded or it
// does not fit. Returns the number of characters written, without the NUL.
std::size_t psx_start_refusal_json(char* buf, std::size_t size);

// {"bios": ..., "disc": ...}, or "null" when both lines are empty; same rules.
std::size_t psx_start_launcher_status_json(char* buf, std::size_t size);
