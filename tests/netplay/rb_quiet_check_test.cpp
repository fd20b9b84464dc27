// The interrupt check's short path for the quiet checks of a netplay session, against the full path
// it stands for: the netplay test disc played from reset in two processes forked from this one, one
// with the short path and one without, the same pad presses in both; the machine state after every
// frame (core and audio-video digests, the guest clock) and what the check's diagnostics report
// (its path and prediction counters, the timed checks generated code made, the maintenance cadence,
// the last check's PC and cycle) and the safe points at which the rollback's snapshot poll ran must
// be the same.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "runtime/core/interrupt_check.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "tests/netplay/net_pads_machine.h"

namespace {

constexpr int kFrames = 360;

struct FrameState {
    uint32_t core, av;
    uint64_t cycles;
    // The check's own bookkeeping, which the digests do not see.
    uint64_t entries, fast_disabled, fast_nothing, checks, evaluations, skip_nothing, need_irq, at_calls;
    uint64_t last_check_cycle;
    uint32_t last_check_pc, fast_maintenance;
    // Checks that took the session's short path (outside the comparison: it tells the runs apart).
    uint64_t short_taken;
    // The snapshot poll's calls so far and a hash of their PCs and guest cycles.
    uint64_t polls, poll_hash;
};

uint64_t s_polls, s_poll_hash;

// Stands in for the rollback controller's safe-point poll and only notes where it was called.
void note_safe_point(CPUState*, uint32_t hint_pc) {
    ++s_polls;
    s_poll_hash = (s_poll_hash ^ hint_pc ^ (psx_get_cycle_count() << 32)) * 0x100000001B3ull;
}

FrameState frame_state(const CPUState& cpu) {
    FrameState f{};
    f.core = netplay_core_digest(&cpu);
    f.av = netplay_av_digest();
    f.cycles = psx_get_cycle_count();
    psx_interrupt_check_path_diag(&f.entries, &f.fast_disabled, &f.fast_nothing, &f.checks, &f.evaluations, nullptr);
    PsxInterruptDeliveryDiag d{};
    psx_interrupt_delivery_diag(&d);
    f.skip_nothing = d.skip_nothing;
    f.need_irq = d.need_irq;
    f.at_calls = g_psx_irq_quick.at_calls;
    f.last_check_cycle = psx_last_irq_check_cycle();
    f.last_check_pc = psx_last_irq_check_pc();
    f.fast_maintenance = psx_interrupt_fast_maintenance();
    f.polls = s_polls;
    f.poll_hash = s_poll_hash;
    f.short_taken = psx_interrupt_check_netplay_short_path_taken();
    return f;
}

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
        psx_rb::g_rb_safe_point = note_safe_point;
        for (int i = 0; i < kFrames; ++i) {
            // Presses and releases on both ports, so the frames read changing pads.
            if (i % 40 == 20) sio_set_pad_state_slot((i / 40) & 1, uint16_t(~(1u << ((i / 40) % 16))));
            if (i % 40 == 35) sio_set_pad_state_slot((i / 40) & 1, 0xFFFF);
            m.frame();
            const FrameState f = frame_state(m.cpu());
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
        ASSERT_EQ(full[i].last_check_pc, quick[i].last_check_pc) << "frame " << i;
        ASSERT_EQ(full[i].last_check_cycle, quick[i].last_check_cycle) << "frame " << i;
        ASSERT_EQ(full[i].fast_maintenance, quick[i].fast_maintenance) << "frame " << i;
        ASSERT_EQ(full[i].entries, quick[i].entries) << "frame " << i;
        ASSERT_EQ(full[i].fast_disabled, quick[i].fast_disabled) << "frame " << i;
        ASSERT_EQ(full[i].fast_nothing, quick[i].fast_nothing) << "frame " << i;
        ASSERT_EQ(full[i].checks, quick[i].checks) << "frame " << i;
        ASSERT_EQ(full[i].evaluations, quick[i].evaluations) << "frame " << i;
        ASSERT_EQ(full[i].skip_nothing, quick[i].skip_nothing) << "frame " << i;
        ASSERT_EQ(full[i].need_irq, quick[i].need_irq) << "frame " << i;
        ASSERT_EQ(full[i].at_calls, quick[i].at_calls) << "frame " << i;
        ASSERT_EQ(full[i].polls, quick[i].polls) << "frame " << i;
        ASSERT_EQ(full[i].poll_hash, quick[i].poll_hash) << "frame " << i;
    }
    // The comparison is between two paths: only the second run took the short one.
    EXPECT_EQ(full.back().short_taken, 0u);
    EXPECT_GT(quick.back().short_taken, 0u);
    // The disc really ran: its state moved from frame to frame.
    EXPECT_NE(full.front().core, full.back().core);
    EXPECT_GT(full.back().polls, 0u) << "the snapshot poll's cadence was reached";
}

}  // namespace
