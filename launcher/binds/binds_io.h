// binds_io.h — what every binding store shares: key codes as the files name them, and whole-file
// reads and safe writes.
//
// A key code is 0 (none), 1..511 an SDL scancode, or 513..517 the mouse buttons 1..5. Files name a
// key by SDL's scancode name (the same numbers and names in SDL2 and SDL3), "None" for 0 and
// "Mouse1" .. "Mouse5" for the mouse buttons. Every store rewrites its file whole through the atomic
// writer (new file, write, force to disk, rename), so a crash leaves the old file or the new one.
// Callers: the keyboard, gamepad and profile stores of this folder. UI thread only.
#pragma once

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
// Replaces the file whole, safely; true on success, else false with errno set. A file marked
// read-only is not replaced (EACCES).
bool binds_file_write(const std::string& path, const std::string& text);

// The file's lines, split at line feeds, each cut to `max_length` bytes (0 = no limit) and without
// a carriage return at its end; a last piece without a line feed counts as a line when not empty.
std::vector<std::string> binds_split_lines(const std::string& text, size_t max_length);
// `s` without white space (blanks, tabs, CR, LF, VT, FF) at both ends.
std::string binds_trim(std::string_view s);
std::string binds_lower(std::string_view s);
bool binds_iequal(std::string_view a, std::string_view b);
// Copies `text` into out[size], cut to size - 1 bytes; nothing when out is null or size is 0.
void binds_copy(char* out, size_t size, std::string_view text);
