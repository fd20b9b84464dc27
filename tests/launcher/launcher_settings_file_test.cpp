// The config.ini launcher settings of the two sibling consoles: every row read and written back,
// the gates, each value form, and files that must be left alone or moved aside.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/shell/launcher_settings_file.h"
#include "tests/support/test_files.h"

namespace {

// The infos built below point into this array, so it has to outlive them. The gap at 3 matters:
// the value forms expect InternalResolution = 4 to be taken and 3 to be refused, so membership in
// the list decides, not a range.
const int32_t kResolutions[] = {1, 2, 4};

// A game info of a sibling console with every capability on or off.
HolvanLauncherCGameInfo sibling_info(const char* system, bool capabilities, const std::string& config) {
    HolvanLauncherCGameInfo info{};
    info.system_name = system;
    // Only the pointer is stored, so the caller's string has to stay alive and unmodified while
    // the info is in use; a temporary passed here would leave it dangling.
    info.config_path = config.c_str();
    if (!capabilities) return info;
    info.keyboard_binds = 1;
    info.host_shortcut_count = 2;
    info.msu1 = 1;
    info.shader_offered = 1;
    info.view_mode_count = 3;  // ViewMode applies, DisplayAspect does not (aspect_offered stays 0)
    info.internal_resolution_offered = 1;
    info.internal_resolution_count = 3;
    info.internal_resolution_values = kResolutions;
    info.frame_blend_offered = 1;
    info.vsync_offered = 1;
    info.renderer_choice = 1;
    info.run_ahead_offered = 1;
    info.rewind_offered = 1;
    return info;
}

// Reads an integer field through the byte offset the row gives, so one loop can check the rows
// without naming fields. The row must describe a 32-bit integer; memcpy keeps the read valid
// whatever the alignment.
int32_t int_at(const HolvanLauncherCSettings& s, const LauncherSettingRow& row) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&s) + row.offset, sizeof v);
    return v;
}
const char* text_at(const HolvanLauncherCSettings& s, const LauncherSettingRow& row) {
    return reinterpret_cast<const char*>(&s) + row.offset;
}

// A value for row i, inside its range and never 0, written in the file's own spelling.
int32_t sample_value(const LauncherSettingRow& row, int i) {
    // These two kinds cannot use the formula below: 2 is the last mode allowed by view_mode_count
    // 3, and 4 is an entry of kResolutions, where a computed number could be one the list lacks.
    switch (row.kind) {
    case LAUNCHER_SETTING_VIEW_MODE: return 2;
    case LAUNCHER_SETTING_RESOLUTION: return 4;
    default: break;
    }
    // Subtracting as 64 bits avoids overflow for a wide range. The row needs max above min: equal
    // bounds would make the remainder below a division by zero.
    const int64_t span = int64_t(row.max) - row.min;
    // Gives min + 1 up to max, both included. With min 0, max 3 and i 5: 5 * 7919 = 39595, 39595 %
    // 3 = 1, so the value is 2.
    return int32_t(row.min + 1 + (int64_t(i) * 7919) % span);
}
// Turns the sample into the text that stands in the file. The kinds with names map two ways only,
// and expect_row_loaded repeats the same choices to know which number must come back, so the two
// functions have to be changed together.
std::string sample_text(const LauncherSettingRow& row, int i) {
    switch (row.kind) {
    case LAUNCHER_SETTING_TEXT: return "text " + std::to_string(i) + " ; kept #whole";
    case LAUNCHER_SETTING_OUTPUT_METHOD: return sample_value(row, i) == 1 ? "SDL-Software" : "OpenGL";
    case LAUNCHER_SETTING_VSYNC: return sample_value(row, i) == 2 ? "false" : "Adaptive";
    case LAUNCHER_SETTING_ASPECT: return sample_value(row, i) == 1 ? "SquarePixels" : "1:1";
    default: return std::to_string(sample_value(row, i));
    }
}

