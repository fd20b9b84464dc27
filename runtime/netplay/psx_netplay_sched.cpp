// psx_netplay_sched.cpp — the scheduler gate's forwarders (see psx_netplay_sched.h). The gate's
// callbacks and its binding live in psx_netplay_sched_gate.cpp, apart, so that the stall-tag
// queries the execution core reaches link without the rollback controller.
#include "runtime/netplay/psx_netplay_sched.h"

extern "C" {

void np_sched_reset_session(void) { hvnt_sched_reset_session(); }
uint32_t np_sched_wire_for_sim(uint32_t sim) { return hvnt_sched_wire_for_sim(sim); }
bool np_sched_real_delay_enabled(void) { return hvnt_sched_real_delay_enabled(); }
void np_sched_sync_delay_from_session(void) { hvnt_sched_sync_delay_from_session(); }
int np_sched_pre_admit(uint32_t sim, uint32_t wire, const HvntSessionStats* stats) {
    return hvnt_sched_pre_admit(sim, wire, stats);
}
int np_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const HvntSessionStats* stats, int prediction,
                            const char** out_reason) {
    return hvnt_sched_on_remote_miss(seat, sim, wire, stats, prediction, out_reason);
}
void np_sched_note_remote_hit(void) { hvnt_sched_note_remote_hit(); }
void np_sched_post_admit(bool log_stats) { hvnt_sched_post_admit(log_stats); }
void np_sched_set_admit_stall(const char* text) { hvnt_sched_set_admit_stall(text); }
void np_sched_clear_admit_stall(void) { hvnt_sched_clear_admit_stall(); }
const char* np_sched_admit_stall_tag(void) { return hvnt_sched_admit_stall_tag(); }
void np_sched_note_mispredict(uint32_t age) { hvnt_sched_note_mispredict(age); }
void np_sched_note_episode_boundary(void) { hvnt_sched_note_episode_boundary(); }
void np_sched_arm_absurd_invent_catchup(void) { hvnt_sched_arm_absurd_invent_catchup(); }

}  // extern "C"
