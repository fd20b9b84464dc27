// The game page, the BIOS panel and the first-run setup wizard with its progress modal, drawn on
// the headless ImGui context from a PlayStation host's model, with the built-in browser standing in
// for the desktop dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/shell/launcher_platform.h"
#include "launcher/ui/launcher_bios_panel.h"
#include "launcher/ui/launcher_files.h"
#include "launcher/ui/launcher_game_page.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_setup_wizard.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/settings_view.h"
#include "launcher_model_fixture.h"
#include "launcher_ui_drive.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct Page {
    TempDir dir{"setup-ui"};
    PsxHost host;
    HolvanLauncherCDisc discs[3] = {};
    std::string paths[3];
    std::string config = (dir.path() / "config.ini").string();
    std::unique_ptr<LauncherModel> m;
    enum Screen { GAME, BIOS, SETTINGS, WIZARD, SHELL } screen = GAME;
    // ImGui's log ends with the first top-level window, so each screen draws just one.
    void draw_screen(const LauncherTheme* th) {
        if (screen == WIZARD) {
            draw_setup_wizard_modal(m.get(), th);
            return;
        }
        if (screen == SHELL) {
            draw_ui(m.get(), th, ImGui::GetMainViewport()->Size.x);
            return;
        }
        ImGui::SetNextWindowSize(ImVec2(900, 860));
        ImGui::Begin("page");
        if (screen == GAME) panel_game_draw(m.get(), th);
        else if (screen == SETTINGS) draw_settings(m.get(), *th);
        else panel_system_draw(m.get(), th);
        ImGui::End();
    }
    UiDrive ui;

    fs::path old_cwd = fs::current_path();
    explicit Page(Screen s, int disc_count = 1, float width = 1100, float height = 880)
        : screen(s), ui([this](const LauncherTheme* th) { draw_screen(th); }, width, height) {
        // Finishing the setup writes sidecars into the working and the program folder: both are
        // this case's own, so no other test reads them.
        fs::current_path(dir.path());
        lm_set_program_folder(dir.path().c_str());
        host.info.config_path = config.c_str();
        if (disc_count > 1) {
            for (int i = 0; i < disc_count; ++i) {
                // The roster names files in a folder that is not there: the player's copies are elsewhere.
                paths[i] = (dir.path() / "roster" / ("Game (Disc " + std::to_string(i + 1) + ").cue")).string();
                discs[i] = {i + 1, i == 0 ? "Disc 1" : i == 1 ? "Disc 2" : "Disc 3", paths[i].c_str()};
            }
            host.info.discs = discs;
            host.info.disc_count = disc_count;
        }
        m = built_model(&host.settings, &host.info);
        g_picker = BuiltinPicker{};
    }
    ~Page() {
        g_picker = BuiltinPicker{};
        lm_set_program_folder("");
        fs::current_path(old_cwd);
    }
    std::string file(const char* name) {
        const fs::path p = dir.path() / name;
        std::ofstream(p, std::ios::binary) << std::string(4096, 'd');
        return p.string();
    }
    void setup(bool open = true) {
        m->setup_mode = 1;
        m->setup_wizard_open = open ? 1 : 0;
    }
};

}  // namespace

TEST(GamePage, NoDiscShowsDashesAndOffersTheBuiltInBrowser) {
    Page p(Page::GAME);
    p.ui.show();
    EXPECT_TRUE(p.ui.has("No disc selected"));
    EXPECT_TRUE(p.ui.has("No desktop file picker (zenity/kdialog) found."));
    EXPECT_FALSE(p.ui.has("SCUS"));
    ASSERT_TRUE(p.ui.click("Browse For Disc (built-in)"));
    ASSERT_TRUE(g_picker.is_open);
    EXPECT_FALSE(g_picker.embedded);
    EXPECT_STREQ(g_picker.title, "Select Disc");
    EXPECT_EQ(g_picker.filters.size(), 4u);  // the profile's disc patterns
    builtin_picker_finish(nullptr);           // a cancel changes nothing
    EXPECT_FALSE(p.m->media_selected);
    const std::string disc = p.file("game.cue");
    ASSERT_TRUE(p.ui.click("Browse For Disc"));
    ASSERT_TRUE(g_picker.is_open);
    builtin_picker_finish(disc.c_str());
    EXPECT_TRUE(p.m->media_selected);
    EXPECT_EQ(std::string(p.m->media_path), disc);
    p.ui.show();
    EXPECT_TRUE(p.ui.has("Disc verified"));
    EXPECT_TRUE(p.ui.has("game.cue"));
}

