// freeze_dump_policy.h — the freeze detector's pure parts: classifying two seconds of progress
// samples into a wedge kind, counting the distinct guest functions of a stretch of the guest cycle
// profile, telling a program that ran slow from one the machine held off the processor, and the
// policy that decides which wedges get an automatic freeze dump.
//
// The policy grants each class (hard freezes; the others) one dump, latches it, and re-arms each
// latched class once after a minute of quiet ticks; an episode lasts until 20 quiet ticks, and only
// an escalation to a hard freeze gets a second dump within it. Called by the heartbeat thread.
#pragma once

#include <cstdint>

enum WedgeKind : uint32_t {
    kWedgeNone = 0,
    kWedgeHardFreeze = 1,
    kWedgeReentryStorm = 2,
    kWedgeSlowFrames = 3,
    kWedgeFatal = 4,
    kWedgeSpinFreeze = 5,
    kWedgeRequested = 6,
};

struct WedgeSample {
    uint64_t frame, reentry_blocks, interp_insns;
    uint32_t current_fn, last_store_pc;
};

struct FreezeDumpPolicy {
    uint32_t dumps_written, dumps_failed, events_suppressed, cooldown_ticks;
    uint32_t episode_kind, pending_kind;
    uint32_t failed_other, failed_hard, latched_other, latched_hard;
    uint32_t episode_active, quiet_ticks, refill_other, refill_hard;
};

extern "C" {

// "hard_freeze", ..., "requested"; "none" for 0, "unknown" for any other value.
const char* freeze_wedge_kind_name(uint32_t kind);
// 0, 1, 2, 3 or 5 for a window of `count` samples, oldest first. `distinct_fns` is -1 when unknown.
// `mdec_active(frames)` says whether the video decoder ran in the last `frames` frames (may be null).
uint32_t freeze_wedge_classify(const WedgeSample* window, uint32_t count, int distinct_fns,
                               int (*mdec_active)(uint32_t frames));
// Distinct functions (1 to 8, 9 for more, -1 when no sample counted) among the samples from
// max(first, oldest) to end - 1; `sample(seq, &fn, &skip)` returns 1 when sample seq exists.
int freeze_window_fn_diversity(uint64_t first, uint64_t end, uint64_t oldest,
                               int (*sample)(uint64_t seq, uint32_t* fn, uint32_t* skip));
// Whether the emulation thread was off the processor for most of a window of `wall_ms`
// milliseconds in which it ran `cpu_ns` nanoseconds: slow frames then come from a busy machine (or a
// wait), not from the program's own work, and are no wedge. 0 when either figure is unknown (0).
int freeze_window_starved(uint64_t wall_ms, uint64_t cpu_ns);
// A set of up to 9 values: 1 when the set holds 9 after the call (a full set stores nothing).
int freeze_distinct_add(uint32_t* set, uint32_t* count, uint32_t value);
// One tick's kind; 1 when a dump is granted (its result must then be recorded).
int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int suppressed);
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int success);

}  // extern "C"
