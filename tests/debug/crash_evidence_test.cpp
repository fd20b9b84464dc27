// Crash, exit and freeze evidence: child processes that fault, abort, are interrupted, exit or stop
// fatally (their exit codes, the last-run report they leave, the FATAL line and the post-mortem
// server); the wedge classifier and the dump policy on tables of samples; the dump writer's
// exclusion, stack captures and presenter figures; the heartbeat file; the BIOS phase line; host
// spans and the host sampler through "host_profile"; the phase sampler's tables.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/interp_report.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/bios_phase_report.h"
#include "runtime/debug/crash_handlers.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_bios_calls.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/freeze_heartbeat.h"
#include "runtime/debug/headroom_counters.h"
#include "runtime/debug/host_sampler.h"
#include "runtime/core/host_span_ring.h"
#include "runtime/debug/phase_sampler.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/host/frame_diag.h"
#include "runtime/state/launch_timing.h"
#include "runtime/host/runtime_perf.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/fault.h"
#include "tests/debug/loopback_client.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

using nlohmann::json;

namespace {

// Holds the raw status from waitpid and decodes it. Exactly one of the two ways out applies: after
// a death by signal code() is -1, and after an ordinary exit signal() is 0, so a test can compare
// either without first asking which happened.
struct Child {
    int status = 0;
    bool signalled() const { return WIFSIGNALED(status); }
    int signal() const { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
    int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// Runs body in a child process whose working folder is dir, standard error into dir/err.
template <class Fn>
Child run_child(const TempDir& dir, Fn body) {
    std::fflush(nullptr);  // the child must not write the parent's buffered output again
    // The body runs in a copy of this process, so nothing it changes in memory reaches the parent.
    // Its results come back only through the exit status and the files it leaves in dir, and the
    // checks therefore belong after run_child returns.
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit no_core{0, 0};  // a dying child writes no core file
        setrlimit(RLIMIT_CORE, &no_core);
        // Codes 90 and 91 mark a child that failed during setup. They differ from the codes the
        // tests expect (0, 1, 42, 130, 143), so a setup failure cannot pass for a result.
        if (chdir(dir.path().c_str()) != 0) _exit(90);
        if (!std::freopen("err", "w", stderr)) _exit(91);
        body();
        // A body that returns still leaves through std::exit, which runs the registered exit
        // handlers; _exit would skip them.
        std::exit(0);
    }
    Child c;
    // Waits without a time limit, so a body must end by itself, by exit or by signal.
    waitpid(pid, &c.status, 0);
    return c;
}

// With exceptions turned off, text that does not parse gives a discarded value instead of
// throwing. Callers test is_discarded() before they index into the result.
json read_json(const std::filesystem::path& p) {
    const std::string text = read_file(p);
    return json::parse(text, nullptr, false);
}

// The address 0x10 lies in the lowest page, which a process normally does not have mapped, so a
// read or write raises SIGSEGV. The int is volatile so that the access is really made, and the
// pointer is volatile so that its value is loaded at run time.
volatile int* volatile s_bad = reinterpret_cast<int*>(0x10);

}  // namespace

// ---- Crash trace --------------------------------------------------------------------------------

TEST(CrashTrace, EveryWayOutLeavesAReportThatParses) {
    // A nonzero signal means the child must die by that signal, and code is then just a filler of
    // -1. With signal 0 the child must exit with code. A null access means that the report must
    // have no "seh" member.
    struct Case {
        const char* name;
        void (*act)();
        int signal, code;
        const char* reason;
        const char* origin;
        const char* access;  // for faults
    };
    // The actions capture nothing, so they convert to plain function pointers. For the two
    // interrupts the codes work out as 128 + 15 = 143 for SIGTERM and 128 + 2 = 130 for SIGINT.
    const Case cases[] = {
        {"read fault", [] { (void)*s_bad; }, SIGSEGV, -1, "seh", "unknown", "read"},
        {"write fault", [] { *s_bad = 1; }, SIGSEGV, -1, "seh", "unknown", "write"},
        {"abort", [] { std::abort(); }, SIGABRT, -1, "signal_6", "unknown", nullptr},
        {"normal exit", [] { psx_crash_trace_set_exit_origin("menu_quit"); std::exit(0); }, 0, 0, "atexit", "menu_quit", nullptr},
        {"fatal halt", [] { psx_fatal_halt(nullptr); }, 0, 1, "(fatal)", "unknown", nullptr},
        // The handler only records the signal; the frame loop's check ends the run with 128 + it.
        {"SIGTERM", [] { raise(SIGTERM); for (;;) psx_crash_trace_finish_interrupt(nullptr); }, 0, 143, "atexit",
         "signal_sigterm", nullptr},
        {"SIGINT", [] { raise(SIGINT); for (;;) psx_crash_trace_finish_interrupt(nullptr); }, 0, 130, "atexit",
         "signal_sigint", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The report has one fixed name, so each case needs its own folder; otherwise a case that
        // wrote nothing could pass on the report of the case before it.
        TempDir dir;
        const Child r = run_child(dir, [&] {
            // Installed inside the child, so that the test process keeps its own signal handling.
            psx_crash_trace_install_handlers();
            // A known figure to look for in the report: row 0 of the miss table must come back as
            // 3 under loader_miss/above_kernel/no_unit.
            g_overlay_dispatch_stats.miss[0][OVERLAY_MISS_NO_UNIT] = 3;
            c.act();
        });

        if (c.signal) {
            EXPECT_EQ(r.signal(), c.signal);
        } else {
            // Checked apart from the code, since code() would give only -1 for a child killed by a
            // signal and hide the reason.
            EXPECT_FALSE(r.signalled());
            EXPECT_EQ(r.code(), c.code);
        }
        const json report = read_json(dir / "psx_last_run_report.json");
        // The members below are read by indexing, which needs a parsed object. The assertion
        // leaves the whole test, so the cases after a broken report do not run.
        ASSERT_FALSE(report.is_discarded()) << read_file(dir / "psx_last_run_report.json");
        EXPECT_EQ(report["reason"], c.reason);
        EXPECT_EQ(report["exit_origin"], c.origin);
        // An object here shows that the report was carried through to its end: a report stopped at
        // its checkpoint has null in this place.
        EXPECT_TRUE(report["native_stack"].is_object());
        // The time of writing, in UTC (converted without the C library's zone machinery).
        std::tm when{};
        const std::string stamp = report["timestamp"].get<std::string>();
        ASSERT_NE(strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%SZ", &when), nullptr) << stamp;
        // timegm takes the broken-down time as UTC, where mktime would shift it by the local zone.
        // The 30 seconds allow for a slow child, in either direction.
        EXPECT_LE(std::llabs((long long)(timegm(&when) - std::time(nullptr))), 30) << stamp;
        // A report written in a fault handler leaves out the compiler's report, which allocates.
        if (c.signal) EXPECT_EQ(report["overlay_compile"], json::object());
        else EXPECT_TRUE(report["overlay_compile"].contains("configured"));
        EXPECT_EQ(report["stack_profile"]["stride"], 128);
        EXPECT_EQ(report["ce_profile"]["cur_frame"], 4294967295u);
        // The interpreter's detail comes from its live records, in a fault handler too.
        const json detail = report.value("interp_detail", json::object());
        EXPECT_EQ(detail.value("/ranges/kernel_end"_json_pointer, ""), "0x00010000") << detail.dump();
        EXPECT_EQ(detail.value("/per_address/table_size"_json_pointer, 0), 262144);
        EXPECT_EQ(detail.value("/loader_miss/above_kernel/no_unit"_json_pointer, 0), 3);
        if (c.signal) {
            EXPECT_NE(read_file(dir / "err").find("vessik: crashed with signal " + std::to_string(c.signal)),
                      std::string::npos);
            EXPECT_GT(report["native_stack"]["total_frames"].get<int>(), 0) << "the interrupted stack is walked";
        }
        // Only the two memory faults carry this member. An abort also dies by a signal, but its
        // report has no access to describe.
        if (c.access) {
            EXPECT_EQ(report["seh"]["access"], c.access);
            EXPECT_EQ(report["seh"]["code"], "0xC0000005");
            EXPECT_EQ(report["seh"]["fault_addr"], "0x0x10");
        } else {
            EXPECT_FALSE(report.contains("seh"));
        }
        // A fault or a fatal stop also leaves its one fatal dump.
        int dumps = 0;
        // Counts files by prefix, because the rest of a dump's name varies; rfind with position 0
        // matches only at the start of the name.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) {
                ++dumps;
                const json d = read_json(e.path());
                ASSERT_FALSE(d.is_discarded());
                EXPECT_EQ(d["wedge_kind_name"], "fatal");
            }
        // The comparison and the || bind before the ?:, so this reads (code is 1, or a signal is
        // expected) ? 1 : 0. The two faults, the abort and the fatal halt (code 1) want one dump;
        // the menu exit and the interrupts (codes 0, 143 and 130) want none.
        EXPECT_EQ(dumps, c.code == 1 || c.signal ? 1 : 0);
    }
}

namespace {
// Lets the checkpoint hook, running in the first faulting thread, release the second thread. It is
// a global because the hook is a lambda without captures; it is set only in the child's copy of
// memory.
std::atomic<bool> s_first_at_checkpoint{false};
volatile int s_sink;
// A call that returns into this executable's code, so that the faulting stack has a frame to find.
__attribute__((noinline)) int read_bad() { return *s_bad; }
}  // namespace

TEST(CrashTrace, AWorkerFaultWhileAnotherIsReportedWaitsForTheReport) {
    TempDir dir;
    const Child r = run_child(dir, [] {
        psx_crash_trace_install_handlers();
        // The first fault pauses after its checkpoint; the second thread faults meanwhile.
        psx_crash_trace_set_checkpoint_hook([] {
            s_first_at_checkpoint.store(true);
            platform_fault_sleep_ms(300);
        });
        // This thread polls until the first one is inside its report, then faults with a write
        // while the first faults with a read. The access named in the report thus tells whose
        // fault it describes.
        std::thread second([] {
            while (!s_first_at_checkpoint.load()) platform_fault_sleep_ms(1);
            *s_bad = 2;
        });
        // The addition after the call keeps it from becoming a tail call, so a return address into
        // this lambda stays on the faulting stack. The volatile sink keeps the result in use.
        std::thread first([] { s_sink = read_bad() + 1; });
        first.join();
        second.join();
    });
    // The child has to die of the fault. If both threads somehow got past it, the joins would
    // return and the child would exit with 0.
    EXPECT_EQ(r.signal(), SIGSEGV);
    const json report = read_json(dir / "psx_last_run_report.json");
    ASSERT_FALSE(report.is_discarded()) << read_file(dir / "psx_last_run_report.json");
    EXPECT_EQ(report["seh"]["access"], "read") << "the first fault's report";
    EXPECT_TRUE(report["native_stack"].is_object()) << "completed after the second fault";
    // A worker's stack is found from within the handler too.
    const auto hex = [&](const char* key) { return std::stoull(report["seh"][key].get<std::string>(), nullptr, 16); };
    // The stack grows downwards, so a stack pointer that belongs to the faulting thread lies
    // strictly above the limit and below the base.
    EXPECT_LT(hex("stack_limit"), hex("rsp"));
    EXPECT_LT(hex("rsp"), hex("stack_base"));
    EXPECT_GT(report["native_stack"]["total_frames"].get<int>(), 0);
}

TEST(CrashTrace, ASecondInterruptEndsTheProcessAtOnce) {
    TempDir dir;
    const Child r = run_child(dir, [] {
        psx_crash_trace_install_handlers();
        // The first interrupt is only recorded, and raise returns. The second one ends the process
        // with its own number, so the code is 128 + 15 = 143 and not the 130 that SIGINT would
        // give.
        raise(SIGINT);
        raise(SIGTERM);
        std::exit(7);  // never reached
    });
    EXPECT_EQ(r.code(), 128 + SIGTERM);
    // No exit handler ran: no report.
    EXPECT_FALSE(std::filesystem::exists(dir / "psx_last_run_report.json"));
}

TEST(CrashTrace, AReportCutShortAfterItsCheckpointStillParses) {
    TempDir dir;
    const Child r = run_child(dir, [] {
        // The hook runs once the checkpoint is on disk, and _exit leaves without exit handlers or
        // any further writing. The file stays exactly as the checkpoint left it.
        psx_crash_trace_set_checkpoint_hook([] { _exit(42); });
        // The quotation marks check that the reason is escaped; written raw they would end the
        // JSON string early and the parse below would fail.
        psx_crash_trace_dump("checkpoint \"quoted\"", nullptr);
    });
    EXPECT_EQ(r.code(), 42);
    const json report = read_json(dir / "psx_last_run_report.json");
    ASSERT_FALSE(report.is_discarded()) << read_file(dir / "psx_last_run_report.json");
    EXPECT_EQ(report["reason"], "checkpoint \"quoted\"");
    // Null stands for a part that the checkpoint has not gathered yet, which keeps the cut-short
    // file valid JSON.
    EXPECT_TRUE(report["native_stack"].is_null());
}

// The members filled from the overlay loader, the interpreter's coverage, the watched routines, the
// boundary probe and the unknown-dispatch ring show the state the run left, not fixed values.
TEST(CrashTrace, TheReportShowsTheLoaderInterpreterAndUnknownDispatchState) {
    TempDir dir;
    const Child r = run_child(dir, [] {
        static uint8_t text[0x1000];
        // The image starts at 0x10000 and is 0x1000 bytes long, so the report must show the guard
        // as lo 0x00010000 and hi 0x00011000.
        dirty_ram_register_text_image(0x10000, text, sizeof text);
        // With the freeze set to 1 the report must also show loads_allowed as 0.
        overlay_loader_set_load_freeze(1);
        // Three dispatches left to the interpreter before the game's entry, four after it.
        const auto decline = [](uint64_t n) {
            g_overlay_dispatch_stats.interpreted += n;
            g_overlay_dispatch_stats.miss[0][OVERLAY_MISS_NO_UNIT] += n;
        };
        decline(3);
        // The order of these calls is what is tested: the game load marks the boundary between the
        // counts. The 3 before it become disp_interp_preload, the 4 after it
        // disp_interp_after_game_entry, and disp_interp is their sum, 7.
        dirty_ram_pc_table_game_load();
        decline(4);
        // The first argument comes back as xprobe/frame_trip 5 and the last as warmup 2. The probe
        // must still read as not tripped.
        dirty_ram_xprobe_arm(5, 0, 2);
        // More than the 32 hottest entries the report lists, so that its longest form is written.
        for (uint32_t i = 0; i < 40; ++i)
            g_dirty_ram_pc_table[i] = DirtyRamPcEntry{0x00012340 + 4 * i, 50 - i, 500, 3, 0xFFFFFFFF, 1, 0x80010000};
        // The first argument is reported as the entry's addr and the third as its ra.
        psx_unknown_dispatch_record(0x80123456, 0x00123456, 0x80010008, 1, 2);
        // No crash handlers are installed in this child; the report is asked for directly, and the
        // child then exits with 0.
        psx_crash_trace_dump("state", nullptr);
    });
    ASSERT_EQ(r.code(), 0);
    const json report = read_json(dir / "psx_last_run_report.json");
    ASSERT_FALSE(report.is_discarded()) << read_file(dir / "psx_last_run_report.json");
    // Each pointer is a JSON pointer into the report. Holding the expected value as json lets one
    // table mix numbers, strings and an empty array.
    struct Case {
        const char* pointer;
        json expected;
    };
    // The table entries were filled hottest first: entry i has address 0x12340 + 4 * i and 50 - i
    // hits. Entry 0 is therefore 0x00012340 with 50 hits, and the last of the 32 listed, entry 31,
    // is 0x12340 + 0x7C = 0x000123BC.
    const Case cases[] = {
        {"/overlay_loader/load_freeze", 1},
        {"/overlay_loader/loads_allowed", 0},
        {"/overlay_loader/disp_interp", 7},
        {"/overlay_loader/disp_interp_preload", 3},
        {"/overlay_loader/disp_interp_after_game_entry", 4},
        {"/interp_detail/text_guard/armed", 1},
        {"/interp_detail/text_guard/lo", "0x00010000"},
        {"/interp_detail/text_guard/hi", "0x00011000"},
        {"/interp_detail/ranges/kernel_end", "0x00010000"},
        {"/interp_detail/per_address/hottest/0/pc", "0x00012340"},
        {"/interp_detail/per_address/hottest/0/hits", 50},
        {"/interp_detail/per_address/hottest/31/pc", "0x000123BC"},
        {"/interp_detail/loader_miss/kernel/mod_entry_hook", 0},
        {"/reentry_interp_8001A954/max_per_frame", 0},
        {"/dispatch_8001A954/history", json::array()},
        {"/dispatch_80046264/cur_count", 0},
        {"/xprobe/tripped", 0},
        {"/xprobe/frame_trip", 5},
        {"/xprobe/warmup", 2},
        {"/unknown_dispatch_tail/total", 1},
        {"/unknown_dispatch_tail/count", 1},
        {"/unknown_dispatch_tail/entries/0/addr", "0x80123456"},
        {"/unknown_dispatch_tail/entries/0/ra", "0x80010008"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        const json::json_pointer at(c.pointer);
        // Checked before indexing, since the report is constant and reading an absent key from it
        // is not valid. An absent member is recorded as a failure and the loop goes on, so one run
        // shows every difference.
        if (!report.contains(at)) {
            ADD_FAILURE() << "missing";
            continue;
        }
        EXPECT_EQ(report[at], c.expected);
    }
}

TEST(CrashTrace, AFatalHaltWithTheServerKeepsAnsweringUntilTerminated) {
    TempDir dir;
    // Chosen before the fork so that parent and child agree on it.
    const int port = loopback_free_port();
    // Forked by hand because run_child waits for the child's end, and this child ends only when
    // the parent signals it below.
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0 || !std::freopen("err", "w", stderr)) _exit(90);
        psx_crash_trace_install_handlers();
        debug_server_init(port);
        // Does not return: the halted child goes on answering requests until SIGTERM arrives.
        psx_fatal_halt("unknown GP0 command 0xE9");
    }
    std::string reply;
    // The child needs time to open its port, so failed exchanges are retried up to 300 times with
    // 100 ms between them, half a minute of pauses at most. A failed exchange clears the reply, so
    // a partial answer does not end the loop.
    for (int i = 0; i < 300 && reply.empty(); ++i) {
        if (!loopback_exchange(port, "{\"cmd\":\"frame\",\"id\":5}\n", &reply, 5)) reply.clear();
        if (reply.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // An expectation rather than an assertion, so that a failure here still reaches the kill and
    // the waitpid and leaves no child behind.
    EXPECT_NE(reply.find("\"id\":5,\"ok\":true"), std::string::npos) << reply;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_NE(read_file(dir / "err").find("FATAL: unknown GP0 command 0xE9 \xE2\x80\x94 emulation halted; TCP debug "
                                          "server stays live on port " + std::to_string(port)),
              std::string::npos)
        << read_file(dir / "err");
    const json report = read_json(dir / "psx_last_run_report.json");
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["reason"], "unknown GP0 command 0xE9");  // the exit did not overwrite it
}

// ---- Freeze policy ------------------------------------------------------------------------------

namespace {

// Builds 20 samples. A frame_step of 0 keeps the frame at 100 throughout, while 1 runs it from 100
// to 119; a reentry_step of 30000 ends at 19 * 30000 = 570000. Pinned samples repeat their third
// and fourth members, which otherwise change with each sample; the fifth is the same in all.
std::vector<WedgeSample> window(uint64_t frame_step, uint64_t reentry_step = 0, bool pinned = false) {
    std::vector<WedgeSample> w;
    for (uint64_t i = 0; i < 20; ++i)
        w.push_back({100 + i * frame_step, i * reentry_step, pinned ? 5 : i, pinned ? 0x80010000u : uint32_t(0x80010000 + i),
                     0x80020000u});
    return w;
}

// Fixed answers for the classifier's movie question; the argument is ignored.
int mdec_idle(uint32_t) { return 0; }
int mdec_busy(uint32_t) { return 1; }

}  // namespace

TEST(FreezePolicy, ClassifierTable) {
    struct Case {
        const char* name;
        std::vector<WedgeSample> w;
        int distinct;
        int (*mdec)(uint32_t);
        uint32_t want;
    };
    // The spin cases share one pinned window and differ only in the last two inputs. A busy movie
    // decoder or 9 distinct functions clears the verdict, while 8 functions keep it, also with no
    // decoder callback. The slow-frames case is just two samples, five frames apart.
    const Case cases[] = {
        {"frames stopped", window(0), -1, nullptr, kWedgeHardFreeze},
        {"re-entry storm", window(1, 30000), -1, nullptr, kWedgeReentryStorm},
        {"slow frames", window(0, 0).size() ? std::vector<WedgeSample>{{100, 0, 0, 1, 1}, {105, 0, 1, 2, 1}} : window(0), -1,
         nullptr, kWedgeSlowFrames},
        {"progress", window(1), -1, nullptr, kWedgeNone},
        {"spin", window(1, 0, true), -1, mdec_idle, kWedgeSpinFreeze},
        {"spin while a movie decodes", window(1, 0, true), -1, mdec_busy, kWedgeNone},
        {"spin over many functions", window(1, 0, true), 9, mdec_idle, kWedgeNone},
        {"spin over few functions", window(1, 0, true), 8, nullptr, kWedgeSpinFreeze},
    };
    for (const Case& c : cases)
        EXPECT_EQ(freeze_wedge_classify(c.w.data(), uint32_t(c.w.size()), c.distinct, c.mdec), c.want) << c.name;
    // An empty window is no wedge, and the null pointer that comes with a length of 0 is accepted.
    EXPECT_EQ(freeze_wedge_classify(nullptr, 0, -1, nullptr), kWedgeNone);
    // The set has room for nine values, one more than the eight functions that still count as a
    // spin.
    uint32_t set[9], n = 0;
    // Returns 0 while the set holds at most eight values, and a repeated 3 adds nothing. The ninth
    // value gives 1; the tenth also gives 1 but is not stored, so n stays at 9 and the array is
    // not overrun.
    for (uint32_t v = 1; v <= 8; ++v) EXPECT_EQ(freeze_distinct_add(set, &n, v), 0);
    EXPECT_EQ(freeze_distinct_add(set, &n, 3), 0);
    EXPECT_EQ(freeze_distinct_add(set, &n, 9), 1);
    EXPECT_EQ(freeze_distinct_add(set, &n, 10), 1);
    EXPECT_EQ(n, 9u);
}

TEST(FreezePolicy, OneDumpPerClassEscalationAndOneRefill) {
    // A zeroed policy is a fresh one. Each part of the test that needs a clean history makes its
    // own (p, q and f).
    FreezeDumpPolicy p{};
    // Runs one tick the way the policy requires: ask first, and report the outcome only when a
    // dump was granted. The final 0 says that no fatal reason is set.
    auto tick = [&](uint32_t kind, int ok = 1) {
        const int granted = freeze_dump_policy_observe(&p, kind, 0);
        if (granted) freeze_dump_policy_record_result(&p, ok);
        return granted;
    };
    // A 2 s stall: the first hard tick dumps, the rest of the stall does not.
    int dumps = 0;
    for (int i = 0; i < 20; ++i) dumps += tick(kWedgeHardFreeze);
    EXPECT_EQ(dumps, 1);
    for (int i = 0; i < 25; ++i) tick(kWedgeNone);  // the episode ends
    EXPECT_EQ(tick(kWedgeHardFreeze), 0);           // latched: suppressed
    // Only the new episode counts as suppressed; the 19 further ticks of the first stall do not.
    EXPECT_EQ(p.events_suppressed, 1u);
    // Slow frames escalating to a hard freeze in one episode: other class first, then hard (latched).
    FreezeDumpPolicy q{};
    EXPECT_EQ(freeze_dump_policy_observe(&q, kWedgeSlowFrames, 0), 1);
    freeze_dump_policy_record_result(&q, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&q, kWedgeSlowFrames, 0), 0);
    // The slow-frames dump does not use up the hard class. Within one episode each class can be
    // granted once, which gives the two dumps counted below.
    EXPECT_EQ(freeze_dump_policy_observe(&q, kWedgeHardFreeze, 0), 1);
    freeze_dump_policy_record_result(&q, 1);
    EXPECT_EQ(q.dumps_written, 2u);
    // A minute of quiet re-arms the latched hard class, once.
    for (int i = 0; i < 599; ++i) tick(kWedgeNone);
    // The quiet ticks must be consecutive. The 25 before the previous hard tick do not carry over,
    // or 25 + 599 = 624 would already have been enough.
    EXPECT_EQ(tick(kWedgeHardFreeze), 0) << "599 quiet ticks are not a minute";
    for (int i = 0; i < 600; ++i) tick(kWedgeNone);
    EXPECT_EQ(tick(kWedgeHardFreeze), 1);
    EXPECT_EQ(p.refill_hard, 1u);
    for (int i = 0; i < 700; ++i) tick(kWedgeNone);
    EXPECT_EQ(tick(kWedgeHardFreeze), 0) << "only one refill";
    // One dump from the first stall and one from the refill.
    EXPECT_EQ(p.dumps_written, 2u);
    // A fatal reason suppresses everything; failures latch at the third attempt.
    FreezeDumpPolicy f{};
    // The 1 is the fatal flag. The refusal uses up nothing, since the same policy grants the next
    // hard tick without it.
    EXPECT_EQ(freeze_dump_policy_observe(&f, kWedgeHardFreeze, 1), 0);
    for (int i = 0; i < 3; ++i) {
        // A failed write does not latch the class as a written one would, so the same wedge is
        // granted again. After the third failure the policy stops granting, which spares a stuck
        // disk endless attempts.
        EXPECT_EQ(freeze_dump_policy_observe(&f, kWedgeHardFreeze, 0), 1);
        freeze_dump_policy_record_result(&f, 0);
    }
    EXPECT_EQ(freeze_dump_policy_observe(&f, kWedgeHardFreeze, 0), 0);
    EXPECT_EQ(f.dumps_failed, 3u);
}

// ---- Freeze dumps and heartbeat -----------------------------------------------------------------

namespace {

// The capture target is this process's main test thread, set once.
void capture_this_thread() {
    // The initialiser of a local static runs once, on the first call, and the comma expression
    // only supplies a value for it. The first call therefore has to come from the thread that is
    // to be captured.
    static const bool once = (platform_capture_set_target(), true);
    (void)once;
}

// Gives an empty path when there is no dump. With several it would give whichever the directory
// lists last, so callers use a fresh folder and expect at most one.
std::filesystem::path only_dump(const TempDir& dir) {
    std::filesystem::path found;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) found = e.path();
    return found;
}

// Dumps and heartbeats go to the working folder, which belongs to the whole process. Declare this
// after the TempDir: destructors run in reverse order, so the old folder is restored before the
// temporary one goes away.
struct InDir {
    std::filesystem::path was = std::filesystem::current_path();
    explicit InDir(const TempDir& d) { std::filesystem::current_path(d.path()); }
    ~InDir() { std::filesystem::current_path(was); }
};

// Kept out of line so that it has an address and a frame of its own for captures and samples to
// land in. It makes no calls that wait, so an interrupted thread is found right here. The relaxed
// load is enough because callers join the other thread before they read its results.
__attribute__((noinline)) void spin_until(const std::atomic<bool>& done) {
    while (!done.load(std::memory_order_relaxed)) {
    }
}

}  // namespace