TEST(GamePage, VerdictHeadlineAndRefusal) {
    Page p(Page::GAME);
    launcher_model_set_rom(p.m.get(), p.file("game.bin").c_str());
    struct Case {
        int verdict;
        const char* word;
    } cases[] = {{1, "Disc verified"},
                 {2, "Disc verified (warnings)"},
                 {3, "Disc verification failed"},
                 {0, "Disc not recognized"}};
    for (const Case& c : cases) {
        p.m->disc_verdict = c.verdict;
        p.ui.show();
        EXPECT_TRUE(p.ui.has(c.word)) << c.word;
    }
    p.m->disc_verdict = 3;
    p.m->disc_refused = 1;
    p.ui.show();
    EXPECT_TRUE(p.ui.has("Not the image this build was made from"));
    // A disc fixed before the game started offers no browse button.
    p.m->media_locked = 1;
    p.ui.show();
    EXPECT_TRUE(p.ui.has("This disc was chosen before the game started."));
    EXPECT_FALSE(p.ui.item("Browse For Disc"));
}

// A disc added after the rebuild whose code the build does not hold plays interpreted: the game
// page offers Generate & rebuild for it, which takes that disc. The disc the code was made from
// gets no such offer, and neither does a host without the generator.
TEST(GamePage, ADiscWhoseCodeIsNotCompiledInOffersGenerateAndRebuild) {
    Page p(Page::GAME);
    static int answer;
    static std::string asked, taken;
    p.m->disc_code_native = [](const char* disc) {
        asked = disc;
        return answer;
    };
    p.m->prepare_generate = [](const char* disc, char*, int, char*, int, HolvanLauncherProgressFn, void*) {
        taken = disc;
        return 1;
    };
    p.m->prepare_uses_media = 1;
    p.m->rebuild = [](const char*, char*, int, char*, int, HolvanLauncherProgressFn, void*) { return 1; };
    struct Case {
        int native;
        bool offered;
    } cases[] = {{1, false}, {0, true}, {-1, true}};
    for (const Case& c : cases) {
        answer = c.native;
        const std::string disc = p.file(("disc" + std::to_string(c.native + 1) + ".cue").c_str());
        launcher_model_set_rom(p.m.get(), disc.c_str());
        p.ui.show();
        EXPECT_EQ(asked, disc);
        EXPECT_EQ(p.ui.item("##game_generate"), c.offered) << c.native;
        EXPECT_EQ(p.ui.has("This disc's code is not compiled into this build"), c.offered) << c.native;
    }
    taken.clear();
    ASSERT_TRUE(p.ui.click("##game_generate"));
    for (int i = 0; i < 500 && (p.m->job_running || taken.empty()); ++i) {
        launcher_model_poll_prepare_disc(p.m.get());  // as the launcher's loop does every frame
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(p.m->job_running);
    EXPECT_EQ(taken, std::string(p.m->media_path));
    p.m->prepare_generate = nullptr;
    launcher_model_set_rom(p.m.get(), p.file("another.cue").c_str());
    p.ui.show();
    EXPECT_FALSE(p.ui.item("##game_generate"));
}

TEST(GamePage, MultiDiscGameShowsTheDiscToBoot) {
    Page p(Page::GAME, 3);
    p.ui.show();
    EXPECT_TRUE(p.ui.has("Disc to boot"));
    EXPECT_TRUE(p.ui.has("Browse For Disc 1"));
    Page single(Page::GAME);
    single.ui.show();
    EXPECT_FALSE(single.ui.has("Disc to boot"));
}

TEST(GamePage, ANewDiscNoteIsScrolledIntoTheBody) {
    Page p(Page::SHELL, 1, 800, 440);
    p.ui.show();
    ImGuiWindow* body = ImGuiHeadless::window("body");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->Scroll.y, 0.0f);
    // A disc of another serial: the note appears under the checklist, below the body's bottom.
    p.m->media_selected = 1;
    p.m->disc_verdict = 3;
    p.m->disc_roster_state = 2;
    std::snprintf(p.m->disc_serial, sizeof p.m->disc_serial, "%s", "SLUS-00001");
    for (int i = 0; i < 4; ++i) p.ui.show();
    body = ImGuiHeadless::window("body");
    ASSERT_TRUE(body);
    EXPECT_FALSE(g_disc_note_reveal);
    EXPECT_GT(body->Scroll.y, 0.0f) << "note at " << g_disc_note_top << ".." << g_disc_note_bottom;
}

