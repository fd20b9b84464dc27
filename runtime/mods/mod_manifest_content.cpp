// manifest.toml: what a package contributes — [[resource]], [[patch]], [[overlay]], [[plugin]] and
// [[derived_disc]] — and the host-only pass over the features at the end of the read.
//
// Sizes and hashes are checked before any payload is read; overlay payloads are read whole (at most
// 256 MiB) and hashed here, so a package whose files do not match never reaches the catalog.
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "runtime/mods/mod_manifest_internal.h"
#include "runtime/mods/mod_versions.h"

namespace VessikV4::mod_manifest {

namespace {

constexpr std::int64_t k_max_media_size = 536870912;    // 512 MiB
constexpr std::int64_t k_max_mode2_size = 1051200000;   // a full CD of raw mode-2 sectors
// An exclusive bound, used both for guest addresses and for disc sector numbers.
constexpr std::uint64_t k_guest_space = 0x100000000ull; // 2^32

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> words) {
    for (const std::string_view w : words) {
        if (s == w) return true;
    }
    return false;
}

std::string_view bytes_of(const std::vector<std::uint8_t>& v) {
    return {reinterpret_cast<const char*>(v.data()), v.size()};
}

// A byte range inside a patch's guard owned by one sparse field.
struct RelativeRange {
    std::uint64_t offset;
    std::uint64_t length;
};

// Treats both ranges as half-open, so neighbours do not collide: {0, 2} and {2, 2} give 0 < 4 but
// not 2 < 2. The sums cannot wrap, because read_fields checks each offset and width against the
// guard before calling this.
bool overlaps(const RelativeRange& a, const RelativeRange& b) {
    return a.offset < b.offset + b.length && b.offset < a.offset + a.length;
}

} // namespace

// ---- [[resource]] --------------------------------------------------------------------------------

void ManifestReader::read_resources(const toml::value& root) {
    if (!root.contains("resource")) return;
    // Newer manifest features are tied to a minimum format_version throughout these readers, so a
    // manifest must declare a version that covers what it uses. Within this reader the gates are
    // 5, 8, 9 and 10.
    if (format_version < 5) fail("resources require format_version 5");
    std::set<std::pair<std::string, std::string>> seen;
    for (const toml::value& table : need_array(root, "resource")) {
        ModResource r;
        r.feature = owner(table);
        r.id = need_string(table, "id");
        r.label = need_string(table, "label");
        r.description = string_or(table, "description", "");
        r.file_patterns = string_or(table, "file_patterns", "");
        r.file_description = string_or(table, "file_description", "");
        r.texture_game_id = string_or(table, "texture_game_id", "");
        r.format = string_or(table, "format", "file");
        r.required = bool_or(table, "required", false);

        read_conditions(table, r.feature, r.conditions, "resource");
        if (!r.conditions.empty() && format_version < 10) fail("conditional resources require format_version 10");

        // Giving either size or sha256 makes both mandatory, and the three media formats need them
        // in any case. A plain file may leave out both and stay unverified, but then read_overlays
        // will not accept it as a source.
        if (table.contains("size") || table.contains("sha256") || is_one_of(r.format, {"n64-rom", "psx-disc", "psx-mode2"})) {
            if (format_version < 8) fail("verified media requires format_version 8");
            r.size = need_int(table, "size");
            r.sha256 = need_string(table, "sha256");
            // Only psx-mode2 gets the larger limit; the other formats stop at 512 MiB.
            const std::int64_t limit = r.format == "psx-mode2" ? k_max_mode2_size : k_max_media_size;
            if (r.size < 1 || r.size > limit || !valid_lowercase_sha256(r.sha256) ||
                !is_one_of(r.format, {"file", "n64-rom", "psx-disc", "psx-mode2"})) {
                fail("invalid verified media identity or format");
            }
        }

        r.shared_source = string_or(table, "shared_source", "");
        r.input_only = bool_or(table, "input_only", false);
        r.hidden = bool_or(table, "hidden", false);
        r.default_value = string_or(table, "default", "");

        // The branches settle how default, input_only, hidden and shared_source may combine, and
        // the first match decides. A default names something inside the package, so it excludes
        // input_only and shared_source and is limited to plain files and folders.
        if (!r.default_value.empty()) {
            if (!safe_archive_name(r.default_value) || r.input_only || !r.shared_source.empty() ||
                !is_one_of(r.format, {"file", "directory", "folder"})) {
                fail("resource default must be a safe package-relative file or folder");
            }
            if (r.hidden && format_version < 9) fail("source bindings require format_version 9");
        } else if (r.input_only) {
            // An input resource may carry a shared_source, which must then be a valid id, and it
            // is accepted only if the manifest header names a prepare provider.
            if (format_version < 9) fail("source bindings require format_version 9");
            if (!r.shared_source.empty() && !valid_id(r.shared_source)) {
                fail("shared_source requires an input resource and valid id");
            }
            if (pkg.prepare.empty()) fail("source inputs require a trusted preparer");
        } else if (r.hidden) {
            if (format_version < 9) fail("source bindings require format_version 9");
            if (!r.shared_source.empty()) fail("shared_source requires an input resource and valid id");
        } else if (!r.shared_source.empty()) {
            // Reaching this branch means shared_source was given without input_only, which is
            // refused at every version. The version test only selects which message is shown.
            if (format_version < 9) fail("source bindings require format_version 9");
            fail("shared_source requires an input resource and valid id");
        }

        if (feature(r.feature) == nullptr) fail("resource references unknown feature");
        // Ids are unique per feature, not per package: features "a" and "b" may both have a
        // resource "rom", but "a" may not have two.
        if (!valid_id(r.id) || !seen.emplace(r.feature, r.id).second) fail("invalid or duplicate resource id");
        if (r.label.empty()) fail("resource label is empty");
        // Still needed after the media check above, which is skipped for a resource with neither
        // size nor sha256. A "directory" passes here, though the same format with a sha256 was
        // already refused.
        if (!is_one_of(r.format, {"file", "directory", "folder", "n64-rom", "psx-disc", "psx-mode2"})) {
            fail("unsupported resource format");
        }
        pkg.resources.push_back(std::move(r));
    }
}

