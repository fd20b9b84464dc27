// gpu_gl_renderer.h — the OpenGL renderer: VRAM at an internal resolution on the GPU, beside the
// software rasteriser's exact CPU copy.
//
// It makes a GL 3.3 core context on the game window (gl_renderer_init_context) with its entry
// points, its VRAM surfaces (RGBA8 colour whose alpha is the mask bit, with depth and stencil; a raw
// 16-bit image; an upload staging texture; a copy scratch) and its seven programs, and keeps the two
// copies of VRAM coherent: CPU-side writes land in the CPU copy and are queued for upload; fills and
// copies are drawn on the GPU (and by the software rasteriser while the CPU copy is authoritative:
// netplay dual raster, HD texture replacement, 24-bit display); reads and display readouts answer
// from the CPU copy after reading back what only the GPU holds. Every GPU-side change is noted in a
// coherence journal that also marks 16 x 16 presentation blocks dirty.
//
// Callers: the start-up sequence (init, shutdown), the drawing front through the glb_* slots of the
// backend table, the frame loop and the machine-state code (sync, restage, upload flush), the
// texture-replacement front (HD texture mode), the debug server (journal, peek). Everything runs on
// the thread that holds the GL context; the gl_renderer_* entry points take it from the render
// thread first when that thread runs. Nothing here throws: results are 1/0 or counts, and every
// GPU-side step is skipped while the pipeline is not ready (the backend then behaves as the software
// rasteriser).
#pragma once

#include <cstdint>

struct SDL_Window;

extern "C" {

// One coherence-journal event: the frame counter's low 32 bits, the kind (1 flush, 2 fill, 3 copy
// source, 4 copy, 5 draw, 6 pack, 7 ensure, 8 present, 9 upload, 10 peek, 11 diff) and the
// inclusive rectangle exactly as recorded (not clamped).
struct CohEvent {
    uint32_t frame;
    uint8_t kind;
    int16_t x0, y0, x1, y1;
};

// --- Context -------------------------------------------------------------------------------------
// 1 when the backend is ready on the window (the context stays current on this thread); 0 when not,
// and then no context exists (the caller selects the software renderer). May be called again after
// gl_renderer_shutdown.
int gl_renderer_init_context(SDL_Window* window);
// Makes the CPU copy current, destroys the context and resets the module state; safe to call with
// no context (then it makes no GL call).
void gl_renderer_shutdown(void);

// --- Backend slots (direct form) -----------------------------------------------------------------
int glb_init(uint16_t* vram);  // binds the CPU copy and resets the software rasteriser with it
void glb_set_scale(int scale); // the requested internal scale 1..32, sized at the next init
int glb_scale(void);           // the scale the picture is produced at
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour);
void glb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void glb_vram_write(int x, int y, uint16_t value);
uint16_t glb_vram_read(int x, int y);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
int glb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);
// Slot 45: the display mode changed (enters or leaves the 24-bit display policy).
void glb_display_mode_changed(void);

// --- Coherence -----------------------------------------------------------------------------------
void gl_renderer_sync_cpu(void);
// Netplay dual raster: the CPU copy authoritative, the GPU copy drawn for presentation only.
int gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
// Rebuilds the GPU copy from the CPU copy after the latter was replaced wholesale.
void gl_renderer_restage_vram_after_savestate(void);
// Texture replacement on (non-zero) or off: the CPU copy is authoritative while it is on.
void gl_renderer_set_hd_texture_mode(int mode);
void gl_renderer_flush_cpu_uploads(void);
uint64_t gl_renderer_coh_total(void);
// 1 and the event when index is among the last 65,536 recorded, else 0.
int gl_renderer_coh_get(uint64_t index, CohEvent* out);
// 1 when any 16 x 16 presentation block the rectangle touches is marked dirty.
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);

// --- Readout -------------------------------------------------------------------------------------
// The packed 16-bit words of the GPU copy (w per row); 0 outside VRAM, for sizes <= 0, a null
// destination or without a ready pipeline.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dst);
// The same read for callers that must not stall: 1 when it was done or queued, 0 when refused as the
// peek refuses. While the render thread records, the read is queued and done when the thread
// reaches it, so dst must stay alive until the ring has been drained past it; otherwise it is done
// at once.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* dst);

}  // extern "C"