// The file with one line for every row (sections as they come), comments and blank lines between.
std::string every_row_file() {
    std::string text = "; written by hand\n";
    std::string section;
    const LauncherSettingRow* rows = launcher_settings_rows();
    for (int i = 0; i < kLauncherSettingRows; ++i) {
        if (rows[i].section != section) {
            section = rows[i].section;
            text += "\n[" + section + "]\n";
        }
        text += std::string(rows[i].key) + " = " + sample_text(rows[i], i) + "\n";
    }
    return text;
}

// Checks one field after a load into a zeroed record. A row that does not apply must still be 0 or
// empty, which proves that the load passed over its line in the file.
void expect_row_loaded(const HolvanLauncherCSettings& s, const LauncherSettingRow& row, int i, bool applies) {
    SCOPED_TRACE(std::string(row.section) + "." + row.key);
    // DisplayAspect and ViewMode share one field: the row that does not apply says nothing of it.
    if (!applies && row.offset == offsetof(HolvanLauncherCSettings, view_mode)) return;
    if (row.kind == LAUNCHER_SETTING_TEXT) {
        EXPECT_STREQ(text_at(s, row), applies ? sample_text(row, i).c_str() : "");
        return;
    }
    int32_t expected = sample_value(row, i);
    // The sample and the stored number can differ: a sample of 1 is written as Adaptive, like a 3,
    // and has to come back as 3; only a sample of 2 is written as false and comes back as 2.
    if (row.kind == LAUNCHER_SETTING_VSYNC) expected = sample_value(row, i) == 2 ? 2 : 3;
    if (row.kind == LAUNCHER_SETTING_OUTPUT_METHOD) expected = sample_value(row, i) == 1 ? 1 : 2;
    if (row.kind == LAUNCHER_SETTING_ASPECT) expected = sample_value(row, i) == 1 ? 1 : 2;
    EXPECT_EQ(int_at(s, row), applies ? expected : 0);
}

// The row numbers follow from the layout: 8 sections of 24 numbers with a Key and a Pad row each
// make 384 rows. Pad23 of BindingsP8 is (7 * 24 + 23) * 2 + 1 = 383, and HostShortcuts begins at
// 384. Inserting a row earlier moves all of these.
TEST(LauncherSettingsFile, TableHoldsTheRowsInFileOrder) {
    const LauncherSettingRow* rows = launcher_settings_rows();
    EXPECT_STREQ(rows[0].section, "BindingsP1");
    EXPECT_STREQ(rows[0].key, "Key0");
    EXPECT_STREQ(rows[1].key, "Pad0");
    EXPECT_STREQ(rows[383].section, "BindingsP8");
    EXPECT_STREQ(rows[383].key, "Pad23");
    EXPECT_STREQ(rows[384].section, "HostShortcuts");
    EXPECT_STREQ(rows[kLauncherSettingRows - 1].key, "NameP8");
    // No two rows share a field except DisplayAspect and ViewMode, and no field leaves the record.
    for (int i = 0; i < kLauncherSettingRows; ++i) {
        EXPECT_LE(rows[i].offset + rows[i].size, sizeof(HolvanLauncherCSettings)) << rows[i].key;
        // Each pair is compared once with i below j, so the allowed pair also has an order:
        // DisplayAspect has to stand before ViewMode in the table.
        for (int j = i + 1; j < kLauncherSettingRows; ++j)
            if (rows[i].offset == rows[j].offset) {
                EXPECT_TRUE(!std::strcmp(rows[i].key, "DisplayAspect") && !std::strcmp(rows[j].key, "ViewMode"))
                    << rows[i].section << "." << rows[i].key << " and " << rows[j].section << "." << rows[j].key;
            }
    }
}

struct GateCase {
    const char* what;
    const char* system;
    bool capabilities;
    bool aspect = false;
};
const GateCase kGates[] = {
    {"Wii with every capability", "NINTENDO WII", true},
    {"SNES with every capability (no Wii rows)", "super nintendo", true},
    {"Wii without capabilities", "NINTENDO WII", false},
    {"SNES without capabilities", "SUPER NINTENDO", false},
    {"Wii with the display aspect in place of the view mode", "NINTENDO WII", true, true},
};