// ---- [[patch]] -----------------------------------------------------------------------------------

namespace {

// Read-only view of the patch being built, for the helpers below. It refers to the same object
// they fill through p, so it must not be used after read_patches has moved that patch into the
// package.
struct PatchContext {
    const ManifestReader& reader;
    const ModPatch& patch;
    std::int64_t format_version;
};

// An integer option of the patch's own feature, or null.
const ModOption* integer_option(const PatchContext& c, const std::string& id) {
    // The look-up uses c.patch.feature, so the feature of the patch must be set before any helper
    // runs. An unknown id and an option of another type both give null, and callers report them
    // with one message.
    const ModOption* o = c.reader.option(c.patch.feature, id);
    return o != nullptr && o->type == ModOptionType::integer ? o : nullptr;
}

// Reads a patch whose bytes are computed from an integer option. The target, address and expected
// bytes must already be in p, since the encoding is checked against all three.
void read_replace_from(const toml::value& table, const PatchContext& c, ModPatch& p) {
    if (c.format_version < 2) fail("replace_from requires format_version 2");
    const toml::value& from = toml::find(table, "replace_from");
    refuse_unknown_keys(from, {"option", "encoding", "offset", "addend", "omit_when_default"},
                        "replace_from has unknown field: ");
    p.replace_from = need_string(from, "option");
    const std::string encoding = need_string(from, "encoding");
    const std::int64_t offset = int_or(from, "offset", 0);
    // The sign is tested before the cast, because a negative offset would otherwise become a huge
    // unsigned one.
    if (offset < 0) fail("replace_from offset must not be negative");
    p.value_offset = static_cast<std::uint64_t>(offset);
    p.addend = int_or(from, "addend", 0);
    p.omit_when_default = bool_or(from, "omit_when_default", false);
    if (!parse_value_encoding(encoding, p.encoding)) fail("replace_from encoding is unsupported");
    const bool mips = p.encoding == ModValueEncoding::mips_lui_ori_u32;
    if (c.format_version < 3 && (mips || p.omit_when_default)) {
        fail("typed MIPS encodings and omit_when_default require format_version 3");
    }
    const ModOption* o = integer_option(c, p.replace_from);
    if (o == nullptr) fail("replace_from must reference a same-feature integer option");
    const std::uint64_t width = mod_encoding_width(p.encoding);
    // Comparing the offset first keeps the subtraction from wrapping. With 4 expected bytes and a
    // 4-byte value, offset 0 fits, offset 2 leaves only 2 bytes and fails, and offset 6 is caught
    // by the first test.
    if (p.value_offset > p.expected.size() || p.expected.size() - p.value_offset < width) {
        fail("replace_from value exceeds expected byte range");
    }
    // The whole range of the option is tested here, with the addend, so a value that cannot be
    // encoded is found when the manifest is read and not when a player selects it.
    if (!option_range_fits_encoding(*o, p.encoding, p.addend)) {
        fail("replace_from option range/addend does not fit encoding");
    }
    if (mips) {
        // The pair is two 4-byte instructions, hence exactly 8 expected bytes at an address
        // divisible by 4. This has to precede the guard test, which is handed a bare pointer with
        // no length.
        if (p.target != ModPatchTarget::main_exe || p.expected.size() != 8 || p.address % 4 != 0 || p.addend != 0 ||
            p.value_offset != 0) {
            fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset "
                 "zero without an addend");
        }
        if (!mips_lui_ori_guard(p.expected.data())) fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
    }
}

