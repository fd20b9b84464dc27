// rb_fixture.h — one rollback controller over a fake machine and a fake clock, for the
// controller's tests.
//
// The fake machine is a CPU context and a small RAM whose snapshots are plain copies of both; it
// counts what the controller asks of it (saves, loads, re-synchronisations, pad canonicalisations)
// and can refuse saves or loads. Its resume long-jumps back into the test when `resume_armed` is
// set (`RB_EXPECT_RESUME`), else it returns, as a failed resume would. The session is a real
// netplay session that is never started: its tick is set by hand and its sends go nowhere.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "tests/netplay/session_fixture.h"

namespace rb_test {

struct FakeMachine {
    CPUState cpu{};
    std::vector<uint8_t> ram = std::vector<uint8_t>(256, 0);
    uint64_t now_ms = 5000;
    uint32_t av = 0xA0A0A0A0u;
    bool refuse_save = false, refuse_load = false, media = false, safe_at = true, reject_images = false;
    int saves = 0, loads = 0, resyncs = 0, canonicalized = 0, canonical_seats = -1;
    std::vector<uint32_t> resumed;  // PCs handed to the resume
    bool resume_armed = false;
    std::jmp_buf resume_jump{};

    // Writes a recognisable state: `seed` in a register and across RAM.
    void set_state(uint32_t seed, uint32_t pc);
    uint32_t digest() const;
};

// The fake machine the controller is bound to while a fixture lives.
FakeMachine& machine();
PsxRbMachine fake_machine_ops();

class RbFixture : public ::testing::Test {
protected:
    hvnt_test::NoSimulator no_sim;
    hvnt_test::FakeClock clock;
    hvnt_test::Peer peer;
    HvntSession* session = nullptr;
    CPUState* cpu_cell = nullptr;
    HvntInputHistory history{};
    HvntHashConfirm confirm{};
    uint32_t integrity[2] = {0x1111u, 0x2222u};
    int32_t seats = 2;
    uint32_t local_seat = 0;
    int32_t delay = 5;
    PsxRbBinding binding{};

    void SetUp() override;
    void TearDown() override;

    FakeMachine& m() { return machine(); }
    // Binds the controller to this fixture (session optional) and starts it.
    void bind_and_start(bool with_session = true);
    void set_tick(uint32_t tick);
    uint32_t tick() const;
    // Arms and takes the snapshot of `tick` at a safe point with the machine at `pc`.
    void snap(uint32_t tick, uint32_t pc = 0x80010000u);
    // Stores a confirmed input of every seat for `tick` in the history.
    void confirm_inputs(uint32_t tick, uint16_t buttons = 0xFFFF);
    // An episode begun on the engine as a begin would (leader, or follower of a peer's BEGIN): the
    // span load..target sealed, every other seat's rows filled as its seal export would, and the
    // engine moved to `phase`, correcting `corrected_seat`'s inputs. Returns the episode tag.
    uint32_t begin_episode(uint32_t load, uint32_t target, uint32_t phase, bool follower = false,
                           int32_t corrected_seat = 1);
    // The episode's snapshot applied at its load tick and every peer's baseline noted equal and ready.
    void agree_baselines();
    // Every peer's POST of the current episode, with the given digests.
    void peer_posts(uint32_t tip, uint32_t core, uint32_t av);
};

// Runs `stmt`, which must resume the guest (long-jump out of the controller).
#define RB_EXPECT_RESUME(stmt)                              \
    do {                                                    \
        ::rb_test::machine().resume_armed = true;           \
        if (setjmp(::rb_test::machine().resume_jump) == 0) { \
            stmt;                                           \
            ADD_FAILURE() << "expected a resume: " #stmt;   \
        }                                                   \
        ::rb_test::machine().resume_armed = false;          \
    } while (0)

// Captures standard error around a block.
struct StderrCapture {
    StderrCapture() { ::testing::internal::CaptureStderr(); }
    std::string take() { return ::testing::internal::GetCapturedStderr(); }
};

int count_of(const std::string& text, const std::string& what);

}  // namespace rb_test
