// Project root, relative paths, out stems, host path rules and the BIOS model-token lookup.
#include "runtime/config/project_paths.h"

#include <gtest/gtest.h>

#include "runtime/config/bios_rom_lookup.h"
#include "runtime/config/host_paths.h"
#include "tests/game_config/config_fixture.h"

namespace fs = std::filesystem;
using namespace VessikV4;

namespace {

// A temporary folder without the licence marker, so that the upward walk decides.
struct PlainDir : TempDir {
    PlainDir() : TempDir("vessik-paths") {}

    fs::path make(const fs::path& rel) const {
        fs::create_directories(root / rel);
        return root / rel;
    }
    fs::path touch(const fs::path& rel) const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "x";
        return root / rel;
    }
    const fs::path root = path();
};

} // namespace

TEST(ProjectPaths, FindProjectRootWalksAtMostEightFolders) {
    PlainDir d;
    d.make(".git");
    const fs::path seven_below = d.make("a/b/c/d/e/f/g");
    const fs::path eight_below = d.make("a/b/c/d/e/f/g/h");
    EXPECT_EQ(find_project_root(seven_below / "game.toml"), d.root);
    EXPECT_EQ(find_project_root(eight_below / "game.toml"), eight_below);

    // The nearest marker wins, whichever of the three it is.
    d.touch("a/b/CMakeLists.txt");
    EXPECT_EQ(find_project_root(seven_below / "game.toml"), d.root / "a/b");

    // An installed copy (licence marker beside game.toml) is its own root inside a source tree.
    d.touch("a/b/c/licenses/vessik-LICENSE");
    EXPECT_EQ(find_project_root(d.root / "a/b/c/game.toml"), d.root / "a/b/c");
    EXPECT_EQ(find_project_root(d.root / "a/b/c/d/game.toml"), d.root / "a/b");
}

TEST(ProjectPaths, RelativeToFolder) {
    PlainDir d;
    const fs::path x = d.make("Games/X");
    d.make("Games/X/user");
    d.make("Games/X/user/deep");
    d.make("Other");
    struct Case {
        fs::path path, folder, root, expected;
    };
    const Case cases[] = {
        {x / "bios/scph.bin", x, {}, "bios/scph.bin"},
        {x / "cards/card1.mcd", x / "user", x, "../cards/card1.mcd"},
        {x / "cards/card1.mcd", x / "user", {}, x / "cards/card1.mcd"},
        {x / "cards/card1.mcd", x / "user/deep", x, x / "cards/card1.mcd"},
        {"card1.mcd", x, x, "card1.mcd"},
        {d.root / "Other/card1.mcd", x / "user", x, d.root / "Other/card1.mcd"},
        {x / "user/../bios/a.bin", x, {}, "bios/a.bin"},
        {{}, x, {}, {}},
        {x / "a.bin", {}, {}, x / "a.bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relative_to_folder(c.path, c.folder, c.root), c.expected) << c.path << " in " << c.folder;
    }
}

TEST(ProjectPaths, InstallRootIsKept) {
    set_user_settings_install_root("/games/whirlkart");
    EXPECT_EQ(user_settings_install_root(), fs::path("/games/whirlkart"));
    set_user_settings_install_root({});
    EXPECT_TRUE(user_settings_install_root().empty());
}

TEST(ProjectPaths, DeriveOutStem) {
    struct Case {
        const char* name;
        const char* stem;
    };
    const Case cases[] = {{"GAME.BIN", "GAME"}, {"Game.Exe", "Game"}, {"SLUS_123.45.exe", "SLUS_123.45"},
                          {"game.elf", "game.elf"}, {"bin", "bin"}, {".exe", ""}, {"a.bin.exe", "a.bin"},
                          {"SLUS_123.45", "SLUS_123.45"}};
    for (const Case& c : cases) EXPECT_EQ(derive_out_stem(c.name), c.stem) << c.name;
}

TEST(HostPaths, ResolveAgainstBase) {
    EXPECT_EQ(host_resolve("/base", "/abs/file"), fs::path("/abs/file"));
    EXPECT_EQ(host_resolve("/base", "sub/file"), fs::path("/base/sub/file"));
    EXPECT_EQ(host_resolve("rel", "file"), fs::current_path() / "rel/file");
    EXPECT_TRUE(host_path_is_absolute("//server/share"));
    EXPECT_FALSE(host_path_is_absolute("relative/x"));
    std::error_code ec;
    EXPECT_EQ(host_absolute("/x/y", ec), fs::path("/x/y"));
    EXPECT_FALSE(ec);
}

TEST(BiosRomLookup, ModelTokens) {
    struct Case {
        const char* name;
        const char* token;
    };
    const Case cases[] = {{"scph1001.bin", "SCPH1001"}, {"SCPH-1001.BIN", "1001"}, {"bios-scph5501.rom", "SCPH5501"},
                          {"dir/x-.bin", ""},           {"plain", "PLAIN"}};
    for (const Case& c : cases) EXPECT_EQ(bios_model_token(c.name), c.token) << c.name;
}

TEST(BiosRomLookup, FindsAnImageOfTheSameModel) {
    PlainDir d;
    const fs::path same = d.touch("roms/bios-scph5501.BIN");
    d.touch("roms/scph1001.txt");
    const fs::path in_sub = d.touch("roms/bios/mybios-SCPH1001.rom");
    d.make("roms/scph7001.bin"); // a folder, not an image

    EXPECT_EQ(resolve_bios_rom(d.root / "roms/SCPH5501.bin"), same);
    EXPECT_EQ(resolve_bios_rom(d.root / "roms/scph1001.bin"), in_sub);
    EXPECT_EQ(resolve_bios_rom(same), same);
    EXPECT_EQ(resolve_bios_rom(d.root / "roms/scph9999.bin"), d.root / "roms/scph9999.bin");
    EXPECT_EQ(resolve_bios_rom(d.root / "roms/scph7001.bin"), d.root / "roms/scph7001.bin");
    EXPECT_EQ(resolve_bios_rom(d.root / "roms/x-.bin"), d.root / "roms/x-.bin") << "an empty token matches nothing";
    EXPECT_EQ(resolve_bios_rom({}), fs::path());
}
