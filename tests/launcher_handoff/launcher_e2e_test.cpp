// The whirlkart program run through its launcher under the test display: the launcher's scripted
// Play boots the hello disc in the same process; its scripted quit ends the program at once. The
// program is a copy in a temp folder, so the files it writes beside itself (settings.toml, the
// sidecars, the bindings) go there and vanish with the folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct ChildRun {
    int code = -1;
    std::string out, err;
};

class LauncherEndToEnd : public ::testing::Test {
protected:
    TempDir dir{"launcher-e2e"};
    fs::path exe = dir.path() / "whirlkart";

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
        fs::copy_file(WHIRLKART_EXE, exe);
        fs::copy(fs::path(WHIRLKART_EXE).parent_path() / "bios", dir.path() / "bios", fs::copy_options::recursive);
        fs::copy(ASSETS_DIR, dir.path() / "assets", fs::copy_options::recursive);
        // The run may write the controller mode into game.toml: a copy keeps the build's own.
        fs::copy_file(fs::path(HELLO_DISC_DIR) / "game.toml", dir.path() / "game.toml");
    }

    // `with_disc` false starts without a disc and with the first-run setup forced.
    ChildRun run(const std::string& script, bool with_disc = true) {
        const std::string cmd = "cd " + shell_quoted(dir.path().string()) + " && env -u PSX_HEADLESS -u PSX_NO_LAUNCHER -u DBUS_SESSION_BUS_ADDRESS " +
                                (with_disc ? "" : "WHIRLKART_FORCE_SETUP=1 ") + "HOME=" +
                                shell_quoted(dir.path().string()) + " LNG_SCRIPT=" + shell_quoted(script) + " " +
                                shell_quoted(exe.string()) + " --launcher --game " +
                                shell_quoted((dir.path() / "game.toml").string()) +
                                (with_disc ? " --disc " + shell_quoted(std::string(HELLO_DISC_DIR) + "/hello.iso") : "") +
                                " --exit-at-frame 120 > run.out 2> run.err";
        ChildRun r;
        const int status = std::system(cmd.c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = read_file(dir.path() / "run.out");
        r.err = read_file(dir.path() / "run.err");
        return r;
    }
};

TEST_F(LauncherEndToEnd, PlayBootsTheDiscInTheSameProcess) {
    const ChildRun r = run("wait-item:##play;click-item:##play");
    EXPECT_EQ(r.code, 0) << r.err;
    // The guest's console lines go to standard error.
    EXPECT_NE(r.err.find("tty: hello disc: first line"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tty: hello disc: second line"), std::string::npos);
    EXPECT_NE(read_file(dir.path() / "disc.cfg").find("hello.iso"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.path() / "settings.toml"));
}

TEST_F(LauncherEndToEnd, QuitEndsTheProgram) {
    const ChildRun r = run("quit");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("vessik: launcher closed; exiting."), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("tty:"), std::string::npos);
    EXPECT_EQ(r.out.find("tty:"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "disc.cfg"));
}

TEST_F(LauncherEndToEnd, GameLockedToDigitalPadsKeepsItsGameToml) {
    // Both pads locked to digital: the launcher's multitap-analog answer is not written back.
    const fs::path toml = dir.path() / "game.toml";
    const std::string locked = read_file(toml) + "[controller]\nlock_mode = true\ndefault_mode = \"digital\"\n";
    dir.write("game.toml", locked);
    const ChildRun r = run("quit");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(toml), locked);
}

// No disc and the setup forced: the wizard's disc step opens the built-in browser, the fixture's
// path is typed into its file field, VesBIOS stays, the finish button closes the wizard and Play
// boots the disc.
class LauncherSetupE2E : public LauncherEndToEnd {};

TEST_F(LauncherSetupE2E, FirstRunSetupPicksTheDiscAndPlays) {
    const std::string disc = std::string(HELLO_DISC_DIR) + "/hello.iso";
    const ChildRun r = run("wait-item:##setup_browse_disc;click-item:##setup_browse_disc;wait:5;text:" + disc +
                               ";wait:3;click-item:##builtin_picker_confirm;wait:5;click-item:##setup_finish;wait:10;"
                               "click-item:##play",
                           false);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("[dbg] no item drawn"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tty: hello disc: first line"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tty: hello disc: second line"), std::string::npos);
    EXPECT_NE(read_file(dir.path() / "disc.cfg").find(disc), std::string::npos);
    EXPECT_EQ(read_file(dir.path() / "bios.cfg"), "\n");
}

}  // namespace
