// gpu_timeline.cpp — ring of GPU-side events (see gpu_timeline.h).
#include "runtime/debug/gpu_timeline.h"

#include "runtime/core/frame_count.h"
#include "runtime/core/psx_cycles.h"

namespace {
// Keeps the last 32,768 GPU events, each stamped with the guest cycle and frame, in a fixed ring
// that overwrites its oldest entry. The running total picks the slot and doubles as the next
// event's sequence number; it stands still while frozen.
constexpr uint64_t kEvents = 32768;
GpuTimelineEvent s_ring[kEvents];
uint64_t s_total;
int s_frozen;
}  // namespace

extern "C" {

void gpu_timeline_note(int kind, int a, int b) {
    if (s_frozen) return;
    GpuTimelineEvent& e = s_ring[s_total % kEvents];
    e.cycle = psx_cycle_count;
    e.frame = uint32_t(s_frame_count);
    e.a = a;
    e.b = b;
    e.kind = uint8_t(kind);
    ++s_total;
}

void gpu_timeline_set_frozen(int frozen) { s_frozen = frozen != 0; }
uint64_t gpu_timeline_total(void) { return s_total; }

int gpu_timeline_get(uint64_t sequence, GpuTimelineEvent* out) {
    // With 32,770 events noted, sequences 2 to 32,769 are readable and 1 is refused, as its slot
    // now holds event 32,769.
    if (sequence >= s_total || s_total - sequence > kEvents) return 0;
    if (out) *out = s_ring[sequence % kEvents];
    return 1;
}

const char* gpu_timeline_kind_name(uint8_t kind) {
    static const char* const names[] = {"?",       "vblank",       "disp_start",   "draw_area", "ll_start",
                                        "ll_end",  "present",      "present_skip", "disp_capture", "fill"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "?";
}

}  // extern "C"