TEST(LauncherSettingsFile, EveryRowReadAndWrittenBackUnchanged) {
    for (const GateCase& gate : kGates) {
        SCOPED_TRACE(gate.what);
        TempDir dir("settings-file");
        const std::string path = (dir / "config.ini").string();
        const std::string file = every_row_file();
        dir.write("config.ini", file);
        HolvanLauncherCGameInfo info = sibling_info(gate.system, gate.capabilities, path);
        info.aspect_offered = gate.aspect;

        HolvanLauncherCSettings loaded{};
        launcher_settings_load(&loaded, &info);
        const LauncherSettingRow* rows = launcher_settings_rows();
        int applied = 0;
        for (int i = 0; i < kLauncherSettingRows; ++i) {
            const bool applies = launcher_setting_applies(rows[i], info);
            applied += applies;
            expect_row_loaded(loaded, rows[i], i, applies);
        }
        if (gate.capabilities) {
            // strcmp is nonzero for any name but the exact Wii one, so 410 is the SNES count and
            // 449 the Wii count. The display aspect case also gives 449, because one of the two
            // rows that share a field takes the other's place.
            EXPECT_EQ(applied, std::strcmp(gate.system, "NINTENDO WII") ? 410 : 449);
        }

        // Nothing changed: the file stays byte for byte.
        launcher_settings_save(&loaded, &loaded, &info);
        EXPECT_EQ(read_file(path), file);

        // Every applying value written into a fresh file reads back the same.
        const std::string fresh = (dir / "fresh.ini").string();
        HolvanLauncherCGameInfo fresh_info = sibling_info(gate.system, gate.capabilities, fresh);
        fresh_info.aspect_offered = gate.aspect;
        // Saving compares the new record with an old one and writes the differences. Against a
        // zeroed record each loaded value counts as changed, which works because sample_value
        // never returns 0.
        const HolvanLauncherCSettings zero{};
        launcher_settings_save(&loaded, &zero, &fresh_info);
        HolvanLauncherCSettings again{};
        launcher_settings_load(&again, &fresh_info);
        EXPECT_EQ(std::memcmp(&again, &loaded, sizeof again), 0);
    }
}

TEST(LauncherSettingsFile, OtherConsolesReadAndWriteNothing) {
    TempDir dir("settings-file");
    const std::string path = (dir / "config.ini").string();
    const std::string file = every_row_file();
    dir.write("config.ini", file);
    for (const char* system : {"PLAYSTATION", "NINTENDO 64", ""}) {
        SCOPED_TRACE(system);
        HolvanLauncherCGameInfo info = sibling_info(system, true, path);
        EXPECT_EQ(launcher_settings_supported(&info), 0);
        HolvanLauncherCSettings s{}, zero{};
        launcher_settings_load(&s, &info);
        EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
        // Makes the record differ from the old one; without a difference the save would leave the
        // file alone for a supported console too.
        s.volume = 55;
        launcher_settings_save(&s, &zero, &info);
        EXPECT_EQ(read_file(path), file);
    }
    EXPECT_EQ(launcher_settings_supported(nullptr), 0);
    HolvanLauncherCGameInfo unnamed{};
    EXPECT_EQ(launcher_settings_supported(&unnamed), 0);
    launcher_settings_load(nullptr, &unnamed);  // null pointers are no work, not a crash
    launcher_settings_save(nullptr, nullptr, nullptr);
}

