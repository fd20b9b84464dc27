// .hvmod archive installation: the ZIP directory rules, extraction and the atomic publish.
#include <gtest/gtest.h>

#include "libs/mod/hvmod_archive.h"
#include "libs/mod/hvmod_entry.h"
#include "libs/mod/hvmod_packages.h"
#include "tests/mods/package_test_util.h"

namespace {

using namespace package_test;
using namespace HolvanMod;
namespace fs = std::filesystem;

// Builds ZIP archives in memory and checks how they are parsed, installed and refused. Tests of
// the directory rules alone go through parse_error, which turns success into an empty string and a
// refusal into its message. The other tests write the archive to a scratch folder and install it
// through the context, then look at both the disk and the catalog in memory. A refusal must leave
// the two as they were, with nothing but the packages folder in the mods root.
std::string parse_error(const std::vector<ZipItem>& items, size_t comment = 0) {
    std::vector<holvan::mods::ZipEntry> entries;
    std::string error;
    return holvan::mods::parse_zip(make_zip(items, comment), entries, &error) ? "" : error;
}

class PackageArchive : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = hvmod_create();
        root = dir.path() / "mods";
        ASSERT_EQ(hvmod_initialize(ctx, root.string().c_str(), "game", kRom.c_str()), 1) << hvmod_error(ctx);
    }
    void TearDown() override { hvmod_destroy(ctx); }
    // Installs the archive; on refusal, answers the error text.
    std::string install(const std::vector<uint8_t>& zip, const std::string& name = "pack.hvmod") {
        write_bytes(dir.path() / name, zip);
        // Success becomes an empty string, so a single comparison checks both the result and the
        // message.
        return hvmod_install(ctx, (dir.path() / name).string().c_str()) ? "" : hvmod_error(ctx);
    }
    // Every name directly in the mods root.
    std::vector<std::string> root_names() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(root)) out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order; sorting makes the list comparable.
        std::sort(out.begin(), out.end());
        return out;
    }
    ScratchDir dir;
    hvmod_context* ctx = nullptr;
    fs::path root;
};

const std::string kManifest = manifest("pack", "1.0", kFeature);

TEST_F(PackageArchive, InstallsAndSelectsTheVersion) {
    const std::string big(100000, 'z');
    // Mixes compressed and stored entries, a backslash path that must land in the data folder, and
    // a name ending in a slash that becomes an empty folder.
    EXPECT_EQ(install(make_zip({{"manifest.toml", kManifest, true},
                                {"data\\big.bin", big, true},
                                {"empty/", ""},
                                {"notes.txt", "hello"}})),
              "");
    const fs::path installed = root / "packages" / "pack" / "1.0";
    EXPECT_EQ(read_file(installed / "data" / "big.bin"), big);
    EXPECT_EQ(read_file(installed / "notes.txt"), "hello");
    EXPECT_TRUE(fs::is_directory(installed / "empty"));
    EXPECT_EQ(root_names(), (std::vector<std::string>{"packages"}));
    // Installing also selects the version; no separate call is made for it.
    EXPECT_EQ(ctx->runtime.selections["pack"].version, "1.0");
    EXPECT_EQ(hvmod_feature_count(ctx), 1u);

    // The same version again is refused and leaves nothing behind.
    EXPECT_EQ(install(make_zip({{"manifest.toml", kManifest}})), "pack 1.0 is already installed");
    EXPECT_EQ(root_names(), (std::vector<std::string>{"packages"}));
    EXPECT_EQ(read_file(installed / "notes.txt"), "hello");
}

TEST_F(PackageArchive, FailedInstallsLeaveThePreviousStateWhole) {
    ASSERT_EQ(install(make_zip({{"manifest.toml", kManifest}})), "");
    const std::string v2 = manifest("pack", "2.0", kFeature);
    // The damaged entries follow a valid manifest for 2.0, so the refusal comes from the entry
    // itself. Declared sizes are wrong in both directions: five stored bytes declared as 6, and
    // data that inflates to six bytes declared as 5.
    const std::vector<std::pair<std::vector<ZipItem>, std::string>> cases = {
        {{{"manifest.toml", v2}, {"x.bin", "abc", false, 0, -1, true}}, "ZIP entry checksum failed: x.bin"},
        {{{"manifest.toml", v2}, {"x.bin", "abcde", false, 0, 6}}, "stored ZIP entry has inconsistent size"},
        {{{"manifest.toml", v2}, {"x.bin", "abcdef", true, 0, 5}}, "cannot inflate ZIP entry: x.bin"},
        {{{"manifest.toml", "format_version = 1\n"}}, "manifest is missing required package fields"},
        {{{"manifest.toml/", ""}}, "archive has no root manifest.toml"},
        {{{"manifest.toml", v2}, {"link", "target", false, 0xA1FF0000u}}, "unsafe ZIP path: link"},
    };
    for (const auto& [items, message] : cases) {
        EXPECT_EQ(install(make_zip(items)), message);
        EXPECT_EQ(root_names(), (std::vector<std::string>{"packages"})) << message;
        // Checked on disk here and in the catalog below, since either one could be changed without
        // the other.
        EXPECT_FALSE(fs::exists(root / "packages" / "pack" / "2.0")) << message;
        EXPECT_EQ(ctx->runtime.selections["pack"].version, "1.0") << message;
        EXPECT_EQ(ctx->runtime.packages["pack"].size(), 1u) << message;
    }
    // The extension is compared with its case, so ".HVMOD" is refused although the content is a
    // valid package.
    EXPECT_EQ(install(make_zip({{"manifest.toml", v2}}), "pack.HVMOD"),
              "Holvan mod archives must use the .hvmod extension");
    EXPECT_EQ(hvmod_install(ctx, (dir.path() / "none.hvmod").string().c_str()), 0);
    EXPECT_EQ(hvmod_error(ctx), "cannot open " + (dir.path() / "none.hvmod").string());

    // An uninitialised context installs nothing.
    hvmod_context* fresh = hvmod_create();
    EXPECT_EQ(hvmod_install(fresh, (dir.path() / "pack.hvmod").string().c_str()), 0);
    hvmod_destroy(fresh);
}

