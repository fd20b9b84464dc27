// The mod package record: what one package version's manifest.toml describes.
//
// Offered here: `ModPackage` and the value records it owns (features, options, constraints,
// requirements, resources, patches, overlays, plugins, derived discs), their enumerations, and the
// small rules that every user of a package applies to them: the id and web-address rules, channel
// names, the lookups by id, option value validation, the byte-text parser of patches, the
// encoding-range rule, ordered-integer constraint evaluation and the stripping of developer-channel
// features. The records are filled by `ModPackageManager::read_manifest` (mod_package_manager.h)
// and then only read: by the catalog, the selections, the resolver, the archive installer and the
// mod runtime. Everything here is a plain value or a function without state; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace VessikV4 {

// ---- Enumerations --------------------------------------------------------------------------------

// Release channel of a package or feature. Developer-channel features never reach the catalog.
enum class ModChannel : std::int32_t { stable = 0, experimental = 1, developer = 2 };

// Where the catalog found a package version: the mods root's bundled or installed folder.
enum class ModPackageOrigin : std::int32_t { bundled = 0, installed = 1 };

// What a patch or overlay writes: the main executable in guest memory (a guest address), or the
// disc as raw 2352-byte sectors or as 2048-byte user data (a byte offset into that space).
enum class ModPatchTarget : std::int32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };

// How an integer option's value is written into patch bytes. `mips_lui_ori_u32` is a LUI/ORI pair
// (two little-endian words): the high half goes into the LUI immediate, the low half into the ORI
// immediate, the opcode and register bits stay as guarded.
enum class ModValueEncoding : std::int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };

// Comparison of an integer option (left) against a patch's `when_integer` value (right).
enum class ModIntegerPredicateOp : std::int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };

enum class ModOptionType : std::int32_t { boolean = 0, choice = 1, integer = 2, decimal = 3, binding = 4 };

enum class ModConstraintKind : std::int32_t { ordered_integer = 0, requires_feature = 1 };

enum class ModConstraintDirection : std::int32_t { nondecreasing = 0, nonincreasing = 1 };

// Option id -> required value text, ordered by option id. Every key names an option of the record's
// own feature; an empty map means the record always applies.
using ModConditions = std::map<std::string, std::string>;

// ---- Package-level records -----------------------------------------------------------------------

struct ModAuthorLink {
    std::string name;
    std::string url; // "http://" or "https://"
};

// A game the package is made for. An empty hash matches any; a game_id of "*" matches every game.
struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

// One `dependency` entry: another package, and a version range it must satisfy ("*" when none).
struct ModRequirement {
    std::string id;
    std::string version;
};

// ---- Features and options ------------------------------------------------------------------------

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group;
    ModChannel channel = ModChannel::stable;
    bool default_enabled = false;
    bool hidden = false;
    bool legacy = false;    // the implicit feature of a package that declares none
    bool quick = false;
    bool host_only = false; // every contribution is a host-only plugin or a local file
    bool vsync = false;     // the feature needs the display's vertical sync off
    std::string status_file; // relative to the game folder; its first line is the feature's status
};

struct ModChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature; // owning feature ("legacy" in a package without features)
    std::string id;
    std::string label;
    std::string description;
    std::string group;
    ModOptionType type = ModOptionType::boolean;
    std::string default_value; // in the value syntax of the type; values are never rewritten
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t step = 1;
    bool slider = false;
    bool allow_wheel = false;
    std::int64_t display_divisor = 1;
    std::vector<ModChoice> choices;
    std::string disabled_by; // a boolean option of the same feature, or empty
};

// ---- Constraints and requirements ----------------------------------------------------------------

struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModConstraintDirection direction = ModConstraintDirection::nondecreasing;
    std::vector<std::string> options; // ordered_integer: integer options of `feature`, in order
    std::string requires_feature;     // requires_feature: a feature of the same package
    std::string requires_option;      // optional option of `requires_feature`...
    std::string requires_value;       // ...and the value it must have
};

// A feature of this package that needs a feature of another package.
struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version; // a version range; "*" when absent
    std::string requires_feature;
    ModConditions conditions;
};

// ---- Resources -----------------------------------------------------------------------------------

// An input the player points at (a file, a folder, a disc image), possibly verified by size and
// SHA-256, possibly an input of the package's media preparer only.
struct ModResource {
    std::string feature;
    ModConditions conditions;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string texture_game_id;
    std::string format = "file"; // file, directory, folder, n64-rom, psx-disc, psx-mode2
    bool required = false;
    std::int64_t size = 0;       // verified media only
    std::string sha256;          // verified media only: lowercase SHA-256
    std::string shared_source;
    bool input_only = false;
    bool hidden = false;
    std::string default_value;   // package-relative file or folder used when none is chosen
};

// ---- Patches -------------------------------------------------------------------------------------

// One sparse field of a patch: literal bytes, or an integer option encoded at `offset`.
struct ModPatchField {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    std::int64_t addend = 0;
};

// A guarded byte change. Exactly one form is present: `replace` (literal), `replace_from` (an
// integer option encoded into the guard) or `fields` (sparse).
struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    std::uint64_t address = 0; // guest address, or byte offset in the disc target's space
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> replace;
    std::string replace_from;
    ModValueEncoding encoding = ModValueEncoding::u8;
    std::uint64_t value_offset = 0;
    std::int64_t addend = 0;
    bool omit_when_default = false;
    std::string when_option; // first condition, kept for older readers of the record
    std::string when_value;
    ModConditions conditions;
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    std::int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    std::int64_t order = 0; // defaults to the patch's position in the manifest
};

