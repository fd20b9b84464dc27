// gpu_timeline.h — the last 32,768 GPU-side events (VBlank, display start, drawing area, linked
// lists, presents, fills), stamped with the guest cycle count and the host frame. Written on the
// emulation thread and, for the presents it replays, on the OpenGL render thread; read on the
// emulation thread; a capture mark freezes it.
#pragma once

#include <cstdint>

extern "C" {

// Kinds (a, b): 1 "vblank" (field after the toggle), 2 "disp_start" (x, y), 3 "draw_area" (left,
// top), 4 "ll_start" (list address), 5 "ll_end" (two counters of the finished list), 6 "present"
// (path code, packed pair), 7 "present_skip" (2, packed pair), 8 "disp_capture" (0, origin Y<<16|X),
// 9 "fill" (packed top-left, packed size).
struct GpuTimelineEvent {
    uint64_t cycle;
    uint32_t frame;
    int32_t a;
    int32_t b;
    uint8_t kind;
};

void gpu_timeline_note(int kind, int a, int b);
// The guest time a note made now would carry, for a present handed to another thread.
void gpu_timeline_stamp(uint64_t* cycle, uint32_t* frame);
// While on, this thread's notes carry `cycle` and `frame` (the time its replayed present was asked
// for) instead of the emulation thread's clock, which it must not read.
void gpu_timeline_replay_stamp(int on, uint64_t cycle, uint32_t frame);
void gpu_timeline_set_frozen(int frozen);
uint64_t gpu_timeline_total(void);
// 1 and the event when `sequence` is written and not yet overwritten, else 0.
int gpu_timeline_get(uint64_t sequence, GpuTimelineEvent* out);
const char* gpu_timeline_kind_name(uint8_t kind);
// Commits the timeline's memory (see runtime/platform/memory.h).
void gpu_timeline_commit(void);

}  // extern "C"
