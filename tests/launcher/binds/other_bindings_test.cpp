// The N64, NES, Genesis and Game Boy binding stores: their files read, the edits written back with
// the rest of each file kept, and the bounds.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "launcher/binds/other_binds.h"
#include "tests/support/test_files.h"

namespace {

struct N64Bind {
    int32_t kind, code;
    bool operator==(const N64Bind&) const = default;
};
N64Bind n64(const std::string& path, int device, int input, int slot) {
    N64Bind b{};
    hvui_n64_binds_get(path.c_str(), device, input, slot, &b.kind, &b.code);
    return b;
}
constexpr int kA = 0, kZ = 2;

TEST(OtherBindings, N64FileLinesAndSlots) {
    TempDir dir("other-binds");
    const struct {
        const char* file;
        N64Bind z0, z1, a0;
    } cases[] = {
        {"kb.Z.0=key:225\n", {1, 225}, {0, -1}, {1, 27}},  // slot 0 alone empties slot 1
        {"kb.Z.1=key:44\nkb.Z.0=key:225\n", {1, 225}, {0, -1}, {1, 27}},
        {"KB.A.0=key:4\nkb.a.0=key:4\nkb.A.2=key:4\n kb.A.0=key:4\nkb.A.0=key:x\nkb.A.0=bogus:1\n",
         {1, 225}, {1, 44}, {1, 27}},
        {"# c\nkb.A.0=none\nkb.Z.0=joyaxis-:3\nkb.Z.1=axis+:5\n", {7, 3}, {3, 5}, {0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.write("input.cfg", c.file).string();
        hvui_n64_binds_init(path.c_str());
        EXPECT_EQ(n64(path, 0, kZ, 0), c.z0);
        EXPECT_EQ(n64(path, 0, kZ, 1), c.z1);
        EXPECT_EQ(n64(path, 0, kA, 0), c.a0);
        EXPECT_EQ(n64(path, 1, kZ, 1), (N64Bind{3, 5}));  // the pad defaults stay
    }
    const std::string path = (dir / "fresh.cfg").string();
    hvui_n64_binds_init(path.c_str());
    hvui_n64_binds_set(path.c_str(), 0, kA, 0, 0, -1);
    hvui_n64_binds_set(path.c_str(), 2, kA, 0, 1, 4);  // no device 2: nothing, not even a write
    const std::string file = read_file(path);
    EXPECT_EQ(file.rfind("# BrenmarkHolvan input bindings - managed by the launcher's\n", 0), 0u);
    EXPECT_EQ(file.find("kb.A.0="), std::string::npos);
    EXPECT_NE(file.find("\nkb.B.0=key:29\nkb.Z.0=key:225\nkb.Z.1=key:44\n"), std::string::npos);
    EXPECT_NE(file.find("\npad.C_UP.0=axis-:3\n"), std::string::npos);
    hvui_n64_binds_init(path.c_str());
    EXPECT_EQ(n64(path, 0, kA, 0), (N64Bind{1, 27}));  // a kind-0 slot loads as its default
    EXPECT_EQ(n64(path, 0, 18, 0), (N64Bind{0, -1}));

    char text[32];
    const struct {
        int32_t kind, code;
        const char* label;
    } labels[] = {{1, 27, "X"}, {2, 11, "D-Pad Up"}, {2, 99, "Button"}, {3, 0, "L-Stick Right"},
                  {4, 1, "L-Stick Up"}, {5, 3, "Btn 3"}, {7, 2, "Axis 2-"}, {0, 0, "\xE2\x80\x94"}, {9, 0, "\xE2\x80\x94"}};
    for (const auto& l : labels) {
        hvui_n64_binds_label(l.kind, l.code, text, sizeof text);
        EXPECT_STREQ(text, l.label);
    }
}

TEST(OtherBindings, NesFileCreatedReadAndEditedInPlace) {
    TempDir dir("other-binds");
    const std::string path = (dir / "keybinds.ini").string();
    hvui_nes_binds_init(path.c_str());
    const std::string made = read_file(path);
    EXPECT_EQ(made.rfind("# NES Controller Keybinds\n", 0), 0u);
    EXPECT_NE(made.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"), std::string::npos);
    EXPECT_NE(made.find("[camera]\n# Optional"), std::string::npos);
    EXPECT_NE(made.find("[gamepad2]\na = a,b\n"), std::string::npos);
    EXPECT_EQ(made.find("[player3]"), std::string::npos);

    dir.write("keybinds.ini", "[player1]\nStart = enter\n[Player1]\na = Q\n[zapper]\nmouse = YES\ncrosshair = on\n"
                              "[gamepad1]\na = a,b\n");
    hvui_nes_binds_init(path.c_str());
    EXPECT_EQ(hvui_nes_binds_get(path.c_str(), 0, 6), 40);
    EXPECT_EQ(hvui_nes_binds_get(path.c_str(), 0, 4), 29);  // [Player1] is no section of the store
    int32_t mouse = -1, crosshair = -1;
    hvui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 0);
    // The file gained the camera keys, each with its default name.
    const std::string gained = read_file(path);
    EXPECT_NE(gained.find("[camera]\nlook_up = Keypad 8\n"), std::string::npos) << gained;
    EXPECT_NE(gained.find("toggle = Keypad 0\n"), std::string::npos);

    hvui_nes_binds_set(path.c_str(), 1, 0, 4);
    hvui_nes_binds_set(path.c_str(), 4, 0, 4);  // no player 5
    EXPECT_EQ(hvui_nes_binds_get(path.c_str(), 1, 0), 4);
    EXPECT_EQ(hvui_nes_binds_get(path.c_str(), 4, 0), 0);
    const std::string edited = read_file(path);
    EXPECT_NE(edited.find("[player2]\nup = A\n"), std::string::npos) << edited;
    EXPECT_NE(edited.find("[gamepad1]\na = a,b\n"), std::string::npos);  // other sections kept
    EXPECT_EQ(hvui_nes_binds_default(2, 0), 0);
    EXPECT_EQ(hvui_nes_camera_bind_get(path.c_str(), 12), 0);
}

TEST(OtherBindings, GenesisSectionsAndPadValues) {
    TempDir dir("other-binds");
    const std::string path = dir.write("settings.ini", "[video]\nscale = 3\n[input.p1]\nkey.Up = 26\nkey.start = 1\n"
                                                       "pad.Start = axis:4\npad.A = none\npad.B = button:7\n"
                                                       "[input.p2]\npad.X = axis:2:-\n").string();
    hvui_genesis_binds_init(path.c_str());
    int32_t kind, code, value;
    hvui_genesis_binds_get_pad(path.c_str(), 0, 7, &kind, &code, &value);
    EXPECT_EQ((std::array<int32_t, 3>{kind, code, value}), (std::array<int32_t, 3>{2, 4, 1}));
    hvui_genesis_binds_get_pad(path.c_str(), 0, 4, &kind, &code, &value);
    EXPECT_EQ((std::array<int32_t, 3>{kind, code, value}), (std::array<int32_t, 3>{0, 0, 0}));
    hvui_genesis_binds_get_pad(path.c_str(), 1, 8, &kind, &code, &value);
    EXPECT_EQ((std::array<int32_t, 3>{kind, code, value}), (std::array<int32_t, 3>{2, 2, -1}));
    EXPECT_EQ(hvui_genesis_binds_get_key(path.c_str(), 0, 0), 26);
    EXPECT_EQ(hvui_genesis_binds_get_key(path.c_str(), 0, 7), 40);  // key.start: names are case-sensitive
    EXPECT_EQ(hvui_genesis_binds_get_key(path.c_str(), 6, 0), 0);

    hvui_genesis_binds_set_key(path.c_str(), 2, 0, 30);
    const std::string file = read_file(path);
    EXPECT_NE(file.find("pad.X = axis:2:-\n\n[input.p3]\nkey.Up = 30\nkey.Down = 0\n"), std::string::npos) << file;
    EXPECT_NE(file.find("pad.Mode = button:4\n"), std::string::npos);
    hvui_genesis_binds_set_pad(path.c_str(), 0, 1, 2, 1, -5);
    const std::string p1 = read_file(path);
    EXPECT_NE(p1.find("[video]\nscale = 3\n[input.p1]\nkey.Up = 26\nkey.start = 1\npad.Start = axis:4:+\n"), std::string::npos) << p1;
    EXPECT_NE(p1.find("pad.Down = axis:1:-\n"), std::string::npos);
}

TEST(OtherBindings, GameBoyKeepsOneKeyInOnePlace) {
    TempDir dir("other-binds");
    const std::string path = dir.write("runtime_prefs.ini", "volume=5\n  keyboard.up.0 = key:29\nkeyboard.b.1=bogus\n").string();
    hvui_gb_binds_init(path.c_str());
    EXPECT_EQ(hvui_gb_binds_get(path.c_str(), 0), 29);
    EXPECT_EQ(hvui_gb_binds_get(path.c_str(), 4), 0);  // a's default Z went to up, which differs from its default
    EXPECT_EQ(hvui_gb_binds_get_slot(path.c_str(), 5, 1), 14);
    hvui_gb_binds_set_slot(path.c_str(), 0, 0, 600);  // ignored
    hvui_gb_binds_set_slot(path.c_str(), 0, 2, 5);    // ignored
    EXPECT_EQ(read_file(path), "volume=5\n  keyboard.up.0 = key:29\nkeyboard.b.1=bogus\n");
    hvui_gb_binds_set_slot(path.c_str(), 1, 1, 0);  // clears only that place
    EXPECT_EQ(hvui_gb_binds_get_slot(path.c_str(), 1, 0), 81);
    hvui_gb_binds_set(path.c_str(), 6, 81);  // moves Down from down to start
    EXPECT_EQ(hvui_gb_binds_get(path.c_str(), 1), 0);
    const std::string file = read_file(path);
    EXPECT_EQ(file.rfind("volume=5\nkeyboard.up.0=key:29\nkeyboard.b.1=key:14\nkeyboard.up.1=key:26\n", 0), 0u) << file;
    EXPECT_NE(file.find("keyboard.down.0=none\nkeyboard.down.1=none\n"), std::string::npos);
    EXPECT_NE(file.find("keyboard.start.0=key:81\n"), std::string::npos);
}

}  // namespace
