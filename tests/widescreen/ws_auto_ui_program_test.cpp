// End to end: a guest program sends an ordering table with world triangles at its low ranks and a
// HUD of textured sprites at its top rank by DMA; guest_run applies a game.toml's [widescreen] table
// at 16:9 in scaled mode. With auto-UI squash each HUD sprite is narrowed by 3:4 about the display
// edge or centre it belongs to and the world is unchanged; with auto-UI off the frame is the 4:3 one.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace {

constexpr int kVramW = 1024, kDispW = 320, kDispH = 240;
constexpr uint16_t kHud = 0x7C1F;
constexpr uint16_t kBackground = (0x10 >> 3) | ((0x20 >> 3) << 5) | ((0x30 >> 3) << 10);

// Runs the program to its third frame; the VRAM then, or empty when the run failed.
std::vector<uint16_t> run_frame(const TempDir& d, const std::string& name, const std::string& toml) {
    std::string args;
    if (!toml.empty()) {
        const auto game = d.path() / (name + ".toml");
        std::ofstream(game) << toml;
        args = " --game \"" + game.string() + "\" --aspect 16:9";
    }
    const auto vram = d.path() / (name + ".vram");
    const auto err = d.path() / (name + ".err");
    const std::string cmd = std::string("\"") + GUEST_RUN_BIN + "\" \"" + GUEST_WS_AUTO_UI_BIN + "\"" + args +
                            " --capture-out \"" + (d.path() / name).string() + "\" --capture-to 3 --capture-format ppm"
                            " --vram-out \"" + vram.string() + "\" >/dev/null 2>\"" + err.string() + "\"";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << read_file(err);
    std::ifstream in(vram, std::ios::binary);
    std::vector<uint16_t> words(size_t(kVramW) * 512);
    if (!in.read(reinterpret_cast<char*>(words.data()), std::streamsize(words.size() * 2))) return {};
    return words;
}

uint16_t at(const std::vector<uint16_t>& v, int x, int y) { return v[size_t(y) * kVramW + size_t(x)] & 0x7FFF; }

TEST(WsAutoUiProgram, HudSpritesKeepTheirShapeAtTheirEdge) {
    TempDir d;
    const std::vector<uint16_t> plain = run_frame(d, "plain", "");
    const std::vector<uint16_t> squash =
        run_frame(d, "squash", "[widescreen]\nnative_wide = false\nfull_2d = true\nauto_ui_squash = true\n");
    const std::vector<uint16_t> off =
        run_frame(d, "off", "[widescreen]\nnative_wide = false\nfull_2d = true\nauto_ui_squash = false\n");
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(squash.empty());
    ASSERT_FALSE(off.empty());

    struct Sprite {
        int x, y, new_x;
    } sprites[] = {{0, 200, 0}, {152, 8, 154}, {304, 200, 308}};  // 16 wide becomes 12
    for (const Sprite& s : sprites) ASSERT_EQ(at(plain, s.x, s.y), kHud) << "the 4:3 frame shows the sprite";

    // The expected squashed frame: the 4:3 one with each sprite redrawn 12 wide about its anchor.
    std::vector<uint16_t> expected = plain;
    for (const Sprite& s : sprites)
        for (int y = s.y; y < s.y + 16; ++y) {
            for (int x = s.x; x < s.x + 16; ++x) expected[size_t(y) * kVramW + size_t(x)] = kBackground;
            for (int x = s.new_x; x < s.new_x + 12; ++x) expected[size_t(y) * kVramW + size_t(x)] = kHud;
        }
    int wrong = 0, off_wrong = 0;
    for (int y = 0; y < kDispH; ++y)
        for (int x = 0; x < kDispW; ++x) {
            if (at(squash, x, y) != at(expected, x, y) && ++wrong <= 5)
                ADD_FAILURE() << "squashed frame at (" << x << ", " << y << "): " << std::hex << at(squash, x, y)
                              << " instead of " << at(expected, x, y);
            off_wrong += at(off, x, y) != at(plain, x, y);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(off_wrong, 0) << "auto-UI off draws the 4:3 frame";
    // The world triangles are where the 4:3 frame has them.
    EXPECT_EQ(at(squash, 150, 100), at(plain, 150, 100));
    EXPECT_NE(at(plain, 150, 100), kBackground);
}

}  // namespace
