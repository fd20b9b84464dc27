// The boundary probe's watch list and crossing threshold, and the log marker's freeze.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/native_slots.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/host/host_frame.h"
#include "runtime/platform/stack.h"
#include "tests/guest/guest_machine.h"
#include "tests/interp/mips_asm.h"
#include "tests/support/test_files.h"

namespace {

TEST(InterpProbes, WatchListParsing) {
    dirty_ram_xprobe_watch_set("0x8001A954, 80046264");
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 2);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &a), 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(1, &b), 1);
    EXPECT_EQ(a, 0x0001A954u); // masked to the physical address
    EXPECT_EQ(b, 80046264u & 0x1FFFFFFF);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(2, &a), 0);

    dirty_ram_xprobe_watch_set("0x8001A954 nonsense 0x80046264");
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 1);
    dirty_ram_xprobe_watch_set("010;0x10\t16");
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 3);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &a), 1);
    EXPECT_EQ(a, 8u); // leading 0: octal
    dirty_ram_xprobe_watch_set(nullptr);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0);
}

// The probe's trip halts: exit code 1, the reason on standard error and in the last-run report the
// halt writes into the working folder (the child's own folder).
const char* const kTripReason = "xprobe: interp<->compiled boundary onset trip";

void expect_trip_report(const TempDir& dir) {
    EXPECT_NE(read_file(dir / "psx_last_run_report.json").find(std::string("\"reason\": \"") + kTripReason),
              std::string::npos);
}

TEST(InterpProbes, TheCrossingOverTheFrameThresholdTrips) {
    const TempDir dir("vessik-xprobe");
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0) std::_Exit(4); // the halt writes its reports here
            dirty_ram_xprobe_watch_set("0x8001A954");
            dirty_ram_xprobe_arm(100, 0, 600);
            CPUState ctx{};
            s_frame_count = 10; // inside the warm-up: nothing trips
            for (int i = 0; i < 200; ++i) dirty_ram_xprobe_call_note(&ctx, 0x8001A954, 0, 0);
            if (dirty_ram_xprobe_tripped()) std::_Exit(2);
            s_frame_count = 700;
            for (int i = 0; i < 100; ++i) dirty_ram_xprobe_call_note(&ctx, 0x8001A954, 0, 0);
            if (dirty_ram_xprobe_tripped()) std::_Exit(3);
            dirty_ram_xprobe_call_note(&ctx, 0x8001A954, 0, 0); // the 101st
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), std::string("vessik: halted: ") + kTripReason);
    expect_trip_report(dir);
}

// The probe's rings live for the process and arming does not empty them, so each run notes frames
// of its own, later than any earlier run's, and reads the JSON into a buffer as large as the
// last-run report's (an earlier run's records come first in the lists).
TEST(InterpProbes, JsonListsWatchedNotesFrameSummariesAndTheLatestDetail) {
    static uint32_t s_run = 0;
    const uint32_t f1 = 1000 + 10 * s_run++, f2 = f1 + 1;
    const uint64_t frame_before = s_frame_count;  // other tests' windows are in frames
    psx_cycles_reset_for_boot(); // the notes carry the clock, which earlier runs moved
    dirty_ram_xprobe_watch_set("0x8001A954");
    dirty_ram_xprobe_arm(0, 0, 0);
    CPUState ctx{};
    ctx.gpr[4] = 0x11;
    ctx.gpr[2] = 0x22;
    ctx.gpr[29] = 0x801FFF00;
    s_frame_count = f1;
    dirty_ram_xprobe_call_note(&ctx, 0x8001A954, 0x80012344, 0);
    dirty_ram_xprobe_call_note(&ctx, 0x8001A954, 0x80012344, 1);
    dirty_ram_xprobe_call_note(&ctx, 0x80099990, 0x80012344, 0); // not watched: no record
    s_frame_count = f2;
    dirty_ram_xprobe_call_note(&ctx, 0x8001A954, 0x80012344, 0);

    std::vector<char> buf(1 << 20);
    const int n = dirty_ram_xprobe_json(buf.data(), buf.size());
    const std::string json(buf.data());
    ASSERT_EQ(n, static_cast<int>(json.size()));
    const std::string f1_text = std::to_string(f1), f2_text = std::to_string(f2);
    EXPECT_EQ(json.rfind("{\"tripped\": 0, \"trip_frame\": " + f2_text + ",", 0), 0u) << json;
    EXPECT_NE(json.find("{\"f\": " + f1_text + ", \"cr\": 2, \"a954\": 2,"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"f\": " + f2_text + ", \"cr\": 1, \"a954\": 1,"), std::string::npos) << json;
    // Before the call the value register is r4, after it r2.
    EXPECT_NE(json.find("{\"f\": " + f1_text +
                        ", \"cyc\": 0, \"op\": \"RES\", \"site\": 20, \"src\": \"0x80012344\", "
                        "\"tgt\": \"0x8001A954\", \"ds\": \"0x00000011\", \"sp\": \"0x801FFF00\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"site\": 21, \"src\": \"0x80012344\", \"tgt\": \"0x8001A954\", \"ds\": \"0x00000022\""),
              std::string::npos)
        << json;
    EXPECT_EQ(json.find("0x80099990"), std::string::npos) << json;
    // The detail list carries the interrupt lines and names only codes 0 to 5.
    const size_t detail = json.find("\"detail\": [");
    ASSERT_NE(detail, std::string::npos) << json;
    EXPECT_NE(json.find("{\"f\": " + f1_text + ", \"cyc\": 0, \"op\": \"?\", \"site\": 20", detail),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"ist\": \"0x", detail), std::string::npos) << json;
    EXPECT_EQ(json.back(), '}');

    // A short buffer still yields a closed prefix of the lists' entries, never past its end.
    const int short_len = dirty_ram_xprobe_json(buf.data(), 300);
    EXPECT_LT(short_len, 300);
    s_frame_count = frame_before;
}

