// hvnt_hash_confirm.cpp — per-tick digest confirmation (see hvnt_hash_confirm.h).
#include "libs/netplay/hvnt_hash_confirm.h"

#include <cstring>

namespace {

// How far past a tick that has only one of its two digests both sides must have agreed before the
// missing one counts as lost: half a second of ticks, far beyond what the link reorders.
constexpr uint32_t kLostDigestSpan = 32;

uint32_t slot_of(uint32_t tick) { return tick % HVNT_HC_WINDOW; }

bool has_local(const HvntHashConfirm* hc, uint32_t tick) {
    const uint32_t i = slot_of(tick);
    return hc->local_valid[i] && hc->local_tick[i] == tick;
}

bool has_peer(const HvntHashConfirm* hc, uint32_t tick) {
    const uint32_t i = slot_of(tick);
    return hc->peer_valid[i] && hc->peer_tick[i] == tick;
}

// The first tick not yet confirmed; false when confirmation has reached the last tick.
bool next_tick(const HvntHashConfirm* hc, uint32_t* out) {
    if (!hc->confirmed_valid) {
        *out = 0;
        return true;
    }
    if (hc->confirmed_through == 0xFFFFFFFFu) return false;
    *out = hc->confirmed_through + 1;
    return true;
}

// Confirms every consecutive agreeing tick; never skips one that lacks a digest.
void advance(HvntHashConfirm* hc) {
    uint32_t t;
    for (int n = 0; n < HVNT_HC_WINDOW && next_tick(hc, &t); ++n) {
        const uint32_t i = slot_of(t);
        if (!has_local(hc, t) || !has_peer(hc, t) || hc->local_digest[i] != hc->peer_digest[i] ||
            hc->peer_conflict[i])
            return;
        hc->confirmed_through = t;
        hc->confirmed_valid = 1;
    }
}

void clear_keep_mask(HvntHashConfirm* hc) {
    const uint32_t mask = hc->peer_mask;
    std::memset(hc, 0, sizeof(*hc));
    hc->peer_mask = mask;
}

}  // namespace

