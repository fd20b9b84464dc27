// psx_netplay_rb_baseline.cpp — the baseline handshake of an episode and the pinned baseline (see
// psx_netplay_rb_wire.h).
//
// Before a replay starts every peer proves it loaded the same state: each digests its freshly loaded
// machine (core, audio/video, extended) and sends RB_BASELINE bursts until every peer's baseline is
// in and every peer said it is ready. The pin is a private copy of one machine-state image kept
// outside the snapshot ring, so the state of an agreed tick survives ring eviction.
#include "runtime/config/env/env_record.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"

#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/netplay_traces.h"

namespace psx_rb {

// Exchanges the peers' state digests and refreshes the pinned image. maybe_send_baseline digests
// the loaded machine once per load and then repeats those values, while accept_peer_baseline files
// what arrives in the quorum g_wire.bl_q and rb_bl_publish turns that quorum into the flags which
// steer the sender. enter_awaiting_baseline has to come first, because it clears the sent mark and
// orders the load whose result is digested. A baseline that arrives before its episode waits in a
// stash and later takes the same path as a fresh one.
RbBaselineLatches g_bl_latch;
RbBaselineStash g_stash_bl_seat[8];
uint32_t g_stash_bl_logged;

namespace {

constexpr int kBurst = 8;
constexpr uint64_t kBurstGapMs = 40;
// The test against this value is a strict "greater than", so seals go out again from 40 ms on:
// last sent at 1000, nothing at 1039, a resend at 1040.
constexpr uint64_t kSealRexmitMs = 39;

// Epoch and load are read from the engine at the time of the call. Without a session it returns
// before ready is set, so this side does not count as ready for an ACK it could not send.
void send_copies(int copies, int ready) {
    HvntSession* s = rb_session();
    if (!s) return;
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    const uint32_t load = hvnt_rb_get_load_tick(g_rb);
    for (int i = 0; i < copies; ++i)
        hvnt_session_send_rb_baseline(s, tag, load, g_wire.local_bl.digest, uint32_t(ready), g_wire.local_bl.av,
                                      g_wire.local_bl.aux);
    if (ready) g_wire.local_bl.ready = 1;
}

// A test switch: with PSX_RB_BASELINE_FAULT exactly 1 this process reports its baselines' core
// digest inverted until one has met the peers' baselines, so that one episode fails on a baseline
// mismatch and the peers realign. (An episode a peer refuses to follow ends before any comparison;
// the next one carries the fault again.) Read once per process; -1 unread, 1 armed, 2 carried by
// the current episode's baseline, 0 spent or off.
int s_baseline_fault = -1;

bool take_baseline_fault() {
    if (s_baseline_fault < 0) s_baseline_fault = vessik_env_record().netplay.rb_baseline_fault.on ? 1 : 0;
    if (s_baseline_fault != 1 && s_baseline_fault != 2) return false;
    s_baseline_fault = 2;
    return true;
}

void compute_local_baseline(CPUState* cpu) {
    NetplayCoreDigestParts parts;
    netplay_core_digest_parts(cpu, &parts);
    g_wire.local_bl.digest = parts.core;
    if (take_baseline_fault()) {
        // A complement differs from its source in every bit, so the reported value cannot equal
        // the real one: 0000ffff goes out as ffff0000. The av and ext digests below stay
        // unaltered.
        g_wire.local_bl.digest = ~parts.core;
        rb_log("vessik: rb baseline fault injected load=%u core=%08x reported=%08x (PSX_RB_BASELINE_FAULT)",
               hvnt_rb_get_load_tick(g_rb), parts.core, g_wire.local_bl.digest);
    }
    g_wire.local_bl.av = netplay_av_digest();
    g_wire.local_bl.aux = netplay_baseline_ext_digest();
    uint32_t sio[5];
    netplay_sio_digest_parts(sio);
    rb_log("vessik: rb baseline sent load=%u core=%08x av=%08x ext=%08x cd=%08x (burst=%d light=%u) parts cpu=%08x "
           "clk=%08x tim=%08x ram=%08x dirty=%08x spu=%08x mdec=%08x aux=%08x spad=%08x dma=%08x sio=%08x "
           "sioP=%08x/%08x/%08x/%08x/%08x",
           hvnt_rb_get_load_tick(g_rb), g_wire.local_bl.digest, g_wire.local_bl.av, g_wire.local_bl.aux, netplay_cdrom_digest(),
           hvnt_rb_recommend_light_tip(g_rb) ? 1 : kBurst, hvnt_rb_recommend_light_tip(g_rb) ? 1u : 0u, parts.cpu,
           parts.clk, parts.tim, parts.ram, parts.dirty, netplay_spu_digest(), netplay_mdec_digest(),
           netplay_aux_digest(), netplay_spad_digest(), netplay_dma_digest(), netplay_sio_digest(), sio[0], sio[1],
           sio[2], sio[3], sio[4]);
}

}  // namespace

void rb_baseline_reset(void) {
    g_bl_latch = RbBaselineLatches{};
    std::memset(g_stash_bl_seat, 0, sizeof g_stash_bl_seat);
    g_stash_bl_logged = 0;
}

// Returns 1 only when the CPU offers no resume pc; the ring then loses this tick and all later
// ones. 0 also covers a missing CPU, ring or integrity data, so it does not prove that the tip can
// be resumed.
int rb_tip_pin_unresumable(uint32_t tick) {
    CPUState* cpu = rb_cpu();
    if (!cpu || !g_snaps || !rb_have_integrity() || pick_snap_resume_pc(cpu, 0) != 0) return 0;
    const int dropped = hvbe_snap_ring_drop_tick(g_snaps, tick) + hvbe_snap_ring_drop_after(g_snaps, tick);
    if (dropped) rb_log("vessik: rb tip=%u unresumable — %d stale snapshots dropped", tick, dropped);
    return 1;
}

int pin_baseline_from_cpu(uint32_t tick) {
    CPUState* cpu = rb_cpu();
    if (!cpu || !g_snaps || !rb_have_integrity()) return 0;
    const uint32_t pc = pick_snap_resume_pc(cpu, 0);
    if (pc == 0) return 0;
    // The resume pc goes into a copy, because the live CPU must go on with its own next_pc. The
    // snapshot and the logged digest are both taken from this copy.
    CPUState copy = *cpu;
    copy.next_pc = pc;
    // The ring gets the live state at `tick` (replacing what it held) and the pin copies it.
    if (!g_machine.snap_save(g_snaps, tick, &copy, rb_integrity(0), rb_integrity(1)) || !pin_baseline_from_ring(tick))
        return 0;
    const uint32_t dropped = uint32_t(hvbe_snap_ring_drop_after(g_snaps, tick));
    if (g_auth_snap_through < tick) g_auth_snap_through = tick;
    const uint32_t core = g_machine.core_digest(&copy);
    if (s_resim_audit_valid && s_resim_audit_sim == tick && s_resim_audit_core != core &&
        rb_latch(g_snap_latches.pin_skew, tick))
        rb_log("vessik: rb PIN-SKEW tick=%u pin_core=%08x fin_core=%08x live_pc=0x%08x snap_pc=0x%08x — pc "
               "substitution shifts digest at save",
               tick, core, s_resim_audit_core, cpu->next_pc, pc);
    rb_log("vessik: rb baseline pinned from CPU tick=%u bytes=%zu core=%08x (ring refresh; dropped_after=%u)", tick,
           g_pin_size, core, dropped);
    return 1;
}

// Opens the handshake for the engine's load tick. It orders the load but does not perform it:
// g_pending_load_valid and the cleared g_episode_snap_applied keep maybe_send_baseline silent
// until the state is in, since a digest taken earlier would describe the abandoned state.
void enter_awaiting_baseline(void) {
    hvnt_rb_set_phase(g_rb, HVNT_RB_AWAITING_BASELINE);
    g_wire.local_bl.sent = 0;
    g_wire.local_bl.digest = 0;
    g_wire.local_bl.ready = 0;
    g_bl_latch.first_ready_burst_done = 0;
    g_episode_snap_applied = 0;
    g_pending_load_tick = hvnt_rb_get_load_tick(g_rb);
    g_pending_load_valid = 1;
    g_live_realign_pending = 0;
    g_pending_resume_valid = 0;
    g_empty_span_verify_pending = 0;
    g_bl_latch.wait_peer_logged = 0;
    g_bl_latch.rexmit_logged = 0;
    rb_log("vessik: rb episode load_tick=%u (snap pending)", g_pending_load_tick);
    // Comes last because a stashed baseline runs through accept_peer_baseline, which may send and
    // try to enter the replay, and both must see the fields reset above.
    if (hvnt_rb_is_active(g_rb)) apply_stashed_baseline();
}

void send_baseline_burst(int ready, int retransmit) {
    const uint64_t now = rb_now_ms();
    // The first ready burst skips the gap so that a waiting peer learns of it at once. With a
    // plain burst at 1000 ms, the first ready one at 1010 goes out, a repeat at 1030 is dropped
    // and one at 1050 goes out.
    const bool first_ready = ready && !g_bl_latch.first_ready_burst_done;
    if (!first_ready && g_wire.last_baseline_burst_ms && now >= g_wire.last_baseline_burst_ms && now - g_wire.last_baseline_burst_ms < kBurstGapMs)
        return;
    g_wire.last_baseline_burst_ms = now;
    if (first_ready) {
        g_bl_latch.first_ready_burst_done = 1;
        rb_log("vessik: rb baseline ready-ACK sent load=%u (burst=%d)", hvnt_rb_get_load_tick(g_rb), kBurst);
    }
    if (retransmit && !g_bl_latch.rexmit_logged) {
        g_bl_latch.rexmit_logged = 1;
        rb_log("vessik: rb baseline rexmit load=%u dig=%08x ready=%d", hvnt_rb_get_load_tick(g_rb),
               g_wire.local_bl.digest, ready);
    }
    send_copies(kBurst, ready);
}

void send_ready_burst(bool ready) { send_baseline_burst(ready ? 1 : 0, 0); }

void maybe_send_baseline(void) {
    CPUState* cpu = rb_cpu();
    if (!rb_session() || !cpu || !g_rb || !g_episode_snap_applied || g_pending_load_valid) return;
    const uint64_t now = rb_now_ms();
    // Seals are repeated for as long as peer_post_ok is unset, since a peer that lost the rows
    // cannot replay the span with the right inputs.
    if (hvnt_rb_is_active(g_rb) && hvnt_rb_inputs_sealed(g_rb) && !g_wire.peer_post_ok) {
        if (!g_wire.last_seal_rexmit_ms || now < g_wire.last_seal_rexmit_ms ||
            now - g_wire.last_seal_rexmit_ms > kSealRexmitMs) {
            if (!g_bl_latch.seal_rexmit_logged) {
                g_bl_latch.seal_rexmit_logged = 1;
                rb_log("vessik: rb seal rexmit base=%u span=%u", hvnt_rb_get_seal_base_tick(g_rb),
                       hvnt_rb_get_seal_span(g_rb));
            }
            export_local_seals();
            g_wire.last_seal_rexmit_ms = now;
        }
        maybe_rexmit_begin();
    }
    if (!g_wire.local_bl.sent) {
        compute_local_baseline(cpu);
        g_wire.local_bl.sent = 1;
        g_wire.last_baseline_burst_ms = now;
        g_wire.baseline_handshake_ms = now;
        send_copies(hvnt_rb_recommend_light_tip(g_rb) ? 1 : kBurst, 0);
        return;
    }
    const uint32_t phase = hvnt_rb_get_phase(g_rb);
    if (g_wire.peer_baseline_ok) {
        // The two sides turn ready in order. The follower says ready as soon as every baseline is
        // in; the leader keeps sending 0 here until every peer said ready, and only then sends 1.
        if (hvnt_rb_is_from_peer_notify(g_rb)) {
            if (!g_wire.local_bl.ready || phase == HVNT_RB_AWAITING_BASELINE || phase == HVNT_RB_REPLAY)
                send_baseline_burst(1, 1);
        } else if (!g_wire.peer_baseline_ready) {
            send_baseline_burst(0, 1);
        } else if ((phase >= HVNT_RB_AWAITING_BASELINE && phase <= HVNT_RB_VERIFY) && !g_wire.peer_post_ok) {
            // The leader goes on repeating its ready through the replay and the verify phase,
            // because a peer may have lost the earlier copies and still be waiting.
            send_baseline_burst(1, 1);
        }
        return;
    }
    if (!g_bl_latch.wait_peer_logged) {
        g_bl_latch.wait_peer_logged = 1;
        rb_log("vessik: rb waiting peer baseline (local core=%08x)", g_wire.local_bl.digest);
    }
    send_baseline_burst(0, 1);
}

void rb_bl_publish(void) {
    g_wire.peer_baseline_ok = hvnt_rb_quorum_complete(&g_wire.bl_q) ? 1 : 0;
    g_wire.peer_baseline_ready = hvnt_rb_quorum_all_ready(&g_wire.bl_q) ? 1 : 0;
    // With a seat missing, peer_bl keeps its former values, so it is current only while
    // peer_baseline_ok is 1.
    if (!g_wire.peer_baseline_ok) return;
    if (s_baseline_fault == 2 && g_wire.local_bl.sent) s_baseline_fault = 0;  // the faulted baseline meets the peers'
    const uint32_t local[4] = {g_wire.local_bl.digest, g_wire.local_bl.av, g_wire.local_bl.aux, 0};
    uint32_t view[4] = {0, 0, 0, 0};
    hvnt_rb_quorum_view(&g_wire.bl_q, g_wire.local_bl.sent ? local : nullptr, view, nullptr);
    g_wire.peer_bl.digest = view[0];
    g_wire.peer_bl.av = view[1];
    g_wire.peer_bl.aux = view[2];
}

void accept_peer_baseline(int seat, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av,
                          uint32_t ext) {
    const uint32_t mask = psx_netplay_peer_seats() & 0xFFu;
    // A new epoch empties the quorum first, so that answers to different episodes do not add up to
    // one complete set.
    if (g_wire.bl_q.epoch != epoch) hvnt_rb_quorum_reset(&g_wire.bl_q, mask, epoch);
    const int noted = (seat >= 0 && seat <= 7 && (mask & (1u << seat))) ? seat : hvnt_rb_quorum_sole_seat(mask);
    // Read before the note is filed, so the ready-ACK line prints on the change to all ready and
    // not for each further copy of a burst.
    const bool was_ready = hvnt_rb_quorum_all_ready(&g_wire.bl_q);
    const uint32_t note[4] = {core, av, ext, 0};
    hvnt_rb_quorum_note(&g_wire.bl_q, noted, epoch, note, (ready & 1u) != 0);
    rb_bl_publish();
    if (!was_ready && g_wire.peer_baseline_ready)
        rb_log("vessik: rb peer baseline ready-ACK received load=%u (every seat)", load);
    const uint32_t r = ready & 1u;
    const uint32_t logged[6] = {epoch, load, core, av, ext, r};
    if (!g_bl_latch.log_valid || std::memcmp(g_bl_latch.logged, logged, sizeof logged) != 0) {
        g_bl_latch.log_valid = 1;
        std::memcpy(g_bl_latch.logged, logged, sizeof logged);
        rb_log("vessik: rb peer baseline seat=%d epoch=%u load=%u core=%08x av=%08x ext=%08x ready=%u "
               "(local_applied=%d phase=%d)",
               seat, epoch, load, core, av, ext, r, int(g_episode_snap_applied), int(hvnt_rb_get_phase(g_rb)));
    }
    maybe_send_baseline();
    maybe_enter_replay();
}

void rb_stash_baseline(int sender, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av,
                       uint32_t ext) {
    const uint32_t mask = psx_netplay_peer_seats() & 0xFFu;
    int slot = -1;
    if (sender >= 0 && sender <= 7 && (mask & (1u << sender)))
        slot = sender;
    else
        slot = hvnt_rb_quorum_sole_seat(mask);
    if (slot < 0) return;
    g_stash_bl_seat[slot] = RbBaselineStash{1, epoch, load, core, ready, av, ext};
    if (!g_stash_bl_logged) {
        g_stash_bl_logged = 1;
        rb_log("vessik: rb baseline stashed epoch=%u load=%u dig=%08x (episode not active yet)", epoch, load, core);
    }
}

void apply_stashed_baseline(void) {
    if (!hvnt_rb_is_active(g_rb)) return;
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    for (int seat = 0; seat < 8; ++seat) {
        RbBaselineStash& st = g_stash_bl_seat[seat];
        if (!st.valid || st.epoch != tag) continue;
        const RbBaselineStash b = st;
        // The slot is emptied before the call, because accept_peer_baseline can lead on into the
        // replay and this entry must not be applied a second time.
        st = RbBaselineStash{};
        rb_log("vessik: rb baseline unstash seat=%d epoch=%u dig=%08x ready=%u", seat, b.epoch, b.core, b.ready);
        accept_peer_baseline(seat, b.epoch, b.load, b.core, b.ready, b.av, b.ext);
        // Accepting may have ended or replaced the episode. The other entries were checked against
        // the old tag, so the walk stops.
        if (!hvnt_rb_is_active(g_rb) || hvnt_rb_get_epoch_id(g_rb) != tag) return;
    }
}

// Heal transfers of the pin need media keyframes; without them the fork cap holds.
int choose_load_fork_cap_heal_bypass(uint32_t mismatch, uint32_t* out_load) {
    if (!rb_media_kf_transfers() || !(rb_post_fmv_heal_requested() || rb_post_fmv_heal_kf()) || mismatch == 0 ||
        !out_load || hvbe_snap_ring_count(g_snaps) == 0)
        return 0;
    // Passes the mismatch itself as the bound, so the load found may lie at or above the fork cap:
    // with cap 300 and mismatch 350, tick 320 can be chosen.
    return choose_load_tick_inner(mismatch, out_load);
}

}  // namespace psx_rb

using namespace psx_rb;

// 0 means that no cap is set; choose_load treats it so.
extern "C" uint32_t psx_netplay_rb_baseline_fork_cap(void) { return g_bl_fork_cap; }
