// frame_trace.h — per-frame records of a stereo render pass: stage times, what was drawn, GPU
// timer samples and how the frame ended, in a ring of 64..4,096 records (power of two, default
// 2,048), with JSON, CSV and Chrome trace-event writers.
//
// Off unless PSX_FRAME_TRACE is set (not starting with "0") or psx_frame_trace_set_enabled(1);
// PSX_FRAME_TRACE_CAP chooses the capacity. Emulation thread only. While off, or with no record
// open, every recording call returns at once.
#pragma once

#include <cstdint>

extern "C" {

enum { FRAME_TRACE_STAGES = 33 };

enum FrameTraceFlag : uint32_t {
    FRAME_TRACE_PUBLISHED = 1,
    FRAME_TRACE_STALE = 2,
    FRAME_TRACE_SHED = 4,
    FRAME_TRACE_FAILED = 8,
    FRAME_TRACE_XR_EMPTY = 16,
    FRAME_TRACE_SCENE = 32,
    FRAME_TRACE_IO = 64,
    FRAME_TRACE_NO_TELEMETRY = 128,
    FRAME_TRACE_BASELINE_REUSED = 256,
    FRAME_TRACE_XR_REPEAT = 512,
};

struct FrameTraceRecord {
    uint64_t seq;
    uint64_t open_ms;
    uint64_t guest_frame;
    uint64_t guest_cycle;
    uint64_t attempt;
    uint64_t pair_id;
    uint64_t pair_age_ms;
    uint32_t stages_us[FRAME_TRACE_STAGES];
    uint32_t shed;
    uint32_t shed_ms;
    uint32_t prims;
    uint32_t tex_prims;
    uint32_t prims_l, prims_r;
    uint32_t tex_prims_l, tex_prims_r;
    uint32_t cycles_l, cycles_r;
    uint32_t vram_leaks;
    uint64_t tex_bytes;
    uint32_t gpu_scene_us;
    uint32_t gpu_present_us;
    uint32_t gpu_sample_age_frames;
    uint32_t xr_display_delta_us;
    uint32_t flags;
    int32_t eye_failed;
    uint8_t source;
    uint8_t xr_submit_fresh;
    char note[24];
    char failure[24];
};

using FrameTraceClock = uint64_t (*)(void);

void psx_frame_trace_configure_from_env(void);
void psx_frame_trace_set_clock(FrameTraceClock clock);
int psx_frame_trace_set_enabled(int on);
int psx_frame_trace_enabled(void);
void psx_frame_trace_reset(void);
void psx_frame_trace_session(const char* runtime, unsigned target_period_us);

int psx_frame_trace_open(void);
void psx_frame_trace_add(unsigned stage, uint64_t us);
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle);
void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms);
void psx_frame_trace_result(int published, uint64_t pair_id, int eye_failed, const char* failure);
void psx_frame_trace_source(uint8_t source);
void psx_frame_trace_draw(unsigned eye, uint32_t prims, uint32_t tex_prims);
void psx_frame_trace_eye_cycles(unsigned eye, uint32_t cycles);
void psx_frame_trace_gpu(uint64_t tex_bytes, uint32_t vram_leaks);
void psx_frame_trace_gpu_sample(uint32_t scene_us, uint32_t present_us, uint32_t age_frames);
void psx_frame_trace_xr_cadence(uint32_t display_delta_us, int fresh);
void psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char* text);
void psx_frame_trace_io(const char* text);
void psx_frame_trace_commit(void);

unsigned psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
uint64_t psx_frame_trace_dropped(void);
uint64_t psx_frame_trace_missing(void);
// The newest min(max, capacity, committed) records, oldest first; returns how many were copied.
int psx_frame_trace_read(FrameTraceRecord* dst, unsigned max);
const char* psx_frame_trace_stage_name(unsigned stage);
const char* psx_frame_trace_flag_names(uint32_t flags, char* out, int len);

// Writers: return the full text length whatever `size` is (measure with out null); write at most
// size - 1 characters and a NUL. max_records 0 = every record the ring holds.
int psx_frame_trace_to_json(char* out, int size, unsigned max_records);
int psx_frame_trace_to_csv(char* out, int size, unsigned max_records);
int psx_frame_trace_to_chrome_json(char* out, int size, unsigned max_records);

}  // extern "C"
