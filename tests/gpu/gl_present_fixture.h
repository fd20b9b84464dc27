// gl_present_fixture.h — the OpenGL presentation on a hidden window, for its tests: the swap seam
// replaced with a read of the back buffer (so each test sees exactly the picture that would have
// been shown), the comparison of that picture with an image scaled into a window rectangle, and
// the software readout of a display rectangle.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tests/gpu/gl_fixture.h"

namespace gl_test {

using namespace gpu_gl;

// The back buffer as the swap would show it, top row first, as 0xRRGGBB.
struct Shown {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};
inline Shown g_shown;
inline int g_swaps = 0;

inline void read_back_buffer(SDL_Window* win) {
    ++g_swaps;
    int W = 0, H = 0;
    SDL_GL_GetDrawableSize(win, &W, &H);
    std::vector<uint8_t> rgba(size_t(W) * H * 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    g_shown.w = W;
    g_shown.h = H;
    g_shown.px.assign(size_t(W) * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* p = &rgba[(size_t(H - 1 - y) * W + x) * 4];
            g_shown.px[size_t(y) * W + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
}

inline bool near_rgb(uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > 8) return false;
    return true;
}

// Window pixels that differ from `image` (iw x ih, 0xRRGGBB) scaled into the rectangle (x, y
// top-down, w, h), black outside. The present samples from half a texel inside the picture's edges
// (so that no edge texel is cut), which moves a sample by up to half a texel: a pixel matches the
// texel under it or one beside it.
inline long mismatches(const Shown& s, const std::vector<uint32_t>& image, int iw, int ih, int x, int y, int w, int h) {
    long bad = 0;
    for (int py = 0; py < s.h; ++py)
        for (int px = 0; px < s.w; ++px) {
            const uint32_t got = s.at(px, py);
            bool ok = false;
            if (px >= x && px < x + w && py >= y && py < y + h) {
                const int fx = (px - x) * iw / w, fy = (py - y) * ih / h;
                for (int dy = -1; dy <= 1 && !ok; ++dy)
                    for (int dx = -1; dx <= 1 && !ok; ++dx) {
                        const int sx = std::clamp(fx + dx, 0, iw - 1), sy = std::clamp(fy + dy, 0, ih - 1);
                        ok = near_rgb(got, image[size_t(sy) * iw + sx] & 0xFFFFFF);
                    }
            } else {
                ok = got == 0;
            }
            if (!ok) ++bad;
        }
    return bad;
}

class GlPresentTest : public GlTest {
protected:
    GlSwapSeam saved = g_gl_swap_seam;
    void SetUp() override {
        GlTest::SetUp();
        g_gl_swap_seam.swap = read_back_buffer;
        g_swaps = 0;
        s_aspect_num = 4;
        s_aspect_den = 3;
    }
    void TearDown() override {
        g_gl_swap_seam = saved;
        GlTest::TearDown();
    }
    // A window whose drawable is w x h; false (with the reason) where none can be had.
    bool open_sized(int w, int h) {
        if (!win.open(w, h)) return false;
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(win.window, &dw, &dh);
        if (dw == w && dh == h) return true;
        win.error = "the video driver gives a drawable of " + std::to_string(dw) + " x " + std::to_string(dh);
        win.close();
        return false;
    }
    // The software readout of the display rectangle, as 0xRRGGBB.
    static std::vector<uint32_t> readout(int x, int y, int w, int h) {
        std::vector<uint32_t> out(size_t(w) * h);
        glb_render_display(out.data(), w * 4, x, y, w, h);
        return out;
    }
};

#define GL_PRESENT_WINDOW(w, h)                                                                       \
    do {                                                                                              \
        if (!open_sized(w, h))                                                                        \
            GTEST_SKIP() << "no display for an OpenGL context (" << win.error                         \
                         << "); scripts/test.sh runs these tests under xvfb-run";                     \
    } while (0)

}  // namespace gl_test
