// path.h — paths as the runtime keeps them, and the executable's own location.
//
// The runtime keeps paths as std::filesystem::path and talks to files, logs and configuration in
// UTF-8; here paths are byte strings that hold that UTF-8 unchanged (Windows converts to UTF-16).
// Called by start-up (folders beside the executable), configuration, the atomic file writer and the
// native-code subsystem.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool platform_utf8_valid(std::string_view text);
// A path from UTF-8 text, and the UTF-8 text of a path.
std::filesystem::path platform_path_from_utf8(std::string_view text);
std::string platform_path_to_utf8(const std::filesystem::path& path);
// The running executable's own file (from /proc/self/exe here), and the folder that holds it. Empty
// when the host cannot tell.
std::filesystem::path platform_executable_path();
std::filesystem::path platform_executable_dir();

// The canonical form of an existing file or folder: absolute, every link resolved, no "." or ".."
// (realpath here). False when the path does not exist or cannot be resolved.
bool platform_path_canonical(const char* path, std::string* out);
// The canonical path of the file open as descriptor `fd` (through /proc/self/fd here), so that a
// path checked once cannot be swapped before it is used. False for a bad descriptor or a file that
// has been removed.
bool platform_path_canonical_of_fd(int fd, std::string* out);
