// The whole first run of the whirlkart program, driven by SDL events alone under its own X
// server: setup forced, the wizard takes the card-list disc through the built-in browser and
// keeps VesBIOS, player 1's Cross is bound to K on the controller screen, Play boots the disc, and
// the disc's program lists memory card 1 through the BIOS; keybinds.ini holds the K.
// The card file in the --memcard-dir folder holds one save the test wrote; the listing prints its
// name, and the card file is the same byte for byte afterwards. The save panel offers the memory-card
// manager over the same cards.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/launcher/cards/card_image_writer.h"
#include "tests/launcher_handoff/keybinds_read.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

TEST(LauncherWalkE2E, FirstRunPicksTheDiscAndTheGameListsTheCard) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir("launcher-walk");
    const fs::path exe = dir.path() / "whirlkart";
    fs::copy_file(WHIRLKART_EXE, exe);
    fs::copy(fs::path(WHIRLKART_EXE).parent_path() / "bios", dir.path() / "bios", fs::copy_options::recursive);
    fs::copy(ASSETS_DIR, dir.path() / "assets", fs::copy_options::recursive);
    fs::copy_file(fs::path(CARD_LIST_DISC_DIR) / "game.toml", dir.path() / "game.toml");
    std::vector<uint8_t> card = cardtest::blank_card();
    ASSERT_EQ(cardtest::add_save(card, {"BASCUS-94228KART", "Kart", 1, 1}), 0);
    const fs::path card_file = dir.write_bytes("cards/card1.mcd", card);

    const std::string disc = std::string(CARD_LIST_DISC_DIR) + "/card_list.iso";
    // Each step waits for its item (the built-in browser opens only once the desktop file chooser
    // was found missing), and the run has an X server of its own so no other test's window or
    // pointer can take a scripted click.
    const std::string script = "wait-item:##setup_browse_disc;click-item:##setup_browse_disc;"
                               "wait-item:##builtin_picker_confirm;wait:5;text:" + disc +
                               ";wait:3;click-item:##builtin_picker_confirm;wait-item:##setup_finish;wait:5;"
                               "click-item:##setup_finish;wait:10;"
                               "wait-item:Configure;click-item:Configure;wait-item:bind:1:6:0;click-item:bind:1:6:0;"
                               "wait:3;key:K;wait:3;click-item:< Back;"
                               "wait-item:Browse#1;wait-item:Open Memory Card Manager;wait:2;click-item:##play";
    const std::string run = "cd " + shell_quoted(dir.path().string()) +
                            " && exec env -u PSX_HEADLESS -u PSX_NO_LAUNCHER -u DBUS_SESSION_BUS_ADDRESS "
                            "WHIRLKART_FORCE_SETUP=1 HOME=" + shell_quoted(dir.path().string()) +
                            " LNG_SCRIPT=" + shell_quoted(script) + " " + shell_quoted(exe.string()) +
                            " --launcher --game " + shell_quoted((dir.path() / "game.toml").string()) +
                            " --memcard-dir " + shell_quoted((dir.path() / "cards").string()) +
                            " --exit-at-frame 300 > run.out 2> run.err";
    const std::string cmd = "xvfb-run -a -s '-screen 0 1600x1200x24 -nolisten tcp' sh -c " + shell_quoted(run);
    const int status = std::system(cmd.c_str());
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::string err = read_file(dir.path() / "run.err");
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(err.find("[dbg] no item drawn: ##"), std::string::npos) << err;
    EXPECT_NE(err.find("tty: card list: BASCUS-94228KART"), std::string::npos) << err;
    EXPECT_NE(err.find("tty: card list: 1 saves"), std::string::npos) << err;
    EXPECT_NE(read_file(dir.path() / "disc.cfg").find(disc), std::string::npos);
    // Player 1's Cross is K in the bindings file beside the program, as the game reads it.
    const fs::path keybinds = dir.path() / "keybinds.ini";
    ASSERT_TRUE(fs::exists(keybinds));
    EXPECT_EQ(keybinds_key_of(keybinds, 1, "cross"), 14) << read_file(keybinds);  // SDL_SCANCODE_K
    const std::string after = read_file(card_file);
    EXPECT_TRUE(std::vector<uint8_t>(after.begin(), after.end()) == card) << "the player's card changed";
}

}  // namespace
