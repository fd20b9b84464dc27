// Rewind over the fake machine: the settings and their environment overrides, captures into the
// history (depth, video interval, the residency limit), loading an entry with the newer history
// dropped or a failed load rolled back, and the overlay's toggling, held keys and slide.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/state/rewind.h"
#include "runtime/state/savestate_requests.h"
#include "tests/state/fake_machine.h"
#include "tests/state/fake_savestate.h"
#include "tests/support/switches.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fake_machine::kBios;
using fake_machine::kEntry;
using fake_machine::sample_cpu;
using fake_machine::state;
using fake_savestate::calls;

constexpr uint32_t kPc = 0x80012340;
const char* const kVariables[] = {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL", "PSX_REWIND_DEPTH"};

class Rewind : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kVariables) set_switch(v, nullptr);
        fake_savestate::install();
        psx_rewind_reset();
        cpu = sample_cpu();
    }
    void TearDown() override {
        for (const char* v : kVariables) set_switch(v, nullptr);
        psx_rewind_reset();
    }
    // Configures with the given preferences; what it prints.
    std::string configure(int interval = 1, int depth = 50) {
        psx_rewind_set_enabled(1);
        psx_rewind_set_interval(interval);
        psx_rewind_set_depth(depth);
        testing::internal::CaptureStderr();
        psx_rewind_configure(kBios, kEntry);
        return testing::internal::GetCapturedStderr();
    }
    // Presented frames, each with the machine moved on and a safe point after it.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            state().cycles += 100;
            state().sections[2].bytes[0] = uint8_t(state().cycles / 100);
            psx_rewind_note_frame();
            psx_rewind_poll(&cpu, kPc);
        }
    }
    uint32_t selected_frame() {
        uint32_t f = 0;
        psx_rewind_selection(&f);
        return f;
    }
    // The poll serving a chosen load, its messages swallowed.
    void serve() {
        testing::internal::CaptureStderr();
        psx_rewind_poll(&cpu, kPc);
        testing::internal::GetCapturedStderr();
    }

    CPUState cpu{};
};

TEST_F(Rewind, SettingsSnapToTheirValuesAndTheEnvironmentOverridesThem) {
    struct Case {
        const char* variable;
        const char* value;
        const char* expect;  // in the configuration line
    };
    const Case cases[] = {
        {"PSX_REWIND_INTERVAL", "6", "interval=4 "},    {"PSX_REWIND_INTERVAL", "10", "interval=8 "},
        {"PSX_REWIND_INTERVAL", "13", "interval=12 "},  {"PSX_REWIND_INTERVAL", "14", "interval=15 "},
        {"PSX_REWIND_INTERVAL", "0", "interval=1 "},    {"PSX_REWIND_INTERVAL", "100", "interval=15 "},
        {"PSX_REWIND_INTERVAL", "-5", "interval=15 "},  {"PSX_REWIND_DEPTH", "75", "depth=50 "},
        {"PSX_REWIND_DEPTH", "76", "depth=100 "},       {"PSX_REWIND_DEPTH", "125", "depth=100 "},
        {"PSX_REWIND_DEPTH", "175", "depth=150 "},      {"PSX_REWIND_DEPTH", "1", "depth=50 "},
        {"PSX_REWIND_DEPTH", "-1", "depth=200 "},       {"PSX_REWIND_FMV_INTERVAL", "0", "fmv=1 "},
        {"PSX_REWIND_FMV_INTERVAL", "7", "fmv=7 "},     {"PSX_REWIND_FMV_INTERVAL", "20", "fmv=16 "},
        {"PSX_REWIND_FMV_INTERVAL", "-2", "fmv=16 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        psx_rewind_reset();
        set_switch(c.variable, c.value);
        psx_rewind_set_enabled(1);
        testing::internal::CaptureStderr();
        psx_rewind_configure(kBios, kEntry);
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_NE(line.find(c.expect), std::string::npos) << line;
        set_switch(c.variable, nullptr);
    }
    // The preferences snap the same way; the line tells the seconds of history.
    psx_rewind_reset();
    EXPECT_NE(configure(6, 76).find("vessik: rewind on (interval=4 fmv=4 depth=100 ~6.7s)"), std::string::npos);
    psx_rewind_reset();
    EXPECT_NE(configure(0, 500).find("interval=1 fmv=4 depth=200 "), std::string::npos);
    // PSX_REWIND decides over the preference.
    psx_rewind_reset();
    set_switch("PSX_REWIND", "0");
    EXPECT_EQ(configure(), "");
    EXPECT_EQ(psx_rewind_enabled(), 0);
    psx_rewind_reset();
    set_switch("PSX_REWIND", "yes");
    psx_rewind_set_enabled(0);
    testing::internal::CaptureStderr();
    psx_rewind_configure(kBios, kEntry);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("rewind on"), std::string::npos);
    EXPECT_EQ(psx_rewind_enabled(), 1);
}