struct FormCase {
    const char* line;  // under [Graphics] unless it names its own section
    int32_t HolvanLauncherCSettings::*field;
    int32_t expected;  // -99: the field keeps its start value 7
};
// What the cases fix: section and key names ignore case, a comment after a number or name is cut,
// a later line wins over an earlier one, and a value that is partly numeric, too large or out of
// range is dropped, not clamped. VSync 0 is stored as 2, the same as false.
const FormCase kForms[] = {
    {"[graphics]\nvsync = AdAptive ; the monitor can", &HolvanLauncherCSettings::vsync, 3},
    {"VSync = 0", &HolvanLauncherCSettings::vsync, 2},
    {"VSync = true", &HolvanLauncherCSettings::vsync, 1},
    {"VSync = 3", &HolvanLauncherCSettings::vsync, 3},
    {"VSync = 4", &HolvanLauncherCSettings::vsync, -99},
    {"OutputMethod = sdl-software", &HolvanLauncherCSettings::output_method, 1},
    {"OutputMethod = 2 # opengl", &HolvanLauncherCSettings::output_method, 2},
    {"OutputMethod = Vulkan", &HolvanLauncherCSettings::output_method, -99},
    {"ViewMode = 2", &HolvanLauncherCSettings::view_mode, 2},
    {"ViewMode = 3", &HolvanLauncherCSettings::view_mode, -99},
    {"InternalResolution = 4", &HolvanLauncherCSettings::internal_resolution, 4},
    {"InternalResolution = 3", &HolvanLauncherCSettings::internal_resolution, -99},
    {"WindowScale = 8", &HolvanLauncherCSettings::window_scale, 8},
    {"WindowScale = 9", &HolvanLauncherCSettings::window_scale, -99},
    {"WindowScale = 3x", &HolvanLauncherCSettings::window_scale, -99},
    {"WindowScale =", &HolvanLauncherCSettings::window_scale, -99},
    {"WindowScale = 99999999999999999999", &HolvanLauncherCSettings::window_scale, -99},
    {"WindowScale = 2\nWindowScale = 3", &HolvanLauncherCSettings::window_scale, 3},
    {"; WindowScale = 2", &HolvanLauncherCSettings::window_scale, -99},
    {"IgnoreAspectRatio = TRUE", &HolvanLauncherCSettings::ignore_aspect_ratio, 1},
    {"IgnoreAspectRatio = 2", &HolvanLauncherCSettings::ignore_aspect_ratio, -99},
    {"[Sound]\nAudioFreq = 48000", &HolvanLauncherCSettings::audio_freq, 48000},
    {"[Sound]\nAudioFreq = 4000", &HolvanLauncherCSettings::audio_freq, -99},
    {"[Sound\nVolume = 50", &HolvanLauncherCSettings::volume, -99},  // no ']': the section is empty
    {"[  Sound  ]\nVolume = 50", &HolvanLauncherCSettings::volume, 50},
    {"[Sound]\nVolume 50", &HolvanLauncherCSettings::volume, -99},
};

TEST(LauncherSettingsFile, ValueFormsAndBadValues) {
    TempDir dir("settings-file");
    const std::string path = (dir / "config.ini").string();
    const HolvanLauncherCGameInfo info = sibling_info("NINTENDO WII", true, path);
    for (const FormCase& c : kForms) {
        SCOPED_TRACE(c.line);
        std::string text = c.line;
        // Lines that do not open a section get [Graphics] in front. The commented-out line begins
        // with a semicolon and so gets it too, which leaves the comment as the only reason it is
        // ignored.
        if (text[0] != '[') text = "[Graphics]\n" + text;
        dir.write("config.ini", text + "\n");
        HolvanLauncherCSettings s{};
        // None of the expected values is 7, so a field that was skipped cannot be taken for one
        // that was read. The expression groups as s.*(c.field).
        s.*c.field = 7;
        launcher_settings_load(&s, &info);
        EXPECT_EQ(s.*c.field, c.expected == -99 ? 7 : c.expected);
    }
}

