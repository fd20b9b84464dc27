// gpu_gl_rth.cpp — the OpenGL renderer's render-thread control: start and stop, the frame boundary,
// the take-over of the context by another thread and its return, eligibility, the backend the
// front uses, and the thread's statistics.
//
// While the render thread runs there are two CPU copies of VRAM. The public copy is the GPU command
// processor's buffer; the private copy is the render thread's, into which the replayed operations
// draw their software halves. `g_gl.vram`, the software rasteriser and the HD texture front always
// point at the copy of whoever holds the context. A take-over hands the private copy's words to the
// public one and the frame boundary hands them back: two 1 MiB copies per hand-over at most, none
// while the render thread keeps the context all frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/presentation_gpu.h"
#include "runtime/gpu/gl/psx_openxr.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/render_thread.h"
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/platform/sdl_video.h"
#include "vessik_assert.h"

namespace gpu_gl {

int s_rth_on = 0;
uint16_t* s_rth_vram_pub = nullptr;
uint16_t* s_rth_vram_priv = nullptr;

namespace {

constexpr size_t kVramBytes = size_t{kVramW} * kVramH * sizeof(uint16_t);
constexpr uint64_t kRingBytes = 0x2000000;  // 32 MiB
constexpr FlushSite kSiteRthStart{7421, 7422};

void bind_cpu_copy(uint16_t* vram) {
    g_gl.vram = vram;
    sw_renderer_rebind_vram(vram);
    gpu_hd_textures_bind_vram(vram);
}

// The calling thread holds the renderer's GL context (when one exists).
void gl_assert_context_thread() {
    VESSIK_ASSERT(!s_ctx || SDL_GL_GetCurrentContext() == s_ctx,
                  "the renderer's state is touched only by the thread that holds the GL context");
}

}  // namespace

bool on_render_thread() { return s_rth_on && rt_on_render_thread(); }

void gl_rth_acquire(const char* name) {
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) {
        rt_acquire(name);
        // The private copy holds every word the replayed operations wrote on the CPU side (uploads,
        // VRAM writes, and in HD texture mode every software half); the public copy takes them all,
        // so reads on this thread see what the GPU copy was given. Words only the GPU drew still
        // come in through the usual readback of the GPU-dirty region.
        if (s_rth_vram_pub && s_rth_vram_priv) std::memcpy(s_rth_vram_pub, s_rth_vram_priv, kVramBytes);
        bind_cpu_copy(s_rth_vram_pub);
    }
    gl_assert_context_thread();
}

int gl_rth_eligible() {
    if (!s_raster_ok || !s_ctx) return 0;
    if (s_cpu_auth_dual || s_depth24_skip_up) return 0;
    if (s_hd_native_authority && s_rth_a0_open) return 0;
    if (gpu_display_is_depth24() || s_pass_active) return 0;
    if (psx_netplay_active() || psx_openxr_session_active()) return 0;
    return gr_backend() == GR_BACKEND_OPENGL ? 1 : 0;
}

