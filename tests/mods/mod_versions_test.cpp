// Version texts and ranges, the canonical integer text, and the package file routines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/mods/mod_versions.h"
#include "tests/support/test_files.h"

using namespace VessikV4;

// Checks version parsing, ordering and ranges, canonical integers, and the routines that read,
// name and fingerprint package files. The version tests run tables of texts through the functions
// and print the text of a failing row. The file tests work in their own temporary folder and call
// the shell tools truncate and sha256sum, so they need a system that has them. No state is shared
// between tests, and they can run in any order.
TEST(ModVersions, GrammarAcceptsOnlyThreeNumbersAndAPreRelease) {
    struct Case {
        const char* text;
        bool valid;
        std::int64_t major, minor, patch;
        const char* prerelease;
    };
    // Everything after the first hyphen is kept unchanged as the pre-release, even a plus sign or
    // slashes, so a valid version is not yet a usable folder name. A bare trailing hyphen gives an
    // empty pre-release, and leading zeros vanish in the number. One above the 64-bit maximum is
    // refused rather than wrapped.
    const Case cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"01.2.3", true, 1, 2, 3, ""},
        {"1.2.3-", true, 1, 2, 3, ""},
        {"1.2.3-rc+build", true, 1, 2, 3, "rc+build"},
        {"1.2.3-a-b/../c", true, 1, 2, 3, "a-b/../c"},
        {"9223372036854775807.0.0", true, INT64_MAX, 0, 0, ""},
        {"9223372036854775808.0.0", false, 0, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.3.", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {"v1.2.3", false, 0, 0, 0, ""},
        {"1.2.3+build", false, 0, 0, 0, ""},
        {"+1.2.3", false, 0, 0, 0, ""},
        {" 1.2.3", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const ModSemver v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        // The numbers of a refused text are not part of the contract, so they are not compared.
        if (!c.valid || !v.valid) continue;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
    }
}

TEST(ModVersions, OrderIsNumericWithPreReleasesFirst) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Pre-releases compare as text: "rc.10" sorts before "rc.9" because '1' is less than '9'. If
    // one side is no version, both are compared as plain text, which puts "abc" after "1.0.0". An
    // empty pre-release counts as a release, so "1.0.0-" equals "1.0.0".
    const Case cases[] = {
        {"1.10.0", "1.9.0", 1},    {"1.0.0-rc", "1.0.0", -1},      {"1.0.0-rc.10", "1.0.0-rc.9", -1},
        {"1.0.0", "1.0.0-", 0},    {"01.0.0", "1.0.0", 0},          {"2.0.0", "10.0.0", -1},
        {"abc", "1.0.0", 1},       {"1.0.0", "1.0.1", -1},          {"1.0.0-a", "1.0.0-b", -1},
    };
    for (const Case& c : cases) {
        const int got = compare_semver(c.a, c.b);
        // Only the sign of the result is compared, so any positive or negative number would do.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign; sorting with this function depends on that.
        const int back = compare_semver(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(ModVersions, RangesCompareAndMatch) {
    struct Case {
        const char* version;
        const char* range;
        bool satisfied;
    };
    // The caret accepts the same major number from the given version upwards, also for major 0, so
    // "0.9.0" lies within "^0.2.0". The signs "=" and "~" are no operators here: such a range
    // matches only an identical text, as the "~1.2.0" row shows.
    const Case cases[] = {
        {"0.0.1", "", true},          {"9.9.9", "*", true},          {"1.0.0", ">=1.0.0", true},
        {"0.9.9", ">=1.0.0", false},  {"1.0.0", "<=1.0.0", true},    {"1.0.1", "<=1.0.0", false},
        {"1.0.0", ">1.0.0", false},   {"1.0.1", ">1.0.0", true},     {"1.0.0-rc", "<1.0.0", true},
        {"1.2.0", "^1.2.0", true},    {"1.9.3", "^1.2.0", true},     {"2.0.0", "^1.2.0", false},
        {"1.1.9", "^1.2.0", false},   {"0.3.0", "^0.2.0", true},     {"0.9.0", "^0.2.0", true},
        {"x", "^1.0.0", false},       {"1.2.3", "1.2.3", true},      {"1.2.3", "=1.2.3", false},
        {"1.2.3", "~1.2.0", false},   {"~1.2.0", "~1.2.0", true},
        // the rest " 1.0.0" is no version, so the comparison is by plain text: "1" > " "
        {"1.0.0", ">= 1.0.0", true},  {"1.0.0", "<= 1.0.0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(version_satisfies(c.version, c.range), c.satisfied) << c.version << " in " << c.range;
    }
}

// The function can write a number and still return false: "+5" stores 5 but is not canonical.
// Callers must therefore go by the return value and not by the output.
TEST(ModVersions, CanonicalIntegerText) {
    struct Case {
        const char* text;
        bool canonical;
        bool written;
        std::int64_t value;
    };
    const Case cases[] = {
        {"0", true, true, 0},         {"42", true, true, 42},        {"-7", true, true, -7},
        {"-9223372036854775808", true, true, INT64_MIN},
        {"+5", false, true, 5},       {"05", false, true, 5},        {"-0", false, true, 0},
        {" 5", false, true, 5},       {"5 ", false, true, 5},        {"9223372036854775808", false, false, 0},
        {"", false, false, 0},        {"x", false, false, 0},
    };
    for (const Case& c : cases) {
        // The start value 1234 occurs in no row, so finding it afterwards proves that nothing was
        // written.
        std::int64_t out = 1234;
        EXPECT_EQ(parse_canonical_int64(c.text, out), c.canonical) << c.text;
        EXPECT_EQ(out, c.written ? c.value : 1234) << c.text;
    }
    // The number before a NUL is still written; the text is not canonical.
    std::int64_t out = 1234;
    // The length 3 is given explicitly, since a view built from the literal alone would end before
    // the NUL.
    EXPECT_FALSE(parse_canonical_int64(std::string_view("12\0", 3), out));
    EXPECT_EQ(out, 12);
}

// Catches what the version grammar lets through: separators of both kinds, control characters,
// 0x7f and the dot names.
TEST(ModVersions, SafeFolderNames) {
    for (const char* good : {"1.0.0", "1.0.0-rc.1", "1.0.0-a+b"}) EXPECT_TRUE(version_is_safe_folder_name(good)) << good;
    for (const char* bad : {"", ".", "..", "1.0.0-a/b", "1.0.0-..\\x", "1.0.0-\t", "1.0.0-\x7f"}) {
        EXPECT_FALSE(version_is_safe_folder_name(bad)) << bad;
    }
    // Six visible characters and the NUL make the length 7.
    EXPECT_FALSE(version_is_safe_folder_name(std::string_view("1.0.0-\0", 7)));
}

TEST(ModFileRoutines, ReadFileStopsOneByteOverTheLimit) {
    TempDir dir("mod-read-file");
    const auto big = dir / "big.bin";
    // truncate sets the size without writing data, so the file takes little disk space where
    // sparse files are supported. Reading it still needs the full size in memory.
    const std::string truncate = "truncate -s " + std::to_string(kModReadFileLimit) + " " + shell_quoted(big.string());
    ASSERT_EQ(std::system(truncate.c_str()), 0);
    std::vector<std::uint8_t> bytes{1, 2, 3};
    std::string error;
    ASSERT_TRUE(read_file(big, bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), kModReadFileLimit);
    bytes = {};
    // Assigning an empty list may keep the old capacity; this asks for the large buffer to be
    // released before the next read.
    bytes.shrink_to_fit();
    const std::string grow = "truncate -s +1 " + shell_quoted(big.string());
    ASSERT_EQ(std::system(grow.c_str()), 0);
    EXPECT_FALSE(read_file(big, bytes, &error));
    EXPECT_EQ(error, "archive is too large");

    // An empty file is a success and must also clear the 9 left in the vector.
    const auto empty = dir.write("empty.bin", "");
    bytes = {9};
    EXPECT_TRUE(read_file(empty, bytes, &error));
    EXPECT_TRUE(bytes.empty());
    const auto small = dir.write("small.bin", "abc");
    EXPECT_TRUE(read_file(small, bytes, nullptr));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'a', 'b', 'c'}));

    EXPECT_FALSE(read_file(dir / "absent.bin", bytes, &error));
    EXPECT_EQ(error, "cannot open " + (dir / "absent.bin").string());
    // A folder is reported in the same way as a file that does not exist.
    EXPECT_FALSE(read_file(dir.path(), bytes, &error));
    EXPECT_EQ(error, "cannot open " + dir.path().string());
}

