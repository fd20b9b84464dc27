// dynamic_resolution.cpp — the frame-time and render-thread dynamic-resolution controllers (see
// dynamic_resolution.h). Pure: no GL, no clock, no allocation.
#include "runtime/gpu/gl/dynamic_resolution.h"

#include <algorithm>
#include <cstring>

namespace {

// Far enough in the past that "now - time" exceeds the waits compared with it, so a first step or
// first failure needs no special case. It is also compared with == for the descent deadline, which
// works because the value is assigned and never computed.
constexpr double kNone = -1e9;  // "never" for the times kept per level and for failures
// Slack for sums of floating-point frame times: thirty targets of 1/60 s may add up to just under
// 0.5 s, and without it the window would take one frame more.
constexpr double kEps = 1e-9;

int clamp_level(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }
// The per-level arrays have entries 0 to kDynresMaxLevel, so a lookup for level + 1 at the top
// stays inside them.
int table_index(int level) { return clamp_level(level, 0, kDynresMaxLevel); }

// Splits the load into a share g that scales with the pixel count, taken as the square of the
// level, and a fixed rest. With g 0.6 and load 0.5, going from level 4 to 5 gives r = 25/16 and
// 0.5 * (0.9375 + 0.4) = 0.669. A level of 0 or less has no usable area, so the load comes back
// unchanged.
double area_predict(double g, double load, int a, int b) {
    if (a <= 0 || b <= 0) return load;
    const double r = static_cast<double>(b) * b / (static_cast<double>(a) * a);
    return load * (r * g + (1.0 - g));
}

void levels_init(DynresLevels* lv, double level_block_s) {
    for (int i = 0; i <= kDynresMaxLevel; ++i) {
        lv->up_time[i] = kNone;
        lv->up_blocked[i] = 0.0;
        lv->level_block[i] = level_block_s;
    }
}

// Forgets the relapse memory of a level reached long enough ago.
void levels_reset_memory(DynresLevels* lv, int level, double now, double reset_s, double level_block_s) {
    const int i = table_index(level);
    // A level with no up time counts as reached long ago, so its block duration returns to the
    // base value here too.
    if (now - lv->up_time[i] >= reset_s) {
        lv->up_time[i] = kNone;
        lv->level_block[i] = level_block_s;
    }
}

// Leaving `level` soon after stepping up into it blocks up steps into it; its up time is forgotten
// either way. Returns 1 for a relapse.
int levels_leave(DynresLevels* lv, int level, double now, double window_s, double block_max_s) {
    const int i = table_index(level);
    int relapse = 0;
    if (now - lv->up_time[i] < window_s) {
        // The block uses the current duration and only then doubles it for the next relapse: with
        // the defaults 10, 20, 40, 80, then 160 s.
        lv->up_blocked[i] = now + lv->level_block[i];
        lv->level_block[i] = std::min(block_max_s, 2.0 * lv->level_block[i]);
        relapse = 1;
    }
    lv->up_time[i] = kNone;
    return relapse;
}

// The share of the cost that grows with the pixel count, learned from one judged step.
double learn_share(double g, double rate, double load_before, double load_after, int from, int to) {
    // Written as a negated test so that a NaN load is refused too. Equal levels would make q * q -
    // 1 zero in the division below.
    if (!(load_before > 0.05) || from == to || from <= 0) return g;
    const double q = static_cast<double>(to) / from;
    // Solves the area formula for the share. A step from 5 to 4 that takes the load from 0.95 to
    // 0.80 gives -0.158 / -0.36 = 0.44, and at rate 0.3 a share of 0.6 moves to about 0.55. The
    // clamp stops one noisy step from teaching a share near 0 or above 1.
    const double ratio = std::clamp((load_after / load_before - 1.0) / (q * q - 1.0), 0.1, 0.95);
    return g + (ratio - g) * rate;
}

// The down-step block after a failure: restarts after a long time without one, doubles to a cap.
void block_down(double* blocked_until, double* duration, double* last_failure, double now, double first_s,
                double max_s, double memory_s) {
    // The memory is measured from the previous failure, not from the end of its block. With
    // last_failure at kNone the first failure gets first_s.
    if (now - *last_failure > memory_s) *duration = first_s;
    *last_failure = now;
    *blocked_until = now + *duration;
    *duration = std::min(max_s, 2.0 * *duration);
}

// Drops the running window with everything inferred from consecutive windows: headroom, probe and
// previous load. A pending undo and the block times stay, since they do not depend on unbroken
// measurement.
void ft_discard(DynresController* c) {
    if (c->w_frames > 0) ++c->held_windows;
    c->w_target = c->w_busy = c->w_interval = 0.0;
    c->w_frames = c->w_late = 0;
    c->headroom = 0.0;
    c->probe.active = 0;
    c->up_ready = 0;
    // A negative value means there is no previous window, so the two-window busy test cannot pair
    // loads from both sides of a pause.
    c->prev_load = -1.0;
}

// Clearing over_count means that over-budget windows must follow one another without a break to
// add up. A strike survives and ends by its own expiry or by a later judged step.
void rt_discard(DynrtController* c) {
    if (c->w_samples > 0) ++c->held_windows;
    c->w_target = c->w_interval = c->w_cost = c->w_wait = c->w_framegen = 0.0;
    c->w_samples = c->w_frames = 0;
    c->headroom = 0.0;
    c->probe.active = 0;
    c->over_count = 0;
}

// Stores the pointer, not the text, so the string must outlive the controller. The callers here
// pass string literals.
void set_reason(const char** reason, double* reason_t, const char* text, double now) {
    *reason = text;
    *reason_t = now;
}

// What both controllers' set-up shares: zeroed state, the parameters (null: the defaults), the
// clamped range and level, the learned share and the "never" times.
template <class Controller, class Params>
void init_common(Controller* c, const Params* params, void (*defaults)(Params*), int floor, int ceiling, int start) {
    // The parameters are copied to a local before the memset, so a caller may pass the
    // controller's own p to restart it with the same settings.
    Params p;
    if (params)
        p = *params;
    else
        defaults(&p);
    std::memset(c, 0, sizeof *c);
    c->p = p;
    // The ceiling is clamped first because the floor is clamped against it, and the start against
    // both. A floor above the ceiling becomes the ceiling, which leaves a single level.
    c->ceiling = clamp_level(ceiling, 1, kDynresMaxLevel);
    c->floor = clamp_level(floor, 1, c->ceiling);
    c->level = clamp_level(start, c->floor, c->ceiling);
    c->g = p.initial_share;
    c->last_change = c->last_down = c->last_failure = kNone;
    levels_init(&c->lv, p.level_block_s);
    c->down_block = p.down_block_s;
    c->last_reason = "start";
}

// Pins the level (clamped, dropping a running probe) or, for a level <= 0, releases it.
template <class Controller>
int force_level(Controller* c, int level) {
    if (level <= 0) {
        c->forced = 0;
        c->last_reason = "force released";
        return c->level;
    }
    // The floor is at least 1 after set-up, so a pinned level is non-zero and doubles as the flag
    // that makes the sample functions return early. Releasing keeps the current level, and control
    // goes on from there.
    c->forced = c->level = clamp_level(level, c->floor, c->ceiling);
    c->last_reason = "forced";
    c->probe.active = 0;
    return c->level;
}

}  // namespace

