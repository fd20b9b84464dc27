// fmv_hd.h — high-definition replacements of the game's movie frames, as the OpenGL presentation
// asks for them: the presented 24-bit movie picture is recognised by a small luma signature among
// the signatures indexed for each HD movie, and the matching HD frame (decoded ahead by six worker
// threads named "psx-fmv-hd") is handed back to be shown instead.
//
// Movies live in the folder `PSX_FMV_HD_DIR` ("0" switches the feature off) or "fmv_hd" beside the
// program: "liste.txt" names up to 16 movie folders, each holding "index.bin" (magic "FMVHD003";
// "FMVHD002" only with `PSX_FMV_HD_LEGACY`=1) and "frames/%06d.jpg" or ".png". The folder is read on
// the first lookup; nothing is ever printed. The presenters reset the match whenever they show
// something else, the OpenGL renderer shuts the module down with itself, and the debug server reads
// the lookup's counters. Lookups, resets and shutdown come from the presenting thread.
#pragma once

#include <cstdint>

extern "C" {

// Where the guest is in the movie stream when the frame is shown. The epoch grows at every state
// or rollback load; the stream's start sector and the sector last delivered place the movie on the
// disc; the decode count is the MDEC's count of decoded frames.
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
// 1 with the replacement of the frame, 0 when there is none. pixels: 0x00RRGGBB, `width` per row
// (1 to 16384), `height` rows (1 to 16384); `valid_width` is the width in use (below 1, or not below
// `width`: all of it). The first call reads the movie folder.
int gpu_fmv_hd_lookup(const uint32_t* pixels, int width, int height, int valid_width, const GpuFmvHdKey* key,
                      GpuFmvHdFrame* out);
// Forgets the movie and frame being followed.
void gpu_fmv_hd_reset_tracking(void);
// The counters; null pointers are skipped.
void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses);
// The lookup's state as JSON members (no braces), cut to size; the length the members need.
int gpu_fmv_hd_debug_json(char* buf, int size);
// Stops the workers and frees every movie and frame; the next lookup reads the folder again.
void gpu_fmv_hd_shutdown(void);
// For tests: the frames queued for a worker or being read by one now.
int gpu_fmv_hd_loads_pending_for_test(void);

}  // extern "C"
