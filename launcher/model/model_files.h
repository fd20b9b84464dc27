// model_files.h — the file chores the launcher model's modules share (private to the model): whole
// reads, an "opens for reading" probe, new files written and moved into place, and the folder and
// file-name parts of a path. Paths are UTF-8 byte strings; '/' and '\\' both separate, since the
// family's hosts hand over Windows paths too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The whole regular file; false on any failure or above `limit` bytes (empty files read as empty).
bool model_read_file(const char* path, std::vector<uint8_t>& out, uint64_t limit = (uint64_t(1) << 31) - 1);
// The file opens for reading (a regular file).
bool model_file_opens(const char* path);
bool model_file_exists(const char* path);
// Writes `data` to the new file `tmp` (an old one is replaced), forces it to disk and moves it
// onto `target`, replacing it, then syncs the folder. 0 on success; 1 when the temporary file
// could not be written, 2 when the move failed. The temporary file never survives a failure.
int model_publish_file(const char* tmp, const char* target, const void* data, size_t size);
// The part before the last separator ("" when there is none), and the part after it.
std::string model_path_folder(const std::string& path);
const char* model_path_name(const char* path);
// `folder` and `name` joined by '/' unless the folder already ends in a separator.
std::string model_path_join(const std::string& folder, const std::string& name);