TEST(BiosPanel, VesBiosRowsAndThePicker) {
    Page p(Page::BIOS);
    p.m->bios_applies = 1;
    p.m->builtin_bios_ok = 1;
    p.ui.show();
    EXPECT_TRUE(p.ui.has("VesBIOS"));
    EXPECT_TRUE(p.ui.has("Use VesBIOS"));
    EXPECT_TRUE(avail_system(p.m.get()));
    ASSERT_TRUE(p.ui.click("Browse##bios"));
    ASSERT_TRUE(g_picker.is_open);
    EXPECT_STREQ(g_picker.title, "Select BIOS file");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_EQ(g_picker.filter_label, "BIOS image (.bin .rom) (.bin, .rom)");
    builtin_picker_finish(nullptr);
    EXPECT_EQ(p.m->settings.bios_path[0], 0);
    p.m->bios_applies = 0;
    EXPECT_FALSE(avail_system(p.m.get()));
}

namespace {
// Refuses every image; "crc.bin" with a reason of its own.
int verify_refuse(const char* path, HolvanLauncherCBiosVerify* out) {
    const std::string p = path;
    out->ok = p.empty();
    if (p.size() >= 7 && p.compare(p.size() - 7, 7, "crc.bin") == 0)
        std::snprintf(out->message, sizeof out->message, "%s", "CRC-32 differs from SCPH-1001.");
    return 1;
}
}  // namespace

// What the model says of the chosen BIOS shows under the row, in the panel and on the Settings page.
TEST(BiosPanel, TheBiosMessageReachesThePlayer) {
    struct Case {
        const char* what;
        bool verifier;
        const char* file;  // picked, or (without a verifier) stored as it stands
        const char* message;
    } cases[] = {
        {"a refused image", true, "bad.bin", "That file is not a usable BIOS."},
        {"a refused image with a reason", true, "crc.bin", "CRC-32 differs from SCPH-1001."},
        {"a file that is gone", false, "/nowhere/scph1001.bin", "BIOS file not found."},
    };
    for (const Case& c : cases) {
        for (const Page::Screen screen : {Page::BIOS, Page::SETTINGS}) {
            SCOPED_TRACE(std::string(c.what) + (screen == Page::BIOS ? " (panel)" : " (settings)"));
            Page p(screen);
            p.m->bios_applies = 1;
            if (c.verifier) {
                p.m->bios_verify = verify_refuse;
                launcher_model_request_bios_path(p.m.get(), p.file(c.file).c_str());
                EXPECT_EQ(p.m->settings.bios_path[0], 0);  // the choice is refused
            } else {
                launcher_model_set_bios_path(p.m.get(), c.file);
            }
            ASSERT_STREQ(p.m->bios_message, c.message);
            p.ui.show();
            EXPECT_TRUE(p.ui.has("Browse")) << p.ui.shown();
            EXPECT_TRUE(p.ui.has(c.message)) << p.ui.shown();
        }
    }
}

