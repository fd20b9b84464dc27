// The automatic compiler against a scripted compile command: the line protocol, publication of
// modules one commit per poll, the child's own environment, success and failure of runs, back-off,
// the seal while a run is in progress; and its reports: the degraded reason, the checks of the
// command, the broken-run warning, the status and failure documents.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "runtime/native/autocompile.h"
#include "runtime/native/autocompile_report.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/platform/process.h"
#include "tests/overlay/overlay_test_tree.h"
#include "tests/support/forked_exit.h"
#include "tests/support/thread_sleep.h"

namespace {

// Drives the automatic compiler inside the test process with a scripted child in place of a real
// compile command. A test sets the command, requests a run, polls on its own thread until the run
// is over, and then reads counters, loaded modules, printed text or the status documents. The
// child leaves a description of its environment in a file, which is how a test sees the far side.
// The compiler's state outlives a single test, so it is reset before and after each one; within a
// test, failures and retry delays carry on from run to run.
class Autocompile : public OverlayTreeTest {
protected:
    void SetUp() override {
        OverlayTreeTest::SetUp();
        autocompile_test_reset();
        env_file_ = (tmp_.path() / "child_env.txt").string();
    }
    // The reverse order of SetUp: the compiler is reset while the base fixture's tree is still up.
    void TearDown() override {
        autocompile_test_reset();
        OverlayTreeTest::TearDown();
    }
    // The mode picks what the child does. The extra text is appended as it stands, so the caller
    // supplies the leading space and quotes paths itself; "no-result" alone gives python3, the
    // quoted script, no-result and the quoted environment file.
    void configure(const std::string& mode, const std::string& extra = "") {
        const std::string cmd = "python3 \"" OVL_AUTOCOMPILE_CHILD "\" " + mode + " \"" + env_file_ + "\"" + extra;
        autocompile_configure(cmd.c_str(), nullptr);
        // The same two paths are looked for later in the child's environment, as
        // PSX_OVERLAY_CACHE_DIR and PSX_OVERLAY_CAPTURES.
        autocompile_set_cache_paths(root_.c_str(), (tmp_.path() / "caps.json").c_str());
    }
    // Polls every 5 ms until idle (bounded); the largest number of modules loaded by one poll.
    int run_to_idle() {
        int most = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The deadline keeps a run that never ends from hanging the test; the check after the loop
        // then reports it as still busy.
        while (autocompile_busy() && std::chrono::steady_clock::now() < until) {
            // Counted right before and after one poll, so the maximum is what a single poll added
            // and not the total: two modules over two polls give 1, two in one poll give 2.
            const int before = overlay_loader_loaded_path_count();
            autocompile_poll_main();
            most = std::max(most, overlay_loader_loaded_path_count() - before);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(autocompile_busy(), 0);
        return most;
    }
    // A file that was never written reads as an empty string, so searches in it fail with npos
    // instead of throwing.
    std::string child_env() const {
        std::ifstream in(env_file_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string env_file_;
};

// Goes through the active code provider for the first request, so it also covers the provider's
// way into the compiler; the second request goes to the compiler directly and meets the same run.
TEST_F(Autocompile, PublishedModulesCommitOnePerPollAndTheRunSucceeds) {
    ASSERT_EQ(init(), 0);
    const std::string a = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns()));
    const std::string b = add("gcc", "", "00100000_00000002.so", OVL_FIXTURE_OTHER_PAIR, ovl_manifest(ovl_fixture_fns(), nullptr, "99"));
    configure("publish", " \"" + a + "\" \"" + b + "\"");
    ASSERT_EQ(code_provider_active()->configured(), 1);
    ASSERT_EQ(code_provider_active()->request(), 1);
    EXPECT_EQ(autocompile_request(), 0);  // one run at a time
    // This 1 and the total of 2 on the next line belong together: the first alone would also hold
    // if one module had been lost, the second alone if both had come in at one poll.
    EXPECT_EQ(run_to_idle(), 1);
    EXPECT_EQ(overlay_loader_loaded_path_count(), 2);
    const AutocompileTestCounters c = autocompile_test_counters();
    EXPECT_EQ(c.runs_with_result, 1u);
    EXPECT_EQ(c.units_ok, 2u);
    EXPECT_EQ(c.consecutive, 0u);
    EXPECT_EQ(autocompile_failure_count(), 0u);

    // The child's environment; this process's own is untouched.
    const std::string env = child_env();
    // Each entry is searched with its line feed, so the value has to match to its end: "group=1"
    // does not accept "group=12".
    for (const std::string& line : {"PSX_OVERLAY_CACHE_DIR=" + root_, "PSX_OVERLAY_CAPTURES=" + (tmp_.path() / "caps.json").string(),
                                    std::string("PSX_OVERLAY_LIVE_AUTOCOMPILE=1"), std::string("PSX_OVERLAY_FLAVOR=0"),
                                    std::string("PSX_OVERLAY_ARCH_ABI=linux-x64"), "TMPDIR=" + root_ + "/tmp",
                                    std::string("TMP=-"), std::string("TEMP=-"), std::string("group=1")})
        EXPECT_NE(env.find(line + "\n"), std::string::npos) << line << "\n" << env;
    // nice(0) only reads this process's priority. The child is expected 10 above it, capped at 19:
    // from 0 it runs at 10, from 12 at 19.
    EXPECT_NE(env.find("nice=" + std::to_string(std::min(::nice(0) + 10, 19)) + "\n"), std::string::npos) << env;
    EXPECT_EQ(std::getenv("PSX_OVERLAY_CACHE_DIR"), nullptr);
    EXPECT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
}

// A session pinned to one core: the compile child runs at below-normal priority on the machine's
// other cores (on that one core only when the machine has no other), never confined to the
// emulation thread's pin, so that the module comes in while the session runs.
using CompileAffinity = Autocompile;

// The processors this process may be moved to, also those it was kept off: a thread asks for all of
// them, and the kernel keeps of the mask only those (a container's cpuset may leave just one).
cpu_set_t usable_cpus() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    // Affinity set with pid 0 belongs to the calling thread, so the wide mask is asked for on a
    // short-lived thread and the caller's own mask stays as it was.
    std::thread([&usable] {
        cpu_set_t all;
        CPU_ZERO(&all);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
        // Reading the mask back gives what the kernel kept of the request. If the request fails,
        // the set stays empty and its count is 0.
        if (sched_setaffinity(0, sizeof all, &all) == 0) sched_getaffinity(0, sizeof usable, &usable);
    }).join();
    return usable;
}

// Pins this thread to one core just for the request, restores it, and compares the processors the
// child reports with those the machine offers.
TEST_F(CompileAffinity, TheChildRunsAwayFromThePinnedEmulationThread) {
    ASSERT_EQ(init(), 0);
    cpu_set_t saved, pinned;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int core = 0;
    while (!CPU_ISSET(core, &saved)) ++core;
    // core is now the lowest processor this thread may use, so pinning to it is bound to be
    // permitted.
    CPU_ZERO(&pinned);
    CPU_SET(core, &pinned);
    ASSERT_EQ(sched_setaffinity(0, sizeof pinned, &pinned), 0);  // this thread stands for the emulation thread
    configure("publish");
    // The result is kept and checked only after the mask is restored: a failed ASSERT leaves the
    // test at once, and later tests in this process would stay pinned to one core.
    const int started = autocompile_request();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    ASSERT_EQ(started, 1);
    run_to_idle();
    const std::string env = child_env();
    const size_t at = env.find("cpus=");
    ASSERT_NE(at, std::string::npos) << env;
    std::set<int> cpus;
    // The 5 skips "cpus=", and the length runs to the line feed. For "cpus=1,2,3" at position 0
    // the line feed is at 10, so 10 - 0 - 5 = 5 characters, "1,2,3", are split at the commas.
    std::istringstream list(env.substr(at + 5, env.find('\n', at) - at - 5));
    for (std::string n; std::getline(list, n, ',');) cpus.insert(std::stoi(n));
    // The machine's other cores, also those this process was kept off (a session started pinned).
    const cpu_set_t usable = usable_cpus();
    // With processors 0 to 3 and the pin on 0, the child must report exactly 1, 2 and 3: the
    // pinned core missing, each other usable one present, and none the kernel would refuse.
    if (CPU_COUNT(&usable) > 1) {
        EXPECT_EQ(cpus.count(core), 0u) << "the child shares the pinned core: " << env;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (cpu != core) {
                EXPECT_EQ(cpus.count(cpu), CPU_ISSET(cpu, &usable) ? 1u : 0u) << cpu << ": " << env;
            }
        }
    } else {
        // With nowhere else to go the child shares the pinned core instead of not running.
        EXPECT_EQ(cpus, std::set<int>{core});
    }
    EXPECT_NE(env.find("nice=" + std::to_string(std::min(::nice(0) + 10, 19)) + "\n"), std::string::npos) << env;
    // No module was named to publish, and the run still counts as a success.
    EXPECT_EQ(autocompile_test_counters().consecutive, 0u);
}

