// Path rules that configuration, start-up and the disc and BIOS lookups share.
//
// Offered here: the host's absoluteness rule (`host_path_is_absolute`), the non-throwing absolute
// form (`host_absolute`), resolution of a configured path against a base folder (`host_resolve`),
// the reason a file cannot be read (`unreadable_file_reason`) and the UTF-8 text of a path
// (`psx_path::utf8`). Callers: the configuration loaders (paths named
// in game.toml and BIOS profiles, resolved against the project root), disc resolution and `main`.
// They sit with configuration, below every module that resolves a path. The start-up module's own
// file lookups (the executable's folder, the upward search for runtime files) are start-up's and
// are not part of this header.
//
// Absoluteness: a path is absolute when the platform says so, or when it is a network path (two
// separators followed by a character that is not one). On Windows that means a drive with a root
// directory or a UNC path; a drive-relative ("C:x") or rooted-without-drive ("\x") path is not.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace VessikV4 {

// True for a network path or a path the platform calls absolute.
bool host_path_is_absolute(const std::filesystem::path& path);

// The path itself when host-absolute (ec cleared); otherwise the library's non-throwing absolute
// form against the current directory, with failures reported in ec.
std::filesystem::path host_absolute(const std::filesystem::path& path, std::error_code& ec);

// `path` when host-absolute, else `base / path`, made absolute against the current directory when
// still relative. Checks nothing on disk; may throw std::filesystem::filesystem_error when the
// current directory cannot be read.
std::filesystem::path host_resolve(const std::filesystem::path& base, const std::filesystem::path& path);

// Why the file at `path` cannot be read, as the end of a sentence about it: "does not exist", "is a
// folder", "is not a regular file", or "cannot be read: " and the system's reason ("permission
// denied"); empty when it is a regular file that opens for reading.
std::string unreadable_file_reason(const std::filesystem::path& path);

} // namespace VessikV4

namespace psx_path {

// The path's text as UTF-8.
std::string utf8(const std::filesystem::path& path);

// A path from UTF-8 text (configuration files hold UTF-8 whatever the platform's code page).
std::filesystem::path from_utf8(const std::string& text);

} // namespace psx_path
