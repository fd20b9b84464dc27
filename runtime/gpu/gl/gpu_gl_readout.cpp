// gpu_gl_readout.cpp — the display readouts of the OpenGL backend table and the debugging peek at
// the GPU copy.
//
// The readouts never read the surface: they make the CPU copy current and convert it with the
// software rasteriser's readout, so they show exactly what the software renderer would for the CPU
// copy in every authority mode. The peek returns the raw texture's words freshly packed from the
// surface (from the CPU copy in HD texture mode).
#include "runtime/gpu/gl/gpu_gl_internal.h"

using namespace gpu_gl;

namespace {

void readout_prepare() {
    if (!s_raster_ok) return;
    depth24_upload_policy();
    ensure_cpu();
}

}  // namespace

extern "C" {

int glb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    readout_prepare();
    return sw_render_display(dst, pitch, x, y, w, h);
}

int glb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    readout_prepare();
    return sw_render_display_hires(dst, pitch, x, y, w, h);
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dst) {
    gl_rth_acquire("fbo_peek");
    if (!s_raster_ok || !s_ctx || !dst || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > kVramW || y + h > kVramH)
        return 0;
    // Pending draws and uploads reach the surface first, so the words are what was last drawn.
    flush_batches(kSiteReadback);
    flush_uploads_if_any();
    rect_add(&s_pack_dirty, x, y, x + w - 1, y + h - 1);
    pack_flush();
    coh_record(kCohPeek, x, y, x + w - 1, y + h - 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, dst);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return 1;
}

int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* dst) {
    // Nothing records for a render thread yet, so the read is always made at once.
    return gl_renderer_fbo_peek(x, y, w, h, dst);
}

}  // extern "C"
