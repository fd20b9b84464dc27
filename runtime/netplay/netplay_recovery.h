// netplay_recovery.h — the rollback controller's recoveries in the running match, counted by cause.
//
// On a machine that resimulates exactly, the peers never fork and neither recovery happens. Each one
// that still does is counted here under its cause and logged ("vessik: rb recovery ..."):
// - a realignment: the controller loads a snapshot both peers share and resumes from it after an
//   episode failed on a state difference, a timeout or a peer's abort;
// - a heal: after a movie or streamed audio, an episode that carries the host's keyframe because
//   the cores forked without an input difference (also its follower's side, and the keyframe
//   stream of platform nondeterminism).
// The counts start at zero with every netplay start and stay readable after the session ended.
// Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

enum { PSX_NETPLAY_RECOVERY_CAUSES = 8 };

// One cause and how often it led to a recovery. Causes are the controller's reason texts without
// their tick numbers ("baseline core mismatch", "verify timeout", "peer follow NACK", ...).
typedef struct PsxNetplayRecoveryCause {
    char text[48];
    uint32_t count;
} PsxNetplayRecoveryCause;

typedef struct PsxNetplayRecoveryCounts {
    uint32_t realignments, heals;
    // The first causes seen, in order of first appearance; causes past the last entry count into it
    // as "other".
    uint32_t realignment_cause_count, heal_cause_count;
    PsxNetplayRecoveryCause realignment_causes[PSX_NETPLAY_RECOVERY_CAUSES];
    PsxNetplayRecoveryCause heal_causes[PSX_NETPLAY_RECOVERY_CAUSES];
} PsxNetplayRecoveryCounts;

// Copies the counts of the current (or last) match; a null record is ignored.
void psx_netplay_recovery_counts(PsxNetplayRecoveryCounts* out);

// ---- the controller's side ----
void psx_netplay_recovery_reset(void);
void psx_netplay_recovery_note_realignment(uint32_t tick, const char* reason);
void psx_netplay_recovery_note_heal(uint32_t tick, const char* reason);
// The cause a reason text counts under: the text up to its first number, '=' or '(' with the
// trailing blanks and dashes cut, at most 47 characters; "other" when nothing is left.
void psx_netplay_recovery_cause_of(const char* reason, char out[48]);

}  // extern "C"
