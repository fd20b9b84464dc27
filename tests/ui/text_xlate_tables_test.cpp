// The translation tables: hexadecimal and encodings, the language rules and the TOML rows that are
// accepted or skipped, read from a temporary install folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/ui/text_xlate.h"
#include "runtime/ui/text_xlate_internal.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

using namespace xlate;

namespace {

using Bytes = std::vector<uint8_t>;

// A fresh install folder with a "translations" folder holding the given files.
class XlateTables : public ::testing::Test {
protected:
    // Both switches are process-wide. A PSX_LANG left set would override the language each test
    // passes to load, so they are cleared before every case.
    void SetUp() override {
        set_switch("PSX_LANG", nullptr);
        set_switch("PSX_XLATE_CAPTURE", nullptr);
    }
    void TearDown() override {
        // PSX_LANG has to go first: while it is set it wins over the "en" passed on the next line,
        // and the loaded tables are globals that outlive the fixture.
        set_switch("PSX_LANG", nullptr);
        text_xlate_init(empty_.path().c_str(), "en");  // no translations folder: nothing loaded
    }
    // Files add up within one test: a second load reads everything written so far, not just the
    // newest file.
    void file(const std::string& name, const std::string& text) { dir_.write("translations/" + name, text); }
    // Loads with the language and returns the summary line.
    std::string load(const char* lang) {
        // The capture must begin before the load, because the summary goes to stderr during
        // text_xlate_init. GoogleTest allows one stderr capture at a time, so callers must not
        // hold one open around this.
        testing::internal::CaptureStderr();
        text_xlate_init(dir_.path().c_str(), lang);
        return testing::internal::GetCapturedStderr();
    }
    // The table is keyed by the hash of the source bytes, so the lookup hashes them the same way.
    // The result points into g_table; ask again after a load instead of keeping it.
    const XlateEntry* entry(const Bytes& src) {
        const auto it = g_table.find(text_hash(src.data(), src.size()));
        return it == g_table.end() ? nullptr : &it->second;
    }
    TempDir dir_{"xlate-tables"};
    // Nothing is written here, so it has no "translations" subfolder and stands for an install
    // without translations.
    TempDir empty_{"xlate-empty"};
};

// The empty input returns the start value itself. One byte is XORed in and then multiplied by the
// usual 64-bit FNV prime, the FNV-1a order, but from a start value other than the standard one.
TEST_F(XlateTables, HashUsesOwnBasis) {
    EXPECT_EQ(text_hash(nullptr, 0), 0x14650FB0739D0383ull);
    const uint8_t a = 'a';
    EXPECT_EQ(text_hash(&a, 1), (0x14650FB0739D0383ull ^ 'a') * 0x100000001B3ull);
}

// An odd last digit is dropped, so "414" gives one byte, while any character that is no hex digit,
// a space or the x of "0x" included, empties the whole result.
TEST_F(XlateTables, HexDecoding) {
    struct Case {
        const char* hex;
        Bytes bytes;
    } cases[] = {
        {"414", {0x41}},  {"41 42", {}},          {"0x41", {}},    {"aBcD", {0xAB, 0xCD}},
        {"", {}},         {"4g", {}},             {"ff00", {0xFF, 0x00}},
    };
    for (const Case& c : cases) EXPECT_EQ(hex_to_bytes(c.hex), c.bytes) << c.hex;
    // Halfwords are read low byte first: 34 12 becomes 0x1234. Three bytes do not make whole
    // halfwords and give nothing, not a shortened list.
    EXPECT_EQ(hex_to_halfwords("3412cdab"), (std::vector<uint16_t>{0x1234, 0xABCD}));
    EXPECT_TRUE(hex_to_halfwords("341256").empty());
    EXPECT_TRUE(hex_to_halfwords("").empty());
}

TEST_F(XlateTables, Encodings) {
    // Letters count up from the code of A or a: H is 0x8260 + 7 = 0x8267 and i is 0x8281 + 8 =
    // 0x8289. The first stage stores the high byte first, encode_inplace the low byte first.
    Bytes a;
    sj_transcode("Hi!", a);
    EXPECT_EQ(a, (Bytes{0x82, 0x67, 0x82, 0x89, 0x81, 0x49}));
    EXPECT_EQ(encode_inplace("Hi!"), (Bytes{0x67, 0x82, 0x89, 0x82, 0x49, 0x81}));
    // Full-width forms fold to ASCII; unknown characters, a stray continuation byte and a sequence
    // cut by the end become the double-byte space; line controls stay single bytes in the first stage.
    Bytes b;
    sj_transcode("\xEF\xBC\xA1#\n\x80\xC3", b);
    EXPECT_EQ(b, (Bytes{0x82, 0x60, 0x81, 0x40, 0x0A, 0x81, 0x40, 0x81, 0x40}));
    // In the in-place form each line control becomes a two-byte code, low byte first: line feed
    // 0xFFFE, form feed 0xFC30, carriage return 0xFC10.
    EXPECT_EQ(encode_inplace("a\n\f\r"), (Bytes{0x81, 0x82, 0xFE, 0xFF, 0x30, 0xFC, 0x10, 0xFC}));
    struct Case {
        uint32_t cp;
        uint16_t code;
    } cases[] = {{'Z', 0x8279}, {'z', 0x829A}, {'0', 0x824F}, {'9', 0x8258}, {'?', 0x8148}, {'_', 0x8151},
                 {'\\', 0x8140}, {'^', 0x8140}, {'~', 0x8140}, {' ', 0x8140}, {0x3042, 0x8140}, {0xFF5E, 0x8140}};
    // 0xFF5E is the full-width tilde; it gets the space code just as the plain '~' does.
    for (const Case& c : cases) EXPECT_EQ(sj_code(c.cp), c.code) << c.cp;
}

TEST_F(XlateTables, RedirectByteOrderIsReadOnce) {
    // The switch is read at the first use only: the case runs in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only defined here, not called: the threadsafe style reruns the test body up to the death
    // statement in the child, and an earlier call would already have fixed the byte order there.
    auto hi = [] {
        Bytes out;
        sj_transcode("Hi", out);
        return out;
    };
    const Bytes le = {0x67, 0x82, 0x89, 0x82};
    // The switch is cleared between the two calls, so the second one can only still give swapped
    // bytes if the first reading was kept.
    EXPECT_EXIT(
        {
            set_switch("PSX_XLATE_LE", "1");
            const Bytes first = hi();
            set_switch("PSX_XLATE_LE", nullptr);
            const bool once = first == le && hi() == le;
            std::filesystem::remove_all(dir_.path());  // exit runs no destructors
            std::filesystem::remove_all(empty_.path());
            std::exit(once ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Five rows are accepted, four from a.toml and one from b.toml, but 4a4b4c occurs in both, so the
// table ends with four entries while the summary says five. The spaced hex and the empty French
// text are skipped.
TEST_F(XlateTables, EntryRows) {
    file("a.toml", R"(
[[entry]]
src_hex = "414243"
en = "ABC-en"
fr = "ABC-fr"
term = "ffff"
[[entry]]
src_hex = "444546"
fr = ""
en = "no fallback"
[[entry]]
src_hex = "474849"
en = "only en"
term = "Ffff"
[[entry]]
src_hex = "41 42"
en = "spaced"
[[entry]]
src_hex = "4a4b4c"
en = "dup first"
ram_addr = 0
[[entry]]
src_hex = "4d4e4f"
en = "in place"
term = "none"
ram_addr = 0x80012345
)");
    file("b.toml", R"(
[[entry]]
src_hex = "4a4b4c"
en = "dup second"
term = "FFFF"
)");
    const std::string line = load("fr");
    ASSERT_NE(entry({0x41, 0x42, 0x43}), nullptr);
    EXPECT_EQ(entry({0x41, 0x42, 0x43})->text, "ABC-fr");
    EXPECT_EQ(entry({0x41, 0x42, 0x43})->term, Term::Ffff);
    EXPECT_EQ(entry({0x44, 0x45, 0x46}), nullptr);  // own language empty: no fallback to en
    ASSERT_NE(entry({0x47, 0x48, 0x49}), nullptr);
    EXPECT_EQ(entry({0x47, 0x48, 0x49})->text, "only en");
    EXPECT_EQ(entry({0x47, 0x48, 0x49})->term, Term::Nul);  // mixed case is no "ffff"
    ASSERT_NE(entry({0x4A, 0x4B, 0x4C}), nullptr);
    EXPECT_EQ(entry({0x4A, 0x4B, 0x4C})->text, "dup second");  // later file wins
    EXPECT_EQ(entry({0x4A, 0x4B, 0x4C})->term, Term::Ffff);
    ASSERT_EQ(g_msg_inplace.size(), 1u);  // ram_addr 0 adds none
    EXPECT_EQ(g_msg_inplace[0].ram_addr, 0x80012345u);
    EXPECT_EQ(g_msg_inplace[0].term, Term::None);
    EXPECT_EQ(g_table.size(), 4u);
    // The whole captured text is compared, so this also checks that skipped rows print nothing of
    // their own.
    EXPECT_EQ(line,
              "[xlate] loaded 5 entries + 0 glyph-labels + 0 vram-patches + 1 msg-inplace from 2 file(s) in " +
                  (dir_.path() / "translations").string() + " (lang=fr apply=on)\n");
}

TEST_F(XlateTables, RectanglesLabelsAndSeparators) {
    // One pixel is four hex digits, so these are 24 and 23 pixels of 0x1111.
    const std::string px24(24 * 4, '1'), px23(23 * 4, '1');
    // VRAM is 1024 by 512. x = 1000 with w = 24 ends exactly at 1024 and stays, w = 25 does not; y
    // = 511 takes h = 1 but not 2. The third row has 23 pixels for 24 places. The last x has 32
    // zero low bits, so cutting it to 32 bits before the range check would turn it into a valid 0.
    file("p.toml", "[[vram_patch]]\nsrc_hex = \"" + px24 + "\"\nen_hex = \"" + px24 +
                       "\"\nx = 1000\ny = 0\nw = 24\nh = 1\n"
                       "[[vram_patch]]\nsrc_hex = \"" + px24 + "1111\"\nen_hex = \"" + px24 +
                       "1111\"\nx = 1000\ny = 0\nw = 25\nh = 1\n"
                       "[[vram_patch]]\nsrc_hex = \"" + px24 + "\"\nen_hex = \"" + px23 +
                       "\"\nx = 0\ny = 0\nw = 24\nh = 1\n"
                       "[[vram_patch]]\nsrc_hex = \"11111111\"\nen_hex = \"22222222\"\nx = 0\ny = 511\nw = 2\nh = 1\n"
                       "[[vram_patch]]\nsrc_hex = \"11111111\"\nen_hex = \"22222222\"\nx = 0\ny = 511\nw = 1\nh = 2\n"
                       "[[vram_patch]]\nsrc_hex = \"11111111\"\nen_hex = \"22222222\"\nx = -4294967296\ny = 0\nw = 2\nh = 1\n"
                       R"(
[[glyph_label]]
addr = 0x80100000
src_hex = "8140"
en = "exact"
[[glyph_label]]
addr = 0x80100010
src_hex = "81408140"
width = 3
en = "too narrow"
[[glyph_label]]
addr = 0x80100020
src_hex = "8140"
width = 8
en = "wide"
[[glyph_label]]
src_hex = "8140"
en = "no address"
[[msg_sep]]
addr = 0x80100040
[[msg_sep]]
addr = 0
[[msg_sep]]
addr = "0x80100050"
)");
    const std::string line = load("en");
    ASSERT_EQ(g_vram_patches.size(), 2u);
    EXPECT_EQ(g_vram_patches[0].x, 1000);
    EXPECT_EQ(g_vram_patches[0].w, 24);
    EXPECT_EQ(g_vram_patches[1].y, 511);
    // Four source bytes do not fit width 3, and a label needs an address, so the first and third
    // rows remain.
    ASSERT_EQ(g_glyph_labels.size(), 2u);
    EXPECT_EQ(g_glyph_labels[0].width, 2u);  // the source length when no width is given
    EXPECT_EQ(g_glyph_labels[1].width, 8u);
    ASSERT_EQ(g_msg_seps.size(), 1u);  // 0, and a string that reads as 0, add none
    EXPECT_EQ(g_msg_seps[0].addr, 0x80100040u);
    // The pending counters start at the number of accepted rows; no pass has run yet.
    EXPECT_EQ(g_glyph_pending, 2);
    EXPECT_EQ(g_vram_patch_n, 2);
    EXPECT_EQ(g_msg_sep_pending, 1);
    EXPECT_NE(line.find("0 entries + 2 glyph-labels + 2 vram-patches + 0 msg-inplace from 1 file(s)"),
              std::string::npos)
        << line;
}

// The English pixels stand in only when the de_hex key is absent. The three rows differ in x but
// share their source, and the order of the survivors follows the file.
TEST_F(XlateTables, FallbackPixelsAndOwnLanguagePixels) {
    file("p.toml", R"(
[[vram_patch]]
src_hex = "1111"
en_hex = "2222"
x = 0
y = 0
w = 1
h = 1
[[vram_patch]]
src_hex = "1111"
de_hex = "3333"
en_hex = "2222"
x = 1
y = 0
w = 1
h = 1
[[vram_patch]]
src_hex = "1111"
de_hex = ""
en_hex = "2222"
x = 2
y = 0
w = 1
h = 1
)");
    load("de");
    ASSERT_EQ(g_vram_patches.size(), 2u);  // an empty own-language value does not fall back
    EXPECT_EQ(g_vram_patches[0].dst, std::vector<uint16_t>{0x2222});
    EXPECT_EQ(g_vram_patches[1].dst, std::vector<uint16_t>{0x3333});
}

// With "jp" and "off" the entry still lands in the table through its English text, but labels and
// separators are dropped and applying stays disarmed.
TEST_F(XlateTables, InactiveLanguagesLoadEntriesOnly) {
    file("t.toml", R"(
[[entry]]
src_hex = "414243"
en = "abc"
[[glyph_label]]
addr = 0x80100000
src_hex = "8140"
en = "x"
[[msg_sep]]
addr = 0x80100040
)");
    for (const char* lang : {"jp", "off"}) {
        // Loading the empty folder first keeps the second round from passing on what the first one
        // left behind.
        text_xlate_init(empty_.path().c_str(), "en");
        const std::string line = load(lang);
        EXPECT_EQ(g_table.size(), 1u) << lang;
        EXPECT_TRUE(g_glyph_labels.empty()) << lang;
        EXPECT_TRUE(g_msg_seps.empty()) << lang;
        EXPECT_FALSE(g_apply_armed.load()) << lang;
        EXPECT_NE(line.find("(lang=" + std::string(lang) + " apply=off)"), std::string::npos) << line;
    }
}

TEST_F(XlateTables, LanguageSwitchAndEnvironment) {
    file("t.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"abc\"\nfr = \"fr-abc\"\n");
    load("en");
    testing::internal::CaptureStderr();
    text_xlate_set_language("en");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the same language: no reload
    testing::internal::CaptureStderr();
    // No folder is passed here: the reload uses the one given to the last text_xlate_init.
    text_xlate_set_language("fr");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("lang=fr apply=on"), std::string::npos);
    EXPECT_EQ(entry({0x41, 0x42, 0x43})->text, "fr-abc");
    // Set after the tables were loaded, yet it takes effect at the next call, so the variable is
    // not read just once at startup. It blocks the change to "en" and also overrides the argument
    // of a full load.
    set_switch("PSX_LANG", "fr");
    testing::internal::CaptureStderr();
    text_xlate_set_language("en");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // PSX_LANG holds the language
    EXPECT_EQ(g_lang, "fr");
    const std::string line = load("en");
    EXPECT_NE(line.find("lang=fr"), std::string::npos);
}

TEST_F(XlateTables, EmptyFolderMissingFolderAndBadFiles) {
    // An existing but empty folder still prints the summary, unlike a missing one, and applying
    // stays off even for "en" because nothing was loaded.
    std::filesystem::create_directories(dir_ / "translations");
    EXPECT_EQ(load("en"), "[xlate] loaded 0 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 0 "
                          "file(s) in " + (dir_.path() / "translations").string() + " (lang=en apply=off)\n");
    testing::internal::CaptureStderr();
    text_xlate_init(empty_.path().c_str(), "en");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no folder: nothing printed
    EXPECT_FALSE(g_apply_armed.load());
    file("bad.toml", "[[entry]\nsrc_hex = ");
    file("notes.txt", "[[entry]]\nsrc_hex = \"414243\"\nen = \"abc\"\n");
    // The file count of 1 is this file alone: bad.toml does not parse and notes.txt has the wrong
    // extension. An "entry" that is no array of tables is passed over without losing the label
    // after it, and that single label is enough to arm applying.
    file("ok.toml", "entry = 5\n[[glyph_label]]\naddr = 1\nsrc_hex = \"41\"\nen = \"a\"\n");
    const std::string line = load("en");
    EXPECT_NE(line.find("0 entries + 1 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s)"),
              std::string::npos)
        << line;
    EXPECT_TRUE(g_apply_armed.load());
}

}  // namespace