// Reads a patch that changes only parts of its expected bytes. Each field is either literal bytes
// or an encoded option value; it must lie inside the expected range and may not share a byte with
// an earlier field.
void read_fields(const toml::value& table, const PatchContext& c, ModPatch& p) {
    if (c.format_version < 4) fail("sparse patch fields require format_version 4");
    const toml::array& fields = need_array(table, "fields");
    if (fields.empty()) fail("sparse patch fields must not be empty");
    std::vector<RelativeRange> owned;
    for (const toml::value& ft : fields) {
        refuse_unknown_keys(ft, {"offset", "replace", "option", "encoding", "addend"},
                            "sparse patch field has unknown field: ");
        const std::int64_t offset = int_or(ft, "offset", 0);
        if (offset < 0) fail("sparse patch field offset must not be negative");
        ModPatchField f;
        f.offset = static_cast<std::uint64_t>(offset);
        const bool has_replace = ft.contains("replace");
        const bool has_option = ft.contains("option");
        const bool has_encoding = ft.contains("encoding");
        const bool has_addend = ft.contains("addend");
        // Equal flags mean either that both forms are mixed or that neither is present. Since
        // addend counts as part of the dynamic form, replace together with addend is refused too.
        if (has_replace == (has_option || has_encoding || has_addend)) {
            fail("sparse patch field requires exactly one of literal replace or option encoding");
        }
        // A dynamic field needs both keys; one with only an option, or only an addend, passes the
        // test above and is caught here.
        if (!has_replace && (!has_option || !has_encoding)) fail("sparse dynamic field requires option and encoding");

        std::uint64_t width = 0;
        if (has_replace) {
            if (!parse_hex_bytes(need_string(ft, "replace"), f.replace) || f.replace.empty()) {
                fail("sparse patch literal field must be non-empty hex");
            }
            width = f.replace.size();
        } else {
            f.option = need_string(ft, "option");
            const std::string encoding = need_string(ft, "encoding");
            if (!parse_value_encoding(encoding, f.encoding)) fail("sparse dynamic field encoding is unsupported");
            f.addend = int_or(ft, "addend", 0);
            const ModOption* o = integer_option(c, f.option);
            if (o == nullptr) fail("sparse dynamic field must reference a same-feature integer option");
            if (!option_range_fits_encoding(*o, f.encoding, f.addend)) {
                fail("sparse dynamic field option range/addend does not fit encoding");
            }
            if (f.encoding == ModValueEncoding::mips_lui_ori_u32) {
                // The order of these tests matters: the two size tests prove that 8 bytes remain
                // from f.offset before the guard check gets a pointer there. Alignment is that of
                // the final address, so address 0x80010002 with offset 2 is accepted.
                const bool shaped = p.target == ModPatchTarget::main_exe && f.addend == 0 &&
                                    (p.address + f.offset) % 4 == 0 && f.offset <= p.expected.size() &&
                                    p.expected.size() - f.offset >= 8 &&
                                    mips_lui_ori_guard(p.expected.data() + f.offset);
                if (!shaped) {
                    fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
                }
            }
            width = mod_encoding_width(f.encoding);
        }
        // Applies to literal and dynamic fields alike, and once more compares the offset first so
        // that the subtraction cannot wrap.
        if (f.offset > p.expected.size() || p.expected.size() - f.offset < width) {
            fail("sparse patch field exceeds expected guard");
        }
        // A typed MIPS field owns only the two immediates, so a literal field may rewrite the
        // opcode and register bytes around them.
        std::vector<RelativeRange> mine;
        if (!has_replace && f.encoding == ModValueEncoding::mips_lui_ori_u32) {
            // MIPS instructions are stored little-endian here, so each immediate is the first 2
            // bytes of its word. A typed field at offset 8 owns bytes 8-9 and 12-13: a 2-byte
            // literal at offset 10 is allowed, while one at offset 9 touches byte 9 and fails.
            mine = {{f.offset, 2}, {f.offset + 4, 2}};
        } else {
            mine = {{f.offset, width}};
        }
        for (const RelativeRange& a : mine) {
            for (const RelativeRange& b : owned) {
                if (overlaps(a, b)) fail("sparse patch fields overlap");
            }
        }
        // Added only after the comparison, so a field is never tested against its own ranges.
        owned.insert(owned.end(), mine.begin(), mine.end());
        p.fields.push_back(std::move(f));
    }
}

