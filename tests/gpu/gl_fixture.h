// gl_fixture.h — the OpenGL renderer on a hidden window over a VRAM buffer the test owns, with the
// helpers the OpenGL tests share: a VRAM pattern, the GPU copy read whole, the journal since a
// point, the surface's pixels and stencil, and the display modes of the GPU command processor.
//
// Each test that needs a context opens its own window (CTest runs every test in its own process);
// without a display the test is skipped with the reason. The renderer's module state that outlives a context (modes,
// mask bits, the device seam, the requested scale) is put back before and after every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/netplay/netplay_hooks.h"
#include "tests/gpu/gl_window.h"
#include "tests/gpu/vram_images.h"

namespace gl_test {

using namespace vram_test;

// Random words, a quarter of them with the mask bit.
inline Vram pattern(uint32_t seed) {
    std::mt19937 rng(seed);
    Vram v(size_t{kW} * kH);
    for (uint16_t& p : v) p = static_cast<uint16_t>((rng() & 0x7FFF) | ((rng() & 3) == 0 ? 0x8000 : 0));
    return v;
}

inline void reset_module_state() {
    using namespace gpu_gl;
    g_gl_device_seam = GlDeviceSeam{};
    s_cpu_auth_dual = s_hd_native_authority = s_hd_authority_pending = s_depth24_skip_up = 0;
    g_gl.mask_set = g_gl.mask_check = 0;
    // Drawing settings and renderer switches back to their start values.
    g_gl.tex_filter = g_gl.dither_bit = g_gl.semi_en = g_gl.semi_mode = 0;
    g_gl.tw_mask_x = g_gl.tw_mask_y = g_gl.tw_off_x = g_gl.tw_off_y = 0;
    g_gl.mod_r = g_gl.mod_g = g_gl.mod_b = 128;
    g_gl.mod_raw = 0;
    g_gl.area_x1 = g_gl.area_y1 = 0;
    g_gl.area_x2 = kW - 1;
    g_gl.area_y2 = kH - 1;
    g_gl.pc_valid = g_gl.pq_valid = g_gl.pz_valid = g_gl.projected_uv_valid = 0;
    // The next triangle's precise positions and perspective weights reach the software renderer
    // too, whose scene tests would otherwise draw with the last ones a test set.
    sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    s_accurate_blend = 1;
    s_dither_mode = 1;
    s_tex_aniso = 1;
    s_tex_lod = s_twin_batching = 0;
    s_pgxp_depth = s_pgxp_cpersp = s_pgxp_seam = s_pgxp_render_wanted = 0;
    s_wide_fast = 1;
    s_ws_ablate = 0;
    s_pass_active = 0;
    s_fb_n = s_tb_n = 0;
    s_tex_plain_builds = true;
    s_fill_tex_clear = true;
    g_psx_netplay_session_active = 0;
    glb_set_scale(1);
    set_display(0, 0, false);
}

// How often a flush site was counted in one half of the site table (flat: non-zero).
inline uint64_t site_count(int flat, int site) {
    int32_t sites[128];
    uint64_t counts[128];
    const int n = gl_renderer_batch_sites(flat, sites, counts, 128);
    for (int i = 0; i < n; ++i)
        if (sites[i] == site) return counts[i];
    return 0;
}

struct Event {
    int kind, x0, y0, x1, y1;
    bool operator==(const Event&) const = default;
};

inline std::vector<Event> journal_since(uint64_t first) {
    std::vector<Event> out;
    for (uint64_t i = first; i < gl_renderer_coh_total(); ++i) {
        CohEvent e{};
        if (gl_renderer_coh_get(i, &e)) out.push_back({e.kind, e.x0, e.y0, e.x1, e.y1});
    }
    return out;
}

class GlTest : public ::testing::Test {
protected:
    GlWindow win;
    Vram vram = Vram(size_t{kW} * kH);

    void SetUp() override { reset_module_state(); }
    void TearDown() override {
        gl_renderer_shutdown();
        win.close();
        reset_module_state();
        sw_renderer_rebind_vram(nullptr);
    }

    // Binds the test's VRAM and makes the context at the scale; 1 when ready.
    int start(int scale) {
        glb_init(vram.data());
        glb_set_scale(scale);
        return gl_renderer_init_context(win.window);
    }

    // The GPU copy, packed to 16-bit words.
    static Vram peek_all() {
        Vram out(size_t{kW} * kH);
        EXPECT_EQ(gl_renderer_fbo_peek(0, 0, kW, kH, out.data()), 1);
        return out;
    }

    // One pixel of the internal-resolution surface (RGBA8) and its stencil byte, at surface
    // coordinates.
    static uint32_t surface_rgba(int x, int y) {
        return read_one<uint32_t>(gpu_gl::s_hr_fbo, x, y, GL_RGBA, GL_UNSIGNED_BYTE);
    }
    static int surface_stencil(int x, int y) {
        return read_one<uint8_t>(gpu_gl::s_hr_fbo, x, y, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE);
    }
    // One word of the raw 16-bit texture as it stands (no pack).
    static uint16_t raw_word(int x, int y) {
        return read_one<uint16_t>(gpu_gl::s_raw_fbo, x, y, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    }
    template <class T>
    static T read_one(GLuint fbo, int x, int y, GLenum format, GLenum type) {
        using namespace gpu_gl;
        T v{};
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, format, type, &v);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return v;
    }
};

// Opens the test's window, or skips the test when no display can be reached.
// Whether SDL runs on its display-less driver (no DISPLAY): its windows are drawables in memory,
// with no second context for a present thread and no resize a window manager answers.
inline bool display_less() {
    const char* d = SDL_GetCurrentVideoDriver();
    return d && (std::strcmp(d, "offscreen") == 0 || std::strcmp(d, "dummy") == 0);
}

#define GL_TEST_WINDOW()                                                                                \
    do {                                                                                                \
        if (!win.open())                                                                                \
            GTEST_SKIP() << "no display for an OpenGL context (" << win.error                           \
                         << "); scripts/test.sh runs these tests under xvfb-run";                       \
    } while (0)

}  // namespace gl_test
