// psx_netplay_rb_boot_gate.cpp — two guards that compare whole-machine digests between peers: the
// boot digest gate, which holds admission until every peer published the same core digest of tick 0
// (peers that booted differently can never be repaired by rollback), and the core-mismatch abort of
// an episode whose replay went wrong.
#include <cstdio>
#include <string_view>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/state/crc32.h"

namespace psx_rb {
namespace {

// Zero is the unset mark of last_rexmit_ms and mismatch_since_ms, so a clock that truncates to 0
// is nudged to 1. Only differences between two stamps mean anything, because the 64-bit time is
// cut to 32 bits.
uint32_t now32() {
    const uint32_t t = uint32_t(rb_now_ms());
    return t ? t : 1;
}

// The local tick-0 commit again, at most every 100 ms, so a peer that missed it can still compare.
void rexmit_local_dig0() {
    RbBootGate& g = g_boot_dig0;
    HvntSession* s = rb_session();
    if (!s || !g.local_valid || g.synced) return;
    const uint32_t now = now32();
    // Unsigned subtraction keeps the interval right when the 32-bit clock wraps. A stamp of 0
    // skips the throttle entirely, which the gate uses to force its last send.
    if (g.last_rexmit_ms && now - g.last_rexmit_ms < 100) return;
    hvnt_session_send_rb_frame_commit(s, 0, g.local_core);
    g.last_rexmit_ms = now;
}

// Starts from all ones and inverts at the end; the GTE sum below does both by hand because it
// chains two blocks.
uint32_t crc_of(const void* data, size_t size) { return ~crc32_update(0xFFFFFFFFu, data, size); }

}  // namespace

// Hashes each register group on its own, so the logs of two peers can be compared group by group
// to see where their CPU states part. The label must not be null, since a string_view is built
// from it.
void log_cpu_digest_split(const CPUState* cpu, const char* label) {
    if (!cpu) return;
    const uint32_t gpr = crc_of(cpu->gpr, sizeof cpu->gpr);
    const uint32_t hilo_words[2] = {cpu->hi, cpu->lo};
    const uint32_t hi_lo = crc_of(hilo_words, sizeof hilo_words);
    // Covers three consecutive COP0 registers, 12 to 14: Status, Cause and EPC.
    const uint32_t cop0 = crc_of(&cpu->cop0[12], 3 * sizeof(uint32_t));
    uint32_t gte = crc32_update(0xFFFFFFFFu, cpu->gte_data, sizeof cpu->gte_data);
    gte = ~crc32_update(gte, cpu->gte_ctrl, sizeof cpu->gte_ctrl);
    rb_log("vessik: rb cpu-split %s raw_pc=%08x sticky=%08x gpr=%08x hi_lo=%08x cop0=%08x gte=%08x", label,
           cpu->next_pc, g_last_good_bb_pc, gpr, hi_lo, cop0, gte);
    const std::string_view l(label);
    if (l != "fin" && l != "abort" && l != "post") return;
    char line[512];
    int len = std::snprintf(line, sizeof line, "vessik: rb gpr-dump %s", label);
    // snprintf returns the length it wanted, so len is checked before each pass to keep the size
    // subtraction from wrapping. A register takes 13 characters, so 32 of them plus the 25 of the
    // "abort" prefix make 441, within the 512 bytes.
    for (int r = 0; r < 32 && len > 0 && size_t(len) < sizeof line; ++r)
        len += std::snprintf(line + len, sizeof line - size_t(len), " r%02d=%08x", r, cpu->gpr[r]);
    rb_log("%s", line);
    interrupts_log_last_vblank_irqctx(label);
}

}  // namespace psx_rb

using namespace psx_rb;