TEST(BiosPanel, OptimizeFmvPlaybackWantsADiscAndNoRunningJob) {
    Page p(Page::BIOS);
    p.m->bios_applies = 1;
    p.ui.show();
    EXPECT_FALSE(p.ui.has("Optimize FMV Playback"));  // the host offers no optimisation job
    p.m->pgo_optimize = [](const char*, char*, int, char*, int, HolvanLauncherProgressFn, void*) { return 0; };
    struct Case {
        const char* what;
        bool selected;
        const char* size_text;
        bool job;
        bool asks;
    };
    for (const Case& c : {Case{"no disc", false, "--", false, false},
                          Case{"unreadable disc", true, "--", false, false},
                          Case{"a job runs", true, "700 MB", true, false},
                          Case{"disc, no job", true, "700 MB", false, true}}) {
        p.m->media_selected = c.selected;
        std::snprintf(p.m->media_path, sizeof p.m->media_path, "%s", c.selected ? "/games/game.cue" : "");
        std::snprintf(p.m->media_size_text, sizeof p.m->media_size_text, "%s", c.size_text);
        p.m->job_running = c.job;
        p.m->pgo_confirm_pending = 0;
        p.ui.show();
        EXPECT_TRUE(p.ui.has("Train this PC on the intro FMV")) << c.what;
        ASSERT_TRUE(p.ui.item("Optimize FMV Playback")) << c.what;
        p.ui.click("Optimize FMV Playback");
        EXPECT_EQ(p.m->pgo_confirm_pending != 0, c.asks) << c.what;
    }
    p.m->job_running = 0;
}

TEST(SetupWizard, MediaPageWithoutToolchainNeedsADisc) {
    Page p(Page::WIZARD);
    p.setup();
    p.ui.show();
    EXPECT_TRUE(p.ui.has("Setup required")) << p.ui.shown();
    EXPECT_TRUE(p.ui.has("1. Disc image"));
    EXPECT_FALSE(p.ui.has("Back"));
    EXPECT_TRUE(p.ui.has("Continue to launcher"));
    // The dumping tool's page goes through the opener.
    static std::string opened;
    opened.clear();
    launcher_set_url_opener([](const char* url) {
        opened = url;
        return 1;
    });
    ASSERT_TRUE(p.ui.click("Open redumper"));
    launcher_set_url_opener(nullptr);
    EXPECT_EQ(opened.rfind("https://", 0), 0u) << opened;
    // Browse opens the browser inside the wizard; the picked disc comes back to the page.
    ASSERT_TRUE(p.ui.click("##setup_browse_disc"));
    ASSERT_TRUE(g_picker.is_open);
    EXPECT_TRUE(g_picker.embedded);
    p.ui.show();
    EXPECT_TRUE(p.ui.has("Built-in browser"));
    EXPECT_EQ(ImGuiHeadless::window("First-run setup")->Size.x, 720.0f);
    builtin_picker_finish(p.file("track.BIN").c_str());
    p.ui.show();
    EXPECT_TRUE(p.ui.has("You picked a track image (.BIN)."));
    ASSERT_TRUE(p.ui.click("##setup_finish"));
    EXPECT_FALSE(p.m->setup_wizard_open);
    EXPECT_TRUE(fs::exists(p.dir.path() / "disc.cfg"));
}

TEST(SetupWizard, QuitEndsWithoutFinishing) {
    Page p(Page::WIZARD);
    p.setup();
    p.ui.show();
    ASSERT_TRUE(p.ui.click("Quit"));
    EXPECT_EQ(p.m->exit_code, 2);
    EXPECT_TRUE(p.m->setup_wizard_open);
}