extern "C" {

void hvnt_hc_reset(HvntHashConfirm* hc) {
    if (hc) clear_keep_mask(hc);
}

void hvnt_hc_prime_after(HvntHashConfirm* hc, uint32_t tick) {
    if (!hc) return;
    clear_keep_mask(hc);
    hc->confirmed_through = tick;
    hc->confirmed_valid = 1;
}

void hvnt_hc_commit_through(HvntHashConfirm* hc, uint32_t tick) {
    if (!hc) return;
    for (uint32_t i = 0; i < HVNT_HC_WINDOW; ++i) {
        hc->local_valid[i] = 0;
        if (hc->peer_tick[i] <= tick) hc->peer_valid[i] = hc->peer_conflict[i] = 0;
        if (hc->multi_tick[i] <= tick) hc->multi_seen[i] = 0;
    }
    hc->confirmed_through = tick;
    hc->confirmed_valid = 1;
}

void hvnt_hc_set_peer_mask(HvntHashConfirm* hc, uint32_t mask) {
    if (hc) hc->peer_mask = mask & 0xFFu;
}

uint32_t hvnt_hc_peer_mask(const HvntHashConfirm* hc) { return hc ? hc->peer_mask : 0; }

void hvnt_hc_note_local(HvntHashConfirm* hc, uint32_t tick, uint32_t digest) {
    if (!hc) return;
    const uint32_t i = slot_of(tick);
    hc->local_tick[i] = tick;
    hc->local_digest[i] = digest;
    hc->local_valid[i] = 1;
    advance(hc);
}

void hvnt_hc_note_peer(HvntHashConfirm* hc, uint32_t tick, uint32_t digest) {
    if (!hc) return;
    const uint32_t i = slot_of(tick);
    hc->peer_tick[i] = tick;
    hc->peer_digest[i] = digest;
    hc->peer_valid[i] = 1;
    hc->peer_conflict[i] = 0;
    advance(hc);
}

void hvnt_hc_note_peer_from(HvntHashConfirm* hc, int seat, uint32_t tick, uint32_t digest) {
    if (!hc || seat < 0 || seat > 7) return;
    if (hc->peer_mask == 0) {
        hvnt_hc_note_peer(hc, tick, digest);
        return;
    }
    if (!((hc->peer_mask >> seat) & 1)) return;
    const uint32_t i = slot_of(tick);
    if (hc->multi_tick[i] != tick || hc->multi_seen[i] == 0) {
        hc->multi_tick[i] = tick;
        hc->multi_seen[i] = 0;
        if (hc->peer_tick[i] != tick) hc->peer_valid[i] = 0;
    }
    hc->peer_digests[i][seat] = digest;
    hc->multi_seen[i] |= uint8_t(1u << seat);
    if ((hc->multi_seen[i] & hc->peer_mask) != hc->peer_mask) return;
    int lowest = 0;
    while (!((hc->peer_mask >> lowest) & 1)) ++lowest;
    const uint32_t reference = hc->peer_digests[i][lowest];
    uint8_t conflict = 0;
    for (int s = 0; s < 8; ++s)
        if ((hc->peer_mask >> s) & 1 && hc->peer_digests[i][s] != reference) conflict = 1;
    hc->peer_tick[i] = tick;
    hc->peer_digest[i] = reference;
    hc->peer_valid[i] = 1;
    hc->peer_conflict[i] = conflict;
    advance(hc);
}

uint32_t hvnt_hc_resolved_through(const HvntHashConfirm* hc) {
    return hc && hc->confirmed_valid ? hc->confirmed_through : 0;
}

bool hvnt_hc_confirm_through(const HvntHashConfirm* hc, uint32_t tick) {
    return hc && hc->confirmed_valid && hc->confirmed_through >= tick;
}

int hvnt_hc_local_digest(const HvntHashConfirm* hc, uint32_t tick, uint32_t* out) {
    if (!hc || !has_local(hc, tick)) return 0;
    if (out) *out = hc->local_digest[slot_of(tick)];
    return 1;
}

int hvnt_hc_peer_digest(const HvntHashConfirm* hc, uint32_t tick, uint32_t* out) {
    if (!hc || !has_peer(hc, tick)) return 0;
    if (out) *out = hc->peer_digest[slot_of(tick)];
    return 1;
}

int hvnt_hc_peek_mismatch(const HvntHashConfirm* hc, uint32_t* out_tick, uint32_t* out_local,
                          uint32_t* out_peer) {
    uint32_t t;
    if (!hc || !next_tick(hc, &t) || !has_local(hc, t) || !has_peer(hc, t)) return 0;
    const uint32_t i = slot_of(t);
    const uint32_t local = hc->local_digest[i];
    if (local == hc->peer_digest[i] && !hc->peer_conflict[i]) return 0;
    uint32_t peer = hc->peer_digest[i];
    if (hc->peer_conflict[i]) {
        // Show the first peer that disagrees with us, in seat order.
        for (int s = 0; s < 8; ++s) {
            if ((hc->peer_mask >> s) & 1 && hc->peer_digests[i][s] != local) {
                peer = hc->peer_digests[i][s];
                break;
            }
        }
    }
    if (out_tick) *out_tick = t;
    if (out_local) *out_local = local;
    if (out_peer) *out_peer = peer;
    return 1;
}

int hvnt_hc_heal_stale_gap(HvntHashConfirm* hc) {
    if (!hc || !hc->confirmed_valid || hc->confirmed_through == 0xFFFFFFFFu) return 0;
    const uint32_t next = hc->confirmed_through + 1;
    const bool local = has_local(hc, next), peer = has_peer(hc, next);
    if (local && peer) return 0;
    // One digest of the next tick may be there while the other never comes: a realignment that
    // restarted the confirmations cleared the peer's (it repeats a commit only a few times), or we
    // held that tick uncommitted at an episode's tip while the peer had already played it. A
    // digest that is merely late is told apart by the distance: both must have agreed on a tick
    // well past it.
    const uint32_t far_enough = local || peer ? next + kLostDigestSpan : next;
    bool found = false;
    uint32_t best = 0;
    for (uint32_t i = 0; i < HVNT_HC_WINDOW; ++i) {
        if (!hc->local_valid[i] || !hc->peer_valid[i] || hc->local_tick[i] != hc->peer_tick[i]) continue;
        const uint32_t t = hc->local_tick[i];
        if (t <= hc->confirmed_through) continue;
        if (hc->local_digest[i] != hc->peer_digest[i] || hc->peer_conflict[i]) return 0;
        if (!found || t > best) best = t;
        found = true;
    }
    if (!found || best < far_enough) return 0;
    hc->confirmed_through = best;
    return 1;
}

}  // extern "C"
