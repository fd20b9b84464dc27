// manifest.toml: a complete valid manifest read back field by field, one-key mutations of it with
// their messages, the version gates, and the edge cases of each table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/mods/mod_package_manager.h"
#include "tests/mods/manifest_fixture.h"
#include "tests/support/test_files.h"

using namespace VessikV4;

namespace {

// Holds what one read yields, so a test can check the verdict, the exact error text and the filled
// package from a single call. `ok` starts false, and a result nobody filled counts as a refusal.
struct ReadResult {
    bool ok = false;
    std::string error;
    ModPackage package;
};

// Writes `text` as manifest.toml (beside the fixture's overlay payload) and reads it.
class ManifestFiles {
public:
    // The payload goes to disk before any manifest is read, because the reader opens and hashes
    // overlay files as part of the read. Without it the valid manifest would be refused with a
    // "cannot open" message. `dir_` is already constructed when this body runs.
    ManifestFiles() { dir_.write("data/blob.bin", mod_fixture::k_blob); }

    // Each call overwrites the same manifest.toml, while other files a test has put in the folder
    // stay. The result is a new object, so no package field or error text leaks from one read into
    // the next.
    ReadResult read(const std::string& text) const {
        const auto path = dir_.write("manifest.toml", text);
        ReadResult r;
        // The reader receives the full path, not just the text: it takes the package root from it,
        // resolves payload files against that root and puts the path in front of its messages.
        r.ok = ModPackageManager::read_manifest(path, r.package, &r.error);
        return r;
    }
    // The error text expected for `message`: the manifest path, ": " and the message.
    std::string error_for(const std::string& message) const { return (dir_ / "manifest.toml").string() + ": " + message; }
    // Lets tests add files beside the manifest and build the paths they expect. The reference is
    // valid only as long as this object lives.
    const TempDir& dir() const { return dir_; }

private:
    // Each test makes its own `ManifestFiles` and so its own `TempDir`. A payload written by one
    // test is not left for another through this member.
    TempDir dir_{"mod-manifest"};
};

// The argument is the hash the manifest claims for its file overlay. Here it is the right one for
// the blob on disk; the checksum checks further down pass other hashes to the same builder.
std::string valid_text() { return mod_fixture::valid_manifest(mod_fixture::k_blob_sha256); }

// `base` with the first occurrence of `from` replaced by `to`; `from` must occur.
std::string replaced(const std::string& base, const std::string& from, const std::string& to) {
    // Only the first hit is replaced, so `from` has to be long enough to reach the intended place.
    // Where a key and its value recur in several tables, callers add a neighbouring line or key to
    // the search text.
    const size_t at = base.find(from);
    // A non-fatal check is needed here, because the fatal ASSERT macros return without a value and
    // do not compile in a function returning a string. On a miss the text goes back unchanged, and
    // the case using it then normally fails as well, since its mutation never took place.
    EXPECT_NE(at, std::string::npos) << "fixture lacks: " << from;
    if (at == std::string::npos) return base;
    std::string out = base;
    out.replace(at, from.size(), to);
    return out;
}

} // namespace

// Covers the accepting path: one manifest that uses every table except the derived disc, compared
// with the structure read from it. List sizes are checked with ASSERT before the lists are
// indexed, because going on after a wrong size could read past the end of a vector.
TEST(ModManifest, ValidManifestReadsBackFieldByField) {
    ManifestFiles files;
    const ReadResult r = files.read(valid_text());
    ASSERT_TRUE(r.ok) << r.error;
    const ModPackage& p = r.package;
    // 14 is the highest format these tests see accepted; the mutation test below has 15 refused.
    EXPECT_EQ(p.format_version, 14);
    EXPECT_EQ(p.id, "kart.tune");
    EXPECT_EQ(p.version, "1.2.0-beta");
    EXPECT_EQ(p.name, "Kart Tune");
    EXPECT_EQ(p.author, "Ann");
    ASSERT_EQ(p.author_links.size(), 1u);
    EXPECT_EQ(p.author_links[0].name, "Site");
    EXPECT_EQ(p.author_links[0].url, "https://example.org");
    EXPECT_EQ(p.description, "Tuning of the karts");
    EXPECT_EQ(p.license, "MIT");
    EXPECT_EQ(p.source_name, "Project page");
    EXPECT_EQ(p.source_url, "https://example.org/tune");
    EXPECT_EQ(p.resolver, "declarative");
    EXPECT_EQ(p.prepare, "tune-prep");
    EXPECT_EQ(p.save_compatibility, "isolated");
    EXPECT_EQ(p.channel, ModChannel::experimental);
    EXPECT_EQ(p.origin, ModPackageOrigin::installed);
    // The root is the folder holding the manifest, not the path of the manifest itself.
    EXPECT_EQ(p.root, files.dir().path());
    ASSERT_EQ(p.targets.size(), 1u);
    EXPECT_EQ(p.targets[0].game_id, "SLUS-00001");
    // A one-letter value reads back unchanged, so the reader does not require the 64-digit form
    // for this hash. The disc hash is treated more strictly as soon as the package has an overlay.
    EXPECT_EQ(p.targets[0].exe_sha256, "e");
    EXPECT_EQ(p.targets[0].disc_sha256, mod_fixture::k_disc_sha256);
    ASSERT_EQ(p.dependencies.size(), 2u);
    EXPECT_EQ(p.dependencies[0].id, "kart.base");
    EXPECT_EQ(p.dependencies[0].version, "^1.0.0");
    EXPECT_EQ(p.dependencies[1].version, "*");
    EXPECT_EQ(p.conflicts, std::vector<std::string>{"kart.other"});

    ASSERT_EQ(p.features.size(), 3u);
    const ModFeature& speed = p.features[0];
    EXPECT_EQ(speed.id, "speed");
    EXPECT_EQ(speed.group, "Driving");
    EXPECT_EQ(speed.channel, ModChannel::stable);
    // The manifest key accepts only the value "off", and that value reads back as a true flag.
    // True therefore means the key was given, not that vsync is on.
    EXPECT_TRUE(speed.default_enabled && speed.quick && speed.vsync);
    EXPECT_FALSE(speed.hidden || speed.legacy || speed.host_only);
    EXPECT_EQ(speed.status_file, "status/speed.txt");
    EXPECT_EQ(p.features[1].channel, ModChannel::experimental); // the package's channel
    EXPECT_EQ(p.features[1].group, "General");
    EXPECT_TRUE(p.features[1].hidden);
    // This flag is not a key of the feature table. It follows from the feature's plugins: one with
    // netplay = "host_only" marks the feature it belongs to, as the host-only checks near the end
    // of the file show with a feature that has no such key.
    EXPECT_TRUE(p.features[2].host_only);

    ASSERT_EQ(p.options.size(), 7u);
    EXPECT_EQ(p.options[0].type, ModOptionType::boolean);
    // Defaults are kept as text for every option type: "true", "2" and "1.5" are strings here, and
    // the typed rules are applied to the text.
    EXPECT_EQ(p.options[0].default_value, "true");
    EXPECT_EQ(p.options[1].type, ModOptionType::integer);
    EXPECT_EQ(p.options[1].default_value, "2");
    EXPECT_TRUE(p.options[1].slider);
    // The divisor is stored beside the default and does not scale it: the default above is still
    // "2" with a divisor of 10.
    EXPECT_EQ(p.options[1].display_divisor, 10);
    // The bounds and step of this option also carry the when_integer mutations below. With a step
    // of 5 the value 3 cannot be selected, and 201 lies just above the maximum of 200.
    EXPECT_EQ(p.options[2].step, 5);
    EXPECT_EQ(p.options[2].max, 200);
    EXPECT_EQ(p.options[2].disabled_by, "boost");
    ASSERT_EQ(p.options[3].choices.size(), 2u);
    EXPECT_EQ(p.options[3].choices[1].value, "b");
    EXPECT_EQ(p.options[3].choices[1].label, "B");
    EXPECT_EQ(p.options[4].type, ModOptionType::decimal);
    EXPECT_EQ(p.options[4].default_value, "1.5");
    EXPECT_EQ(p.options[6].type, ModOptionType::binding);
    // Options of all features share one list, so the owning feature is part of an option's
    // identity. The edge-case tests have the same id accepted in two features.
    EXPECT_EQ(p.options[6].feature, "view");
    EXPECT_EQ(p.options[6].group, "Controls");
    EXPECT_TRUE(p.options[6].allow_wheel);

    ASSERT_EQ(p.resources.size(), 4u);
    EXPECT_EQ(p.resources[0].format, "folder");
    EXPECT_EQ(p.resources[0].default_value, "textures");
    // The size is the declared one and gives the limit for overlay slices of this resource: the
    // slice below starts at 200 and takes 800 bytes, which ends exactly at 1000.
    EXPECT_EQ(p.resources[1].size, 1000);
    EXPECT_EQ(p.resources[1].sha256, mod_fixture::k_blob_resource_sha256);
    EXPECT_TRUE(p.resources[1].required);
    // The when_option and when_value pair becomes an entry of the condition set. The requirement
    // below, written with an inline `when` table, ends up in the same form.
    EXPECT_EQ(p.resources[1].conditions, (ModConditions{{"boost", "true"}}));
    EXPECT_TRUE(p.resources[2].input_only && p.resources[2].hidden);
    EXPECT_EQ(p.resources[2].shared_source, "donor");
    // This resource has no format key, and an omitted format reads as "file".
    EXPECT_EQ(p.resources[3].format, "file");

    ASSERT_EQ(p.constraints.size(), 2u);
    // The order of this list carries meaning. A nondecreasing constraint over "low", "high"
    // demands low <= high, so the reader must keep the sequence as written.
    EXPECT_EQ(p.constraints[0].options, (std::vector<std::string>{"low", "high"}));
    EXPECT_EQ(p.constraints[1].kind, ModConstraintKind::requires_feature);
    EXPECT_EQ(p.constraints[1].requires_value, "true");
    ASSERT_EQ(p.requirements.size(), 1u);
    EXPECT_EQ(p.requirements[0].package, "kart.base");
    EXPECT_EQ(p.requirements[0].version, ">=1.0.0");
    EXPECT_EQ(p.requirements[0].conditions, (ModConditions{{"mode", "b"}}));

    ASSERT_EQ(p.patches.size(), 4u);
    EXPECT_EQ(p.patches[0].address, 0x80010000u);
    // The manifest spells this guard with blanks and the replacement on the next line with
    // underscores. Both separators are dropped before the digits are paired into bytes.
    EXPECT_EQ(p.patches[0].expected, (std::vector<std::uint8_t>{0x00, 0x11, 0x22, 0x33}));
    EXPECT_EQ(p.patches[0].replace, (std::vector<std::uint8_t>{0x44, 0x55, 0x66, 0x77}));
    EXPECT_EQ(p.patches[0].order, 0);
    EXPECT_EQ(p.patches[1].replace_from, "pair");
    EXPECT_EQ(p.patches[1].encoding, ModValueEncoding::mips_lui_ori_u32);
    // Patches stay in file order whatever their `order` value: this one has 7 and still comes
    // before the next, which has 2. Code that needs them in application order cannot rely on their
    // position in the list.
    EXPECT_EQ(p.patches[1].order, 7);
    EXPECT_EQ(p.patches[2].target, ModPatchTarget::disc_user);
    ASSERT_EQ(p.patches[2].fields.size(), 2u);
    EXPECT_EQ(p.patches[2].fields[1].option, "low");
    EXPECT_EQ(p.patches[2].fields[1].encoding, ModValueEncoding::u16le);
    // The addend counts when the option's range is checked against the encoding. An addend of 1
    // leaves this field within 16 bits, while the mutation to 65400 leaves room for option values
    // up to 135 only and is refused.
    EXPECT_EQ(p.patches[2].fields[1].addend, 1);
    // A separate flag is needed because any integer, zero included, can be a genuine comparison
    // value, so no number could stand for "no condition".
    EXPECT_TRUE(p.patches[2].has_when_integer);
    EXPECT_EQ(p.patches[2].when_integer_op, ModIntegerPredicateOp::ge);
    EXPECT_EQ(p.patches[2].order, 2);
    EXPECT_EQ(p.patches[3].target, ModPatchTarget::disc_raw);
    // Patches keep this condition as two plain fields, unlike resources and requirements, which
    // collect theirs in `conditions`.
    EXPECT_EQ(p.patches[3].when_option, "boost");
    EXPECT_EQ(p.patches[3].when_value, "true");

    ASSERT_EQ(p.overlays.size(), 2u);
    // The manifest gives a relative name; the package holds it already joined to the root, so
    // later users need no knowledge of where the manifest was.
    EXPECT_EQ(p.overlays[0].file, files.dir().path() / "data/blob.bin");
    // For a file overlay the size comes from the payload itself. The file overlays in the tests
    // below have no size key and are accepted, whereas a resource overlay states its slice.
    EXPECT_EQ(p.overlays[0].size, mod_fixture::k_blob.size());
    EXPECT_EQ(p.overlays[1].resource, "blob");
    EXPECT_EQ(p.overlays[1].resource_offset, 200u);
    EXPECT_EQ(p.overlays[1].size, 800u);
    // As with when_integer, presence has its own flag. This overlay asks for the other feature to
    // be disabled, and a lone false could not be told apart from a missing condition.
    EXPECT_TRUE(p.overlays[1].has_when_feature);
    EXPECT_FALSE(p.overlays[1].when_feature_enabled);
    EXPECT_EQ(p.overlays[1].order, 1);

    ASSERT_EQ(p.plugins.size(), 2u);
    EXPECT_TRUE(p.plugins[0].local_view);
    // Each netplay value sets its own flag, so a "local_view" plugin must leave the other three
    // false.
    EXPECT_FALSE(p.plugins[0].input || p.plugins[0].host_output || p.plugins[0].host_only);
    EXPECT_TRUE(p.plugins[1].host_only);
    EXPECT_EQ(p.plugins[1].order, 3);
    // A feature-style package can hold no derived discs; the reader refuses the table there.
    EXPECT_TRUE(p.derived_discs.empty());
}

