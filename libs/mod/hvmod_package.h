// hvmod_package.h — the package runtime's shared routines: the manifest.toml reader, the value
// parsers of its line format, option value checks and the look-ups the catalog, validation and the
// flat interface share. Private to the shared mod library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/mod/hvmod_runtime.h"

namespace HolvanMod {

// Appends one field of an identity text: its byte count as a little-endian u64, then its bytes.
void identity_text(std::vector<uint8_t>& out, const void* data, uint64_t length);
void identity_text(std::vector<uint8_t>& out, const std::string& text);

// Reads `path` into `out` (default-constructed by the caller). False with the first problem met in
// `error` (may be null); `out` is then partly filled and is to be discarded.
bool read_manifest(const std::filesystem::path& path, Package& out, std::string* error);

// The three value forms of the line format. parse_string empties `out` first; the other two write
// their output only on success.
bool parse_string(const std::string& value, std::string& out);
bool parse_bool(const std::string& value, bool& out);
bool parse_int(const std::string& value, int64_t& out);

std::string trim(std::string text);
// Cuts a line at the first '#' outside a double-quoted string.
std::string cut_comment(const std::string& line);
// The text as a quoted string that parse_string reads back unchanged.
std::string quote_toml(const std::string& text);
std::string path_utf8(const std::filesystem::path& path);
bool lower_hex_digest(const std::string& text); // exactly 64 of 0-9 a-f

const Feature* find_feature(const Package& pkg, const std::string& id);
// The installed version the player's choices select: the chosen version when it is installed,
// else the greatest version text.
const Package* selected_package(const Runtime& rt, const std::string& package_id);
bool resource_is_directory(const Resource& r);
bool validate_option_value(const Option& option, const std::string& value, std::string* error);
bool sha256_file(const std::filesystem::path& path, std::string& out, std::string* error);

// The selection records of a package and feature, created when missing; an empty version becomes
// the package's.
FeatureSelection& feature_selection(Runtime& rt, const Package& pkg, const std::string& feature_id);
// The chosen path text of a feature's resource, or an empty text.
std::string resource_path(Runtime& rt, const Package& pkg, const Feature& feature, const std::string& resource_id);

// Whether a feature is on: the player's choice, else its default (copied into the selection, which
// is created when missing, while no choice has been made).
bool feature_enabled(Runtime& rt, const Package& pkg, const Feature& feature);

// Checks the enabled features of every selected package against the runtime's target and the files
// the player chose, and resolves their trusted plugins. Fills in the selections of every feature.
Validation validate(Runtime& rt);
// validate() into the runtime's `valid`, `diagnostics` and `plugins`.
void revalidate(Runtime& rt);

// A link (reparse point) that the catalog, state paths and identity walks refuse.
bool is_link(const std::filesystem::path& path);
// Whether `path` lies strictly below `base` (both resolved; false when either cannot be).
bool inside(const std::filesystem::path& base, const std::filesystem::path& path);
// Rebuilds `packages` from the catalog folder below `root`.
bool scan(Runtime& rt, std::string* error);
// Appends the identity fields of a file or folder's contents.
bool identity_content(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error);
bool mod_runtime_initialize(const std::filesystem::path& root, const std::string& game_id, const std::string& rom_sha256,
                            std::string* error);
bool mod_runtime_commit(const std::filesystem::path& rom, std::string* error);
// Runs the reset callbacks and the committed plugins' activation functions.
void mod_runtime_activate_plugins();

}  // namespace HolvanMod
