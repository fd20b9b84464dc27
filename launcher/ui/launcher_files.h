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

// The extension list of a pattern set (".cue, .bin", "Any file", "... (other filenames also
// shown)"), at most 511 bytes.
std::string launcher_picker_extension_list(const char* const* patterns, int count);
// "%s (%s)" of the name and the list when the name is set, else the list; at most 767 bytes.
std::string launcher_picker_filter_caption(const char* filter_name, const char* const* patterns, int count);
// Whether the last extension of `path`'s file name is one the patterns accept (ASCII case ignored).
bool launcher_picker_extension_accepted(const char* path, const char* const* patterns, int count);
// The text cut to at most `max_bytes` bytes, at a UTF-8 character boundary.
std::string launcher_utf8_cut(const std::string& text, size_t max_bytes);

// The warning box for a refused file (title, message); null restores the SDL message box.
using LauncherWarningFn = void (*)(const char* title, const char* message);
void launcher_set_warning_box(LauncherWarningFn fn);
void launcher_show_warning(const char* title, const char* message);
// Opens a link or folder URL in the desktop (http, https and file URLs only); 1 handed on, 0
// refused or failed. Null restores SDL_OpenURL.
using LauncherOpenUrlFn = int (*)(const char* url);
void launcher_set_url_opener(LauncherOpenUrlFn fn);
int launcher_open_url(const char* url);
