// gpu_gl_swap.cpp — the end of every OpenGL present: the picture handed to the VR layer while a
// module shows it there, the on-screen display drawn over the picture, the window shots, the
// capture readback, and the swap, with the swap interval and the rule that turns the driver's
// vsync off after swaps that block for more than 250 ms three times (a driver that cannot keep its
// vsync would otherwise stall the game for good). The swap call and its clock go through a seam so
// that tests can make swaps slow.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/gpu_gl_openxr.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/render_thread.h"
#include "runtime/ui/capture.h"
#include "runtime/ui/osd.h"

namespace gpu_gl {

namespace {

void sdl_swap(SDL_Window* w) { SDL_GL_SwapWindow(w); }
uint64_t sdl_ticks() { return SDL_GetPerformanceCounter(); }
uint64_t sdl_freq() { return SDL_GetPerformanceFrequency(); }
int sdl_set_interval(int n) { return SDL_GL_SetSwapInterval(n); }

std::atomic<uint32_t> s_present_slow_count{0};
std::atomic<int> s_present_vsync_disabled{0};
std::atomic<uint64_t> s_swaps_total{0};
std::atomic<uint64_t> s_swap_gap_ms[64];
int s_swap_timing = -1;
uint64_t s_swap_last_tick = 0;
std::vector<uint8_t> s_cap_rows, s_cap_flip;

}  // namespace

GlSwapSeam g_gl_swap_seam{sdl_swap, sdl_ticks, sdl_freq, sdl_set_interval};

void gl_window_swap() {
    const uint64_t t0 = g_gl_swap_seam.ticks();
    g_gl_swap_seam.swap(s_win);
    psx_video_telemetry_present(1);
    const uint64_t t1 = g_gl_swap_seam.ticks(), freq = g_gl_swap_seam.freq();
    if (t1 >= t0 && freq && !s_present_vsync_disabled.load() && s_swap_interval != 0 &&
        (t1 - t0) * 1000 / freq > 250) {
        const uint32_t n = ++s_present_slow_count;
        if (n > 2 && g_gl_swap_seam.set_interval(0) == 0) {
            s_present_vsync_disabled = 1;
            std::fprintf(stderr, "vessik: OpenGL swap blocked repeatedly; disabled driver vsync\n");
        }
    }
    if (s_swap_timing < 0) s_swap_timing = vessik_env_record().gpu.present_timing.on ? 1 : 0;
    if (s_swap_timing && freq) {
        if (s_swap_last_tick && t1 >= s_swap_last_tick) {
            const uint64_t ms = (t1 - s_swap_last_tick) * 1000 / freq;
            ++s_swap_gap_ms[ms > 63 ? 63 : ms];
        }
        s_swap_last_tick = t1;
    }
}

// The shown picture handed to the frame capture, top row first. A frame that cannot be buffered
// is reported to the capture, which then fails the run rather than repeat the previous picture.
static void capture_readback(int W, int H) {
    const size_t bytes = size_t(W) * size_t(H) * 3;
    try {
        if (s_cap_rows.size() != bytes) {
            s_cap_rows.resize(bytes);
            s_cap_flip.resize(bytes);
        }
    } catch (...) {
        s_cap_rows.clear();
        s_cap_flip.clear();
        psx_capture_store_failed("the picture could not be buffered");
        return;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, s_cap_rows.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const size_t row = size_t(W) * 3;
    for (int y = 0; y < H; ++y)
        std::memcpy(s_cap_flip.data() + size_t(y) * row, s_cap_rows.data() + size_t(H - 1 - y) * row, row);
    psx_capture_store_frame(s_cap_flip.data(), W, H);
}

}  // namespace gpu_gl

using namespace gpu_gl;

void gpu_gl::gl_swap_with_osd() {
    int W = 0, H = 0;
    present_drawable_size(&W, &H);
    openxr_native_handoff(W, H);  // the picture without the on-screen display
    osd_pass(osd_frame_gather(), W, H);
    if (!on_render_thread()) host_osd_present_done();
    present_shots_at_swap(W, H);
    if (psx_capture_wants_readback() && W >= 1 && H >= 1) capture_readback(W, H);
    ++s_swaps_total;
    const uint64_t t0 = rt_on_render_thread() ? rt_now_ns() : 0;
    const uint64_t swap_t0 = SDL_GetPerformanceCounter();
    if (s_pt_on)
        gl_present_swap();
    else
        gl_window_swap();
    dyn_ledger_note_swap(SDL_GetPerformanceCounter() - swap_t0);
    // The render thread's frame measurement leaves its swaps out.
    if (t0) s_rthf_swap_ns += rt_now_ns() - t0;
}

extern "C" {

void gl_renderer_set_swap_interval(int interval) {
    gl_rth_acquire("set_swap_interval");
    if (s_present_vsync_disabled.load()) interval = 0;
    s_swap_interval = interval;
    if (s_ctx && g_gl_swap_seam.set_interval(interval) != 0 && interval < 0) {
        g_gl_swap_seam.set_interval(1);
        s_swap_interval = 1;
    }
    // The present thread applies the interval when it sees the generation move, so the generation
    // moves only once the interval is final: seen earlier, the old or a refused value would stay.
    ++s_pt_interval_gen;
}

int gl_renderer_get_swap_interval(void) {
    gl_rth_acquire("get_swap_interval");
    if (!s_ctx) return -2;
    if (s_pt_on) return s_swap_interval;
    return SDL_GL_GetSwapInterval();
}

void gl_renderer_swap_timing_json(char* buf, int size) {
    if (!buf || size < 1) return;
    int n = std::snprintf(buf, size_t(size), "\"measured\":%d,\"gap_ms\":[", s_swap_timing == 1 ? 1 : 0);
    for (int i = 0; i < 64 && n >= 0 && n < size; ++i)
        n += std::snprintf(buf + n, size_t(size - n), "%s%llu", i ? "," : "",
                           (unsigned long long)s_swap_gap_ms[i].load());
    if (n >= 0 && n < size - 1) std::snprintf(buf + n, size_t(size - n), "]");
}

uint64_t gl_renderer_swaps_total(void) { return s_swaps_total.load(); }

uint32_t psx_present_slow_count(void) { return s_present_slow_count.load(); }
int psx_present_note_slow(void) { return int(++s_present_slow_count); }
int psx_present_vsync_disabled(void) { return s_present_vsync_disabled.load(); }
void psx_present_disable_vsync(void) { s_present_vsync_disabled = 1; }
void psx_present_reset_for_tests(void) {
    s_present_slow_count = 0;
    s_present_vsync_disabled = 0;
}

}  // extern "C"
