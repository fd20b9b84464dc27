// fmv_hd.h — high-definition replacements of the game's movie frames, as the OpenGL presentation
// asks for them: a 24-bit movie frame, identified by where the guest is in the movie stream, may be
// shown as a replacement frame instead. The presenters reset the match whenever they show something
// else, and the debug server reads the lookup's counters.
//
// LEAST FORM (fmv_hd_least.cpp): no replacement movie is ever loaded, so no frame is found, and the
// counters read as a lookup that was never initialised.
#pragma once

#include <cstdint>

extern "C" {

// Where the guest is in the movie stream when the frame is shown.
struct GpuFmvHdKey {
    uint64_t guest_cycle, guest_frame, timeline_epoch, stream_generation;
    int32_t stream_start_sector, delivered_sector, decode_count;
};
// A replacement frame: RGBA bytes, rows top-down, owned by the lookup until the next call; the
// serial changes whenever the pixels do.
struct GpuFmvHdFrame {
    const uint8_t* rgba;
    int32_t width, height;
    uint64_t serial;
};
// 1 with the replacement of the frame (pixels: 32-bit, blue in the low byte; valid_width as the
// presenter's), 0 when there is none.
int gpu_fmv_hd_lookup(const uint32_t* pixels, int width, int height, int valid_width, const GpuFmvHdKey* key,
                      GpuFmvHdFrame* out);
void gpu_fmv_hd_reset_tracking(void);
// The lookup's state as JSON members (no braces), cut to size.
void gpu_fmv_hd_debug_json(char* buf, int size);

}  // extern "C"
