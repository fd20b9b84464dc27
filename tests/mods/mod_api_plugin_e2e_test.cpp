// A plugin reaches the program's flat mod interface: the copy of the program with the test plugin
// "test.mod-api" built in, linked into a folder of its own (its mods root lies beside it), boots the
// mod hooks test disc through the built-in BIOS with the plugin's package enabled, and the plugin's
// lines show the options, features, commands, guest memory and the shared mod library's package
// runtime answering it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/mods/package_test_util.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using package_test::kRom;
using package_test::make_zip;
using package_test::manifest;
using package_test::read_file;

TEST(ModApiPlugin, APluginBuiltIntoTheProgramReachesItsModInterface) {
    TempDir dir;
    // The program, under a folder whose mods root is the test's.
    std::error_code ec;
    fs::create_hard_link(WHIRLKART_MOD_HOOKS_EXE, dir.path() / "whirlkart", ec);
    if (ec) fs::copy_file(WHIRLKART_MOD_HOOKS_EXE, dir.path() / "whirlkart");
    const fs::path package = dir.path() / "mods" / "installed" / "test-mod-api" / "1.0.0";
    fs::create_directories(package);
    std::ofstream(package / "manifest.toml")
        << "format_version = 14\nid = \"test-mod-api\"\nversion = \"1.0.0\"\nname = \"Mod API\"\n"
           "[[target]]\ngame_id = \"SLUS_000.05\"\n"
           "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
           "[[feature]]\nid = \"g\"\nname = \"G\"\n"
           "[[option]]\nfeature = \"f\"\nid = \"word\"\nlabel = \"Word\"\ntype = \"integer\"\nmin = 1\nmax = 99\n"
           "default = 42\n"
           "[[plugin]]\nfeature = \"f\"\nid = \"test.mod-api\"\n";
    std::ofstream(dir.path() / "mods" / "state.toml")
        << "format_version = 2\n[[package]]\nid = \"test-mod-api\"\nenabled = true\n";

    std::string game = read_file(fs::path(MOD_HOOKS_DISC_DIR) / "game.toml");
    const size_t at = game.find("[game]\n");
    ASSERT_NE(at, std::string::npos);
    game.insert(at + 7, "id = \"SLUS_000.05\"\n");
    dir.write("game.toml", game);

    // The shared mod library's own package, for the plugin to install and activate.
    const std::string rom_sha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    dir.write("rom.bin", "abc");
    std::string text = manifest("pack", "1.0",
                                "[[feature]]\nid = \"hud\"\nname = \"HUD\"\ndefault_enabled = true\n"
                                "[[plugin]]\nfeature = \"hud\"\nid = \"api.package\"\n"
                                "[[option]]\nfeature = \"hud\"\nid = \"label\"\nlabel = \"Label\"\ntype = \"choice\"\n"
                                "default = \"short\"\n[[option.choice]]\nvalue = \"short\"\nlabel = \"Short\"\n");
    text.replace(text.find(kRom), kRom.size(), rom_sha);
    dir.write_bytes("pack.hvmod", make_zip({{"manifest.toml", text, true}}));

    const std::string env = "MOD_API_PACKAGE_ROOT=" + (dir.path() / "package-mods").string() +
                            " MOD_API_PACKAGE_ARCHIVE=" + (dir.path() / "pack.hvmod").string() +
                            " MOD_API_PACKAGE_ROM=" + (dir.path() / "rom.bin").string() +
                            " MOD_API_PACKAGE_ROM_SHA=" + rom_sha;
    const std::string cmd = "cd " + dir.path().string() + " && timeout 120 env -u DISPLAY " + env +
                            " ./whirlkart --headless --no-launcher --bios " + VESBIOS_IMAGE_FILE +
                            " --game game.toml --disc " + MOD_HOOKS_DISC_DIR +
                            "/hello.iso --exit-at-frame 90 > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    const std::string out = read_file(dir.path() / "run.out"), err = read_file(dir.path() / "run.err");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;

    EXPECT_NE(out.find("api plugin: activation option=42 active=1 selected=1 other=0 "
                       "command=1,7,vblanks=0 args=x\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("api plugin: package runtime ok=1 features=1 first=pack/hud enabled=1 option=short get=1 "
                       "frame=1 error="),
              std::string::npos)
        << out;
    // The program's first word, as the disc carries it, read from guest RAM once the BIOS loaded it.
    const std::string image = read_file(MOD_HOOKS_BIN);
    ASSERT_GE(image.size(), 4u);
    uint32_t first = 0;
    for (int i = 0; i < 4; ++i) first |= uint32_t(uint8_t(image[size_t(i)])) << (8 * i);
    char line[80];
    std::snprintf(line, sizeof line, "api plugin: program word %08x scratch %08x\n", unsigned(first), unsigned(first));
    EXPECT_NE(out.find(line), std::string::npos) << out;
}

} // namespace