// Each mode breaks a run in its own way, and each must add exactly one failure, whether or not a
// result line was read and whatever the exit code was.
TEST_F(Autocompile, RunsFailForEachFaultOfTheProtocol) {
    ASSERT_EQ(init(), 0);
    struct Case {
        const char* mode;
        bool result;  // a result counted
        uint32_t parse_failures;
        int exit_code;
    };
    // A result line and exit code 0 are not enough for success: "failures" has both and fails
    // through its failed units, while "exit-3" has a result and fails through its code.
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
        // The case before has failed and set a retry delay, which would refuse this request.
        autocompile_test_clear_retry();
        configure(c.mode, std::string(c.mode) == "publish" ? " /nowhere/00100000_00000001.so" : "");
        // runs_with_result adds up over the runs, so it is compared as a difference; the parse
        // failures and exit code below are compared directly, as they describe the latest run.
        const uint32_t with_result = autocompile_test_counters().runs_with_result;
        ASSERT_EQ(autocompile_request(), 1) << c.mode;
        run_to_idle();
        const AutocompileTestCounters got = autocompile_test_counters();
        EXPECT_EQ(got.runs_with_result - with_result, c.result ? 1u : 0u) << c.mode;
        // A published path that cannot be loaded is counted under load_failures, checked below, so
        // no parse failure is expected for it.
        EXPECT_EQ(got.parse_failures, std::string(c.mode) == "publish" ? 0u : c.parse_failures) << c.mode;
        EXPECT_EQ(got.exit_code, c.exit_code) << c.mode;
        EXPECT_EQ(autocompile_failure_count(), ++failures) << c.mode;
        if (std::string(c.mode) == "publish") {
            EXPECT_EQ(got.load_failures, 1u);
        }
        if (std::string(c.mode) == "failures") {
            EXPECT_EQ(got.units_failed, 2u);
            // Two failed units but one class: failures of the same kind are grouped.
            EXPECT_EQ(got.classes, 1);
        }
    }
    EXPECT_EQ(autocompile_request(), 0);  // the retry delay holds the next run back
}