TEST_F(Rewind, TheFiftyFirstCaptureDropsTheOldest) {
    configure(1, 50);
    frames(50);
    EXPECT_EQ(psx_rewind_snap_count(), 50);
    frames(1);
    EXPECT_EQ(psx_rewind_snap_count(), 50);
    EXPECT_EQ(psx_rewind_selection(nullptr), 49) << "the selection follows the newest";
    EXPECT_EQ(selected_frame(), 51u);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_move(-100), 50);
    EXPECT_EQ(selected_frame(), 2u) << "frame 1 went";
    ASSERT_NE(psx_rewind_thumbnail(0), nullptr);
    EXPECT_EQ(psx_rewind_thumbnail(50), nullptr);
    // Its image is still in the ring: the oldest entry loads.
    ASSERT_EQ(psx_rewind_accept(), 1);
    serve();
    EXPECT_EQ(calls().resumed, (std::vector<uint32_t>{kPc}));
    EXPECT_EQ(psx_rewind_snap_count(), 1);
}

TEST_F(Rewind, LoadingEntryTenOfTwentyKeepsTheFirstTenAndCountsOnFromIt) {
    calls().residency = {'R', '1', '0'};
    configure(1, 50);
    frames(9);
    const uint64_t cycles_at_ten = state().cycles + 100;
    frames(1);
    calls().residency = {'R', 'x'};
    frames(10);
    ASSERT_EQ(psx_rewind_snap_count(), 20);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_move(-10);
    ASSERT_EQ(selected_frame(), 10u);
    ASSERT_EQ(psx_rewind_accept(), 1);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    serve();
    EXPECT_EQ(calls().resumed, (std::vector<uint32_t>{kPc}));
    EXPECT_EQ(state().cycles, cycles_at_ten) << "the machine of frame 10";
    EXPECT_EQ(psx_rewind_snap_count(), 10);
    EXPECT_EQ(psx_rewind_selection(nullptr), 9);
    EXPECT_EQ(selected_frame(), 10u);
    EXPECT_EQ(calls().loaded, 1);
    EXPECT_EQ(state().resyncs, 1);
    ASSERT_EQ(calls().residency_loads.size(), 1u);
    EXPECT_EQ(calls().residency_loads[0], (Bytes{'R', '1', '0'})) << "the entry's own residency";
    EXPECT_EQ(psx_rewind_hd_residency_bytes(), 30u);
    EXPECT_EQ(calls().osd.back(), "Rewind loaded");
    frames(1);
    EXPECT_EQ(psx_rewind_snap_count(), 11);
    EXPECT_EQ(selected_frame(), 11u);
}

// A chosen load keeps the pending word set, so the interrupt check polls at every check until the
// load is taken; the word then tells only what else waits (here a checkpoint).
TEST_F(Rewind, AChosenLoadIsPolledForAtEveryCheckUntilItIsTaken) {
    configure(1, 50);
    frames(5);
    ASSERT_EQ(g_psx_savestate_pending, 0) << "captures wait for the periodic poll";
    psx_rewind_toggle();
    ASSERT_EQ(psx_rewind_accept(), 1);
    EXPECT_EQ(g_psx_savestate_pending, 1);
    calls().safe = false;
    serve();
    EXPECT_EQ(g_psx_savestate_pending, 1) << "still waiting for a safe point";
    // A save-state poll with nothing of its own leaves it set; one that completes its request too.
    savestate_poll(&cpu, kPc);
    calls().safe = true;
    ASSERT_EQ(savestate_request_checkpoint([](const CPUState*, uint32_t, uint32_t, uint32_t) {}), 1);
    savestate_poll(&cpu, kPc);
    EXPECT_EQ(g_psx_savestate_pending, 1) << "the rewind load still waits";
    ASSERT_EQ(savestate_request_checkpoint([](const CPUState*, uint32_t, uint32_t, uint32_t) {}), 1);
    serve();
    EXPECT_EQ(calls().resumed, (std::vector<uint32_t>{kPc}));
    EXPECT_EQ(g_psx_savestate_pending, 1) << "the checkpoint still waits";
    savestate_poll(&cpu, kPc);
    EXPECT_EQ(g_psx_savestate_pending, 0);

    // A load dropped with the history, or by a shutdown, leaves nothing pending.
    frames(2);
    psx_rewind_toggle();
    ASSERT_EQ(psx_rewind_accept(), 1);
    psx_rewind_discard_history();
    EXPECT_EQ(g_psx_savestate_pending, 0);
    frames(2);
    psx_rewind_toggle();
    ASSERT_EQ(psx_rewind_accept(), 1);
    psx_rewind_shutdown();
    EXPECT_EQ(g_psx_savestate_pending, 0);
}

