// In-place edit of a game.toml [controller] key (see game_toml_controller_edit.h).
#include "runtime/config/game_toml_controller_edit.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/config/atomic_file.h"
#include "runtime/config/config_files.h"
#include "runtime/platform/file.h"

namespace VessikV4 {

namespace {

std::size_t first_non_blank(std::string_view line) { return line.find_first_not_of(" \t"); }

bool is_header(std::string_view line) {
    const std::size_t i = first_non_blank(line);
    return i != std::string_view::npos && line[i] == '[';
}

// The table name of a header line: between its first '[' and its first ']' (so "[[controller]]"
// names "[controller").
bool is_controller_header(std::string_view line) {
    if (!is_header(line)) return false;
    const std::size_t open = line.find('[');
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos || close <= open + 1) return false;
    return line.substr(open + 1, close - open - 1) == "controller";
}

bool is_blank(std::string_view line) { return first_non_blank(line) == std::string_view::npos; }

bool assigns(std::string_view line, std::string_view key) {
    std::size_t i = first_non_blank(line);
    if (i == std::string_view::npos || line[i] == '#') return false;
    if (line.substr(i, key.size()) != key) return false;
    i += key.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < line.size() && line[i] == '=';
}

// The whole file; an empty text when it does not exist; nullopt when it exists but cannot be read
// (writing then would replace the game's file by a lone [controller] table).
std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (ec) return std::nullopt;
    if (!exists) return std::string();
    std::string text;
    if (!platform_file_read_all(path, text)) return std::nullopt;
    return text;
}

std::string edited(const std::string& text, std::string_view key, bool value) {
    const std::string new_line = std::string(key) + " = " + (value ? "true" : "false");

    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    const bool ends_with_lf = !text.empty() && text.back() == '\n';

    std::size_t header = 0;
    while (header < lines.size() && !is_controller_header(lines[header])) ++header;
    if (header == lines.size()) {
        // No table: append one and leave everything that was read as it was.
        std::string out = text;
        if (!out.empty() && !ends_with_lf) out += '\n';
        out += "\n[controller]\n" + new_line + "\n";
        return out;
    }

    std::size_t end = header + 1;
    while (end < lines.size() && !is_header(lines[end])) ++end;
    std::optional<std::size_t> match;
    std::size_t last_filled = header;
    for (std::size_t i = header + 1; i < end; ++i) {
        if (!is_blank(lines[i])) last_filled = i;
        if (!match && assigns(lines[i], key)) match = i;
    }
    if (match)
        lines[*match] = new_line;
    else
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_filled + 1), new_line);

    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || ends_with_lf) out += '\n';
    }
    return out;
}

} // namespace

bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value) {
    if (key == nullptr || key[0] == '\0') return false;
    try {
        const std::optional<std::string> text = read_whole(path);
        if (!text) return false;
        const std::string out = edited(*text, key, value);
        return holvan_atomic_file_update(utf8_path(path).c_str(), out.data(), out.size()) == 1;
    } catch (const std::exception&) {
        return false; // out of memory or a path that cannot be converted
    }
}

} // namespace VessikV4
