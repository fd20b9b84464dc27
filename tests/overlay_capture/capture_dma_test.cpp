// The DMA hooks (region table, preserving and clearing outgoing evidence, the cap of held preserve
// snapshots) and the preserve writer (retries, draining at stop, giving up only after the stop).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_preserve.h"
#include "runtime/state/crc32.h"
#include "tests/overlay_capture/capture_fixture.h"
#include "tests/support/forked_exit.h"
#include "tests/support/poll_until.h"
#include "tests/support/thread_sleep.h"

namespace {

using namespace capture_test;
using nlohmann::json;
namespace fs = std::filesystem;

// Plays the emulation thread against the capture hooks: overlay_capture_on_dma fills the region
// table, and overlay_capture_before_dma turns executed-code evidence into snapshots that a
// background writer thread commits to the store. The tests plant evidence in the global bitmaps,
// call a hook, then read back the bitmaps, the counters and the history files. Where timing
// matters, a fault hook on the file steps holds or fails the writer, so that the queue is in a
// known state when it is checked. The writer has to be stopped or drained before history files are
// counted.
class OverlayCaptureDma : public CaptureTest {};
class OverlayPreserveWriter : public CaptureTest {};

std::vector<uint32_t> g_checks;  // addresses the region table reported to the loader
// Collects into a global, so a test empties it before installing the hook; the next SetUp takes
// the hook out again by passing null.
void record_check(uint32_t address, uint32_t, const void*) { g_checks.push_back(address); }

// One bit stands for one 4-byte word of RAM, and 32 of them share a map entry. Offset 0x30008 is
// entry 0x600 (0x30008 >> 7), bit 2.
bool executed(uint32_t offset) { return (g_dirty_ram_exec_pc_bitmap[offset >> 7] >> ((offset >> 2) & 31)) & 1; }
bool entered(uint32_t offset) { return (g_dirty_ram_dispatch_pc_bitmap[offset >> 7] >> ((offset >> 2) & 31)) & 1; }

PreserveStats stats() {
    PreserveStats s{};
    preserve_get_stats(&s);
    return s;
}

// Waits (at most five seconds) until the preserve writer holds nothing.
bool drained() {
    for (int i = 0; i < 5000 && preserve_held() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read again after the loop, so that a queue emptied during the last sleep still counts as
    // drained.
    return preserve_held() == 0;
}

TEST_F(OverlayCaptureDma, RegionTableKeepsTheLastBytesAtEachAddress) {
    g_checks.clear();
    overlay_capture_set_cache_check_for_test(record_check);
    const uint32_t a[2] = {1, 2}, b[2] = {1, 3}, c[3] = {1, 3, 4};

    fntrace_set_game_range(0x80010000);  // the game has not started
    overlay_capture_set_enabled(1);
    // Enabling alone is not enough: until the game has started, a transfer leaves no region and
    // capture stays inactive.
    overlay_capture_on_dma(0x20000, 8, a);
    EXPECT_EQ(overlay_capture_is_active(), 0);
    EXPECT_EQ(overlay_capture_count(), 0u);
    fntrace_mark_game_started();
    overlay_capture_set_enabled(0);
    overlay_capture_on_dma(0x20000, 8, a);
    EXPECT_EQ(overlay_capture_is_active(), 0) << "disabled capture ignores DMA";

    overlay_capture_set_enabled(1);
    struct Step {
        // `count` and `checks` are running totals after the step, not what the step adds, so the
        // rows hold only in this order.
        uint32_t address, length;
        const uint32_t* bytes;
        uint32_t count, checks;
    } steps[] = {
        {0x20000, 8, a, 1, 1}, {0x20000, 8, a, 1, 1},   // identical bytes: no cache check
        {0x20000, 8, b, 1, 2}, {0x20000, 12, c, 1, 3},  // changed bytes, changed length
        {0x30000, 8, a, 2, 4}, {0x30000, 0, a, 2, 4},   // a new address; an empty transfer
    };
    for (const Step& s : steps) {
        overlay_capture_on_dma(s.address, s.length, s.bytes);
        EXPECT_EQ(overlay_capture_count(), s.count) << std::hex << s.address << " " << s.length;
        EXPECT_EQ(g_checks.size(), s.checks) << std::hex << s.address << " " << s.length;
    }
    EXPECT_EQ(overlay_capture_is_active(), 1);
    // Two addresses are in the table already, so the 4094 from 0x40008 to 0x43FFC fill it to
    // exactly 4096.
    for (uint32_t i = 2; i < 4096; ++i) overlay_capture_on_dma(0x40000 + 4 * i, 4, a);
    EXPECT_EQ(overlay_capture_count(), 4096u);
    overlay_capture_on_dma(0x7F000, 4, a);
    EXPECT_EQ(overlay_capture_count(), 4096u) << "the 4097th address is ignored";
    // The last address reported is 0x43FFC, so the refused transfer at 0x7F000 did not reach the
    // cache check either.
    EXPECT_EQ(g_checks.back(), 0x40000u + 4 * 4095);
}

TEST_F(OverlayCaptureDma, RegionCrcOverlaysTheCopiesOnZeroes) {
    activate();
    overlay_capture_dma_reset_for_test();
    // Enabled and started once more after the reset, so that the copies below are accepted
    // whatever the reset cleared.
    overlay_capture_set_enabled(1);
    fntrace_mark_game_started();
    overlay_capture_on_dma(0x100, 4, "abcd");
    overlay_capture_on_dma(0x102, 2, "XY");    // later entries overwrite earlier ones
    overlay_capture_on_dma(0x105, 4, "1234");  // cut at the window's end
    overlay_capture_on_dma(0xFC, 4, "zzzz");   // starts before the window: left out
    // From 0x100 on: "ab" is left of the first copy, "XY" replaced its "cd", no copy covers 0x104
    // so it counts as zero, and 0x105 takes the first byte of "1234".
    const uint8_t window[6] = {'a', 'b', 'X', 'Y', 0, '1'};
    EXPECT_EQ(overlay_capture_get_region_crc(0x100, 6), crc32_compute(window, 6));
}

TEST_F(OverlayCaptureDma, OutgoingEvidenceIsPreservedThenCleared) {
    activate();
    // Four separate pages: 0x30, its neighbour 0x31, the page at 0x1FF000, and page 0, where a
    // range that wrapped round would show.
    for (uint32_t a : {0x30008u, 0x3100Cu, 0x1FF000u, 0x0u}) mark_executed(a);
    mark_dispatched(0x30008, 1);
    overlay_capture_before_dma(0x80040000, 0x100);  // pages without executed code
    EXPECT_EQ(stats().enqueued, 0u);
    EXPECT_TRUE(executed(0x30008));

    // The hook takes kseg0 addresses as well as plain RAM offsets: 0x80030000 here and 0x30000
    // further down name the same page.
    overlay_capture_before_dma(0x80030000, 0x10);
    EXPECT_EQ(stats().enqueued, 1u);
    EXPECT_FALSE(executed(0x30008));
    EXPECT_FALSE(entered(0x30008));
    // The map by segment holds one stretch of kDirtyRamWordBitmapWords entries per segment; this
    // is the entry of 0x30008 in segment 1, where it was marked.
    EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[kDirtyRamWordBitmapWords + (0x30008 >> 7)], 0u);
    // Page 0x30 is number 48, so its mark is bit 16 of entry 1.
    EXPECT_FALSE((g_dirty_ram_exec_page_bitmap[0x30 >> 5] >> (0x30 & 31)) & 1);
    EXPECT_TRUE(executed(0x3100C)) << "the next page is not touched";
    overlay_capture_before_dma(0x30000, 0x10);
    EXPECT_EQ(stats().enqueued, 1u) << "nothing ran there since";

    // A sum past 32 bits ends at the end of RAM instead of wrapping to its start.
    overlay_capture_before_dma(0x1FF000, 0xFFFFFFFFu);
    // In 32 bits 0x1FF000 + 0xFFFFFFFF gives 0x1FEFFF, an end that lies before the page checked
    // here.
    EXPECT_EQ(stats().enqueued, 2u);
    EXPECT_FALSE(executed(0x1FF000));
    EXPECT_TRUE(executed(0x0));
    overlay_capture_before_dma(0x31000, 0);
    EXPECT_TRUE(executed(0x3100C)) << "an empty transfer does nothing";

    // The stop writes out what is still queued, so the history folder is complete when it is read
    // below.
    preserve_writer_stop();
    EXPECT_EQ(stats().held, 0u);
    // Each preserve snapshot holds its pages and their neighbours, and nothing else.
    std::vector<std::string> loads;
    for (const std::string& name : history_files())
        for (const json& r : json::parse(read_file(history_folder() / name))) loads.push_back(r["load_addr"]);
    // The history files are named by content hash, so their order says nothing about the order of
    // the transfers.
    std::sort(loads.begin(), loads.end());
    EXPECT_EQ(loads, (std::vector<std::string>{"0x80030000", "0x801FF000"}));
}

TEST_F(OverlayCaptureDma, BeyondTheCapTheEmulationThreadCommitsOrCountsTheLoss) {
    activate();
    const std::thread::id emulation = std::this_thread::get_id();
    std::atomic<bool> hold{true}, fail_here{false};
    // Both threads come through this hook. The writer waits here while `hold` is set and then
    // succeeds; the test's own thread does not wait and fails only while `fail_here` is set. The
    // flags are atomic because the threads share them.
    FileFaults faults([&](PlatformFileOp) {
        if (std::this_thread::get_id() != emulation) {
            while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 0;
        }
        return fail_here.load() ? EIO : 0;
    });
    // Pages are 0x1000 bytes and the marks 0x2000 apart, so each transfer below takes out the
    // evidence of one page. The 67 pages are used up as 64 queued, 1 committed on this thread and
    // 2 lost.
    for (uint32_t i = 0; i < 67; ++i) mark_executed(0x100000 + i * 0x2000);
    for (uint32_t i = 0; i < 64; ++i) overlay_capture_before_dma(0x100000 + i * 0x2000, 4);
    // A snapshot the writer has already picked up still counts as held, so the number is 64
    // however far the writer has got.
    EXPECT_EQ(stats().held, 64u);
    overlay_capture_before_dma(0x100000 + 64 * 0x2000, 4);
    EXPECT_EQ(stats().enqueued, 64u);
    EXPECT_EQ(stats().sync_commits, 1u);
    EXPECT_TRUE(fs::exists(latest())) << "written at once on this thread";

    fail_here = true;
    testing::internal::CaptureStderr();
    // With the queue full and this thread's file steps failing, there is nowhere left to keep the
    // evidence.
    overlay_capture_before_dma(0x100000 + 65 * 0x2000, 4);
    overlay_capture_before_dma(0x100000 + 66 * 0x2000, 4);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string lost =
        "vessik: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch (further losses are "
        "counted, not printed)\n";
    EXPECT_EQ(err.substr(err.size() - lost.size()), lost);
    // The first match is also the end of the text, so the second loss printed nothing of its own.
    EXPECT_EQ(err.find(lost), err.size() - lost.size()) << "printed once";
    EXPECT_EQ(stats().lost, 2u);
    EXPECT_FALSE(executed(0x100000 + 66 * 0x2000)) << "lost evidence is cleared all the same";

    fail_here = false;
    hold = false;
    testing::internal::CaptureStdout();
    // `hold` has to be cleared before this call: it waits for the queue, and the writer is stuck
    // in the fault hook until then.
    overlay_capture_wait_pending();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vessik: overlay capture: 64 outgoing snapshots queued (most at once 64, cap 64), 1 committed on the "
              "emulation thread at the cap, 2 dropped and 0 given up at quit because the store could not be "
              "written\n");
    EXPECT_EQ(stats().held, 0u);
    // 64 from the queue plus the one committed at the cap; the two lost snapshots left no file.
    EXPECT_EQ(history_files().size(), 65u);
}

