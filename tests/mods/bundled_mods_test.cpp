// The mod packages the product ships beside the program: every manifest reads, every plugin the
// program registers is declared by one of them, the Mods screen lists each package with its
// feature, and a feature enabled there acts in the next run of the whole program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "runtime/mods/mod_runtime.h"
#include "tests/debug/loopback_client.h"
#include "tests/mods/bundled_mods_screen.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using bundled_mods::kBundled;

// The game's modules and the runtime's built-in plugins, by package.
const std::set<std::string> kPackages = {
    "wkrt.widescreen",           "wkrt.challenge",
    "wkrt.zoom",                 "psx.enhancement.cd-speed",
    "psx.enhancement.fast-loading", "psx.enhancement.8mb-ram",
    "psx.enhancement.bezel",     "psx.enhancement.hd-textures",
    "psx.feature.debug-server",  "psx.feature.replays",
};

// Turns the wait status into one number, as shells do: the exit code, or 128 plus the signal
// number when a signal ended the command, so signal 9 gives 137.
int run(const std::string& cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(BundledMods, EveryShippedManifestReadsAndEveryRegisteredPluginIsDeclared) {
    TempDir dir;
    const int code = run("cd " + shell_quoted(dir.path().string()) + " && " +
                         shell_quoted(install_program(WHIRLKART_EXE, dir / "app").string()) +
                         " --audit-mod-plugins " + shell_quoted(kBundled.string()) + " > audit.out 2>&1");
    const std::string out = read_file(dir / "audit.out");
    EXPECT_EQ(code, 0) << out;
    // The count comes from kPackages, ten entries here, so a package added to the shipped folder
    // must be added to that set too.
    EXPECT_NE(out.find("mod plugin audit: " + std::to_string(kPackages.size()) + " manifest(s)"), std::string::npos)
        << out;
    EXPECT_NE(out.find("mod plugin audit: PASS"), std::string::npos) << out;
}

TEST(BundledMods, TheModsScreenListsThemAndAFeatureEnabledThereActsInTheNextRun) {
    TempDir dir("vessik-bundled");
    const HolvanLauncherCModProvider* mods = bundled_mods::screen(dir.path());
    // screen() has already reported the reason for a null; stopping here keeps the calls below
    // from going through it.
    ASSERT_NE(mods, nullptr);

    std::set<std::string> listed;
    for (int i = 0; i < mods->package_count(mods->user_data); ++i) {
        HolvanLauncherCModPackage p{};
        ASSERT_EQ(mods->package_get(mods->user_data, i, &p), 1);
        listed.insert(p.id);
        EXPECT_FALSE(p.enabled) << p.id << ": nothing ships switched on";
        EXPECT_FALSE(p.removable) << p.id << ": a shipped package cannot be removed";
    }
    EXPECT_EQ(listed, kPackages);
    // A set, so a package with several features counts once; the comparison then demands at least
    // one feature from each package and none from an unknown one.
    std::set<std::string> with_feature;
    for (int i = 0; i < mods->feature_count(mods->user_data); ++i) {
        HolvanLauncherCModFeature f{};
        ASSERT_EQ(mods->feature_get(mods->user_data, i, &f), 1);
        EXPECT_FALSE(f.hidden) << f.package_id << "/" << f.id;
        with_feature.insert(f.package_id);
    }
    EXPECT_EQ(with_feature, kPackages);

    // The player switches the debug server on; the next start, without any switch of its own,
    // serves requests.
    ASSERT_EQ(mods->feature_enable(mods->user_data, "psx.feature.debug-server", "debug-server", 1), 1)
        << mods->error(mods->user_data);
    // The program goes beside the mods folder that the enabled feature was just saved under, so
    // this run starts from that choice.
    link_or_copy(WHIRLKART_EXE, dir / "whirlkart");
    const int port = loopback_free_port();
    // std::system blocks until the program ends, so it runs on a thread while the test talks to
    // it. PSX_DEBUG_SERVER is removed so the environment cannot influence the result, and the 30
    // second timeout bounds the join. No assertion that returns early may stand between here and
    // the join: destroying a joinable thread terminates the process.
    std::thread program([&] {
        run("cd " + shell_quoted(dir.path().string()) + " && exec env -u DISPLAY -u PSX_DEBUG_SERVER timeout 30 " +
            "./whirlkart --headless --no-launcher --bios " + shell_quoted(VESBIOS_IMAGE_FILE) + " --game " +
            shell_quoted(std::string(STATE_CHURN_DISC_DIR) + "/game.toml") + " --disc " +
            shell_quoted(std::string(STATE_CHURN_DISC_DIR) + "/state_churn.iso") + " --debug-port " +
            std::to_string(port) + " > run.out 2> run.err");
    });
    std::string pong;
    // Up to 300 tries with a 100 ms pause, about 30 seconds, while the program starts. A failed
    // exchange clears the text so that a partial answer is not taken for a pong.
    for (int i = 0; i < 300 && pong.find("\"pong\":true") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!loopback_exchange(port, "{\"cmd\":\"ping\",\"id\":1}\n", &pong, 5)) pong.clear();
    }
    std::string reply;
    // Asks the program to end instead of running into its timeout. The result is ignored: if the
    // server never came up, the join just waits for the timeout.
    loopback_exchange(port, "{\"cmd\":\"quit\",\"id\":2}\n", &reply, 5);
    program.join();
    // Checked only after the join, so the output files shown on failure are complete.
    EXPECT_NE(pong.find("\"pong\":true"), std::string::npos)
        << read_file(dir / "run.out") << read_file(dir / "run.err");
}

}  // namespace
