// The boundary probe's watch list and crossing threshold, and the log marker's freeze.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "runtime/core/interp_probes.h"
#include "runtime/host/host_frame.h"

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

// The fatal halt ends the process with code 1 (or a signal), unlike the early exits of the child.
bool halted(int status) { return (WIFEXITED(status) && WEXITSTATUS(status) == 1) || WIFSIGNALED(status); }

TEST(InterpProbes, TheCrossingOverTheFrameThresholdTrips) {
    const std::string dir = ::testing::TempDir();
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) std::_Exit(4); // the halt writes its reports here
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
        halted, "");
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

}  // namespace