// A process that ends through exit without the shutdown sequence (a fatal stop, an interrupt, a
// refused start) is not held up by the writer waiting for work.
TEST(OverlayPreserveWriterExit, AProcessLeavingThroughExitEnds) {
    if (!thread_sleep_supported()) GTEST_SKIP() << "needs /proc to see the thread asleep";
    // A fork carries over only the calling thread, so the parent's writer is stopped and the child
    // starts one of its own.
    preserve_writer_stop();
    const int code = exit_code_of_forked(
        [] {
            // _Exit skips the exit handlers, so codes 3 and 4 reach the parent without passing
            // through the exit under test.
            if (preserve_writer_start() != 1) std::_Exit(3);
            if (!thread_sleep_await_others(1, std::chrono::seconds(5))) std::_Exit(4);
        },
        10000);
    EXPECT_EQ(code, 0) << "3: the writer did not start; 4: it never went to sleep waiting for work";
}

// The writer's own name and priority, as the host shows them.
TEST_F(OverlayPreserveWriter, RunsNamedBelowNormalPriority) {
    ASSERT_EQ(preserve_writer_running(), 1);
    // Outside the nice range of -20 to 19, so it can stand for a thread that has not been found
    // yet.
    int nice = -100;
    for (int wait = 0; wait < 1000 && nice == -100; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // until the new thread has named itself
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            // Linux thread names hold at most 15 characters, and this one uses all of them.
            if (name != "overlay-preserv") continue;
            std::ifstream stat(task.path() / "stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // The name field stands in parentheses and may itself hold spaces or a ')', so
            // splitting starts after the last ')' and the space behind it. The first word is then
            // field 3, and the 17th is field 19.
            std::istringstream fields(text.substr(text.rfind(')') + 2));
            std::string field;
            for (int i = 0; i < 17; ++i) fields >> field;  // the line's 19th field: nice
            nice = std::stoi(field);
        }
    }
    // Below normal is five nice levels under the program's own, where nice 19 is the floor.
    const int ours = getpriority(PRIO_PROCESS, 0);
    // A program at nice 0 expects 5; one at 16 expects 19, not 21.
    EXPECT_EQ(nice, std::min(ours + 5, 19));
}

