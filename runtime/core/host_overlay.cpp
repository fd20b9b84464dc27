// host_overlay.cpp — the pause stack, the draw hooks, the input sink, the video restart bits and the
// relaunch (see host_overlay.h).
//
// Draw hooks: the overlay hook is a heap record swapped atomically; a draw counts itself in flight
// before it reads the record, so a setter that sees no draw in flight after its exchange knows no one
// can still hold the old record. The HUD hook keeps its function and context under a spin lock and
// counts draws in flight the same way. A setter running inside its own callback cannot wait for
// itself, so it returns at once (the overlay hook then keeps the old record aside, and the next
// replacement made outside a callback frees it once no draw is in flight).
#include "runtime/core/host_overlay.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform/relaunch.h"

namespace {

// ---- Pause stack (main thread) ----
int s_pause_depth = 0;
const char* s_pause_reason[PSX_HOST_PAUSE_MAX] = {};
PsxHostPauseRefuseFn s_pause_refuse = nullptr;

// ---- Overlay draw hook ----
struct DrawRecord {
    PsxHostDrawFn fn;
    void* user;
};
std::atomic<DrawRecord*> s_draw{nullptr};
std::atomic<int> s_draw_inflight{0};
thread_local bool s_in_draw = false;
// Records replaced from inside the callback: still possibly in use, freed by a later replacement.
std::mutex s_retired_mu;
std::vector<DrawRecord*> s_retired;

// ---- HUD draw hook ----
std::atomic<int> s_hud_lock{0};
PsxHostDrawFn s_hud_fn = nullptr;
void* s_hud_ctx = nullptr;
std::atomic<int> s_hud_inflight{0};
thread_local bool s_in_hud = false;

// ---- Input sink and capture (main thread) ----
PsxHostInputSinkFn s_sink_fn = nullptr;
void* s_sink_ctx = nullptr;
int s_ui_capture = 0;

void hud_lock() {
    while (s_hud_lock.exchange(1, std::memory_order_acquire) != 0) std::this_thread::yield();
}
void hud_unlock() { s_hud_lock.store(0, std::memory_order_release); }

void wait_idle(const std::atomic<int>& inflight) {
    while (inflight.load() != 0) std::this_thread::yield();
}

}  // namespace

extern "C" {

// ---- Pause stack ---------------------------------------------------------------------------------

int psx_host_pause_push(const char* reason) {
    if (!reason) reason = "host";
    if (s_pause_refuse && s_pause_refuse(reason)) return 0;
    if (s_pause_depth >= PSX_HOST_PAUSE_MAX) return 0;
    s_pause_reason[s_pause_depth++] = reason;
    return 1;
}

void psx_host_pause_pop(void) {
    if (s_pause_depth > 0) s_pause_reason[--s_pause_depth] = nullptr;
}

int psx_host_pause_depth(void) { return s_pause_depth; }

const char* psx_host_pause_reason(void) { return s_pause_depth > 0 ? s_pause_reason[s_pause_depth - 1] : nullptr; }

void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseFn fn) { s_pause_refuse = fn; }

// ---- Draw hooks ----------------------------------------------------------------------------------

void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* user) {
    DrawRecord* next = nullptr;
    if (fn) {
        next = new (std::nothrow) DrawRecord{fn, user};
        if (!next) return;
    }
    DrawRecord* old = s_draw.exchange(next);
    if (s_in_draw) {
        // Freeing the record must wait for the callback we are in; keeping it also must not fail.
        std::lock_guard<std::mutex> guard(s_retired_mu);
        try {
            if (old) s_retired.push_back(old);
        } catch (const std::bad_alloc&) {
            // Kept allocated for good: a leak is harmless, a free under a running draw is not.
        }
        return;
    }
    // The retired records were swapped out before this wait begins, so once no draw is in flight
    // none can still hold them. The lock is not held while waiting: a callback on another thread
    // that replaces the hook from inside would otherwise wait for us while we wait for it.
    std::vector<DrawRecord*> retired;
    {
        std::lock_guard<std::mutex> guard(s_retired_mu);
        retired.swap(s_retired);
    }
    wait_idle(s_draw_inflight);
    delete old;
    for (DrawRecord* r : retired) delete r;
}

int psx_host_overlay_has_draw(void) { return s_draw.load() != nullptr ? 1 : 0; }

void psx_host_overlay_draw(int width, int height) {
    if (width < 1 || height < 1) return;
    s_draw_inflight.fetch_add(1);
    DrawRecord* rec = s_draw.load();
    if (rec && rec->fn) {
        s_in_draw = true;
        rec->fn(width, height, rec->user);
        s_in_draw = false;
    }
    s_draw_inflight.fetch_sub(1);
}

int psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* user) {
    hud_lock();
    s_hud_ctx = user;
    s_hud_fn = fn;
    hud_unlock();
    if (s_in_hud) return 1;
    wait_idle(s_hud_inflight);
    return 0;
}