// The delay after failure n is 1000 ms doubled n - 1 times, at most 300000: the ninth gives
// 256000, and the tenth would give 512000 and is held at 300000.
TEST_F(Autocompile, BackOffDoublesToFiveMinutes) {
    autocompile_configure("/nonexistent/vessik-compiler", nullptr);
    // Being configured says only that a command is set; that its program does not exist shows at
    // the request.
    ASSERT_EQ(autocompile_configured(), 1);
    const uint64_t want[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    for (uint64_t delay : want) {
        // Clears the wait but not the row of failures, or the delay would stay at 1000. Without it
        // the request would return 0 because of the delay, with no new attempt and no doubling.
        autocompile_test_clear_retry();
        EXPECT_EQ(autocompile_request(), 0);  // cannot start
        EXPECT_EQ(autocompile_test_counters().last_delay_ms, delay);
    }
    // One for each entry of the table, so each request really tried to start and was not merely
    // held back.
    EXPECT_EQ(autocompile_failure_count(), 11u);
    EXPECT_EQ(autocompile_busy(), 0);
}

TEST_F(Autocompile, LongCommandDisablesAndSealWaitsForTheRun) {
    // One character too many: 8191 is the longest command taken, and a longer one leaves the
    // compiler unconfigured instead of being cut.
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
    // The same call that was refused during the run succeeds once it is over. From here the
    // compiler reads as unconfigured, although its command was set.
    EXPECT_EQ(autocompile_session_set_interpreted(1), 1);
    EXPECT_EQ(autocompile_configured(), 0);
    // The "no-result" run failed and left a retry delay. With that cleared, the refusal below can
    // come only from the seal.
    autocompile_test_clear_retry();
    EXPECT_EQ(autocompile_request(), 0);
    EXPECT_EQ(autocompile_session_set_interpreted(0), 1);
}

TEST_F(Autocompile, ResultLineSyntax) {
    struct Case {
        const char* line;
        int ok;
    };
    // The units field may be left out and blanks may trail, but a leading blank, a further word, a
    // number without digits or a missing field refuses the whole line.
    const Case cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 units=4", 1},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 \t\r", 1},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 units=4 extra", 0},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 units=", 0},
        {"PSX_SHARD_RESULT ok=3 failed=0", 0},
        {" PSX_SHARD_RESULT ok=3 failed=0 skipped=1", 0},
    };
    for (const Case& c : cases) {
        // Starting at 9, a value none of the lines carries, makes an output that was not written
        // show up.
        uint32_t ok = 9, failed = 9, skipped = 9;
        EXPECT_EQ(autocompile_test_result_line(c.line, &ok, &failed, &skipped), c.ok) << c.line;
        if (c.ok) {
            // Packs the three numbers into one check: ok=3, failed=0, skipped=1 gives 301, while a
            // failed left at 9 would give 391. The outputs of a refused line are not looked at.
            EXPECT_EQ(ok * 100 + failed * 10 + skipped, 301u) << c.line;
        }
    }
}

