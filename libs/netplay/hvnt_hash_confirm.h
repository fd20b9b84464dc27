// hvnt_hash_confirm.h — agreement of per-tick state digests with the peers.
//
// The netplay driver notes the digest it computed for each simulated tick and the digest the peers
// reported for it (through their frame commits); the record advances a confirmed-through tick
// over every consecutive tick on which the two agree. The first tick after it where they disagree
// is the divergence that starts a rollback episode. With several peers, a tick is decided once
// every expected peer has reported, and peers that disagree among themselves block it. A sliding
// window of 128 ticks (slot = tick mod 128, valid only for exactly its tick), embedded in its
// owner; nothing allocates. Every call accepts a null record. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

#define HVNT_HC_WINDOW 128

typedef struct HvntHashConfirm {
    uint32_t local_tick[HVNT_HC_WINDOW];
    uint32_t local_digest[HVNT_HC_WINDOW];
    uint8_t local_valid[HVNT_HC_WINDOW];
    uint32_t peer_tick[HVNT_HC_WINDOW];
    uint32_t peer_digest[HVNT_HC_WINDOW];
    uint8_t peer_valid[HVNT_HC_WINDOW];
    uint32_t confirmed_through;
    uint8_t confirmed_valid;
    uint32_t peer_mask;  // seats whose digests are expected; 0 = a single peer
    uint32_t multi_tick[HVNT_HC_WINDOW];
    uint8_t multi_seen[HVNT_HC_WINDOW];
    uint8_t peer_conflict[HVNT_HC_WINDOW];
    uint32_t peer_digests[HVNT_HC_WINDOW][8];
} HvntHashConfirm;

// Clears everything but the peer mask.
void hvnt_hc_reset(HvntHashConfirm* hc);
// As reset, then counts everything up to `tick` as confirmed: confirmation resumes at tick + 1.
void hvnt_hc_prime_after(HvntHashConfirm* hc, uint32_t tick);
// As prime_after at a committed tick, but the peers' digests of later ticks stay: a peer that
// committed first plays on from that tick, and its commits of the ticks it played meanwhile are
// not sent again.
void hvnt_hc_commit_through(HvntHashConfirm* hc, uint32_t tick);
void hvnt_hc_set_peer_mask(HvntHashConfirm* hc, uint32_t mask);
uint32_t hvnt_hc_peer_mask(const HvntHashConfirm* hc);
void hvnt_hc_note_local(HvntHashConfirm* hc, uint32_t tick, uint32_t digest);
void hvnt_hc_note_peer(HvntHashConfirm* hc, uint32_t tick, uint32_t digest);
// One peer's report; with a peer mask the tick is decided after every seat of it reported.
// Seats outside 0..7 are always ignored, and so are seats outside a non-zero mask.
void hvnt_hc_note_peer_from(HvntHashConfirm* hc, int seat, uint32_t tick, uint32_t digest);
// The confirmed-through tick, 0 when nothing is confirmed.
uint32_t hvnt_hc_resolved_through(const HvntHashConfirm* hc);
bool hvnt_hc_confirm_through(const HvntHashConfirm* hc, uint32_t tick);
int hvnt_hc_local_digest(const HvntHashConfirm* hc, uint32_t tick, uint32_t* out);
int hvnt_hc_peer_digest(const HvntHashConfirm* hc, uint32_t tick, uint32_t* out);
// 1 with the tick and both digests when the first unconfirmed tick has both and they disagree
// (or its peers disagree among themselves); changes nothing.
int hvnt_hc_peek_mismatch(const HvntHashConfirm* hc, uint32_t* out_tick, uint32_t* out_local,
                          uint32_t* out_peer);
// When the next tick has neither digest (and never will), jumps to the newest later tick on which
// both agree; refuses (0) when any later tick shows a mismatch. The same when only one of the two
// digests of the next tick is there and the newest agreed tick is at least 32 ticks past it (both
// played on, so the missing digest is lost, not late). 1 when it moved.
int hvnt_hc_heal_stale_gap(HvntHashConfirm* hc);

}  // extern "C"