void psx_host_hud_draw(int width, int height) {
    if (width < 1 || height < 1) return;
    hud_lock();
    PsxHostDrawFn fn = s_hud_fn;
    void* ctx = s_hud_ctx;
    s_hud_inflight.fetch_add(1);
    hud_unlock();
    if (fn) {
        s_in_hud = true;
        fn(width, height, ctx);
        s_in_hud = false;
    }
    s_hud_inflight.fetch_sub(1);
}

// ---- Input sink and UI capture -------------------------------------------------------------------

void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* ctx) {
    s_sink_fn = fn;
    s_sink_ctx = ctx;
}

int psx_host_input_sink_dispatch(void* event) {
    if (!event || !s_sink_fn) return 0;
    return s_sink_fn(event, s_sink_ctx) != 0 ? 1 : 0;
}

void psx_host_set_ui_capture(int on) { s_ui_capture = on != 0 ? 1 : 0; }
int psx_host_ui_capture_active(void) { return s_ui_capture; }

// ---- Video settings comparison -------------------------------------------------------------------

namespace {
bool resolution_differs(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b) {
    return a->internal_resolution != b->internal_resolution || a->supersampling != b->supersampling;
}
}  // namespace

uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b) {
    if (!a || !b) return 0;
    uint32_t bits = 0;
    if (a->fullscreen != b->fullscreen) bits |= PSX_HOST_VIDEO_LIVE_FULLSCREEN;
    if (a->frame_generation != b->frame_generation) bits |= PSX_HOST_VIDEO_LIVE_FRAME_GENERATION;
    if (resolution_differs(a, b)) bits |= PSX_HOST_VIDEO_LIVE_RESOLUTION;
    if (a->vsync != b->vsync) bits |= PSX_HOST_VIDEO_LIVE_VSYNC;
    return bits;
}

uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b) {
    if (!a || !b) return 0;
    uint32_t bits = 0;
    if (a->renderer != b->renderer) bits |= PSX_HOST_VIDEO_RESTART_RENDERER;
    if (a->video_scale != b->video_scale) bits |= PSX_HOST_VIDEO_RESTART_SCALE;
    if (a->render_thread != b->render_thread || a->present_thread != b->present_thread)
        bits |= PSX_HOST_VIDEO_RESTART_THREADS;
    return bits;
}

uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b,
                                             int res_live) {
    if (!a || !b) return 0;
    uint32_t bits = psx_host_video_restart_bits(a, b);
    if (!res_live && resolution_differs(a, b)) bits |= PSX_HOST_VIDEO_RESTART_SCALE;
    return bits;
}

// ---- Command line and relaunch -------------------------------------------------------------------

size_t psx_win_cmdline_quote(const char* arg, char* buf, size_t size) {
    if (!arg) arg = "";
    size_t len = 0;
    auto put = [&](char c) {
        if (buf && size > 0 && len < size - 1) buf[len] = c;
        ++len;
    };
    const bool plain = arg[0] != '\0' && std::strpbrk(arg, " \t\n\v\"") == nullptr;
    if (plain) {
        for (const char* p = arg; *p; ++p) put(*p);
    } else {
        put('"');
        for (const char* p = arg;;) {
            size_t slashes = 0;
            while (*p == '\\') {
                ++slashes;
                ++p;
            }
            if (*p == '\0') {
                for (size_t i = 0; i < 2 * slashes; ++i) put('\\');
                break;
            }
            if (*p == '"') {
                for (size_t i = 0; i < 2 * slashes + 1; ++i) put('\\');
            } else {
                for (size_t i = 0; i < slashes; ++i) put('\\');
            }
            put(*p++);
        }
        put('"');
    }
    if (buf && size > 0) buf[len < size ? len : size - 1] = '\0';
    return len;
}

char* psx_win_cmdline_join(int argc, const char* const* argv) {
    size_t total = 1;
    for (int i = 0; i < argc; ++i) total += psx_win_cmdline_quote(argv ? argv[i] : nullptr, nullptr, 0) + 1;
    char* out = static_cast<char*>(std::malloc(total));
    if (!out) return nullptr;
    size_t at = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) out[at++] = ' ';
        at += psx_win_cmdline_quote(argv ? argv[i] : nullptr, out + at, total - at);
    }
    out[at] = '\0';
    return out;
}

int psx_relaunch_self_with(int argc, const char* const* argv, const char* const* extra, int extra_count) {
    if (!extra || extra_count < 0) extra_count = 0;
    std::vector<std::string> args;
    try {
        args = platform_self_arguments();
        if (args.empty()) {
            if (!argv) return 0;
            for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
        }
        for (int i = 0; i < extra_count; ++i) args.emplace_back(extra[i] ? extra[i] : "");
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (args.empty()) return 0;
    std::fflush(nullptr);
    std::string error;
    if (!platform_spawn_self_detached(args, &error)) {
        std::fprintf(stderr, "vessik: relaunch failed: %s\n", error.c_str());
        return 0;
    }
    std::_Exit(0);
}

int psx_relaunch_self(int argc, const char* const* argv) { return psx_relaunch_self_with(argc, argv, nullptr, 0); }

}  // extern "C"
