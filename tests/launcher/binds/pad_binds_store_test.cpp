// The gamepad binding store: the file it creates and rewrites, what it loads and repairs, known
// pads and their names, the per-system forms, the runtime's input.ini reader on a launcher-written
// file, and failed writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "launcher/binds/binds_io.h"
#include "launcher/binds/pad_binds.h"
#include "runtime/host/input_devices.h"
#include "tests/launcher/binds/binds_faults.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_files.h"

namespace {

constexpr const char* kGuid = "030000005e0400008e02000001000000";
enum { kUp, kDown, kLeft, kRight, kTriangle, kCircle, kCross, kSquare };

class PadBindsStore : public ::testing::Test {
  protected:
    std::string ini() const { return (dir / "input.ini").string(); }
    std::string label(const char* guid, int button) {
        char out[32];
        hvui_psx_pad_binds_label(ini().c_str(), guid, button, out, sizeof out);
        return out;
    }
    TempDir dir;
};

// key = value pairs of one section, blanks around '=' ignored.
std::map<std::string, std::string> section_pairs(const std::string& text, const std::string& section) {
    std::map<std::string, std::string> pairs;
    bool in = false;
    for (const std::string& raw : binds_split_lines(text, 0)) {
        const std::string line = binds_trim(raw);
        if (!line.empty() && line[0] == '[') in = line == "[" + section + "]";
        else if (in && line.find('=') != std::string::npos)
            pairs[binds_trim(line.substr(0, line.find('=')))] = binds_trim(line.substr(line.find('=') + 1));
    }
    return pairs;
}

TEST_F(PadBindsStore, NewFileHeaderControllerBlockAndMapping) {
    hvui_psx_pad_binds_init(ini().c_str());
    const std::string text = read_file(ini());
    EXPECT_EQ(text.rfind("; Vessik input mapping. PSX buttons are active when any listed\n", 0), 0u);
    EXPECT_NE(text.find("\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\nup        = dpup\n"
                        "down      = dpdown\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos);
    // The game's own default file holds the same controller block and the same bindings.
    const std::string game = default_input_ini();
    EXPECT_EQ(section_pairs(text, "controller"), section_pairs(game, "controller"));
    EXPECT_EQ(section_pairs(text, "mapping"), section_pairs(game, "mapping"));
    // A second load of an unchanged file writes nothing.
    const auto stamp = std::filesystem::last_write_time(ini());
    hvui_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(read_file(ini()), text);
    EXPECT_EQ(std::filesystem::last_write_time(ini()), stamp);
}

TEST_F(PadBindsStore, FilesWithoutStickRowsAreCompleted) {
    dir.write("input.ini", "[mapping]\ncross = b\n");
    hvui_psx_pad_binds_init(ini().c_str());
    const std::string text = read_file(ini());
    EXPECT_NE(text.find("ls_up     = lefty-\n"), std::string::npos) << text;
    EXPECT_NE(text.find("cross     = b\n"), std::string::npos);

    const std::string full = "[mapping]\nls_up = lefty-\n";
    dir.write("input.ini", full);
    hvui_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(read_file(ini()), full) << "a file with the stick rows is not rewritten";
}

TEST_F(PadBindsStore, DirectionsBoundToAnotherDirectionAreRepaired) {
    dir.write("input.ini", "[mapping]\nup = dpdown\ndown = dpdown\nls_up = lefty-\n");
    hvui_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(label(nullptr, kUp), "dpup");
    EXPECT_NE(read_file(ini()).find("up        = dpup\n"), std::string::npos) << "rewritten";

    const std::string kept = "[mapping]\nup = dpdown\ndown = a\nls_up = lefty-\n";
    dir.write("input.ini", kept);
    hvui_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(label(nullptr, kUp), "dpdown");
    EXPECT_EQ(read_file(ini()), kept);
}

TEST_F(PadBindsStore, ValuesDeadZonesAndBadLines) {
    std::string text = "[mapping]\nls_up = lefty-\ncross = LeftX- , dpup\ncircle = none\nsquare = Disabled\n";
    text += "[mapping." + std::string(kGuid) + "]\ndeadzone = 250\nname_custom = 7\nname = First\nname = Second\n";
    text += "triangle = x\nnosuchkey = a\nno equals sign\n";
    text += std::string("l1 = \0b\n", 8) + "r1 = " + std::string(300, 'z') + "\n";
    text += "[mapping.other]\ndeadzone = -5\n[gamepads]\nother = Second Pad\n";
    dir.write("input.ini", text);
    hvui_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(label(nullptr, kCross), "leftx-");
    EXPECT_EQ(label(nullptr, kCircle), "(unbound)");
    EXPECT_EQ(label(nullptr, kSquare), "(unbound)");
    EXPECT_EQ(hvui_psx_pad_binds_deadzone(ini().c_str(), kGuid), 100);
    EXPECT_EQ(hvui_psx_pad_binds_deadzone(ini().c_str(), "other"), 0);
    EXPECT_EQ(hvui_psx_pad_binds_deadzone(ini().c_str(), "unknown"), 10);
    EXPECT_EQ(hvui_psx_pad_binds_name_is_custom(ini().c_str(), kGuid), 1);
    char name[64];
    hvui_psx_pad_binds_name(ini().c_str(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "First") << "name is taken only while empty";
    EXPECT_EQ(label(kGuid, kTriangle), "x");
    EXPECT_EQ(label(kGuid, kCross), "leftx-") << "a pad starts from [mapping]";
    EXPECT_EQ(label(kGuid, 8), "(unbound)") << "a NUL byte ends the value";
    EXPECT_EQ(label(kGuid, 10).size(), 31u) << "cut to the label cell";
    EXPECT_EQ(hvui_psx_pad_binds_known_count(ini().c_str()), 2);
}

TEST_F(PadBindsStore, CommentsInMappingGoControllerBlockStays) {
    dir.write("input.ini", "; mine\n[controller]\nenabled = true\ndeadzone = 5000\n\n[mapping]\n; gone\nls_up = lefty-\n");
    hvui_psx_pad_binds_init(ini().c_str());
    ASSERT_EQ(hvui_psx_pad_binds_set(ini().c_str(), kGuid, kCross, 1, 1, 0), 1);
    const std::string text = read_file(ini());
    EXPECT_EQ(text.rfind("; mine\n[controller]\nenabled = true\ndeadzone = 5000\n\n[mapping]\n", 0), 0u) << text;
    EXPECT_EQ(text.find("; gone"), std::string::npos);
    // Written again, nothing moves.
    ASSERT_EQ(hvui_psx_pad_binds_remember(ini().c_str(), kGuid, nullptr, -1), 1);
    EXPECT_EQ(read_file(ini()), text);
}

TEST_F(PadBindsStore, ByteOrderMarkBeforeTheFirstSection) {
    // The game's reader skips the mark; so does the store, and it finds the section behind it.
    dir.write("input.ini", "\xEF\xBB\xBF[mapping]\ncross = b\nls_up = lefty-\n");
    hvui_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(label(nullptr, kCross), "b");
    ASSERT_EQ(hvui_psx_pad_binds_set(ini().c_str(), kGuid, kCircle, 1, 3, 0), 1);
    const std::string text = read_file(ini());
    EXPECT_EQ(text.find("[mapping]"), text.rfind("[mapping]")) << "one [mapping] section: " << text;
    EXPECT_EQ(section_pairs(text, "mapping")["cross"], "b") << text;
    // The mark of a kept first line stays where it was.
    const std::string game = (dir / "game.ini").string();
    dir.write("game.ini", default_input_ini());
    ASSERT_EQ(hvui_psx_pad_binds_set(game.c_str(), kGuid, kCircle, 1, 3, 0), 1);
    EXPECT_EQ(read_file(game).rfind(default_input_ini().substr(0, default_input_ini().find("[mapping]")), 0), 0u);
}

TEST_F(PadBindsStore, SetResetAndTheRuntimeReader) {
    dir.write("input.ini", "[mapping]\ncross = x\nls_up = lefty-\n");
    hvui_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(label(kGuid, kCross), "x") << "a pad first seen starts from [mapping]";
    ASSERT_EQ(hvui_psx_pad_binds_set(ini().c_str(), kGuid, kSquare, 2, 1, -1), 1);  // lefty, negative
    EXPECT_EQ(label(kGuid, kSquare), "lefty-");
    ASSERT_EQ(hvui_psx_pad_binds_set(ini().c_str(), kGuid, kCircle, 1, 3, 0), 1);  // button y
    ASSERT_EQ(hvui_psx_pad_binds_set(ini().c_str(), kGuid, kTriangle, 0, 0, 0), 1);  // unbound
    EXPECT_EQ(hvui_psx_pad_binds_set(ini().c_str(), "", kCross, 1, 0, 0), 0);
    EXPECT_EQ(hvui_psx_pad_binds_set(ini().c_str(), kGuid, 24, 1, 0, 0), 0);

    // The game reads the pad's map the same way.
    load_input_config_in(dir.path().string());
    const auto it = controller_maps_by_guid.find(kGuid);
    ASSERT_NE(it, controller_maps_by_guid.end());
    auto sources = [&](const char* name) {
        for (const PsxButtonMap& e : it->second)
            if (std::string(e.name) == name) return e.sources;
        return std::vector<ButtonSource>{};
    };
    EXPECT_EQ(sources("cross"), (std::vector<ButtonSource>{{1, 2}}));
    EXPECT_EQ(sources("square"), (std::vector<ButtonSource>{{3, 1}})) << "axis 1 negative";
    EXPECT_EQ(sources("circle"), (std::vector<ButtonSource>{{1, 3}}));
    EXPECT_TRUE(sources("triangle").empty());
    EXPECT_EQ(sources("up"), (std::vector<ButtonSource>{{1, 11}}));

    ASSERT_EQ(hvui_psx_pad_binds_reset(ini().c_str(), kGuid), 1);
    EXPECT_EQ(label(kGuid, kCross), "a") << "reset gives the built-in defaults, not [mapping]";
    EXPECT_EQ(label(nullptr, kCross), "x");
}

TEST_F(PadBindsStore, KnownPadsNamesAndLabels) {
    hvui_psx_pad_binds_init(ini().c_str());
    ASSERT_EQ(hvui_psx_pad_binds_remember(ini().c_str(), "abcd01000000", nullptr, 20), 1);
    char guid[40], name[64];
    ASSERT_EQ(hvui_psx_pad_binds_known_at(ini().c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, "abcd01000000");
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "01000000");
    EXPECT_EQ(hvui_psx_pad_binds_known_at(ini().c_str(), 1, guid, sizeof guid, name, sizeof name), 0);
    EXPECT_EQ(read_file(ini()).find("\n[gamepads]\n"), std::string::npos) << "no names yet";

    // A name with line breaks stays on its line.
    ASSERT_EQ(hvui_psx_pad_binds_remember(ini().c_str(), "abcd01000000", "Pad\r\n[mapping]\ncross = start", -1), 1);
    const std::string text = read_file(ini());
    EXPECT_NE(text.find("[gamepads]\nabcd01000000 = Pad  [mapping] cross = start\n"), std::string::npos) << text;
    hvui_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(label(nullptr, kCross), "a");
    EXPECT_EQ(hvui_psx_pad_binds_deadzone(ini().c_str(), "abcd01000000"), 20);

    // A custom name survives what the pad reports of itself.
    ASSERT_EQ(hvui_psx_pad_binds_rename(ini().c_str(), "abcd01000000", "Mine"), 1);
    ASSERT_EQ(hvui_psx_pad_binds_remember(ini().c_str(), "abcd01000000", "Xbox Controller", -1), 1);
    hvui_psx_pad_binds_name(ini().c_str(), "abcd01000000", name, sizeof name);
    EXPECT_STREQ(name, "Mine");
    ASSERT_EQ(hvui_psx_pad_binds_save_profile(ini().c_str(), "abcd01000000", "", 0, -1), 1);
    EXPECT_EQ(hvui_psx_pad_binds_deadzone(ini().c_str(), "abcd01000000"), 10);
    EXPECT_EQ(hvui_psx_pad_binds_name_is_custom(ini().c_str(), "abcd01000000"), 0);

    char small[4];
    hvui_psx_pad_binds_set(ini().c_str(), "abcd01000000", kCross, 0, 0, 0);
    hvui_psx_pad_binds_label(ini().c_str(), "abcd01000000", kCross, small, sizeof small);
    EXPECT_STREQ(small, "(un");

    ASSERT_EQ(hvui_psx_pad_binds_delete(ini().c_str(), "abcd01000000"), 1);
    EXPECT_EQ(hvui_psx_pad_binds_known_count(ini().c_str()), 0);
}

TEST_F(PadBindsStore, SeventeenthPadIsRefused) {
    hvui_psx_pad_binds_init(ini().c_str());
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(hvui_psx_pad_binds_remember(ini().c_str(), ("pad" + std::to_string(i)).c_str(), "P", -1), 1);
    EXPECT_EQ(hvui_psx_pad_binds_remember(ini().c_str(), "pad16", "P", -1), 0);
    EXPECT_EQ(hvui_psx_pad_binds_set(ini().c_str(), "pad16", kCross, 1, 0, 0), 0);
    EXPECT_EQ(hvui_psx_pad_binds_known_count(ini().c_str()), 16);
    hvui_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(hvui_psx_pad_binds_known_count(ini().c_str()), 16);
}

TEST_F(PadBindsStore, OneMapPerPadWhateverItsGuidHolds) {
    hvui_psx_pad_binds_init(ini().c_str());
    const std::string long_guid = std::string(kGuid) + "0123456789";  // kept as its first 39 bytes
    for (const std::string& guid : {long_guid, std::string("ab\ncd01000000")}) {
        ASSERT_EQ(hvui_psx_pad_binds_set(ini().c_str(), guid.c_str(), kCross, 1, 3, 0), 1) << guid;
        ASSERT_EQ(hvui_psx_pad_binds_set(ini().c_str(), guid.c_str(), kCircle, 1, 2, 0), 1) << guid;
        EXPECT_EQ(label(guid.c_str(), kCross), "y") << guid;
        EXPECT_EQ(label(guid.c_str(), kCircle), "x") << guid;
    }
    EXPECT_EQ(hvui_psx_pad_binds_known_count(ini().c_str()), 2);
    hvui_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(hvui_psx_pad_binds_known_count(ini().c_str()), 2) << read_file(ini());
    EXPECT_EQ(label(long_guid.c_str(), kCircle), "x");
}

TEST_F(PadBindsStore, OtherSystemsAndPaths) {
    EXPECT_EQ(hvui_snes_pad_binds_index_from_ui(4), 6);
    EXPECT_STREQ(kSnesPadSpec.keys[6], "a");
    EXPECT_EQ(hvui_snes_pad_binds_index_from_ui(12), -1);
    EXPECT_STREQ(hvui_snes_pad_binds_legacy_token("LB"), "leftshoulder");
    EXPECT_EQ(hvui_snes_pad_binds_legacy_token("nope"), nullptr);
    const std::string snes = (dir / "snes.ini").string();
    hvui_snes_pad_binds_init(snes.c_str());
    EXPECT_EQ(read_file(snes).rfind("; ombrel input mapping.", 0), 0u);
    EXPECT_NE(read_file(snes).find("\nup          = dpup\n"), std::string::npos) << "key width 11";
    char out[64];
    hvui_pad_binds_sibling_path("a/b\\c/keys.cfg", "input.ini", out, sizeof out);
    EXPECT_STREQ(out, "a/b\\c/input.ini");
    hvui_pad_binds_sibling_path("keys.cfg", "input.ini", out, sizeof out);
    EXPECT_STREQ(out, "input.ini");
    hvui_n64_pad_binds_path("x\\input.cfg", out, sizeof out);
    EXPECT_STREQ(out, "x\\input.ini");
}

TEST_F(PadBindsStore, NewPadsStartWithTheirSystemsDeadZone) {
    struct Case {
        const HvuiPadSpec* spec;
        const char* file;
        int deadzone;
    };
    const Case cases[] = {{&kPsxPadSpec, "psx.ini", 10},
                          {&kSnesPadSpec, "snes.ini", 10},
                          {&kN64PadSpec, "n64.ini", 15},
                          {&kHvuiGbaPadSpec, "gba.ini", 20}};
    for (const Case& c : cases) {
        const std::string path = (dir / c.file).string();
        EXPECT_EQ(hvui_pad_binds_deadzone(c.spec, path.c_str(), "unknown"), c.deadzone) << c.file;
        ASSERT_EQ(hvui_pad_binds_remember(c.spec, path.c_str(), kGuid, "Pad", -1), 1) << c.file;
        hvui_pad_binds_init(c.spec, path.c_str());
        EXPECT_EQ(hvui_pad_binds_deadzone(c.spec, path.c_str(), kGuid), c.deadzone) << c.file << " as written";
    }
}

TEST_F(PadBindsStore, UnreadableFileIsLeftAlone) {
    const std::string before = "[controller]\nenabled = false\n[mapping]\ncross = b\n";
    dir.write("input.ini", before);
    testing::internal::CaptureStderr();
    {
        FileFault unreadable(PLATFORM_FILE_READ, EIO, -1);
        hvui_psx_pad_binds_init(ini().c_str());
        EXPECT_EQ(label(nullptr, kCross), "a") << "the defaults stand in";
        EXPECT_EQ(hvui_psx_pad_binds_set(ini().c_str(), kGuid, kCross, 1, 0, 0), 0);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(ini()), before);
    const std::string note = "the defaults are shown";
    EXPECT_NE(err.find(note), std::string::npos) << err;
    EXPECT_EQ(err.find(note), err.rfind(note)) << "said once, however often it is tried: " << err;
    // Readable again, the file's bindings come back before any edit, so none is written over them.
    EXPECT_EQ(label(nullptr, kCross), "b");
    ASSERT_EQ(hvui_psx_pad_binds_set(ini().c_str(), kGuid, kCircle, 1, 3, 0), 1);
    EXPECT_EQ(section_pairs(read_file(ini()), "mapping")["cross"], "b") << read_file(ini());
    EXPECT_EQ(section_pairs(read_file(ini()), "controller")["enabled"], "false");
}

TEST_F(PadBindsStore, FailedWriteAtAnyStepKeepsOldFileAndBindings) {
    testing::internal::CaptureStderr();
    expect_every_failed_step_keeps_file(
        "input.ini", "[controller]\nenabled = true\n\n[mapping]\nls_up = lefty-\n",
        [](const std::string& path) { hvui_psx_pad_binds_init(path.c_str()); },
        [](const std::string& path) {
            const int result = hvui_psx_pad_binds_set(path.c_str(), kGuid, kCross, 1, 3, 0);
            char out[32];
            hvui_psx_pad_binds_label(path.c_str(), kGuid, kCross, out, sizeof out);
            EXPECT_STREQ(out, result ? "y" : "a");
            return result;
        });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[pad_binds] cannot write "), std::string::npos) << err;
}

}  // namespace
