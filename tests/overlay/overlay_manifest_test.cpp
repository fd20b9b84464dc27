// Provenance manifests: what a manifest may say, the structural check of one function, and the
// delay-slot rule on live guest RAM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/native/overlay_manifest.h"
#include "tests/overlay/overlay_test_tree.h"

namespace {

// A function at 0x80100000 with one range of 0x100 bytes from its entry.
const std::string kFn = "F 80100000 12345678\nR 80100000 100\n";

// Each range is 0x10 bytes and starts 0x20 after the last, so all are aligned and none overlap.
// With n = 16 the last one starts at 0x801001E0. The 16-range and 17-range texts therefore differ
// only in their number of ranges.
std::string ranges(int n) {
    std::string text;
    char line[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "R %08X 10\n", 0x80100000u + 0x20u * uint32_t(i));
        text += line;
    }
    return text;
}

// The size is passed explicitly, so a text with a NUL byte inside reaches the parser whole.
// Without an out pointer the result goes into a local manifest and only the verdict is kept.
bool parses(const std::string& text, OverlayManifest* out = nullptr) {
    OverlayManifest m;
    return parse_manifest_text(text.data(), text.size(), out ? out : &m);
}

}  // namespace

TEST(OverlayManifest, AcceptsAndRefusesWholeFiles) {
    // The '#' counts towards the limit: 1 + 127 characters make 128, which is accepted. The line
    // feed does not count, and the CR case below shows that a carriage return before it does not
    // either.
    const std::string comment128 = "#" + std::string(127, 'x') + "\n";
    const std::string comment129 = "#" + std::string(128, 'x') + "\n";
    // Ranges are written as KSEG0 addresses whatever segment the entry uses, so "S KSEG1" pairs
    // entry A0100000 with a range at 80100000. Lengths are hexadecimal: 12 is 18 bytes, no
    // multiple of four, which is why that function fails the structural check. The parser applies
    // this check to the last function only. In "range beyond 8 MiB", 0x7FFF00 + 0x200 is 0x800100,
    // past the limit of 0x800000.
    struct Case {
        const char* what;
        // A std::string rather than a C string, because the "NUL byte" case holds five characters
        // with a zero in the middle and would otherwise end at "#a".
        std::string text;
        bool ok;
    } cases[] = {
        {"plain", kFn, true},
        {"CRLF and leading blanks", "  F 80100000 12345678\r\n\tR 80100000 100 \r\n", true},
        {"128 characters", comment128 + kFn, true},
        {"128 characters and CR", "#" + std::string(127, 'x') + "\r\n" + kFn, true},
        {"129 characters", comment129 + kFn, false},
        {"16 ranges", "F 80100000 1\n" + ranges(16), true},
        {"17th range", "F 80100000 1\n" + ranges(17), false},
        {"S after F", kFn + "S 80000000\n", false},
        {"S twice", "S 80000000\nS 80000000\n" + kFn, false},
        {"S other value", "S 12345678\n" + kFn, false},
        {"S KSEG1", "S A0000000\nF A0100000 1\nR 80100000 100\n", true},
        {"KSEG0 entry outside the segment", "F 00010000 1\nR 80010000 100\n", false},
        {"entry outside its ranges", "F 80100200 1\nR 80100000 100\n", false},
        {"R before F ignored", "R 80200000 4\n" + kFn, true},
        {"empty range", "F 80100000 1\nR 80100000 0\n", false},
        {"function without ranges", "F 80100000 1\n", false},
        {"no F line", "# nothing\nP 1\n", false},
        {"two functions, one entry", kFn + kFn, false},
        {"range beyond 8 MiB", "F 807FFF00 1\nR 807FFF00 200\n", false},
        {"P of 16 digits", "P 0123456789abcdef\n" + kFn, true},
        {"P of 17 digits", "P 0123456789abcdef0\n" + kFn, false},
        {"P twice", "P 1\nP 2\n" + kFn, false},
        {"9 hex digits", "F 080100000 1\nR 80100000 100\n", false},
        {"missing field", "F 80100000\nR 80100000 100\n", false},
        {"not hex", "F 8010000G 1\nR 80100000 100\n", false},
        {"text after the fields", "F 80100000 1 x\nR 80100000 100\n", false},
        {"NUL byte", kFn + std::string("#a\0b\n", 5), false},
        {"byte above 0x7F", kFn + "# caf\xc3\xa9\n", false},
        {"lower-case letters and words are other text", "f 1 2\nFoo bar\n" + kFn, true},
        {"last function fails the structural check", kFn + "F 80100400 1\nR 80100400 12\n", false},
        {"an earlier one is left to registration", "F 80100400 1\nR 80100400 12\n" + kFn, true},
        {"no line feed at the end", "F 80100000 12345678\nR 80100000 100", true},
    };
    for (const Case& c : cases) EXPECT_EQ(parses(c.text), c.ok) << c.what;
}

