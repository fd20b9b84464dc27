// gpu_gl_coherence.cpp — which copy of VRAM is authoritative when, and how the two are reconciled.
//
// The CPU copy (the software rasteriser's array) answers every read of VRAM by the machine; the GPU
// copy (surface and raw texture) receives fills, copies and primitives. While the GPU copy is
// authoritative, GPU-side writes are remembered as a dirty box that the readback copies into the CPU
// copy before anyone reads it. In the CPU-authoritative modes (netplay dual raster, HD texture
// replacement, 24-bit display) the software rasteriser draws every write too, and nothing is read
// back. Here: the dirty records, the readback, the 24-bit display policy, restaging after a state
// load, the mode switches, and the coherence journal with the presentation-dirty blocks it marks.
#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/netplay/netplay_hooks.h"

namespace gpu_gl {

int s_cpu_auth_dual = 0, s_hd_native_authority = 0, s_hd_authority_pending = 0, s_depth24_skip_up = 0;
DirtyRect s_d24_skip_fb{};
int s_gpu_dirty = 0;
DirtyRect s_cpu_dirty{};
uint64_t s_present_dirty[32];
uint64_t s_probe_dirty_marks = 0;
CohEvent s_coh_ring[kJournalSize];
uint64_t s_coh_seq = 0;

void rect_add(DirtyRect* r, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    if (x1 < x0 || y1 < y0) return;
    if (!r->valid) {
        *r = DirtyRect{x0, y0, x1, y1, 1};
        return;
    }
    r->x0 = std::min(r->x0, x0);
    r->y0 = std::min(r->y0, y0);
    r->x1 = std::max(r->x1, x1);
    r->y1 = std::max(r->y1, y1);
}

namespace {

// The bits of the 16-pixel block columns that columns x0..x1 (inside VRAM) touch.
uint64_t block_mask(int x0, int x1) { return (~0ull >> (63 - (x1 >> 4))) & (~0ull << (x0 >> 4)); }

}  // namespace

void present_dirty_mark(int x0, int y0, int x1, int y1) {
    const uint64_t mask = block_mask(x0, x1);
    for (int r = y0 >> 4; r <= (y1 >> 4); ++r) s_present_dirty[r] |= mask;
    ++s_probe_dirty_marks;
}

void coh_record(int kind, int x0, int y0, int x1, int y1) {
    CohEvent& e = s_coh_ring[s_coh_seq % kJournalSize];
    e.frame = static_cast<uint32_t>(frame_count_now());
    e.kind = static_cast<uint8_t>(kind);
    e.x0 = static_cast<int16_t>(x0);
    e.y0 = static_cast<int16_t>(y0);
    e.x1 = static_cast<int16_t>(x1);
    e.y1 = static_cast<int16_t>(y1);
    ++s_coh_seq;
    if (kind != kCohFlush && kind != kCohFill && kind != kCohCopy && kind != kCohDraw) return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    if (x1 < x0 || y1 < y0) return;
    present_dirty_mark(x0, y0, x1, y1);
}

void note_gpu_write(int x0, int y0, int x1, int y1) {
    rect_add(&s_pack_dirty, x0, y0, x1, y1);
    if (cpu_authoritative()) return;
    rect_add(&s_cpu_dirty, x0, y0, x1, y1);
    s_gpu_dirty = 1;
}

namespace {

void drop_gpu_dirty() {
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
}

void readback() {
    if (cpu_authoritative() || psx_netplay_active() || !g_gl.vram) {
        // The CPU copy is the truth (or must stay deterministic under netplay): nothing is read.
        drop_gpu_dirty();
        return;
    }
    flush_batches(kSiteReadback);
    flush_uploads_if_any();
    if (s_pack_dirty.valid) pack_flush();
    int x = 0, y = 0, w = kVramW, h = kVramH;
    if (s_cpu_dirty.valid) {
        x = s_cpu_dirty.x0;
        y = s_cpu_dirty.y0;
        w = s_cpu_dirty.x1 - x + 1;
        h = s_cpu_dirty.y1 - y + 1;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, kVramW);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, g_gl.vram + size_t(y) * kVramW + x);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The rows just read may differ from what the CPU copy held; captures that copy dirty rows must
    // see them.
    gpu_vram_dirty_mark_rows(y, h);
    drop_gpu_dirty();
    coh_record(kCohEnsure, x, y, x + w - 1, y + h - 1);
}

}  // namespace

void ensure_cpu() {
    if (!s_raster_ok || !s_gpu_dirty) return;
    if (on_render_thread()) return;
    readback();
}

void ensure_cpu_here() {
    if (!s_raster_ok || !s_gpu_dirty) return;
    readback();
}

void depth24_mark_scanout_band() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int x0 = info.display_x & 0x3FF, y0 = info.display_y & 0x1FF;
    // A 24-bit pixel is one and a half 16-bit words.
    const int bw = std::max(8, (3 * info.width + 1) / 2), bh = std::max(1, int(info.height));
    rect_add(&s_d24_skip_fb, x0, y0, std::min(kVramW - 1, x0 + bw - 1), std::min(kVramH - 1, y0 + bh - 1));
}