// Makes the watched call note with at least 64 KiB of this thread's stack in use, so the trip does
// not depend on how deep the test runner's own frames happen to be.
[[gnu::noinline]] void note_deep_in_the_stack(CPUState* ctx) {
    volatile char pad[64 * 1024];
    pad[0] = 1;
    pad[sizeof pad - 1] = 1;
    dirty_ram_xprobe_call_note(ctx, 0x8001A954, 0, 0);
    (void)pad[0]; // read after the call, so the call cannot become a tail call past this frame
}

TEST(InterpProbes, HostStackOverTheThresholdTrips) {
    ASSERT_GT(platform_stack_used_bytes(), 0u);
    const TempDir dir("vessik-xprobe");
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0) std::_Exit(4);
            dirty_ram_xprobe_watch_set("0x8001A954");
            dirty_ram_xprobe_arm(0, 32, 0);
            CPUState ctx{};
            note_deep_in_the_stack(&ctx);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), std::string("vessik: halted: ") + kTripReason);
    expect_trip_report(dir);
}

TEST(InterpProbes, CallReturnWatchRecordsAnInterpretedJalrAndItsPath) {
    using namespace mips;
    guest_test::GuestMachine m;
    // main: keep ra in s1, call 0x80010100 through t9, return; the callee sets v0.
    m.load_words(0x80010000, {addu(s1, ra, zero), lui(t9, 0x8001), ori(t9, t9, 0x0100), jalr(ra, t9), nop,
                              jr(s1), nop});
    m.load_words(0x80010100, {addiu(v0, zero, 7), jr(ra), nop});
    callret_set_window(0x80010000, 0x80010100);
    ASSERT_EQ(callret_armed(), 1);
    m.cpu.gpr[sp] = 0x801FFF00;
    const uint64_t seq = callret_seq(); // the ring keeps counting over the process
    EXPECT_EQ(m.run(0x80010000, 0), 7u);
    ASSERT_EQ(callret_seq(), seq + 1);
    const CallRetRecord& r = callret_ring()[seq % kCallRetRing];
    EXPECT_EQ(r.seq, seq);
    EXPECT_EQ(r.pc, 0x8001000Cu);
    EXPECT_EQ(r.tgt, 0x80010100u);
    EXPECT_EQ(r.path, 14u); // the callee lies in dirty RAM: interpreted
    EXPECT_EQ(r.pc_a, 0x80010100u);
    EXPECT_EQ(r.ra_a, 0x80010014u);
    EXPECT_EQ(r.sp_b, 0x801FFF00u);
    callret_set_window(0, 0);
    EXPECT_EQ(callret_armed(), 0);
}

TEST(InterpProbes, LogMarkerFreezesAfterTheArmedHits) {
    dirty_ram_log_freeze_arm(0x80010000, 2);
    EXPECT_EQ(dirty_ram_log_marker(0x80010000, 0x1234, 60), 0);
    EXPECT_EQ(dirty_ram_log_marker_record()->tag, 4);
    dirty_ram_log_freeze_note(0x80010000);
    dirty_ram_log_freeze_note(0x80010004);
    EXPECT_EQ(dirty_ram_log_marker(0x80010008, 0, 56), 0);
    dirty_ram_log_freeze_note(0x80010000);
    EXPECT_NE(dirty_ram_log_marker(0x8001000C, 0, 56), 0);
    EXPECT_EQ(dirty_ram_log_marker_record()->pc, 0x80010008u);
    dirty_ram_log_freeze_arm(0, 0);
}

int s_fingerprints;  // what the stand-in fingerprint switch answers

// While fingerprints are logged, the interpreter's entry counts each entry of a native candidate at
// the armed (physical) freeze address, and the nth freezes the log; without logging nothing counts.
TEST(InterpProbes, TheInterpreterEntryCountsTheArmedFreeze) {
    using namespace mips;
    const PsxNativeHooks saved = g_psx_native_hooks;
    g_psx_native_hooks.fp_enabled = [] { return s_fingerprints; };
    g_psx_native_hooks.loader_is_candidate = [](uint32_t) { return 1; };
    guest_test::GuestMachine m;
    m.load_words(0x80010000, {jr(zero), nop});
    dirty_ram_log_freeze_arm(0x00010000, 2);
    uint32_t address = 0, hits = 0, count = 0;
    int frozen = 0;
    s_fingerprints = 0;
    ASSERT_EQ(dirty_ram_dispatch(&m.cpu, 0x80010000, 0), 1);
    dirty_ram_log_freeze_get(&address, &hits, &count, &frozen);
    EXPECT_EQ(count, 0u);
    s_fingerprints = 1;
    ASSERT_EQ(dirty_ram_dispatch(&m.cpu, 0x80010000, 0), 1);
    dirty_ram_log_freeze_get(&address, &hits, &count, &frozen);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(frozen, 0);
    ASSERT_EQ(dirty_ram_dispatch(&m.cpu, 0x80010000, 0), 1);
    dirty_ram_log_freeze_get(&address, &hits, &count, &frozen);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(frozen, 1);
    EXPECT_NE(dirty_ram_log_marker(0x80010000, 0, 56), 0);
    dirty_ram_log_freeze_arm(0, 0);
    g_psx_native_hooks = saved;
}

}  // namespace