// The child would sleep for 30 seconds, so returning within 10 shows that shutdown ends it instead
// of waiting for it.
TEST_F(Autocompile, ShutdownEndsARunningChild) {
    ASSERT_EQ(init(), 0);
    autocompile_configure("sleep 30", nullptr);
    ASSERT_EQ(autocompile_request(), 1);
    const auto t0 = std::chrono::steady_clock::now();
    autocompile_shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(autocompile_busy(), 0);
}

// A process that ends through exit (a fatal stop, an interrupt) during a run is not held up by the
// run's threads waiting.
TEST_F(Autocompile, AProcessLeavingThroughExitDuringARunEnds) {
    if (!thread_sleep_supported()) GTEST_SKIP() << "needs /proc to see the thread asleep";
    ASSERT_EQ(init(), 0);
    // The run is started inside the forked process because fork carries over only the calling
    // thread; a run started before it would have no threads there.
    const int code = exit_code_of_forked(
        [] {
            autocompile_configure("sleep 30", nullptr);
            // _Exit skips the exit handlers, so a failed precondition reports its own code without
            // passing through the exit path under test.
            if (autocompile_request() != 1) std::_Exit(3);
            // Exit must come while both of the run's threads are waiting; leaving earlier could
            // miss the state this test is about.
            if (!thread_sleep_await_others(2, std::chrono::seconds(5))) std::_Exit(4);
        },
        10000);
    EXPECT_EQ(code, 0) << "3: the request was refused; 4: the run's two threads never both went to sleep";
}

// ---- Reports ----

using OrderedJson = nlohmann::ordered_json;

// Adds what the report tests share: one complete run with its printed text, the field names of a
// document in their order, and the failure report as a string.
class AutocompileReport : public Autocompile {
protected:
    // One run of the scripted child to its end; what it printed on standard output meanwhile.
    std::string run_once(const std::string& mode) {
        autocompile_test_clear_retry();
        // Set before the capture starts, because configuring prints its own line about the
        // interpreter, which would otherwise be mixed into the run's output.
        configure(mode);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(autocompile_request(), 1) << mode;
        run_to_idle();
        return ::testing::internal::GetCapturedStdout();
    }
    // The ordered JSON type keeps the fields as they were written, so comparing this list checks
    // their order as well as their names.
    static std::vector<std::string> keys(const OrderedJson& j) {
        std::vector<std::string> k;
        for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
        return k;
    }
    static std::string report(size_t size = 24576) {
        std::string buf(size, '\0');
        // The returned length leaves out the terminating null, and even the empty answer "{}" has
        // 2 characters.
        const int n = autocompile_report_json(buf.data(), buf.size());
        EXPECT_GE(n, 2);
        // Keeps a negative return from turning into an enormous size; the check above has already
        // reported it.
        buf.resize(size_t(std::max(n, 0)));
        return buf;
    }
};

