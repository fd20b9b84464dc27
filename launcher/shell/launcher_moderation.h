// launcher_moderation.h — the local player's list of netplay players they ignore (chat hidden) or
// block (hidden everywhere, and the matchmaker asked not to pair them), keyed by the lobby
// server's opaque account id; the name beside it is only a label. A process-wide table of up to
// 512 entries in insertion order, loaded once from "<folder>/moderation.ini" and written back
// whole after every change through an atomic replace, so a crash leaves the old or the new list.
//
// A file that is not UTF-8 text, or that holds lines the list cannot keep (data outside a known
// section, an empty or over-long id, entries past the limit), is moved aside to
// "moderation.ini.damaged" with a message on standard error before the next save could overwrite
// it; the entries that did load stay in use.
//
// Plain C entry points; UI thread only.
#pragma once

#include <cstddef>

extern "C" {

enum { HOLVAN_MODERATION_MAX = 512, HOLVAN_MODERATION_ID_SIZE = 40, HOLVAN_MODERATION_LABEL_SIZE = 64 };
enum { HOLVAN_MODERATION_NONE = 0, HOLVAN_MODERATION_IGNORED = 1, HOLVAN_MODERATION_BLOCKED = 2 };

// Empties the table and reads "<folder>/moderation.ini" ("." when null or empty); a missing file
// leaves the list empty. Saving is refused before the first load.
void holvan_moderation_load(const char* folder);
// 0 written, -1 before any load or when the file cannot be written.
int holvan_moderation_save();
// The first matching entry's level, 0 for a null or empty id or one not on the list.
int holvan_moderation_level(const char* id);
int holvan_moderation_is_ignored(const char* id);  // any level (blocked includes ignored)
int holvan_moderation_is_blocked(const char* id);
// Level 0 removes the id (the last entry takes its place); another level adds or updates it (a
// non-empty label replaces the old one). Each change is saved at once; a null or empty id, or a new
// id past the limit, changes nothing.
void holvan_moderation_set(const char* id, const char* label, int level);
int holvan_moderation_count();
// 1 and the entry's outputs (each only when given; texts cut to their size), 0 for a bad index.
int holvan_moderation_get(int index, char* id_out, size_t id_size, char* label_out, size_t label_size,
                          int* level_out);
// The blocked ids joined by ';' into `out` (whole ids only, as far as they fit with the terminator);
// returns the length of the complete list, so a result of `out_size` or more means it was cut.
unsigned holvan_moderation_blocked_list(char* out, size_t out_size);

}  // extern "C"
