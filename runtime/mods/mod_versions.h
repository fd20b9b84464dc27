// Version texts and package file routines of the mod package store.
//
// Offered here: the version grammar (MAJOR.MINOR.PATCH[-pre-release]) and its numeric order, version
// ranges, the canonical integer text of option values, the check that a version can name a folder,
// the bounded whole-file reader, the package-relative path checks and the SHA-256 text of bytes.
// Used by the manifest reader, the catalog, the selections, the resolver and the archive installer.
// No state, no exceptions, no logging; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace VessikV4 {

struct ModSemver {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    std::string prerelease; // everything after the first hyphen; may be empty
    bool valid = false;     // when false the other fields mean nothing
};

// Three runs of ASCII digits (leading zeros allowed, each at most 2^63-1) joined by dots, optionally
// followed by a hyphen and any pre-release text. Nothing else (no sign, blank or "+build").
ModSemver parse_semver(std::string_view text);
// Negative, zero or positive as `a` orders before, with or after `b`: numbers numerically, then a
// release after its pre-releases, pre-release texts byte by byte. An invalid side makes it a plain
// byte-wise comparison of the two texts.
int compare_semver(std::string_view a, std::string_view b);
// Ranges: empty or "*" (any), ">=", "<=", ">", "<" and "^" (same major, not older) followed by a
// version, or an exact text. No blank is trimmed.
bool version_satisfies(std::string_view version, std::string_view range);

// True when the text is the canonical decimal form of a signed 64-bit value (no sign for positive
// values, no leading zero, no blank, no "-0"). The value goes to `out` whenever the text begins with
// a number in range, even when the answer is false.
bool parse_canonical_int64(std::string_view text, std::int64_t& out);

// Whether a version text can be used as one folder name below a package's folder: not empty, not
// "." or "..", and free of '/', '\', NUL and control characters. The version grammar lets the
// pre-release text hold any character, so the installer and the catalog scan must ask this before
// joining a version to a path.
bool version_is_safe_folder_name(std::string_view version);

// Largest file `read_file` reads: 256 MiB.
inline constexpr std::uint64_t kModReadFileLimit = 268435456;

// The whole file into `out` (replacing its content). Failures, in `error` when not null: "cannot
// open <path>" (also for a folder or another non-regular file), "archive is too large" (more than
// kModReadFileLimit bytes, whichever file it is), "cannot read <path>".
bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::string* error = nullptr);

// Splits a relative path text at both '/' and '\' into its components (empty ones kept). False,
// with `parts` unspecified, for a text that holds a NUL (the system would cut the path there) or
// that is rooted on either platform: a leading '/' or '\' (which covers "\\server"), or a drive
// prefix (a letter and a colon).
bool split_relative_path(std::string_view text, std::vector<std::string_view>& parts);

// Whether a name is a harmless path inside a package or archive: 1 to 512 bytes, no NUL, not
// rooted, and after lexical normalisation (drop ".", fold "folder/..") no component is "..", "." or
// empty. So "a/../b" is accepted while "../a", "a/..", "." and "a/" are not.
bool safe_archive_name(std::string_view name);

// The SHA-256 of the bytes, as 64 lowercase hexadecimal digits.
std::string fingerprint_text(std::string_view bytes);

} // namespace VessikV4
