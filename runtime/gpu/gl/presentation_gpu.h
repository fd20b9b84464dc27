// presentation_gpu.h — the presentation GPU provider: code that knows the game's geometry (a game
// module or a mod) replaces the picture the OpenGL renderer would present. It takes snapshots of
// VRAM on the GPU, renders its own triangle lists (presentation_draw.h) into an output surface at
// the internal scale, and registers a provider that the VRAM present asks, frame by frame, whether
// its output shows the frame. Nothing in the runtime installs a provider.
//
// Every entry point takes the GL context first when the render thread owns it. Faults are a 0
// result (or snapshot id 0) and leave the pools and the output untouched.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/gpu/gl/presentation_draw.h"

extern "C" {

// A snapshot of VRAM: a u64 id, 0 = none; ids are never reused.
typedef uint64_t PresentationGpuSnapshot;

// How the triangles naming it (by their state index) are drawn.
struct PresentationDrawState {
    uint64_t snapshot;       // the texels' snapshot (textured states)
    uint32_t flags;          // <= 31: 1 textured, 2 raw, 4 set mask, 8 check mask, 16 dither
    uint32_t texture_window; // <= 0xFFFFF, GP0(E2h) layout
    uint16_t texture_page;   // GP0(E1h) layout
    uint16_t clut_x, clut_y;
    int16_t blend;           // -1 opaque, 0..3 semi-transparency modes
    int16_t area_x0, area_y0, area_x1, area_y1;  // inclusive VRAM bounds
    uint16_t tex_limits[4];  // u min, v min, u max, v max (<= 255)
    uint8_t filter;          // <= 3
    uint8_t reserved[7];
};

// Asked at each VRAM present: the display rectangle, whether the last present showed the same one,
// and the output rectangle (x, y, w, h in VRAM pixels) that shows it; non-zero: the output shows
// this frame.
typedef int (*PresentationGpuProvider)(void* user, int x, int y, int w, int h, int same_rect, int32_t out[4]);
typedef uint64_t (*PresentationGpuPrepare)(void* user, double phase, uint64_t budget_ns);
typedef void (*PresentationGpuSnapshotCallback)(void* user, PresentationGpuSnapshot id);
typedef void (*PresentationGpuShutdown)(void);

void psx_presentation_gpu_set_provider(PresentationGpuProvider provider, void* user);
void psx_presentation_gpu_set_display_rate(PresentationGpuPrepare prepare);
uint64_t psx_presentation_gpu_output_version(void);
int psx_presentation_gpu_output_ready(uint64_t version);
PresentationGpuSnapshot psx_presentation_gpu_snapshot(void);
int psx_presentation_gpu_snapshot_async(PresentationGpuSnapshotCallback callback, void* user);
int psx_presentation_gpu_history_replace_async(PresentationGpuSnapshot old_id, PresentationGpuSnapshotCallback callback,
                                               void* user);
void psx_presentation_gpu_history_set_shutdown(PresentationGpuShutdown callback);
int psx_presentation_gpu_retain(PresentationGpuSnapshot id);
void psx_presentation_gpu_release(PresentationGpuSnapshot id);
// The snapshot's 1024 x 512 words (rows in VRAM order) into out (1 MiB).
int psx_presentation_gpu_snapshot_read_vram(PresentationGpuSnapshot id, uint16_t* out);
int psx_presentation_gpu_render(const PresentationTriangle* triangles, uint32_t count,
                                const PresentationDrawState* states, uint32_t state_count);
// An output rectangle in VRAM pixels as w x h RGBA8 (reduced by nearest sampling above scale 1).
int psx_presentation_gpu_read_rgba(uint8_t* out, uint64_t out_bytes, int x, int y, int w, int h);
// The rectangle at full resolution as an RGB PNG.
int psx_presentation_gpu_write_png(const char* path, int x, int y, int w, int h);
void psx_presentation_gpu_acquire(void);
int psx_presentation_gpu_test_versions(void);

}  // extern "C"

static_assert(sizeof(PresentationDrawState) == 48, "draw states are 48 bytes");

namespace gpu_gl {
// The VRAM present's question to the provider: 1 with the output texture's rectangle when its
// output shows this frame.
int pgpu_present_output(int x, int y, int w, int h, int same_rect, int32_t out[4]);
extern unsigned s_pgpu_color, s_pgpu_fbo;
extern int s_pgpu_scale;
// Runs a capture queued on the render ring (on the render thread) and hands its id to the callback.
void pgpu_exec_capture(const void* payload);
// Captures queued and not yet run (for tests).
int pgpu_pending_captures();
// After a present that showed the provider's output (on the render thread): arms the extra pictures
// of the display-rate path for the display rectangle out of the output, when nothing in the way.
void pgpu_display_arm(const int32_t out[4], int linear, int pin);
// The render thread's tick: prepares, draws and swaps the armed extra picture when its slot comes;
// returns when to be ticked again (0: not needed).
uint64_t presentation_display_tick(uint64_t now_ns);
// Extra pictures armed and submitted so far.
extern std::atomic<uint64_t> s_display_rate_armed, s_display_rate_submitted;
// The renderer is shutting down: the history callback is told while the GL objects still exist.
void pgpu_history_shutdown();
// The renderer's context went: every GL name is forgotten.
void pgpu_forget_gl();
}  // namespace gpu_gl
