// Golden screenshots of the memory cards in the launcher: the save panel's card slot, the Memory
// Card Manager over real card files (icons, Shift-JIS titles, block strips), and its unsaved-changes
// dialog.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_save_panel.h"
#include "launcher/host_bridge/card_service.h"
#include "tests/launcher/cards/card_image_writer.h"
#include "tests/launcher/launcher_gl_harness.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/support/test_files.h"

namespace {

using namespace cardtest;

// Fixture behind each picture: the constructor writes two card files and a model pointing at them,
// check() draws and compares with the golden image, and the destructor undoes the global state.
// The folder name is fixed, so two instances alive at once would delete each other's cards.
struct CardScreen {
    GlScreen screen;
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    LauncherTheme th{};
    // The cards live in a fixed folder so the paths the pictures show repeat.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "vessik-card-screens";
    CardScreen(int w, int h) : screen(w, h) {
        // Clears what an interrupted run may have left, since only the destructor removes the
        // folder otherwise.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> one = blank_card();
        // The order of the saves matters because the tests pick them by index. They take 1, 3 and
        // 2 blocks, so 6 of the card's 15 are used.
        add_save(one, {"BASCUS-94228KART", "\x82\x76\x82\x88\x82\x89\x82\x92\x82\x8C Kart", 1, 1, 0x03FF});
        add_save(one, {"BASCUS-94228GHST", "Ghost data: Lakeside", 3, 2, 0x7C1F});
        add_save(one, {"BISLPS-00001SAVE", "\x83\x81\x83\x82\x83\x8A\x81\x5B\x83\x4A\x81\x5B\x83\x68", 2, 3, 0x03E0});
        TempDir scratch("card-screens");
        const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
            const std::filesystem::path p = dir / name;
            FILE* f = std::fopen(p.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            return p.string();
        };
        const std::string p1 = write("card1.mcd", one);
        const std::string p2 = write("card2.mcd", blank_card());
        std::snprintf(host.settings.memcard_path[0], 512, "%s", p1.c_str());
        std::snprintf(host.settings.memcard_path[1], 512, "%s", p2.c_str());
        host.settings.memcard_enabled[0] = host.settings.memcard_enabled[1] = 1;
        m = built_model(&host.settings, &host.info);
        // The mask is set by hand and must agree with the saves above: 1 + 3 + 2 = 6 blocks gives
        // six low bits, 0x003F.
        m->card_used_mask[0] = 0x003F;
        m->card_inspected[0] = m->card_inspected[1] = 1;
        launcher_theme_for_game(&th, "psx");
        // The global points into this object, so the destructor has to clear it before th goes
        // away.
        g_th = &th;
    }
    ~CardScreen() {
        // The manager shuts down first, while the theme and the card files still exist.
        card_manager_ui::shutdown();
        g_th = nullptr;
        std::filesystem::remove_all(dir);
    }
    // Draws the same frame three times at one fixed time and compares only the last, because ImGui
    // lays out some things from sizes measured in the frame before. An empty mismatch text means
    // the picture matches.
    void check(const char* name, const std::function<void()>& draw, double time = 1.0) {
        screen.use_launcher_fonts("psx");
        screen.frame(draw, time);
        screen.frame(draw, time);
        const std::vector<uint8_t> px = screen.frame(draw, time);
        const std::string why = golden_mismatch(name, px, screen.width(), screen.height());
        EXPECT_TRUE(why.empty()) << name << ": " << why;
    }
    void open_manager() {
        const char* const paths[2] = {m->settings.memcard_path[0], m->settings.memcard_path[1]};
        ASSERT_TRUE(card_manager_ui::start(psx_card_service(), paths)) << card_manager_ui::notice;
    }
};

TEST(LauncherCardScreens, SavePanel) {
    CardScreen s(640, 260);
    if (!s.screen.ok()) GTEST_SKIP() << s.screen.error();
    s.check("cards_save_panel", [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 260));
        // NoSavedSettings keeps a stored ImGui layout from moving the window, which exactly fills
        // the 640x260 screen.
        ImGui::Begin("##save", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        panel_save_draw(s.m.get(), &s.th);
        ImGui::End();
    });
}

TEST(LauncherCardScreens, ManagerWithIconsAndTitles) {
    CardScreen s(1100, 720);
    if (!s.screen.ok()) GTEST_SKIP() << s.screen.error();
    s.open_manager();
    // Index 1 is the three-block save with two icon frames.
    card_manager_ui::cards[0].selected = 1;
    s.check("cards_manager", [&] { card_manager_ui::draw(s.m.get()); }, 1.5);
}

TEST(LauncherCardScreens, UnsavedChangesDialog) {
    CardScreen s(1100, 720);
    if (!s.screen.ok()) GTEST_SKIP() << s.screen.error();
    s.open_manager();
    card_manager_ui::cards[0].selected = 0;
    card_manager_ui::copy_selected(0);
    // The copy must have changed the second card's draft, or there would be nothing unsaved for
    // the dialog to warn about.
    ASSERT_TRUE(card_manager_ui::cards[1].dirty) << card_manager_ui::notice;
    card_manager_ui::guard.action = card_manager_ui::kClose;
    card_manager_ui::continue_guard();
    s.check("cards_unsaved_changes", [&] { card_manager_ui::draw(s.m.get()); });
}

}  // namespace
