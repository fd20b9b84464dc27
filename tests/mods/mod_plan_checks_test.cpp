// Patch writes and the plan checks: values encoded into guards, and what happens when two owners
// meet at one byte or one plugin id.
#include <gtest/gtest.h>

#include "runtime/mods/mod_plan_rules.h"
#include "runtime/mods/mod_registry.h"
#include "tests/mods/mod_plan_fixture.h"

namespace {

using namespace VessikV4;
using Write = ModResolution::Write;
using Bytes = std::vector<uint8_t>;

// A write that replaces its whole guard: expected and replace must have the same length to be
// valid, and the list of fields stays empty.
Write plain(const char* package, uint64_t address, Bytes expected, Bytes replace,
            ModPatchTarget target = ModPatchTarget::main_exe) {
    return {target, address, std::move(expected), std::move(replace), {}, package, "f"};
}
// A write that guards all of expected but changes just the listed fields. Field offsets count from
// address, and replace stays empty.
Write sparse(const char* package, uint64_t address, Bytes expected, std::vector<Write::Field> fields) {
    return {ModPatchTarget::main_exe, address, std::move(expected), {}, std::move(fields), package, "f"};
}

TEST(ModPlanChecks, WritesThatMeet) {
    struct Case {
        const char* name;
        Write first, second;
        // How many of the two writes remain. The first one is kept in every row, so 1 means the
        // second was dropped.
        size_t kept;
        std::string error;    // empty: no report
        std::string resource; // of the diagnostic
    };
    // Ranges in the messages end one past the last shared byte: {5, 0} at 0x11 meets {3, 4} at
    // 0x10 in one byte, given as 0x11-0x12. Guards count as well as written bytes. In the sparse
    // row a writes only at 0x20 but expects 4 at 0x23, where b expects 5, so they clash although
    // no written byte is shared. The last rows are invalid by themselves: a field of two bytes at
    // offset 1 needs a guard of three, and two bytes at UINT64_MAX pass the end of the address
    // space.
    const Case cases[] = {
        {"exact duplicate from another owner", plain("a", 0x10, {1, 2}, {3, 4}), plain("b", 0x10, {1, 2}, {3, 4}), 1, "", ""},
        {"overlap writing the same bytes", plain("a", 0x10, {1, 2}, {3, 4}), plain("b", 0x11, {2}, {4}), 2, "", ""},
        {"overlap with one byte apart", plain("a", 0x10, {1, 2}, {3, 4}), plain("b", 0x11, {2, 0}, {5, 0}), 1,
         "b/f collides at main_exe:0x11-0x12 with a/f", "main_exe:0x11-0x12"},
        {"guards that disagree", plain("a", 0x10, {1, 2}, {3, 4}), plain("b", 0x11, {9}, {4}), 1,
         "b/f has an incompatible guard at main_exe:0x11-0x12 with a/f", "main_exe:0x11-0x12"},
        {"sparse guard outside its fields", sparse("a", 0x20, {1, 2, 3, 4}, {{0, {7}}}), plain("b", 0x23, {5}, {6}), 1,
         "b/f has an incompatible guard at main_exe:0x23-0x24 with a/f", "main_exe:0x23-0x24"},
        {"sparse fields apart", sparse("a", 0x20, {1, 2, 3, 4}, {{0, {7}}}), sparse("b", 0x20, {1, 2, 3, 4}, {{3, {8}}}),
         2, "", ""},
        {"other target", plain("a", 0x10, {1}, {2}), plain("b", 0x10, {9}, {8}, ModPatchTarget::disc_user), 2, "", ""},
        {"replacement of the wrong length", plain("a", 0x10, {1}, {2}), plain("b", 0x40, {1, 2}, {3}), 1,
         "b/f: resolver emitted invalid write", ""},
        {"field outside the guard", plain("a", 0x10, {1}, {2}), sparse("b", 0x40, {1, 2}, {{1, {5, 6}}}), 1,
         "b/f: resolver emitted invalid write", ""},
        {"fields out of order", plain("a", 0x10, {1}, {2}), sparse("b", 0x40, {1, 2}, {{1, {5}}, {0, {6}}}), 1,
         "b/f: resolver emitted invalid write", ""},
        {"guard wrapping the address space", plain("a", 0x10, {1}, {2}), plain("b", UINT64_MAX, {1, 2}, {3, 4}), 1,
         "b/f: resolver emitted invalid write", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModResolution plan;
        plan.writes = {c.first, c.second};
        mod_plan::check_plan(plan);
        // Fatal because the next line reads the first element.
        ASSERT_EQ(plan.writes.size(), c.kept);
        EXPECT_EQ(plan.writes[0].package, "a");
        EXPECT_EQ(plan.errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        // An invalid write is reported in errors alone; a diagnostic is added when two owners
        // meet.
        if (c.resource.empty()) {
            EXPECT_TRUE(plan.diagnostics.empty());
        } else {
            ASSERT_EQ(plan.diagnostics.size(), 1u);
            const ModResolution::Diagnostic& d = plan.diagnostics[0];
            EXPECT_EQ(d.message, c.error);
            EXPECT_EQ(d.resource, c.resource);
            // Joined in one string: b/f is the owner reported, a/f the one it ran into.
            EXPECT_EQ(d.package + d.feature + d.other_package + d.other_feature, "bfaf");
        }
    }
}

TEST(ModPlanChecks, OverlaysAndPlugins) {
    ModResolution plan;
    // Places the bytes 1 and 2 at 100 and 101. The overlay o1 covers 99 to 101 and carries the
    // same two bytes there, so both can stay.
    plan.writes = {plain("a", 100, {0, 0}, {1, 2}, ModPatchTarget::disc_user)};
    plan.overlays = {
        {ModPatchTarget::disc_user, 99, {9, 1, 2}, "s", "", "o1", "f"},  // the patch's bytes, guard ignored
        {ModPatchTarget::disc_user, 101, {3}, "s", "", "o2", "f"},       // not the patch's byte
        {ModPatchTarget::disc_user, 99, {9, 1, 2}, "s", "", "o3", "f"},  // the first again
        {ModPatchTarget::disc_user, 98, {7, 8}, "s", "", "o4", "f"},     // differs from the first at 99
        {ModPatchTarget::disc_raw, 101, {3}, "s", "", "o5", "f"},        // another space
    };
    // A repeat from the same owner is dropped silently, while the same id from b/g is a collision.
    // That leaves t.x of a and t.y of b.
    plan.plugins = {{"t.x", "a", "f"}, {"t.x", "a", "f"}, {"t.x", "b", "g"}, {"t.y", "b", "g"}};
    mod_plan::check_plan(plan);
    std::vector<std::string> owners;
    for (const auto& o : plan.overlays) owners.push_back(o.package);
    EXPECT_EQ(owners, (std::vector<std::string>{"o1", "o5"}));
    ASSERT_EQ(plan.plugins.size(), 2u);
    EXPECT_EQ(plan.plugins[0].package, "a");
    // Compared in order. 0x65 is 101, where o2 has 3 and the patch 2; 0x63 is 99, where o4 has 8
    // and o1 has 9. The repeated o3 gives no message.
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"b/g collides at plugin:t.x with a/f",
                                                     "o2/f collides at disc_user:0x65-0x66 with a/f",
                                                     "o4/f collides at disc_user:0x63-0x64 with o1/f"}));
    ASSERT_EQ(plan.diagnostics.size(), 3u);
    EXPECT_EQ(plan.diagnostics[0].resource, "plugin:t.x");
}