TEST(OverlayManifest, FieldsKindsAndReasons) {
    // This one object takes the result of several parses below, so each successful parse has to
    // overwrite what the previous one left in it.
    OverlayManifest m;
    ASSERT_TRUE(parses("R 80200000 4\nS A0000000\nP 0123456789ABCDEF\nF A0100000 DEADBEEF\nR 80100000 100\nR 80100200 8\n", &m));
    ASSERT_EQ(m.entries.size(), 1u);
    // Segment and entry keep the KSEG1 bits as written; they are not folded to KSEG0 like the
    // range addresses.
    EXPECT_EQ(m.segment, 0xA0000000u);
    EXPECT_TRUE(m.has_pair_id);
    EXPECT_EQ(m.pair_id, 0x0123456789ABCDEFull);
    // The text has no provenance header, which gives its own kind, distinct from a header that is
    // not recognised.
    EXPECT_EQ(m.kind, OVERLAY_KIND_NONE);
    EXPECT_EQ(m.entries[0].entry, 0xA0100000u);
    EXPECT_EQ(m.entries[0].crc, 0xDEADBEEFu);
    EXPECT_EQ(m.entries[0].range_count, 2);  // the R line before F belongs to nothing
    EXPECT_EQ(m.entries[0].range_start[1], 0x80100200u);
    EXPECT_EQ(m.entries[0].range_len[1], 8u);

    // The kind never decides whether a file is accepted: the unknown version and the repeated
    // header still parse. Repeating even an identical header makes the kind unknown. The row
    // without a header comes last, after an unknown one, so it also shows that the kind is reset.
    const std::string prefix = "# vessik overlay provenance ";
    struct Kind {
        std::string header;
        int kind;
    } kinds[] = {
        {prefix + "hosted-v1\n", OVERLAY_KIND_HOSTED},
        {prefix + "orphan-v1\r\n", OVERLAY_KIND_ORPHAN},
        {prefix + "hosted-v2\n", OVERLAY_KIND_UNKNOWN},
        {prefix + "hosted-v1\n" + prefix + "hosted-v1\n", OVERLAY_KIND_UNKNOWN},
        {"", OVERLAY_KIND_NONE},
    };
    for (const Kind& k : kinds) {
        ASSERT_TRUE(parses(k.header + kFn, &m)) << k.header;
        EXPECT_EQ(m.kind, k.kind) << k.header;
    }

    const std::string bad = "# ok\nF 80100000 1\nR 80100000 0\n";
    OverlayManifestError why;
    EXPECT_FALSE(parse_manifest_text(bad.data(), bad.size(), &m, &why));
    EXPECT_EQ(why.line, 3);
    EXPECT_STREQ(why.reason, "empty range");
    EXPECT_FALSE(why.unreadable);
    // A file that cannot be opened sets the unreadable flag, which separates it from a file that
    // was read and refused, as above.
    EXPECT_FALSE(parse_manifest("/nonexistent/0001A000_DEADBEEF.ranges", &m, &why));
    EXPECT_TRUE(why.unreadable);
}

