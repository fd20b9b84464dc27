// The folder the program is started from gets only the run's own reports, each whole: a freeze dump
// is a whole JSON document of bounded size or no file at all, and one line says where it went; a
// slow stretch that the machine caused (the emulation thread held off the processor) is no wedge
// and leaves no dump; the launcher's netplay file lies in the save folder's netplay folder. The
// freeze writer runs in this process in a folder of the test's own; the launcher hand-off runs
// against a stand-in for the launcher's window; the whole program runs headless for a dump of a
// full write trace.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "launcher/capi/launcher_capi.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/netplay_host_modal.h"
#include "runtime/core/frame_count.h"
#include "runtime/debug/freeze_dump_policy.h"
#include "runtime/debug/freeze_heartbeat.h"
#include "runtime/host/command_line.h"
#include "runtime/host/launcher_handoff.h"
#include "runtime/host/session.h"
#include "runtime/platform/fault.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// What the hand-off had named as the network settings file when the launcher's window opened.
std::string g_settings_file_at_window;
fs::path g_exe_dir;

}  // namespace

extern "C" int32_t __wrap_holvan_launcher_run_window(const char*, HolvanLauncherCSettings*,
                                                     const HolvanLauncherCGameInfo*, const char*, const char*,
                                                     char* out, size_t out_size) {
    g_settings_file_at_window = np_network_settings_path();
    if (out_size) out[0] = '\0';
    return 1;  // the player closed the launcher
}

// platform_executable_dir() under its C++ symbol name, which the link routes here.
extern "C" std::filesystem::path __wrap__Z23platform_executable_dirB5cxx11v() { return g_exe_dir; }

namespace {

struct InDir {
    fs::path was = fs::current_path();
    explicit InDir(const fs::path& d) { fs::current_path(d); }
    ~InDir() { fs::current_path(was); }
};

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename());
    return found;
}