// Each row breaks one thing in a manifest known to be valid, so the reported fault can only come
// from that change. The whole message is compared, which also pins the order of the checks: where
// a change upsets two rules, the row names the one reported first.
TEST(ModManifest, OneKeyMutationsFailWithTheirMessage) {
    // `from` must occur in the fixture and its first occurrence must be the intended one. Rows
    // that would otherwise hit an earlier table include the neighbouring line, as with `default =
    // 5` and its line break or `format = "folder"` followed by its default.
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    // Several values sit one step past a limit. 4294967310 is 2^32 + 14, so a reader that narrowed
    // the version to 32 bits before checking would see 14 and accept it. The overlay slice at 201
    // ends at 201 + 800 = 1001, past the 1000-byte resource. The sparse field moved to offset 3
    // covers bytes 3 and 4 of a 4-byte guard, and the three-byte literal at 0 reaches byte 2,
    // where that field starts. A disc_user patch at 4095 begins on the last byte of a 2048-byte
    // sector and runs into the next.
    const Case cases[] = {
        {"format_version = 14", "format_version = 15", "unsupported format_version"},
        {"format_version = 14", "format_version = 4294967310", "unsupported format_version"},
        {"id = \"kart.tune\"", "id = \"Kart\"", "invalid package id"},
        {"version = \"1.2.0-beta\"", "version = \"1.2\"", "invalid semantic version"},
        {"name = \"Kart Tune\"", "name = \"\"", "package name is empty"},
        {"name = \"Site\"", "name = \"\"", "empty or duplicate author link name"},
        {"url = \"https://example.org\"", "url = \"ftp://x\"", "author link URL must use http or https"},
        {"source_url = \"https://example.org/tune\"", "source_url = \"ftp://x\"", "source URL must use http or https"},
        {"resolver = \"declarative\"", "resolver = \"Declarative\"", "resolver must be declarative or builtin:<id>"},
        {"save_compatibility = \"isolated\"", "save_compatibility = \"private\"", "save_compatibility must be shared or isolated"},
        {"channel = \"experimental\"", "channel = \"Stable\"", "channel must be stable, experimental or developer"},
        {"prepare = \"tune-prep\"", "prepare = \"Tune\"", "media preparation requires format_version 9 and a valid provider id"},
        {"game_id = \"SLUS-00001\"", "game_id = \"\"", "target game_id is empty"},
        {"id = \"kart.lib\"", "id = \".lib\"", "invalid dependency id"},
        {"conflicts = [\"kart.other\"]", "conflicts = [\"Other\"]", "invalid conflict id"},
        {"id = \"view\"\nname = \"View\"", "id = \"speed\"\nname = \"View\"", "invalid or duplicate feature id"},
        {"name = \"Host tools\"", "name = \"\"", "feature name is empty"},
        {"vsync = \"off\"", "vsync = \"on\"", "feature vsync must be \"off\""},
        {"status_file = \"status/speed.txt\"", "status_file = \"../speed.txt\"",
         "feature status_file must be a relative path inside the game folder"},
        {"status_file = \"status/speed.txt\"", "status_file = \"C:speed.txt\"",
         "feature status_file must be a relative path inside the game folder"},
        {"channel = \"stable\"", "channel = \"beta\"", "channel must be stable, experimental or developer"},
        {"feature = \"view\"\nid = \"key\"", "feature = \"nope\"\nid = \"key\"", "option references unknown feature"},
        {"id = \"high\"", "id = \"low\"", "invalid or duplicate option id"},
        {"default = \"true\"", "default = \"yes\"", "boolean default must be true or false"},
        {"default = \"b\"", "default = \"c\"", "choice default is not declared"},
        {"default = 5\n", "default = 7\n", "invalid integer bounds/default"},
        {"default = \"1.5\"", "default = \"4.5\"", "invalid decimal bounds/default"},
        {"default = \"key:32,mouse:1\"", "default = \"key:32,\"", "invalid input binding default"},
        {"type = \"decimal\"", "type = \"float\"", "unknown option type"},
        {"display_divisor = 10", "display_divisor = 50", "display_divisor must be a power of ten from 1 to 1000000"},
        {"disabled_by = \"boost\"", "disabled_by = \"high\"", "option disabled_by references itself"},
        {"disabled_by = \"boost\"", "disabled_by = \"low\"", "option disabled_by must name a boolean option in the same feature"},
        {"format = \"folder\"\ndefault = \"textures\"", "format = \"folder\"\ndefault = \"../textures\"",
         "resource default must be a safe package-relative file or folder"},
        {"size = 1000", "size = 536870913", "invalid verified media identity or format"},
        {"shared_source = \"donor\"", "shared_source = \"Donor\"", "shared_source requires an input resource and valid id"},
        {"id = \"log\"", "id = \"log\"\nshared_source = \"x\"", "shared_source requires an input resource and valid id"},
        {"label = \"Log\"", "label = \"\"", "resource label is empty"},
        {"label = \"Log\"", "label = \"Log\"\nformat = \"Folder\"", "unsupported resource format"},
        {"when_option = \"boost\"\nwhen_value = \"true\"\n\n[[resource]]", "when_option = \"boost\"\n\n[[resource]]",
         "resource condition requires both when_option and when_value"},
        {"options = [\"low\", \"high\"]", "options = [\"low\"]", "ordered_integer requires at least two options"},
        {"options = [\"low\", \"high\"]", "options = [\"low\", \"low\"]", "ordered_integer contains a duplicate option"},
        {"options = [\"low\", \"high\"]", "options = [\"low\", \"mode\"]", "ordered_integer must reference same-feature integer options"},
        {"direction = \"nondecreasing\"", "direction = \"up\"", "ordered_integer direction must be nondecreasing or nonincreasing"},
        {"direction = \"nondecreasing\"", "direction = \"nonincreasing\"", "constraint defaults are invalid: Low must be greater than or equal to High"},
        {"kind = \"requires_feature\"", "kind = \"excludes\"", "unknown constraint kind"},
        {"requires_value = \"true\"", "requires_value = \"maybe\"", "requires_feature references invalid option value"},
        {"requires_option = \"boost\"", "requires_option = \"none\"", "requires_feature references unknown option"},
        {"package = \"kart.base\"", "package = \"kart.tune\"",
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
        {"version = \">=1.0.0\"", "version = \"\"", "requirement version is empty"},
        {"requires_feature = \"core\"", "requires_feature = \"core\"\nextra = 1", "requirement has unknown field: extra"},
        {"when = { mode = \"b\" }", "when = { mode = \"z\" }", "requirement condition has invalid option value"},
        {"when = { mode = \"b\" }", "when = { key = \"none\" }", "requirement references unknown option"},
        {"target = \"main_exe\"\naddress = 0x80010000", "target = \"rom\"\naddress = 0x80010000",
         "patch target must be main_exe, disc_raw, or disc_user"},
        {"address = 0x80010000", "address = -4", "patch address is negative"},
        {"offset = 4096", "offset = -1", "patch offset is negative"},
        {"expected = \"00 11 22 33\"", "expected = \"0x00112233\"", "patch expected must be non-empty hex"},
        {"replace = \"44_55_66_77\"", "replace = \"4455\"", "patch expected/replace must be equal-length non-empty hex"},
        {"replace = \"44_55_66_77\"", "replace = \"44556677\"\nfields = []", "patch requires exactly one of replace, replace_from, or fields"},
        {"encoding = \"mips_lui_ori_u32\"", "encoding = \"u64le\"", "replace_from encoding is unsupported"},
        {"encoding = \"mips_lui_ori_u32\"", "encoding = \"mips_lui_ori_u32\", extra = 1", "replace_from has unknown field: extra"},
        {"option = \"pair\"", "option = \"boost\"", "replace_from must reference a same-feature integer option"},
        {"option = \"pair\"", "option = \"pair\", offset = -1", "replace_from offset must not be negative"},
        {"address = 0x80010010", "address = 0x80010012",
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"3412083C 78560835", "3412083C 78560935", "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"{ offset = 0, replace = \"ee\" }", "{ offset = 0, replace = \"ee\", option = \"low\" }",
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"{ offset = 0, replace = \"ee\" }", "{ offset = 0, option = \"low\" }", "sparse dynamic field requires option and encoding"},
        {"{ offset = 0, replace = \"ee\" }", "{ offset = 0, replace = \"\" }", "sparse patch literal field must be non-empty hex"},
        {"{ offset = 0, replace = \"ee\" }", "{ offset = -2, replace = \"ee\" }", "sparse patch field offset must not be negative"},
        {"{ offset = 0, replace = \"ee\" }", "{ offset = 0, replace = \"ee\", width = 1 }", "sparse patch field has unknown field: width"},
        {"encoding = \"u16le\"", "encoding = \"u24le\"", "sparse dynamic field encoding is unsupported"},
        {"option = \"low\", encoding", "option = \"mode\", encoding", "sparse dynamic field must reference a same-feature integer option"},
        {"addend = 1 }", "addend = 65400 }", "sparse dynamic field option range/addend does not fit encoding"},
        {"{ offset = 2, option", "{ offset = 3, option", "sparse patch field exceeds expected guard"},
        {"{ offset = 0, replace = \"ee\" }", "{ offset = 0, replace = \"eeee_ee\" }", "sparse patch fields overlap"},
        {"op = \"ge\"", "op = \"gte\"", "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {"op = \"ge\"", "op = \"ge\", limit = 1", "when_integer has unknown field: limit"},
        {"op = \"ge\", value = 3", "op = \"eq\", value = 3", "when_integer equality value is not selectable"},
        {"op = \"ge\", value = 3", "op = \"ge\", value = 201", "when_integer value is outside option bounds"},
        {"option = \"high\", op", "option = \"mode\", op", "when_integer must reference a same-feature integer option"},
        {"offset = 4096", "offset = 4095", "disc patch may not cross a sector boundary"},
        {"target = \"disc_raw\"\noffset = 23520", "target = \"disc\"\noffset = 23520", "overlay target must be disc_raw or disc_user"},
        {"offset = 23520", "offset = -1", "overlay offset is negative"},
        {"file = \"data/blob.bin\"", "file = \"data/blob.bin\"\nresource = \"blob\"", "overlay requires exactly one file or resource"},
        {"file = \"data/blob.bin\"", "file = \"/data/blob.bin\"", "overlay file path is unsafe"},
        {"file = \"data/blob.bin\"", "file = \"data\\\\..\\\\..\\\\blob.bin\"", "overlay file path is unsafe"},
        {"file = \"data/blob.bin\"", "file = \"data/../..\\u0000/blob.bin\"", "overlay file path is unsafe"},
        {"resource_offset = 200", "resource_offset = 201", "overlay resource slice is out of bounds"},
        {"resource = \"blob\"", "resource = \"src\"", "overlay requires a verified same-feature file resource"},
        {"expected_sha256", "unexpected_sha256", "resource overlay requires expected_sha256"},
        {"enabled = false }", "enabled = false, extra = 1 }", "overlay when_feature has unknown field: extra"},
        {"package = \"kart.base\", feature", "package = \"Kart\", feature", "overlay when_feature references an invalid id"},
        {"disc_sha256 = \"aaaa", "disc_sha256 = \"Aaaa", "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        {"id = \"view.cam\"", "id = \"View\"", "invalid plugin id"},
        {"netplay = \"local_view\"", "netplay = \"remote\"",
         "plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\""},
        {"feature = \"host\"\nid = \"log\"\nlabel = \"Log\"", "feature = \"host\"\nid = \"log\"\nlabel = \"Log\"\nformat = \"folder\"",
         "feature host: a netplay = \"host_only\" plugin's feature may contribute only host_only plugins and local files"},
    };
    // One folder serves all rows. That works because a row changes only manifest.toml, which the
    // next read overwrites, and the blob stays as written by the constructor.
    ManifestFiles files;
    for (const Case& c : cases) {
        // The replacement text labels a failure, since the loop gives every row the same source
        // line. The `from` text would not do, as several rows share it.
        SCOPED_TRACE(c.to);
        const ReadResult r = files.read(replaced(valid_text(), c.from, c.to));
        EXPECT_FALSE(r.ok);
        // Equality includes the path prefix added by `error_for`, so a message without the
        // manifest's path fails here too.
        EXPECT_EQ(r.error, files.error_for(c.message));
    }
    // Messages completed by the read itself.
    const ReadResult missing = files.read(replaced(valid_text(), "file = \"data/blob.bin\"", "file = \"data/none.bin\""));
    // Two paths appear in this message: the manifest's as the usual prefix, then the payload's,
    // already resolved against the package folder.
    EXPECT_EQ(missing.error, files.error_for("cannot open " + (files.dir() / "data/none.bin").string()));
    // 64 lowercase digits satisfy the form check, so the read gets as far as hashing the blob and
    // only the comparison fails.
    const ReadResult checksum = files.read(mod_fixture::valid_manifest(std::string(64, 'd')));
    EXPECT_EQ(checksum.error, files.error_for("overlay payload checksum failed"));
    // The same length in capitals is refused for its form, with a different message from the
    // mismatch above.
    const ReadResult upper = files.read(mod_fixture::valid_manifest(std::string(64, 'D')));
    EXPECT_EQ(upper.error, files.error_for("overlay hashes must be lowercase SHA-256"));
}

// These faults are raised by the TOML library, whose wording is not fixed here. The test therefore
// demands only that the reader turns them into a false return and a message beginning with the
// path. An exception escaping from the reader would fail the test.
TEST(ModManifest, LibraryFaultsCarryThePathAndNeverThrow) {
    ManifestFiles files;
    // With an empty message, `error_for` yields just the path and ": ", which every reported fault
    // must start with.
    const std::string prefix = files.error_for("");
    // Apart from the syntax and encoding rows, the texts are valid TOML with a required key
    // missing, or renamed as with `idx`, or a value of another type than the reader asks for. They
    // fail during key access, not during parsing.
    const std::string texts[] = {
        "format_version = ",                                            // syntax
        replaced(valid_text(), "id = \"kart.tune\"\n", ""),             // missing required key
        replaced(valid_text(), "name = \"Kart Tune\"", "name = 5"),     // wrong type
        replaced(valid_text(), "[[feature]]\nid = \"host\"", "[[feature]]\nidx = \"host\""),
        replaced(valid_text(), "size = 1000", "size = \"1000\""),
        "\xff\xfe",                                                     // not UTF-8
    };
    for (const std::string& text : texts) {
        const ReadResult r = files.read(text);
        EXPECT_FALSE(r.ok);
        // `rfind` with position 0 can match only at the start, which makes this a prefix test that
        // does not search the rest of the message.
        EXPECT_EQ(r.error.rfind(prefix, 0), 0u) << r.error;
        // Something must follow the prefix: an error holding only the path would tell the user
        // nothing about the fault.
        EXPECT_GT(r.error.size(), prefix.size());
    }
    ModPackage p;
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest(files.dir() / "absent.toml", p, &error));
    // A manifest that does not exist is reported in the same shape as a faulty one, with the path
    // that was asked for in front.
    EXPECT_EQ(error.rfind((files.dir() / "absent.toml").string() + ": ", 0), 0u);
    // The error pointer is optional. With nullptr the reader has to report the failure through its
    // return value alone.
    EXPECT_FALSE(ModPackageManager::read_manifest(files.dir().path(), p, nullptr)); // a folder
}

namespace {

// A small feature-style manifest at format `version` with `extra_feature` inside its one feature,
// `top` among the package keys and `tables` after its two integer options.
std::string gate_manifest(int version, const std::string& top, const std::string& extra_feature,
                          const std::string& tables) {
    // Position decides ownership in TOML: a key belongs to the last table header before it. So
    // `top` has to come before [[target]] and `extra_feature` directly after the feature's own
    // keys. The options n and m default to 0 and 1, which satisfies a nondecreasing constraint
    // over them, and the target has a full disc hash so that overlays can be accepted.
    return "format_version = " + std::to_string(version) +
           "\nid = \"gate\"\nversion = \"1.0.0\"\nname = \"Gate\"\n" + top +
           "\n[[target]]\ngame_id = \"G\"\ndisc_sha256 = \"" + mod_fixture::k_disc_sha256 +
           "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n" + extra_feature +
           "\n[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 10\ndefault = 0\n"
           "[[option]]\nfeature = \"f\"\nid = \"m\"\nlabel = \"M\"\ntype = \"integer\"\nmin = 0\nmax = 10\ndefault = 1\n" +
           tables;
}

} // namespace

// Every row is read twice, at the format that introduces a key or table and at the one before. The
// first read shows that the text is otherwise valid, so the refusal of the second can only come
// from the gate.
TEST(ModManifest, EveryVersionGateRefusesBelowAndAcceptsAtItsFormat) {
    // Size and hash together make this a verified resource. Nothing is on disk for it, and the
    // rows using it are still accepted, so reading a manifest does not need the media itself.
    const std::string verified = "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nsize = 10\nsha256 = \"" +
                                 mod_fixture::k_blob_resource_sha256 + "\"\n";
    const std::string blob = mod_fixture::k_blob_sha256;
    // `version` is the first format that accepts the row. `top`, `feature` and `tables` go to the
    // matching places in `gate_manifest`.
    struct Gate {
        int version;
        std::string top, feature, tables, message;
    };
    // Apart from the gated item, a row may use only what the format before already allows, or an
    // earlier gate would answer instead. The omit_when_default row relies on replace_from, which
    // arrived in 2, so at 2 only the newer key is refused. Likewise the display_divisor row needs
    // a slider, available from 12, and is refused at 12 for the divisor alone.
    const Gate gates[] = {
        {2, "", "", "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u8\" }\n",
         "replace_from requires format_version 2"},
        {3, "", "", "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"n\", \"m\"]\n",
         "constraints require format_version 3"},
        {3, "", "", "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u8\", omit_when_default = true }\n",
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {4, "", "", "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n",
         "requires_feature constraints require format_version 4"},
        {4, "", "", "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nfields = [{ replace = \"01\" }]\n",
         "sparse patch fields require format_version 4"},
        {4, "", "", "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"n\", op = \"lt\", value = 5 }\n",
         "when_integer requires format_version 4"},
        {4, "", "", "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"data/blob.bin\"\nsha256 = \"" + blob +
                        "\"\nwhen_feature = { package = \"p\", feature = \"q\", enabled = true }\n",
         "overlay when_feature requires format_version 4"},
        {5, "", "", "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n", "resources require format_version 5"},
        {5, "", "", "[[plugin]]\nfeature = \"f\"\nid = \"p\"\n", "plugins require format_version 5"},
        {6, "", "channel = \"stable\"\n", "", "per-feature channel requires format_version 6"},
        {7, "", "", "[[requirement]]\nfeature = \"f\"\npackage = \"other\"\nrequires_feature = \"x\"\n", "requirements require format_version 7"},
        {8, "", "", verified, "verified media requires format_version 8"},
        {9, "prepare = \"prep\"\n", "", "", "media preparation requires format_version 9 and a valid provider id"},
        {9, "", "", "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nhidden = true\n", "source bindings require format_version 9"},
        {10, "", "", "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nwhen_option = \"n\"\nwhen_value = \"1\"\n",
         "conditional resources require format_version 10"},
        {10, "", "", verified + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nresource = \"r\"\nsize = 10\nsha256 = \"" +
                         blob + "\"\nexpected_sha256 = \"" + blob + "\"\n",
         "resource overlays require format_version 10"},
        {11, "", "vsync = \"off\"\n", "", "feature vsync requires format_version 11"},
        {11, "", "", "[[plugin]]\nfeature = \"f\"\nid = \"p\"\nnetplay = \"host_only\"\n",
         "plugin netplay = \"host_only\" requires format_version 11"},
        {12, "", "", "[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"binding\"\ndefault = \"none\"\n",
         "binding/slider options require format_version 12"},
        {13, "", "", "[[option]]\nfeature = \"f\"\nid = \"s\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 100\ndefault = 0\nslider = true\ndisplay_divisor = 10\n",
         "display_divisor requires a format-13 integer slider"},
        {14, "", "status_file = \"st.txt\"\n", "", "feature status_file requires format_version 14"},
    };
    ManifestFiles files;
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.message);
        const ReadResult at = files.read(gate_manifest(g.version, g.top, g.feature, g.tables));
        // Without this half a gate that refuses the item at every format would go unnoticed.
        EXPECT_TRUE(at.ok) << at.error;
        const ReadResult below = files.read(gate_manifest(g.version - 1, g.top, g.feature, g.tables));
        EXPECT_FALSE(below.ok);
        EXPECT_EQ(below.error, files.error_for(g.message));
    }
    // Zero is below the first format. With 15 refused in the mutation test, both ends of the
    // accepted range are covered.
    EXPECT_EQ(files.read(gate_manifest(0, "", "", "")).error, files.error_for("unsupported format_version"));
}

