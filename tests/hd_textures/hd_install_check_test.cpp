// hd_install_check_test.cpp — the installation check's verdicts on good, partial and broken packs
// that the tests write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/gpu/textures/hd_textures.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// A key of region 32 x 16 texels (C16 upload 32 x 16).
const std::string kKey = "texupload-C16-00000000DEADBEEF-32x16-0-0-32x16";
// Differs from kKey in the hash alone, so both keys expect the same image sizes.
const std::string kKey2 = "texupload-C16-00000000CAFEF00D-32x16-0-0-32x16";

// Wraps the check so that a test names a folder and then reads the verdict from the return value,
// path and message.
struct PackInstallCheck : ::testing::Test {
    TempDir dir{"vessik-install"};
    std::string path, message;
    int check(const fs::path& folder, const char* game = "SLUS-01234", size_t path_size = 4096) {
        // Both buffers start with a text no verdict contains, so a result that was not written
        // shows up. path_size may claim less than the real 4096 bytes, never more.
        char p[4096] = "stale", m[1024] = "stale";
        const int r = gpu_hd_textures_validate_install(folder.string().c_str(), game, p, path_size, m, sizeof m);
        path = p;
        message = m;
        return r;
    }
    // The default of 64 x 32 is twice the region of 32 x 16 in both keys.
    fs::path image(const fs::path& pack, const std::string& name, int w = 64, int h = 32) {
        return hd_test::write_png(pack / "replacements" / name, w, h);
    }
};

TEST_F(PackInstallCheck, AGoodPackByFolderNameOrManifest) {
    const fs::path pack = dir / "SLUS-01234";
    image(pack, kKey + ".png");             // 2x
    image(pack, "sub/" + kKey2 + ".PNG", 96, 48);  // 3x
    dir.write("SLUS-01234/replacements/readme.txt", "x");
    // The folder above the pack, the pack, and its replacements folder all lead to the same pack
    // path. The game is given without dash and in lower case, and the message repeats it as given.
    for (const fs::path& chosen : {dir.path(), pack, pack / "replacements"}) {
        ASSERT_EQ(check(chosen, "slus01234"), 1) << chosen << ": " << message;
        EXPECT_EQ(path, pack.string());
        EXPECT_EQ(message, "Installed - 2 validated images; target slus01234. Asset coverage depends on the pack.");
    }
    // A manifest naming another game refuses the folder whatever its name.
    dir.write("SLUS-01234/texture-pack.toml", "game_ids = [\"SCES-99999\"]\n");
    EXPECT_EQ(check(pack), 0);
    EXPECT_EQ(message.rfind("Not installed - Incompatible or unidentified pack: no target for SLUS-01234.", 0), 0u)
        << message;
    EXPECT_EQ(path, "");
    // One matching entry in the list is enough, compared without regard to case, dash or
    // underscore.
    dir.write("SLUS-01234/texture-pack.toml", "game_ids = [\"sces-99999\", \"SLUS_01234\"]\n");
    EXPECT_EQ(check(pack), 1) << message;
    // A string instead of a list, a manifest without the key, and a list that never closes. None
    // of them falls back to the folder name, which would match.
    for (const char* bad : {"game_ids = \"SLUS01234\"\n", "other = 1\n", "game_ids = [\n"}) {
        dir.write("SLUS-01234/texture-pack.toml", bad);
        EXPECT_EQ(check(pack), 0) << bad;
        EXPECT_EQ(message.rfind("Not installed - ", 0), 0u) << message;
    }
}

