// stereo_shed_policy.h — when the stereo pair renderer should skip ("shed") a pair and show the
// previous one again: a pair whose smoothed cost is over its frame budget starts a streak of sheds,
// cut short by a forced fresh pair after max_streak sheds or probe_ms, whose cost re-measures the
// average. Plain data owned by its caller; times are host monotonic milliseconds passed in. Every
// function accepts a null policy and then does nothing or answers 0.
#pragma once

#include <cstdint>

extern "C" {

struct StereoShedPolicy {
    int32_t enabled;      // default 1
    double budget_ms;     // never negative
    double probe_ms;      // default 250
    uint32_t max_streak;  // default 8
    double hysteresis;    // a streak ends below budget x hysteresis (default 0.9)
    double avg_pair_ms;
    int32_t in_streak, probe_pending;
    uint32_t streak_sheds;
    uint64_t streak_start_ms, last_pair_ms;
    int32_t have_last_pair;
    uint64_t pairs, total_sheds;
};

void stereo_shed_policy_init(StereoShedPolicy* p);
// PSX_STEREO_SHED, PSX_STEREO_SHED_PROBE_MS, PSX_STEREO_SHED_MAX_STREAK, PSX_STEREO_SHED_HYSTERESIS;
// unset variables leave their field.
void stereo_shed_policy_configure_from_env(StereoShedPolicy* p);
void stereo_shed_policy_set_budget(StereoShedPolicy* p, double budget_ms);
// Forgets the measurements and the streak; the configuration, total_sheds and the last pair stay.
void stereo_shed_policy_reset(StereoShedPolicy* p);
// 1: reuse the previous pair now.
int stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now_ms);
// A rendered pair's cost; full 0 for a pair that did not complete.
void stereo_shed_policy_note_pair(StereoShedPolicy* p, double pair_ms, uint64_t now_ms, int full);
uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now_ms);
double stereo_shed_policy_avg_ms(const StereoShedPolicy* p);
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now_ms);

}  // extern "C"