// Checks that the expected bytes stay inside one addressable unit: the 32-bit guest space for
// main_exe, a single sector for a disc patch.
void check_patch_limits(const ModPatch& p) {
    const std::uint64_t length = p.expected.size();
    if (p.target == ModPatchTarget::main_exe) {
        // Written as a subtraction after the first test, so nothing can wrap. At address
        // 0xFFFFFFFC, 4 bytes remain: a 4-byte patch fits and a 5-byte one fails.
        if (p.address >= k_guest_space || length > k_guest_space - p.address) {
            fail("main_exe patch exceeds 32-bit guest address space");
        }
        return;
    }
    // The unit of the offset depends on the target: disc_raw counts in raw sectors of 2352 bytes,
    // disc_user in 2048-byte sectors of user data. The same number therefore means different
    // places on the disc.
    const std::uint64_t sector = p.target == ModPatchTarget::disc_raw ? 2352 : 2048;
    // For disc_user, offset 2040 with 8 bytes ends exactly at 2048 and is allowed, while 9 bytes
    // would reach the next sector. A longer change has to be split into one patch per sector.
    if (p.address % sector + length > sector) fail("disc patch may not cross a sector boundary");
    if (p.address / sector >= k_guest_space) fail("disc patch LBA exceeds runtime index range");
}

// Reads an extra condition that compares an integer option with a constant. It is kept apart from
// the conditions map, which holds only exact values, so a patch may carry both.
void read_when_integer(const toml::value& table, const PatchContext& c, ModPatch& p) {
    if (c.format_version < 4) fail("when_integer requires format_version 4");
    const toml::value& when = toml::find(table, "when_integer");
    refuse_unknown_keys(when, {"option", "op", "value"}, "when_integer has unknown field: ");
    p.has_when_integer = true;
    p.when_integer_option = need_string(when, "option");
    if (!parse_integer_predicate_op(need_string(when, "op"), p.when_integer_op)) {
        fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    }
    p.when_integer_value = need_int(when, "value");
    const ModOption* o = integer_option(c, p.when_integer_option);
    if (o == nullptr) fail("when_integer must reference a same-feature integer option");
    // This test must come before the step test below, which relies on the value being no smaller
    // than min.
    if (p.when_integer_value < o->min || p.when_integer_value > o->max) fail("when_integer value is outside option bounds");
    if (p.when_integer_op == ModIntegerPredicateOp::eq || p.when_integer_op == ModIntegerPredicateOp::ne) {
        // Subtracting as unsigned gives the right distance even when min and the value are so far
        // apart that a signed difference would overflow.
        const std::uint64_t from_min =
            static_cast<std::uint64_t>(p.when_integer_value) - static_cast<std::uint64_t>(o->min);
        // Equality makes sense only for a value the option can take. With min -10 and step 5, the
        // value 5 is 15 away and passes, while 7 is 17 away and fails. The ordering operators skip
        // this, since a bound between two steps still divides the range.
        if (o->step <= 0 || from_min % static_cast<std::uint64_t>(o->step) != 0) {
            fail("when_integer equality value is not selectable");
        }
    }
}

} // namespace

