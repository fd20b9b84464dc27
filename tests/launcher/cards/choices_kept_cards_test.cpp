// The Memory Card Manager on a fresh install: the cards the save panel shows as enabled, whose files
// are not made yet, are made as the panel's New makes them before the manager opens them, so it
// opens on two empty cards; a card switched off stays unmade (its pane keeps its "Unavailable"
// line), and a card file that is there is never touched. This program's own card service, on the
// headless ImGui context, clicking the save panel's button as a player does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/host_bridge/game_info_bridge.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/card_manager.h"
#include "tests/launcher/cards/card_image_writer.h"
#include "tests/launcher/cards/save_panel_click.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

TEST(ChoicesKept, TheCardManagerOnAFreshInstallOpensOnTheEnabledCards) {
    struct Case {
        const char* name;
        bool enabled[2];
        bool card1_there;  // card 1 holds a save before the manager opens
    } cases[] = {
        {"a fresh install, both cards on", {true, true}, false},
        {"card 2 switched off", {true, false}, false},
        {"card 1 already there", {true, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("fresh-cards");
        std::vector<uint8_t> kept = cardtest::blank_card();
        ASSERT_EQ(cardtest::add_save(kept, {"BASCUS-94228KART", "Kart", 1, 1}), 0);
        if (c.card1_there) dir.write_bytes("card1.mcd", kept);
        HolvanLauncherCGameInfo info{};
        ae_fill_psx_launcher_game_info(&info, "Whirlkart", "NTSC-U", 2, 1, 0, 0, 0, nullptr, 0, 0);
        HolvanLauncherCSettings settings{};
        for (int slot = 0; slot < 2; ++slot) {
            std::snprintf(settings.memcard_path[slot], 512, "%s",
                          (dir / ("card" + std::to_string(slot + 1) + ".mcd")).c_str());
            settings.memcard_enabled[slot] = c.enabled[slot] ? 1 : 0;
        }
        auto model = built_model(&settings, &info);
        ASSERT_TRUE(open_manager_from_save_panel(model.get())) << card_manager_ui::notice;
        for (int slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE(slot + 1);
            const cardview::View& v = card_manager_ui::cards[slot];
            const fs::path file = dir / ("card" + std::to_string(slot + 1) + ".mcd");
            if (!c.enabled[slot]) {
                EXPECT_FALSE(fs::exists(file));
                EXPECT_EQ(v.unavailable.rfind("Cannot read " + file.string() + ": ", 0), 0u) << v.unavailable;
                continue;
            }
            EXPECT_TRUE(v.loaded && v.supported && v.unavailable.empty()) << v.unavailable;
            EXPECT_EQ(fs::file_size(file), uintmax_t(HOLVANUI_MEMCARD_SIZE));
            if (slot == 0 && c.card1_there) {
                EXPECT_EQ(read_bytes(file), kept) << "an existing card is never touched";
                EXPECT_EQ(v.card.saves.size(), 1u);
            } else {
                EXPECT_TRUE(v.card.saves.empty()) << "a new card is empty";
            }
        }
        card_manager_ui::shutdown();
    }
}

}  // namespace
