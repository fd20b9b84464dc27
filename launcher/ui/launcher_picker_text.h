// launcher_picker_text.h — the texts of a file-type pattern set and the UTF-8 cut that the
// desktop dialogs (launcher_files.h, launcher_portal.h) and the built-in browser share. Pure text
// work: no dialog, no state.
#pragma once
#include <cstddef>
#include <string>

// The extension list of a pattern set (".cue, .bin", "Any file", "... (other filenames also
// shown)"), at most 511 bytes.
std::string launcher_picker_extension_list(const char* const* patterns, int count);
// "%s (%s)" of the name and the list when the name is set, else the list; at most 767 bytes.
std::string launcher_picker_filter_caption(const char* filter_name, const char* const* patterns, int count);
// Whether the last extension of `path`'s file name is one the patterns accept (ASCII case ignored).
bool launcher_picker_extension_accepted(const char* path, const char* const* patterns, int count);
// The text cut to at most `max_bytes` bytes, at a UTF-8 character boundary.
std::string launcher_utf8_cut(const std::string& text, size_t max_bytes);