TEST_F(PackInstallCheck, SearchOutcomes) {
    EXPECT_EQ(check(""), 0);
    EXPECT_EQ(message, "No texture pack installed");
    EXPECT_EQ(check(dir / "absent"), 0);
    EXPECT_EQ(message, "No texture pack installed - selected folder is missing.");
    image(dir / "a" / "SLUS01234", kKey + ".png");
    image(dir / "b" / "c" / "SLUS_01234", kKey + ".png");
    // From the top both packs match, one directly under a and one two levels under b. Choosing b
    // leaves a single match.
    EXPECT_EQ(check(dir.path()), 0);
    EXPECT_EQ(message, "Not installed - Several compatible packs found; select the desired pack folder.");
    EXPECT_EQ(check(dir / "b"), 1) << message;
    // Too deep, or under dumps: never found.
    image(dir / "d" / "1" / "2" / "3" / "4" / "SLUS01234", kKey + ".png");  // depth 4
    image(dir / "e" / "dumps" / "SLUS01234", kKey + ".png");
    for (const char* sub : {"d", "e"}) {
        EXPECT_EQ(check(dir / sub), 0) << sub;
        EXPECT_NE(message.find("no target for SLUS-01234"), std::string::npos) << message;
    }
    // The path must fit with its terminator.
    const std::string want = (dir / "b" / "c" / "SLUS_01234").string();
    // A buffer of exactly the path's length has no room for the terminator; one byte more is
    // accepted.
    EXPECT_EQ(check(dir / "b", "SLUS-01234", want.size()), 0);
    EXPECT_EQ(message, "Not installed - Selected path is too long.");
    EXPECT_EQ(check(dir / "b", "SLUS-01234", want.size() + 1), 1);
}

TEST_F(PackInstallCheck, BrokenAndPartialPacks) {
    const fs::path pack = dir / "SLUS01234";
    struct Case {
        const char* what;
        void (*make)(PackInstallCheck&, const fs::path&);
        const char* message;
    };
    // The lambdas capture nothing, so they convert to plain function pointers and get the fixture
    // and pack folder as arguments. Files are written by paths relative to the temporary
    // directory, hence fs::relative.
    const Case cases[] = {
        {"no images", [](PackInstallCheck&, const fs::path& p) { fs::create_directories(p / "replacements"); },
         "No texture pack installed"},
        {"wrong scale",
         [](PackInstallCheck& t, const fs::path& p) { t.image(p, kKey + ".png", 64, 48); },
         "Not installed - Replacement image has an incompatible scale: " "texupload-C16-00000000DEADBEEF-32x16-0-0-32x16.png"},
        {"empty image",
         [](PackInstallCheck& t, const fs::path& p) { t.dir.write(fs::relative(p, t.dir.path()) / "replacements" / (kKey + ".png"), ""); },
         "Not installed - Replacement image exceeds installer limits."},
        {"undecodable",
         [](PackInstallCheck& t, const fs::path& p) { t.dir.write(fs::relative(p, t.dir.path()) / "replacements" / (kKey + ".png"), "GIF89a"); },
         "Not installed - Invalid image texupload-C16-00000000DEADBEEF-32x16-0-0-32x16.png: texture image must be PNG, JPEG, or WebP"},
        {"note",
         [](PackInstallCheck& t, const fs::path& p) {
             t.image(p, kKey + ".png");
             // A text file is refused here because its name is a texture key; the readme.txt of
             // the good pack was passed over.
             t.dir.write(fs::relative(p, t.dir.path()) / "replacements" / (kKey2 + ".txt"), "x");
         },
         "Not installed - unsupported replacement image format"},
        {"ambiguous",
         [](PackInstallCheck& t, const fs::path& p) {
             // The same key in two subfolders leaves no way to choose between them.
             t.image(p, "a/" + kKey + ".png");
             t.image(p, "b/" + kKey + ".png");
         },
         "Not installed - Ambiguous replacement names."},
        {"aliased",
         [](PackInstallCheck& t, const fs::path& p) {
             t.image(p, kKey + ".png");
             // The alias lets one image serve two keys, so there are two replacements but one
             // image file.
             t.dir.write(fs::relative(p, t.dir.path()) / "config.yaml", "Aliases:\n  " + kKey2 + ": " + kKey + ".png\n");
         },
         "Not installed - Incomplete or aliased pack: replacement/image counts differ."},
        {"linked",
         [](PackInstallCheck& t, const fs::path& p) {
             const fs::path img = t.image(p, kKey + ".png");
             // The link points back at its own parent, so following it would never end.
             fs::create_directory_symlink(p / "replacements", p / "replacements" / "loop");
             (void)img;
         },
         "Not installed - Linked replacement files are not supported."},
    };
    for (const Case& c : cases) {
        // Each case starts without the files of the one before. remove_all deletes a symbolic link
        // itself and does not follow it.
        fs::remove_all(pack);
        c.make(*this, pack);
        EXPECT_EQ(check(pack), 0) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        // A refusal has to clear the path, so a caller cannot go on with an old one.
        EXPECT_EQ(path, "") << c.what;
    }
}

}  // namespace
