// The in-game save-state menu through the whole program: `whirlkart --headless` on the save-state
// test disc with an input script and --capture-size 640x480, so the stored frames are the window
// picture with its overlays. Select + R1 opens the menu (the frame is the menu's picture, pixel for
// pixel), Right, Right, Square saves slot 3; later Select + R1 and Cross load it, and the frames
// that follow are those that followed the save. Select + L3 shows the fallback runtime menu. The WAV
// holds 4 bytes per sample frame.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/runtime_ui_render.h"
#include "runtime/ui/savestate_menu_image.h"
#include "tests/state/program_install.h"
#include "tests/support/test_files.h"

namespace {

// Rows from here down are below the notice box (at most 64 rows at 8, 8), so a notice shown after the
// save or the load does not tell their frames apart.
constexpr size_t kBelowNotice = 80;

// A frame file as 640 x 480 RGB (only the rows below the notice box with `below_notice`).
std::optional<std::vector<uint8_t>> frame_rgb(const ProgramInstall& app, int k, bool below_notice = false) {
    char name[40];
    std::snprintf(name, sizeof name, "frames/frame_%06d.png", k);
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load((app / name).c_str(), &w, &h, &n, 3);
    if (!px) return std::nullopt;
    const size_t skip = below_notice ? kBelowNotice * size_t(w) * 3 : 0;
    std::vector<uint8_t> rgb(px + skip, px + size_t(w) * size_t(h) * 3);
    stbi_image_free(px);
    if (w != 640 || h != 480) return std::nullopt;
    return rgb;
}

TEST(CaptureScript, TheSaveStateMenuSavesAndLoadsThroughThePadScript) {
    ProgramInstall app(STATE_CHURN_DISC_DIR);
    app.dir().write("script.txt",
                    "# open the save-state menu (Select + R1), two slots on, save\n"
                    "30 SELECT R1\n34 -\n38 RIGHT\n40 -\n44 RIGHT\n46 -\n50 SQUARE\n52 -\n"
                    "# open it again: the slot is still selected; load\n"
                    "110 SELECT+R1\n114 -\n118 CROSS\n120 -\n"
                    "# the fallback runtime menu (Select + L3); the run ends while it is open\n"
                    "160 SELECT L3\n164 -\n");
    const ProgramRun r = app.run("menus", "",
                                 "--capture-out frames --capture-size 640x480 --capture-from 30 --capture-to 175 "
                                 "--capture-wav out.wav "
                                 "--input-script script.txt");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("savestate: SAVED slot 2 @"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("savestate: LOADED slot 2 -> resuming"), std::string::npos) << r.err;

    // While the menu is open the picture is the menu's, as the menu draws it with slot 1 chosen.
    psx_savestate_menu_set_state(1, 0);
    const uint32_t* menu = nullptr;
    int mw = 0, mh = 0;
    ASSERT_EQ(psx_savestate_menu_overlay_image(&menu, &mw, &mh), 1);
    ASSERT_EQ(mw, 640);
    ASSERT_EQ(mh, 480);
    const std::optional<std::vector<uint8_t>> open = frame_rgb(app, 33);
    ASSERT_TRUE(open);
    size_t differ = 0;
    for (size_t i = 0; i < size_t(mw) * size_t(mh); ++i)
        differ += (*open)[i * 3] != uint8_t(menu[i] >> 16) || (*open)[i * 3 + 1] != uint8_t(menu[i] >> 8) ||
                  (*open)[i * 3 + 2] != uint8_t(menu[i]);
    EXPECT_EQ(differ, 0u) << "pixels of frame 33 unlike the menu's picture";

    // After the load the picture is one shown after the save, and so are the frames after it.
    const int after_load = 135;
    const std::optional<std::vector<uint8_t>> probe = frame_rgb(app, after_load, true);
    ASSERT_TRUE(probe);
    int match = -1;
    for (int k = 55; k < 110 && match < 0; ++k)
        if (frame_rgb(app, k, true) == probe) match = k;
    ASSERT_GE(match, 0) << "frame " << after_load << " was never shown after the save";
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(frame_rgb(app, after_load + i, true), frame_rgb(app, match + i, true)) << i;
    EXPECT_NE(frame_rgb(app, after_load + 1, true), frame_rgb(app, after_load, true));  // the picture moves

    // The fallback runtime menu covers the picture with its own, as it draws it at its section list
    // for a single-disc game with the host's settings; the guest stands still behind it.
    static const RuntimeMenuHost kHost = {nullptr, [](void*, int, int* out) { return *out = 0, 1; },
                                          [](void*, int, int) { return 0; }, nullptr};
    holvan_runtime_ui_set_theme_source(launcher_theme_for_game);
    psx_runtime_menu_set_host(&kHost);
    psx_runtime_menu_init();
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    const uint32_t* fallback = nullptr;
    ASSERT_EQ(psx_runtime_menu_overlay_image(&fallback, &mw, &mh), 1);
    const std::optional<std::vector<uint8_t>> shown = frame_rgb(app, 170);
    ASSERT_TRUE(shown);
    differ = 0;
    for (size_t i = 0; i < size_t(mw) * size_t(mh); ++i)
        differ += (*shown)[i * 3] != uint8_t(fallback[i] >> 16) || (*shown)[i * 3 + 1] != uint8_t(fallback[i] >> 8) ||
                  (*shown)[i * 3 + 2] != uint8_t(fallback[i]);
    EXPECT_EQ(differ, 0u) << "pixels of frame 170 unlike the fallback menu's picture";
    EXPECT_EQ(frame_rgb(app, 175), shown);
    psx_runtime_menu_reset();
    holvan_runtime_ui_set_theme_source(nullptr);

    // The WAV's data length is 4 bytes per sample frame recorded.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("audio_samples=([0-9]+) "))) << r.out;
    const unsigned long samples = std::stoul(m[1]);
    EXPECT_GT(samples, 0u);
    const std::vector<uint8_t> wav = read_bytes(app / "out.wav");
    ASSERT_GE(wav.size(), 44u);
    const uint32_t data = uint32_t(wav[40]) | wav[41] << 8 | wav[42] << 16 | uint32_t(wav[43]) << 24;
    EXPECT_EQ(data, 4 * samples);
    EXPECT_EQ(wav.size(), 44u + data);
}

}  // namespace