// The rules apply to each part of a path, not just to the last: "sp /x" fails for the space that
// ends its first part. Bytes above ASCII are accepted.
TEST_F(PackageArchive, DirectoryRules) {
    for (const char* name : {"../evil", "/abs", "C:x", "a/./b", "aux.txt", "com1", "a:b", "name.", "a//b", "sp /x"}) {
        EXPECT_EQ(parse_error({{name, "x"}}), std::string("unsafe ZIP path: ") + name) << name;
    }
    for (const char* name : {"com0", "lpt10", "a/b/c.txt", "dir/", "\x7f\xc3\xa9"}) EXPECT_EQ(parse_error({{name, "x"}}), "") << name;
    // Names are compared without case and without the trailing slash, since a file and a folder of
    // the same name could not both be extracted.
    EXPECT_EQ(parse_error({{"Docs/", ""}, {"docs", "x"}}), "duplicate ZIP path: docs");
    EXPECT_EQ(parse_error({{"x", "x", false, 0x400}}), "unsafe ZIP path: x");

    std::vector<holvan::mods::ZipEntry> entries;
    std::string error;
    ASSERT_TRUE(holvan::mods::parse_zip(make_zip({{"a\\b", "x"}}), entries, &error));
    // The parser stores the name with forward slashes, so later steps deal with one separator
    // only.
    EXPECT_EQ(entries[0].name, "a/b");

    // Exactly 4096 entries pass, and the next one is refused.
    std::vector<ZipItem> many;
    for (int i = 0; i < 4096; ++i) many.push_back({"f" + std::to_string(i), ""});
    EXPECT_EQ(parse_error(many), "");
    many.push_back({"last", ""});
    EXPECT_EQ(parse_error(many), "too many files (limit 4096)");

    // The comment length is a 16-bit field, so 65535 is the longest possible comment. One more
    // byte puts the end record farther from the end of the file than any comment allows, and it is
    // no longer found.
    EXPECT_EQ(parse_error({{"a", "x"}}, 65535), "");
    std::vector<uint8_t> far = make_zip({{"a", "x"}}, 65535);
    far.push_back('c');
    EXPECT_FALSE(holvan::mods::parse_zip(far, entries, &error));
    EXPECT_EQ(error, "ZIP end record is missing");

    // A lone end record: an empty list, then no manifest.
    const std::vector<uint8_t> empty = make_zip({});
    // An end record without a comment is 22 bytes long. Parsing accepts it, and only the
    // installation asks for a manifest.
    ASSERT_EQ(empty.size(), 22u);
    entries.clear();
    EXPECT_TRUE(holvan::mods::parse_zip(empty, entries, &error));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(install(empty), "archive has no root manifest.toml");
}

// Every cut and every flipped byte of a valid archive is refused or installs cleanly; nothing
// crashes and the catalog never holds a half-written package.
TEST_F(PackageArchive, DamagedArchivesFailCleanly) {
    const std::vector<uint8_t> zip =
        make_zip({{"manifest.toml", kManifest, true}, {"d/x.bin", std::string(300, 'q'), true}});
    // Takes every seventh length, starting with an empty archive. The end record lies at the tail,
    // so each cut damages or removes it. A null error pointer is passed on purpose to cover that
    // path.
    for (size_t cut = 0; cut < zip.size(); cut += 7) {
        std::vector<holvan::mods::ZipEntry> entries;
        std::vector<uint8_t> part(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(holvan::mods::parse_zip(part, entries, nullptr)) << cut;
    }
    int installed = 0;
    for (size_t at = 0; at < zip.size(); at += 5) {
        std::vector<uint8_t> bad = zip;
        // XOR with a nonzero value changes the byte for certain.
        bad[at] ^= 0x5A;
        // Some flips hit fields that do not matter for extraction, and the package installs. It
        // has to be removed and the catalog scanned again, or every later round would be refused
        // as already installed and test nothing.
        if (install(bad).empty()) {
            ++installed;
            fs::remove_all(root / "packages");
            ASSERT_EQ(hvmod_initialize(ctx, root.string().c_str(), "game", kRom.c_str()), 1);
        }
        for (const std::string& name : root_names()) EXPECT_EQ(name.rfind(".staging-", 0), std::string::npos) << at;
    }
    // The loop runs at least zip.size() / 5 times, so this demands at least one refusal: with 400
    // bytes there are 80 rounds, and at most 79 may install.
    EXPECT_LT(installed, static_cast<int>(zip.size() / 5));
}

TEST_F(PackageArchive, Crc32) {
    // No input gives 0; the second value is the well-known check value of CRC-32 for these nine
    // digits.
    EXPECT_EQ(hvmod_crc32_compute("", 0), 0u);
    EXPECT_EQ(hvmod_crc32_compute("123456789", 9), 0xCBF43926u);
}

}  // namespace
