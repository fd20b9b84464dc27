// The disc tray over a fake drive: the roster and netplay checks, what a change drops and whom it
// tells, the 32-entry log and the one automatic attempt per wanted disc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/ui/disc_tray.h"

namespace {

// Runs the disc tray against a drive made of plain fields: captureless lambdas read and write one
// global record, so a test sets a machine up by assignment and reads what the tray did from the
// counters. The fixture renews the record and the hook list, resets the tray, then installs the
// drive and the host hook. Requests go in through the cycle and auto-poll calls; their outcome is
// seen in the return value, in the newest log entry and in the recorded hook calls. The tray's
// state outlives a test, so teardown resets it and removes the fake drive.
struct FakeDrive {
    int count = 3, selected = 2, selects = 0, reinserts = 0;
    bool netplay = false, open_fails = false;
    uint64_t cycles = 1000;
};
FakeDrive g_drive;

const char* fake_path(int disc) {
    // Static, so the returned pointers stay valid after the call.
    static const char* const kPaths[] = {"d1.cue", "d2.cue", "d3.cue"};
    // Discs count from 1: disc 3 reads index 2, while 0 and 4 give null instead of reading outside
    // the array.
    return disc >= 1 && disc <= 3 ? kPaths[disc - 1] : nullptr;
}

const PsxDiscTrayDrive kFake = {
    [] { return g_drive.count; },
    [] { return g_drive.selected; },
    fake_path,
    [](int disc) {
        // Counted before the failure check, so a failed open still shows as one attempt. The cases
        // below use this to tell a request the tray refused by itself (0 selects) from one the
        // drive refused (1).
        ++g_drive.selects;
        if (g_drive.open_fails) return 0;
        g_drive.selected = disc;
        return 1;
    },
    [] { ++g_drive.reinserts; },
    [] { return g_drive.netplay ? 1 : 0; },
    [] { return g_drive.cycles; },
};

struct HookCall {
    int disc;
    // An owned copy, so later comparisons do not depend on how long the hook's path pointer lives.
    std::string path;
    int previous;
};
std::vector<HookCall> g_hooks;

class DiscTray : public ::testing::Test {
protected:
    void SetUp() override {
        g_drive = FakeDrive{};
        g_hooks.clear();
        psx_disc_tray_reset();
        psx_disc_tray_set_drive(&kFake);
        psx_disc_tray_set_host_hook(
            [](void* ctx, int disc, const char* path, int previous) {
                EXPECT_EQ(ctx, &g_hooks);
                // A null path is stored as empty text, because building a std::string from a null
                // pointer is undefined.
                g_hooks.push_back({disc, path ? path : "", previous});
            },
            &g_hooks);
    }
    void TearDown() override {
        psx_disc_tray_reset();
        psx_disc_tray_set_drive(nullptr);
    }
    static PsxDiscTrayEvent last() {
        const PsxDiscTrayEvent* log = nullptr;
        const uint64_t total = psx_disc_tray_log(&log);
        // The total counts all requests since the reset, so the newest entry sits at total - 1
        // modulo the size: after 33 requests, 32 % 32 = slot 0. With nothing logged, total - 1
        // would wrap around, hence the zeroed event.
        return total ? log[(total - 1) % PSX_DISC_TRAY_LOG_SIZE] : PsxDiscTrayEvent{};
    }
};

TEST_F(DiscTray, ASingleDiscGameOnlyReinserts) {
    g_drive.count = 1;
    g_drive.selected = 1;
    // The drive reports one disc with disc 1 mounted, yet the tray gives 0 for both and no path:
    // one disc makes no roster to choose from.
    EXPECT_EQ(psx_disc_tray_disc_count(), 0);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 0);
    EXPECT_EQ(psx_disc_tray_disc_path(1), nullptr);
    EXPECT_STREQ(psx_disc_tray_result_name(psx_disc_tray_cycle(1, PSX_DISC_TRAY_FROM_MENU)), "no_roster");
    // Request 0 means "put the mounted disc back in", which works without a roster but is still
    // refused during netplay.
    EXPECT_EQ(psx_disc_tray_cycle(0, PSX_DISC_TRAY_FROM_HOTKEY_REINSERT), PSX_DISC_TRAY_OK);
    EXPECT_EQ(g_drive.reinserts, 1);
    EXPECT_EQ(last().from, 0);
    EXPECT_EQ(last().to, 0);
    g_drive.netplay = true;
    EXPECT_EQ(psx_disc_tray_cycle(0, PSX_DISC_TRAY_FROM_HOTKEY_REINSERT), PSX_DISC_TRAY_NETPLAY);
    EXPECT_EQ(g_drive.reinserts, 1);
}