TEST_F(AutocompileReport, ToolchainHashHeaderAndTheFirstReasonStays) {
    struct Case {
        const char* header;  // null: no header file
        int usable;
    };
    // Only a header that names a different hash counts as stale. A missing file, a missing
    // definition or one without a value proves nothing and passes.
    const Case cases[] = {
        {nullptr, 1},
        {"/* no hash here */\n", 1},
        {"#define PSX_OVERLAY_CODEGEN_HASH\n", 1},
        {"#define PSX_OVERLAY_CODEGEN_HASH 0x0BADF00Du\n", 1},
        {"#define PSX_OVERLAY_CODEGEN_HASH 195948557\n", 1},  // the same, in decimal
        {"#define PSX_OVERLAY_CODEGEN_HASH 0x12345678u\n", 0},
    };
    const std::string include = (tmp_.path() / "include").string();
    for (const Case& c : cases) {
        // The first reason stays until it is reset, so without this one case would be judged by
        // the reason of another.
        autocompile_report_test_reset();
        // Removes the header of the case before, so that the null case really finds no file.
        std::filesystem::remove_all(include);
        if (c.header) tmp_.write("include/overlay_codegen_hash.h", c.header);
        EXPECT_EQ(autocompile_check_toolchain_hash(include.c_str(), 0x0BADF00Du), c.usable) << c.header;
        EXPECT_EQ(autocompile_degraded_reason() != nullptr, c.usable == 0) << c.header;
    }
    // The last case recorded a mismatch and nothing has reset it since, so its text can be
    // compared in full here.
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    const std::string stale = "stale overlay toolchain: " + include +
                              "/overlay_codegen_hash.h names codegen hash 0x12345678 but this runtime was built with "
                              "0x0badf00d, so compiled shards would land in a cache directory the runtime never reads "
                              "and every overlay would stay interpreted. Restage overlay_toolchain/ from the framework "
                              "this runtime was built against (vessik_cli.py rebuild, or tools/release_stage.py).";
    EXPECT_EQ(autocompile_degraded_reason(), stale);
    // The stale header is still in place: an expected hash of 0, or an empty include path on the
    // next line, turns the check off.
    EXPECT_EQ(autocompile_check_toolchain_hash(include.c_str(), 0), 1);
    EXPECT_EQ(autocompile_check_toolchain_hash("", 0x0BADF00Du), 1);
    autocompile_set_degraded("a later reason");
    EXPECT_EQ(autocompile_degraded_reason(), stale);

    // A reason is cut to 599 characters.
    autocompile_report_test_reset();
    autocompile_set_degraded("%s", std::string(700, 'r').c_str());
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_EQ(std::string(autocompile_degraded_reason()), std::string(599, 'r'));
    autocompile_report_test_reset();
    // Records the stale reason afresh, since the reset before it dropped the cut one.
    ASSERT_EQ(autocompile_check_toolchain_hash(include.c_str(), 0x0BADF00Du), 0);

    // Three failed runs later the first reason is still the one recorded.
    ASSERT_EQ(init(), 0);
    // The third failed run in a row is the point at which a reason of its own would be recorded,
    // so three runs are what puts the first one to the test.
    for (int i = 0; i < 3; ++i) run_once("no-result");
    EXPECT_EQ(autocompile_degraded_reason(), stale);
}