TEST(LauncherSettingsFile, DisplayAspectNamesAndWrittenForms) {
    TempDir dir("settings-file");
    const std::string path = (dir / "config.ini").string();
    HolvanLauncherCGameInfo info = sibling_info("SUPER NINTENDO", true, path);
    info.aspect_offered = 1;
    const struct {
        const char* value;
        int32_t mode;
    } names[] = {{"CRT", 0}, {"4:3", 0}, {"squarepixels", 1}, {"8:7", 1}, {"1", 1}, {"SquareFrame", 2}, {"2", 2}};
    for (const auto& n : names) {
        dir.write("config.ini", std::string("[Graphics]\nDisplayAspect = ") + n.value + "\n");
        HolvanLauncherCSettings s{};
        // 5 is no valid mode, so a result of 0 for CRT and 4:3 has to come from the file.
        s.view_mode = 5;
        launcher_settings_load(&s, &info);
        EXPECT_EQ(s.view_mode, n.mode) << n.value;
    }
    dir.write("config.ini", "");
    HolvanLauncherCSettings before{}, after{};
    after.view_mode = 1;
    after.output_method = 1;
    // Both changed rows go under one heading that the save creates in the empty file. Mode 1 is
    // written as 8:7, though the reader takes other spellings as well.
    launcher_settings_save(&after, &before, &info);
    EXPECT_EQ(read_file(path), "[Graphics]\nOutputMethod = SDL-Software\nDisplayAspect = 8:7\n");
}

TEST(LauncherSettingsFile, TextsKeepCommentCharactersAndLineBreaksAreNotWritten) {
    TempDir dir("settings-file");
    const std::string path = (dir / "config.ini").string();
    const HolvanLauncherCGameInfo info = sibling_info("SUPER NINTENDO", true, path);
    // The semicolon and the # both belong to the path. After a number they would start a comment,
    // as in OutputMethod = 2 # opengl above.
    dir.write("config.ini", "[Graphics]\nShader = C:/shaders/crt;royale #2.glsl\nRenderer = opengl\n");
    HolvanLauncherCSettings s{};
    launcher_settings_load(&s, &info);
    EXPECT_STREQ(s.shader, "C:/shaders/crt;royale #2.glsl");
    EXPECT_STREQ(s.renderer_id, "opengl");

    // A text as long as its field does not fit with its terminator and is not taken.
    dir.write("config.ini", "[Graphics]\nRenderer = " + std::string(sizeof s.renderer_id, 'r') + "\n");
    // s still holds opengl from the first load, so the check below tells a refused text from one
    // that was cut short to fit.
    launcher_settings_load(&s, &info);
    EXPECT_STREQ(s.renderer_id, "opengl");

    dir.write("config.ini", "[Graphics]\nShader = a.glsl\n");
    const HolvanLauncherCSettings loaded = s;
    // Written as it stands, this value would become three lines and add a SkipLauncher key under a
    // section of its own. The save has to leave the row out, so the old line remains.
    std::snprintf(s.shader, sizeof s.shader, "evil.glsl\n[General]\nSkipLauncher = 1");
    launcher_settings_save(&s, &loaded, &info);
    EXPECT_EQ(read_file(path), "[Graphics]\nShader = a.glsl\n");
}

// A source of 2 changes two rows: SourceP1 in its place in the file, and the gamepad switch of the
// same player, which is added in a new section at the end. No capability is on, so neither row
// depends on one.
TEST(LauncherSettingsFile, SourceChangeWritesTheGamepadSwitchOnce) {
    TempDir dir("settings-file");
    const std::string path = (dir / "config.ini").string();
    const HolvanLauncherCGameInfo info = sibling_info("SUPER NINTENDO", false, path);
    dir.write("config.ini", "# kept\n[Controller]\nSourceP1 = 0\n");
    HolvanLauncherCSettings loaded{};
    launcher_settings_load(&loaded, &info);
    HolvanLauncherCSettings now = loaded;
    now.source[0] = 2;
    launcher_settings_save(&now, &loaded, &info);
    const std::string written = read_file(path);
    EXPECT_EQ(written, "# kept\n[Controller]\nSourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n");
    HolvanLauncherCSettings reread{};
    launcher_settings_load(&reread, &info);
    EXPECT_EQ(reread.source[0], 2);
    launcher_settings_save(&reread, &reread, &info);
    EXPECT_EQ(read_file(path), written);
    // An out-of-range value is not written; the switch still follows the source.
    now = reread;
    // Index 1 is the second player. 3 is out of range, so no SourceP2 line appears, while
    // EnableGamepad2 is written as false; it joins the GamepadMap section, which is last in the
    // file.
    now.source[1] = 3;
    launcher_settings_save(&now, &reread, &info);
    EXPECT_EQ(read_file(path), written + "EnableGamepad2 = false\n");
}

