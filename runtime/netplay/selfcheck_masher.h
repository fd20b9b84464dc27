// selfcheck_masher.h — the determinism self-check's settings and its pad masher.
//
// The masher replaces the first pad's buttons with a reproducible stream of presses (bursts of one
// to three buttons, now and then Start, separated by short releases) drawn from a seeded 32-bit
// xorshift generator, decided once per self-check frame so every caller in a frame sees one word.
// It is silent while the self-check reloads and replays (phases 4 and 5) and when the self-check
// is off (phase 0). Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

struct PsxSelfcheckSettings {
    int on;             // PSX_RB_SELFCHECK: set, not empty, not starting with "0"
    uint32_t interval;  // PSX_RB_SELFCHECK_INTERVAL, 120..1,000,000 (600)
    uint32_t span;      // PSX_RB_SELFCHECK_SPAN, 4..120 (32)
    int fault;          // PSX_RB_SELFCHECK_FAULT non-zero
    uint32_t prime;     // PSX_RB_SELFCHECK_PRIME, 0..4 (1)
    int mash;           // PSX_RB_SELFCHECK_MASH non-zero
    uint32_t mash_rate; // PSX_RB_SELFCHECK_MASH_RATE, 1..100 (75)
    uint32_t mash_seed; // PSX_RB_SELFCHECK_MASH_SEED, 0 gives 1 (12648430)
};
// Reads the switches (unsigned decimal; empty counts as unset) with their defaults and clamps.
void psx_selfcheck_read_settings(PsxSelfcheckSettings* out);

struct PsxSelfcheckMasher {
    int on;
    uint32_t rate;
    uint32_t rng;
    uint16_t word;  // active low
    uint32_t hold_left;
    uint32_t latched_boundary;
    uint32_t edges;  // times the word changed
};
void psx_selfcheck_masher_init(PsxSelfcheckMasher* m, int on, uint32_t rate, uint32_t seed);
// The generator's next value (a result of 0 continues as 0xA5A5A5A5).
uint32_t psx_selfcheck_masher_next(PsxSelfcheckMasher* m);
// 1 after writing the word for self-check frame `boundary` in `phase`; 0 (word untouched) when the
// masher is off, the phase is 0, 4 or 5, or `word` is null.
int psx_selfcheck_masher_override(PsxSelfcheckMasher* m, int phase, uint32_t boundary, uint16_t* word);

}  // extern "C"