// Builds each patch in a fixed order: owner, target, location and expected bytes first, because
// the replacement readers and the limit check measure against them.
void ManifestReader::read_patches(const toml::value& root) {
    if (!root.contains("patch")) return;
    std::int64_t position = 0;
    for (const toml::value& table : need_array(root, "patch")) {
        ModPatch p;
        p.feature = owner(table);
        if (feature(p.feature) == nullptr) fail("patch references unknown feature");
        const std::string target = need_string(table, "target");
        // The key that holds the location depends on the target: address for main_exe, offset for
        // the disc targets.
        const char* location = "offset";
        if (target == "main_exe") {
            p.target = ModPatchTarget::main_exe;
            location = "address";
        } else if (target == "disc_raw" || target == "disc") {
            // "disc" is accepted as another spelling of disc_raw, so its offsets count in
            // 2352-byte sectors too.
            p.target = ModPatchTarget::disc_raw;
        } else if (target == "disc_user") {
            p.target = ModPatchTarget::disc_user;
        } else {
            fail("patch target must be main_exe, disc_raw, or disc_user");
        }
        const std::int64_t where = need_int(table, location);
        if (where < 0) fail(p.target == ModPatchTarget::main_exe ? "patch address is negative" : "patch offset is negative");
        p.address = static_cast<std::uint64_t>(where);

        if (!parse_hex_bytes(need_string(table, "expected"), p.expected) || p.expected.empty()) {
            fail("patch expected must be non-empty hex");
        }
        // Counting the forms refuses both a patch with no replacement and one with several, so the
        // branches below need no further test.
        const int forms = int(table.contains("replace")) + int(table.contains("replace_from")) + int(table.contains("fields"));
        if (forms != 1) fail("patch requires exactly one of replace, replace_from, or fields");

        const PatchContext context{*this, p, format_version};
        if (table.contains("replace")) {
            // A literal replacement must be as long as the expected bytes: a patch overwrites in
            // place and cannot insert or remove anything.
            if (!parse_hex_bytes(need_string(table, "replace"), p.replace) || p.replace.size() != p.expected.size()) {
                fail("patch expected/replace must be equal-length non-empty hex");
            }
        } else if (table.contains("replace_from")) {
            read_replace_from(table, context, p);
        } else {
            read_fields(table, context, p);
        }
        check_patch_limits(p);

        // Without an order key a patch gets its index in the manifest. Ties are possible: if the
        // first patch says order = 1 and the second says nothing, both end up with 1.
        p.order = int_or(table, "order", position);
        read_conditions(table, p.feature, p.conditions, "patch");
        if (!p.conditions.empty()) {
            // Repeats the first condition in the single-condition fields. With more than one
            // condition these show only part of the picture, so the full rule has to be taken from
            // conditions.
            p.when_option = p.conditions.begin()->first;
            p.when_value = p.conditions.begin()->second;
        }
        if (table.contains("when_integer")) read_when_integer(table, context, p);
        pkg.patches.push_back(std::move(p));
        ++position;
    }
}

// ---- [[overlay]] ---------------------------------------------------------------------------------

