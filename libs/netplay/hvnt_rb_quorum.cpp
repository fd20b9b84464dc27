// hvnt_rb_quorum.cpp — per-epoch seat readiness (see hvnt_rb_quorum.h).
#include "libs/netplay/hvnt_rb_quorum.h"

#include <cstring>

extern "C" {

// Keeps, for one epoch, which seats have sent their four-word note and which are ready, then
// compares the notes. A reset must come first, since it sets the epoch and the expected seats that
// later notes are checked against. Noting fills the masks; the missing and not-ready queries
// subtract them from the expected mask, and the view reduces the stored notes to one result.
void hvnt_rb_quorum_reset(HvntRbQuorum* q, uint32_t expected_mask, uint32_t epoch) {
    if (!q) return;
    std::memset(q, 0, sizeof(*q));
    q->expected_mask = expected_mask & 0xFFu;
    q->epoch = epoch;
}

// A repeated note overwrites the seat's words, but its ready bit stays set until the next reset,
// even if the later note has `ready` false.
int hvnt_rb_quorum_note(HvntRbQuorum* q, int seat, uint32_t epoch, const uint32_t* note, bool ready) {
    if (!q || epoch != q->epoch || seat < 0 || seat >= 8 || !((q->expected_mask >> seat) & 1)) return 0;
    for (int k = 0; k < 4; ++k) q->notes[seat][k] = note ? note[k] : 0;
    q->noted_mask |= 1u << seat;
    if (ready) q->ready_mask |= 1u << seat;
    return 1;
}

uint32_t hvnt_rb_quorum_missing(const HvntRbQuorum* q) { return q ? q->expected_mask & ~q->noted_mask : 0; }
uint32_t hvnt_rb_quorum_not_ready(const HvntRbQuorum* q) { return q ? q->expected_mask & ~q->ready_mask : 0; }
bool hvnt_rb_quorum_complete(const HvntRbQuorum* q) { return q && hvnt_rb_quorum_missing(q) == 0; }
bool hvnt_rb_quorum_all_ready(const HvntRbQuorum* q) { return q && hvnt_rb_quorum_not_ready(q) == 0; }

int hvnt_rb_quorum_sole_seat(uint32_t mask) {
    mask &= 0xFFu;
    // Clearing the lowest set bit leaves zero only for a single bit: 0x04 & 0x03 is 0, so seat 2;
    // 0x0C & 0x0B is 0x08, so -1.
    if (mask == 0 || (mask & (mask - 1))) return -1;
    int seat = 0;
    while (!((mask >> seat) & 1)) ++seat;
    return seat;
}

int hvnt_rb_quorum_view(const HvntRbQuorum* q, const uint32_t* local, uint32_t* out, int* out_first_diff) {
    if (out_first_diff) *out_first_diff = -1;
    if (out) std::memset(out, 0, 4 * sizeof(uint32_t));
    if (!q) return 0;
    const uint32_t reported = q->expected_mask & q->noted_mask;
    if (!reported) return 0;
    int ref = 0;
    while (!((reported >> ref) & 1)) ++ref;
    bool all_agree = true;
    int first_diff = -1;
    for (int k = 0; k < 4; ++k) {
        const uint32_t refw = q->notes[ref][k];
        bool word_agrees = true;
        uint32_t pick = refw;
        for (int s = 0; s < 8; ++s) {
            if (!((reported >> s) & 1)) continue;
            const uint32_t w = q->notes[s][k];
            if (w != refw) {
                word_agrees = false;
                if (first_diff < 0) first_diff = s;
            }
            // With local word 5 and seats 0, 1, 2 reporting 5, 7, 9, `out` gets 9 and the first
            // difference is seat 1.
            if (local && w != local[k]) pick = w;  // the last reported seat that differs from us
        }
        if (!word_agrees) {
            all_agree = false;
            if (out_first_diff && *out_first_diff < 0) *out_first_diff = first_diff;
        }
        if (out) out[k] = (!local || word_agrees) ? refw : pick;
    }
    return all_agree ? 1 : 0;
}

}  // extern "C"