TEST(SetupWizard, ToolchainStepThenBack) {
    Page p(Page::WIZARD);
    p.setup();
    p.m->toolchain_required = 1;
    p.m->setup_step = 0;
    p.m->toolchain_auto_download = 0;
    p.ui.show();
    EXPECT_TRUE(p.ui.has("Build tools"));
    EXPECT_TRUE(p.ui.has("(none selected)"));
    p.m->toolchain_ready = 1;
    ASSERT_TRUE(p.ui.click("Next##tc_next"));
    EXPECT_EQ(p.m->setup_step, 1);
    p.ui.show();
    EXPECT_TRUE(p.ui.has("1. Disc image"));
    ASSERT_TRUE(p.ui.click("Back"));
    EXPECT_EQ(p.m->setup_step, 0);
}

TEST(SetupWizard, ConfirmOnlyWithBiosShowsTheConfirmButton) {
    Page p(Page::WIZARD);
    p.setup();
    p.m->bios_applies = 1;
    p.m->builtin_bios_ok = 1;
    p.m->bios_ok = 1;
    p.m->prepare_disc = [](const char*, char*, int, char*, int) { return 0; };
    p.ui.show();
    EXPECT_TRUE(p.ui.has("Confirm BIOS and Disc"));
    EXPECT_TRUE(p.ui.has("1. PlayStation BIOS (optional)"));
    EXPECT_TRUE(p.ui.has("2. Disc image"));
    EXPECT_FALSE(p.ui.has("Generate from disc"));
    // The BIOS picker also runs inside the wizard.
    ASSERT_TRUE(p.ui.click("Browse BIOS##setup"));
    EXPECT_TRUE(g_picker.embedded);
    EXPECT_STREQ(g_picker.title, "Select PlayStation BIOS");
    builtin_picker_finish(nullptr);
}

TEST(SetupWizard, GenerateStepWantsAVerifiedDisc) {
    Page p(Page::WIZARD);
    p.setup();
    p.m->setup_requires_generate = 1;
    p.m->prepare_disc = [](const char*, char*, int, char*, int) { return 0; };
    p.ui.show();
    EXPECT_TRUE(p.ui.has("2. Generate from disc") || p.ui.has("1. Generate from disc") || p.ui.has("Generate from disc"));
    EXPECT_FALSE(p.ui.item("##setup_finish"));  // generation finishes the setup by itself
}