TEST(LauncherSettingsFile, OverlongLinesAreSkippedWhole) {
    TempDir dir("settings-file");
    const std::string path = (dir / "config.ini").string();
    const HolvanLauncherCGameInfo info = sibling_info("SUPER NINTENDO", true, path);
    // The long line's tail looks like a key line; neither it nor its head is taken.
    dir.write("config.ini", "[Sound]\nVolume = 10\nMsu1Dir = " + std::string(2100, 'd') +
                                "\nVolume = 90\n[Sound]\nAudioFreq = 22050\n" + "Msu1Dir = " +
                                std::string(2037, 'e') + "\n");
    // The key and its equals sign take 10 characters, so the first Msu1Dir line has 2110 and is
    // too long, while the second has 10 + 2037 = 2047. Reading has to pick up again at the line
    // after the long one, where Volume = 90 wins over the earlier 10.
    HolvanLauncherCSettings s{};
    launcher_settings_load(&s, &info);
    EXPECT_EQ(s.volume, 90);
    EXPECT_EQ(s.audio_freq, 22050);
    EXPECT_STREQ(s.msu1_dir, "");  // 2047 characters fit the line but not the 512-byte field
}

TEST(LauncherSettingsFile, DamagedFileIsMovedAsideAndANewOneWritten) {
    TempDir dir("settings-file");
    const std::string path = (dir / "config.ini").string();
    const HolvanLauncherCGameInfo info = sibling_info("SUPER NINTENDO", false, path);
    // The length has to be given because the plain constructor would stop at the first null byte:
    // 8 for the heading line, 12 for the volume line, 3 nulls, 1 control byte and 7 letters make
    // 31.
    const std::string damaged = std::string("[Sound]\nVolume = 40\n\0\0\0\x01garbage", 31);
    dir.write("config.ini", damaged);
    HolvanLauncherCSettings s{};
    testing::internal::CaptureStderr();
    launcher_settings_load(&s, &info);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[launcher]"), std::string::npos);
    EXPECT_NE(said.find("moved aside"), std::string::npos) << said;
    // The readable first lines are not used either: one damaged spot rejects the whole file.
    EXPECT_EQ(s.volume, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(read_file(path + ".bad"), damaged);

    const HolvanLauncherCSettings loaded = s;
    s.volume = 60;
    // config.ini no longer exists at this point, so the save has to create it, and it holds
    // nothing but the changed row.
    launcher_settings_save(&s, &loaded, &info);
    EXPECT_EQ(read_file(path), "[Sound]\nVolume = 60\n");
}

TEST(LauncherSettingsFile, FileThatCannotBeReadIsNotReplaced) {
    TempDir dir("settings-file");
    // A folder where the file should be: it cannot be read, so nothing may take its place.
    std::filesystem::create_directory(dir / "config.ini");
    const std::string path = (dir / "config.ini").string();
    const HolvanLauncherCGameInfo info = sibling_info("SUPER NINTENDO", false, path);
    HolvanLauncherCSettings loaded{}, now{};
    // Runs before the capture starts, so the message checked below can only come from the save.
    launcher_settings_load(&loaded, &info);
    now.volume = 30;
    testing::internal::CaptureStderr();
    launcher_settings_save(&now, &loaded, &info);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[launcher]"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "config.ini"));
}

}  // namespace
