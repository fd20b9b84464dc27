// netplay_frame_commit.cpp — frame commits and digest reconciliation (see netplay_frame_commit.h).
#include "runtime/netplay/netplay_frame_commit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/config/env/env_record.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/spu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/netplay/netplay_barrier.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_pad.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/state/crc32.h"

using namespace psx_rb;

namespace {

constexpr uint32_t kRing = 128;
constexpr uint32_t kNone = 0xFFFFFFFFu;
// A frame commit travels in one datagram with no retransmission below it, and the peer's
// confirmation cannot pass a tick whose commit never arrived (it waits until that tick ages out of
// its 128-tick window). Each commit is therefore sent this many times in all, once per frame end,
// so that on a lossy link the confirmed tick keeps up with the game.
constexpr uint8_t kCommitSends = 6;
// How far below the commit cursor the frame end looks for commits still to repeat, and how many it
// repeats at most in one frame end.
constexpr uint32_t kResendWindow = 64;
constexpr uint32_t kResendsPerFrame = 12;

// One tick's digest parts and the pads every seat applied to it.
struct NpFrameParts {
    uint32_t tick;
    uint32_t cpu, clk, tim, ram, dirty, mod, core;
    uint32_t av, cd, spu, mdec, aux;
    PsxNetPad pad[HVNT_RB_SEATS];  // every seat a session can have
    uint32_t pad_recorded_mask, pad_confirmed_mask;
    uint8_t local_valid, skipped;
    uint8_t sends;  // times this tick's commit went out; 0 while not committed
};

struct CommitState {
    NpFrameParts ring[kRing];
    uint32_t next_tick;
    int anchor_ready;
    int core_diverge_logged;
    uint32_t diverge_tick, diverge_local, diverge_peer;  // the first divergence logged
    uint32_t fork_tick = kNone, fork_first_sim, fork_last_attempt_sim;
    int deferred_valid;
    uint32_t deferred_tick;
    int32_t deferred_seat = -1;
    int deferred_logged;
    uint32_t live_dig_last_tick = kNone;
    uint32_t heal_logged_resolved;
    // The peers' resolved tick when the ring was last reset, anchored or rewound. The peers restart
    // their confirmation there too, so what they reported up to then does not cover the commits
    // sent since: only a report above this mark does.
    uint32_t resolved_mark;
};
CommitState s_fc;
int s_spu_parts = -1;  // PSX_RB_SPU_PARTS, read once

NpFrameParts& entry(uint32_t t) { return s_fc.ring[t & (kRing - 1)]; }

// The entry of `t`, reset for it when it still holds another tick.
NpFrameParts& entry_for(uint32_t t) {
    NpFrameParts& e = entry(t);
    if (e.tick != t || !(e.local_valid || e.skipped || e.pad_recorded_mask)) {
        e = NpFrameParts{};
        e.tick = t;
    }
    return e;
}

bool rollback_mode() { return psx_netplay_rollback_mode() != 0; }
// While a save or load is coordinated the controller defers its recoveries, so a frame that ran on
// a wrong prediction stands uncorrected: no commit goes out until the barrier is idle again.
bool barrier_idle() { return g_np.barrier_state == kNpBarrierIdle; }
HvntHashConfirm* hc() { return g_bound ? g_b.hash_confirm : nullptr; }

bool full_tick(uint32_t t) { return t % 32 == 0; }

uint32_t aux_of(uint32_t spu, uint32_t mdec) {
    uint8_t bytes[8];
    std::memcpy(bytes, &spu, 4);
    std::memcpy(bytes + 4, &mdec, 4);
    return ~crc32_update(0xFFFFFFFFu, bytes, sizeof bytes);
}

// Every seat's applied pad of the entry is final: recorded as final, or equal to the confirmed
// history frame byte for byte.
bool pads_final(NpFrameParts& e) {
    const int seats = rb_seat_count();
    for (int s = 0; s < seats; ++s) {
        const uint32_t bit = 1u << s;
        if (!(e.pad_recorded_mask & bit)) return false;
        if (e.pad_confirmed_mask & bit) continue;
        HvntInputFrame f{};
        if (!g_b.input_history || !hvnt_ih_get(g_b.input_history, s, e.tick, &f) || !f.present || f.predicted)
            return false;
        PsxNetPad p{};
        netplay_ih_frame_to_pad(&f, &p);
        if (std::memcmp(&p, &e.pad[s], sizeof p) != 0) return false;
        e.pad_confirmed_mask |= bit;
    }
    return true;
}

void commit(HvntSession* s, NpFrameParts& e) {
    if (HvntHashConfirm* c = hc()) hvnt_hc_note_local(c, e.tick, e.core);
    hvnt_session_send_rb_frame_commit(s, e.tick, e.core);
    e.sends = 1;
}

// Sends the commits below the cursor that have not yet gone out `kCommitSends` times, oldest first
// (the peer confirms ticks in order). A rewind clears the entries it undoes, so only commits that
// still stand are repeated. Once every peer has reported a tick resolved since the last rewind, its
// confirmation no longer waits for our commits up to there: those are not repeated either.
void repeat_recent_commits(HvntSession* s) {
    const uint32_t next = s_fc.next_tick;
    uint32_t first = next > kResendWindow ? next - kResendWindow : 0;
    uint32_t resolved = g_wm.peer_resolved_through;  // 0 until every peer reported one
    if (resolved < s_fc.resolved_mark) s_fc.resolved_mark = resolved;  // a realignment lowered it
    if (resolved == s_fc.resolved_mark) resolved = 0;                  // nothing reported since
    if (resolved) {
        if (resolved >= next) return;
        if (resolved >= first) first = resolved + 1;
    }
    uint32_t sent = 0;
    for (uint32_t t = first; t < next && sent < kResendsPerFrame; ++t) {
        NpFrameParts& e = entry(t);
        if (e.tick != t || e.sends == 0 || e.sends >= kCommitSends) continue;
        hvnt_session_send_rb_frame_commit(s, e.tick, e.core);
        ++e.sends;
        ++sent;
    }
}

void fork_recovery(uint32_t t) {
    HvntSession* s = rb_session();
    if (!rollback_mode() || !s || rb_local_seat() != 0 || !barrier_idle()) return;
    if (psx_netplay_rb_platform_fork_accepted(t) || psx_netplay_rb_active() || psx_netplay_rb_tip_holding() ||
        psx_netplay_rb_load_pending() || psx_netplay_rb_rewind_suppressed())
        return;
    // Inside the FMV windows only a fork the post-FMV heal can mend is taken: the heal keyframe
    // carries the media state a plain snapshot episode would lose.
    const auto fmv_hold = [] { return psx_netplay_rb_fmv_desync_hold() || psx_netplay_rb_post_fmv_heal_eligible(); };
    if (psx_netplay_rb_fmv_defer_rewind() && !fmv_hold()) return;
    if (psx_netplay_rb_lockstep_no_invent() && !fmv_hold()) return;
    if (psx_netplay_rb_fmv_episode_unsafe(t)) return;
    const uint32_t now = hvnt_session_sim_tick(s);
    const uint32_t cap = g_bl_fork_cap ? 256 : 32;
    if (t != s_fc.fork_tick) {
        s_fc.fork_tick = t;
        s_fc.fork_first_sim = now;
        return;
    }
    if (now < s_fc.fork_first_sim || now - s_fc.fork_first_sim <= 15) return;
    const uint32_t last = s_fc.fork_last_attempt_sim;
    if (last != 0 && last <= now && now - last < cap) return;
    s_fc.fork_last_attempt_sim = now;
    rb_log("vessik: rb hc-fork recovery begin t=%u (persisted %u ticks, no pad mispredict — state resync episode%s)",
           t, now - s_fc.fork_first_sim, cap == 256 ? "; fork_cap backoff" : "");
    psx_netplay_rb_request_post_fmv_heal_kf();
    psx_netplay_rb_begin_rewind(t, rb_seat_count() >= 2 ? 1 : 0);
}

// A tick run again after a rewind prints its digest line again, so that the last line printed for
// a tick is the state it settled on.
void forget_live_dig_from(uint32_t tick) {
    if (s_fc.live_dig_last_tick != kNone && s_fc.live_dig_last_tick >= tick) s_fc.live_dig_last_tick = kNone;
}

}  // namespace

