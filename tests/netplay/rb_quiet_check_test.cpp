// The interrupt check's short path for the quiet checks of a netplay session, against the full path
// it stands for: the netplay test disc played from reset in two processes forked from this one, one
// with the short path and one without, the same pad presses in both; the machine state after every
// frame (core and audio-video digests, the guest clock) must be the same.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "runtime/core/interrupt_check.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/netplay/netplay_digest.h"
#include "tests/netplay/net_pads_machine.h"

namespace {

constexpr int kFrames = 360;

struct FrameState {
    uint32_t core, av;
    uint64_t cycles;
    bool operator==(const FrameState&) const = default;
};

// The frames of one child run, read from its pipe (fewer when it stopped early).
std::vector<FrameState> play_in_child(bool short_path) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        psx_interrupt_check_netplay_short_path_set(short_path);
        netplay_test::NetPadsMachine m;
        if (!m.start()) _exit(2);
        for (int i = 0; i < kFrames; ++i) {
            // Presses and releases on both ports, so the frames read changing pads.
            if (i % 40 == 20) sio_set_pad_state_slot((i / 40) & 1, uint16_t(~(1u << ((i / 40) % 16))));
            if (i % 40 == 35) sio_set_pad_state_slot((i / 40) & 1, 0xFFFF);
            m.frame();
            const FrameState f{netplay_core_digest(&m.cpu()), netplay_av_digest(), psx_get_cycle_count()};
            if (write(fds[1], &f, sizeof f) != ssize_t(sizeof f)) _exit(3);
        }
        _exit(0);
    }
    close(fds[1]);
    std::vector<FrameState> frames;
    FrameState f{};
    while (pid > 0 && read(fds[0], &f, sizeof f) == ssize_t(sizeof f)) frames.push_back(f);
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return frames;
}

TEST(RbReplay, QuietChecksOfASessionLeaveEveryFrameAsTheFullCheckDoes) {
    const std::vector<FrameState> full = play_in_child(false);
    const std::vector<FrameState> quick = play_in_child(true);
    ASSERT_EQ(full.size(), size_t(kFrames));
    ASSERT_EQ(quick.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(full[i].cycles, quick[i].cycles) << "frame " << i;
        ASSERT_EQ(full[i].core, quick[i].core) << "frame " << i;
        ASSERT_EQ(full[i].av, quick[i].av) << "frame " << i;
    }
    // The disc really ran: its state moved from frame to frame.
    EXPECT_NE(full.front().core, full.back().core);
}

}  // namespace