// The disc chosen in step 2 is the one Generate & rebuild takes (no second browser), once the
// launcher has verified it and not refused it; on a 1280 x 800 screen, and on a lower one whose
// dialog must scroll, the step and its button are in view without scrolling, however long the
// steps above it grow (the track-image warning).
TEST(SetupWizard, GenerateTakesTheChosenDiscAndStaysInView) {
    for (const float h : {800.0f, 560.0f}) {
        Page p(Page::WIZARD, 1, 1280, h);
        p.setup();
        p.m->setup_requires_generate = 1;
        p.m->prepare_uses_media = 1;
        static std::string taken;
        taken.clear();
        p.m->prepare_generate = [](const char* disc, char*, int, char*, int, HolvanLauncherProgressFn, void*) {
            taken = disc;
            return 1;
        };
        p.ui.show();
        EXPECT_TRUE(p.ui.has("2. Generate from disc")) << p.ui.shown();
        EXPECT_FALSE(p.ui.item("##setup_prepare")) << "no disc yet";
        const std::string disc = p.file("track.BIN");
        launcher_model_set_rom(p.m.get(), disc.c_str());
        p.m->disc_verdict = 3;
        p.ui.show();
        EXPECT_FALSE(p.ui.item("##setup_prepare")) << "a refused disc";
        p.m->disc_verdict = 1;
        p.ui.show();
        p.ui.show();
        EXPECT_TRUE(p.ui.has("You picked a track image (.BIN)."));
        const ImGuiWindow* w = ImGuiHeadless::window("First-run setup");
        ASSERT_NE(w, nullptr);
        float x = 0, y = 0;
        ASSERT_TRUE(p.ui.item("##setup_prepare", &x, &y)) << h;
        EXPECT_LT(y + 16, w->InnerClipRect.Max.y) << "the button at " << y << " is below the dialog's edge on a " << h
                                                  << "-line screen";
        if (const ImGuiWindow* body = ImGuiHeadless::window("##setup_body")) {
            EXPECT_GT(y, body->InnerClipRect.Max.y) << "the button lies in the scrolled part";
        }
        ASSERT_TRUE(p.ui.click("##setup_prepare"));
        EXPECT_FALSE(g_picker.is_open) << "no second browser";
        for (int i = 0; i < 500 && (p.m->job_running || taken.empty()); ++i) {
            launcher_model_poll_prepare_disc(p.m.get());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(taken, disc) << h;
    }
}

TEST(SetupWizard, ThreeDiscsAndFindOtherDiscs) {
    Page p(Page::WIZARD, 3);
    p.setup();
    p.ui.show();
    EXPECT_TRUE(p.ui.has("1. Disc images (3)"));
    EXPECT_TRUE(p.ui.has("0 of 3 located")) << p.ui.shown();
    EXPECT_TRUE(p.ui.has("- all discs are required."));
    EXPECT_EQ(launcher_model_discs_ready_count(p.m.get()), 0);
    // One disc located enables the search, which finds its siblings by name.
    std::string mine[3];
    for (int i = 0; i < 3; ++i) mine[i] = p.file(("Game (Disc " + std::to_string(i + 1) + ").cue").c_str());
    ASSERT_TRUE(p.ui.click("Browse##disc0"));
    EXPECT_TRUE(g_picker.embedded);
    EXPECT_EQ(g_picker.filters.size(), 6u);
    builtin_picker_finish(mine[0].c_str());
    p.ui.show();
    EXPECT_EQ(launcher_model_discs_ready_count(p.m.get()), 1) << p.ui.shown();
    ASSERT_TRUE(p.ui.click("Find other discs"));
    p.ui.show();
    EXPECT_EQ(launcher_model_discs_ready_count(p.m.get()), 3);
    EXPECT_TRUE(p.ui.has("Located 2 more disc image(s).")) << p.ui.shown();
    EXPECT_TRUE(p.ui.has("3 of 3 located"));
}

TEST(SetupWizard, ProgressModalWhileAJobRuns) {
    Page p(Page::WIZARD);
    p.setup();
    p.m->job_running = 1;  // the modal only reads the flag; no worker is started
    p.m->job_progress = -1;
    p.ui.show();
    EXPECT_TRUE(p.ui.has("Setup"));
    EXPECT_TRUE(p.ui.has("Please wait — Whirlkart is working. Do not close this window."));
    EXPECT_TRUE(p.ui.has("Working…"));
    EXPECT_FALSE(p.ui.has("First-run"));
    p.m->job_running = 0;
}

TEST(SetupWizard, StatusLineIsCutInsideTwoLinesAtCharacters) {
    // One character is 10 units wide, a line holds 10: two lines hold 20 characters.
    const auto measure = [](const char* text, float wrap) {
        size_t chars = 0;
        for (const char* c = text; *c; ++c)
            if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++chars;
        const float lines = float((chars * 10 + size_t(wrap) - 1) / size_t(wrap));
        return lines * 10.0f;
    };
    EXPECT_EQ(setup_status_fit("short", 100, 20, measure), "short");
    const std::string many = std::string(40, 'a');
    const std::string cut = setup_status_fit(many.c_str(), 100, 20, measure);
    EXPECT_EQ(cut, std::string(19, 'a') + "\xE2\x80\xA6");
    std::string wide;
    for (int i = 0; i < 30; ++i) wide += "\xC3\x84";
    const std::string cut2 = setup_status_fit(wide.c_str(), 100, 20, measure);
    ASSERT_GE(cut2.size(), 3u);
    EXPECT_EQ(cut2.substr(cut2.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ((cut2.size() - 3) % 2, 0u);  // never half a character
    EXPECT_EQ(cut2.size() - 3, 38u);
}

TEST(SetupWizard, PlatformNamesIgnoreCase) {
    EXPECT_TRUE(setup_plat_contains_ci("Sony PlayStation", "PLAYSTATION"));
    EXPECT_TRUE(setup_plat_contains_ci("gba", "GBA"));
    EXPECT_FALSE(setup_plat_contains_ci("", "PSX"));
    EXPECT_FALSE(setup_plat_contains_ci(nullptr, "PSX"));
}

// On a 1280 x 720 or 1280 x 800 screen the first-run dialog keeps its buttons inside it, where a
// click takes them, however long its page grows (three discs and a note on the track image).
TEST(LauncherFits, TheFirstRunDialogKeepsItsButtonsInView) {
    for (const float h : {720.0f, 800.0f}) {
        Page p(Page::WIZARD, 3, 1280, h);
        p.setup();
        p.ui.show();
        launcher_model_set_disc_path(p.m.get(), 0, p.file("track.BIN").c_str());
        p.ui.show();
        const ImGuiWindow* w = ImGuiHeadless::window("First-run setup");
        ASSERT_NE(w, nullptr);
        EXPECT_LE(w->Pos.y + w->Size.y, h) << h;
        for (const char* label : {"Find other discs", "Quit"}) {
            float x = 0, y = 0;
            ASSERT_TRUE(p.ui.item(label, &x, &y)) << label;
            EXPECT_LT(y + 17, w->InnerClipRect.Max.y) << label << " at " << y << " below the dialog's edge on a " << h
                                                      << "-line screen";
        }
        ASSERT_TRUE(p.ui.click("Quit"));
        EXPECT_EQ(p.m->exit_code, 2) << h;
    }
}

// A window that its window manager framed after placing it is moved back inside the usable area,
// and shrunk to what the area holds.
TEST(LauncherFits, AFrameIsKeptInsideTheUsableArea) {
    const struct {
        int x, y, w, h;              // the window as placed
        int top;                     // the frame's title bar
        int want_x, want_y, want_w, want_h;
    } kCases[] = {
        {90, 16, 1100, 768, 43, 90, 43, 1100, 757},   // placed before the frame existed
        {90, 60, 1100, 600, 30, 90, 60, 1100, 600},   // inside: left alone
        {-40, 500, 1400, 900, 30, 0, 30, 1280, 770},  // too large: shrunk and moved in
    };
    for (const auto& c : kCases) {
        int x = c.x, y = c.y, w = c.w, h = c.h;
        launcher_platform_fit_frame(0, 0, 1280, 800, c.top, 0, 0, 0, &x, &y, &w, &h);
        EXPECT_EQ(x, c.want_x);
        EXPECT_EQ(y, c.want_y);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
}

namespace {

int fake_pgo(const char*, char*, int, char*, int, HolvanLauncherProgressFn, void*) { return 1; }

// "Optimize FMV Playback" asks first: the confirmation is drawn, Cancel closes it, and "Start
// training" goes to the model's accept (which, without a disc, says so instead of starting).
TEST(PgoConfirm, TheOptimizeButtonAsksBeforeTraining) {
    Page p(Page::SHELL);
    p.m->pgo_optimize = fake_pgo;
    for (const char* answer : {"Cancel", "Start training"}) {
        SCOPED_TRACE(answer);
        launcher_model_request_pgo_optimize(p.m.get());
        ASSERT_EQ(p.m->pgo_confirm_pending, 1);
        p.ui.show();
        EXPECT_TRUE(p.ui.has("Optimize FMV Playback?"));
        EXPECT_TRUE(p.ui.has("Expect several minutes."));
        ASSERT_TRUE(p.ui.click(answer));
        p.ui.show();
        EXPECT_EQ(p.m->pgo_confirm_pending, 0);
        EXPECT_FALSE(p.ui.has("Optimize FMV Playback?"));
        EXPECT_EQ(std::string(p.m->job_error),
                  std::string(answer) == "Cancel" ? "" : "Select a disc image before optimizing FMV.");
        EXPECT_EQ(p.m->job_running, 0);
    }
}

}  // namespace

namespace {
// "" is VesBIOS; a name ending "new.bin" is a retail image this build must prepare first.
int verify_new_needs_preparing(const char* path, HolvanLauncherCBiosVerify* out) {
    const std::string p = path;
    out->ok = p.size() < 7 || p.compare(p.size() - 7, 7, "new.bin") != 0;
    out->needs_prepare = !out->ok;
    return 1;
}
int rebuild_never_runs(const char*, char*, int, char*, int, HolvanLauncherProgressFn, void*) { return 0; }
}  // namespace

// Picking a retail BIOS that is not built in asks first; each answer closes the question.
TEST(BiosSwitch, ARetailBiosToPrepareAsksFirst) {
    struct Case {
        const char* answer;
        bool setup;
        const char* bios_after;  // file name, "" VesBIOS
        bool wizard;
    } cases[] = {
        {"Cancel", false, "old.bin", false},
        {"Use VesBIOS", false, "", false},
        {"Generate & rebuild…", false, "old.bin", false},  // nothing to rebuild with: the trial goes back
        {"Generate & rebuild…", true, "old.bin", true},    // in setup the wizard takes over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.setup ? " in setup" : ""));
        Page p(Page::SHELL);
        p.m->bios_applies = 1;
        p.m->bios_verify = verify_new_needs_preparing;
        p.m->setup_mode = c.setup ? 1 : 0;
        p.m->rebuild = rebuild_never_runs;
        const std::string disc = p.file("game.cue");
        launcher_model_set_rom(p.m.get(), disc.c_str());
        p.m->disc_verdict = 1;
        const std::string old_bios = p.file("old.bin"), new_bios = p.file("new.bin");
        launcher_model_request_bios_path(p.m.get(), old_bios.c_str());
        ASSERT_STREQ(p.m->settings.bios_path, old_bios.c_str());
        launcher_model_request_bios_path(p.m.get(), new_bios.c_str());
        ASSERT_EQ(p.m->bios_confirm_pending, 1);
        p.ui.show();
        EXPECT_TRUE(p.ui.has("Switch BIOS?"));
        EXPECT_TRUE(p.ui.has(new_bios));
        ASSERT_TRUE(p.ui.click(c.answer));
        p.ui.show();
        EXPECT_FALSE(p.ui.has("Switch BIOS?"));
        EXPECT_EQ(p.m->bios_confirm_pending, 0);
        EXPECT_EQ(p.m->bios_pending_path[0], 0);
        EXPECT_STREQ(p.m->settings.bios_path, c.bios_after[0] ? old_bios.c_str() : "");
        EXPECT_EQ(p.m->setup_wizard_open != 0, c.wizard);
    }
}

// "Generate & rebuild…" stays disabled, and says why, without a build operation or a disc.
TEST(BiosSwitch, GenerateNeedsABuildAndADisc) {
    for (const bool build : {false, true}) {
        SCOPED_TRACE(build ? "with a build, no disc" : "without a build");
        Page p(Page::SHELL);
        p.m->bios_applies = 1;
        p.m->bios_verify = verify_new_needs_preparing;
        if (build) p.m->rebuild = rebuild_never_runs;
        const std::string new_bios = p.file("new.bin");
        launcher_model_request_bios_path(p.m.get(), new_bios.c_str());
        ASSERT_EQ(p.m->bios_confirm_pending, 1);
        p.ui.show();
        p.ui.hover("Generate & rebuild…");
        EXPECT_TRUE(p.ui.has(build ? "Select a disc image first" : "Generate is unavailable (project/SDK not found)."))
            << p.ui.shown();
        ASSERT_TRUE(p.ui.click("Generate & rebuild…"));
        p.ui.show();
        EXPECT_TRUE(p.ui.has("Switch BIOS?"));
        EXPECT_EQ(p.m->bios_confirm_pending, 1);
    }
}
