// gpu_gl_rth.cpp — the OpenGL renderer's side of the render-thread hand-over: whether the render
// thread runs for OpenGL, the two CPU copies of VRAM while it does, and the take-over that every
// gl_renderer_* entry point makes before it touches GL from another thread.
//
// While the render thread runs it owns the context and draws the software halves into its private
// copy; a thread that takes the context over works on the public copy, which in HD texture mode
// (where the software rasteriser is authoritative) first receives the private copy's pixels.
#include <cstring>

#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/render_thread.h"
#include "runtime/gpu/textures/hd_textures.h"

namespace gpu_gl {

int s_rth_on = 0;
uint16_t* s_rth_vram_pub = nullptr;
uint16_t* s_rth_vram_priv = nullptr;

bool on_render_thread() { return s_rth_on && rt_on_render_thread(); }

void gl_rth_acquire(const char* name) {
    if (!s_rth_on || rt_on_render_thread() || rt_held()) return;
    rt_acquire(name);
    if (s_hd_native_authority && s_rth_vram_pub && s_rth_vram_priv)
        std::memcpy(s_rth_vram_pub, s_rth_vram_priv, size_t{kVramW} * kVramH * sizeof(uint16_t));
    s_vram = s_rth_vram_pub;
    sw_renderer_rebind_vram(s_vram);
    gpu_hd_textures_bind_vram(s_vram);
}

}  // namespace gpu_gl