TEST_F(OverlayPreserveWriter, RetriesAFailedSnapshotUntilItIsWritten) {
    std::atomic<int> failures_left{3};
    // The && makes only open steps count. fetch_sub returns the old value, so 3, 2 and 1 fail and
    // later opens go through. A commit begins with an open, so each failure ends one whole
    // attempt, which gives three write failures.
    FileFaults faults([&](PlatformFileOp op) { return op == PLATFORM_FILE_OPEN && failures_left.fetch_sub(1) > 0 ? EIO : 0; });
    mark_executed(0x50000);
    CaptureSnapshot* s = capture_snapshot_create(0, g_psx_ram_size);
    ASSERT_NE(s, nullptr);
    testing::internal::CaptureStderr();
    ASSERT_EQ(preserve_enqueue(s), 1);
    ASSERT_TRUE(drained());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(stats().write_failures, 3u);
    EXPECT_EQ(stats().abandoned, 0u);
    EXPECT_EQ(history_files().size(), 1u);
    // `faults` is destroyed at the end of this scope, and the writer must not be inside its hook
    // then.
    preserve_writer_stop();
}

TEST_F(OverlayPreserveWriter, DrainsItsQueueBeforeItStops) {
    for (uint32_t i = 0; i < 5; ++i) {
        // A different byte gives each snapshot its own signature; equal content would share one
        // history file and the count of 5 would fall short.
        memory_get_ram_ptr()[0x60000] = uint8_t(i);
        mark_executed(0x60000);
        CaptureSnapshot* s = capture_snapshot_create(0, g_psx_ram_size);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(preserve_enqueue(s), 1);
    }
    // Called with no wait before it: whatever is still queued has to be written during the stop
    // itself.
    preserve_writer_stop();
    EXPECT_EQ(preserve_writer_running(), 0);
    EXPECT_EQ(stats().enqueued, 5u);
    EXPECT_EQ(stats().held, 0u);
    EXPECT_EQ(history_files().size(), 5u);
    EXPECT_EQ(preserve_writer_start(), 1) << "a stopped writer starts again";
}