// A manifest without any feature table gets one made by the reader, with the id "legacy" and the
// package's name, author and channel. All records are assigned to it, whatever feature they name
// themselves.
TEST(ModManifest, LegacyPackageOwnsEverythingThroughItsImplicitFeature) {
    ManifestFiles files;
    // Both records name a feature that does not exist. In a package with explicit features that is
    // an error; here the name is overridden, which the checks on "legacy" below confirm.
    const std::string text = R"(format_version = 4
id = "old"
version = "0.1.0"
name = "Old Mod"
author = "Bo"
channel = "experimental"
[[target]]
game_id = "*"
[[option]]
feature = "elsewhere"
id = "on"
label = "On"
type = "boolean"
default = true
[[patch]]
feature = "elsewhere"
target = "main_exe"
address = 0x80010000
expected = "00"
replace = "01"
when_option = "on"
when_value = "false"
)";
    const ReadResult r = files.read(text);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.package.features.size(), 1u);
    const ModFeature& f = r.package.features[0];
    EXPECT_EQ(f.id, "legacy");
    EXPECT_TRUE(f.legacy);
    EXPECT_EQ(f.name, "Old Mod");
    EXPECT_EQ(f.author, "Bo");
    EXPECT_EQ(f.group, "General");
    EXPECT_EQ(f.channel, ModChannel::experimental);
    ASSERT_EQ(r.package.options.size(), 1u);
    EXPECT_EQ(r.package.options[0].feature, "legacy");
    EXPECT_EQ(r.package.options[0].default_value, "false"); // a TOML boolean reads as the default
    EXPECT_EQ(r.package.patches[0].feature, "legacy");
    // No source address means no source name either. When only the address is given, the reader
    // fills in a name, as the header checks further down show.
    EXPECT_EQ(r.package.source_name, "");

    // Tables that need explicit ownership.
    EXPECT_EQ(files.read(text + "[[plugin]]\nfeature = \"legacy\"\nid = \"p\"\n").error,
              files.error_for("plugins require explicit [[feature]] ownership"));
    // The format is raised to 7, where requirements become available, so that ownership is the
    // only fault left. The plugin case above stays at 4, below the plugins' own format 5, and
    // still reports ownership, so for plugins that check comes before the version gate.
    EXPECT_EQ(files.read(replaced(text, "format_version = 4", "format_version = 7") +
                         "[[requirement]]\nfeature = \"legacy\"\npackage = \"x\"\nrequires_feature = \"y\"\n")
                  .error,
              files.error_for("requirements require explicit [[feature]] ownership"));
    // This overlay has no target, offset or payload. The ownership message shows that the missing
    // feature table is noticed before the overlay's own keys are.
    EXPECT_EQ(files.read(text + "[[overlay]]\nfeature = \"legacy\"\n").error,
              files.error_for("disc overlays require explicit [[feature]] ownership"));
    // An empty feature array is not the implicit feature.
    EXPECT_EQ(files.read(replaced(text, "[[target]]", "feature = []\n[[target]]")).error,
              files.error_for("package has no [[feature]] entries"));
    // The empty array replaces the whole target table and stands before the first remaining table
    // header, which keeps it a key of the package.
    EXPECT_EQ(files.read(replaced(text, "[[target]]\ngame_id = \"*\"", "target = []")).error,
              files.error_for("package has no [[target]] entries"));
}