// The newer images leave the ring with the newer entries: were they kept, a full ring would push out
// an image the history still offers.
TEST_F(Rewind, ALoadDropsTheNewerImagesFromTheRing) {
    configure(1, 50);
    frames(50);
    psx_rewind_toggle();
    psx_rewind_move(-100);
    ASSERT_EQ(selected_frame(), 1u);
    ASSERT_EQ(psx_rewind_accept(), 1);
    serve();
    ASSERT_EQ(calls().resumed.size(), 1u);
    // Captures every 4 frames from frame 1 on, at frames of their own: 13 more images.
    psx_rewind_set_interval(4);
    frames(52);
    ASSERT_EQ(psx_rewind_snap_count(), 14);
    psx_rewind_toggle();
    psx_rewind_move(-100);
    ASSERT_EQ(selected_frame(), 1u);
    ASSERT_EQ(psx_rewind_accept(), 1);
    serve();
    EXPECT_EQ(calls().resumed.size(), 2u) << "the oldest entry's image is still there";
}

TEST_F(Rewind, AFailedLoadRollsBackAndKeepsTheHistory) {
    calls().residency = {'N', 'O', 'W'};
    configure(1, 50);
    frames(3);
    // The captured resume PC stops being one the dispatcher can enter: the image applies, then is
    // refused.
    calls().not_dispatchable = {kPc};
    state().cycles += 777;
    const Bytes before = fake_machine::raw_image(cpu);
    const int changes = state().changes;
    psx_rewind_toggle();
    ASSERT_EQ(psx_rewind_accept(), 1);
    serve();
    EXPECT_GT(state().changes, changes);
    EXPECT_TRUE(fake_machine::raw_image(cpu) == before);
    EXPECT_TRUE(calls().resumed.empty());
    EXPECT_EQ(psx_rewind_snap_count(), 3);
    ASSERT_EQ(calls().residency_loads.size(), 1u);
    EXPECT_EQ(calls().residency_loads[0], (Bytes{'N', 'O', 'W'})) << "the residency of the present, back";

    // Without the HLE scheduler the load is dropped before the machine is touched.
    calls().not_dispatchable.clear();
    calls().hle = 0;
    psx_rewind_toggle();
    ASSERT_EQ(psx_rewind_accept(), 1);
    const int untouched = state().changes;
    testing::internal::CaptureStderr();
    psx_rewind_poll(&cpu, kPc);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vessik: rewind load needs HLE scheduler"),
              std::string::npos);
    EXPECT_EQ(state().changes, untouched);
    EXPECT_TRUE(calls().resumed.empty());
    EXPECT_EQ(psx_rewind_snap_count(), 3);
}

// A thumbnail samples the display as a save state's does; a blanked display leaves it transparent.
TEST_F(Rewind, ThumbnailsSampleTheDisplayAndABlankOneIsTransparent) {
    configure(1, 50);
    calls().display = {640, 480, 0};
    frames(1);
    calls().display.disabled = 1;
    frames(1);
    const uint32_t* shown = psx_rewind_thumbnail(0);
    const uint32_t* blank = psx_rewind_thumbnail(1);
    ASSERT_TRUE(shown && blank);
    EXPECT_EQ(shown[3 * 128 + 7], 0xFF000000u | fake_savestate::pixel_at(35, 15));
    for (int i = 0; i < 128 * 96; ++i) ASSERT_EQ(blank[i], 0u) << i;
}

TEST_F(Rewind, CapturesComeEveryFourFramesWhileVideoPlays) {
    struct Case {
        int depth24, mdec, captures;
    };
    const Case cases[] = {{0, 0, 1}, {1, 0, 3}, {0, 1, 3}};
    for (const Case& c : cases) {
        psx_rewind_reset();
        configure(15, 50);
        calls().depth24 = c.depth24;
        calls().mdec = c.mdec;
        frames(12);
        EXPECT_EQ(psx_rewind_snap_count(), c.captures) << c.depth24 << c.mdec;
    }
    // Netplay, an open overlay or a title block count no frames.
    psx_rewind_reset();
    configure(1, 50);
    calls().netplay = 1;
    frames(3);
    calls().netplay = 0;
    psx_rewind_set_title_blocked(1);
    frames(3);
    psx_rewind_set_title_blocked(0);
    EXPECT_EQ(psx_rewind_snap_count(), 0);
    frames(1);
    psx_rewind_toggle();
    frames(3);
    EXPECT_EQ(psx_rewind_snap_count(), 1);
    EXPECT_EQ(selected_frame(), 1u);
}

