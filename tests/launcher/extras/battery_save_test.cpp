// The battery save under a test game description naming a cartridge console: importing a save
// (size checks, the same file, the old save kept as its backup), clearing it behind a backup, and
// the save and password rows on the headless ImGui context.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_save_panel.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/launcher/launcher_ui_drive.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Exercises the model's import and clear functions on real files in a temporary folder, then the
// rows that offer them. Each test gets its own folder and a model that expects an 8192-byte
// game.srm, which does not exist until the test writes it. Results are read from three places: the
// files on disk, the message left in the model, and the log lines on stderr.
struct BatterySave : ::testing::Test {
    TempDir dir{"battery-save"};
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    std::string save;
    void SetUp() override {
        host.info.system_name = "SUPER NINTENDO";
        m = built_model(&host.settings, &host.info);
        save = (dir / "game.srm").string();
        // The model borrows this buffer, so `save` must stay alive and unchanged while the path is
        // in use.
        m->native_save_path = save.c_str();
        m->native_save_size = 8192;
    }
    // Returns the log text of one import; the message meant for the player is read from the model
    // afterwards.
    std::string import(const std::string& source) {
        testing::internal::CaptureStderr();
        launcher_model_import_sram(m.get(), source.c_str());
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(BatterySave, ImportChecksTheSizeAndKeepsTheOldSave) {
    const std::string empty = dir.write("empty.srm", "").string();
    const std::string small = dir.write("small.srm", "abc").string();
    const std::string good = dir.write_bytes("good.srm", std::vector<uint8_t>(8192, 0x5A)).string();
    // Only 8 bytes long: the size check applies to the file being imported, not to the save it
    // replaces.
    dir.write("game.srm", "old save");

    std::string err = import(empty);
    EXPECT_STREQ(m->native_save_message, "Save import rejected: 0 bytes; expected 8192 native save bytes.");
    EXPECT_NE(err.find("[launcher:save-import] rejected source=\"" + empty + "\""), std::string::npos);
    EXPECT_NE(err.find("bytes=0 expected=8192\n"), std::string::npos);
    import(small);
    EXPECT_STREQ(m->native_save_message, "Save import rejected: 3 bytes; expected 8192 native save bytes.");
    import((dir / "missing.srm").string());
    // A file that cannot be found is reported with size -1, which sets it apart from an empty one
    // with 0.
    EXPECT_STREQ(m->native_save_message, "Save import rejected: -1 bytes; expected 8192 native save bytes.");
    // Checked after all three refusals, so none of them may have touched the save.
    EXPECT_EQ(read_file(save), "old save");

    // With 0 there is no expected size to compare with. An empty file is still refused, under
    // another message, and the 8-byte current save gets as far as the same-file check.
    m->native_save_size = 0;
    import(empty);
    EXPECT_STREQ(m->native_save_message, "Save import rejected: the file is empty or unreadable.");
    EXPECT_TRUE(import(save).empty());
    EXPECT_STREQ(m->native_save_message, "That file is already the current save.");

    m->native_save_size = 8192;
    err = import(good);
    EXPECT_STREQ(m->native_save_message, "Imported 8192 native save bytes.");
    EXPECT_NE(err.find("imported source=\"" + good + "\" target=\"" + save + "\" bytes=8192\n"), std::string::npos);
    EXPECT_EQ(read_bytes(save), std::vector<uint8_t>(8192, 0x5A));
    EXPECT_EQ(read_file(save + ".bak"), "old save");
}

TEST_F(BatterySave, ClearBacksUpFirst) {
    dir.write("game.srm.bak", "older backup");
    dir.write("game.srm", "current");
    launcher_model_clear_sram(m.get());
    EXPECT_FALSE(fs::exists(save));
    // The older backup is replaced, not kept beside the new one.
    EXPECT_EQ(read_file(save + ".bak"), "current");
    EXPECT_FALSE(fs::exists(save + ".bak.tmp"));

    // Nothing to clear, or a backup name too long: nothing changes.
    launcher_model_clear_sram(m.get());
    EXPECT_EQ(read_file(save + ".bak"), "current");
    const std::string deep = (dir / std::string(590, 'd')).string();
    m->native_save_path = deep.c_str();
    launcher_model_clear_sram(m.get());
    EXPECT_EQ(read_file(save + ".bak"), "current");
}

TEST_F(BatterySave, MediaCallNamesTheSave) {
    // Static because the callback captures nothing and the pointer it returns must outlive the
    // call. It is assigned on its own line so that a repeated run picks up its own folder instead
    // of the first one.
    static std::string named;
    named = save;
    m->native_save_path = nullptr;
    m->native_save_path_call = [](void*, const char* media) -> const char* {
        return media && *media ? named.c_str() : nullptr;
    };
    // The save is offered as soon as the callback exists, but its path stays null until a game is
    // chosen.
    EXPECT_TRUE(launcher_model_native_save_offered(m.get()));
    EXPECT_EQ(launcher_model_native_save_path(m.get()), nullptr);
    std::snprintf(m->media_path, sizeof m->media_path, "%s", "/roms/game.sfc");
    EXPECT_EQ(launcher_model_native_save_path(m.get()), save);
    EXPECT_EQ(launcher_native_save_size(nullptr), -1);
    // A folder has no save size, so it gives -1 just as a null path does.
    EXPECT_EQ(launcher_native_save_size(dir.path().string().c_str()), -1);
}

TEST_F(BatterySave, RowsShowTheSaveAndThePassword) {
    UiDrive ui([&](const LauncherTheme* th) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(520, 300));
        ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoSavedSettings);
        draw_save_row(m.get(), *th);
        ImGui::End();
    });
    // No save file: "no save yet", Clear disabled (a click does nothing).
    ui.show();
    EXPECT_TRUE(ui.has("no save yet"));
    EXPECT_FALSE(ui.has("Password"));
    dir.write("game.srm.bak", "kept");
    // The click reports that it found the button, even though it is disabled; the untouched backup
    // shows that nothing ran.
    ASSERT_TRUE(ui.click("Clear"));
    EXPECT_EQ(read_file(save + ".bak"), "kept");

    dir.write("game.srm", "current");
    ui.show();
    EXPECT_TRUE(ui.has("game.srm"));
    ASSERT_TRUE(ui.click("Clear"));
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(read_file(save + ".bak"), "current");

    const std::string pw = (dir / "password.txt").string();
    // password.txt is never written, which is why the row reads "(Not set)". "Password" is the
    // label used until the model supplies its own.
    m->password_text_path = pw.c_str();
    ui.show();
    EXPECT_TRUE(ui.has("Password"));
    EXPECT_TRUE(ui.has("(Not set)"));
    m->password_text_label = "Continue code";
    ui.show();
    EXPECT_TRUE(ui.has("Continue code"));

    // This program's console offers neither, so nothing is drawn.
    m->native_save_path = nullptr;
    m->password_text_path = nullptr;
    ui.show();
    EXPECT_FALSE(ui.has("Save"));
    EXPECT_FALSE(ui.has("Password"));
}