extern "C" {

void dynres_default_params(DynresParams* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->window_s = 0.5;
    out->late_factor = 1.1;
    // At a 16.7 ms target, an interval above 66.7 ms is a gap, not a slow frame.
    out->gap_factor = 4.0;
    out->gap_hold_s = 1.0;
    out->busy_load = 0.9;
    out->late_frames = 2;
    out->sustained_load = 0.92;
    out->down_target_load = 0.8;
    out->down_spacing_s = 2.0;
    out->late_frames_now = 6;
    out->not_bound_factor = 0.3;
    out->undo_delay_s = 1.0;
    out->down_block_s = 30.0;
    out->down_block_max_s = 480.0;
    out->failure_memory_s = 300.0;
    // Kept below down_target_load and busy_load: a step up must be predicted to land at 0.75 or
    // less, while a step down starts at 0.9 or more. The distance keeps the level from swinging
    // back and forth.
    out->up_load = 0.75;
    out->headroom_need_s = 3.0;
    out->after_up_s = 3.0;
    out->after_down_s = 5.0;
    out->relapse_window_s = 10.0;
    out->level_block_s = 10.0;
    out->level_block_max_s = 160.0;
    out->relapse_reset_s = 60.0;
    out->initial_share = 0.6;
    out->share_rate = 0.3;
    out->initial_step_cost_s = 0.004;
}

void dynrt_default_params(DynrtParams* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->window_s = 0.25;
    // Puts the over-budget limit at a load of 0.85. up_load and descent_target_load lie below it,
    // so a step that lands as predicted does not at once ask for a step down.
    out->budget_margin = 0.15;
    out->over_windows = 2;
    out->interval_load = 1.0;
    out->queue_share = 0.05;
    // A wait share between guest_queue_share and this value neither counts as a full queue nor
    // lets headroom build up.
    out->guest_queue_share = 0.01;
    out->guest_interval_factor = 1.03;
    out->guest_cost_factor = 0.9;
    out->up_load = 0.7;
    out->headroom_need_s = 3.0;
    out->up_spacing_s = 2.0;
    out->strike_factor = 0.3;
    out->down_block_s = 20.0;
    out->down_block_max_s = 320.0;
    out->failure_memory_s = 300.0;
    out->strike_expiry_s = 2.0;
    out->relapse_window_s = 10.0;
    out->level_block_s = 10.0;
    out->level_block_max_s = 160.0;
    out->relapse_reset_s = 60.0;
    out->initial_share = 0.8;
    out->share_rate = 0.3;
    out->gap_factor = 4.0;
    out->gap_hold_s = 1.0;
    out->thin_ratio = 0.5;
    out->descent_window_s = 6.0;
    out->descent_target_load = 0.78;
}

const char* dynres_init(DynresController* c, const DynresParams* params, int floor, int ceiling, int start) {
    if (!c) return "start";
    init_common(c, params, dynres_default_params, floor, ceiling, start);
    c->prev_load = -1.0;
    c->step_cost = c->p.initial_step_cost_s;
    return c->last_reason;
}

const char* dynrt_init(DynrtController* c, const DynrtParams* params, int floor, int ceiling, int start) {
    if (!c) return "start";
    init_common(c, params, dynrt_default_params, floor, ceiling, start);
    c->descent_deadline = kNone;
    // The deadline stays unset here, because the descent period starts at the first usable window
    // and not at set-up.
    c->descent_armed = c->p.descent_window_s > 0 ? 1 : 0;
    return c->last_reason;
}

void dynres_hold(DynresController* c, double now, double seconds) {
    if (!c) return;
    // A hold can be extended but not shortened: with a hold until 12, a call at 11 for 0.5 s
    // leaves it at 12.
    c->hold_until = std::max(c->hold_until, now + std::max(seconds, 0.0));
    ft_discard(c);
}

void dynrt_hold(DynrtController* c, double now, double seconds) {
    if (!c) return;
    c->hold_until = std::max(c->hold_until, now + std::max(seconds, 0.0));
    rt_discard(c);
}

int dynres_force(DynresController* c, int level) {
    if (!c) return 0;
    ft_discard(c);
    // A pending undo names a level chosen before the pin. Left in place, it would move the level
    // away once the pin is released.
    if (level > 0) c->undo_level = 0;
    return force_level(c, level);
}

int dynrt_force(DynrtController* c, int level) {
    if (!c) return 0;
    rt_discard(c);
    return force_level(c, level);
}

void dynres_note_step_cost(DynresController* c, double seconds) {
    // Moving average with weight 0.3: from 4 ms, a measured 10 ms gives 5.8 ms. dynres_sample
    // compares the result with a frame's idle time before it steps up.
    if (c && seconds > 0) c->step_cost += (seconds - c->step_cost) * 0.3;
}

double dynres_up_blocked_s(const DynresController* c, int level, double now) {
    // Levels above the table report no block; without this test table_index would give them the
    // top level's entry.
    if (!c || level > kDynresMaxLevel) return 0.0;
    return std::max(c->lv.up_blocked[table_index(level)] - now, 0.0);
}

double dynrt_up_blocked_s(const DynrtController* c, int level, double now) {
    if (!c || level > kDynresMaxLevel) return 0.0;
    return std::max(c->lv.up_blocked[table_index(level)] - now, 0.0);
}

double dynres_predict(const DynresController* c, double load, int a, int b) {
    return c ? area_predict(c->g, load, a, b) : load;
}

double dynrt_predict(const DynrtController* c, double load, int a, int b) {
    return c ? area_predict(c->g, load, a, b) : load;
}

// Grants another fast-descent period, with its deadline counted from the next usable window. A
// descent_window_s of zero or less turns the feature off.
void dynrt_arm_descent(DynrtController* c) {
    if (!c || !(c->p.descent_window_s > 0)) return;
    c->descent_armed = 1;
    c->descent_used = 0;
    c->descent_deadline = kNone;
}

int dynrt_descent_target(const DynrtController* c, double load, int level) {
    if (!c) return level;
    for (int i = std::min(level - 1, kDynresMaxLevel); i > c->floor; --i) {
        // Scales the whole load by area instead of using the learned share, so it expects more
        // relief than dynrt_predict does. At level 6 with load 1.3, level 5 gives 0.90 and level 4
        // gives 0.58, so 4 is the first to meet 0.78. The floor is the untested fallback.
        const double pure = static_cast<double>(i) * i * load / (static_cast<double>(level) * level);
        if (pure <= c->p.descent_target_load) return i;
    }
    return std::min(c->floor, level);
}

int dynres_sample(DynresController* c, double now, const DynresSample* s) {
    if (!c) return 0;
    const int L = c->level;
    const DynresParams& p = c->p;
    if (c->forced || !s || !(s->target_s > 0)) return L;
    if (s->skip || now < c->hold_until) {
        ft_discard(c);
        return L;
    }
    if (s->interval_s > p.gap_factor * s->target_s) {
        c->hold_until = std::max(c->hold_until, now + std::max(p.gap_hold_s, 0.0));
        ft_discard(c);
        c->last_reason = "gap";
        return L;
    }
    const double busy = std::max(s->busy_s, 0.0);

    // The up step waits for a frame whose own idle time covers the expected cost of the change.
    if (c->up_ready && s->target_s - busy >= c->step_cost && L < c->ceiling) {
        const int to = L + 1;
        c->probe = DynresProbe{1, L, to, 0, 0, c->load, dynres_predict(c, c->load, L, to), 0.0};
        c->level = to;
        // Starts the relapse clock: a step down from this level within relapse_window_s blocks the
        // way back up into it.
        c->lv.up_time[to] = now;
        ++c->ups;
        c->last_change = now;
        c->last_went_up = 1;
        c->headroom = 0.0;
        c->up_ready = 0;
        c->prev_load = -1.0;
        set_reason(&c->last_reason, &c->reason_t, "headroom", now);
        return to;
    }

    c->w_target += s->target_s;
    c->w_busy += busy;
    c->w_interval += s->interval_s;
    ++c->w_frames;
    if (s->interval_s > s->target_s * p.late_factor) ++c->w_late;
    // The window is measured in target time, not elapsed time, so at a 60 Hz target it holds 30
    // frames however long they took.
    if (c->w_target < p.window_s - kEps) return L;

    // Close the window.
    const double m = c->w_busy / c->w_target;
    const double win_target = c->w_target;
    const int late = c->w_late;
    c->load = m;
    c->late = late;
    c->vblank_hz = c->w_interval > 0 ? c->w_frames / c->w_interval : 0.0;
    c->window_closed = 1;
    ++c->windows;
    c->w_target = c->w_busy = c->w_interval = 0.0;
    c->w_frames = c->w_late = 0;

    // Judged at the second window close after the step. An up step happens in the middle of a
    // window, so the first close still mixes frames of both levels.
    if (c->probe.active && ++c->probe.windows >= 2) {
        DynresProbe& pr = c->probe;
        pr.active = 0;
        const double drop = pr.load_before - pr.predicted;
        // Only a down step can fail. With 0.95 before and 0.74 predicted, the load must fall by at
        // least 0.063: a measured 0.90 fails, while 0.85 passes and teaches the share instead.
        if (pr.down && drop > 0 && drop * p.not_bound_factor > pr.load_before - m) {
            block_down(&c->down_blocked_s, &c->down_block, &c->last_failure, now, p.down_block_s, p.down_block_max_s,
                       p.failure_memory_s);
            // The undo is delayed, and while it is pending no other step is taken. The block set
            // above keeps the controller from retrying the same step right after the undo.
            c->undo_level = pr.from;
            c->undo_time = now + p.undo_delay_s;
            set_reason(&c->last_reason, &c->reason_t, "down step did not lower the load (not resolution-bound)", now);
        } else {
            c->g = learn_share(c->g, p.share_rate, pr.load_before, m, pr.from, pr.to);
        }
    }

    if (c->undo_level && now >= c->undo_time) {
        const int target = clamp_level(c->undo_level, c->floor, c->ceiling);
        c->undo_level = 0;
        if (target != L) {
            c->level = target;
            ++c->undos;
            c->prev_load = -1.0;
            c->last_change = now;
            // Treats the undo as a step up, so the next climb waits after_up_s. No up time is
            // written, so leaving this level later is not taken for a relapse into it.
            c->last_went_up = 1;
            c->headroom = 0.0;
            c->up_ready = 0;
            set_reason(&c->last_reason, &c->reason_t, "undo", now);
            return target;
        }
    }

    levels_reset_memory(&c->lv, L, now, p.relapse_reset_s, p.level_block_s);

    const double prev = c->prev_load;
    // Recorded even while a probe runs, so that when the probe ends the sustained test already has
    // the window before it to compare with.
    c->prev_load = m;
    if (c->probe.active || c->undo_level) return L;

    // Either a high load together with late frames in this window, or two windows in a row above
    // sustained_load even if no frame was late.
    const bool busy_win = (m >= p.busy_load && late >= p.late_frames) ||
                          (m > p.sustained_load && prev > p.sustained_load);
    if (busy_win) {
        c->headroom = 0.0;
        c->up_ready = 0;
        // Many late frames override the spacing between down steps, but not the floor or the block
        // after a failed step.
        if (L <= c->floor || now < c->down_blocked_s ||
            (now - c->last_down < p.down_spacing_s && late < p.late_frames_now))
            return L;
        const char* why = late < p.late_frames ? "busy for two windows" : "busy with late frames";
        // Looks for the highest level predicted to fit, with the floor as the fallback. At level 6
        // with load 1.0 and share 0.6, level 5 gives 0.817 and level 4 gives 0.667, so with a
        // limit of 0.8 it goes straight to 4.
        int n = c->floor;
        for (int i = L - 1; i >= c->floor; --i) {
            if (dynres_predict(c, m, L, i) <= p.down_target_load) {
                n = i;
                break;
            }
        }
        if (levels_leave(&c->lv, L, now, p.relapse_window_s, p.level_block_max_s)) ++c->relapses;
        c->probe = DynresProbe{1, L, n, 0, 1, m, dynres_predict(c, m, L, n), 0.0};
        c->level = n;
        ++c->downs;
        c->prev_load = -1.0;
        c->last_change = c->last_down = now;
        c->last_went_up = 0;
        set_reason(&c->last_reason, &c->reason_t, why, now);
        return n;
    }

    if (L >= c->ceiling) {
        c->headroom = 0.0;
        c->up_ready = 0;
        return L;
    }
    const double next = L <= 0 ? m : dynres_predict(c, m, L, L + 1);
    // One late frame, or a prediction above up_load, starts the count again. Headroom grows by the
    // window's target time, so the default 3 s takes six clean windows in a row.
    if (late == 0 && next <= p.up_load)
        c->headroom += win_target;
    else
        c->headroom = 0.0;
    const double spacing = c->last_went_up ? p.after_up_s : p.after_down_s;
    // Only marks the step as allowed and is worked out again at each window close that gets this
    // far. The step itself is taken at the top of this function by a later frame.
    c->up_ready = c->headroom >= p.headroom_need_s - kEps && now - c->last_change >= spacing &&
                  now >= c->lv.up_blocked[table_index(L + 1)];
    return L;
}

namespace {

// The render-thread controller's down step from L to n (the probe, the relapse check, counters).
int rt_step_down(DynrtController* c, double now, int n, double load, double bp) {
    // The caller must have set last_reason, since only its time is stamped here. The strike is
    // left alone, so a second failing step can be paired with the first.
    const int L = c->level;
    c->probe = DynresProbe{1, L, n, 0, 1, load, dynrt_predict(c, load, L, n), bp};
    if (levels_leave(&c->lv, L, now, c->p.relapse_window_s, c->p.level_block_max_s)) ++c->relapses;
    c->level = n;
    ++c->downs;
    c->over_count = 0;
    c->last_change = c->last_down = now;
    c->reason_t = now;
    return n;
}

// The fast descent from the current level at load I: the target, counted when it skips levels.
int rt_fast_descent(DynrtController* c, double load) {
    const int L = c->level;
    // Marks the descent as begun, even for a single level. From then on the first window that is
    // not over budget ends it.
    c->descent_used = 1;
    if (L - 1 <= c->floor) return L - 1;
    const int n = dynrt_descent_target(c, load, L);
    if (n < L - 1) {
        ++c->fast_downs;
        c->last_reason = "fast descent (predicted from area)";
    }
    return n;
}

}  // namespace

int dynrt_sample(DynrtController* c, double now, const DynrtSample* s) {
    if (!c) return 0;
    const int L = c->level;
    const DynrtParams& p = c->p;
    if (c->forced || !s || !(s->target_s > 0)) return L;
    if (s->skip) {
        rt_discard(c);
        return L;
    }
    if (now < c->hold_until) {
        if (c->w_samples > 0) rt_discard(c);
        return L;
    }
    // Time spent waiting is taken off first, so a long wait on a full queue is not mistaken for a
    // gap. At a 16.7 ms target, an 80 ms interval with a 20 ms wait counts as 60 ms and stays
    // under 66.7 ms.
    if (s->interval_s - std::max(s->wait_s, 0.0) > p.gap_factor * s->target_s) {
        c->hold_until = std::max(c->hold_until, now + std::max(p.gap_hold_s, 0.0));
        rt_discard(c);
        c->last_reason = "gap";
        return L;
    }
    c->w_target += s->target_s;
    c->w_interval += s->interval_s;
    ++c->w_samples;
    if (s->frames > 0 && s->cost_s >= 0) {
        c->w_frames += s->frames;
        c->w_cost += s->cost_s;
        // Limited to the range 0 to cost_s, so the load without this part cannot become negative.
        c->w_framegen += std::min(s->cost_s, std::max(s->framegen_s, 0.0));
    }
    if (s->wait_s > 0) c->w_wait += s->wait_s;
    if (c->w_target < p.window_s - kEps) return L;

    // Close the window.
    ++c->windows;
    const double sum_target = c->w_target, sum_interval = c->w_interval, sum_cost = c->w_cost,
                 sum_wait = c->w_wait, sum_fg = c->w_framegen;
    const int samples = c->w_samples, frames = c->w_frames;
    c->w_target = c->w_interval = c->w_cost = c->w_wait = c->w_framegen = 0.0;
    c->w_samples = c->w_frames = 0;
    c->window_closed = 1;

    // Too few frames to judge: with 15 samples, 7 frames are thin and 8 are not. It also protects
    // the divisions by frames below. A running probe is dropped without a verdict.
    if (frames <= 0 || p.thin_ratio * samples > frames) {
        ++c->thin_windows;
        c->over_count = 0;
        c->headroom = 0.0;
        c->probe.active = 0;
        return L;
    }
    const double T = sum_target / samples;
    // Mean cost per rendered frame over the mean target per sample: 12 frames costing 0.18 s
    // against a 16.7 ms target give 0.9.
    const double I = (sum_cost / frames) / T;
    c->load = I;
    c->load_nofg = ((sum_cost - sum_fg) / frames) / T;
    const double t = sum_interval > 0 ? sum_wait / sum_interval : 0.0;
    c->bp_share = t;
    c->guest_hz = sum_interval > 0 ? samples / sum_interval : 0.0;

    if (c->descent_armed) {
        if (c->descent_deadline == kNone)
            c->descent_deadline = now + p.descent_window_s;
        else if (now > c->descent_deadline)
            c->descent_armed = 0;
    }

    const double mean_interval = sum_interval / samples;
    // Frames arrive late although there is hardly any wait and the render cost is well below the
    // interval, so a lower level would not help. Example: target 16.7 ms, interval 20 ms and cost
    // 12 ms, as 20 > 17.2 and 18 > 12.
    c->guest_bound = t < p.guest_queue_share && mean_interval > p.guest_interval_factor * T &&
                     p.guest_cost_factor * mean_interval > sum_cost / frames;
    if (c->guest_bound) ++c->guest_bound_windows;

    if (c->probe.active) {
        DynresProbe& pr = c->probe;
        if (++pr.windows < 2) {
            levels_reset_memory(&c->lv, L, now, p.relapse_reset_s, p.level_block_s);
            return L;
        }
        pr.active = 0;
        // A step that emptied a full queue did its work even if the cost per frame hardly fell, so
        // it does not count as a failure.
        const bool relieved = pr.bp_before >= p.queue_share && t < p.guest_queue_share;
        const double drop = pr.load_before - pr.predicted;
        if (pr.down && drop > 0 && drop * p.strike_factor > pr.load_before - I && !relieved) {
            // Fast descent relies on the cost following the area, which this step has just
            // contradicted.
            c->descent_armed = 0;
            if (!c->strike) {
                // One poor result may be noise, so the lower level is kept and control goes on
                // below, where this same window may step down again.
                c->strike = 1;
                c->strike_level = pr.from;
                c->strike_t = now;
                set_reason(&c->last_reason, &c->reason_t, "down step removed less than predicted (one strike)", now);
            } else {
                c->strike = 0;
                block_down(&c->down_blocked_s, &c->down_block, &c->last_failure, now, p.down_block_s,
                           p.down_block_max_s, p.failure_memory_s);
                // Returns to the higher of the two starting levels: after failed steps from 6 to 5
                // and from 5 to 4, the target is 6.
                const int target = clamp_level(std::max(c->strike_level, pr.from), c->floor, c->ceiling);
                if (target != L) {
                    c->level = target;
                    ++c->undos;
                    c->last_change = now;
                }
                c->headroom = 0.0;
                c->over_count = 0;
                set_reason(&c->last_reason, &c->reason_t,
                           "two down steps did not lower the cost: undone, down steps blocked", now);
                return c->level;
            }
        } else {
            if (pr.down) c->strike = 0;
            c->g = learn_share(c->g, p.share_rate, pr.load_before, I, pr.from, pr.to);
        }
    }
    // Two failures count as a pair only when they are close together.
    if (c->strike && now - c->strike_t > p.strike_expiry_s) c->strike = 0;
    levels_reset_memory(&c->lv, L, now, p.relapse_reset_s, p.level_block_s);

    bool up_test = false;
    // Tested before the budget, so a guest-bound window does not step down even at a high load. It
    // may still build headroom for a step up.
    if (c->guest_bound) {
        c->over = 0;
        c->over_count = 0;
        if (c->descent_used) c->descent_armed = 0;
        c->last_reason = "guest-bound (no step)";
        up_test = true;
    } else if (I >= 1.0 - p.budget_margin || t >= p.queue_share) {
        c->over = 1;
        c->headroom = 0.0;
        ++c->over_count;
        if (L <= c->floor) {
            c->last_reason = "over budget at the floor";
            return L;
        }
        if (now < c->down_blocked_s) return L;
        int n = L - 1;
        if (t >= p.queue_share) {
            c->last_reason = "queue full (render thread behind)";
            if (c->descent_armed) {
                // A full queue alone takes one level at first. Skipping levels needs a cost at or
                // above interval_load, or over_windows such windows in a row.
                if (I >= p.interval_load || c->over_count >= p.over_windows)
                    n = rt_fast_descent(c, I);
                else
                    c->descent_used = 1;
            }
        } else {
            // A load at or above interval_load acts on the first window; one between the budget
            // limit and that must last over_windows windows.
            if (I >= p.interval_load)
                c->last_reason = "render cost over the interval";
            else if (c->over_count >= p.over_windows)
                c->last_reason = "render cost over budget";
            else
                return L;
            // Called after the reason is set, because it replaces the text when it skips levels.
            if (c->descent_armed) n = rt_fast_descent(c, I);
        }
        return rt_step_down(c, now, n, I, t);
    } else {
        c->over = 0;
        c->over_count = 0;
        if (c->descent_used) c->descent_armed = 0;
        up_test = true;
    }
    if (!up_test) return L;

    if (L >= c->ceiling) {
        c->headroom = 0.0;
        return L;
    }
    const double next = L <= 0 ? I : dynrt_predict(c, I, L, L + 1);
    if (t < p.guest_queue_share && next <= p.up_load)
        c->headroom += sum_target;
    else
        c->headroom = 0.0;
    // Unlike dynres_sample, this steps at the window close itself, without waiting for an idle
    // frame. With 0.25 s windows, the default 3 s of headroom takes twelve in a row.
    if (c->headroom >= p.headroom_need_s - kEps && now - c->last_change >= p.up_spacing_s &&
        now >= c->lv.up_blocked[table_index(L + 1)]) {
        const int to = L + 1;
        c->probe = DynresProbe{1, L, to, 0, 0, I, dynrt_predict(c, I, L, to), t};
        // A step up ends the start-up phase; fast descents then need dynrt_arm_descent again.
        c->descent_armed = 0;
        c->lv.up_time[to] = now;
        c->level = to;
        ++c->ups;
        c->headroom = 0.0;
        c->last_change = now;
        set_reason(&c->last_reason, &c->reason_t, "headroom", now);
        return to;
    }
    return L;
}

}  // extern "C"
