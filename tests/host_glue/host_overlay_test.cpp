// Pause stack, draw hooks (with a drawing thread, meaningful under ThreadSanitizer), input sink,
// video restart bits, Windows quoting and the relaunch of the test binary itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/host_overlay.h"
#include "runtime/platform/relaunch.h"

namespace {

// ---- Pause stack ----

void clear_pause_stack() {
    while (psx_host_pause_depth() > 0) psx_host_pause_pop();
    psx_host_pause_set_refuse_probe(nullptr);
}

TEST(HostPause, StackHoldsEightNewestFirstAndNamesNullHost) {
    clear_pause_stack();
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
    psx_host_pause_pop();  // empty: nothing happens
    EXPECT_EQ(psx_host_pause_depth(), 0);

    EXPECT_EQ(psx_host_pause_push(nullptr), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    for (int i = 1; i < 8; ++i) EXPECT_EQ(psx_host_pause_push("overlay"), 1);
    EXPECT_EQ(psx_host_pause_push("debug"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 8);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");

    for (int i = 0; i < 7; ++i) psx_host_pause_pop();  // pops are not matched by name
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    psx_host_pause_pop();
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
}

TEST(HostPause, VetoRefusesByReason) {
    clear_pause_stack();
    psx_host_pause_set_refuse_probe([](const char* reason) { return reason && std::string(reason) == "lobby" ? 1 : 0; });
    EXPECT_EQ(psx_host_pause_push("lobby"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_pause_push("overlay"), 1);
    clear_pause_stack();
}

// ---- Draw hooks ----

struct DrawTally {
    int calls = 0;  // written by the drawing thread only while the hook is installed
    int width = 0;
    int height = 0;
};

void tally_draw(int w, int h, void* user) {
    auto* t = static_cast<DrawTally*>(user);
    ++t->calls;
    t->width = w;
    t->height = h;
}

TEST(HostDrawHooks, OverlayDrawSkipsEmptySizesAndReportsInstall) {
    DrawTally t;
    psx_host_overlay_set_draw_cb(tally_draw, &t);
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    psx_host_overlay_draw(0, 240);
    psx_host_overlay_draw(320, 0);
    EXPECT_EQ(t.calls, 0);
    psx_host_overlay_draw(320, 240);
    EXPECT_EQ(t.calls, 1);
    EXPECT_EQ(t.width, 320);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    psx_host_overlay_draw(320, 240);
    EXPECT_EQ(t.calls, 1);
}

struct SelfReplace {
    int calls = 0;
    int replaced_calls = 0;
};
SelfReplace g_self_replace;

void replaced_draw(int, int, void*) { ++g_self_replace.replaced_calls; }
void self_replacing_draw(int, int, void*) {
    ++g_self_replace.calls;
    // Must return at once: waiting for draws in flight would wait for this very call.
    psx_host_overlay_set_draw_cb(replaced_draw, nullptr);
}

TEST(HostDrawHooks, ReplacingOverlayFromInsideItsCallbackReturnsAtOnce) {
    g_self_replace = {};
    psx_host_overlay_set_draw_cb(self_replacing_draw, nullptr);
    psx_host_overlay_draw(640, 480);
    psx_host_overlay_draw(640, 480);
    EXPECT_EQ(g_self_replace.calls, 1);
    EXPECT_EQ(g_self_replace.replaced_calls, 1);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
}

// A draw callback on the render thread replaces the hook from inside while the main thread is
// replacing it too (and so waits for that very draw): both setters must return. The callback makes
// its replacement only once the main thread's setter has swapped its own hook in, which a third
// thread sees by drawing until the new hook runs; from then on that setter is on its way to, or in,
// its wait for the callback.
std::atomic<int> g_cross_stage{0};
std::atomic<int> g_marker_draws{0};
void marker_draw(int, int, void*) { g_marker_draws.fetch_add(1); }
void cross_thread_self_replace(int, int, void*) {
    if (g_cross_stage.exchange(1) != 0) return;
    while (g_marker_draws.load() == 0) std::this_thread::yield();
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
}

TEST(HostDrawHooks, SelfReplacementOnTheRenderThreadDoesNotBlockAMainThreadReplacement) {
    g_cross_stage = 0;
    g_marker_draws = 0;
    psx_host_overlay_set_draw_cb(cross_thread_self_replace, nullptr);
    std::thread render([] { psx_host_overlay_draw(320, 240); });
    while (g_cross_stage.load() != 1) std::this_thread::yield();
    std::atomic<bool> done{false};
    std::thread main_setter([&] {
        psx_host_overlay_set_draw_cb(marker_draw, nullptr);
        done = true;
    });
    std::thread probe([] {
        while (g_marker_draws.load() == 0) psx_host_overlay_draw(320, 240);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done.load()) {
        std::fprintf(stderr, "the two hook replacements wait for each other\n");
        std::abort();  // the threads cannot be joined: end the test binary as a failure
    }
    main_setter.join();
    probe.join();
    render.join();
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
}

int g_hud_set_result = -1;
void hud_self_setting(int, int, void*) { g_hud_set_result = psx_host_set_hud_draw_cb(nullptr, nullptr); }

TEST(HostDrawHooks, HudSetterReportsWhetherItRanInsideTheCallback) {
    DrawTally t;
    EXPECT_EQ(psx_host_set_hud_draw_cb(tally_draw, &t), 0);
    psx_host_hud_draw(0, 10);
    psx_host_hud_draw(10, 10);
    EXPECT_EQ(t.calls, 1);
    EXPECT_EQ(psx_host_set_hud_draw_cb(hud_self_setting, nullptr), 0);
    psx_host_hud_draw(10, 10);
    EXPECT_EQ(g_hud_set_result, 1);
    psx_host_hud_draw(10, 10);  // removed from inside: nothing runs
    EXPECT_EQ(g_hud_set_result, 1);
}

// The render thread draws continuously while the main thread swaps both hooks. Each hook's user record
// is freed by the main thread as soon as the setter returns, so a setter that returned while a draw
// still used the old hook shows up as a data race (ThreadSanitizer) or a use after free (ASan).
TEST(HostDrawHooks, SwapWhileAnotherThreadDraws) {
    std::atomic<bool> stop{false};
    std::atomic<long> draws{0};
    std::thread render([&] {
        while (!stop.load()) {
            psx_host_overlay_draw(320, 240);
            psx_host_hud_draw(320, 240);
            draws.fetch_add(1);
        }
    });
    while (draws.load() == 0) std::this_thread::yield();

    DrawTally* overlay_user = nullptr;
    DrawTally* hud_user = nullptr;
    int overlay_calls = 0;
    int hud_calls = 0;
    for (int i = 0; i < 2000; ++i) {
        auto* next_overlay = new DrawTally;
        psx_host_overlay_set_draw_cb(tally_draw, next_overlay);
        if (overlay_user) overlay_calls += overlay_user->calls;
        delete overlay_user;
        overlay_user = next_overlay;

        auto* next_hud = new DrawTally;
        EXPECT_EQ(psx_host_set_hud_draw_cb(tally_draw, next_hud), 0);
        if (hud_user) hud_calls += hud_user->calls;
        delete hud_user;
        hud_user = next_hud;
        if (i % 64 == 0) {
            // Two more finished draw rounds mean one whole round began after these hooks went in.
            const long seen = draws.load();
            while (draws.load() < seen + 2) std::this_thread::yield();
        }
    }
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    overlay_calls += overlay_user->calls;
    hud_calls += hud_user->calls;
    delete overlay_user;
    delete hud_user;
    const long draws_after_removal = draws.load();
    while (draws.load() < draws_after_removal + 2) std::this_thread::yield();
    stop.store(true);
    render.join();
    EXPECT_GT(overlay_calls, 0);
    EXPECT_GT(hud_calls, 0);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
}

// ---- Input sink and capture ----

TEST(HostInput, SinkSeesEventsFirstAndCaptureIsABoolean) {
    int seen = 0;
    psx_host_set_input_sink(nullptr, nullptr);
    int event = 7;
    EXPECT_EQ(psx_host_input_sink_dispatch(&event), 0);
    psx_host_set_input_sink([](void* ev, void* ctx) { ++*static_cast<int*>(ctx); return *static_cast<int*>(ev) == 7 ? 5 : 0; },
                            &seen);
    EXPECT_EQ(psx_host_input_sink_dispatch(nullptr), 0);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(psx_host_input_sink_dispatch(&event), 1);
    event = 8;
    EXPECT_EQ(psx_host_input_sink_dispatch(&event), 0);
    EXPECT_EQ(seen, 2);
    psx_host_set_input_sink(nullptr, nullptr);

    psx_host_set_ui_capture(42);
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    psx_host_set_ui_capture(0);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
}

// ---- Video settings ----

TEST(HostVideo, LiveAndRestartBitsPerField) {
    const PsxHostVideoSettings base{0, 0, 1, 2, 3, 1, 1, 1000, 1};
    struct Case {
        const char* what;
        void (*change)(PsxHostVideoSettings&);
        uint32_t live, restart, restart_fixed_res;
    };
    const Case cases[] = {
        {"fullscreen", [](PsxHostVideoSettings& s) { s.fullscreen = 1; }, 0x1, 0, 0},
        {"frame generation", [](PsxHostVideoSettings& s) { s.frame_generation = 1; }, 0x40, 0, 0},
        {"renderer", [](PsxHostVideoSettings& s) { s.renderer = 2; }, 0, 0x1, 0x1},
        {"internal resolution", [](PsxHostVideoSettings& s) { s.internal_resolution = -2; }, 0x80, 0, 0x2},
        {"video scale", [](PsxHostVideoSettings& s) { s.video_scale = 4; }, 0, 0x2, 0x2},
        {"render thread", [](PsxHostVideoSettings& s) { s.render_thread = 0; }, 0, 0x4, 0x4},
        {"present thread", [](PsxHostVideoSettings& s) { s.present_thread = 0; }, 0, 0x4, 0x4},
        {"supersampling", [](PsxHostVideoSettings& s) { s.supersampling = 1500; }, 0x80, 0, 0x2},
        {"vsync", [](PsxHostVideoSettings& s) { s.vsync = 0; }, 0x100, 0, 0},
    };
    for (const Case& c : cases) {
        PsxHostVideoSettings b = base;
        c.change(b);
        EXPECT_EQ(psx_host_video_live_changes(&base, &b), c.live) << c.what;
        EXPECT_EQ(psx_host_video_restart_bits(&base, &b), c.restart) << c.what;
        EXPECT_EQ(psx_host_video_restart_bits_backend(&base, &b, 1), c.restart) << c.what;
        EXPECT_EQ(psx_host_video_restart_bits_backend(&base, &b, 0), c.restart_fixed_res) << c.what;
    }
    EXPECT_EQ(psx_host_video_live_changes(nullptr, &base), 0u);
    EXPECT_EQ(psx_host_video_restart_bits(&base, nullptr), 0u);
    EXPECT_EQ(psx_host_video_restart_bits_backend(nullptr, nullptr, 0), 0u);
}

// ---- Windows quoting ----

TEST(HostCmdline, QuotesLikeTheWindowsArgumentSplitterExpects) {
    struct Case {
        const char* arg;
        const char* quoted;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"", "\"\""},
        {nullptr, "\"\""},
        {"a b", "\"a b\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},        // a\"b -> "a\\\"b"
        {"a\"b", "\"a\\\"b\""},               // a"b -> "a\"b"
        {"dir name\\", "\"dir name\\\\\""},   // trailing backslash doubled before the closing quote
        {"C:\\path\\x", "C:\\path\\x"},       // backslashes before ordinary characters stay
        {"tab\there", "\"tab\there\""},
        {"a\\\\ b\\c", "\"a\\\\ b\\c\""},
    };
    for (const Case& c : cases) {
        char buf[64];
        const size_t n = psx_win_cmdline_quote(c.arg, buf, sizeof buf);
        EXPECT_STREQ(buf, c.quoted) << (c.arg ? c.arg : "(null)");
        EXPECT_EQ(n, std::strlen(c.quoted));
        EXPECT_EQ(psx_win_cmdline_quote(c.arg, nullptr, 0), n);
    }
}

TEST(HostCmdline, ShortBuffersAreCutAndTerminated) {
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(psx_win_cmdline_quote("a b c", buf, sizeof buf), 7u);
    EXPECT_STREQ(buf, "\"a ");
    buf[0] = 'x';
    EXPECT_EQ(psx_win_cmdline_quote("a b", buf, 1), 5u);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(psx_win_cmdline_quote("abcdef", buf, 0), 6u);  // nothing written
}

TEST(HostCmdline, JoinQuotesEveryArgument) {
    const char* argv[] = {"game.exe", "--disc", "my disc.cue", nullptr};
    char* joined = psx_win_cmdline_join(4, argv);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "game.exe --disc \"my disc.cue\" \"\"");
    std::free(joined);
    joined = psx_win_cmdline_join(0, argv);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "");
    std::free(joined);
}

// ---- Relaunch ----

constexpr const char* kReportEnv = "VESSIK_TEST_RELAUNCH_REPORT";

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The relaunched copy of this binary runs only this test (the parent adds the filter): it reports its
// arguments, its open descriptors and its working folder, then ends.
TEST(HostRelaunchChild, Report) {
    const char* report = std::getenv(kReportEnv);
    if (!report) GTEST_SKIP() << "runs only as the relaunched process";
    std::ostringstream text;
    for (const std::string& a : platform_self_arguments()) text << "arg " << a << "\n";
    DIR* dir = opendir("/proc/self/fd");
    ASSERT_NE(dir, nullptr);
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(dir)) continue;
        text << "fd " << e->d_name << "\n";
    }
    closedir(dir);
    text << "cwd " << std::filesystem::current_path().string() << "\n";
    const std::string tmp = std::string(report) + ".tmp";
    std::ofstream(tmp) << text.str();
    std::filesystem::rename(tmp, report);
}

TEST(HostRelaunch, StartsItselfWithItsArgumentsExtrasEnvironmentAndFolderOnly) {
    const auto dir = std::filesystem::temp_directory_path() / ("vessik_relaunch_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto report = dir / "report.txt";
    const std::vector<std::string> own = platform_self_arguments();
    ASSERT_FALSE(own.empty());

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv(kReportEnv, report.c_str(), 1);
        if (chdir(dir.c_str()) != 0) _exit(4);
        const int leaked = open("/dev/null", O_RDONLY);  // no close-on-exec: must still not reach the child
        (void)leaked;
        const char* extra[] = {"--gtest_filter=HostRelaunchChild.Report", "two words"};
        psx_relaunch_self_with(0, nullptr, extra, 2);
        _exit(3);  // only reached when the relaunch failed
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the relaunching process ends with 0";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(report) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(report));
    std::ifstream in(report);
    const std::vector<std::string> lines = split_lines(std::string(std::istreambuf_iterator<char>(in), {}));

    std::vector<std::string> expected_args;
    for (const std::string& a : own) expected_args.push_back("arg " + a);
    expected_args.push_back("arg --gtest_filter=HostRelaunchChild.Report");
    expected_args.push_back("arg two words");
    std::vector<std::string> args, fds;
    std::string cwd;
    for (const std::string& l : lines) {
        if (l.rfind("arg ", 0) == 0) args.push_back(l);
        if (l.rfind("fd ", 0) == 0) fds.push_back(l);
        if (l.rfind("cwd ", 0) == 0) cwd = l.substr(4);
    }
    EXPECT_EQ(args, expected_args);
    EXPECT_EQ(fds, (std::vector<std::string>{"fd 0", "fd 1", "fd 2"}));
    EXPECT_EQ(std::filesystem::canonical(cwd), std::filesystem::canonical(dir));
    std::filesystem::remove_all(dir);
}

}  // namespace