TEST(FreezeDump, ADumpWhileAnotherIsWrittenFailsWithoutUsingASequence) {
    TempDir dir;
    InDir in(dir);
    HeartbeatSample s{};
    s.wall = 1234;
    // Takes the writer's exclusion, as a dump in progress would; the write below must then be
    // refused.
    ASSERT_EQ(freeze_dump_hold_for_tests(1), 1);
    const uint32_t before = freeze_dump_sequence();
    EXPECT_EQ(freeze_dump_write(&s, kWedgeRequested), 0);
    EXPECT_EQ(freeze_dump_sequence(), before);
    EXPECT_TRUE(only_dump(dir).empty());
    freeze_dump_hold_for_tests(0);
    EXPECT_EQ(freeze_dump_write(&s, kWedgeRequested), 1);
    // The name ends in the sample's time and the sequence number. Seeing the old number here
    // proves that the refused write did not consume it.
    EXPECT_EQ(only_dump(dir).filename(), "psx_freeze_dump_psx-runtime_1234_" + std::to_string(before) + ".json");
    // One byte too small: psx_freeze_dump_psx-runtime_1234_7.json has 39 characters and needs a
    // 40th byte for its terminator. The call must fail and leave an empty string, not a shortened
    // name.
    char name[39];
    EXPECT_EQ(freeze_dump_format_path(name, sizeof name, "psx-runtime", 1234, 7), 0) << "does not fit";
    EXPECT_STREQ(name, "");
}