TEST_F(AutocompileReport, CommandChecksNameTheInterpreterAndMissingPaths) {
    // The file exists but is not yet executable: enough for the --recompiler path check, not
    // enough to resolve as a program, which the last case relies on.
    tmp_.write("work/tools/vessik-game", "");
    const std::string work = (tmp_.path() / "work").string();
    struct Case {
        std::string command;
        std::string out;     // exactly what goes to standard output
        std::string reason;  // the degraded reason, empty: none
    };
    // Looked up at run time because the expected text holds python3's full path, which differs
    // between machines.
    const std::string python = platform_process_find_program("python3", "");
    ASSERT_FALSE(python.empty());
    // Options are read both as "--name value" and "--name=value". With two paths missing both
    // warnings are printed, but the reason names only the first. A relative path is resolved from
    // the working folder, an absolute one is shown unchanged.
    const Case cases[] = {
        {"python3 x.py --recompiler tools/vessik-game --runtime-include=" + work,
         "vessik: overlay autocompile interpreter: " + python + "\n", ""},
        {"vessik-no-such-interpreter --recompiler=tools/vessik-game",
         "vessik: overlay autocompile interpreter 'vessik-no-such-interpreter' does not resolve on PATH \xe2\x80\x94 "
         "every compile run will fail.\n",
         "overlay autocompile interpreter \"vessik-no-such-interpreter\" does not resolve on PATH; every compile run "
         "will fail and overlay execution will stay in the interpreter."},
        {"python3 --recompiler tools/missing --runtime-include /nowhere/include",
         "vessik: overlay autocompile interpreter: " + python + "\n"
         "vessik: WARNING: overlay autocompile --recompiler \"tools/missing\" does not exist (resolved to \"" + work +
             "/tools/missing\").\n  Every overlay compile will fail and execution will stay in the interpreter.\n"
             "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n"
         "vessik: WARNING: overlay autocompile --runtime-include \"/nowhere/include\" does not exist (resolved to "
             "\"/nowhere/include\").\n  Every overlay compile will fail and execution will stay in the interpreter.\n"
             "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n",
         "overlay autocompile cannot start: --recompiler \"tools/missing\" does not exist (resolved to \"" + work +
             "/tools/missing\"). Every compile will fail and overlay execution will stay in the interpreter. Fix the "
             "path in [runtime] overlay_autocompile_cmd, or build the recompiler where it points."},
        // A relative program path is the child's, from its working folder.
        {"tools/vessik-game", "vessik: overlay autocompile interpreter 'tools/vessik-game' does not resolve on PATH "
                              "\xe2\x80\x94 every compile run will fail.\n",
         "overlay autocompile interpreter \"tools/vessik-game\" does not resolve on PATH; every compile run will fail "
         "and overlay execution will stay in the interpreter."},
    };
    for (const Case& c : cases) {
        autocompile_test_reset();
        ::testing::internal::CaptureStdout();
        // The capture spans only this call, and no run is requested: the checks are made when the
        // command is set.
        autocompile_configure(c.command.c_str(), work.c_str());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out) << c.command;
        EXPECT_EQ(autocompile_degraded_reason() ? autocompile_degraded_reason() : "", c.reason) << c.command;
        EXPECT_EQ(autocompile_configured(), 1) << c.command;  // the checks never disable the compiler
    }
    // Once executable, the relative program resolves from the working folder.
    ::chmod((tmp_.path() / "work/tools/vessik-game").c_str(), 0700);
    // The program is looked up when the command is set, so the command has to be set again to
    // notice the new permission.
    autocompile_test_reset();
    ::testing::internal::CaptureStdout();
    autocompile_configure("tools/vessik-game", work.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "vessik: overlay autocompile interpreter: " + work + "/tools/vessik-game\n");
}

// Four failing runs in a row: the warning must come with the third and not be repeated with the
// fourth, while the status document goes on counting.
TEST_F(AutocompileReport, BrokenRunsWarnOnceOnTheThirdFailureAndStatusShowsThem) {
    ASSERT_EQ(init(), 0);
    for (int run = 1; run <= 4; ++run) {
        const std::string out = run_once("no-result");
        // The last exit is 0 because the child ends normally; the run fails for want of a result
        // line. The warning ends with what the child printed.
        const std::string warning =
            "vessik: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 0).\n"
            "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
            "  frame times will be far worse than this build is capable of.\n"
            "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
            "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
            "  Last compiler output:\nnothing to say\n";
        if (run == 3)
            EXPECT_NE(out.find(warning), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("WARNING"), std::string::npos) << run << out;
    }
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    // The recorded reason tells the same failure as the warning, but as one paragraph and without
    // the child's output.
    EXPECT_EQ(std::string(autocompile_degraded_reason()),
              "overlay autocompile failed 3 consecutive runs (last exit 0); nothing is being compiled to native code, "
              "so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in game.toml: "
              "every path in it must resolve from the process working directory.");

    char buf[4096];
    const int n = autocompile_status_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    // A length below the buffer's size means the document was not cut, so it can be parsed.
    ASSERT_LT(n, int(sizeof buf));
    const OrderedJson j = OrderedJson::parse(std::string(buf, size_t(n)));
    const std::vector<std::string> want = {
        "degraded", "degraded_reason", "configured", "state", "runs", "fails", "rescans", "last_exit",
        "consecutive_fails", "retry_ms", "shard_ok", "shard_fail", "shard_skipped", "shard_fail_total",
        "shard_result_seen", "publish_ready", "publish_ready_highwater", "publish_preparing", "publish_prepare_count",
        "publish_prepare_fail", "publish_prepare_retry", "publish_prepare_giveup", "publish_prepare_total_us",
        "publish_prepare_max_us", "publish_prepare_last_us", "output_tail"};
    EXPECT_EQ(keys(j), want);
    EXPECT_EQ(j["degraded"], 1);
    EXPECT_EQ(j["degraded_reason"], autocompile_degraded_reason());
    EXPECT_EQ(j["configured"], 1);
    EXPECT_EQ(j["state"], "idle");
    EXPECT_EQ(j["runs"], 4);
    EXPECT_EQ(j["fails"], 4);
    EXPECT_EQ(j["rescans"], 4);
    EXPECT_EQ(j["last_exit"], 0);
    EXPECT_EQ(j["consecutive_fails"], 4);
    // This is the time left, not the full delay. The delays run 1000, 2000, 4000, 8000, so a value
    // above 4000 can come only from the fourth failure, with up to 4 seconds allowed for the test
    // itself.
    EXPECT_GT(j["retry_ms"].get<uint64_t>(), 4000u);  // 8 s after the fourth failure
    EXPECT_LE(j["retry_ms"].get<uint64_t>(), 8000u);
    EXPECT_EQ(j["shard_result_seen"], 0);
    EXPECT_EQ(j["output_tail"], "nothing to say\n");
}