TEST(ModPlanChecks, TwoPackagesShippingOnePatchGiveOneWrite) {
    using namespace mod_plan_fixture;
    TempDir dir;
    // Unlike the tests above, this one goes through installed packages, the scan and the resolver,
    // not a plan built by hand.
    install(dir, "a", on_feature() + plain_patch("f", 0x80010000, "00 11", "22 33"));
    install(dir, "b", on_feature() + plain_patch("f", 0x80010000, "00 11", "22 33"));
    ModResolution plan = resolve(mod_store::scanned(dir));
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].package, "a");

    // Replaces b by a version with a second patch. At 0x80010001 the guard 11 agrees, but a writes
    // 33 there and b now wants 44.
    install(dir, "b", on_feature() + plain_patch("f", 0x80010000, "00 11", "22 33") +
                          plain_patch("f", 0x80010001, "11", "44"));
    plan = resolve(mod_store::scanned(dir));
    EXPECT_EQ(plan.errors, std::vector<std::string>{"b/f collides at main_exe:0x80010001-0x80010002 with a/f"});
    // A resolved plan with an error carries no writes at all, whereas check_plan by itself drops
    // just the offending one.
    EXPECT_TRUE(plan.writes.empty());
}

// ---- Values encoded into guards -------------------------------------------------------------------

