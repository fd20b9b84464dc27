// Typed TOML look-ups shared by the configuration readers (see toml_lookup.h).
#include "runtime/config/toml_lookup.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "runtime/host/host_paths.h"

namespace VessikV4::toml_lookup {
namespace {

// The TOML library parses nested arrays and inline tables recursively, so a file of a few
// thousand opening brackets would overflow the stack. No configuration nests anywhere near this.
constexpr int k_max_nesting = 128;

// Deepest nesting of arrays and inline tables, skipping strings and comments.
int nesting_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    size_t i = 0;
    const size_t n = text.size();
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
    while (i < n) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            skip_string(c);
            continue;
        }
        if (c == '#') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
        ++i;
    }
    return deepest;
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
        throw std::runtime_error("cannot read " + psx_path::utf8(path) + ": not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("toml::parse: file open error -> " + psx_path::utf8(path));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string text = std::move(buffer).str();
    if (nesting_depth(text) > k_max_nesting) {
        throw std::runtime_error(fmt::format("TOML syntax error in {}: arrays and inline tables nest deeper than {} levels",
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
