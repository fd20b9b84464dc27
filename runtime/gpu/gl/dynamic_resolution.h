// dynamic_resolution.h — the two dynamic-resolution controllers: pure state machines that choose the
// OpenGL renderer's internal scale ("level", 1 to 32) from measured load. The frame loop owns one
// of each and feeds one sample per presented frame: the frame-time controller (dynres_*) while the
// renderer draws on the emulator thread, the render-thread controller (dynrt_*) while the OpenGL
// render thread draws. They return the level they want and never touch the renderer; the caller
// applies the level (gl_renderer_step_internal_scale_now) and reports the step's cost back.
//
// Shared design: samples are summed into windows of a fixed amount of target frame time and
// decisions are made only when a window closes; the cost of a level is predicted by the area model
// load * (b^2/a^2 * g + (1 - g)) with g, the share of the cost that grows with the pixel count,
// learned from every step; every step is a probe (the next window is ignored, the second judged);
// a down step that removes much less load than predicted is undone and blocks further down steps
// for a doubling time; leaving a level soon after stepping up into it (a relapse) blocks up steps
// into it for a doubling time; holds, skips and gaps discard the open window.
//
// Times are the caller's clock in seconds. Single-threaded (the emulator thread); no allocation.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int kDynresMaxLevel = 32;

struct DynresParams {
    double window_s;          // window closes when the summed target periods reach this
    double late_factor;       // a frame is late above target * this
    double gap_factor;        // an interval above target * this is a gap
    double gap_hold_s;        // hold after a gap
    double busy_load;         // load from which late frames make a window busy...
    int32_t late_frames;      // ...with at least this many late frames
    double sustained_load;    // two windows in a row above this are busy
    double down_target_load;  // predicted load a down step aims for
    double down_spacing_s;    // minimum time between down steps...
    int32_t late_frames_now;  // ...unless the window had this many late frames
    double not_bound_factor;  // a down step fails when it removed less than this share of the predicted drop
    double undo_delay_s;      // delay before a failed down step is undone
    double down_block_s, down_block_max_s, failure_memory_s;
    double up_load;           // predicted load at the next level must stay at or below this for headroom
    double headroom_need_s;   // headroom needed before an up step
    double after_up_s, after_down_s;
    double relapse_window_s, level_block_s, level_block_max_s, relapse_reset_s;
    double initial_share, share_rate;
    double initial_step_cost_s;
};

struct DynrtParams {
    double window_s;
    double budget_margin;  // over budget when the load reaches 1 - margin
    int32_t over_windows;  // over-budget windows in a row needed for a plain down step
    double interval_load;  // from this load on the step is taken at once
    double queue_share;    // back-pressure share from which the render queue counts as full
    double guest_queue_share, guest_interval_factor, guest_cost_factor;
    double up_load, headroom_need_s, up_spacing_s;
    double strike_factor;
    double down_block_s, down_block_max_s, failure_memory_s;
    double strike_expiry_s;
    double relapse_window_s, level_block_s, level_block_max_s, relapse_reset_s;
    double initial_share, share_rate;
    double gap_factor, gap_hold_s;
    double thin_ratio;           // a window is thin when rendered frames < ratio * samples
    double descent_window_s;     // an armed fast descent stays armed this long (<= 0: never armed)
    double descent_target_load;  // pure-area load a fast descent aims for
};

struct DynresSample {
    double target_s;    // the pacer's target frame period
    double interval_s;  // since the previous sample
    double busy_s;      // the interval minus waits and one-off costs
    int32_t skip;
};

struct DynrtSample {
    double target_s, interval_s;
    int32_t frames;      // frames the render thread rendered in the interval
    double cost_s;       // their render cost (frame generation included)
    double wait_s;       // the emulator thread's wait on the full render queue
    int32_t skip;
    double framegen_s;   // frame-generation part of the cost
};

// A step under judgement: the window after it is ignored, the second is compared with `predicted`.
struct DynresProbe {
    int32_t active, from, to, windows, down;
    double load_before, predicted, bp_before;
};

// Per-level tables (levels 0..32) shared by both controllers.
struct DynresLevels {
    double up_time[kDynresMaxLevel + 1];      // last up step into the level, -1e9 none
    double up_blocked[kDynresMaxLevel + 1];   // up steps into the level refused until
    double level_block[kDynresMaxLevel + 1];  // the level's next block duration
};

struct DynresController {
    DynresParams p;
    int32_t floor, ceiling, level, forced;
    double g;
    double w_target, w_busy, w_interval;  // the open window
    int32_t w_frames, w_late;
    double load, vblank_hz;  // the last closed window
    int32_t late, window_closed;
    double prev_load;  // -1 none
    double hold_until;
    double headroom;
    int32_t up_ready;
    double last_change, last_down;
    int32_t last_went_up;
    DynresLevels lv;
    double down_blocked_s, down_block, last_failure;
    DynresProbe probe;
    int32_t undo_level;
    double undo_time;
    double step_cost;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    const char* last_reason;
    double reason_t;
};

struct DynrtController {
    DynrtParams p;
    int32_t floor, ceiling, level, forced;
    double g;
    double w_target, w_interval, w_cost, w_wait, w_framegen;  // the open window
    int32_t w_samples, w_frames;
    double load, bp_share, guest_hz, load_nofg;  // the last closed window
    int32_t window_closed, guest_bound, over, over_count;
    double hold_until;
    double headroom;
    double last_change, last_down;
    DynresLevels lv;
    double down_blocked_s, down_block, last_failure;
    DynresProbe probe;
    int32_t strike, strike_level;
    double strike_t;
    int32_t descent_armed, descent_used;
    double descent_deadline;  // -1e9 while not started
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    const char* last_reason;
    double reason_t;
};

void dynres_default_params(DynresParams* out);
void dynrt_default_params(DynrtParams* out);
// Zeroes the state, takes the parameters (null: the defaults), clamps ceiling to 1..32, floor to
// 1..ceiling and the start level between them; returns the reason "start".
const char* dynres_init(DynresController* c, const DynresParams* params, int floor, int ceiling, int start);
const char* dynrt_init(DynrtController* c, const DynrtParams* params, int floor, int ceiling, int start);
// One sample per presented frame; the level to use. A null sample or a target <= 0 leaves the level.
int dynres_sample(DynresController* c, double now, const DynresSample* s);
int dynrt_sample(DynrtController* c, double now, const DynrtSample* s);
// Ignores samples until now + seconds and discards the open window.
void dynres_hold(DynresController* c, double now, double seconds);
void dynrt_hold(DynrtController* c, double now, double seconds);
// Pins the level (clamped) until released with a level <= 0; returns the level in force.
int dynres_force(DynresController* c, int level);
int dynrt_force(DynrtController* c, int level);
// The measured cost of the last level change (seconds), learned into the expected step cost.
void dynres_note_step_cost(DynresController* c, double seconds);
// Seconds left before up steps into `level` are allowed again (0 for levels above 32).
double dynres_up_blocked_s(const DynresController* c, int level, double now);
double dynrt_up_blocked_s(const DynrtController* c, int level, double now);
// The area model: the load at level b of a load measured at level a.
double dynres_predict(const DynresController* c, double load, int a, int b);
double dynrt_predict(const DynrtController* c, double load, int a, int b);
// Arms the fast descent (after game entry, window resizes, state loads).
void dynrt_arm_descent(DynrtController* c);
// The highest level in floor+1 .. L-1 whose pure-area load is within the descent target, else
// min(floor, L).
int dynrt_descent_target(const DynrtController* c, double load, int level);

}  // extern "C"
