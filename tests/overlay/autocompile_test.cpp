// The automatic compiler against a scripted compile command: the line protocol, publication of
// modules one commit per poll, the child's own environment, success and failure of runs, back-off,
// the seal while a run is in progress.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/native/autocompile.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_loader.h"
#include "tests/overlay/overlay_test_tree.h"

namespace {

class Autocompile : public OverlayTreeTest {
protected:
    void SetUp() override {
        OverlayTreeTest::SetUp();
        autocompile_test_reset();
        env_file_ = (tmp_.path() / "child_env.txt").string();
    }
    void TearDown() override {
        autocompile_test_reset();
        OverlayTreeTest::TearDown();
    }
    void configure(const std::string& mode, const std::string& extra = "") {
        const std::string cmd = "python3 \"" OVL_AUTOCOMPILE_CHILD "\" " + mode + " \"" + env_file_ + "\"" + extra;
        autocompile_configure(cmd.c_str(), nullptr);
        autocompile_set_cache_paths(root_.c_str(), (tmp_.path() / "caps.json").c_str());
    }
    // Polls every 5 ms until idle (bounded); the largest number of modules loaded by one poll.
    int run_to_idle() {
        int most = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (autocompile_busy() && std::chrono::steady_clock::now() < until) {
            const int before = overlay_loader_loaded_path_count();
            autocompile_poll_main();
            most = std::max(most, overlay_loader_loaded_path_count() - before);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(autocompile_busy(), 0);
        return most;
    }
    std::string child_env() const {
        std::ifstream in(env_file_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string env_file_;
};

TEST_F(Autocompile, PublishedModulesCommitOnePerPollAndTheRunSucceeds) {
    ASSERT_EQ(init(), 0);
    const std::string a = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns()));
    const std::string b = add("gcc", "", "00100000_00000002.so", OVL_FIXTURE_OTHER_PAIR, ovl_manifest(ovl_fixture_fns(), nullptr, "99"));
    configure("publish", " \"" + a + "\" \"" + b + "\"");
    ASSERT_EQ(code_provider_active()->configured(), 1);
    ASSERT_EQ(code_provider_active()->request(), 1);
    EXPECT_EQ(autocompile_request(), 0);  // one run at a time
    EXPECT_EQ(run_to_idle(), 1);
    EXPECT_EQ(overlay_loader_loaded_path_count(), 2);
    const AutocompileTestCounters c = autocompile_test_counters();
    EXPECT_EQ(c.runs_with_result, 1u);
    EXPECT_EQ(c.units_ok, 2u);
    EXPECT_EQ(c.consecutive, 0u);
    EXPECT_EQ(autocompile_failure_count(), 0u);

    // The child's environment; this process's own is untouched.
    const std::string env = child_env();
    for (const std::string& line : {"PSX_OVERLAY_CACHE_DIR=" + root_, "PSX_OVERLAY_CAPTURES=" + (tmp_.path() / "caps.json").string(),
                                    std::string("PSX_OVERLAY_LIVE_AUTOCOMPILE=1"), std::string("PSX_OVERLAY_FLAVOR=0"),
                                    std::string("PSX_OVERLAY_ARCH_ABI=linux-x64"), "TMPDIR=" + root_ + "/tmp",
                                    std::string("TMP=-"), std::string("TEMP=-"), std::string("group=1")})
        EXPECT_NE(env.find(line + "\n"), std::string::npos) << line << "\n" << env;
    EXPECT_NE(env.find("nice=" + std::to_string(std::min(::nice(0) + 10, 19)) + "\n"), std::string::npos) << env;
    EXPECT_EQ(std::getenv("PSX_OVERLAY_CACHE_DIR"), nullptr);
    EXPECT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
}

TEST_F(Autocompile, RunsFailForEachFaultOfTheProtocol) {
    ASSERT_EQ(init(), 0);
    struct Case {
        const char* mode;
        bool result;  // a result counted
        uint32_t parse_failures;
        int exit_code;
    };
    const Case cases[] = {
        {"failures", true, 0, 0},
        {"no-result", false, 0, 0},
        {"tail-result", true, 1, 0},  // the result from the tail, and the unfinished line counted
        {"overlong", true, 1, 0},
        {"exit-3", true, 0, 3},
        {"publish", true, 1, 0},  // a published path that is no module: a load failure
    };
    uint32_t failures = 0;
    for (const Case& c : cases) {
        autocompile_test_clear_retry();
        configure(c.mode, std::string(c.mode) == "publish" ? " /nowhere/00100000_00000001.so" : "");
        const uint32_t with_result = autocompile_test_counters().runs_with_result;
        ASSERT_EQ(autocompile_request(), 1) << c.mode;
        run_to_idle();
        const AutocompileTestCounters got = autocompile_test_counters();
        EXPECT_EQ(got.runs_with_result - with_result, c.result ? 1u : 0u) << c.mode;
        EXPECT_EQ(got.parse_failures, std::string(c.mode) == "publish" ? 0u : c.parse_failures) << c.mode;
        EXPECT_EQ(got.exit_code, c.exit_code) << c.mode;
        EXPECT_EQ(autocompile_failure_count(), ++failures) << c.mode;
        if (std::string(c.mode) == "publish") {
            EXPECT_EQ(got.load_failures, 1u);
        }
        if (std::string(c.mode) == "failures") {
            EXPECT_EQ(got.units_failed, 2u);
            EXPECT_EQ(got.classes, 1);
        }
    }
    EXPECT_EQ(autocompile_request(), 0);  // the retry delay holds the next run back
}

TEST_F(Autocompile, BackOffDoublesToFiveMinutes) {
    autocompile_configure("/nonexistent/vessik-compiler", nullptr);
    ASSERT_EQ(autocompile_configured(), 1);
    const uint64_t want[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    for (uint64_t delay : want) {
        autocompile_test_clear_retry();
        EXPECT_EQ(autocompile_request(), 0);  // cannot start
        EXPECT_EQ(autocompile_test_counters().last_delay_ms, delay);
    }
    EXPECT_EQ(autocompile_failure_count(), 11u);
    EXPECT_EQ(autocompile_busy(), 0);
}

TEST_F(Autocompile, LongCommandDisablesAndSealWaitsForTheRun) {
    const std::string long_cmd(8192, 'x');
    autocompile_configure(long_cmd.c_str(), nullptr);
    EXPECT_EQ(autocompile_configured(), 0);
    autocompile_configure(std::string(8191, 'x').c_str(), nullptr);
    EXPECT_EQ(autocompile_configured(), 1);

    ASSERT_EQ(init(), 0);
    configure("no-result");
    ASSERT_EQ(autocompile_request(), 1);
    EXPECT_EQ(autocompile_session_set_interpreted(1), 0);  // a run is in progress
    run_to_idle();
    EXPECT_EQ(autocompile_session_set_interpreted(1), 1);
    EXPECT_EQ(autocompile_configured(), 0);
    autocompile_test_clear_retry();
    EXPECT_EQ(autocompile_request(), 0);
    EXPECT_EQ(autocompile_session_set_interpreted(0), 1);
}

TEST_F(Autocompile, ResultLineSyntax) {
    struct Case {
        const char* line;
        int ok;
    };
    const Case cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 units=4", 1},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 \t\r", 1},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 units=4 extra", 0},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 units=", 0},
        {"PSX_SHARD_RESULT ok=3 failed=0", 0},
        {" PSX_SHARD_RESULT ok=3 failed=0 skipped=1", 0},
    };
    for (const Case& c : cases) {
        uint32_t ok = 9, failed = 9, skipped = 9;
        EXPECT_EQ(autocompile_test_result_line(c.line, &ok, &failed, &skipped), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(ok * 100 + failed * 10 + skipped, 301u) << c.line;
        }
    }
}

TEST_F(Autocompile, ShutdownEndsARunningChild) {
    ASSERT_EQ(init(), 0);
    autocompile_configure("sleep 30", nullptr);
    ASSERT_EQ(autocompile_request(), 1);
    const auto t0 = std::chrono::steady_clock::now();
    autocompile_shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(autocompile_busy(), 0);
}

}  // namespace
