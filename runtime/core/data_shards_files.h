// data_shards_files.h — private to the data-shard module: the folder and file operations of the
// shard cache. They sit apart from the recorder so that the recorder's object holds no text or path
// code (a library object that defines such code can be pulled into any link for it, and the recorder
// would drag the whole execution core along).
#pragma once

#include <cstddef>
#include <cstdint>

// Writes "<root>/<game>/datashards" into out and creates what is missing of it; false when the path
// does not fit in out_size - 1 characters.
bool ds_files_make_folder(const char* root, const char* game, char* out, size_t out_size);
// Writes the bytes to "<folder>/<name>" under a temporary name renamed into place; false on failure.
bool ds_files_write(const char* folder, const char* name, const uint8_t* data, size_t size);
// Calls fn for every file in the folder whose name starts with prefix, with its whole contents (a
// file longer than limit bytes is passed cut to limit + 1 bytes, so the caller sees it is too long).
typedef void (*DsFileFn)(const char* name, const uint8_t* data, size_t size, void* user);
void ds_files_each(const char* folder, const char* prefix, size_t limit, DsFileFn fn, void* user);