// The dump's header carries the presenter's blocked swaps and whether it gave up on vertical sync.
TEST(FreezeDump, TheHeaderCarriesThePresentersSlowSwaps) {
    // The count runs for the whole process, so the test compares with its starting value and not
    // with 2.
    const uint32_t before = psx_present_slow_count();
    psx_present_note_slow();
    psx_present_note_slow();
    psx_present_disable_vsync();
    TempDir dir;
    InDir in(dir);
    HeartbeatSample s{};
    ASSERT_EQ(freeze_dump_write(&s, kWedgeRequested), 1);
    const json d = read_json(only_dump(dir));
    ASSERT_FALSE(d.is_discarded()) << read_file(only_dump(dir));
    EXPECT_EQ(d["present_slow_count"], before + 2);
    EXPECT_EQ(d["present_vsync_disabled"], 1);
}

TEST(FreezeDump, StackCapturesFollowTheWedgeKind) {
    capture_this_thread();
    // main_frames_min is a lower bound, as the depth of a stack is not fixed; samples is an exact
    // number.
    struct Case {
        uint32_t kind;
        size_t main_frames_min, samples;
    };
    // A spin takes eight captures, to show where the loop moves, and promises nothing about the
    // single stack. A hard freeze takes one stack and no series.
    for (const Case c : {Case{kWedgeSpinFreeze, 0, 8}, Case{kWedgeHardFreeze, 1, 0}}) {
        TempDir dir;
        InDir in(dir);
        std::atomic<bool> done{false};
        int ok = 0;
        // The dump is written from a second thread because the capture target is the main thread,
        // which meanwhile stays busy in spin_until. A thread writing its own dump gets no
        // captures, as the end of this test shows.
        std::thread writer([&] {
            HeartbeatSample s{};
            ok = freeze_dump_write(&s, c.kind);
            // Set last, since it lets the main thread leave the loop in which the captures are
            // meant to find it.
            done = true;
        });
        spin_until(done);
        writer.join();
        ASSERT_EQ(ok, 1);
        const json d = read_json(only_dump(dir));
        ASSERT_FALSE(d.is_discarded()) << read_file(only_dump(dir));
        EXPECT_EQ(d["wedge_kind"], c.kind);
        EXPECT_GE(d["main_stack"].size(), c.main_frames_min);
        ASSERT_EQ(d["main_stack_samples"].size(), c.samples);
        for (const json& capture : d["main_stack_samples"]) EXPECT_GE(capture.size(), 1u);
        EXPECT_EQ(d["heartbeat_ring"].is_array(), true);
    }
    // Written on the main thread itself: no captures at all.
    TempDir dir;
    InDir in(dir);
    HeartbeatSample s{};
    ASSERT_EQ(freeze_dump_write(&s, kWedgeHardFreeze), 1);
    const json d = read_json(only_dump(dir));
    EXPECT_TRUE(d["main_stack"].empty());
    EXPECT_TRUE(d["main_stack_samples"].empty());
}

