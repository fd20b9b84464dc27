// psx_netplay_rb_watermark.cpp — the agreed watermark (ticks known identical on every peer) and
// the exchange of resolved-through ticks with the peers (see psx_netplay_rb_wire.h).
//
// Only a snapshot of a tick inside agreed history is a safe common point to load, so the watermark
// advances only onto ticks that are hash-confirmed and held by the ring on the snapshot interval;
// the peers' advertised resolved ticks hold back a begin that would load below what they gave up.
#include "runtime/netplay/psx_netplay_rb_wire.h"

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"

namespace psx_rb {

namespace {

constexpr uint64_t kReadvertiseMs = 100;
constexpr uint64_t kGateForceMs = 500;

bool on_interval(uint32_t tick, uint32_t interval) { return interval < 2 || tick % interval == 0; }

void set_agreed(uint32_t tick) {
    g_wm.agreed_through = tick;
    g_wm.agreed_span_lo = tick;
    g_wm.agreed_valid = 1;
}

// The newest ring snapshot at or below `from` (down to `oldest`) on the interval that the hash
// confirmation confirms; false when none.
bool confirmed_interval_snap(uint32_t from, uint32_t oldest, uint32_t floor_exclusive, bool has_floor,
                             uint32_t* out) {
    const HvntHashConfirm* hc = g_b.hash_confirm;
    const uint32_t interval = rb_snap_interval();
    for (uint32_t t = from;; --t) {
        if (has_floor && t <= floor_exclusive) return false;
        if (hvbe_snap_ring_has(g_snaps, t) && on_interval(t, interval) && hvnt_hc_confirm_through(hc, t)) {
            *out = t;
            return true;
        }
        if (t <= oldest || t == 0) return false;
    }
}

}  // namespace

void advertise_agreed_resolved(uint32_t tick) {
    if (tick == 0 || !g_rb) return;
    hvnt_rb_set_peer_convergence(g_rb, tick);
    HvntSession* s = rb_session();
    if (!s) return;
    for (int i = 0; i < 3; ++i) hvnt_session_send_rb_resolved(s, tick);
    const bool raised = tick > g_wm.local_advertised_through;
    g_wm.local_advertised_through = tick;
    g_wm.peer_resolved_hb_last_ms = rb_now_ms();
    if (raised && g_wm.peer_resolved_through < tick) {
        g_wm.peer_resolved_gate_expired = 0;
        g_wm.peer_resolved_wait_t0_ms = 0;
    }
}

void apply_peer_resolved(int seat, uint32_t tick) {
    if (!g_rb || tick == 0) return;
    const uint32_t mask = psx_netplay_peer_seats() & 0xFFFFu;
    uint32_t value = tick;
    if (mask) {
        int entry = -1;
        if (seat >= 0 && seat <= 15 && (mask & (1u << seat))) {
            entry = seat;
        } else if ((mask & (mask - 1)) == 0) {
            for (int i = 0; i < 16; ++i)
                if (mask & (1u << i)) entry = i;
        }
        if (entry < 0) return;  // several peers and a sender that is none of them
        if (tick > g_wm.peer_frontier[entry]) g_wm.peer_frontier[entry] = tick;
        value = 0xFFFFFFFFu;
        for (int i = 0; i < 16; ++i)
            if ((mask & (1u << i)) && g_wm.peer_frontier[i] < value) value = g_wm.peer_frontier[i];
        if (value == 0) return;
    }
    if (value > g_wm.peer_resolved_through) {
        g_wm.peer_resolved_through = value;
        g_wm.peer_resolved_gate_expired = 0;
        g_wm.peer_resolved_wait_t0_ms = 0;
        g_wm.past_frontier_sticky = 0;
    }
    hvnt_rb_set_peer_convergence(g_rb, value);
    // A peer that already resolved past our verify tip must have matched it: the POST was lost.
    if (!g_joint.recovery && hvnt_rb_get_phase(g_rb) == HVNT_RB_VERIFY && g_wire.local_post_sent &&
        g_wire.post_target != 0 && g_wire.post_target <= value) {
        rb_log("vessik: rb verify accept peer RESOLVED tip=%u (local_post=%u — POST may have been lost)",
               g_wire.post_target, g_wire.local_post_sent);
        ownership_on_post_match(g_wire.post_target);
    }
}

int peer_resolved_gate_blocks(uint32_t want) {
    if (g_wm.peer_resolved_through == 0) return 0;
    if (g_wm.peer_resolved_through >= want) {
        g_wm.past_frontier_sticky = 0;
        return 0;
    }
    if (g_wm.past_frontier_sticky) return 1;
    if (g_wm.peer_resolved_gate_expired) return 0;
    const uint64_t now = rb_now_ms();
    if (!g_wm.peer_resolved_wait_t0_ms) {
        g_wm.peer_resolved_wait_t0_ms = now;
        return 1;
    }
    if (now - g_wm.peer_resolved_wait_t0_ms > kGateForceMs - 1) {
        rb_log("vessik: rb peer RESOLVED stall force — waited %u ms want=%u peer=%u (open begin; NACK "
               "recoverable)",
               unsigned(kGateForceMs), want, g_wm.peer_resolved_through);
        g_wm.peer_resolved_gate_expired = 1;
        g_wm.peer_resolved_wait_t0_ms = 0;
        return 0;
    }
    return 1;
}

// Without a watermark yet (the start, or an abort before any commit) the first confirmed interval
// snapshot makes one: the heal leaves a confirmed start to this advance, and a fork cap set meanwhile
// must be able to retire.
void advance_agreed_watermark_from_hc(void) {
    const HvntHashConfirm* hc = g_b.hash_confirm;
    if (!g_snaps || !hc) return;
    if (hvnt_rb_is_active(g_rb) || hvnt_rb_is_tip_holding(g_rb)) return;
    if (g_joint.recovery || g_pending_load_valid || g_pending_resume_valid || g_live_realign_pending)
        return;
    if (rb_in_tip_hold_holdoff(rb_now_ms())) return;
    if (hvbe_snap_ring_count(g_snaps) == 0) return;
    const bool valid = g_wm.agreed_valid != 0;
    const uint32_t through = valid ? g_wm.agreed_through : 0;
    const uint32_t resolved = hvnt_hc_resolved_through(hc);
    if (!(through < resolved) || !hvnt_hc_confirm_through(hc, resolved)) return;
    const uint32_t newest = hvbe_snap_ring_newest_tick(g_snaps);
    const uint32_t start = newest < resolved ? newest : resolved;
    if (valid && through >= start) return;
    uint32_t t = 0;
    if (!confirmed_interval_snap(start, hvbe_snap_ring_oldest_tick(g_snaps), through, valid, &t)) return;
    rb_log("vessik: rb agreed ADVANCE %u→%u (hc=%u live confirm)", through, t, resolved);
    set_agreed(t);
    if (g_bl_fork_cap && g_bl_fork_cap <= t) {
        rb_log("vessik: rb fork cap %u retired (agreed %u live confirm)", g_bl_fork_cap, t);
        g_bl_fork_cap = 0;
    }
    advertise_agreed_resolved(t);
}

void raise_agreed_to_newest_interval_snap(uint32_t oldest, uint32_t newest, uint32_t interval,
                                          const char* label, uint32_t hc) {
    if (!g_snaps) return;
    for (uint32_t t = newest;; --t) {
        if (hvbe_snap_ring_has(g_snaps, t) && on_interval(t, interval)) {
            if (g_wm.agreed_valid && g_wm.agreed_through >= t) return;
            rb_log("vessik: rb agreed %s %u→%u (hc=%u oldest=%u)", label, g_wm.agreed_through, t, hc, oldest);
            set_agreed(t);
            return;
        }
        if (t <= oldest || t == 0) return;
    }
}

void heal_agreed_watermark_if_aged_out(void) {
    HvntHashConfirm* hc = g_b.hash_confirm;
    if (!g_snaps || !hc || hvbe_snap_ring_count(g_snaps) == 0) return;
    const uint32_t oldest = hvbe_snap_ring_oldest_tick(g_snaps);
    const uint32_t newest = hvbe_snap_ring_newest_tick(g_snaps);
    const uint32_t resolved = hvnt_hc_resolved_through(hc);
    const bool confirmed = hvnt_hc_confirm_through(hc, resolved);
    const uint32_t interval = rb_snap_interval();
    if (!g_wm.agreed_valid) {
        if (resolved >= oldest && confirmed) return;  // the live advance will take it
        raise_agreed_to_newest_interval_snap(oldest, newest, interval, "BOOTSTRAP", resolved);
        return;
    }
    const uint32_t top = g_wm.agreed_through < newest ? g_wm.agreed_through : newest;
    if (top >= oldest) {
        for (uint32_t t = top;; --t) {
            if (hvbe_snap_ring_has(g_snaps, t)) return;  // still inside the ring
            if (t <= oldest || t == 0) break;
        }
    }
    if (confirmed && resolved > g_wm.agreed_through) {
        uint32_t n = 0;
        const uint32_t from = resolved < newest ? resolved : newest;
        if (confirmed_interval_snap(from, oldest, 0, false, &n)) {
            rb_log("vessik: rb agreed HEAL %u→%u (aged out of ring; hc=%u oldest=%u)", g_wm.agreed_through, n,
                   resolved, oldest);
            set_agreed(n);
            advertise_agreed_resolved(n);
            return;
        }
    }
    if (g_wm.agreed_through < oldest)
        raise_agreed_to_newest_interval_snap(oldest, newest, interval, "HEAL-FORCE", resolved);
}

void rb_take_resolved_messages(void) {
    HvntSession* s = rb_session();
    uint32_t tick = 0;
    while (s && hvnt_session_take_rb_resolved(s, &tick)) apply_peer_resolved(hvnt_session_rb_last_take_from(s), tick);
}

void rb_readvertise_resolved(void) {
    if (g_wm.peer_resolved_through >= g_wm.local_advertised_through) return;
    const uint64_t now = rb_now_ms();
    const uint64_t last = g_wm.peer_resolved_hb_last_ms;
    if (last && now >= last && now - last < kReadvertiseMs) return;
    advertise_agreed_resolved(g_wm.local_advertised_through);
}

}  // namespace psx_rb
