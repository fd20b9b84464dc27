// psx_video_timing.cpp — the video standard and its published frame timing (see psx_video_timing.h).
#include "runtime/core/psx_video_timing.h"

#include "runtime/core/psx_cycles.h"

namespace {

struct VideoStandard {
    uint32_t lines_per_frame;
    uint32_t cycles_per_line;
    uint32_t cycles_per_frame;
};
constexpr VideoStandard kNtsc = {263, 2146, 564480};
constexpr VideoStandard kPal = {314, 2157, 677376};

bool s_pal = false;
uint32_t s_generation = 0;

}  // namespace

extern "C" {

uint32_t g_psx_lines_per_frame = kNtsc.lines_per_frame;
uint32_t g_psx_hblank_cycles = kNtsc.cycles_per_line;
uint32_t g_psx_vblank_cycles = kNtsc.cycles_per_frame;

int psx_video_timing_set_pal(int pal) {
    const bool want = pal != 0;
    if (want == s_pal) return 0;
    s_pal = want;
    const VideoStandard& v = want ? kPal : kNtsc;
    g_psx_lines_per_frame = v.lines_per_frame;
    g_psx_hblank_cycles = v.cycles_per_line;
    g_psx_vblank_cycles = v.cycles_per_frame;
    ++s_generation;
    psx_devices_horizon_touch();  // the VBlank distance moved, also when the host set the standard
    return 1;
}

bool psx_video_timing_is_pal(void) { return s_pal; }

uint32_t psx_video_timing_generation(void) { return s_generation; }

}  // extern "C"
