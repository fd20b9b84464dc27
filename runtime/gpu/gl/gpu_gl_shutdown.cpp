// gpu_gl_shutdown.cpp — the end of the OpenGL backend: the CPU copy brought up to date, the
// context destroyed (which releases the programs, surfaces and vertex arrays with it), and the
// module state reset so that the software renderer can take over and a later init starts clean.
// Safe without a context (after a failed init, or a second time): every GL call is guarded.
#include <cstdlib>

#include "runtime/devices/gte.h"
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/gpu_gl_openxr.h"
#include "runtime/gpu/gl/presentation_gpu.h"
#include "runtime/gpu/gl/psx_openxr.h"
#include "runtime/gpu/textures/fmv_hd.h"
#include "runtime/platform/sdl_video.h"

using namespace gpu_gl;

extern "C" void gl_renderer_shutdown(void) {
    // The render thread gives the context back (and the present thread ends with it) first.
    gl_renderer_render_thread_stop();
    // Queued primitives are drawn first: they belong to the picture the readback below keeps.
    if (s_raster_ok) flush_batches(kSiteShutdownFlush);
    texbank_release_all(s_ctx != nullptr);
    pass_release();
    openxr_gl_release();
    psx_openxr_shutdown();
    pgpu_history_shutdown();  // a provider keeps what it needs of its history while the GL objects exist
    if (s_ctx) {
        // The GPU copy may hold pixels the CPU copy lacks; they are read before the context goes.
        ensure_cpu();
        // A timing query left running (frame tracing's scene query) is ended before its context
        // goes: the driver does not expect a context destroyed under an active query.
        if (s_pf_scene_active) p_glEndQuery(GL_TIME_ELAPSED);
        s_pf_scene_active = 0;
        if (s_raw_pbo) p_glDeleteBuffers(1, &s_raw_pbo);
        psx_sdl_gl_destroy_context(s_ctx);
        s_ctx = nullptr;
        s_rec_tex = 0;  // released with the context, as are the row buffers
        s_row_buf[0] = s_row_buf[1] = s_row_tex[0] = s_row_tex[1] = 0;
    }
    s_raw_pbo = 0;
    std::free(s_conv);
    s_conv = nullptr;
    s_raster_ok = 0;
    s_present_w = s_present_h = 0;
    // The context took the presentation's textures with it.
    s_hold_kind = 0;
    s_hold_tex = s_hold_fbo = 0;
    s_hold_tw = s_hold_th = 0;
    s_bezel_tex = 0;
    present_programs_forget();
    pfx_forget_gl();
    pgpu_forget_gl();
    s_osd_tex = 0;
    s_osd_tw = s_osd_th = 0;
    s_fmvhd_tex = 0;
    s_fmvhd_w = s_fmvhd_h = 0;
    gpu_fmv_hd_shutdown();  // its decode workers and cached frames go with the renderer
    wide_reset_state();  // the surfaces and the feedback program went with the context
    hiw_free_all(false);  // so did the window tiles and their scratch
    s_last_present_path = -1;
    s_force_present_remaining = 0;  // a later context starts with nothing presented and nothing forced
    local_pair_split_take();        // nor a picture split into two views: a held one is split afresh
    s_depth24_skip_up = 0;
    s_d24_skip_fb.valid = 0;
    gte_postfx_projection_enable(0);
}