TEST(OverlayManifest, StructuralCheckOfOneFunction) {
    // Builds an entry directly, so shapes the parser might refuse earlier still reach the check.
    // Value initialisation leaves the crc and unused ranges at zero. The count is raised only in
    // the second assignment, so start and length share one index; the list must fit the entry's
    // fixed arrays.
    auto fn = [](uint32_t entry, std::vector<std::pair<uint32_t, uint32_t>> rs) {
        OverlayManifestEntry e{};
        e.entry = entry;
        e.valid = 1;
        for (const auto& [s, l] : rs) {
            e.range_start[e.range_count] = s;
            e.range_len[e.range_count++] = l;
        }
        return e;
    };
    // Entries are matched by physical address: 0xA01000FC becomes 0x001000FC, the last word of
    // 0x00100000 to 0x001000FF, while 0x80100100 is the first address past it. Range starts get no
    // such folding and must be KSEG0. The overlap case starts its second range at 0x801000F0, 0x10
    // bytes before the first one ends.
    struct Case {
        const char* what;
        OverlayManifestEntry e;
        int ok;
    } cases[] = {
        {"plain", fn(0x80100000, {{0x80100000, 0x100}}), 1},
        {"KUSEG and KSEG1 entries", fn(0x00100010, {{0x80100000, 0x100}}), 1},
        {"entry in the last word", fn(0xA01000FC, {{0x80100000, 0x100}}), 1},
        {"entry just past the range", fn(0x80100100, {{0x80100000, 0x100}}), 0},
        {"entry in a second range", fn(0x80100204, {{0x80100000, 0x100}, {0x80100200, 8}}), 1},
        {"misaligned entry", fn(0x80100002, {{0x80100000, 0x100}}), 0},
        {"KSEG2 entry", fn(0xC0100000, {{0x80100000, 0x100}}), 0},
        {"range written as KUSEG", fn(0x80100000, {{0x00100000, 0x100}}), 0},
        {"range length 2", fn(0x80100000, {{0x80100000, 2}}), 0},
        {"misaligned length", fn(0x80100000, {{0x80100000, 0x102}}), 0},
        {"overlapping ranges", fn(0x80100000, {{0x80100000, 0x100}, {0x801000F0, 0x20}}), 0},
        {"range past 8 MiB", fn(0x807FFF00, {{0x807FFF00, 0x200}}), 0},
        {"no ranges", fn(0x80100000, {}), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(man_structurally_valid(&c.e), c.ok) << c.what;
    OverlayManifestEntry invalid = fn(0x80100000, {{0x80100000, 0x100}});
    // The same entry passes as "plain" above, so here the flag alone causes the refusal.
    invalid.valid = 0;
    EXPECT_EQ(man_structurally_valid(&invalid), 0);
}

TEST(OverlayManifest, DelaySlotRule) {
    // A physical address: words are written to guest RAM with it, while the ranges add 0x80000000
    // to name the same bytes through KSEG0.
    constexpr uint32_t kBase = 0x140000;
    // MIPS instruction words. The jump and branch words each have a delay slot: the word after
    // them executes as part of the transfer, so a hash that misses it would not cover all the code
    // that runs.
    constexpr uint32_t kNop = 0, kAdd = 0x24420001, kJrRa = 0x03E00008, kBeq = 0x10400003, kJal = 0x0C000000;
    // The slot of a branch at offset n is the word at n + 4, and it must lie in some range. With
    // {0, 8} the jump at 4 has its slot at 8, outside; adding {8, 4} covers it, so the slot need
    // not share the branch's range. In "branch in a delay slot" the JAL at 0 has the JR at 4 as
    // its slot. BLTZL and BGEZAL share a primary opcode and differ in the rt field, 2 against 17,
    // so the opcode alone cannot decide.
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;  // offsets from kBase
        int ok;
    } cases[] = {
        {"plain", {kAdd, kBeq, kAdd, kAdd, kJrRa, kNop}, {{0, 24}}, 1},
        {"BEQL", {kAdd, 0x50400003, kAdd, kJrRa, kNop}, {{0, 20}}, 0},
        {"BLTZL (REGIMM rt 2)", {0x04420003, kNop, kJrRa, kNop}, {{0, 16}}, 0},
        {"BGEZAL", {0x04510003, kNop, kJrRa, kNop}, {{0, 16}}, 1},
        {"BC1F", {0x45000003, kNop, kJrRa, kNop}, {{0, 16}}, 0},
        {"MFC2 is no branch", {0x48020000, kJrRa, kNop}, {{0, 12}}, 1},
        {"delay slot outside the ranges", {kAdd, kJrRa, kNop}, {{0, 8}}, 0},
        {"delay slot in the next range", {kAdd, kJrRa, kNop}, {{0, 8}, {8, 4}}, 1},
        {"branch in a delay slot", {kJal, kJrRa, kNop}, {{0, 12}}, 0},
        {"JALR", {0x0040F809, kNop, kJrRa, kNop}, {{0, 16}}, 1},
        {"unaligned range", {kAdd, kJrRa, kNop}, {{2, 8}}, 0},
        {"range of less than a word", {kAdd}, {{0, 2}}, 0},
    };
    for (const Case& c : cases) {
        // The check reads the instructions from RAM, so they must be in place before the call.
        // Words of an earlier, longer case may remain behind them.
        for (size_t i = 0; i < c.words.size(); ++i) ovl_put_word(kBase + 4 * uint32_t(i), c.words[i]);
        uint32_t starts[16], lengths[16];
        int n = 0;
        for (const auto& [off, len] : c.ranges) {
            starts[n] = 0x80000000u + kBase + off;
            lengths[n++] = len;
        }
        EXPECT_EQ(ranges_delay_slots_hashed(starts, lengths, n), c.ok) << c.what;
    }
    // A delay slot must lie below 0x7FFFFC, the last word of the 8 MiB.
    for (const auto& [phys, ok] : {std::pair{0x7FFFF0u, 1}, std::pair{0x7FFFF4u, 0}}) {
        const uint32_t words[3] = {kAdd, kJrRa, kNop};
        // From 0x7FFFF0 the jump is at 0x7FFFF4 and its slot at 0x7FFFF8, which passes. From
        // 0x7FFFF4 the slot falls on 0x7FFFFC and is refused, although the 12 bytes end exactly at
        // 8 MiB.
        for (uint32_t i = 0; i < 3; ++i) ovl_put_word(phys + 4 * i, words[i]);
        const uint32_t start = 0x80000000u | phys, length = 12;
        EXPECT_EQ(ranges_delay_slots_hashed(&start, &length, 1), ok) << std::hex << phys;
    }
    const uint32_t outside_ram = 0x80800000, len = 8;  // compiled code never lies beyond 8 MiB
    EXPECT_EQ(ranges_delay_slots_hashed(&outside_ram, &len, 1), 0);
    uint32_t many[17], lens[17];
    // One more than the 16 ranges a function may have. The word at kBase is still the plain add of
    // the last case, so no delay slot is involved.
    for (int i = 0; i < 17; ++i) many[i] = 0x80000000u + kBase, lens[i] = 4;
    EXPECT_EQ(ranges_delay_slots_hashed(many, lens, 17), 0);
}
