// launcher_dir_url.h — a folder's "file:" URL for the desktop's file manager ("Open folder"
// buttons hand it to `launcher_open_url`, launcher_files.h), and a path's UTF-8 text for the asset
// lookup. Nothing here throws.
#pragma once

#include <filesystem>
#include <string>

// True with the URL of an existing folder (`error` empty); false with `url` empty and a message
// for the player in `error` ("No folder selected.", "The selected folder does not exist.", the
// system's message, or "Invalid folder path: ..." for text that is not UTF-8).
bool launcher_directory_url(const char* path_text, std::string& url, std::string& error);
// The "file:" URL of a path without looking at the disk: network paths keep their host, drive
// letters their colon, other bytes outside [A-Za-z0-9-._~/] are percent-encoded.
std::string launcher_directory_path_url(const std::filesystem::path& path);
std::string launcher_directory_utf8_bytes(const std::filesystem::path& path);
// A path from UTF-8 text (the reverse of launcher_directory_utf8_bytes).
std::filesystem::path launcher_path_from_utf8(const std::string& text);