void ManifestReader::read_overlays(const toml::value& root) {
    if (!root.contains("overlay")) return;
    if (!declares_features) fail("disc overlays require explicit [[feature]] ownership");
    std::int64_t position = 0;
    for (const toml::value& table : need_array(root, "overlay")) {
        ModOverlay o;
        o.feature = need_string(table, "feature");
        if (feature(o.feature) == nullptr) fail("overlay references unknown feature");
        const std::string target = need_string(table, "target");
        if (target == "disc_raw") o.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user") o.target = ModPatchTarget::disc_user;
        else fail("overlay target must be disc_raw or disc_user");
        const std::int64_t offset = need_int(table, "offset");
        if (offset < 0) fail("overlay offset is negative");
        o.offset = static_cast<std::uint64_t>(offset);

        const bool from_file = table.contains("file");
        // Equal flags mean that both sources or neither were given.
        if (from_file == table.contains("resource")) fail("overlay requires exactly one file or resource");
        std::string file;
        if (!from_file) {
            if (format_version < 10) fail("resource overlays require format_version 10");
            o.resource = need_string(table, "resource");
            const ModResource* r = find_resource(pkg, o.feature, o.resource);
            // The resource needs a known size and hash, because the slice is checked against that
            // size without the file being at hand. An input_only resource is not accepted as a
            // source.
            if (r == nullptr || r->input_only || r->format != "file" || r->size == 0 || !valid_lowercase_sha256(r->sha256)) {
                fail("overlay requires a verified same-feature file resource");
            }
            const std::int64_t slice_offset = int_or(table, "resource_offset", 0);
            const std::int64_t size = need_int(table, "size");
            // The start is checked first, so the remaining length cannot be negative. For a
            // 100-byte resource, start 90 with size 10 fits, size 11 fails, and start 100 leaves
            // no room for even one byte.
            if (slice_offset < 0 || size <= 0 || slice_offset > r->size || size > r->size - slice_offset) {
                fail("overlay resource slice is out of bounds");
            }
            o.resource_offset = static_cast<std::uint64_t>(slice_offset);
            o.size = static_cast<std::uint64_t>(size);
        } else {
            file = need_string(table, "file");
            if (!safe_archive_name(file)) fail("overlay file path is unsafe");
            // The name is joined to the package root only after safe_archive_name has accepted it;
            // swapping the two would let an unchecked path reach the file system.
            o.file = pkg.root / std::filesystem::path(file);
        }

        o.sha256 = need_string(table, "sha256");
        read_string(table, "expected_sha256", o.expected_sha256);
        // expected_sha256 is optional for a file overlay, so its form is checked only when it is
        // present.
        if (!valid_lowercase_sha256(o.sha256) || (!o.expected_sha256.empty() && !valid_lowercase_sha256(o.expected_sha256))) {
            fail("overlay hashes must be lowercase SHA-256");
        }
        if (!from_file && o.expected_sha256.empty()) fail("resource overlay requires expected_sha256");
        // A file payload is hashed right here and gives the overlay its size. For a resource slice
        // the size comes from the manifest, and sha256 has so far been checked only for its form.
        if (from_file) {
            std::vector<std::uint8_t> payload;
            std::string why;
            if (!read_file(o.file, payload, &why)) fail(why);
            if (payload.empty()) fail("overlay payload is empty");
            if (fingerprint_text(bytes_of(payload)) != o.sha256) fail("overlay payload checksum failed");
            o.size = payload.size();
        }
        // Guarantees that offset + size fits in 64 bits, so later code can compute the end of the
        // range.
        if (o.size > UINT64_MAX - o.offset) fail("overlay range overflows");

        o.order = int_or(table, "order", position);
        read_conditions(table, o.feature, o.conditions, "overlay");
        // Makes the overlay depend on whether a feature of a named package is on or off. Only the
        // form of the two ids is checked; neither is looked up here, so the named package need not
        // be present for the manifest to load.
        if (table.contains("when_feature")) {
            if (format_version < 4) fail("overlay when_feature requires format_version 4");
            const toml::value& when = toml::find(table, "when_feature");
            refuse_unknown_keys(when, {"package", "feature", "enabled"}, "overlay when_feature has unknown field: ");
            o.has_when_feature = true;
            o.when_feature_package = need_string(when, "package");
            o.when_feature_feature = need_string(when, "feature");
            o.when_feature_enabled = need_bool(when, "enabled");
            if (!valid_id(o.when_feature_package) || !valid_id(o.when_feature_feature)) {
                fail("overlay when_feature references an invalid id");
            }
        }
        pkg.overlays.push_back(std::move(o));
        ++position;
    }
}

// ---- [[plugin]] ----------------------------------------------------------------------------------