TEST_F(DiscTray, AThreeDiscGameChangesChecksAndLogsEveryRequest) {
    struct Case {
        int disc;
        bool netplay, open_fails;
        int result, to, selects, hooks;
    } cases[] = {
        {4, false, false, PSX_DISC_TRAY_OUT_OF_RANGE, 2, 0, 0},
        {-1, false, false, PSX_DISC_TRAY_OUT_OF_RANGE, 2, 0, 0},
        {2, false, false, PSX_DISC_TRAY_OK, 2, 1, 0},  // already mounted: no hook
        {3, true, false, PSX_DISC_TRAY_NETPLAY, 2, 0, 0},
        {0, true, false, PSX_DISC_TRAY_NETPLAY, 2, 0, 0},
        {3, false, true, PSX_DISC_TRAY_OPEN_FAILED, 2, 1, 0},
        {3, false, false, PSX_DISC_TRAY_OK, 3, 1, 1},
    };
    uint64_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc);
        // The drive is renewed for each case but the tray is not, so its log runs on and the
        // sequence number equals the case index, 0 to 6.
        g_drive = FakeDrive{};
        g_drive.netplay = c.netplay;
        g_drive.open_fails = c.open_fails;
        // A different time per case, so a stale stamp would show: the fourth case must log 5003.
        g_drive.cycles = 5000 + n;
        g_hooks.clear();
        EXPECT_EQ(psx_disc_tray_cycle(c.disc, PSX_DISC_TRAY_FROM_MENU), c.result);
        EXPECT_EQ(g_drive.selects, c.selects);
        ASSERT_EQ(int(g_hooks.size()), c.hooks);
        const PsxDiscTrayEvent e = last();
        EXPECT_EQ(e.seq, n);
        EXPECT_EQ(e.cycle, 5000 + n);
        EXPECT_EQ(e.origin, PSX_DISC_TRAY_FROM_MENU);
        EXPECT_EQ(e.requested, c.disc);
        // The renewed drive has disc 2 mounted each time; a refused or failed request must log 2
        // as its destination as well.
        EXPECT_EQ(e.from, 2);
        EXPECT_EQ(e.to, c.to);
        EXPECT_EQ(e.result, c.result);
        ++n;
    }
    // The list is cleared at the start of a case, so the last case's hook call is still here.
    ASSERT_EQ(g_hooks.size(), 1u);
    EXPECT_EQ(g_hooks[0].disc, 3);
    EXPECT_EQ(g_hooks[0].path, "d3.cue");
    EXPECT_EQ(g_hooks[0].previous, 2);
    EXPECT_EQ(psx_disc_tray_log(nullptr), n);
}

TEST_F(DiscTray, TheThirtyThirdRequestTakesTheFirstSlot) {
    // Even turns reinsert and odd ones ask for disc 9, so refused requests take log slots too.
    // Numbers 0 to 32 are given out; number 32 overwrites slot 0 while slot 1 still holds number
    // 1.
    for (int i = 0; i < 33; ++i) psx_disc_tray_cycle(i % 2 ? 9 : 0, PSX_DISC_TRAY_FROM_DEBUG_SELECT);
    const PsxDiscTrayEvent* log = nullptr;
    EXPECT_EQ(psx_disc_tray_log(&log), 33u);
    EXPECT_EQ(log[0].seq, 32u);
    EXPECT_EQ(log[1].seq, 1u);
    EXPECT_STREQ(psx_disc_tray_origin_name(log[0].origin), "debug_select");
    EXPECT_STREQ(psx_disc_tray_origin_name(0), "unknown");
    EXPECT_STREQ(psx_disc_tray_result_name(9), "unknown");
}

TEST_F(DiscTray, TheGameGetsOneAutomaticAttemptPerWantedDisc) {
    g_drive.open_fails = true;
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 1), PSX_DISC_TRAY_OPEN_FAILED);
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 1), -1);  // not retried
    EXPECT_EQ(g_drive.selects, 1);
    EXPECT_EQ(last().origin, PSX_DISC_TRAY_FROM_AUTO);
    // The polls from here on come between the refused retry and the success below: once the game
    // has wanted something else, the failed attempt at disc 3 no longer counts against it.
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1);  // the mounted one
    EXPECT_EQ(psx_disc_tray_auto_poll(0, 1), -1);
    g_drive.open_fails = false;
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 0), -1);  // not allowed now: no attempt used up
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 1), PSX_DISC_TRAY_OK);
    EXPECT_EQ(g_drive.selected, 3);
    psx_disc_tray_reset_session();
    // Put back behind the tray's back: with disc 3 still mounted the poll would answer -1 for that
    // reason alone.
    g_drive.selected = 1;
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 1), PSX_DISC_TRAY_OK);  // a new session asks again
}

}  // namespace