extern "C" {

void np_frame_commit_reset(void) {
    s_fc = CommitState{};
    s_fc.resolved_mark = g_wm.peer_resolved_through;
}

void np_record_applied_pad(uint32_t tick, int seat, const PsxNetPad* pad, int confirmed) {
    if (seat < 0 || seat >= HVNT_RB_SEATS || !pad) return;
    NpFrameParts& e = entry_for(tick);
    e.pad[seat] = *pad;
    e.pad_recorded_mask |= 1u << seat;
    if (confirmed) e.pad_confirmed_mask |= 1u << seat;
    else e.pad_confirmed_mask &= ~(1u << seat);
}

void np_emit_frame_commit(uint32_t t) {
    CPUState* cpu = rb_cpu();
    HvntSession* s = rb_session();
    if (!cpu || !s) return;
    const bool resim = psx_netplay_rb_is_resimulating() != 0;
    const bool tip_hold = psx_netplay_rb_phase() == HVNT_RB_TIP_HOLD;
    const bool media = gpu_display_is_depth24() && mdec_recently_active(8);
    if (rollback_mode() && !resim && (tip_hold || media)) {
        NpFrameParts& e = entry_for(t);
        if (!e.local_valid) e.skipped = 1;
        if (barrier_idle()) {
            repeat_recent_commits(s);
            np_flush_confirmed_frame_commits();
        }
        return;
    }
    CPUState copy;
    psx_netplay_rb_cpu_for_present_digest(&copy, cpu);
    NetplayCoreDigestParts p{};
    netplay_core_digest_parts(&copy, &p);
    // The real machine's core digest is the one the parts end in: RAM is hashed once a frame.
    if (g_machine.core_digest != netplay_core_digest) p.core = g_machine.core_digest(&copy);
    // Tick 0 is the state the consoles booted to; the disc they booted from belongs to it.
    if (t == 0) p.core ^= g_np_boot_identity;
    NpFrameParts& e = entry_for(t);
    e.cpu = p.cpu, e.clk = p.clk, e.tim = p.tim, e.ram = p.ram, e.dirty = p.dirty, e.mod = p.mod, e.core = p.core;
    e.av = e.cd = e.spu = e.mdec = e.aux = 0;
    if (full_tick(t)) {
        e.av = g_machine.av_digest();
        e.cd = netplay_cdrom_digest();
        e.spu = netplay_spu_digest();
        e.mdec = netplay_mdec_digest();
        e.aux = aux_of(e.spu, e.mdec);
    }
    e.local_valid = 1;
    e.skipped = 0;
    e.sends = 0;  // new parts: whatever was sent for this tick before is not repeated
    if (barrier_idle()) {
        repeat_recent_commits(s);
        np_flush_confirmed_frame_commits();
    }

    if (full_tick(t) && t != s_fc.live_dig_last_tick) {
        s_fc.live_dig_last_tick = t;
        rb_log("vessik: rb live dig %s sim=%u core=%08x cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x mod=%08x av=%08x "
               "cd=%08x spu=%08x mdec=%08x aux=%08x",
               "local", t, e.core, e.cpu, e.clk, e.tim, e.ram, e.dirty, e.mod, e.av, e.cd, e.spu, e.mdec, e.aux);
        if (s_spu_parts < 0) {
            s_spu_parts = vessik_env_record().netplay.rb_spu_parts.on ? 1 : 0;
            if (s_spu_parts) rb_log("vessik: rb SPU part digests on (PSX_RB_SPU_PARTS=1 — regs/voices/tail)");
        }
        if (s_spu_parts) {
            SpuPartDigests d{};
            spu_snapshot_part_digests(&d);
            rb_log("vessik: rb spu parts sim=%u regs=%08x voices=%08x tail=%08x", t, d.regs, d.voices, d.rest);
        }
    }
    np_check_core_diverge();
}

void np_repeat_recent_frame_commits(void) {
    if (HvntSession* s = rb_session(); s && barrier_idle()) repeat_recent_commits(s);
}

void np_flush_confirmed_frame_commits(void) {
    HvntSession* s = rb_session();
    if (!s || !barrier_idle()) return;
    uint32_t t = s_fc.next_tick;
    for (uint32_t n = 0; n < kRing; ++n, ++t) {
        NpFrameParts& e = entry(t);
        if (e.tick != t || !(e.local_valid || e.skipped)) break;
        if (t != 0) {
            if (!s_fc.anchor_ready) {
                if (psx_netplay_rb_boot_dig0_gate()) break;
                s_fc.anchor_ready = 1;
            }
            if (!pads_final(e)) break;
        } else if (!e.skipped) {
            psx_netplay_rb_boot_dig0_note_local(e.core);
        }
        if (!e.skipped) commit(s, e);
        s_fc.next_tick = t + 1;
    }
    if (HvntHashConfirm* c = hc()) hvnt_hc_heal_stale_gap(c);
    np_check_core_diverge();
}

int np_drain_peer_frame_commits(void) {
    HvntSession* s = rb_session();
    if (!s) return 0;
    uint32_t tick = 0, digest = 0;
    while (hvnt_session_take_rb_frame_commit(s, &tick, &digest)) {
        const int from = hvnt_session_rb_last_take_from(s);
        if (rollback_mode() && psx_netplay_rb_ignore_peer_frame_commit(tick, digest)) continue;
        if (tick == 0) psx_netplay_rb_boot_dig0_note_peer(digest);
        if (HvntHashConfirm* c = hc()) hvnt_hc_note_peer_from(c, from, tick, digest);
    }
    if (HvntHashConfirm* c = hc()) {
        if (hvnt_hc_heal_stale_gap(c)) {
            const uint32_t r = hvnt_hc_resolved_through(c);
            if (r != s_fc.heal_logged_resolved) {
                s_fc.heal_logged_resolved = r;
                rb_log("vessik: rb hash_confirm heal stale gap → resolved=%u", r);
            }
        }
    }
    np_check_core_diverge();
    return 0;
}

void np_check_core_diverge(void) {
    HvntHashConfirm* c = hc();
    uint32_t t = 0, local = 0, peer = 0;
    if (!c || !hvnt_hc_peek_mismatch(c, &t, &local, &peer)) {
        s_fc.fork_tick = kNone;
        return;
    }
    if (psx_netplay_rb_abort_resim_core_mismatch(t, local, peer)) return;
    fork_recovery(t);
    if (s_fc.core_diverge_logged) return;
    s_fc.core_diverge_logged = 1;
    s_fc.diverge_tick = t, s_fc.diverge_local = local, s_fc.diverge_peer = peer;
    const NpFrameParts& e = entry(t);
    if (e.tick == t && e.local_valid)
        rb_log("vessik: rb FIRST CORE DIVERGE sim=%u local=%08x peer=%08x | local parts cpu=%08x clk=%08x tim=%08x "
               "ram=%08x dirty=%08x av=%08x cd=%08x spu=%08x mdec=%08x aux=%08x (compare peer rb live dig at same sim)",
               t, local, peer, e.cpu, e.clk, e.tim, e.ram, e.dirty, e.av, e.cd, e.spu, e.mdec, e.aux);
    else
        rb_log("vessik: rb FIRST CORE DIVERGE sim=%u local=%08x peer=%08x (local parts aged out of ring — see prior rb "
               "live dig lines)",
               t, local, peer);
}

void psx_netplay_execution_anchor(uint32_t tick) {
    for (NpFrameParts& e : s_fc.ring)
        if (e.tick > tick) e = NpFrameParts{};
    forget_live_dig_from(tick + 1);
    s_fc.anchor_ready = 1;
    s_fc.next_tick = tick + 1;
    s_fc.resolved_mark = g_wm.peer_resolved_through;
}

void psx_netplay_frame_commit_prime_after(uint32_t tick) {
    if (rollback_mode() && s_fc.anchor_ready && !psx_netplay_rb_is_resimulating() && s_fc.next_tick <= tick)
        s_fc.next_tick = tick + 1;
}

void np_frame_commit_rewind_to(uint32_t tick) {
    for (NpFrameParts& e : s_fc.ring)
        if (e.tick >= tick) e = NpFrameParts{};
    forget_live_dig_from(tick);
    if (s_fc.next_tick > tick) s_fc.next_tick = tick;
    s_fc.resolved_mark = g_wm.peer_resolved_through;
}

void np_deferred_rewind_note(uint32_t tick, int32_t seat) {
    if (s_fc.deferred_valid && s_fc.deferred_tick <= tick) return;
    s_fc.deferred_valid = 1;
    s_fc.deferred_tick = tick;
    s_fc.deferred_seat = seat;
    s_fc.deferred_logged = 0;
}

void np_deferred_rewind_clear(void) {
    s_fc.deferred_valid = 0;
    s_fc.deferred_seat = -1;
}

int np_deferred_rewind_log_once(void) {
    if (!s_fc.deferred_valid || s_fc.deferred_logged) return 0;
    s_fc.deferred_logged = 1;
    return 1;
}

int np_deferred_rewind_take(uint32_t* tick, int32_t* seat) {
    if (!s_fc.deferred_valid) return 0;
    if (tick) *tick = s_fc.deferred_tick;
    if (seat) *seat = s_fc.deferred_seat;
    return 1;
}

int psx_netplay_requeue_correction(uint32_t t, int32_t seat) {
    if (!rollback_mode() || !rb_session() || seat < 0 || seat >= rb_seat_count()) return 0;
    if (s_fc.deferred_valid && t >= s_fc.deferred_tick) {
        t = s_fc.deferred_tick;
        seat = s_fc.deferred_seat;
    } else {
        s_fc.deferred_valid = 1;
        s_fc.deferred_tick = t;
        s_fc.deferred_seat = seat;
        s_fc.deferred_logged = 0;
    }
    np_frame_commit_rewind_to(t);
    if (!psx_netplay_rb_begin_rewind(t, seat)) return 0;
    np_rewind_began_void_running_frame();
    np_deferred_rewind_clear();
    return 1;
}

void np_rewind_began_void_running_frame(void) {
    // The session is pumped inside a running frame too. Unless the rewind handed the frames to the
    // controller (an episode or a load), the frame runs on the live timeline: clearing the latch
    // would leave it unclosed, and the next frame would run the same tick again.
    if (psx_netplay_rb_admits_frames()) g_np.admitted = 0;
}

void psx_netplay_hc_fork_recovery_restart(void) {
    HvntSession* s = rb_session();
    if (!s) return;
    s_fc.fork_first_sim = s_fc.fork_last_attempt_sim = hvnt_session_sim_tick(s);
    rb_log("vessik: rb hc-fork recovery restart (sim=%u — fresh persist)", s_fc.fork_first_sim);
}

void psx_netplay_hc_fork_recovery_clear(void) {
    s_fc.fork_tick = kNone;
    s_fc.fork_first_sim = s_fc.fork_last_attempt_sim = 0;
}

int psx_netplay_input_desync(uint32_t* tick, uint32_t* local_checksum, uint32_t* remote_checksum) {
    HvntSession* s = g_np.active ? g_np.session : nullptr;
    return s ? hvnt_session_input_desync(s, tick, local_checksum, remote_checksum) : 0;
}

int psx_netplay_core_divergence(uint32_t* tick, uint32_t* local_digest, uint32_t* peer_digest) {
    if (!g_np.active || !s_fc.core_diverge_logged) return 0;
    if (tick) *tick = s_fc.diverge_tick;
    if (local_digest) *local_digest = s_fc.diverge_local;
    if (peer_digest) *peer_digest = s_fc.diverge_peer;
    return 1;
}

uint32_t psx_netplay_resolved_through(void) { return g_np.active ? g_wm.peer_resolved_through : 0; }

}  // extern "C"

namespace psx_rb {
void rb_anchor_frame_commits(uint32_t tick) { psx_netplay_execution_anchor(tick); }
}  // namespace psx_rb
