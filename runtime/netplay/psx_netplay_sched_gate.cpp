// psx_netplay_sched_gate.cpp — the scheduler gate's binding and its callbacks, which answer the
// pacing scheduler from the rollback controller (see psx_netplay_sched.h).
#include <cstdint>

#include "libs/netplay/hvbe_mono_ms.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"
#include "runtime/netplay/psx_netplay_sched.h"

extern "C" {

// Answers the pacing scheduler's questions from the rollback controller's current state, read
// afresh on each call; the callbacks keep no state here. Binding copies five session fields from
// the caller, adds the callbacks and hands the table to the library, while a null binding unbinds.
// In the other direction, the controller reports an episode boundary through the last function,
// which passes it on to the scheduler.
int32_t np_gate_now_ms(void*) { return int32_t(hvbe_mono_ms()); }
int32_t np_gate_rtt_ms(void*) {
    const uint64_t rtt = psx_netplay_rb_rtt_estimate_ms();
    // Saturates, so a huge estimate cannot turn negative when narrowed to 32 signed bits.
    return rtt > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(rtt);
}
bool np_gate_episode_active(void*) { return psx_netplay_rb_active() != 0; }
bool np_gate_tip_holding(void*) { return psx_netplay_rb_tip_holding() != 0; }
bool np_gate_lockstep_no_invent(void*) { return psx_netplay_rb_lockstep_no_invent() != 0; }
bool np_gate_media_active(void*) { return psx_netplay_rb_fmv_media_active() != 0; }
bool np_gate_desync_hold(void*) { return psx_netplay_rb_fmv_desync_hold() != 0; }

const char* np_gate_lockstep_stall_tag(void*) {
    // The first match wins: media playing during a settle window reports "fmv_media", and
    // "fmv_lockstep" remains when none of the four states holds.
    if (psx_netplay_rb_fmv_media_active()) return "fmv_media";
    if (psx_netplay_rb_fmv_desync_hold()) return "fmv_desync_hold";
    if (psx_netplay_rb_post_fmv_heal_sticky()) return "heal_sticky";
    if (psx_netplay_rb_fmv_settle_active()) return "fmv_settle";
    return "fmv_lockstep";
}

bool np_gate_pre_admit_hold(void*, uint32_t sim, uint32_t, const char** text) {
    // Ticks other than 1 pass at once, and `text` is written only when the hold applies.
    if (sim != 1 || psx_netplay_rb_active() || !psx_netplay_rb_boot_dig0_gate()) return false;
    if (text) *text = "boot_dig0_wait";
    return true;
}

int32_t np_gate_episode_count(void*) { return int32_t(psx_netplay_rb_episode_count()); }
uint64_t np_gate_replay_ticks_total(void*) { return psx_netplay_rb_replay_ticks_total(); }

void np_sched_bind(const HvntSchedBinding* in) {
    if (!in) {
        hvnt_sched_bind(nullptr);
        return;
    }
    // Starts from an empty table and copies fields by name, so callbacks set in `in` are not
    // carried over.
    HvntSchedBinding b{};
    b.session = in->session;
    b.delay = in->delay;
    b.prediction = in->prediction;
    b.local_seat = in->local_seat;
    b.force_turn = in->force_turn;
    b.now_ms = np_gate_now_ms;
    b.rtt_ms = np_gate_rtt_ms;
    b.episode_active = np_gate_episode_active;
    b.tip_holding = np_gate_tip_holding;
    b.lockstep_no_invent = np_gate_lockstep_no_invent;
    b.media_active = np_gate_media_active;
    b.desync_hold = np_gate_desync_hold;
    b.lockstep_stall_tag = np_gate_lockstep_stall_tag;
    b.pre_admit_hold = np_gate_pre_admit_hold;
    b.episode_count = np_gate_episode_count;
    b.replay_ticks_total = np_gate_replay_ticks_total;
    hvnt_sched_bind(&b);
}

}  // extern "C"

// The controller's episode boundaries rebuild the scheduler's input cushion.
void psx_rb::psx_netplay_timesync_on_episode_boundary() { np_sched_note_episode_boundary(); }
