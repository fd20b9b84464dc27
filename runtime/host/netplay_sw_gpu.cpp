// netplay_sw_gpu.cpp — the GPU arrangement of a netplay match (see netplay_admission.h): the
// software rasteriser's copy of VRAM is what every peer simulates and compares, so it becomes the
// authority. A renderer with a dual raster (OpenGL) may still present, drawing its own copy at the
// chosen scale from the same commands; another presenter (Vulkan) is left for the software
// presenter. Main thread.
#include <algorithm>
#include <cstdio>

#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/host/command_line.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/game_window.h"
#include "runtime/host/netplay_admission.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/startup.h"
#include "runtime/host/sw_present.h"

namespace {

int dual_factor() { return std::clamp(g_video_scale, 1, 32); }

void setup_dual_raster() {
    // The CPU copy must hold what the renderer drew so far before it becomes the authority.
    if (gr_offers(GPU_SLOT(dual_raster)) && !gr_dual_raster()) gr_sync_cpu_vram();
    const int factor = dual_factor();
    gr_set_backend(GR_BACKEND_OPENGL);
    gr_set_dual_raster(1);
    gr_set_scale(factor);
    g_gl_fbo_present = 1;
    s_netplay_gl_present = 1;
    s_netplay_sim_native_scale = 1;
    gr_restage_vram();
    gr_present_invalidate();
    s_netplay_sw_gpu_locked = 1;
    latency_ring_set_backend("opengl");
    std::fprintf(stderr, "vessik: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n",
                 factor);
}

// A presenter without a dual raster cannot follow the software authority: its VRAM comes back to
// the CPU copy and its context goes (both are no-ops once it is gone).
void leave_presenter() {
    gr_sync_cpu_vram();
    gr_close_context();
}

void setup_software() {
    g_gl_fbo_present = 0;
    gr_set_dual_raster(0);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_scale(1);
    s_netplay_sim_native_scale = 1;
    s_netplay_gl_present = 0;
    // A headless run presents nothing through SDL: its frames go to captures only.
    if (!g_headless && ensure_sw_sdl_present() != 0) {
        std::fprintf(stderr,
                     "vessik: netplay SW GPU forced but present path failed (expect black/empty window — will "
                     "retry)\n");
        return;
    }
    s_netplay_sw_gpu_locked = 1;
    latency_ring_set_backend("software");
    std::fprintf(stderr, "vessik: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
}

}  // namespace

extern "C" void psx_frontend_netplay_force_sw_gpu(void) {
    sw_set_faithful_authority(1);
    // The window's presenter keeps drawing beside the software authority when it has a dual raster.
    const bool gl = game_window_presenter() && gr_offers(GPU_SLOT(set_dual_raster));
    if (!s_netplay_sw_gpu_locked) {
        if (gl) {
            setup_dual_raster();
        } else {
            if (game_window_presenter()) leave_presenter();
            setup_software();
        }
        std::fflush(stderr);
        return;
    }
    // Locked: only re-assert what a later reset or settings change may have undone.
    if (gl && g_gl_fbo_present) {
        if (!gr_dual_raster()) {
            setup_dual_raster();
        } else {
            gr_set_scale(dual_factor());
        }
    } else if (gl) {
        gr_set_scale(1);
    } else {
        leave_presenter();
        if (g_headless || (sdl_renderer && sdl_texture && sdl_pixel_buf)) gr_set_scale(1);
        else setup_software();
    }
    s_netplay_sim_native_scale = 1;
    std::fflush(stderr);
}