// Runs at format 13, where sliders, bindings and display_divisor are all available. A refusal here
// therefore comes from a rule about the values, not from a version gate.
TEST(ModManifest, OptionRulesAtTheirEdges) {
    ManifestFiles files;
    // The tables follow the helper's own options n and m of feature f, which the condition rows
    // refer to without declaring them.
    auto with_options = [&](const std::string& options) { return gate_manifest(13, "", "", options); };
    // TOML lets another [[feature]] entry appear after other tables, so a second feature can
    // simply be put in front of the records that need it.
    const std::string second_feature = "[[feature]]\nid = \"g\"\nname = \"G\"\n";
    struct Case {
        std::string tables;
        std::string message; // empty: accepted
    };
    // With min 0 and step 3 the selectable values are 0, 3, 6 and 9: a default of 9 passes, while
    // 10 is within the bounds but off the grid. The row whose `disabled_by` names a later option
    // shows that such references are resolved once all options are known. A divisor of 100 on a 0
    // to 1 slider passes, so it is not weighed against the range. In the last row both feature and
    // kind are unknown, and the feature is reported.
    const Case cases[] = {
        // integer grid
        {"[[option]]\nfeature = \"f\"\nid = \"i\"\nlabel = \"I\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 9\n", ""},
        {"[[option]]\nfeature = \"f\"\nid = \"i\"\nlabel = \"I\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 10\n",
         "invalid integer bounds/default"},
        {"[[option]]\nfeature = \"f\"\nid = \"i\"\nlabel = \"I\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 0\ndefault = 0\n",
         "invalid integer bounds/default"},
        // choices
        {"[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"x\"\nchoice = []\n", "choice default is not declared"},
        // disabled_by: declared later is fine; another feature's switch is not
        {"[[option]]\nfeature = \"f\"\nid = \"a\"\nlabel = \"A\"\ntype = \"boolean\"\ndisabled_by = \"z\"\n"
         "[[option]]\nfeature = \"f\"\nid = \"z\"\nlabel = \"Z\"\ntype = \"boolean\"\n", ""},
        {second_feature + "[[option]]\nfeature = \"g\"\nid = \"z\"\nlabel = \"Z\"\ntype = \"boolean\"\n"
                          "[[option]]\nfeature = \"f\"\nid = \"a\"\nlabel = \"A\"\ntype = \"boolean\"\ndisabled_by = \"z\"\n",
         "option disabled_by must name a boolean option in the same feature"},
        // the same option id in two features
        {second_feature + "[[option]]\nfeature = \"g\"\nid = \"n\"\nlabel = \"N\"\ntype = \"boolean\"\n", ""},
        // presentation gates
        {"[[option]]\nfeature = \"f\"\nid = \"s\"\nlabel = \"S\"\ntype = \"decimal\"\nmin = 0\nmax = 1\ndefault = \"1\"\nslider = true\n",
         "slider requires an integer option"},
        {"[[option]]\nfeature = \"f\"\nid = \"s\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 1\ndefault = 0\nallow_wheel = true\n",
         "allow_wheel requires a binding option"},
        {"[[option]]\nfeature = \"f\"\nid = \"s\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 1\ndefault = 0\ndisplay_divisor = 100\n",
         "display_divisor requires a format-13 integer slider"},
        {"[[option]]\nfeature = \"f\"\nid = \"s\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 1\ndefault = 0\nslider = true\ndisplay_divisor = 100\n", ""},
        {"[[option]]\nfeature = \"f\"\nid = \"k\"\nlabel = \"K\"\ntype = \"binding\"\ndefault = \"wheel:up\"\n", "invalid input binding default"},
        {"[[option]]\nfeature = \"f\"\nid = \"k\"\nlabel = \"K\"\ntype = \"binding\"\ndefault = \"wheel:up\"\nallow_wheel = true\n", ""},
        // conditions look only at the record's own feature
        {second_feature + "[[plugin]]\nfeature = \"g\"\nid = \"p\"\nwhen_option = \"n\"\nwhen_value = \"1\"\n",
         "plugin references unknown option"},
        {"[[plugin]]\nfeature = \"f\"\nid = \"p\"\nwhen_option = \"n\"\nwhen_value = \"1\"\nwhen = { n = \"2\" }\n",
         "plugin has conflicting conditions for n"},
        {"[[plugin]]\nfeature = \"f\"\nid = \"p\"\nwhen_option = \"n\"\nwhen_value = \"\"\n",
         "plugin condition requires both when_option and when_value"},
        {"[[constraint]]\nfeature = \"nope\"\nkind = \"mystery\"\n", "constraint references unknown feature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tables);
        const ReadResult r = files.read(with_options(c.tables));
        if (c.message.empty()) {
            EXPECT_TRUE(r.ok) << r.error;
        } else {
            // Comparing the message is enough for a refused row, because the expected text is not
            // empty and names the precise rule.
            EXPECT_EQ(r.error, files.error_for(c.message));
        }
    }
    // The condition on n is given in both notations with the same value. That is no conflict: the
    // two merge into one entry, whereas the row above with "1" against "2" is refused.
    const ReadResult same = files.read(with_options(
        "[[plugin]]\nfeature = \"f\"\nid = \"p\"\nwhen_option = \"n\"\nwhen_value = \"2\"\nwhen = { n = \"2\", m = \"3\" }\n"));
    ASSERT_TRUE(same.ok) << same.error;
    EXPECT_EQ(same.package.plugins[0].conditions, (ModConditions{{"m", "3"}, {"n", "2"}}));
}

// Raw sectors have 2352 bytes and user-data sectors 2048. Offset 2352 * 3 + 2348 leaves four bytes
// in its sector, so a four-byte patch ends exactly on the boundary and a fifth byte crosses it.
// 2048 * 5 + 2044 is the same edge for user data.
TEST(ModManifest, PatchShapesSectorsAndAddressSpace) {
    ManifestFiles files;
    // Adds an option w from 0 to 65535 ahead of the patch. That range fills 16 bits exactly and is
    // too wide for u8, which the range row relies on. `body` supplies the rest of the patch table,
    // whose header and feature are already written.
    auto patch = [&](const std::string& body) {
        return files.read(gate_manifest(14, "", "",
                                        "[[option]]\nfeature = \"f\"\nid = \"w\"\nlabel = \"W\"\ntype = \"integer\"\nmin = 0\n"
                                        "max = 65535\ndefault = 0\n[[patch]]\nfeature = \"f\"\n" +
                                            body));
    };
    // A guard holding a linked LUI/ORI pair, two 4-byte little-endian instructions. Each keeps its
    // 16-bit immediate in its first two bytes, so an encoded value writes bytes 0-1 and 4-5. That
    // is why a literal at offset 2 can share the guard with it, while one at offset 4 overlaps.
    const std::string lui_ori = "3412083C78560835";
    struct Case {
        std::string body;
        std::string message; // empty: accepted
    };
    // 0xFFFFFFFC plus four bytes ends exactly at 2^32 and is accepted; five bytes, or an address
    // of 2^32, leave the guest address space. The offset 2048ull << 32 is the start of sector
    // 2^32, the first number a 32-bit sector index cannot hold, and the suffix makes the shift a
    // 64-bit one. A guard made only of separators parses to no bytes and is refused as empty.
    const Case cases[] = {
        {"target = \"disc_raw\"\noffset = " + std::to_string(2352 * 3 + 2348) + "\nexpected = \"00000000\"\nreplace = \"01010101\"\n", ""},
        {"target = \"disc_raw\"\noffset = " + std::to_string(2352 * 3 + 2348) + "\nexpected = \"0000000000\"\nreplace = \"0101010101\"\n",
         "disc patch may not cross a sector boundary"},
        {"target = \"disc_user\"\noffset = " + std::to_string(2048 * 5 + 2044) + "\nexpected = \"00000000\"\nreplace = \"01010101\"\n", ""},
        {"target = \"disc_user\"\noffset = " + std::to_string(2048 * 5 + 2044) + "\nexpected = \"0000000000\"\nreplace = \"0101010101\"\n",
         "disc patch may not cross a sector boundary"},
        {"target = \"disc_user\"\noffset = " + std::to_string(2048ull << 32) + "\nexpected = \"00\"\nreplace = \"01\"\n",
         "disc patch LBA exceeds runtime index range"},
        {"target = \"main_exe\"\naddress = 0xFFFFFFFC\nexpected = \"00000000\"\nreplace = \"01010101\"\n", ""},
        {"target = \"main_exe\"\naddress = 0xFFFFFFFC\nexpected = \"0000000000\"\nreplace = \"0101010101\"\n",
         "main_exe patch exceeds 32-bit guest address space"},
        {"target = \"main_exe\"\naddress = 0x100000000\nexpected = \"00\"\nreplace = \"01\"\n", "main_exe patch exceeds 32-bit guest address space"},
        // guard text: blanks, underscores and mixed case
        {"target = \"main_exe\"\naddress = 0\nexpected = \" aB_cD \"\nreplace = \"0000\"\n", ""},
        {"target = \"main_exe\"\naddress = 0\nexpected = \" _ \"\nreplace = \"\"\n", "patch expected must be non-empty hex"},
        // range fit
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace_from = { option = \"w\", encoding = \"u8\" }\n",
         "replace_from option range/addend does not fit encoding"},
        // typed MIPS shape
        {"target = \"main_exe\"\naddress = 0\nexpected = \"" + lui_ori + "\"\nreplace_from = { option = \"w\", encoding = \"mips_lui_ori_u32\", offset = 4 }\n",
         "replace_from value exceeds expected byte range"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"" + lui_ori + "00000000\"\nreplace_from = { option = \"w\", encoding = \"mips_lui_ori_u32\", offset = 4 }\n",
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"target = \"disc_raw\"\noffset = 0\nexpected = \"" + lui_ori + "\"\nreplace_from = { option = \"w\", encoding = \"mips_lui_ori_u32\" }\n",
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"3400003C78560835\"\nreplace_from = { option = \"w\", encoding = \"mips_lui_ori_u32\" }\n",
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"}, // LUI of register 0
        // sparse overlap rule
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00000000\"\nfields = [{ offset = 0, replace = \"0101\" }, { offset = 2, replace = \"0202\" }]\n", ""},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00000000\"\nfields = [{ offset = 0, replace = \"010101\" }, { offset = 2, replace = \"0202\" }]\n",
         "sparse patch fields overlap"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"" + lui_ori + "\"\nfields = [{ option = \"w\", encoding = \"mips_lui_ori_u32\" }, { offset = 2, replace = \"0808\" }]\n", ""},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"" + lui_ori + "\"\nfields = [{ option = \"w\", encoding = \"mips_lui_ori_u32\" }, { offset = 4, replace = \"00\" }]\n",
         "sparse patch fields overlap"},
        {"target = \"main_exe\"\naddress = 2\nexpected = \"" + lui_ori + "\"\nfields = [{ option = \"w\", encoding = \"mips_lui_ori_u32\" }]\n",
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nfields = []\n", "sparse patch fields must not be empty"},
        // when_integer: lt may use any value in bounds
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"w\", op = \"lt\", value = 7 }\n", ""},
        // an unknown key directly in [[patch]] is ignored
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nnote = \"hi\"\n", ""},
    };
    for (const Case& c : cases) {
        // The complete table text is the label, since rows differ in a byte count or a single
        // offset and a shorter label would not tell them apart.
        SCOPED_TRACE(c.body);
        const ReadResult r = patch(c.body);
        if (c.message.empty()) {
            EXPECT_TRUE(r.ok) << r.error;
        } else {
            EXPECT_EQ(r.error, files.error_for(c.message));
        }
    }
}

