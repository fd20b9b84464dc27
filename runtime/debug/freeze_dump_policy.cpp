// freeze_dump_policy.cpp — wedge classification and the automatic dump policy (see freeze_dump_policy.h).
#include "runtime/debug/freeze_dump_policy.h"

namespace {

// Turns a window of progress samples into a wedge kind, then decides whether that kind earns an
// automatic dump. The classifier can take its function count from the cycle-profile scan, which
// stops at nine distinct values. The policy keeps its state in the caller's record: an observe
// call that returns 1 leaves a pending kind, and the result call settles it by latching the class
// or allowing a retry.
constexpr uint64_t kStormBlocksPerFrame = 20000;
constexpr uint64_t kSlowFrames = 10;
constexpr uint32_t kQuietForRefill = 600;  // a minute of 100 ms ticks
constexpr uint32_t kQuietForEpisodeEnd = 20;
constexpr uint32_t kMaxFailedAttempts = 3;

bool hard_class(uint32_t kind) { return kind == kWedgeHardFreeze; }

}  // namespace

extern "C" {

const char* freeze_wedge_kind_name(uint32_t kind) {
    switch (kind) {
    case kWedgeNone: return "none";
    case kWedgeHardFreeze: return "hard_freeze";
    case kWedgeReentryStorm: return "reentry_storm";
    case kWedgeSlowFrames: return "slow_frames";
    case kWedgeFatal: return "fatal";
    case kWedgeSpinFreeze: return "spin_freeze";
    case kWedgeRequested: return "requested";
    default: return "unknown";
    }
}

uint32_t freeze_wedge_classify(const WedgeSample* w, uint32_t count, int distinct_fns, int (*mdec_active)(uint32_t)) {
    if (!w || count < 2) return kWedgeNone;
    const WedgeSample& first = w[0];
    const WedgeSample& last = w[count - 1];
    // Tested first because the storm test divides by the frame difference, which must be above
    // zero.
    if (last.frame <= first.frame) return kWedgeHardFreeze;
    const uint64_t frames = last.frame - first.frame;
    // The division truncates: over 60 frames, 1,200,060 blocks give 20001 and count as a storm,
    // while 1,200,059 give 20000 and do not.
    if (last.reentry_blocks > first.reentry_blocks && (last.reentry_blocks - first.reentry_blocks) / frames > kStormBlocksPerFrame)
        return kWedgeReentryStorm;
    if (frames < kSlowFrames) return kWedgeSlowFrames;
    for (uint32_t i = 1; i < count; ++i)
        if (w[i].current_fn != first.current_fn || w[i].last_store_pc != first.last_store_pc ||
            w[i].interp_insns != first.interp_insns)
            return kWedgeNone;
    // Reached only when all samples agree; more than eight distinct functions still count as
    // progress, and -1 (unknown) rules nothing out.
    if (distinct_fns != -1 && distinct_fns > 8) return kWedgeNone;
    if (!mdec_active) return kWedgeSpinFreeze;
    const uint32_t asked = frames + 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(frames + 1);
    return mdec_active(asked) ? kWedgeNone : kWedgeSpinFreeze;
}

int freeze_window_starved(uint64_t wall_ms, uint64_t cpu_ns) {
    if (!wall_ms || !cpu_ns) return 0;
    // Whole milliseconds only: in a 2000 ms window, 999 ms of processor time is starved (1998 <
    // 2000), 1000 ms is not.
    return cpu_ns / 1000000u * 2 < wall_ms ? 1 : 0;
}

int freeze_distinct_add(uint32_t* set, uint32_t* count, uint32_t value) {
    // A full set answers 1 even for a value it already holds.
    if (*count >= 9) return 1;
    for (uint32_t i = 0; i < *count; ++i)
        if (set[i] == value) return 0;
    set[(*count)++] = value;
    return *count == 9 ? 1 : 0;
}

int freeze_window_fn_diversity(uint64_t first, uint64_t end, uint64_t oldest,
                               int (*sample)(uint64_t seq, uint32_t* fn, uint32_t* skip)) {
    if (!sample) return -1;
    uint32_t set[9];
    uint32_t n = 0;
    bool counted = false;
    for (uint64_t seq = first > oldest ? first : oldest; seq < end; ++seq) {
        uint32_t fn = 0, skip = 0;
        if (!sample(seq, &fn, &skip) || skip) continue;
        counted = true;
        if (freeze_distinct_add(set, &n, fn)) return 9;
    }
    return counted ? int(n) : -1;
}

int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int suppressed) {
    if (!p || suppressed) return 0;
    if (kind == kWedgeNone) {
        if (p->quiet_ticks < kQuietForRefill) ++p->quiet_ticks;
        // The count stops at 600, and the refill flags are never cleared here, so each class is
        // re-armed at most once per record.
        if (p->quiet_ticks >= kQuietForRefill) {
            if (p->latched_other && !p->refill_other) p->latched_other = 0, p->failed_other = 0, p->refill_other = 1;
            if (p->latched_hard && !p->refill_hard) p->latched_hard = 0, p->failed_hard = 0, p->refill_hard = 1;
        }
        if (p->episode_active) {
            ++p->cooldown_ticks;
            if (p->cooldown_ticks >= kQuietForEpisodeEnd) p->cooldown_ticks = 0, p->episode_kind = 0, p->episode_active = 0;
        }
        return 0;
    }
    if (kind != kWedgeHardFreeze && kind != kWedgeReentryStorm && kind != kWedgeSlowFrames && kind != kWedgeSpinFreeze)
        return 0;
    p->quiet_ticks = 0;
    p->cooldown_ticks = 0;
    if (p->episode_active) {
        // Within an episode, only a hard freeze following another kind gets past this line.
        if (!(hard_class(kind) && !hard_class(p->episode_kind))) return 0;
        p->episode_kind = kind;  // escalation to a hard freeze
    } else {
        p->episode_active = 1;
        p->episode_kind = kind;
    }
    // The episode is already open here, so a lasting wedge of a latched class adds one suppressed
    // event, not one per tick.
    if (hard_class(kind) ? p->latched_hard : p->latched_other) {
        ++p->events_suppressed;
        return 0;
    }
    p->pending_kind = kind;
    return 1;
}

// Without a pending grant the call does nothing, so a repeated report is not counted twice.
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int success) {
    if (!p || !p->pending_kind) return;
    const bool hard = hard_class(p->pending_kind);
    if (success) {
        (hard ? p->latched_hard : p->latched_other) = 1;
        ++p->dumps_written;
    } else {
        ++p->dumps_failed;
        uint32_t& failed = hard ? p->failed_hard : p->failed_other;
        if (++failed >= kMaxFailedAttempts) (hard ? p->latched_hard : p->latched_other) = 1;
        // Closing the episode lets the next wedge tick be granted again; the third failure latches
        // the class and ends the retries.
        p->episode_active = 0;
        p->episode_kind = 0;
        p->cooldown_ticks = 0;
    }
    p->pending_kind = 0;
}

}  // extern "C"