// A package with one integer option "n" of feature "f" and the patch to build under `value`.
struct Built {
    std::vector<Write> writes;
    std::vector<std::string> errors;
};
// Builds one patch without any files. The default max lies above the 32-bit range and min is below
// zero, so the values refused in these tests are within the option's own range and it is the
// encoding that rejects them.
Built build(const ModPatch& patch, const std::string& value, int64_t max = 1LL << 40) {
    ModPackage package;
    package.id = "p";
    package.features.resize(1);
    package.features[0].id = "f";
    package.features[0].default_enabled = true;
    package.options.resize(1);
    ModOption& n = package.options[0];
    n.feature = "f";
    n.id = "n";
    n.type = ModOptionType::integer;
    n.default_value = "7";
    n.min = -5;
    n.max = max;
    ModSelection selection;
    // The value is handed over as text, so it still has to be parsed: "x" ends in the same error
    // as a number that does not fit.
    selection.features["f"].values["n"] = value;
    Built out;
    mod_plan::build_patch_write(package, selection, patch, out.writes, out.errors);
    return out;
}

TEST(ModPlanChecks, ReplaceFromEncodesTheOptionIntoTheGuard) {
    ModPatch lui;
    lui.feature = "f";
    lui.expected = {0x00, 0x00, 0x08, 0x3C, 0x00, 0x00, 0x08, 0x35}; // lui t0,0 / ori t0,t0,0
    lui.replace_from = "n";
    lui.encoding = ModValueEncoding::mips_lui_ori_u32;
    // The upper half 0x1234 goes into the LUI immediate and the lower half 0x5678 into the ORI
    // one, both little-endian: 34 12 at byte 0 and 78 56 at byte 4. ORI extends its immediate with
    // zeros, so the upper half needs no correction. The other bytes, which hold the opcode and
    // registers, come from the guard.
    Built b = build(lui, std::to_string(0x12345678));
    ASSERT_EQ(b.writes.size(), 1u);
    EXPECT_EQ(b.writes[0].replace, (Bytes{0x34, 0x12, 0x08, 0x3C, 0x78, 0x56, 0x08, 0x35}));

    ModPatch u8 = lui;
    u8.expected = {0xAA, 0x00, 0xBB};
    u8.encoding = ModValueEncoding::u8;
    // The value goes into the middle byte; AA and BB around it must come through unchanged, which
    // the end of this test checks.
    u8.value_offset = 1;
    struct Case {
        std::string value;
        int64_t addend;
        bool omit_when_default;
        int writes; // -1: the encode error
    };
    // The addend is applied before the range check: 2 - 3 gives -1, which does not fit a u8, and
    // the largest int64 plus 1 must be refused rather than wrap. With omit_when_default the
    // comparison is with the option's default 7 instead of the guard, so 0 is written even though
    // the byte is already 00.
    const Case cases[] = {
        {"5", 0, false, 1}, {"255", 0, false, 1}, {"256", 0, false, -1}, {"2", -3, false, -1}, {"x", 0, false, -1},
        {"0", 0, false, 0},  // already in place
        {"0", 0, true, 1},   // written all the same
        {"7", 0, true, 0},   // the default: no write at all
        {"9223372036854775807", 1, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        u8.addend = c.addend;
        u8.omit_when_default = c.omit_when_default;
        // The wider max lets the largest int64 pass as an option value, so the last row reaches
        // the addition.
        b = build(u8, c.value, INT64_MAX);
        if (c.writes < 0) {
            EXPECT_TRUE(b.writes.empty());
            EXPECT_EQ(b.errors, std::vector<std::string>{"p/f: could not encode replace_from option n"});
        } else {
            // No write without an error is a success: there was nothing to change.
            EXPECT_TRUE(b.errors.empty());
            EXPECT_EQ(b.writes.size(), size_t(c.writes));
        }
    }
    // The loop leaves u8 with the settings of its last row, so both are set back first.
    u8.omit_when_default = false;
    u8.addend = 0;
    b = build(u8, "5");
    EXPECT_EQ(b.writes[0].replace, (Bytes{0xAA, 0x05, 0xBB}));
}

ModPatchField literal(uint64_t offset, Bytes bytes) {
    ModPatchField f;
    f.offset = offset;
    f.replace = std::move(bytes);
    return f;
}
// A field whose bytes come from option n plus addend, encoded at offset; literal() is the
// counterpart with fixed bytes.
ModPatchField from_option(uint64_t offset, ModValueEncoding encoding, int64_t addend) {
    ModPatchField f;
    f.offset = offset;
    f.option = "n";
    f.encoding = encoding;
    f.addend = addend;
    return f;
}

TEST(ModPlanChecks, SparseFieldsOwnOnlyWhatTheyChange) {
    ModPatch p;
    p.feature = "f";
    p.expected = {0x00, 0x00, 0x08, 0x3C, 0x00, 0x00, 0x08, 0x35, 0x11};
    // The offsets are given as 8, 0, 8, yet the resulting fields come out in ascending order, as
    // the plan check requires. The literal and the u8 field share offset 8 without a clash because
    // the literal changes nothing there.
    p.fields = {literal(8, {0x11}), from_option(0, ModValueEncoding::mips_lui_ori_u32, 0),
                from_option(8, ModValueEncoding::u8, -0x78)};
    // 0x78: the LUI immediate stays 0 (left out), the ORI one becomes 78 00; the u8 field writes 0
    // over the guard's 11, and the literal 11 there is already in place.
    Built b = build(p, "120");
    ASSERT_EQ(b.writes.size(), 1u) << (b.errors.empty() ? "" : b.errors[0]);
    const Write& w = b.writes[0];
    EXPECT_TRUE(w.replace.empty());
    ASSERT_EQ(w.fields.size(), 2u);
    // What remains of the eight instruction bytes is the ORI immediate alone, at offset 4 from the
    // start of the guard.
    EXPECT_EQ(w.fields[0], (Write::Field{4, {0x78, 0x00}}));
    EXPECT_EQ(w.fields[1], (Write::Field{8, {0x00}}));

    // The option allows -1, the unsigned encoding does not. One field that fails gives up the
    // whole write.
    b = build(p, "-1");
    EXPECT_TRUE(b.writes.empty());
    EXPECT_EQ(b.errors, std::vector<std::string>{"p/f: could not encode sparse field option n"});

    // Every field already in place: no write.
    p.fields = {literal(8, {0x11})};
    EXPECT_TRUE(build(p, "0").writes.empty());
}

TEST(ModPlanChecks, EncodedWidthsAndRanges) {
    struct Case {
        ModValueEncoding encoding;
        int64_t value;
        bool ok;
        Bytes bytes;
    };
    // For mips_lui_ori_u32 this function gives the plain value in little-endian order, filled with
    // zeros to the eight bytes of the instruction pair. The encoding 9 is treated as having no
    // width: 0 fits into no bytes, 1 does not.
    const Case cases[] = {
        {ModValueEncoding::u8, 255, true, {0xFF}},
        {ModValueEncoding::u8, 256, false, {}},
        {ModValueEncoding::u16le, 0x1234, true, {0x34, 0x12}},
        {ModValueEncoding::u32le, 0xFFFFFFFFll, true, {0xFF, 0xFF, 0xFF, 0xFF}},
        {ModValueEncoding::u32le, 0x100000000ll, false, {}},
        {ModValueEncoding::mips_lui_ori_u32, 0x01020304, true, {4, 3, 2, 1, 0, 0, 0, 0}},
        {ModValueEncoding::u16le, -1, false, {}},
        {static_cast<ModValueEncoding>(9), 0, true, {}},
        {static_cast<ModValueEncoding>(9), 1, false, {}},
    };
    for (const Case& c : cases) {
        // The byte already in out must be gone after a success: the result replaces the contents
        // and is not appended. After a refusal out is not looked at.
        Bytes out{0xEE};
        EXPECT_EQ(mod_plan::encode_unsigned_value(c.encoding, c.value, out), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.value;
        }
    }
}

} // namespace
