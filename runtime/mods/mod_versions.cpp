// Version texts and package file routines (see mod_versions.h).
#include "runtime/mods/mod_versions.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "runtime/config/host_paths.h"
#include "runtime/state/psx_sha256.h"

namespace VessikV4 {

namespace {

// A run of ASCII digits as a non-negative 64-bit number; false when empty, not all digits, or too
// large.
bool parse_digit_run(std::string_view run, std::int64_t& out) {
    if (run.empty()) return false;
    std::uint64_t value = 0;
    for (const char c : run) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return false;
    }
    out = static_cast<std::int64_t>(value);
    return true;
}

int sign_of(int v) { return (v > 0) - (v < 0); }

} // namespace

ModSemver parse_semver(std::string_view text) {
    ModSemver v;
    std::string_view core = text;
    if (const size_t hyphen = text.find('-'); hyphen != std::string_view::npos) {
        core = text.substr(0, hyphen);
        v.prerelease = std::string(text.substr(hyphen + 1));
    }
    std::int64_t* fields[3] = {&v.major, &v.minor, &v.patch};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t dot = core.find('.', start);
        const bool last = i == 2;
        if (last != (dot == std::string_view::npos)) return v;
        const std::string_view run = core.substr(start, last ? std::string_view::npos : dot - start);
        if (!parse_digit_run(run, *fields[i])) return v;
        start = dot + 1;
    }
    v.valid = true;
    return v;
}

int compare_semver(std::string_view a, std::string_view b) {
    const ModSemver va = parse_semver(a);
    const ModSemver vb = parse_semver(b);
    if (!va.valid || !vb.valid) return sign_of(a.compare(b));
    if (va.major != vb.major) return va.major < vb.major ? -1 : 1;
    if (va.minor != vb.minor) return va.minor < vb.minor ? -1 : 1;
    if (va.patch != vb.patch) return va.patch < vb.patch ? -1 : 1;
    const bool pa = !va.prerelease.empty();
    const bool pb = !vb.prerelease.empty();
    if (pa != pb) return pa ? -1 : 1; // a release orders after its pre-releases
    return sign_of(va.prerelease.compare(vb.prerelease));
}

bool version_satisfies(std::string_view version, std::string_view range) {
    if (range.empty() || range == "*") return true;
    if (range.starts_with(">=")) return compare_semver(version, range.substr(2)) >= 0;
    if (range.starts_with("<=")) return compare_semver(version, range.substr(2)) <= 0;
    if (range.starts_with('>')) return compare_semver(version, range.substr(1)) > 0;
    if (range.starts_with('<')) return compare_semver(version, range.substr(1)) < 0;
    if (range.starts_with('^')) {
        const std::string_view rest = range.substr(1);
        const ModSemver v = parse_semver(version);
        const ModSemver r = parse_semver(rest);
        return v.valid && r.valid && v.major == r.major && compare_semver(version, rest) >= 0;
    }
    return version == range;
}

bool parse_canonical_int64(std::string_view text, std::int64_t& out) {
    // strtoll needs a terminator; it stops at a NUL inside the text, which the comparison with the
    // rendering below then refuses.
    const std::string s(text);
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(s.c_str(), &end, 10);
    if (end == s.c_str() || errno == ERANGE) return false;
    out = static_cast<std::int64_t>(value);
    return *end == '\0' && s == std::to_string(value);
}

bool version_is_safe_folder_name(std::string_view version) {
    if (version.empty() || version == "." || version == "..") return false;
    for (const char c : version) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::string* error) {
    auto fail = [&](std::string text) {
        if (error != nullptr) *error = std::move(text);
        return false;
    };
    // A folder opens as a stream on some systems, and a pipe could block for ever: only regular
    // files are read.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return fail("cannot open " + psx_path::utf8(path));
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + psx_path::utf8(path));
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (!in || end < 0 || static_cast<std::uint64_t>(end) > kModReadFileLimit) return fail("archive is too large");
    in.seekg(0, std::ios::beg);
    out.assign(static_cast<size_t>(end), 0);
    if (end != 0 && !in.read(reinterpret_cast<char*>(out.data()), end)) {
        return fail("cannot read " + psx_path::utf8(path));
    }
    return true;
}

bool split_relative_path(std::string_view text, std::vector<std::string_view>& parts) {
    parts.clear();
    // The system cuts a path at its first NUL, so "a/../..\0/b" would open the parent folder.
    if (text.find('\0') != std::string_view::npos) return false;
    if (!text.empty() && (text[0] == '/' || text[0] == '\\')) return false;
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
        return false;
    }
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return true;
}

bool safe_archive_name(std::string_view name) {
    if (name.empty() || name.size() > 512) return false;
    std::vector<std::string_view> parts;
    if (!split_relative_path(name, parts)) return false;
    // Lexical normalisation as the filesystem library does it, for both separators: repeated
    // separators collapse, "." goes, "folder/.." folds away; a trailing separator (or a trailing
    // "." or folded "..") leaves an empty last component; an empty result is ".".
    std::vector<std::string_view> kept;
    bool trailing_empty = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part.empty() || part == ".") {
            if (last && !kept.empty()) trailing_empty = true;
            continue;
        }
        trailing_empty = false;
        if (part == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
            if (last && !kept.empty()) trailing_empty = true;
            continue;
        }
        kept.push_back(part);
    }
    if (kept.empty()) return false; // normalises to "."
    if (trailing_empty && kept.back() != "..") return false;
    for (const std::string_view part : kept) {
        if (part == ".." || part == "." || part.empty()) return false;
    }
    return true;
}

std::string fingerprint_text(std::string_view bytes) {
    std::uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

} // namespace VessikV4
