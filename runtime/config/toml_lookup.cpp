// Typed TOML look-ups shared by the configuration readers (see toml_lookup.h).
#include "runtime/config/toml_lookup.h"

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "runtime/config/utf8.h"
#include "runtime/config/host_paths.h"
#include "runtime/platform/file.h"

namespace VessikV4::toml_lookup {
namespace {

// The TOML library parses nested arrays and inline tables recursively, and copies and destroys
// every nested table recursively, so a file of a few thousand opening brackets, or of a key or
// table header with tens of thousands of dotted parts, would overflow the stack. No
// configuration nests anywhere near this.
constexpr int k_max_nesting = 128;

// An upper bound of how deep the parsed document nests: the parts of the current table header,
// the parts of each dotted key on the way in, and the arrays and inline tables, skipping strings
// and comments. Past the first fault of a malformed file the count may be low; the library stops
// there anyway.
int nesting_depth(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
    auto skip_string = [&](char quote) {
        const bool multi = i + 2 < n && text[i + 1] == quote && text[i + 2] == quote;
        i += multi ? 3 : 1;
        while (i < n) {
            const char c = text[i];
            if (quote == '"' && c == '\\') {
                i += 2;
                continue;
            }
            if (!multi && c == '\n') return;
            if (c == quote && (!multi || (i + 2 < n && text[i + 1] == quote && text[i + 2] == quote))) {
                i += multi ? 3 : 1;
                return;
            }
            ++i;
        }
    };

    // One frame per open array or inline table, under the frame of the top-level statement. A
    // frame holds the levels that the dotted key of its current entry opened.
    struct Frame {
        char close;
        int key_levels;
    };
    std::vector<Frame> frames{{'\n', 0}};
    int header = 0;     // levels of the current [table] or [[array]] header
    int key_sum = 0;    // sum of the frames' key_levels
    bool in_key = true; // reading a key (line start, or after '{' or ',' in an inline table)
    bool key_started = false;
    int key_dots = 0;
    int deepest = 0;
    auto depth = [&] { return header + key_sum + static_cast<int>(frames.size()) - 1; };
    auto start_key = [&] {
        key_sum -= frames.back().key_levels;
        frames.back().key_levels = 0;
        in_key = true;
        key_started = false;
        key_dots = 0;
    };

    while (i < n) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            key_started = true;
            skip_string(c);
            continue;
        }
        if (c == '#') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (in_key && frames.size() == 1 && !key_started && c == '[') {
            // A table header: one level per part, one more for an array of tables.
            int parts = 1;
            if (i + 1 < n && text[i + 1] == '[') ++parts, ++i;
            ++i;
            while (i < n && text[i] != ']' && text[i] != '\n') {
                if (text[i] == '"' || text[i] == '\'') {
                    skip_string(text[i]);
                    continue;
                }
                if (text[i] == '.') ++parts;
                ++i;
            }
            header = parts;
            deepest = std::max(deepest, header);
            in_key = false; // only a comment may follow on this line
            continue;
        }
        if ((c == ']' || c == '}') && frames.size() > 1) {
            key_sum -= frames.back().key_levels;
            frames.pop_back();
            in_key = false;
            ++i;
            continue;
        }
        if (in_key) {
            if (c == '.') {
                ++key_dots;
            } else if (c == '=') {
                key_sum += key_dots + 1 - frames.back().key_levels;
                frames.back().key_levels = key_dots + 1;
                in_key = false;
                deepest = std::max(deepest, depth());
            } else if (c == '\n' && frames.size() == 1) {
                start_key();
            } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                key_started = true;
            }
            ++i;
            continue;
        }
        if (c == '[' || c == '{') {
            frames.push_back({c == '[' ? ']' : '}', 0});
            deepest = std::max(deepest, depth());
            if (c == '{') start_key();
        } else if (c == ',' && frames.back().close == '}') {
            start_key();
        } else if (c == '\n' && frames.size() == 1) {
            start_key();
        }
        ++i;
    }
    return deepest;
}

// The line (from 1) of the first byte that is not part of well-formed UTF-8, or 0 when the text is
// well-formed. A TOML file must be UTF-8, and the library's own report of a bad sequence inside a
// string reads outside its buffer, so the text is checked before the library sees it.
size_t first_bad_utf8_line(std::string_view text) {
    size_t line = 1;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            line += byte == '\n';
            ++i;
            continue;
        }
        const size_t len =
            utf8_sequence_length(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
        if (len == 0) return line;
        i += len;
    }
    return 0;
}

} // namespace

std::filesystem::path absolute_config_path(const std::filesystem::path& path) {
    if (host_path_is_absolute(path)) return path;
    return std::filesystem::absolute(path);
}

toml::value parse_file(const std::filesystem::path& path) {
    // A folder or a pipe is no configuration file (reading a pipe could block for ever).
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw file_unreadable("cannot read " + psx_path::utf8(path) + ": not a regular file");
    }
    // Read whole or not at all: a read error must not pass for a shorter, still valid file.
    std::string text;
    if (!platform_file_read_all(path, text)) {
        const int error = errno;
        throw file_unreadable("cannot read " + psx_path::utf8(path) + ": " + platform_file_read_error_text(error));
    }
    if (const size_t line = first_bad_utf8_line(text); line != 0) {
        throw std::runtime_error(
            fmt::format("TOML syntax error in {}: invalid UTF-8 on line {}", psx_path::utf8(path), line));
    }
    if (nesting_depth(text) > k_max_nesting) {
        throw std::runtime_error(fmt::format("TOML syntax error in {}: tables, arrays and inline tables nest deeper than {} levels",
                                             psx_path::utf8(path), k_max_nesting));
    }
    std::istringstream stream(text);
    try {
        return toml::parse(stream, psx_path::utf8(path));
    } catch (const toml::syntax_error& e) {
        throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", psx_path::utf8(path), e.what()));
    }
}

} // namespace VessikV4::toml_lookup