void gl_rth_ctx(void*, int make_current) {
    if (make_current) {
        psx_sdl_free_thread_data_at_exit();  // this runs on the render thread
        SDL_GL_MakeCurrent(s_win, s_ctx);
        return;
    }
    glFlush();
    SDL_GL_MakeCurrent(s_win, nullptr);
    if (rt_on_render_thread() && s_rthf_open) s_rthf_taint = 1;
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

int gl_renderer_render_thread_start(int frames) {
    if (s_rth_on) return 1;
    gl_assert_context_thread();  // the context moves from this thread to the render thread
    if (!s_ctx || !s_raster_ok || !g_gl.vram || !gl_rth_eligible()) return 0;
    auto* priv = static_cast<uint16_t*>(std::malloc(kVramBytes));
    if (!priv) return 0;
    SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
    // What the emulation thread still holds for the GPU goes out before the context moves.
    flush_flat_if_any(kSiteRthStart.flat);
    flush_tex_if_any(kSiteRthStart.tex);
    flush_uploads_if_any();
    std::memcpy(priv, g_gl.vram, kVramBytes);
    s_rth_vram_pub = g_gl.vram;
    s_rth_vram_priv = priv;
    rth_mirrors_refresh();
    rth_display_params_reset();
    bind_cpu_copy(priv);
    s_rth_on = 1;
    pt_gl_start();
    RenderThreadConfig cfg;
    cfg.ring_bytes = kRingBytes;
    cfg.frames_ahead = frames < 1 ? 1 : frames > 8 ? 8 : frames;
    cfg.exec = gl_rth_exec;
    cfg.ctx = gl_rth_ctx;
    cfg.user = nullptr;
    cfg.tick = [](void*, uint64_t now) { return presentation_display_tick(now); };
    if (rt_start(&cfg)) {
        gr_refresh_backend();
        return 1;
    }
    pt_gl_stop();
    s_rth_on = 0;
    bind_cpu_copy(s_rth_vram_pub);
    s_rth_vram_priv = nullptr;
    s_rth_vram_pub = nullptr;
    std::free(priv);
    return 0;
}

void gl_renderer_render_thread_stop(void) {
    if (!s_rth_on) return;
    const int held = rt_held();
    rt_stop();
    pt_gl_stop();
    // Without a take-over the public copy is a frame behind the render thread's.
    if (!held && s_rth_vram_pub && s_rth_vram_priv) std::memcpy(s_rth_vram_pub, s_rth_vram_priv, kVramBytes);
    uint16_t* pub = s_rth_vram_pub;
    s_rth_on = 0;
    bind_cpu_copy(pub);
    std::free(s_rth_vram_priv);
    s_rth_vram_priv = nullptr;
    s_rth_vram_pub = nullptr;
    gr_refresh_backend();
}

int gl_renderer_render_thread_active(void) { return s_rth_on; }

void gl_renderer_render_thread_frame_boundary(void) {
    if (!s_rth_on) return;
    if (rt_held() && !rt_on_render_thread()) {
        if (gl_rth_eligible()) {
            std::memcpy(s_rth_vram_priv, s_rth_vram_pub, kVramBytes);
            bind_cpu_copy(s_rth_vram_priv);
            rth_mirrors_refresh();
            rt_release();
        }
    } else if (!gl_rth_eligible()) {
        gl_rth_acquire("ineligible");
    }
    if (!rt_held() && s_rthf_want) {
        const uint32_t zero = 0;
        rth_record_words(kRthFrameMark, &zero, 1);
    }
    rt_frame_end();
}

void gl_renderer_render_thread_sync(const char* name) { gl_rth_acquire(name); }

void gl_renderer_render_thread_costs(uint64_t* frames, uint64_t* cost_ns, uint64_t* cpu_ns, uint64_t* gpu_ns,
                                     uint64_t* gpu_frames, uint64_t* dropped) {
    if (frames) *frames = s_rthf_frames.load();
    if (cost_ns) *cost_ns = s_rthf_cost_ns.load();
    if (cpu_ns) *cpu_ns = s_rthf_cpu_ns.load();
    if (gpu_ns) *gpu_ns = s_rthf_gpu_ns.load();
    if (gpu_frames) *gpu_frames = s_rthf_gpu_frames.load();
    if (dropped) *dropped = s_rthf_dropped.load();
}

int gl_renderer_render_thread_measure(int on) { return s_rthf_want.exchange(on != 0 ? 1 : 0); }

int gl_renderer_vendor_is_nvidia(void) { return s_vendor_nvidia; }

int gl_renderer_render_thread_json(char* buf, size_t size) {
    RenderThreadStats st{};
    rt_get_stats(&st);
    RenderThreadAcquireEvent ev[16];
    const int n = rt_acquire_events(ev, 16);
    int len = 0;
    // Appends while everything so far fitted; the length reached is returned either way.
    auto add = [&](const char* fmt, auto... args) {
        if (len < 0 || (len > 0 && size_t(len) >= size)) return;
        const int k = std::snprintf(buf ? buf + len : nullptr, buf ? size - size_t(len) : 0, fmt, args...);
        len = k < 0 ? -1 : len + k;
    };
    using ull = unsigned long long;
    add("\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,"
        "\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,"
        "\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
        "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,"
        "\"ring_high_water\":%llu,\"recent_acquires\":[",
        s_rth_on, st.held, st.max_frames, ull(st.records), ull(st.bytes), ull(st.frames_produced),
        ull(st.frames_consumed), ull(s_rth_presents), ull(s_rth_presents_stale.load()), ull(st.acquires), ull(st.releases),
        ull(st.oversize), ull(st.backpressure_waits), double(st.backpressure_ns) / 1e6, ull(st.ring_full_waits),
        double(st.ring_full_ns) / 1e6, double(st.acquire_ns) / 1e6, double(st.render_busy_ns) / 1e6,
        double(st.render_idle_ns) / 1e6, ull(st.ring_high_water));
    for (int i = 0; i < n; ++i) {
        char reason[2 * sizeof ev[i].reason + 1];
        size_t r = 0;
        for (const char* c = ev[i].reason; *c && r + 2 < sizeof reason; ++c) {
            if (*c == '"' || *c == '\\') reason[r++] = '\\';
            reason[r++] = (static_cast<unsigned char>(*c) < 0x20) ? '?' : *c;
        }
        reason[r] = 0;
        add("%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}", i ? "," : "", ull(ev[i].frames_produced),
            double(ev[i].wait_ns) / 1e3, reason);
    }
    add("%s", "],");
    if (len >= 0 && (len == 0 || size_t(len) < size)) {
        const int k = gl_renderer_present_thread_json(buf ? buf + len : nullptr, buf ? size - size_t(len) : 0);
        len = k < 0 ? len : len + k;
    }
    return len;
}

}  // extern "C"
