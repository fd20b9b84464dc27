// psx_netplay_rb_replay.cpp — the replay and verify phases of an episode: the gate into replay once
// the baselines agree, the arming of every replayed tick with the sealed inputs, the audit line of
// each replayed tick, the POST at the tip and its comparison, and the replay stall guard.
#include <cstdio>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/scheduler.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb_state.h"

namespace psx_rb {
namespace {

bool is_follower() { return hvnt_rb_is_from_peer_notify(g_rb); }

// The POST state is cleared as the phase changes, before any tick is armed, and the POST quorum is
// keyed to this episode's tag. A completed quorum found later in verify therefore holds reports
// gathered since this point, not those of an earlier episode.
void start_replay_phase(uint32_t load) {
    if (g_b.hash_confirm) hvnt_hc_prime_after(g_b.hash_confirm, load);
    rb_anchor_frame_commits(load);
    hvnt_rb_set_phase(g_rb, HVNT_RB_REPLAY);
    g_wire.local_post_sent = g_wire.peer_post_ok = 0;
    hvnt_rb_quorum_reset(&g_wire.post_q, psx_netplay_peer_seats(), episode_tag());
    g_wire.post_rexmit_logged = 0;
}

}  // namespace

// The digest the audit prints for a state: a PC that is no valid resume point reads as the last good one.
uint32_t rb_audit_core(const CPUState* cpu) {
    if (!cpu) return 0;
    // The PC is swapped in a copy, so printing an audit line leaves the live CPU's next_pc alone.
    // If the last good PC fails the test too, the state is digested with its own PC.
    CPUState copy = *cpu;
    if (!rb_resume_pc_valid(copy.next_pc) && rb_resume_pc_valid(g_last_good_bb_pc)) copy.next_pc = g_last_good_bb_pc;
    return g_machine.core_digest(&copy);
}

namespace {

// Baselines differ: which part, with the local part digests for the log.
bool baseline_mismatch(char* reason, size_t size) {
    const RbBaselineReport& l = g_wire.local_bl;
    const RbBaselineReport& p = g_wire.peer_bl;
    // The parts are tested in a fixed order and only the first difference is reported, so a core
    // mismatch may hide an av or aux one. When all three agree, reason is left unwritten.
    if (l.digest != p.digest) {
        std::snprintf(reason, size, "baseline core mismatch local=%08x peer=%08x", l.digest, p.digest);
    } else if (l.av != p.av) {
        std::snprintf(reason, size, "baseline av mismatch local=%08x peer=%08x", l.av, p.av);
    } else if (l.aux != p.aux) {
        // The digests in brackets are read from the machine now, not taken from the baseline
        // report, so they describe this peer's state at the time of the check.
        std::snprintf(reason, size, "baseline ext mismatch local=%08x peer=%08x (aux=%08x cd=%08x spad=%08x dma=%08x sio=%08x)",
                      l.aux, p.aux, netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(),
                      netplay_dma_digest(), netplay_sio_digest());
    } else {
        return false;
    }
    return true;
}

// The replay waits for every peer's readiness within the budget; 1 when it may start now.
bool readiness_allows_start(uint64_t now) {
    const bool all_ready = hvnt_rb_quorum_all_ready(&g_wire.bl_q);
    // A light-tip start skips the readiness budget. It holds back only while the quorum is not
    // ready and its expected mask names no sole seat, and it still sends the ready burst on both
    // paths.
    if (hvnt_rb_recommend_light_tip(g_rb)) {
        if (!all_ready && hvnt_rb_quorum_sole_seat(g_wire.bl_q.expected_mask) < 0) {
            send_ready_burst(true);
            return false;
        }
        g_wire.peer_baseline_ready = 1;
        send_ready_burst(true);
        rb_log("vessik: rb light-tip skip wait load=%u target=%u (still emitted ready/GO for asymmetric peer)",
               hvnt_rb_get_load_tick(g_rb), hvnt_rb_get_target_tick(g_rb));
        return true;
    }
    const uint32_t budget = rb_ready_budget_ms();
    // The clock may have been restarted by extend_wait_on_progress after the caller sampled now,
    // so it can lie slightly ahead. With now=1000 and a stamp of 1001 the unsigned difference
    // would wrap to a huge wait and abort at once; the test yields 0 instead.
    const uint64_t waited = g_wire.baseline_handshake_ms && now > g_wire.baseline_handshake_ms
                                ? now - g_wire.baseline_handshake_ms
                                : 0;
    if (is_follower()) {
        send_ready_burst(true);
        if (all_ready) return true;
        // The comparison is strict: a wait exactly equal to the budget still gets another poll.
        // The logged flag silences only the repeated log line, while the abort does not depend on
        // it.
        if (waited > budget) {
            if (!g_wire.ready_timeout_logged)
                rb_log("vessik: rb ready timeout — abort (no initiator GO) waited=%ums budget=%u", unsigned(waited),
                       budget);
            g_wire.ready_timeout_logged = 1;
            abort_episode_realign("ready timeout (initiator never sent GO)");
        }
        return false;
    }
    // Until every peer is ready the initiator sends its burst with false, which keeps it distinct
    // from the GO below.
    if (!all_ready) {
        send_ready_burst(false);
        if (waited > budget) {
            if (!g_wire.ready_timeout_logged)
                rb_log("vessik: rb ready timeout — abort (no peer ready-ACK) waited=%ums budget=%u", unsigned(waited),
                       budget);
            g_wire.ready_timeout_logged = 1;
            abort_episode_realign("ready timeout (peer never ACK'd baseline)");
        }
        return false;
    }
    send_ready_burst(true);  // the initiator's ready burst is the GO
    return true;
}

// A peer that keeps sending inputs is alive: its progress restarts the readiness clock.
void extend_wait_on_progress(HvntSession* s) {
    if (!g_wire.baseline_handshake_ms) return;
    const uint32_t not_ready = hvnt_rb_quorum_not_ready(&g_wire.bl_q);
    for (int seat = 0; seat < HVNT_RB_SEATS; ++seat) {
        // Only seats still missing from the quorum can prolong the wait; inputs from a peer that
        // is already ready prove nothing about the ones being waited for.
        if (!(not_ready & (1u << seat))) continue;
        uint32_t tip = 0;
        if (!hvnt_session_remote_tip(s, seat, &tip)) continue;
        uint32_t& seen = g_follow.peer_progress_tip[seat];
        if (tip <= seen) continue;
        // The first tip seen for a seat is only a starting point and does not restart the clock.
        // For example, a first tip of 40 is stored, a later 41 restarts the wait, and another 41
        // is skipped, so a peer that stops advancing still runs into the budget.
        const bool had = seen != 0;
        seen = tip;
        if (had) g_wire.baseline_handshake_ms = rb_now_ms();
    }
}

void log_seal_wait(uint64_t now) {
    if (g_wire.seal_wait_logged || !g_wire.baseline_handshake_ms || now - g_wire.baseline_handshake_ms < 500) return;
    g_wire.seal_wait_logged = 1;
    char list[64] = "";
    size_t len = 0;
    // An entry with a one-digit seat takes 8 characters, so one begun at the limit of 51 ends at
    // 59 and fits the 64 bytes with its terminator.
    for (int seat = 0; seat < rb_seat_count() && len <= 51; ++seat) {
        if (uint32_t(seat) == rb_local_seat()) continue;
        len += std::snprintf(list + len, sizeof list - len, " slot%d=%u", seat,
                             hvnt_rb_peer_seal_rows_complete(g_rb, uint32_t(seat)) ? 1u : 0u);
        // snprintf returns the length it wanted, not the length it wrote; the clamp keeps list +
        // len inside the buffer.
        if (len >= sizeof list) len = sizeof list - 1;
    }
    rb_log("vessik: rb waiting peer seal rows base=%u span=%u%s", hvnt_rb_get_seal_base_tick(g_rb),
           hvnt_rb_get_seal_span(g_rb), list);
}

}  // namespace

// Ten times the smoothed round trip, held between 4000 and 12000 ms: 300 gives 3000 and is raised
// to 4000, 600 gives 6000, and 1500 gives 15000 and is cut to 12000.
uint32_t rb_ready_budget_ms() {
    if (g_rb_rtt_ema_ms < 4) return 4000;
    const uint64_t b = g_rb_rtt_ema_ms * 10;
    return uint32_t(b < 4000 ? 4000 : b > 12000 ? 12000 : b);
}

// Frame admission calls this again on each attempt while the episode awaits its baseline, so every
// gate below may simply return and be tried again. The order matters: seal rows, then baseline
// comparison, then readiness, and only then the phase change.
void maybe_enter_replay() {
    HvntSession* s = rb_session();
    if (!s || !g_rb) return;
    if (g_wire.bl_q.epoch == episode_tag()) rb_bl_publish();
    const uint32_t phase = rb_phase();
    // Once the replay has started (replaying, verifying or holding at the tip) a late peer baseline
    // must not start it again: the machine is no longer at the load tick.
    if (!g_episode_snap_applied || !g_wire.local_bl.sent || !hvnt_rb_quorum_complete(&g_wire.bl_q) ||
        phase >= HVNT_RB_REPLAY)
        return;
    const uint64_t now = rb_now_ms();
    // Replayed ticks take their pads from the sealed rows, and arm_replay_tick skips a seat whose
    // row is absent. Starting before the rows are complete could replay a tick without a peer's
    // input.
    if (!hvnt_rb_all_peer_seal_rows_complete(g_rb)) {
        log_seal_wait(now);
        return;
    }
    const uint32_t load = hvnt_rb_get_load_tick(g_rb);
    if (phase == HVNT_RB_AWAITING_BASELINE) {
        char reason[192];
        if (baseline_mismatch(reason, sizeof reason)) {
            abort_episode_realign(reason);
            return;
        }
    }
    // This is set before readiness is known and stays set if the start is put off.
    // arm_rereplay_after_load relies on it, since that path does not compare baselines itself.
    g_episode_baseline_matched = 1;
    g_episode_load_tick = load;
    extend_wait_on_progress(s);
    if (!readiness_allows_start(now)) return;

    start_replay_phase(load);
    const uint32_t target = hvnt_rb_get_target_tick(g_rb);
    const int follower = is_follower() ? 1 : 0;
    // With load=target=120 there is no tick to run, so the session stays at 120 and goes to
    // verify. With target=122 the replay runs 121 and 122, because the loaded state is already the
    // end of tick 120.
    if (target < load + 1) {
        hvnt_session_set_sim_tick(s, load);
        g_needs_advance = 0;
        rb_log("vessik: rb replay empty span load=target=%u (resume_pending=%u peer_ready=%u follower=%d)", load,
               g_pending_resume_valid, g_wire.peer_baseline_ready, follower);
        // While a resume is pending the guest has not yet jumped to its resume PC. The flag hands
        // the verify to psx_netplay_rb_flush_resume, which clears it and calls enter_verify_at_tip
        // with the target tick.
        if (g_pending_resume_valid) {
            g_empty_span_verify_pending = 1;
            rb_log("vessik: rb empty span defer verify (flush_resume will POST)");
        } else {
            enter_verify_at_tip(load);
        }
        return;
    }
    hvnt_session_set_sim_tick(s, load + 1);
    arm_replay_tick(load + 1);
    rb_log("vessik: rb replay %u..%u (first_arm=%u resume_pending=%u peer_ready=%u follower=%d hc_primed_after=%u)",
           load + 1, target, load + 1, g_pending_resume_valid, g_wire.peer_baseline_ready, follower, load);
}

// Arming applies the tick's inputs and raises g_needs_advance; it runs nothing itself. Admission
// lets the frame through on that flag, and psx_netplay_rb_finish_frame closes the tick and lowers
// it. The session's sim tick must already equal this tick, because the finish works from the
// session's value.
void arm_replay_tick(uint32_t tick) {
    if (g_rb && g_bound && g_b.apply_frame_slot) {
        if (g_b.publish_history) g_b.publish_history(tick);
        const int seats = rb_seat_count();
        for (int seat = 0; seat < seats; ++seat) {
            HvntInputFrame f{};
            // A seat with no sealed frame for this tick is passed over, not given a neutral pad,
            // so its slot keeps whatever it held.
            if (!hvnt_rb_get_sealed_frame(g_rb, uint32_t(seat), tick, &f) || !f.present) continue;
            g_b.apply_frame_slot(seat, tick, f.buttons, f.lx, f.ly, f.mode, f.rx, f.ry,
                                 hvnt_rb_seat_row_authoritative(g_rb, uint32_t(seat), tick) ? 1 : 0);
        }
    }
    ++g_stat_replay_ticks;
    ++g_stat_replay_ticks_total;
    g_needs_advance = 1;
    g_orphan_frame_valid = 0;
    // This restarts the stall clock that psx_netplay_rb_poll_replay_stall measures from, giving
    // each armed tick the full allowance.
    g_wire.replay_progress_ms = rb_now_ms();
    rb_log("vessik: rb arm sim=%u (target=%u)", tick, g_rb ? hvnt_rb_get_target_tick(g_rb) : 0);
    log_resim_tick_audit(tick, "arm");
}

void arm_rereplay_after_load(uint32_t load) {
    HvntSession* s = rb_session();
    if (!s || !g_rb) return;
    if (!g_episode_baseline_matched) {
        abort_episode("rereplay without matched baseline");
        return;
    }
    // The cached audit belongs to the run before this load. Kept, it could be printed as the
    // starting state of a tick that now starts from the loaded snapshot.
    s_resim_audit_valid = 0;
    if (g_b.hash_confirm) hvnt_hc_prime_after(g_b.hash_confirm, load);
    rb_anchor_frame_commits(load);
    g_tip_extend_prime_tick = load;
    // Together with clearing the pending load, this keeps frame admission from applying the same
    // load a second time in the replay phase.
    g_episode_snap_applied = 1;
    g_pending_load_valid = 0;
    if (hvnt_rb_get_target_tick(g_rb) < load + 1) {
        hvnt_session_set_sim_tick(s, load);
        g_needs_advance = 0;
        if (g_pending_resume_valid) {
            g_empty_span_verify_pending = 1;
            rb_log("vessik: rb rereplay empty span load=target=%u (defer verify; resume_pending=1)", load);
        } else {
            enter_verify_at_tip(load);
        }
        return;
    }
    hvnt_session_set_sim_tick(s, load + 1);
    // If the rows are not ready the session is left at load + 1 unarmed; admission checks the same
    // rows again later and arms the tick then.
    if (rb_arm_rows_ready(load + 1)) arm_replay_tick(load + 1);
}

void log_resim_tick_audit(uint32_t tick, const char* label) {
    CPUState* cpu = rb_cpu();
    uint32_t core;
    if (label[0] == 'a') {
        // An arm line shows the state the tick starts from, which is the state the previous tick
        // ended in. The finish of tick 120 stores its digest, and arming 121 reuses it because 120
        // + 1 == 121; after a load or a gap it is computed afresh.
        core = s_resim_audit_valid && s_resim_audit_sim + 1 == tick ? s_resim_audit_core : rb_audit_core(cpu);
    } else {
        core = rb_audit_core(cpu);
        s_resim_audit_valid = 1;
        s_resim_audit_sim = tick;
        s_resim_audit_core = core;
    }
    char line[512];
    int len = std::snprintf(line, sizeof line, "vessik: rb audit %s sim=%u dig=%08x core=%08x av=00000000 cd=00000000 cyc=%llu",
                            label, tick, core, core, (unsigned long long)psx_get_cycle_count());
    const int seats = rb_seat_count();
    // The length test also ends the loop once a line is truncated, since the subtraction for the
    // remaining space would otherwise wrap.
    for (int seat = 0; seat < seats && len > 0 && size_t(len) < sizeof line; ++seat) {
        HvntInputFrame f{};
        if (g_rb && hvnt_rb_get_sealed_frame(g_rb, uint32_t(seat), tick, &f) && f.present)
            len += std::snprintf(line + len, sizeof line - size_t(len), " s%d=%04x%s:t%u:%02x%02x%02x%02x", seat,
                                 f.buttons, f.mode ? "A" : "", f.mode, uint8_t(f.lx), uint8_t(f.ly), f.rx, f.ry);
        else
            len += std::snprintf(line + len, sizeof line - size_t(len), " s%d=----", seat);
    }
    rb_log("%s", line);
}

void enter_verify_at_tip(uint32_t tip) {
    HvntSession* s = rb_session();
    if (!s || !g_rb) return;
    if (!pin_baseline_from_cpu(tip)) {
        // A tip that ends inside a BIOS call has no PC a snapshot could resume at. Both peers
        // replayed the same inputs to the same instruction, so they meet the same tip: the POST
        // digests of the live machine still prove the replay, and later episodes load from the ring
        // (whose snapshots of this tick and later, left from the mispredicted run, are dropped).
        if (!rb_tip_pin_unresumable(tip)) {
            rb_log("vessik: rb verify tip pin FAILED tip=%u", tip);
            abort_episode_realign("verify tip has no safe snapshot context");
            return;
        }
        rb_log("vessik: rb verify tip=%u unpinned — no dispatchable PC; verifying on the POST digests", tip);
    }
    g_wire.post_av = g_machine.av_digest();
    const uint32_t cd = netplay_cdrom_digest();
    if (CPUState* cpu = rb_cpu()) {
        log_cpu_digest_split(cpu, "post");
        CPUState copy = *cpu;
        NetplayCoreDigestParts parts{};
        netplay_core_digest_parts(&copy, &parts);
        g_wire.post_digest = g_machine.core_digest(&copy);
        uint32_t sio[5] = {};
        netplay_sio_digest_parts(sio);
        rb_log("vessik: rb post parts core=%08x aux=%08x (wire dig_m=%08x) dig=%08x | cpu=%08x clk=%08x tim=%08x "
               "ram=%08x dirty=%08x spad=%08x dma=%08x sio=%08x sioP=%08x/%08x/%08x/%08x/%08x",
               parts.core, netplay_aux_digest(), g_wire.post_digest, netplay_master_digest(&copy), parts.cpu, parts.clk,
               parts.tim, parts.ram, parts.dirty, netplay_spad_digest(), netplay_dma_digest(), netplay_sio_digest(),
               sio[0], sio[1], sio[2], sio[3], sio[4]);
    } else {
        g_wire.post_digest = 0;
    }
    g_wire.post_target = tip;
    // rb_check_post_quorum acts only in the verify phase with the local POST marked as sent, so
    // the phase, the digests and that mark must all be in place before the call at the end.
    hvnt_rb_set_phase(g_rb, HVNT_RB_VERIFY);
    g_wire.verify_wait_ms = rb_now_ms();
    hvnt_session_send_rb_post(s, episode_tag(), tip, g_wire.post_digest, g_wire.post_av, 1);
    g_wire.local_post_sent = 1;
    g_wire.post_rexmit_logged = 0;
    // Peers that finished their replay first may already have reported, in which case the quorum
    // is complete here and the comparison below settles the episode at once.
    g_wire.peer_post_ok = hvnt_rb_quorum_complete(&g_wire.post_q) ? 1 : 0;
    rb_log("vessik: rb post sent tip=%u dig_m=%08x av=%08x cd=%08x (peer_ok=%u)", tip, g_wire.post_digest,
           g_wire.post_av, cd, g_wire.peer_post_ok);
    rb_check_post_quorum();
}

void rb_check_post_quorum() {
    if (!g_rb || rb_phase() != HVNT_RB_VERIFY || !g_wire.local_post_sent || !hvnt_rb_quorum_complete(&g_wire.post_q))
        return;
    g_wire.peer_post_ok = 1;
    // The slots line up with a peer's note: index 1 is the core digest and index 2 the av digest,
    // as the scan below reads them.
    const uint32_t local[4] = {g_wire.post_target, g_wire.post_digest, g_wire.post_av, 0};
    uint32_t view[4] = {};
    int first_diff = -1;
    hvnt_rb_quorum_view(&g_wire.post_q, local, view, &first_diff);
    // The quorum's reference is the first reporting peer; a peer that differs from it shows as first_diff.
    const HvntRbQuorum& q = g_wire.post_q;
    int seat = -1;
    // The scan settles on the first reporting seat but moves to the first one that disagrees and
    // stops there. If seat 1 matches and seat 2 differs, seat 2's digests are compared and logged,
    // so one matching peer cannot hide a divergent one.
    for (int i = 0; i < HVNT_RB_SEATS; ++i)
        if (q.noted_mask & (1u << i)) {
            const bool differs = q.notes[i][1] != g_wire.post_digest || q.notes[i][2] != g_wire.post_av;
            if (seat < 0 || differs) seat = i;
            if (differs) break;
        }
    g_wire.peer_post_digest = seat >= 0 ? q.notes[seat][1] : view[1];
    g_wire.peer_post_av = seat >= 0 ? q.notes[seat][2] : view[2];
    char reason[96];
    if (g_wire.peer_post_digest != g_wire.post_digest) {
        std::snprintf(reason, sizeof reason, "post core diverge local=%08x peer=%08x", g_wire.post_digest,
                      g_wire.peer_post_digest);
    } else if (g_wire.peer_post_av != g_wire.post_av) {
        std::snprintf(reason, sizeof reason, "post av diverge local=%08x peer=%08x", g_wire.post_av, g_wire.peer_post_av);
    } else {
        ownership_on_post_match(hvnt_rb_get_target_tick(g_rb));
        return;
    }
    hvnt_rb_on_post_diverge(g_rb);
    abort_episode_realign(reason);
}

}  // namespace psx_rb

using namespace psx_rb;

extern "C" void psx_netplay_rb_poll_replay_stall(void) {
    // A zero stamp means no replay progress has been recorded, so there is nothing to measure.
    // Arming a tick, finishing one and flushing a resume each renew the stamp.
    if (!g_rb || rb_phase() != HVNT_RB_REPLAY || !g_wire.replay_progress_ms) return;
    const uint64_t now = rb_now_ms();
    // The first test guards the unsigned subtraction against a stamp later than now.
    if (now > g_wire.replay_progress_ms && now - g_wire.replay_progress_ms >= kReplayStallMs)
        abort_episode("replay stall (no finish_frame after resume)");
}
