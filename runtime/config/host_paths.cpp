// Path rules shared by configuration and start-up (see host_paths.h).
#include "runtime/config/host_paths.h"

#include <cerrno>
#include <cstring>

#include "runtime/platform/file.h"

namespace fs = std::filesystem;

namespace {

// On Windows the preferred separator is the backslash, so both spellings count there; where it is
// the forward slash the two tests coincide and a backslash stays an ordinary file-name character.
bool is_separator(fs::path::value_type c) { return c == '/' || c == fs::path::preferred_separator; }

// Two separators followed by a character that is not one: \\server\share or //server/share.
bool is_network_path(const fs::path& path) {
    const fs::path::string_type& s = path.native();
    // The size test comes first because it guards s[2]: "//server/share" passes, while "//" is too
    // short and "///x" has a third separator.
    return s.size() > 2 && is_separator(s[0]) && is_separator(s[1]) && !is_separator(s[2]);
}

} // namespace

namespace VessikV4 {

bool host_path_is_absolute(const fs::path& path) {
    if (is_network_path(path)) return true;
    return path.is_absolute();
}

std::string unreadable_file_reason(const fs::path& path) {
    const int why = platform_file_probe_read(psx_path::utf8(path).c_str());
    switch (why) {
    // Zero means readable; other values are errno codes, so ENOTDIR, a parent that is not a
    // folder, also reads as a missing file.
    case 0: return {};
    case ENOENT:
    case ENOTDIR: return "does not exist";
    case EISDIR: return "is a folder";
    case EINVAL: return "is not a regular file";
    default: break;
    }
    std::string text = std::strerror(why);
    // The text continues a sentence, so "Permission denied" becomes "permission denied".
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
    return "cannot be read: " + text;
}

fs::path host_absolute(const fs::path& path, std::error_code& ec) {
    // The early return below never touches ec, so an old error would otherwise look like a
    // failure.
    ec.clear();
    if (host_path_is_absolute(path)) return path;
    return fs::absolute(path, ec);
}

fs::path host_resolve(const fs::path& base, const fs::path& path) {
    const fs::path joined = host_path_is_absolute(path) ? path : base / path;
    if (host_path_is_absolute(joined)) return joined;
    return fs::absolute(joined);
}

} // namespace VessikV4

namespace psx_path {

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

} // namespace psx_path