TEST(ModFileRoutines, SafeArchiveNames) {
    struct Case {
        // A std::string rather than a character pointer, because two rows contain a NUL in the
        // middle.
        std::string name;
        bool safe;
    };
    // The name is followed step by step: "folder/../file.bin" goes down, up and down again and
    // stays inside, while "a/../../x" climbs above the start. A backslash separates like a slash.
    // Names that end at a folder, such as "a/b/..", are refused even though they stay inside.
    const Case cases[] = {
        {"folder/file.bin", true},     {"folder\\file.bin", true},   {"folder/../file.bin", true},
        {"a\\..\\b", true},            {"./a", true},                {"a//b", true},
        {std::string(512, 'a'), true}, {std::string(513, 'a'), false},
        {"", false},                   {"/etc/passwd", false},       {"\\x", false},
        {"\\\\server\\share\\x", false}, {"../x", false},            {"..\\x", false},
        {"a/../../x", false},          {"a\\..\\..\\x", false},      {"C:x", false},
        {"c:\\x", false},              {"Z:/x", false},              {".", false},
        {"folder/..", false},          {"folder\\..", false},        {"folder/", false},
        {"folder\\", false},           {"a/b/..", false},            {"..", false},
        // the system would cut the path at the NUL and open the parent folder
        {std::string("a/../..\0/b", 10), false}, {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(safe_archive_name(c.name), c.safe) << c.name;
}

TEST(ModFileRoutines, FingerprintMatchesSha256sum) {
    TempDir dir("mod-fingerprint");
    for (const std::string& text : {std::string(), std::string("abc")}) {
        const auto file = dir.write("in.txt", text);
        const std::string command = "sha256sum " + shell_quoted(file.string());
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[128] = {};
        ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
        pclose(pipe);
        // sha256sum prints the 64 hex digits first and the file name after them, so only the first
        // 64 characters count and a cut-off name does no harm.
        EXPECT_EQ(fingerprint_text(text), std::string(line, 64)) << text;
    }
    EXPECT_EQ(fingerprint_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