TEST_F(OverlayPreserveWriter, GivesUpOnlyAfterTheStopRequest) {
    // Two failures are retried and nothing is lost; when every step fails, both queued snapshots
    // are given up.
    struct Case {
        int failures;  // of the writer's file steps after the stop request; -1: every one
        uint32_t abandoned;
    } cases[] = {{2, 0}, {-1, 2}};
    for (const Case& c : cases) {
        // Each case needs counters that start at zero and a writer that starts only once its fault
        // hook is in place.
        preserve_writer_stop();
        preserve_reset_for_test();
        std::atomic<int> left{c.failures};
        std::atomic<bool> stopping{false};
        // The writer's file steps wait until the stop has been asked for, then fail as the case says.
        FileFaults faults([&](PlatformFileOp) {
            while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // A negative count fails every step without touching `left`; otherwise the first
            // `failures` steps fail.
            return c.failures < 0 || left.fetch_sub(1) > 0 ? EIO : 0;
        });
        preserve_writer_start();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 2; ++i) {
            mark_executed(0x70000 + 4 * uint32_t(i));
            ASSERT_EQ(preserve_enqueue(capture_snapshot_create(0, g_psx_ram_size)), 1);
        }
        // The stop waits for the writer and the writer waits for `stopping`, so calling it on this
        // thread would hang the test.
        std::thread stopper(preserve_writer_stop);
        EXPECT_TRUE(poll_until([] { return preserve_stop_requested_for_test() == 1; }, std::chrono::seconds(5),
                               std::chrono::milliseconds(1)))
            << "the stop request never reached the writer";
        // Reached even if the poll above timed out, because that check is not fatal: the writer is
        // released and the thread joined either way. Destroying a std::thread that is still
        // joinable would end the process.
        stopping = true;
        stopper.join();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stats().abandoned, c.abandoned);
        EXPECT_EQ(stats().held, 0u);
        const std::string given_up =
            "vessik: ERROR: outgoing overlay snapshot could not be retained after shutdown retries (further ones are "
            "counted, not printed)\n";
        const size_t at = err.find(given_up);
        EXPECT_EQ(at != std::string::npos, c.abandoned > 0);
        if (at != std::string::npos) {
            EXPECT_EQ(err.find(given_up, at + 1), std::string::npos) << "printed once";
        }
    }
}

}  // namespace