extern "C" {

// The valid flag is separate from the value because 0 is a possible digest. Once it is set, the
// gate stops asking the hash confirmation for this side.
void psx_netplay_rb_boot_dig0_note_local(uint32_t core) {
    g_boot_dig0.local_core = core;
    g_boot_dig0.local_valid = 1;
}

void psx_netplay_rb_boot_dig0_note_peer(uint32_t core) {
    g_boot_dig0.peer_core = core;
    g_boot_dig0.peer_valid = 1;
}

// Returns 1 to hold admission and 0 to let it through, and is meant to be polled. Without a
// binding, hash confirmation or snapshot ring there is nothing to compare, so it does not hold.
int psx_netplay_rb_boot_dig0_gate(void) {
    RbBootGate& g = g_boot_dig0;
    if (g.synced || !g_bound || !g_b.hash_confirm || !g_snaps) return 0;
    if (!g.local_valid) {
        uint32_t d = 0;
        if (!hvnt_hc_local_digest(g_b.hash_confirm, 0, &d)) {
            if (!g.wait_kind_logged) rb_log("vessik: rb boot dig0 wait — local dig0 not published");
            g.wait_kind_logged = 1;
            return 1;
        }
        psx_netplay_rb_boot_dig0_note_local(d);
    }
    if (!g.peer_valid) {
        uint32_t d = 0;
        if (!hvnt_hc_peer_digest(g_b.hash_confirm, 0, &d)) {
            if (!g.wait_kind_logged)
                rb_log("vessik: rb boot dig0 wait — peer dig0 missing (rexmit local=%08x)", g.local_core);
            g.wait_kind_logged = 1;
            rexmit_local_dig0();
            return 1;
        }
        psx_netplay_rb_boot_dig0_note_peer(d);
    }
    if (g.local_core == g.peer_core) {
        g.mismatch_since_ms = 0;
        g.wait_kind_logged = g.mismatch_logged = 0;
        // Clearing the stamp gets the next send past the 100 ms throttle. It must also come before
        // synced is set, because the resend returns at once when synced.
        g.last_rexmit_ms = 0;
        rexmit_local_dig0();  // once more, for a peer still waiting
        g.synced = 1;
        rb_log("vessik: rb boot dig0 synced core=%08x", g.local_core);
        return 0;
    }
    rexmit_local_dig0();
    // The clock restarts whenever either digest changes, so the stamp gives the age of this exact
    // pair and not of the first disagreement.
    if (!g.mismatch_since_ms || g.mismatch_local != g.local_core || g.mismatch_peer != g.peer_core) {
        g.mismatch_local = g.local_core;
        g.mismatch_peer = g.peer_core;
        g.mismatch_since_ms = now32();
    }
    if (!g.mismatch_logged)
        rb_log("vessik: rb boot dig0 MISMATCH local=%08x peer=%08x (hold; rematch BIOS backend / HLE plan?)",
               g.local_core, g.peer_core);
    g.mismatch_logged = 1;
    return 1;
}

uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) {
    return g_boot_dig0.synced ? 0 : g_boot_dig0.mismatch_since_ms;
}

// Returns 1 for a peer commit past the prime tick that the local side cannot match yet during
// replay or verify. With a prime tick of 100, tick 100 gives 0, while tick 101 gives 1 if its
// local digest is absent or different.
int psx_netplay_rb_ignore_peer_frame_commit(uint32_t tick, uint32_t peer_core) {
    if (!g_tip_extend_prime_tick || !g_bound || !g_b.hash_confirm || !g_rb) return 0;
    const uint32_t phase = rb_phase();
    if (phase != HVNT_RB_REPLAY && phase != HVNT_RB_VERIFY) return 0;
    if (tick <= g_tip_extend_prime_tick) return 0;
    uint32_t local = 0;
    return !hvnt_hc_local_digest(g_b.hash_confirm, tick, &local) || local != peer_core ? 1 : 0;
}

// Returns 1 only when it has aborted the episode. Ticks before the load tick are left alone, since
// the episode did not replay them.
int psx_netplay_rb_abort_resim_core_mismatch(uint32_t tick, uint32_t local, uint32_t peer) {
    if (!g_rb) return 0;
    const uint32_t phase = rb_phase();
    if (phase != HVNT_RB_REPLAY && phase != HVNT_RB_VERIFY) return 0;
    if (psx_netplay_rb_ignore_peer_frame_commit(tick, peer) || tick < hvnt_rb_get_load_tick(g_rb)) return 0;
    char reason[96];
    std::snprintf(reason, sizeof reason, "resim core diverge sim=%u local=%08x peer=%08x", tick, local, peer);
    rb_log("vessik: rb ABORT — %s (no false POST commit)", reason);
    if (CPUState* cpu = rb_cpu()) {
        log_cpu_digest_split(cpu, "abort");
        CPUState copy;
        // The parts are taken from a copy prepared for digesting, not from the live registers. All
        // logging precedes the two abort calls, so it shows the state as the replay left it.
        psx_netplay_rb_cpu_for_present_digest(&copy, cpu);
        NetplayCoreDigestParts p{};
        netplay_core_digest_parts(&copy, &p);
        uint32_t sio[5] = {};
        netplay_sio_digest_parts(sio);
        rb_log("vessik: rb abort-parts sim=%u cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x spad=%08x dma=%08x "
               "sio=%08x sioP=%08x/%08x/%08x/%08x/%08x aux=%08x cd=%08x av=%08x",
               tick, p.cpu, p.clk, p.tim, p.ram, p.dirty, netplay_spad_digest(), netplay_dma_digest(),
               netplay_sio_digest(), sio[0], sio[1], sio[2], sio[3], sio[4], netplay_aux_digest(),
               netplay_cdrom_digest(), netplay_av_digest());
    }
    hvnt_rb_on_post_diverge(g_rb);
    abort_episode_realign(reason);
    return 1;
}

}  // extern "C"