void depth24_upload_policy() {
    if (!s_raster_ok) return;
    if (!on_render_thread() && gpu_display_is_depth24()) {
        if (!s_depth24_skip_up) {
            // Uploads queued before the mode change were issued for the GPU copy: they go there now
            // rather than being dropped, so the GPU copy keeps every word written before 24-bit mode.
            if (s_up_nrects) {
                flush_batches(kSiteDepth24);
                flush_cpu_upload();
            }
            ensure_cpu();
            s_up_nrects = 0;
            s_d24_skip_fb.valid = 0;
        }
        s_depth24_skip_up = 1;
        return;
    }
    if (!s_depth24_skip_up) return;
    s_depth24_skip_up = 0;
    if (s_d24_skip_fb.valid) {
        // The scan-out band (with any frame reaching past it) held words the GPU copy never
        // received. The CPU copy has the console's words there (it was authoritative all along), so
        // the band is uploaded from it: clearing it would show black, and a later readback would
        // carry that black into the CPU copy that save states and netplay read.
        flush_batches(kSiteDepth24);
        const DirtyRect band = s_d24_skip_fb;
        s_d24_skip_fb.valid = 0;
        const int x0 = std::max(band.x0, 0), y0 = std::max(band.y0, 0);
        const int x1 = std::min(band.x1, kVramW - 1), y1 = std::min(band.y1, kVramH - 1);
        if (x0 <= x1 && y0 <= y1) {
            up_add(x0, y0, x1, y1);
            present_dirty_mark(x0, y0, x1, y1);
        }
    }
    flush_uploads_if_any();
    gpu_depth24_upload_span_reset();
    if (s_rth_on && !on_render_thread()) gl_rth_acquire("invalidate_present");
    present_invalidate();
}

void restage_vram() {
    if (!s_raster_ok || !g_gl.vram) return;
    s_up_nrects = 0;
    s_d24_skip_fb.valid = 0;
    s_depth24_skip_up = 0;
    up_add(0, 0, kVramW - 1, kVramH - 1);
    flush_cpu_upload();
    if (!on_render_thread() && gpu_display_is_depth24()) {
        s_depth24_skip_up = 1;
        if (gpu_display_is_depth24()) depth24_mark_scanout_band();
    }
    if (s_cpu_auth_dual || s_hd_native_authority) drop_gpu_dirty();
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

void glb_display_mode_changed(void) { depth24_upload_policy(); }

void gl_renderer_sync_cpu(void) {
    gl_rth_acquire("sync_cpu");
    ensure_cpu();
}

int gl_renderer_set_cpu_auth_dual(int on) {
    gl_rth_acquire("set_cpu_auth_dual");
    s_cpu_auth_dual = on ? 1 : 0;
    if (s_cpu_auth_dual) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
    }
    return s_cpu_auth_dual;
}

int gl_renderer_cpu_auth_dual(void) { return s_cpu_auth_dual; }

void gl_renderer_restage_vram_after_savestate(void) {
    gl_rth_acquire("restage_vram_after_savestate");
    gpu_hd_textures_restage();
    restage_vram();
}

void gl_renderer_set_hd_texture_mode(int mode) {
    gl_rth_acquire("set_hd_texture_mode");
    s_hd_authority_pending = 0;
    const int on = mode != 0 ? 1 : 0;
    if (on == s_hd_native_authority) return;
    if (s_raster_ok) {
        flush_batches(kSiteHdMode);
        flush_uploads_if_any();
        // Entering: pending GPU results reach the CPU copy once more, in the old mode. Leaving: the
        // GPU copy becomes the CPU copy, which was authoritative, and the texture front recognises
        // it again as after a state load.
        if (on) ensure_cpu();
        else gl_renderer_restage_vram_after_savestate();
    }
    s_hd_native_authority = on;
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
    if (on) {
        s_selected_bank_tex = 0;  // banks are refused in HD texture mode
        s_selected_bank_live_clut = 0;
    }
}

uint64_t gl_renderer_coh_total(void) {
    gl_rth_acquire("coh_total");
    return s_coh_seq;
}

int gl_renderer_coh_get(uint64_t index, CohEvent* out) {
    gl_rth_acquire("coh_get");
    if (!out || index >= s_coh_seq || s_coh_seq - index > kJournalSize) return 0;
    *out = s_coh_ring[index % kJournalSize];
    return 1;
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    if (!s_raster_ok || w <= 0 || h <= 0) return 0;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w - 1, kVramW - 1), y1 = std::min(y + h - 1, kVramH - 1);
    if (x1 < x0 || y1 < y0) return 0;
    const uint64_t mask = block_mask(x0, x1);
    for (int r = y0 >> 4; r <= (y1 >> 4); ++r)
        if (s_present_dirty[r] & mask) return 1;
    return 0;
}

}  // extern "C"
