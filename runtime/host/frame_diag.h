// frame_diag.h — frame-level diagnostics of the host frame callback: the periodic frame report,
// runtime performance counters with a benchmark window, the once-per-second FPS telemetry and
// audio buffer line, the stack-depth profile, and three trace rings the debug server reads
// (presents, load transitions, stack samples). Switched on by environment variables; each costs a
// flag test per frame when off. Main thread only; ring readers reject entries not yet written or
// more than one ring length behind the total.
#pragma once

#include <cstdint>

#include "runtime/config/env/env_record.h"
#include "runtime/debug/frame_rings.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/render_thread.h"

inline constexpr uint32_t kStackProfRingSize = 512;

struct StackProfSample {
    uint32_t frame, used_kb;
};

struct RuntimePerf {
    uint8_t initialised, enabled;
    uint32_t interval_ms = 5000;
    uint64_t frequency = 1;
    uint64_t last_exit, guest_work, pacer, present, autocapture, provider_poll;
    uint8_t bench_on, bench_started, bench_done;
    uint64_t bench_start, bench_end;
};

extern "C" {

extern RuntimePerf g_runtime_perf;
extern uint64_t g_frame_report_wait_ticks;
extern int s_fps_telemetry_enabled;
extern uint64_t s_fps_last_time, s_fps_last_frame;
extern uint64_t s_np_guest_ticks, s_np_admit_ticks, s_np_timing_frames;
extern StackProfSample g_stack_prof[kStackProfRingSize];
extern uint32_t g_stack_prof_seq;
extern uint32_t g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb;

// ---- Rings ----
PresentRingRecord* present_ring_commit(uint8_t kind, uint16_t width, uint16_t height, uint16_t present_width);
uint64_t present_ring_total(void);
bool present_ring_get(uint64_t seq, PresentRingRecord* out);
// Records a frame whose data-read, loading or turbo state differs from the previous frame's (the
// first frame always records).
void load_transition_note(uint32_t frame, bool read_active, bool loading, bool turbo, uint32_t data_reads);
uint64_t load_transition_total(void);
bool load_transition_get(uint64_t seq, LoadTransitionRecord* out);
// Notes the stack use of this frame: `base` is the top of the main thread's stack, `local` an
// address inside the callback body.
void stack_profile_note(uint32_t frame, uintptr_t base, uintptr_t local);
// The stack profile as JSON: {"now":{"f","kb"},"max_kb","stride":128,"count","samples":[...]};
// the length written.
int stack_profile_json(char* buf, int size);

// ---- Performance diagnostics ----
// Reads PSX_RUNTIME_PERF_DIAG, PSX_RUNTIME_PERF_DIAG_MS and PSX_BENCH_WINDOW (once).
void runtime_perf_init(void);
void runtime_perf_reset_for_tests(void);
// PSX_RUNTIME_PERF_DIAG_MS: a complete base-10 integer, limited to 250..600000; false otherwise.
bool runtime_perf_parse_interval(const EnvInt& ms, uint32_t* interval_ms);
// PSX_BENCH_WINDOW: "start:end", unsigned, start >= 1, end > start; false otherwise.
bool runtime_perf_parse_bench_window(const char* text, uint64_t* start, uint64_t* end);
// Every frame while enabled, with the frame count and the performance counter: guest work since
// the last exit, the benchmark window (the "[BENCH]" line at its end frame; with PSX_BENCH_EXIT
// exactly "1" the process then ends with code 0 after the orderly shutdown), and the
// diagnostics tick.
void runtime_perf_frame_tick(uint64_t frames, uint64_t now);
// The body's exit stamp.
void runtime_perf_note_exit(uint64_t now);
// Counter stamps around the present step (0 when diagnostics are off).
uint64_t frame_diag_present_begin(void);
void frame_diag_present_end(uint64_t start);

// ---- Once-per-second lines ----
// p95 and max of n gaps (sorted in place); both 0 without gaps.
void present_gaps_p95(uint32_t* gaps, uint32_t n, uint32_t* p95, uint32_t* max);
void fps_telemetry_tick(uint64_t frames);
void audio_buffer_diagnostics_tick(void);
// Every PSX_FRAME_REPORT_MS ms: one "vessik: frames=..." line on standard output with the rates
// since the last one (frames, the main and render threads' busy shares, the dynamic-resolution
// level and load, generated and real frames per second).
void frame_report_tick(uint64_t frames);
// What the frame report reads of the world; tests replace it.
struct FrameReportSeam {
    uint64_t (*ticks_ms)(void);
    uint64_t (*counter)(void);
    uint64_t (*freq)(void);
    void (*render_thread)(RenderThreadStats* out);
    void (*frame_gen)(uint64_t* generated, uint64_t* swaps);
    void (*dynres)(DynresStats* out);
    double (*dynres_load)(void);
};
extern FrameReportSeam g_frame_report_seam;
// The next tick starts the report afresh (PSX_FRAME_REPORT_MS read again).
void frame_report_reset_for_tests(void);

// Clears the FPS telemetry's stamps and saved window title for a new session.
void frame_diag_session_reset(void);
// The window title saved before the FPS readout was appended (empty when none).
const char* frame_diag_base_title(void);

}  // extern "C"