// Checks how format, size, hash, default and source keys of a resource depend on one another, then
// two edges of the package header.
TEST(ModManifest, ResourceMediaBindingsAndHeaderEdges) {
    ManifestFiles files;
    const std::string sha = mod_fixture::k_blob_resource_sha256;
    // `body` comes straight after the label, so its keys belong to resource r until it opens a
    // table of its own, as the two rows on repeated ids do. The version is a parameter because
    // some rows test a gate.
    auto resource = [&](int version, const std::string& body) {
        return files.read(gate_manifest(version, "", "", "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n" + body));
    };
    struct Case {
        int version;
        std::string body;
        std::string message; // empty: accepted
    };
    // 536870912 bytes is the largest size accepted for a plain file, and psx-disc refuses one byte
    // more. psx-mode2 has its own higher limit of 1051200000. Zero, a capital-letter hash and a
    // folder with a hash all count as invalid identity. A default path is accepted for a folder
    // but refused for an input-only file or a verified one. Resource ids need to be unique only
    // within a feature.
    const Case cases[] = {
        {14, "size = 536870912\nsha256 = \"" + sha + "\"\n", ""},
        {14, "format = \"psx-mode2\"\nsize = 1051200000\nsha256 = \"" + sha + "\"\n", ""},
        {14, "format = \"psx-mode2\"\nsize = 1051200001\nsha256 = \"" + sha + "\"\n", "invalid verified media identity or format"},
        {14, "format = \"psx-disc\"\nsize = 536870913\nsha256 = \"" + sha + "\"\n", "invalid verified media identity or format"},
        {14, "size = 0\nsha256 = \"" + sha + "\"\n", "invalid verified media identity or format"},
        {14, "size = 10\nsha256 = \"" + std::string(64, 'B') + "\"\n", "invalid verified media identity or format"},
        {14, "format = \"folder\"\nsha256 = \"" + sha + "\"\nsize = 10\n", "invalid verified media identity or format"},
        {7, "format = \"psx-disc\"\n", "verified media requires format_version 8"},
        {14, "format = \"folder\"\ndefault = \"textures\"\n", ""},
        {14, "default = \"tex\"\ninput_only = true\n", "resource default must be a safe package-relative file or folder"},
        {14, "default = \"tex\"\nformat = \"n64-rom\"\nsize = 10\nsha256 = \"" + sha + "\"\n",
         "resource default must be a safe package-relative file or folder"},
        {8, "hidden = true\n", "source bindings require format_version 9"},
        {8, "shared_source = \"s\"\n", "source bindings require format_version 9"},
        {14, "input_only = true\n", "source inputs require a trusted preparer"},
        {14, "format = \"Folder\"\n", "unsupported resource format"},
        // the same id under another feature is kept; the same pair twice is not
        {14, "[[feature]]\nid = \"g\"\nname = \"G\"\n[[resource]]\nfeature = \"g\"\nid = \"r\"\nlabel = \"R\"\n", ""},
        {14, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R2\"\n", "invalid or duplicate resource id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const ReadResult r = resource(c.version, c.body);
        if (c.message.empty()) {
            EXPECT_TRUE(r.ok) << r.error;
        } else {
            EXPECT_EQ(r.error, files.error_for(c.message));
        }
    }
    // Verified media needs both keys: a missing size is the TOML library's missing-key error.
    const ReadResult no_size = resource(8, "format = \"psx-disc\"\nsha256 = \"" + sha + "\"\n");
    EXPECT_FALSE(no_size.ok);
    EXPECT_EQ(no_size.error.rfind(files.error_for(""), 0), 0u);
    // Rules out the reader's own identity message, which would mean the missing size had been read
    // as some value and then judged.
    EXPECT_NE(no_size.error, files.error_for("invalid verified media identity or format"));
    // The message has to name the missing key, or a manifest author could not tell which one is
    // absent.
    EXPECT_NE(no_size.error.find("size"), std::string::npos) << no_size.error;

    // Header edges: "builtin:" alone passes the reader; "http://" alone is a source address that
    // names the page.
    const ReadResult header = files.read(gate_manifest(14, "resolver = \"builtin:\"\nsource_url = \"http://\"\n", "", ""));
    ASSERT_TRUE(header.ok) << header.error;
    // The reader checks only the form of the resolver; an empty name after the colon is kept as it
    // stands.
    EXPECT_EQ(header.package.resolver, "builtin:");
    // The manifest gives an address but no name, and the reader supplies this text.
    EXPECT_EQ(header.package.source_name, "Project page");
    // Input-only resources need a `prepare` key in the package, so the manifest has one. That
    // leaves the capital letter in the shared_source id as the only fault.
    EXPECT_EQ(files.read(gate_manifest(14, "prepare = \"prep\"\n", "", "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n"
                                                                          "input_only = true\nshared_source = \"Donor\"\n"))
                  .error,
              files.error_for("shared_source requires an input resource and valid id"));
}

// Covers rules that span tables: overlays against targets, plugins against the other records of
// their feature, and derived discs against the presence of features.
TEST(ModManifest, OverlayHostOnlyAndDerivedDiscRules) {
    ManifestFiles files;
    const std::string blob = mod_fixture::k_blob_sha256;
    // Has no size key, since the reader takes the size from the payload. The hash must match the
    // blob that `ManifestFiles` wrote, or the valid uses below would fail on the checksum.
    const std::string file_overlay = "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"data/blob.bin\"\nsha256 = \"" + blob + "\"\n";
    // Every target needs an exact disc hash once there is an overlay.
    std::string two_targets = gate_manifest(14, "", "", file_overlay);
    // The second target's hash has 63 digits, one short, while the first target stays exact. An
    // implementation that looked at the first target only would accept this manifest.
    two_targets = replaced(two_targets, "[[feature]]", "[[target]]\ngame_id = \"H\"\ndisc_sha256 = \"" + std::string(63, 'a') + "\"\n[[feature]]");
    EXPECT_EQ(files.read(two_targets).error, files.error_for("feature disc overlays require an exact disc_sha256 on every [[target]]"));
    // The same targets pass once the overlay is gone, so a disc hash of inexact form is refused
    // only in packages that have overlays.
    EXPECT_TRUE(files.read(replaced(two_targets, file_overlay, "")).ok);

    // An empty payload.
    files.dir().write("data/empty.bin", "");
    // The hash still belongs to the blob, so the empty file would fail the checksum as well. The
    // expected message fixes that emptiness is reported first.
    EXPECT_EQ(files.read(gate_manifest(14, "", "", replaced(file_overlay, "blob.bin", "empty.bin"))).error,
              files.error_for("overlay payload is empty"));

    // Host-only: a plain file resource is a local file; a folder is not.
    const std::string host = "[[plugin]]\nfeature = \"f\"\nid = \"h\"\nnetplay = \"host_only\"\n"
                             "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n";
    // `host` ends inside its resource table. Text added to it continues that resource unless it
    // opens a new table, which the folder case below makes use of.
    const ReadResult ok = files.read(gate_manifest(14, "", "", host));
    ASSERT_TRUE(ok.ok) << ok.error;
    // The feature table itself says nothing about host-only; the plugin's netplay value has set
    // the flag.
    EXPECT_TRUE(ok.package.features[0].host_only);
    const std::string host_message =
        "feature f: a netplay = \"host_only\" plugin's feature may contribute only host_only plugins and local files";
    EXPECT_EQ(files.read(gate_manifest(14, "", "", host + "format = \"folder\"\n")).error, files.error_for(host_message));
    // A single plugin of another kind in the same feature breaks the rule, even though the
    // host-only plugin and its local file are valid by themselves.
    EXPECT_EQ(files.read(gate_manifest(14, "", "", host + "[[plugin]]\nfeature = \"f\"\nid = \"i\"\nnetplay = \"input\"\n")).error,
              files.error_for(host_message));
    const ReadResult plain = files.read(gate_manifest(14, "", "", "[[plugin]]\nfeature = \"f\"\nid = \"p\"\n"));
    ASSERT_TRUE(plain.ok) << plain.error;
    // A plugin without a netplay key must not mark its feature. Otherwise every feature with a
    // plugin would fall under the host-only limits.
    EXPECT_FALSE(plain.package.features[0].host_only);

    // Derived discs belong to packages without features.
    const std::string sha = std::string(64, 'e');
    // Uses format 1 and no feature table, which is the only kind of package that may contain
    // derived discs. The patch path is relative to the package folder, where nothing has been
    // written yet.
    const std::string legacy = "format_version = 1\nid = \"dd\"\nversion = \"1.0.0\"\nname = \"DD\"\n[[target]]\ngame_id = \"G\"\n"
                               "[[derived_disc]]\npatch = \"patches/disc.vcdiff\"\npatch_sha256 = \"" + sha +
                               "\"\noutput_size = 1000\noutput_sha256 = \"" + sha + "\"\n";
    EXPECT_EQ(files.read(legacy).error, files.error_for("derived_disc patch asset is missing: patches/disc.vcdiff"));
    // Creates the parent folder too, which the real file needs later. A plain existence test would
    // be satisfied by this folder, so the unchanged message shows that the reader demands a
    // regular file.
    std::filesystem::create_directories(files.dir() / "patches/disc.vcdiff"); // a folder is no asset
    EXPECT_EQ(files.read(legacy).error, files.error_for("derived_disc patch asset is missing: patches/disc.vcdiff"));
    // The folder has to go before a file of the same name can be written. It is empty, which
    // `remove` requires of a folder.
    std::filesystem::remove(files.dir() / "patches/disc.vcdiff");
    // Three bytes are enough for the read to succeed although the manifest claims an unrelated
    // hash. The read establishes that the patch exists and leaves its content unchecked.
    files.dir().write("patches/disc.vcdiff", "VCD");
    const ReadResult dd = files.read(legacy);
    ASSERT_TRUE(dd.ok) << dd.error;
    ASSERT_EQ(dd.package.derived_discs.size(), 1u);
    // The manifest has no kind key, so this is the value an omitted kind reads as.
    EXPECT_EQ(dd.package.derived_discs[0].kind, "vcdiff");
    EXPECT_EQ(dd.package.derived_discs[0].patch, files.dir() / "patches/disc.vcdiff");
    EXPECT_EQ(files.read(replaced(legacy, "[[derived_disc]]", "[[derived_disc]]\nkind = \"xdelta\"")).error,
              files.error_for("derived_disc kind must be vcdiff"));
    EXPECT_EQ(files.read(replaced(legacy, "output_size = 1000", "output_size = 0")).error,
              files.error_for("derived_disc output_size must be positive"));
    // After C++ and TOML unescaping the path is `..\disc.vcdiff`. The backslash counts as a
    // separator on every platform, so this climbs out of the package and is refused before the
    // file is looked for.
    EXPECT_EQ(files.read(replaced(legacy, "patches/disc.vcdiff", "..\\\\disc.vcdiff")).error,
              files.error_for("derived_disc patch path is unsafe"));
    // The table also lacks its hashes and output size, yet the presence of a feature is what gets
    // reported.
    EXPECT_EQ(files.read(gate_manifest(14, "", "", "[[derived_disc]]\npatch = \"x\"\n")).error,
              files.error_for("derived_disc is a legacy conversion artifact and may not be used by feature-style packages"));
}

// Calls the helper functions directly, without a manifest, so their edges can be tested with
// values that a manifest could not express or that other checks would catch first.
TEST(ModManifest, ValueRulesAndLookups) {
    ModOption integer;
    integer.type = ModOptionType::integer;
    integer.min = 0;
    integer.max = 10;
    // Together with the bounds this makes 0, 5 and 10 the only valid values.
    integer.step = 5;
    ModOption decimal;
    decimal.type = ModOptionType::decimal;
    decimal.max = 2;
    ModOption binding;
    binding.type = ModOptionType::binding;
    struct Case {
        const ModOption* option;
        const char* value;
        bool valid;
    };
    // Text must be in its plain form: "05" and "+5" mean 5 but are refused, as are "key:032" and a
    // blank after the colon. The long decimal equals 1, well inside the bounds, and still fails
    // because of its length. Key codes run from 1 to 511, and a binding takes at most three
    // entries, "none" included. The wheel is refused because this option does not set
    // `allow_wheel`.
    const Case cases[] = {
        {&integer, "0", true},       {&integer, "5", true},      {&integer, "10", true},     {&integer, "3", false},
        {&integer, "15", false},     {&integer, "05", false},    {&integer, "+5", false},    {&decimal, "1.5", true},
        {&decimal, "2", true},       {&decimal, "2.5", false},   {&decimal, ".5", false},    {&decimal, "-1", false},
        {&decimal, "1.5x", false},   {&decimal, "1.000000000000000000000000000000000", false},
        {&binding, "key:32,mouse:1", true}, {&binding, "none,none,none", true}, {&binding, "wheel:up", false},
        {&binding, "key:0", false},  {&binding, "key:512", false}, {&binding, "key:511", true}, {&binding, "key:032", false},
        {&binding, "mouse:6", false}, {&binding, "none,none,none,none", false}, {&binding, "key:5,", false},
        {&binding, "key: 5", false},
    };
    for (const Case& c : cases) EXPECT_EQ(valid_option_value(*c.option, c.value), c.valid) << c.value;
    // With a step of zero there is no grid, so even the minimum is invalid. The check must refuse
    // it before using the step as a divisor.
    integer.step = 0;
    EXPECT_FALSE(valid_option_value(integer, "0"));

    ModPackage p;
    // Both copies carry the zero step set above. The constraint check compares the values all the
    // same, so it does not depend on the options' grid.
    p.options = {integer, integer};
    p.options[0].feature = "f";
    p.options[0].id = "lo";
    p.options[0].label = "Low";
    p.options[1].feature = "f";
    p.options[1].id = "hi";
    p.options[1].label = "High";
    // Kind and direction keep their defaults, which the first message below shows to be an
    // ordered, nondecreasing constraint.
    ModConstraint c;
    c.feature = "f";
    c.options = {"lo", "hi"};
    std::string why;
    // Stands in for the current settings and gives lo = 7 and hi = 3. The nondecreasing order
    // fails on 7 <= 3, and reversing the direction makes the same values valid.
    const auto values = [](const std::string& id) { return std::string(id == "lo" ? "7" : "3"); };
    EXPECT_FALSE(constraint_satisfied(p, c, values, &why));
    // The message uses the options' labels, not their ids, so it can be shown to the user as it
    // is.
    EXPECT_EQ(why, "Low must be less than or equal to High");
    c.direction = ModConstraintDirection::nonincreasing;
    EXPECT_TRUE(constraint_satisfied(p, c, values, &why));
    // Text that is not a number makes the constraint unsatisfied with its own reason; it is not
    // read as zero, which would have made both sides equal and passed.
    EXPECT_FALSE(constraint_satisfied(p, c, [](const std::string&) { return std::string("x"); }, &why));
    EXPECT_EQ(why, "constraint references a non-integer value");
    // The result points into the package's own list, so it must not be used after `p.options`
    // changes or the package is gone.
    EXPECT_EQ(find_option(p, "f", "hi"), &p.options[1]);
    // The id exists, but under another feature: the lookup needs both parts to match.
    EXPECT_EQ(find_option(p, "g", "hi"), nullptr);

    // An empty result means refusal. The list covers paths that climb out of the folder, among
    // them "a/../../x", which goes down once and up twice, and rooted, drive-letter and network
    // forms. The Windows forms are refused on every platform.
    for (const char* bad : {"", "../x", "a/../../x", "/etc/x", "\\x", "C:x", "c:\\x", "\\\\server\\share"}) {
        EXPECT_TRUE(relative_status_file(bad).empty()) << bad;
    }
    // The length is given explicitly because a plain literal would end at the null character and
    // test only "a".
    EXPECT_TRUE(relative_status_file(std::string_view("a\0b", 3)).empty());
    for (const char* good : {"status.txt", "logs/status.txt", "./logs\\s.txt"}) {
        // An accepted path comes back as written: "./" and the backslash are not normalised away.
        EXPECT_EQ(relative_status_file(good), std::filesystem::path(good));
    }

    ModChannel ch = ModChannel::developer;
    // Names must match exactly, without case folding or trimming. A failed lookup leaves the
    // output alone, as the next check on `ch` proves.
    for (const char* bad : {"Stable", " stable", ""}) EXPECT_FALSE(mod_channel_from_name(bad, ch));
    EXPECT_EQ(ch, ModChannel::developer);
    EXPECT_TRUE(mod_channel_from_name("experimental", ch));
    EXPECT_EQ(ch, ModChannel::experimental);
    // A value outside the enumeration still yields a usable name, so callers need not handle a
    // null pointer here.
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");
    EXPECT_STREQ(mod_channel_name(ModChannel::developer), "developer");

    // 96 characters is the longest id accepted.
    EXPECT_TRUE(valid_id(std::string(96, 'a')));
    EXPECT_FALSE(valid_id(std::string(97, 'a')));
    // Dots may be doubled inside an id; only at its start or end are they refused.
    for (const char* good : {"a.b", "a..b", "x-1_2"}) EXPECT_TRUE(valid_id(good)) << good;
    for (const char* bad : {"", ".a", "a.", "aB", "a b"}) EXPECT_FALSE(valid_id(bad)) << bad;
    EXPECT_TRUE(valid_web_url("http://"));
    EXPECT_FALSE(valid_web_url("HTTP://x"));

    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(parse_hex_bytes(" aB_cD\t", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xAB, 0xCD}));
    // Text of separators only is a successful parse with no bytes, and the two bytes from the call
    // before are cleared. Callers that need data must test for emptiness themselves, as the reader
    // does for patch guards.
    EXPECT_TRUE(parse_hex_bytes("_ _", bytes));
    EXPECT_TRUE(bytes.empty());
    // A "0x" prefix, an odd number of digits and a letter beyond f are each refused.
    for (const char* bad : {"0x00", "abc", "zz"}) EXPECT_FALSE(parse_hex_bytes(bad, bytes)) << bad;

    ModOption range;
    range.type = ModOptionType::integer;
    range.min = -1;
    range.max = 10;
    // The encodings are unsigned, so a minimum of -1 does not fit even the widest of them. With an
    // addend of 1, as in the next check, the range becomes 0 to 11 and fits a single byte.
    EXPECT_FALSE(option_range_fits_encoding(range, ModValueEncoding::u32le, 0));
    EXPECT_TRUE(option_range_fits_encoding(range, ModValueEncoding::u8, 1));
    range.min = 0;
    range.max = 255;
    EXPECT_TRUE(option_range_fits_encoding(range, ModValueEncoding::u8, 0));
    // 0 to 255 fills the byte exactly, and the addend moves the top to 256.
    EXPECT_FALSE(option_range_fits_encoding(range, ModValueEncoding::u8, 1));
    range.max = INT64_MAX;
    // INT64_MAX + 1 is not representable in 64 signed bits. The check has to refuse this range
    // without forming a wrapped sum that might look small enough.
    EXPECT_FALSE(option_range_fits_encoding(range, ModValueEncoding::u32le, 1));
}