TEST_F(BatterySave, NameFitsTheWidth) {
    UiDrive ui([](const LauncherTheme*) {});
    ui.frame();
    // Measuring text needs ImGui's current font, which is set up when a frame starts, so a frame
    // is opened by hand here and closed at the end of the test.
    ImGui::NewFrame();
    const float full = ImGui::CalcTextSize("a_long_save_name.srm").x;
    EXPECT_EQ(save_row_fit_name("a_long_save_name.srm", full), "a_long_save_name.srm");
    // A width of 0 means no limit, not no room: the name comes back whole.
    EXPECT_EQ(save_row_fit_name("a_long_save_name.srm", 0), "a_long_save_name.srm");
    const std::string cut = save_row_fit_name("a_long_save_name.srm", full / 2);
    EXPECT_LT(ImGui::CalcTextSize(cut.c_str()).x, full / 2 + 0.5f);
    // The ellipsis takes three bytes in UTF-8, hence the last three bytes of the result.
    EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
    EXPECT_EQ(cut.compare(0, 4, "a_lo"), 0);
    // Even when the width is too small for the ellipsis itself, the ellipsis is returned rather
    // than an empty string.
    EXPECT_EQ(save_row_fit_name("a_long_save_name.srm", 1), "\u2026");
    ImGui::EndFrame();
}

}  // namespace
