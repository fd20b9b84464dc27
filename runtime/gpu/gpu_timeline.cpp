// gpu_timeline.cpp — ring of GPU-side events (see gpu_timeline.h).
#include "runtime/gpu/gpu_timeline.h"

#include <atomic>
#include <mutex>

#include "runtime/core/frame_count.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/platform/memory.h"

namespace {
constexpr uint64_t kEvents = 32768;
// The emulation thread notes most events and the OpenGL render thread notes the presents it
// replays, so the ring is taken under a lock (a few hundred notes a frame: never contended long).
std::mutex s_lock;
GpuTimelineEvent s_ring[kEvents];
uint64_t s_total;
std::atomic<int> s_frozen;
// The guest time of the present a render thread is replaying: the emulation thread's clock has run
// on since it asked for that present.
thread_local bool s_stamped;
thread_local uint64_t s_stamp_cycle;
thread_local uint32_t s_stamp_frame;
}  // namespace

extern "C" {

void gpu_timeline_note(int kind, int a, int b) {
    if (s_frozen.load(std::memory_order_relaxed)) return;
    GpuTimelineEvent e{};
    e.cycle = s_stamped ? s_stamp_cycle : psx_cycle_count;
    e.frame = s_stamped ? s_stamp_frame : uint32_t(frame_count_now());
    e.a = a;
    e.b = b;
    e.kind = uint8_t(kind);
    const std::lock_guard<std::mutex> hold(s_lock);
    s_ring[s_total % kEvents] = e;
    ++s_total;
}

void gpu_timeline_stamp(uint64_t* cycle, uint32_t* frame) {
    *cycle = psx_cycle_count;
    *frame = uint32_t(frame_count_now());
}

void gpu_timeline_replay_stamp(int on, uint64_t cycle, uint32_t frame) {
    s_stamped = on != 0;
    s_stamp_cycle = cycle;
    s_stamp_frame = frame;
}

void gpu_timeline_set_frozen(int frozen) { s_frozen.store(frozen != 0, std::memory_order_relaxed); }

uint64_t gpu_timeline_total(void) {
    const std::lock_guard<std::mutex> hold(s_lock);
    return s_total;
}

int gpu_timeline_get(uint64_t sequence, GpuTimelineEvent* out) {
    const std::lock_guard<std::mutex> hold(s_lock);
    if (sequence >= s_total || s_total - sequence > kEvents) return 0;
    if (out) *out = s_ring[sequence % kEvents];
    return 1;
}

const char* gpu_timeline_kind_name(uint8_t kind) {
    static const char* const names[] = {"?",       "vblank",       "disp_start",   "draw_area", "ll_start",
                                        "ll_end",  "present",      "present_skip", "disp_capture", "fill"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "?";
}

void gpu_timeline_commit(void) { platform_memory_commit(s_ring, sizeof s_ring); }

}  // extern "C"