// The warning's last output: a line feed added to an unended last line; a placeholder when the
// child never started.
TEST_F(AutocompileReport, BrokenRunWarningEndsItsOutputOrSaysThereWasNone) {
    // One case whose output does not end in a line feed, and one with no output since no child
    // ever ran; the latter shows -1 as its exit code.
    struct Case {
        const char* mode;  // null: a program that cannot be started
        std::string exit;  // how the warning's first line ends
        std::string last;  // how the warning ends
    };
    const Case cases[] = {
        {"tail-result", "(last exit 0).\n", "  Last compiler output:\nPSX_SHARD_RESULT ok=3 failed=0 skipped=1\n"},
        {nullptr, "(last exit -1).\n", "  Last compiler output:\n    (no output captured)\n"},
    };
    const std::string first = "vessik: WARNING: overlay autocompile has failed 3 consecutive runs ";
    for (const Case& c : cases) {
        // Starts the row of failures again, so the warning falls on the third run of each case.
        autocompile_test_reset();
        ASSERT_EQ(init(), 0);
        std::string out;
        // Each round overwrites the text, leaving that of the third run, the one that warns.
        for (int run = 0; run < 3; ++run) {
            if (c.mode) {
                out = run_once(c.mode);
                continue;
            }
            autocompile_test_clear_retry();
            ::testing::internal::CaptureStdout();
            // Unlike in run_once, the command is set during the capture, so its interpreter
            // message comes before the warning; this is why the warning is searched for and not
            // expected at the start.
            autocompile_configure("vessik-no-such-program", nullptr);
            // A program that cannot start fails within the request itself, so there is nothing to
            // poll and the warning is printed by then.
            EXPECT_EQ(autocompile_request(), 0);
            out = ::testing::internal::GetCapturedStdout();
        }
        const size_t at = out.find(first);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.compare(at + first.size(), c.exit.size(), c.exit), 0) << out;
        // Without this a shorter output would make the subtraction below wrap round, and substr
        // would throw.
        ASSERT_GE(out.size(), c.last.size());
        EXPECT_EQ(out.substr(out.size() - c.last.size()), c.last) << out;
    }
}

