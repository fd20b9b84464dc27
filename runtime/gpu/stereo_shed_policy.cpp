// stereo_shed_policy.cpp — the shedding decision over a smoothed pair cost.
#include "runtime/gpu/stereo_shed_policy.h"

#include "runtime/config/env/env_record.h"

#include <cmath>

namespace {

// A set, not empty decimal switch in lo..hi.
double clamped_decimal(const EnvReal& v, double lo, double hi) {
    if (!v.ok || !(v.value >= lo)) return lo;  // not a number, NaN or too small
    return v.value > hi ? hi : v.value;
}

// Streak count and elapsed time of an armed streak.
void streak_now(const StereoShedPolicy* p, uint64_t now, uint32_t* count, uint64_t* elapsed) {
    *count = p->streak_sheds;
    *elapsed = now >= p->streak_start_ms ? now - p->streak_start_ms : 0;
}

}  // namespace

extern "C" {

// Leaves the budget at 0, which any positive average exceeds, so set the budget before relying on
// the decisions.
void stereo_shed_policy_init(StereoShedPolicy* p) {
    if (!p) return;
    *p = StereoShedPolicy{};
    p->enabled = 1;
    p->probe_ms = 250.0;
    p->max_streak = 8;
    p->hysteresis = 0.9;
}

void stereo_shed_policy_configure_from_env(StereoShedPolicy* p) {
    if (!p) return;
    const EnvGpuSwitches& env = vessik_env_record().gpu;
    if (env.stereo_shed.set()) p->enabled = env.stereo_shed.on;
    if (env.stereo_shed_probe_ms.given()) p->probe_ms = clamped_decimal(env.stereo_shed_probe_ms, 10.0, 5000.0);
    if (env.stereo_shed_max_streak.ok) {
        const long long n = env.stereo_shed_max_streak.value;
        // Clamped to 1..240 while still a long long, so a negative or huge value cannot wrap in
        // the narrowing.
        p->max_streak = uint32_t(n < 1 ? 1 : n > 240 ? 240 : n);
    }
    if (env.stereo_shed_hysteresis.given()) p->hysteresis = clamped_decimal(env.stereo_shed_hysteresis, 0.5, 1.0);
}

void stereo_shed_policy_set_budget(StereoShedPolicy* p, double budget_ms) {
    // A NaN budget fails the comparison and becomes 0 too.
    if (p) p->budget_ms = budget_ms > 0 ? budget_ms : 0;
}

void stereo_shed_policy_reset(StereoShedPolicy* p) {
    if (!p) return;
    p->avg_pair_ms = 0;
    p->in_streak = p->probe_pending = 0;
    p->streak_sheds = 0;
    p->streak_start_ms = 0;
    // With no pairs counted, the next cost is taken whole as the average.
    p->pairs = 0;
}

// Not a pure query: each answer of 1 uses up one shed of the streak, so ask once per pair.
int stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now) {
    if (!p || !p->enabled) return 0;
    uint32_t count = 0;
    uint64_t elapsed = 0;
    if (p->avg_pair_ms > p->budget_ms) {
        if (!p->in_streak) {
            p->in_streak = 1;
            p->streak_start_ms = now;
            p->streak_sheds = 0;
        } else {
            streak_now(p, now, &count, &elapsed);
        }
    } else if (p->avg_pair_ms < p->budget_ms * p->hysteresis) {
        p->in_streak = 0;
        p->streak_sheds = 0;
        return 0;
    } else if (!p->in_streak) {
        // Between the thresholds a running streak goes on but none starts: with budget 16 and
        // hysteresis 0.9, that is 14.4 to 16.
        return 0;
    } else {
        streak_now(p, now, &count, &elapsed);
    }
    // With the defaults, counts 0 to 7 shed and the ninth call renders, or an earlier one once 250
    // ms have passed.
    if (count < p->max_streak && elapsed < uint64_t(p->probe_ms)) {
        ++p->total_sheds;
        p->streak_sheds = count + 1;
        return 1;
    }
    // Long enough on the old pair: render one to learn whether the cost is still over budget.
    p->probe_pending = 1;
    p->streak_sheds = 0;
    // in_streak stays set, so if the probe is still over budget, shedding resumes with a full
    // allowance counted from here.
    p->streak_start_ms = now;
    return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy* p, double pair_ms, uint64_t now, int full) {
    if (!p) return;
    // A NaN let into the average would stay there, and every later comparison with it would fail.
    const double cost = std::isnan(pair_ms) || pair_ms < 0 ? 0 : pair_ms;
    if (p->probe_pending) {
        p->probe_pending = 0;
        // Replaces the average instead of blending: from 40, a probe of 12 would only smooth to
        // 37.2 and keep a budget of 16 exceeded.
        p->avg_pair_ms = cost;
        if (cost <= p->budget_ms) {
            p->in_streak = 0;
            p->streak_sheds = 0;
        }
    } else {
        p->avg_pair_ms = p->pairs == 0 ? cost : 0.1 * cost + 0.9 * p->avg_pair_ms;
    }
    ++p->pairs;
    if (full) {
        // An incomplete pair still counts towards the cost but does not renew the age of the last
        // pair.
        p->last_pair_ms = now;
        p->have_last_pair = 1;
    }
}

uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p) { return p ? p->streak_sheds : 0; }

uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now) {
    if (!p || !p->in_streak || now < p->streak_start_ms) return 0;
    const uint64_t d = now - p->streak_start_ms;
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(d);
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy* p) { return p ? p->avg_pair_ms : 0; }

uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now) {
    if (!p || !p->have_last_pair || now < p->last_pair_ms) return 0;
    return now - p->last_pair_ms;
}

}  // extern "C"
