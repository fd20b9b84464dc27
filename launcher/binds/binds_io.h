// binds_io.h — what every binding store shares: key codes as the files name them, and whole-file
// reads and safe writes.
//
// A key code is 0 (none), 1..511 an SDL scancode, or 513..517 the mouse buttons 1..5. Files name a
// key by SDL's scancode name (the same numbers and names in SDL2 and SDL3), "None" for 0 and
// "Mouse1" .. "Mouse5" for the mouse buttons. Every store rewrites its file whole through the atomic
// writer (new file, write, force to disk, rename), so a crash leaves the old file or the new one.
// Callers: the keyboard, gamepad and profile stores of this folder. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kBindsMouseFirst = 513;
inline constexpr int kBindsMouseLast = 517;

// The name written for `code`: "None" for 0, for codes outside 1..511 without a mouse name and for
// codes SDL gives no name; "Mouse1".."Mouse5" when `mouse_names` is set.
std::string binds_key_name(int code, bool mouse_names);
// The code of a name: SDL's own lookup, then the short forms people write ("enter", "space",
// "lshift", "esc", ...; enter, space, lctrl, rctrl, backslash and backspace also match longer names
// that start with them); with `mouse_names` also "None", "Mouse1".."Mouse5", "LMB", "MMB", "RMB".
// 0 for an empty or unknown name.
int binds_key_from_name(std::string_view name, bool mouse_names);

// Reads the whole file: 0, or the errno that says why not (ENOENT when it does not exist).
int binds_file_read(const std::string& path, std::string& out);
// Reads a text file the player may have edited: 0 with its text, or the errno that says why not.
// A file that is no text at all (it holds NUL bytes) is moved aside to "<name>.bad" with a line on
// standard error starting with `prefix`, and then reads as missing (ENOENT); when it cannot be
// moved it reads as unreadable (EIO), so that nothing replaces it.
int binds_text_file_read(const std::string& path, std::string& out, const char* prefix);
// Replaces the file whole, safely; true on success, else false with errno set. A file marked
// read-only is not replaced (EACCES).
bool binds_file_write(const std::string& path, const std::string& text);
// The path of the last store write that failed (a rewrite whose file could not be read counts),
// empty when none has failed or that file has been written since.
const std::string& binds_failed_write();

// Rewrites the file from its old text (empty when it does not exist): `make(old)` gives the new
// one. A file that exists but cannot be read is left alone, since its other lines would be lost.
// A failure prints one line starting with `prefix` and returns false.
bool binds_rewrite(const std::string& path, const char* prefix, const std::function<std::string(const std::string&)>& make);

// One binding line as the keyboard files write it: the key padded to 9, " = ", the first name, and
// ", " and the second when it is not empty.
std::string binds_row_line(const char* key, const std::string& first, const std::string& second);

// Walks the [playerN] sections (N 1..max_players) of a keybinds or profile file: `on_section` for
// each such header (0-based player), `on_line` for each "key = first, second" line inside one
// (key lowercased; the value split at its first comma; each part trimmed). Lines are cut to 255
// bytes; blank lines and '#' or ';' comments are skipped; other sections' lines are ignored.
void binds_walk_players(const std::string& text, int max_players, const std::function<void(int)>& on_section,
                        const std::function<void(int, const std::string&, const std::string&, const std::string&)>& on_line);
// The 0-based player of a trimmed "[playerN]" header line (N 1..max_players), or -1.
int binds_player_of_header(const std::string& line, int max_players);

// The file's lines, split at line feeds, each cut to `max_length` bytes (0 = no limit) and without
// a carriage return at its end; a last piece without a line feed counts as a line when not empty.
std::vector<std::string> binds_split_lines(const std::string& text, size_t max_length);
// `s` without white space (blanks, tabs, CR, LF, VT, FF) at both ends.
std::string binds_trim(std::string_view s);
std::string binds_lower(std::string_view s);
bool binds_iequal(std::string_view a, std::string_view b);
// Copies `text` into out[size], cut to size - 1 bytes; nothing when out is null or size is 0.
void binds_copy(char* out, size_t size, std::string_view text);