// Checks the failure report after one failed run: its fields, its behaviour in buffers that are
// too small, and what it gives while the compiler's lock is taken.
TEST_F(AutocompileReport, FailureReportHoldsClassesAndTailOrEmptyBraces) {
    ASSERT_EQ(init(), 0);
    run_once("failures");
    const std::string text = report();
    const OrderedJson j = OrderedJson::parse(text);
    const std::vector<std::string> want = {
        "configured", "consistent", "state", "runs", "runs_failed", "runs_with_result", "units_attempted",
        "units_compiled", "units_failed", "units_skipped", "fail_lines", "runs_stopped_at_quit",
        "failure_classes_max", "failure_text_max", "fail_lines_in_unnamed_classes", "failure_classes",
        "output_tail_max", "output_tail"};
    EXPECT_EQ(keys(j), want);
    EXPECT_EQ(j["consistent"], 1);
    EXPECT_EQ(j["state"], "idle");
    EXPECT_EQ(j["runs"], 1);
    EXPECT_EQ(j["runs_failed"], 1);
    EXPECT_EQ(j["runs_with_result"], 1);
    // Attempted is the sum of the result line: 1 compiled, 2 failed and 0 skipped give 3.
    EXPECT_EQ(j["units_attempted"], 3);
    EXPECT_EQ(j["units_compiled"], 1);
    EXPECT_EQ(j["units_failed"], 2);
    EXPECT_EQ(j["fail_lines"], 2);
    EXPECT_EQ(j["failure_classes_max"], 8);
    EXPECT_EQ(j["failure_text_max"], 239);
    // Both failed units fall into one class, which counts 2 but keeps the line and the error text
    // of the first only.
    const OrderedJson classes = OrderedJson::parse(R"([{"class":"SHARD FAIL [gcc]","count":2,
        "first":"SHARD FAIL [gcc] unit_a","first_error":"unit_a.c:4: error: bad"}])");
    EXPECT_EQ(j["failure_classes"], classes);
    EXPECT_EQ(j["output_tail_max"], 2000);
    EXPECT_NE(j["output_tail"].get<std::string>().find("PSX_SHARD_RESULT ok=1 failed=2 skipped=0\n"),
              std::string::npos);

    // The whole object or nothing.
    const size_t len = text.size();
    char small[4] = "xxx";
    EXPECT_EQ(autocompile_report_json(nullptr, 100), 0);
    // Two bytes cannot hold "{}" and its terminating null, so nothing is written and 0 comes back,
    // as for a null buffer.
    EXPECT_EQ(autocompile_report_json(small, 2), 0);
    // Three bytes just fit "{}". A buffer of len bytes is still one short, for the terminating
    // null, so it also gets the braces; len + 1 below gets the whole text.
    for (const size_t size : {size_t(3), size_t(100), len}) {
        std::string buf(size, 'x');
        EXPECT_EQ(autocompile_report_json(buf.data(), size), 2) << size;
        EXPECT_STREQ(buf.c_str(), "{}") << size;
    }
    EXPECT_EQ(report(len + 1), text);

    // While another thread holds the compiler's lock (as when a crash report is written during a
    // run), the report does not wait: the numbers come without it, the texts stay out.
    std::promise<void> held, release;
    // The callback takes its state through a void pointer and so cannot capture; the pair hands it
    // both promises at once.
    std::pair<std::promise<void>*, std::promise<void>*> both{&held, &release};
    std::thread holder([&] {
        autocompile_visit(
            1,
            [](const AutocompileView&, void* user) {
                auto* p = static_cast<std::pair<std::promise<void>*, std::promise<void>*>*>(user);
                // Set from inside the visit, so that when the test thread wakes the lock is known
                // to be held.
                p->first->set_value();
                // Keeps the visit, and with it the lock, going until the report has been taken.
                p->second->get_future().wait();
            },
            &both);
    });
    held.get_future().wait();
    // The lock is released only after this line, so a report that waited for it would never
    // return.
    const OrderedJson busy = OrderedJson::parse(report());
    release.set_value();
    holder.join();
    // The fields stay the same in both forms, so a reader needs no second layout; consistent at 0
    // tells that the numbers were read without the lock.
    EXPECT_EQ(keys(busy), want);
    EXPECT_EQ(busy["consistent"], 0);
    EXPECT_EQ(busy["runs"], 1);
    EXPECT_EQ(busy["runs_failed"], 1);
    EXPECT_EQ(busy["units_compiled"], 1);
    EXPECT_EQ(busy["units_failed"], 2);
    EXPECT_EQ(busy["fail_lines"], 2);
    EXPECT_EQ(busy["failure_classes"], OrderedJson::array());
    EXPECT_EQ(busy["output_tail"], "");
}

TEST_F(AutocompileReport, OutputBytesAreEscapedOneByOne) {
    ASSERT_EQ(init(), 0);
    run_once("bytes");
    const std::string text = report();
    EXPECT_NE(text.find(R"(caf\u00c3\u00a9 \"q\" \\ \u0001\ttab\n)"), std::string::npos) << text;
    // Parsing therefore gives two characters of two bytes each where the child wrote one. The
    // first 10 bytes are 3 for "caf", 4 for those two, then the blank, the quote and the q.
    EXPECT_EQ(OrderedJson::parse(text)["output_tail"].get<std::string>().substr(0, 10), "caf\xc3\x83\xc2\xa9 \"q");

    char out[16];
    const char nul[] = {'a', '\0', 'b'};
    // The length is passed separately, so a null inside the text is escaped and does not end it: 1
    // + 6 + 1 gives 8 characters.
    EXPECT_EQ(json_escape_into(nul, 3, out, sizeof out), 8u);
    EXPECT_STREQ(out, "a\\u0000b");
    // Writing stops once the output reaches the size less 8.
    EXPECT_EQ(json_escape_into("0123456789abcdef", 16, out, sizeof out), 8u);
    EXPECT_STREQ(out, "01234567");
}

}  // namespace