TEST(WorkingFolderClean, AFreezeDumpIsWholeOrAbsentAndOneLineSaysWhereItWent) {
    TempDir dir("working-folder");
    InDir in(dir.path());
    HeartbeatSample s{};
    s.wall = 4242;
    const uint32_t seq = freeze_dump_sequence();
    const std::string name = "psx_freeze_dump_psx-runtime_4242_" + std::to_string(seq) + ".json";
    testing::internal::CaptureStderr();
    ASSERT_EQ(freeze_dump_write(&s, kWedgeRequested), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{name}) << "one file, no temporary beside it";
    const json dump = json::parse(read_file(dir / name), nullptr, false);
    ASSERT_FALSE(dump.is_discarded());
    EXPECT_EQ(dump["wedge_kind_name"], "requested");
    EXPECT_EQ(said, "vessik: freeze dump (requested) written to " + (fs::current_path() / name).string() + "\n");

    // A dump that cannot be moved into place (a folder holds its name) leaves nothing behind.
    const std::string blocked = "psx_freeze_dump_psx-runtime_4242_" + std::to_string(seq + 1) + ".json";
    fs::create_directory(dir / blocked);
    testing::internal::CaptureStderr();
    EXPECT_EQ(freeze_dump_write(&s, kWedgeRequested), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a dump that was not written is not announced";
    EXPECT_TRUE(fs::is_directory(dir / blocked));
    EXPECT_EQ(files_in(dir.path()).size(), 2u) << "no temporary file is left";
}

TEST(WorkingFolderClean, AWindowIsTheMachinesWhenTheEmulationThreadRanUnderHalfOfIt) {
    struct Case {
        uint64_t wall_ms, cpu_ns;
        int starved;
    } cases[] = {
        {2000, 1900000000ull, 0},  // busy all along: the program's own slowness
        {2000, 1000000000ull, 0},  // half: still the program's
        {2000, 999000000ull, 1},   // less than half: held off
        {2000, 1000000ull, 1},
        {0, 1000000ull, 0},  // unknown figures judge nothing
        {2000, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(freeze_window_starved(c.wall_ms, c.cpu_ns), c.starved) << c.wall_ms << " ms, " << c.cpu_ns << " ns";
}

// Slow frames (a frame every fourth tick) for 25 heartbeat ticks, 100 ms apart, with this thread as
// the emulation thread: sleeping between the ticks (held off the processor) leaves no dump; busy
// between them (the program's own slowness) makes the slow-frames dump the policy grants.
TEST(WorkingFolderClean, SlowFramesWhileTheMachineHeldTheGameBackLeaveNoDump) {
    static const bool once = (platform_capture_set_target(), true);
    (void)once;
    struct Case {
        const char* name;
        bool busy;
        int dumps;
    } cases[] = {{"held off", false, 0}, {"busy", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("working-folder");
        InDir in(dir.path());
        freeze_heartbeat_reset_for_tests();
        uint64_t cpu_before = 0, cpu_after = 0;
        platform_capture_target_cpu_ns(&cpu_before);
        const auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        for (int tick = 0; tick < 25; ++tick) {
            if (tick % 4 == 0) ++s_frame_count;
            heartbeat_write();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            if (c.busy)
                while (std::chrono::steady_clock::now() < until) {
                }
            else
                std::this_thread::sleep_until(until);
        }
        testing::internal::GetCapturedStderr();
        platform_capture_target_cpu_ns(&cpu_after);
        const double wall_ns =
            double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        if (c.busy && double(cpu_after - cpu_before) < 0.75 * wall_ns)
            GTEST_SKIP() << "the machine gave this thread too little of the processor to show a busy program";
        size_t dumps = 0;
        for (const fs::path& f : files_in(dir.path())) dumps += f.string().rfind("psx_freeze_dump_", 0) == 0;
        EXPECT_EQ(dumps, size_t(c.dumps));
        if (c.dumps) {
            EXPECT_EQ(freeze_heartbeat_last_wedge_kind(), uint32_t(kWedgeSlowFrames));
        }
    }
    freeze_heartbeat_reset_for_tests();
}

// The whole program with a full write trace: the requested dump stays small and parses.
TEST(WorkingFolderClean, ADumpOfAFullWriteTraceStaysBoundedAndParses) {
    TempDir dir("working-folder");
    link_or_copy(WHIRLKART_EXE, dir / "whirlkart");
    const std::string cmd = "cd " + shell_quoted(dir.path().string()) +
                            " && exec env -u DISPLAY PSX_DUMP_AT_FRAME=200 timeout 120 ./whirlkart --headless "
                            "--no-launcher --bios " + shell_quoted(VESBIOS_IMAGE_FILE) + " --game " +
                            shell_quoted(std::string(STATE_CHURN_DISC_DIR) + "/game.toml") + " --disc " +
                            shell_quoted(std::string(STATE_CHURN_DISC_DIR) + "/state_churn.iso") +
                            " --exit-at-frame 300 > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "run.err");
    fs::path dump;
    for (const fs::path& f : files_in(dir.path()))
        if (f.string().rfind("psx_freeze_dump_", 0) == 0) dump = dir / f;
    ASSERT_FALSE(dump.empty()) << read_file(dir / "run.err");
    EXPECT_LT(fs::file_size(dump), uintmax_t(16) << 20);
    const json d = json::parse(read_file(dump), nullptr, false);
    ASSERT_FALSE(d.is_discarded());
    EXPECT_EQ(d["wtrace_all"].size(), d["caps"]["wtrace_all"].get<size_t>()) << "the trace was full";
    EXPECT_NE(read_file(dir / "run.err").find("vessik: freeze dump (requested) written to " + dump.string()),
              std::string::npos)
        << read_file(dir / "run.err");
}

// The launcher opens with its network settings file in the save folder's netplay folder (where a
// match keeps its guest saves), with or without --memcard-dir, and saving it writes nothing into the
// folder the program was started from.
TEST(WorkingFolderClean, TheLaunchersNetworkSettingsLieInTheSaveFoldersNetplayFolder) {
    TempDir root("working-folder");
    g_exe_dir = root / "install";
    const fs::path elsewhere = root / "started-here";
    fs::create_directories(g_exe_dir);
    fs::create_directories(elsewhere);
    struct Case {
        const char* name;
        fs::path save_folder;
    } cases[] = {{"the program's folder", g_exe_dir}, {"a save folder of its own", root / "saves"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InDir in(elsewhere);
        StartOptions opts;
        SessionSetup setup;
        setup.game_name = "Hello";
        setup.memcard_folder = c.save_folder;
        const std::string argv0 = (g_exe_dir / "whirlkart").string();
        g_settings_file_at_window.clear();
        launcher_handoff(opts, setup, argv0.c_str());
        const fs::path expected = c.save_folder / "netplay" / "network settings";
        EXPECT_EQ(g_settings_file_at_window, expected.string());
        auto m = std::make_unique<LauncherModel>();
        std::snprintf(m->lobby_url, sizeof m->lobby_url, "%s", "ws://127.0.0.1:7000/");
        np_save_network_settings(m.get());
        EXPECT_NE(read_file(expected).find("lobby_url=ws://127.0.0.1:7000/"), std::string::npos);
        EXPECT_TRUE(files_in(elsewhere).empty()) << "nothing in the folder the program was started from";
    }
}

}  // namespace