void ManifestReader::read_plugins(const toml::value& root) {
    if (!root.contains("plugin")) return;
    if (!declares_features) fail("plugins require explicit [[feature]] ownership");
    if (format_version < 5) fail("plugins require format_version 5");
    std::int64_t position = 0;
    for (const toml::value& table : need_array(root, "plugin")) {
        ModPlugin p;
        p.feature = need_string(table, "feature");
        if (feature(p.feature) == nullptr) fail("plugin references unknown feature");
        p.id = need_string(table, "id");
        if (!valid_id(p.id)) fail("invalid plugin id");
        p.order = int_or(table, "order", position);
        const std::string netplay = string_or(table, "netplay", "");
        // The netplay word sets at most one of the four flags. A missing or empty word leaves them
        // as they are, and any other word is an error rather than being treated as absent.
        if (netplay == "local_view") p.local_view = true;
        else if (netplay == "input") p.input = true;
        else if (netplay == "host_output") p.host_output = true;
        else if (netplay == "host_only") {
            if (format_version < 11) fail("plugin netplay = \"host_only\" requires format_version 11");
            p.host_only = true;
        } else if (!netplay.empty()) {
            fail("plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
        }
        read_conditions(table, p.feature, p.conditions, "plugin");
        pkg.plugins.push_back(std::move(p));
        ++position;
    }
}

// ---- [[derived_disc]] ----------------------------------------------------------------------------

void ManifestReader::read_derived_discs(const toml::value& root) {
    if (!root.contains("derived_disc")) return;
    if (declares_features) {
        fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    }
    for (const toml::value& table : need_array(root, "derived_disc")) {
        ModDerivedDisc d;
        d.kind = string_or(table, "kind", "vcdiff");
        const std::string patch = need_string(table, "patch");
        d.patch_sha256 = need_string(table, "patch_sha256");
        d.output_size = need_int(table, "output_size");
        d.output_sha256 = need_string(table, "output_sha256");
        if (d.kind != "vcdiff") fail("derived_disc kind must be vcdiff");
        if (!safe_archive_name(patch)) fail("derived_disc patch path is unsafe");
        if (!valid_lowercase_sha256(d.patch_sha256) || !valid_lowercase_sha256(d.output_sha256)) {
            fail("derived_disc hashes must be lowercase SHA-256");
        }
        if (d.output_size <= 0) fail("derived_disc output_size must be positive");
        read_conditions(table, "legacy", d.conditions, "derived_disc");
        // The same shorthand as for patches: only the first condition is repeated, and conditions
        // holds the full set.
        if (!d.conditions.empty()) {
            d.when_option = d.conditions.begin()->first;
            d.when_value = d.conditions.begin()->second;
        }
        d.patch = pkg.root / std::filesystem::path(patch);
        std::error_code ec;
        // The error_code form does not throw, so a path that cannot be examined is reported as
        // missing as well. The patch is not opened here; its hash has only been checked for its
        // form.
        if (!std::filesystem::is_regular_file(d.patch, ec)) fail("derived_disc patch asset is missing: " + patch);
        pkg.derived_discs.push_back(std::move(d));
    }
}

// ---- Host-only features --------------------------------------------------------------------------

// A feature with a netplay = "host_only" plugin runs on the host alone, so it may not change what
// the other players' machines see: no patches, overlays or cross-package requirements, and only
// local files as resources.
void ManifestReader::mark_host_only_features() {
    for (ModFeature& f : pkg.features) {
        bool any = false;
        // all starts true and any starts false, so a feature without plugins falls out at the any
        // test. With one host_only plugin and one "input" plugin, any is true but all is false,
        // and the feature is refused.
        bool all = true;
        for (const ModPlugin& p : pkg.plugins) {
            if (p.feature != f.id) continue;
            any = any || p.host_only;
            all = all && p.host_only;
        }
        // Features with no host_only plugin are left alone, whatever else they contain.
        if (!any) continue;
        // Generic, so one test serves patches, overlays and requirements; all it needs is a record
        // with a feature member.
        auto owned = [&](const auto& records) {
            for (const auto& r : records) {
                if (r.feature == f.id) return true;
            }
            return false;
        };
        bool ok = all && !owned(pkg.patches) && !owned(pkg.overlays) && !owned(pkg.requirements);
        for (const ModResource& r : pkg.resources) {
            // A folder or a media format is refused just like an input_only resource; only format
            // "file" passes.
            if (r.feature == f.id && (r.format != "file" || r.input_only)) ok = false;
        }
        if (!ok) {
            fail("feature " + f.id +
                 ": a netplay = \"host_only\" plugin's feature may contribute only host_only plugins and local files");
        }
        f.host_only = true;
    }
}

} // namespace VessikV4::mod_manifest
