// launcher_files.h — the desktop's own file dialogs: open a file (with an extension check, since a
// desktop dialog may let the player pick any file), choose a name to save under, choose a folder;
// whether such dialogs exist; and the command-line self-test of the open dialog.
//
// Every function that gets a usable buffer (`out` not null, `out_size` above 0) empties it first
// and on success copies the chosen UTF-8 path into it, cut to `out_size` - 1 bytes (never inside a
// character). Results: 1 chosen; 0 cancelled, closed or a refused file type; the "try" functions
// answer -1 for an unusable buffer or when no dialog could be run, the others 0.
//
// The dialogs are the XDG desktop portal's file chooser (launcher_portal.h); where no portal answers
// on the session bus, `launcher_native_file_picker_available` answers 0, the dialogs answer -1 and
// the pick routing (launcher_pick.h) goes to the launcher's built-in browser. The
// extension-list rule and the extension check are shared with that browser. The wrong-type warning
// and the opener of links and folders go through replaceable functions (tests install their own).
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/ui/launcher_picker_text.h"

int launcher_native_file_picker_available();
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* filter_name,
                           char* out, uint64_t out_size);
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* filter_name, char* out,
                       uint64_t out_size);
int launcher_pick_rom(char* out, uint64_t out_size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* filter_name,
                                char* out, uint64_t out_size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* filter_name,
                            char* out, uint64_t out_size);
int launcher_try_pick_folder(const char* title, char* out, uint64_t out_size);
int launcher_try_pick_folder_in(const char* title, const char* start, char* out, uint64_t out_size);
int launcher_pick_folder(const char* title, char* out, uint64_t out_size);
// 0 when HOLVAN_UI_PICKER_SELFTEST asks for nothing; 1 after running it (three lines on stdout).
int launcher_file_picker_selftest();

// The warning box for a refused file (title, message); null restores the SDL message box.
using LauncherWarningFn = void (*)(const char* title, const char* message);
void launcher_set_warning_box(LauncherWarningFn fn);
void launcher_show_warning(const char* title, const char* message);
// Opens a link or folder URL in the desktop (http, https and file URLs only); 1 handed on, 0
// refused or failed. Null restores SDL_OpenURL.
using LauncherOpenUrlFn = int (*)(const char* url);
void launcher_set_url_opener(LauncherOpenUrlFn fn);
int launcher_open_url(const char* url);
