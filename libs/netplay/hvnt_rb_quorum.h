// hvnt_rb_quorum.h — per-epoch readiness of the seats of a rollback episode.
//
// Collects one four-word note per seat within one episode epoch (a seat's baseline digests, or
// its post-episode digests) with a received and a ready bit per seat, and answers whether every
// expected seat has reported, whether all are ready, and whether their notes agree. A plain
// record embedded in the rollback controller (one for baselines, one for post-episode digests);
// every call accepts a null quorum. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

typedef struct HvntRbQuorum {
    uint32_t expected_mask;  // seats that must report (low 8 bits)
    uint32_t epoch;
    uint32_t noted_mask;
    uint32_t ready_mask;
    uint32_t notes[8][4];
} HvntRbQuorum;

void hvnt_rb_quorum_reset(HvntRbQuorum* q, uint32_t expected_mask, uint32_t epoch);
// Refused (0) for another epoch, a seat above 7 or one not expected; a null note stores zeros.
int hvnt_rb_quorum_note(HvntRbQuorum* q, int seat, uint32_t epoch, const uint32_t* note, bool ready);
bool hvnt_rb_quorum_complete(const HvntRbQuorum* q);
bool hvnt_rb_quorum_all_ready(const HvntRbQuorum* q);
uint32_t hvnt_rb_quorum_missing(const HvntRbQuorum* q);
uint32_t hvnt_rb_quorum_not_ready(const HvntRbQuorum* q);
// The seat of the one bit set in an 8-bit mask; -1 for none or several.
int hvnt_rb_quorum_sole_seat(uint32_t mask);
// Condenses the notes into `out` (four words; `local`, this side's own note, may be null) and
// `out_first_diff` (may be null) into the lowest seat that differs from the reference seat, -1
// when all agree. 1 when every reported note equals the reference, 0 when not or nobody reported.
int hvnt_rb_quorum_view(const HvntRbQuorum* q, const uint32_t* local, uint32_t* out,
                        int* out_first_diff);

}  // extern "C"