TEST_F(Rewind, ResidencyAbove32MiBDropsTheOldestEntries) {
    configure(1, 50);
    calls().residency.assign(12u << 20, 1);
    frames(3);
    EXPECT_EQ(psx_rewind_snap_count(), 2);
    EXPECT_EQ(psx_rewind_hd_residency_bytes(), 24ull << 20);
    calls().residency.assign((32u << 20) + 1, 2);
    frames(1);
    EXPECT_EQ(psx_rewind_snap_count(), 0) << "one blob above the limit empties the history";
    EXPECT_EQ(psx_rewind_hd_residency_bytes(), 0u);
}

TEST_F(Rewind, TheOverlayOpensOnlyWhereRewindRuns) {
    psx_rewind_toggle();
    EXPECT_EQ(calls().osd.back(), "Rewind is off \xE2\x80\x94 turn on Settings > General > Rewind");
    configure(1, 50);
    calls().netplay = 1;
    EXPECT_EQ(psx_rewind_toggle(), 0);
    EXPECT_EQ(calls().osd.back(), "Rewind off during netplay");
    calls().netplay = 0;
    psx_rewind_set_title_blocked(1);
    EXPECT_EQ(psx_rewind_toggle(), 0);
    EXPECT_EQ(calls().osd.back(), "Rewind is off in this mode");
    psx_rewind_set_title_blocked(0);
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(calls().osd.back(), "Rewind (no snaps yet)");
    EXPECT_EQ(psx_rewind_accept(), 0) << "nothing to load";
    EXPECT_EQ(psx_rewind_cancel(), 1);
    EXPECT_EQ(psx_rewind_cancel(), 0);

    // The slide: 1 - (1 - p)^2 over 180 ms, in and out.
    frames(2);
    psx_rewind_present_tick(5000);
    psx_rewind_present_tick(5180);
    EXPECT_EQ(psx_rewind_slide(), 0.f);
    EXPECT_EQ(psx_rewind_needs_present(), 0);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(calls().osd.back(), "Rewind");
    EXPECT_EQ(psx_rewind_needs_present(), 1);
    psx_rewind_present_tick(1000);
    EXPECT_EQ(psx_rewind_slide(), 0.f);
    psx_rewind_present_tick(1090);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.75f);
    psx_rewind_present_tick(1180);
    EXPECT_EQ(psx_rewind_slide(), 1.f);
    psx_rewind_toggle();
    psx_rewind_present_tick(2000);
    psx_rewind_present_tick(2090);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.25f);
    psx_rewind_present_tick(2180);
    EXPECT_EQ(psx_rewind_slide(), 0.f);
    EXPECT_EQ(psx_rewind_needs_present(), 0);
}

TEST_F(Rewind, HeldKeysActAfterReleaseAndRepeat) {
    configure(1, 50);
    frames(10);
    // Accept held while the overlay opens loads nothing until it is released and pressed again.
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_nav_held(0, 0, 1, 0, 100);
    psx_rewind_nav_held(0, 0, 1, 0, 200);
    EXPECT_EQ(psx_rewind_is_open(), 1);
    psx_rewind_nav_held(0, 0, 0, 0, 300);
    psx_rewind_nav_held(0, 0, 1, 0, 400);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    serve();
    EXPECT_EQ(calls().resumed.size(), 1u) << "the newest entry loaded";

    // Left held: one step at the press, the next after 280 ms, then one every 70 ms.
    ASSERT_EQ(psx_rewind_toggle(), 1);
    ASSERT_EQ(psx_rewind_selection(nullptr), 9);
    psx_rewind_nav_held(0, 0, 0, 0, 1000);
    const struct {
        uint32_t at;
        int sel;
    } steps[] = {{1000, 8}, {1279, 8}, {1280, 7}, {1349, 7}, {1350, 6}, {1420, 5}, {1490, 4}};
    for (const auto& s : steps) {
        psx_rewind_nav_held(1, 0, 0, 0, s.at);
        EXPECT_EQ(psx_rewind_selection(nullptr), s.sel) << "at " << s.at;
    }
    // Released and held again: a fresh press. Right after left, the repeat follows the new key.
    psx_rewind_nav_held(0, 0, 0, 0, 1500);
    psx_rewind_nav_held(0, 1, 0, 0, 1510);
    EXPECT_EQ(psx_rewind_selection(nullptr), 5);
    psx_rewind_nav_held(0, 1, 0, 0, 1790);
    EXPECT_EQ(psx_rewind_selection(nullptr), 6);
    // Cancel closes; the selection stays in 0..count - 1.
    psx_rewind_move(100);
    EXPECT_EQ(psx_rewind_selection(nullptr), 9);
    psx_rewind_nav_held(0, 0, 0, 1, 1800);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    serve();
    EXPECT_EQ(calls().resumed.size(), 1u) << "cancel loads nothing";
}

}  // namespace