TEST(FreezeHeartbeat, RequestedFrameSettingRefusesWhatIsNotAFrameCount) {
    struct Case {
        const char* text;
        uint64_t frame;
    };
    // The table probes the edges of a 64-bit count: 18446744073709551609 is accepted, but the
    // largest value, 18446744073709551615, is refused, as are 25 digits, a sign, trailing letters
    // and zero itself.
    for (const Case c : {Case{"1", 1}, Case{"600", 600}, Case{"0", 0}, Case{"-5", 0}, Case{"12x", 0},
                         Case{"1234567890123456789012345", 0}, Case{"18446744073709551609", 18446744073709551609ull},
                         Case{"18446744073709551615", 0}}) {
        set_switch("PSX_DUMP_AT_FRAME", c.text);
        testing::internal::CaptureStderr();
        // Reads the setting afresh, so that one process can try every value in turn.
        hb_requested_dump_init(1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(freeze_heartbeat_requested_frame(), c.frame) << c.text;
        // A refused text gives frame 0, so an expected frame of 0 also means that the warning must
        // appear; an accepted one must stay silent.
        EXPECT_EQ(err.find("PSX_DUMP_AT_FRAME is not a frame count") != std::string::npos, c.frame == 0) << c.text;
    }
    // Clears the setting and reads it once more, so that no later test inherits a requested dump.
    set_switch("PSX_DUMP_AT_FRAME", nullptr);
    hb_requested_dump_init(1);
}

TEST(FreezeHeartbeat, TheFileIsRewrittenTenTimesASecondAndPausesClearTheWindow) {
    TempDir dir;
    InDir in(dir);
    // The ring and the dump counters are shared by the process, and the figures below need them to
    // start from nothing.
    freeze_heartbeat_reset_for_tests();
    // Calls the tick directly instead of starting the thread, which makes the number of samples
    // exact.
    for (int i = 0; i < 25; ++i) heartbeat_write();
    json hb = read_json(dir / "psx_freeze_heartbeat.json");
    ASSERT_FALSE(hb.is_discarded()) << read_file(dir / "psx_freeze_heartbeat.json");
    EXPECT_EQ(hb["ring"].size(), 25u);
    EXPECT_EQ(hb["backend"], "psx-runtime");
    EXPECT_TRUE(hb["fatal"].is_null());
    // No frame advanced in 25 ticks: one hard-freeze dump, then latched.
    EXPECT_EQ(hb["automatic_freeze_dumps"], 1);
    EXPECT_EQ(freeze_heartbeat_last_wedge_kind(), uint32_t(kWedgeHardFreeze));
    freeze_heartbeat_set_paused(1);
    // The tick has to come while the pause is on: it rewrites the file with the ring emptied,
    // which is what is read after the pause ends.
    heartbeat_write();
    freeze_heartbeat_set_paused(0);
    hb = read_json(dir / "psx_freeze_heartbeat.json");
    EXPECT_EQ(hb["ring"].size(), 0u);
    freeze_heartbeat_reset_for_tests();
    // The thread: a whole new file about every 100 ms (its ring one sample longer each time; the file
    // is written aside and moved into place, so every read parses). Five rewrites take half a second
    // on a quiet machine; the bound only keeps a stopped thread from hanging the test.
    freeze_heartbeat_start(nullptr);
    std::set<size_t> ring_sizes;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Collects distinct ring lengths, each proof of one rewrite. Polling every 10 ms is well under
    // the 100 ms between rewrites, so few lengths are passed over.
    while (ring_sizes.size() < 5 && std::chrono::steady_clock::now() < until) {
        const json now = read_json(dir / "psx_freeze_heartbeat.json");
        if (std::filesystem::exists(dir / "psx_freeze_heartbeat.json")) {
            ASSERT_FALSE(now.is_discarded());
            ring_sizes.insert(now["ring"].size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(ring_sizes.size(), 5u);
}

// ---- BIOS phase report --------------------------------------------------------------------------

TEST(BiosPhase, PlacesLineAndShortBuffer) {
    struct Place {
        uint32_t pc;
        int place;
    };
    // Both sides of each border are tried: 0x5AFFF is still place 1 and 0x5B000 is 2; 0x97FEF is
    // still 2 and 0x97FF0 is 3. A KSEG0 address is not reduced here, so 0x80030000 falls in place
    // 3.
    for (const Place c : {Place{0x0FFFF, 0}, Place{0x30000, 1}, Place{0x5AFFF, 1}, Place{0x5B000, 2},
                          Place{0x97FEF, 2}, Place{0x97FF0, 3}, Place{0x80030000, 3}})
        EXPECT_EQ(bios_phase_place(c.pc), c.place) << std::hex << c.pc;
    static DirtyRamPcEntry table[4] = {};
    table[0].pc = 0x80030000;  // KSEG0: the shell once reduced
    table[0].hits = 5;
    table[1].pc = 0x5AFFC;
    table[1].hits = 2;
    table[2].pc = 0x0FFFF;
    table[2].hits = 7;
    table[3].pc = 0x97FF0;
    table[3].hits = 0;  // never hit: not counted
    BiosPhaseSummary s{};
    bios_phase_count_table(table, 4, &s);
    char line[384];
    // From the table: 5 + 2 + 7 = 14 hits, of which 7 are kernel and 5 + 2 = 7 shell, at two
    // addresses. The ROM range keeps their distance: 0x5AFFC - 0x30000 = 0x2AFFC, and 0x1FC18000 +
    // 0x2AFFC = 0x1FC42FFC.
    ASSERT_GT(bios_phase_format(line, sizeof line, "game_entry", 53, &s), 0);
    EXPECT_STREQ(line, "vessik: bios phase: end=game_entry frame=53 disp_interp=14 kernel=7 shell=7 shell_tail=0 other=0 "
                       "shell_pcs=2 shell_rom=0x1FC18000-0x1FC42FFC");
    // Counting again starts the summary over: only the kernel entry is passed, so shell_pcs falls
    // from 2 to 0 and there is no ROM range to print. A null end name prints as a question mark.
    bios_phase_count_table(table + 2, 1, &s);
    ASSERT_GT(bios_phase_format(line, sizeof line, nullptr, 1, &s), 0);
    EXPECT_NE(std::strstr(line, "end=? frame=1 "), nullptr);
    EXPECT_NE(std::strstr(line, "shell_pcs=0 shell_rom=none"), nullptr);
    // Without a summary the line stops after the frame number.
    ASSERT_GT(bios_phase_format(line, sizeof line, "latch_without_entry", 9, nullptr), 0);
    EXPECT_STREQ(line, "vessik: bios phase: end=latch_without_entry frame=9");
    // Filled beforehand so that the check can see the failed call empty it, rather than leave a
    // cut-off line.
    char small[20] = "x";
    EXPECT_EQ(bios_phase_format(small, sizeof small, "game_entry", 53, &s), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(bios_phase_format(nullptr, 10, "x", 0, nullptr), -1);
}

// ---- Host spans and sampler ---------------------------------------------------------------------

json hr_counters(const std::string& args) {
    // The request sets out to a buffer that the caller must release with std::free. It is copied
    // by its size, not up to a terminator, and freed once parsed. The args text starts with its
    // own comma, as it is spliced in after the id.
    char* out = nullptr;
    size_t size = 0;
    const std::string line = "{\"cmd\":\"hr_counters\",\"id\":4" + args + "}";
    EXPECT_EQ(debug_server_execute_request(line.c_str(), 1 << 22, &out, &size), 1);
    const json reply = json::parse(std::string(out, size));
    std::free(out);
    return reply;
}

// Each frame's record holds the increments of the running totals; a counter that went backwards
// shows its reset bit and its raw total. The reply lists every total by name, the names in order
// and the selected history.
TEST(Headroom, FramesRecordIncrementsAndResetsAndTheCommandListsThem) {
    // The number that the next record will get: the first frame recorded below is seq and the
    // second is seq + 1.
    const uint64_t seq = psx_headroom_sequence();
    const uint64_t saved = psx_hr_service_deadlines[4];
    // Puts the counter at 100 or more in the first frame, so that the 5 written later is certain
    // to be a step backwards.
    psx_hr_service_deadlines[4] = saved + 100;
    psx_headroom_record_frame();
    psx_device_service_calls += 3;
    psx_hr_service_requests[1] += 2;
    psx_read_word(0x80001000);  // one 32-bit load of RAM through the bus helper
    psx_hr_service_deadlines[4] = 5;  // the counter was reset
    psx_headroom_record_frame();
    // Put back before any assertion can leave the test, as the counter is shared with the rest of
    // the process.
    psx_hr_service_deadlines[4] = saved;
    PsxHeadroomRecord r{};
    ASSERT_EQ(psx_headroom_get(seq + 1, &r), 1);
    EXPECT_EQ(r.seq, seq + 1);
    EXPECT_EQ(r.counters[10], 3u) << psx_headroom_field_names[10];
    EXPECT_EQ(r.counters[12], 2u) << psx_headroom_field_names[12];
    EXPECT_STREQ(psx_headroom_field_names[88], "mem_helper_load_ram_u32");
    EXPECT_GE(r.counters[88], 1u);
    // Field 19 is the counter set back to 5, so bit 19 of the first word is the only one expected.
    // Its value is the raw 5, since a difference from the larger earlier total would mean nothing.
    EXPECT_EQ(r.resets[0], 1ull << 19) << psx_headroom_field_names[19];
    EXPECT_EQ(r.resets[1], 0u);
    EXPECT_EQ(r.counters[19], 5u);
    EXPECT_EQ(psx_headroom_get(seq + 2, &r), 0) << "not appended yet";

    json reply = hr_counters(",\"frames\":2");
    EXPECT_EQ(reply["schema"], 1);
    EXPECT_EQ(reply["enabled"], true);
    EXPECT_EQ(reply["capacity"], 4096);
    EXPECT_EQ(reply["seq"], seq + 2);
    ASSERT_EQ(reply["fields"].size(), 120u);
    EXPECT_EQ(reply["fields"][0], "dispatch");
    EXPECT_EQ(reply["fields"][119], "mem_callback_store_u32");
    EXPECT_TRUE(reply.contains("dev_svc"));
    EXPECT_EQ(reply["missing"][0], "private callback calls outside maintained CPU bus helpers");
    EXPECT_EQ(reply["coverage"].size(), 8u);
    ASSERT_EQ(reply["history"].size(), 2u);
    EXPECT_EQ(reply["history"][1]["seq"], seq + 1);
    EXPECT_EQ(reply["history"][1]["counts"].size(), 120u);
    EXPECT_EQ(reply["history"][1]["counts"][10], 3);
    // The range is half open: history_from is the first record listed and history_next is one past
    // the last.
    EXPECT_EQ(reply["history_from"], seq);
    EXPECT_EQ(reply["history_next"], seq + 2);
    EXPECT_EQ(hr_counters("")["history"].size(), 0u) << "no records unless asked";
}

// Asking for more records than exist gives those that exist; n is capped at 128.
TEST(Headroom, HistorySelection) {
    while (psx_headroom_sequence() < 5) psx_headroom_record_frame();
    const uint64_t seq = psx_headroom_sequence();
    EXPECT_EQ(hr_counters(",\"frames\":10")["history"].size(), std::min<uint64_t>(10, seq));
    // Only one record exists from seq - 1 onwards, so asking for three gives one. A start beyond
    // the newest record gives an empty list, not an error.
    EXPECT_EQ(hr_counters(",\"n\":3,\"from\":" + std::to_string(seq - 1))["history"].size(), 1u);
    EXPECT_EQ(hr_counters(",\"n\":3,\"from\":" + std::to_string(seq + 7))["history"].size(), 0u);
    while (psx_headroom_sequence() < 200) psx_headroom_record_frame();
    EXPECT_EQ(hr_counters(",\"n\":500")["history"].size(), 128u);
}

// Generated code's loads and stores count under the name of their path and region: in place to
// RAM, or through the bus to RAM, scratchpad, I/O or anything else.
TEST(Headroom, GeneratedCodeAccessesCountUnderTheirPathAndRegion) {
    // Static so that the lambdas in the table can use it without capturing it, which lets them
    // convert to function pointers.
    static CPUState cpu{};
    cpu.read_word = psx_read_word;
    cpu.write_word = psx_write_word;
    struct Case {
        const char* name;
        void (*access)();
    };
    // The first two cases load the same address and differ only in the reader. A function other
    // than psx_read_word, even one that just calls it, sends the load through the bus. That case
    // then puts the usual reader back for those after it.
    const Case cases[] = {
        {"load_inline_ram", [] { psx_native_span_word(&cpu, 0x80020000); }},
        {"load_helper_ram", [] {
             cpu.read_word = [](uint32_t a) { return psx_read_word(a); };  // a replaced reader takes the bus
             psx_native_span_word(&cpu, 0x80020000);
             cpu.read_word = psx_read_word;
         }},
        {"load_helper_scratch", [] { psx_native_span_word(&cpu, 0x1F800010); }},
        {"load_helper_mmio", [] { psx_native_span_word(&cpu, 0x1F801074); }},
        {"load_helper_other", [] { psx_native_span_word(&cpu, 0xBFC00000); }},
        {"store_inline_ram", [] { psx_native_store_word_inline(&cpu, 0x80020000, 7); }},
        {"store_helper_ram", [] { psx_native_store_word(&cpu, 0x80020000, 7); }},
        {"store_helper_scratch", [] { psx_native_store_word(&cpu, 0x1F800010, 7); }},
        {"store_helper_other", [] { psx_native_store_word(&cpu, 0xC0000000, 7); }},
    };
    for (const Case& c : cases) {
        PsxHeadroomRecord before, after;
        psx_headroom_totals(&before);
        c.access();
        psx_headroom_totals(&after);
        // Looks at all the path and region counters and not only the named one, so an access
        // counted twice or under a second name fails as well.
        for (uint32_t i = 25; i <= 36; ++i) {
            const bool named = std::strcmp(psx_headroom_field_names[i], c.name) == 0;
            EXPECT_EQ(after.counters[i] - before.counters[i], named ? 1u : 0u) << c.name << " / " << psx_headroom_field_names[i];
        }
    }
}

TEST(HostSpans, SpansUnderFiftyMicrosecondsAreDropped) {
    // The running total doubles as the sequence number of the next span, which is why
    // host_span_get(before) finds the span of 50 below.
    const uint64_t before = host_span_total();
    EXPECT_EQ(host_span_record(16, 1000, 49, 7), 0);
    EXPECT_EQ(host_span_total(), before) << "a dropped span takes no sequence";
    EXPECT_EQ(host_span_record(16, 1000, 50, 7), 1);
    HostSpanRecord r{};
    ASSERT_EQ(host_span_get(before, &r), 1);
    EXPECT_EQ(r.duration_us, 50u);
    EXPECT_EQ(r.argument, 7u);
    EXPECT_STREQ(host_span_kind_name(r.kind), "disc_read");
    // An unknown kind still gives printable text, never null.
    EXPECT_STREQ(host_span_kind_name(99), "?");
    EXPECT_EQ(host_span_get(before + 1, &r), 0);
    char* out = nullptr;
    size_t size = 0;
    ASSERT_EQ(debug_server_execute_request("{\"cmd\":\"host_span_ring\",\"id\":3,\"n\":0}", 1 << 20, &out, &size), 1);
    const json reply = json::parse(std::string(out, size));
    std::free(out);
    EXPECT_LE(reply["events"].size(), 1u);
    EXPECT_EQ(reply["total"], host_span_total());
}

TEST(HostSpans, LaunchTimingsListTheNewestScopesOldestFirst) {
    using namespace VessikV4;
    {
        // ok is set while the scope is open and must show as 1. The next scope leaves it alone and
        // must show 0. The quotation marks and the backslash in the names check the reply's
        // escaping.
        HostLaunchTimingScope a(HostLaunchStage_DiscHash, "pack \"one\"", "hash");
        a.ok = 1;
    }
    { HostLaunchTimingScope b(HostLaunchStage_OverlayJoin, "pack", "join\\path"); }
    uint64_t total = 0;
    // With no buffer and a capacity of 0 this only fetches the total, which the table below needs.
    host_launch_timing_snapshot(nullptr, 0, &total, nullptr);
    struct Case {
        int count;
        size_t entries;
    };
    // A count of 0 is raised to 1, and 1000 is limited to what exists, at most the capacity of
    // 256.
    for (const Case c : {Case{2, 2}, Case{0, 1}, Case{1000, size_t(std::min<uint64_t>(total, 256))}}) {
        SCOPED_TRACE(c.count);
        char* out = nullptr;
        size_t size = 0;
        const std::string req = "{\"cmd\":\"host_launch_timings\",\"id\":6,\"count\":" + std::to_string(c.count) + "}";
        ASSERT_EQ(debug_server_execute_request(req.c_str(), 1 << 20, &out, &size), 1);
        const json reply = json::parse(std::string(out, size), nullptr, false);
        std::free(out);
        ASSERT_FALSE(reply.is_discarded());
        EXPECT_EQ(reply["ok"], true);
        EXPECT_EQ(reply["capacity"], 256);
        EXPECT_EQ(reply["total"], total);
        ASSERT_EQ(reply["entries"].size(), c.entries);
        const json& last = reply["entries"].back();
        EXPECT_EQ(last["stage"], "overlay_join");
        EXPECT_EQ(last["feature"], "join\\path");
        EXPECT_EQ(last["ok"], 0);
        if (c.entries >= 2) {
            const json& before = reply["entries"][c.entries - 2];
            EXPECT_EQ(before["stage"], "disc_hash");
            EXPECT_EQ(before["package"], "pack \"one\"");
            EXPECT_EQ(before["ok"], 1);
            EXPECT_LT(before["seq"].get<uint64_t>(), last["seq"].get<uint64_t>());
        }
    }
}

TEST(HostSampler, ASpinningFunctionTopsTheProfile) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker runs a signal's handler only at its own next call, so every "
                    "sampled address lies in the checker's library, never in the spinning function";
#endif
    capture_this_thread();
    ASSERT_EQ(host_sampler_start(), 1);
    // Stopped at the end: a capture signal caught by a child that a later test forks would wait
    // for a sampler the child does not have.
    struct StopSampler {
        ~StopSampler() { host_sampler_stop(); }
    } stop_sampler;
    // Marks where this test's samples begin, so that the profile request can leave out any taken
    // before.
    const uint64_t first = host_sampler_seq();
    std::atomic<bool> done{false};
    std::thread timer([&] {
        // Until 200 samples were taken (at least a fifth of a second), however loaded the machine.
        for (int i = 0; i < 3000 && host_sampler_seq() < first + 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Also set when the wait of 3000 steps of 5 ms runs out, so the main thread cannot spin
        // for ever; the assertion after the join then reports the shortage.
        done = true;
    });
    spin_until(done);
    timer.join();
    ASSERT_GE(host_sampler_seq(), first + 200);
    char* out = nullptr;
    size_t size = 0;
    const std::string req = "{\"cmd\":\"host_profile\",\"id\":4,\"top\":0,\"since\":" + std::to_string(first) + "}";
    ASSERT_EQ(debug_server_execute_request(req.c_str(), 1 << 20, &out, &size), 1);
    const json reply = json::parse(std::string(out, size));
    std::free(out);
    EXPECT_EQ(reply["supported"], 1);
    ASSERT_EQ(reply["top"].size(), 1u) << "top 0 lists one entry";
    const uint64_t rva = std::stoull(reply["top"][0][0].get<std::string>(), nullptr, 16);
    // The profile lists addresses relative to the image base, so the function's address is reduced
    // the same way. A sample may fall anywhere in its short loop, hence the range of 256 bytes.
    const uint64_t fn = reinterpret_cast<uintptr_t>(&spin_until) - host_sampler_image_base();
    EXPECT_GE(rva, fn);
    EXPECT_LT(rva, fn + 256);
    // Modules are listed in the order they were first sampled: the busiest one is the executable.
    const json* busiest = nullptr;
    for (const json& m : reply["modules"])
        if (!busiest || m[1].get<uint64_t>() > (*busiest)[1].get<uint64_t>()) busiest = &m;
    ASSERT_NE(busiest, nullptr);
    EXPECT_EQ((*busiest)[0], "(exe)");
}

TEST(HostSampler, StackAndCeProfileRecords) {
    // Frames 0..256: samples at 0, 128 and 256; the deepest use is the maximum.
    for (uint32_t f = 0; f <= 256; ++f) stack_profile_note(f, 0x100000, 0x100000 - (f == 128 ? 64 * 1024 : 8 * 1024));
    char* out = nullptr;
    size_t size = 0;
    ASSERT_EQ(debug_server_execute_request("{\"cmd\":\"stack_profile\",\"id\":8}", 1 << 20, &out, &size), 1);
    json reply = json::parse(std::string(out, size));
    std::free(out);
    EXPECT_EQ(reply["sp"]["now"]["f"], 256);
    EXPECT_EQ(reply["sp"]["now"]["kb"], 8);
    // Frame 128 is 64 KB deep and the others are 8 KB, so the maximum must survive although the
    // latest sample shows 8. It is a lower bound because the profile belongs to the whole process.
    EXPECT_GE(reply["sp"]["max_kb"].get<int>(), 64);
    ASSERT_GE(reply["sp"]["samples"].size(), 3u);
    const json& last = reply["sp"]["samples"].back();
    EXPECT_EQ(last["f"], 256);
    ASSERT_EQ(debug_server_execute_request("{\"cmd\":\"ce_profile\",\"id\":9}", 1 << 20, &out, &size), 1);
    reply = json::parse(std::string(out, size));
    std::free(out);
    EXPECT_EQ(reply["ce"]["cur_frame"], 4294967295u);
    EXPECT_TRUE(reply["ce"]["frames"].empty());
}

// ---- Phase sampler ------------------------------------------------------------------------------

TEST(PhaseSampler, WindowsTablesAndCollisions) {
    phase_sampler_reset_for_tests();
    // Second 1000: two interpreter samples, one native, one static inside an exception.
    phase_sampler_note(1000, 1, 0, 0, 0);
    phase_sampler_note(1000, 1, 0, 0, 0);
    phase_sampler_note(1000, 2, 0x80100004, 0, 0);
    phase_sampler_note(1000, 3, 0, 0x80200000, 1);
    // Asked in second 1001 for one second back, the window covers exactly second 1000 and its four
    // notes. The static sample shows up in exc, as its last argument is 1.
    PhaseWindow w = phase_sampler_window(1001, 1);
    EXPECT_EQ(w.samples, 4u);
    EXPECT_EQ(w.interp, 2u);
    EXPECT_EQ(w.native, 1u);
    EXPECT_EQ(w.exc, 1u);
    EXPECT_EQ(phase_sampler_window(1000, 10).samples, 0u) << "the current second is left out";
    // From second 1065 a window of 62 takes in second 1064, which shares a slot with 1000. The old
    // notes in that slot must not be counted as its samples.
    EXPECT_EQ(phase_sampler_window(1001 + 64, 62).samples, 0u) << "a slot of 64 seconds ago does not count";
    // 17 addresses on one home slot: 16 counted, the 17th dropped.
    for (uint32_t i = 0; i < 17; ++i) phase_hot_insert(0, (0x80000000u + i * (4096u << 2)));
    // The addresses lie 4096 words (0x4000 bytes) apart, which gives them all the same home slot.
    EXPECT_EQ(phase_hot_drops(0), 1u);
    char* out = nullptr;
    size_t size = 0;
    ASSERT_EQ(debug_server_execute_request("{\"cmd\":\"phase_hot\",\"id\":1,\"set\":\"s\"}", 1 << 20, &out, &size), 1);
    json reply = json::parse(std::string(out, size));
    std::free(out);
    EXPECT_EQ(reply["set"], "static");
    // Only the static note's address is listed; the 17 addresses put into table 0 do not appear in
    // this set.
    ASSERT_EQ(reply["top"].size(), 1u);
    EXPECT_EQ(reply["top"][0]["addr"], "0x80200000");
    ASSERT_EQ(debug_server_execute_request("{\"cmd\":\"phase_profile\",\"id\":2,\"window\":100}", 1 << 20, &out, &size), 1);
    reply = json::parse(std::string(out, size));
    std::free(out);
    // A window of 100 is cut to 62 seconds, and the 0 asked for next is raised to 1.
    EXPECT_EQ(reply["window_s"], 62);
    ASSERT_EQ(debug_server_execute_request("{\"cmd\":\"phase_profile\",\"id\":2,\"window\":0}", 1 << 20, &out, &size), 1);
    reply = json::parse(std::string(out, size));
    std::free(out);
    EXPECT_EQ(reply["window_s"], 1);
}

// ---- Runtime performance line -------------------------------------------------------------------

TEST(RuntimePerf, TheCadenceLineComesOneIntervalAfterTheBaseline) {
    runtime_perf_reset_for_tests();
    g_runtime_perf.enabled = 1;
    g_runtime_perf.frequency = platform_clock_frequency();
    runtime_perf_diag_reset();
    uint32_t interval = 0;
    // Goes through the real switch reading, from text to number. The return value tells whether
    // the text was accepted, and the number is written to interval.
    const auto parse = [&](const char* text) {
        return runtime_perf_parse_interval(switches_from({{"PSX_RUNTIME_PERF_DIAG_MS", text}}).debug.runtime_perf_diag_ms,
                                           &interval);
    };
    ASSERT_TRUE(parse("10"));
    EXPECT_EQ(interval, 250u) << "clamped";
    EXPECT_FALSE(parse("5x"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(runtime_perf_diag_tick(interval), 0) << "the first tick only records the baseline";
    EXPECT_EQ(runtime_perf_diag_tick(interval), 0);
    // The clock's frequency is its ticks per second, so a tenth of it is 100 ms. It is added after
    // the baseline tick, so it falls within the measured interval.
    g_runtime_perf.guest_work += platform_clock_frequency() / 10;  // 100 ms of guest work
    // Just over the 250 ms interval, so that the next tick is due.
    std::this_thread::sleep_for(std::chrono::milliseconds(260));
    EXPECT_EQ(runtime_perf_diag_tick(interval), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(out.rfind("vessik: runtime cadence: guest=", 0), 0u) << out;
    // Reads the number that follows key in the line. An absent key gives -1, which fails the check
    // for a positive figure.
    const auto value = [&](const std::string& key) {
        const size_t at = out.find(key);
        return at == std::string::npos ? -1.0 : std::stod(out.substr(at + key.size()));
    };
    EXPECT_GT(value("work guest="), 0.0);
    EXPECT_EQ(value("work guest="), value(" sim="));
    // The enabled flag and the totals are shared by the process, so they are cleared for whatever
    // runs next.
    runtime_perf_reset_for_tests();
}