// ---- Overlays, plugins, derived discs ------------------------------------------------------------

// A payload that replaces a stretch of the disc: a file of the package or a slice of a verified
// file resource of the same feature.
struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    std::uint64_t offset = 0;
    std::filesystem::path file; // the package root joined with the manifest's relative path
    std::string resource;
    std::uint64_t resource_offset = 0;
    std::string sha256;          // of the payload
    std::string expected_sha256; // of the disc bytes it replaces; may be empty
    std::uint64_t size = 0;
    ModConditions conditions;
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = true;
    std::int64_t order = 0;
};

// A trusted plugin of the mod runtime, with its netplay class (at most one flag set).
struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    std::int64_t order = 0;
    bool local_view = false;
    bool input = false;
    bool host_output = false;
    bool host_only = false;
};

// A disc image built from the player's disc by a VCDIFF patch shipped in the package. Belongs to
// the "legacy" feature of a package without features.
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    std::int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

// ---- The package ---------------------------------------------------------------------------------

struct ModPackage {
    std::int32_t format_version = 0;
    std::string id;
    std::string version; // as written
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string prepare; // id of a media preparer, or empty
    std::string save_compatibility = "shared";
    ModChannel channel = ModChannel::stable;
    ModPackageOrigin origin = ModPackageOrigin::installed; // set by the catalog
    bool overrides_bundled = false;                        // set by the catalog
    std::filesystem::path root;                            // the folder holding manifest.toml
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModFeatureRequirement> requirements;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

// ---- Rules and lookups ---------------------------------------------------------------------------

// The manifest word of a channel; "stable" for any number that is not a channel.
const char* mod_channel_name(ModChannel channel);
// Exactly "stable", "experimental" or "developer" (case-sensitive, no trimming) sets `out`;
// anything else returns false and leaves `out` alone.
bool mod_channel_from_name(std::string_view text, ModChannel& out);

// The id rule of packages, features, options, resources, plugins and preparers: 1 to 96
// characters a-z, 0-9, '-', '_' or '.', neither first nor last a '.'.
bool valid_id(std::string_view id);
// Begins with "https://" or "http://" (case-sensitive); nothing after the scheme is tested.
bool valid_web_url(std::string_view url);
// Exactly 64 characters 0-9 or a-f: the form of every hash a manifest states.
bool valid_lowercase_sha256(std::string_view text);

// First match in manifest order, ids compared byte for byte; null when none.
const ModFeature* find_feature(const ModPackage& package, std::string_view feature);
const ModOption* find_option(const ModPackage& package, std::string_view feature, std::string_view option);
const ModResource* find_resource(const ModPackage& package, std::string_view feature, std::string_view resource);

// Whether `value` is a valid value of the option, unchanged: "true"/"false"; a declared choice; a
// canonical integer on the option's step grid within its bounds; an unsigned decimal within its
// bounds (1 to 32 characters starting with a digit); or an input binding of 1 to 3 entries ("none",
// "key:N" 1-511, "mouse:N" 1-5, and "wheel:up"/"wheel:down" when the option allows the wheel).
bool valid_option_value(const ModOption& option, std::string_view value);

// Guard and replacement bytes from hexadecimal text: blanks and underscores may stand anywhere,
// digits in either case, no "0x" prefix; an odd digit count or any other character fails. Text with
// no digits gives no bytes and true. `out` is cleared first.
bool parse_hex_bytes(std::string_view text, std::vector<std::uint8_t>& out);
// "u8", "u16le", "u32le", "mips_lui_ori_u32"; false for anything else.
bool parse_value_encoding(std::string_view name, ModValueEncoding& out);
// "eq", "ne", "lt", "le", "gt", "ge"; false for anything else.
bool parse_integer_predicate_op(std::string_view name, ModIntegerPredicateOp& out);
// Bytes a value of the encoding occupies (1, 2, 4, 8) and the largest value it carries.
std::uint64_t mod_encoding_width(ModValueEncoding encoding);
std::uint64_t mod_encoding_max(ModValueEncoding encoding);
// Whether every value of the integer option, plus `addend`, fits the encoding (0 to its largest
// value), without signed overflow.
bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, std::int64_t addend);
// Whether 8 guard bytes are a LUI of a non-zero register followed by an ORI of that register into
// itself (LUI's rs field 0), so that only the immediates carry the value.
bool mips_lui_ori_guard(const std::uint8_t* bytes);

// The status-file path rule: the text as a path when it is relative and stays inside the folder it
// is relative to (no NUL, no root of either platform, no ".." component); empty when not allowed.
std::filesystem::path relative_status_file(std::string_view text);

// Evaluates an ordered_integer constraint with `value_of` giving each option's current value text.
// Not satisfied (no text) for another kind; on a failing pair `error` (when not null) names the two
// options by label, e.g. "Low must be less than or equal to High".
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of,
                          std::string* error = nullptr);

// Removes the developer-channel features and every record they own, keeping the order of the rest.
// True when the package still has at least one feature.
bool strip_developer_features(ModPackage& package);

} // namespace VessikV4
