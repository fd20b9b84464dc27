// Private to the package store: the byte rules of the resolver. Turning a selected patch into a
// guarded write, the checks over a whole plan (malformed writes, exact duplicates, guards and bytes
// that two owners disagree about), and the canonical text of a plan that its fingerprint hashes.
// No state, no exceptions of their own; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_resolution.h"
#include "runtime/mods/mod_selection.h"

namespace VessikV4::mod_plan {

using Write = ModResolution::Write;

// "main_exe", "disc_raw" or "disc_user" ("unknown" for any other number).
const char* target_name(ModPatchTarget target);
// Lowercase hexadecimal without leading zeros ("0" for zero).
std::string hex_number(std::uint64_t value);
// Two lowercase hexadecimal digits per byte, no separators.
std::string hex_bytes(const std::vector<std::uint8_t>& bytes);
// The one-byte range of a disagreement at `address`, e.g. "main_exe:0x1f-0x20".
std::string overlap_resource(ModPatchTarget target, std::uint64_t address);

// The value's little-endian bytes in the encoding's width (a LUI/ORI pair takes its four bytes and
// four zeros); false for a negative value or one above the encoding's largest. `out` is resized to
// the width first.
bool encode_unsigned_value(ModValueEncoding encoding, std::int64_t value, std::vector<std::uint8_t>& out);

// Turns one selected patch of `package`, under the selection in force, into at most one write
// appended to `writes`; a value that cannot be encoded appends its text to `errors` instead.
void build_patch_write(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                       std::vector<Write>& writes, std::vector<std::string>& errors);

// Calls `fn(address, bytes, count)` for each owned span of the write, in order: the whole
// replacement of a plain write, each field of a sparse one.
void for_each_owned_span(const Write& write,
                         const std::function<void(std::uint64_t, const std::uint8_t*, std::size_t)>& fn);
// Whether the two writes own a common byte (targets not compared).
bool writes_overlap(const Write& a, const Write& b);
// The first common owned address where the guard or written bytes differ (the accepted write's
// spans in order, for each the new write's spans in order); false when they agree everywhere.
bool write_overlap_mismatch(const Write& accepted, const Write& incoming, std::uint64_t& address);

// The plan checks, run once every package is collected: plugins, then writes, then overlays. What
// is dropped is reported in `plan.diagnostics` and `plan.errors` (but exact duplicates).
void check_plan(ModResolution& plan);

// The canonical text: one line per package, feature state, option value, write, overlay, derived
// disc, plugin and resource, in plan order, after the source-disc line; host-only features and
// plugins are left out.
std::string canonical_resolution(const std::vector<std::shared_ptr<const ModPackage>>& packages,
                                 const ModSelections& selections, const std::vector<Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 const std::string& disc_sha256);

} // namespace VessikV4::mod_plan
