// game_window.cpp — bringing up the window, audio and picture output of a windowed session (see
// game_window.h).
#include "runtime/host/game_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "runtime/config/host_paths.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/audio_output.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/host_image.h"
#include "runtime/host/menu_host.h"
#include "runtime/host/mod_setters.h"
#include "runtime/host/post_effect_setup.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"
#include "runtime/host/sw_present.h"
#include "runtime/host/window_icon.h"
#include "runtime/platform/sdl_video.h"
#include "runtime/ui/osd.h"

namespace {

PsxWindowFullscreen s_fullscreen_state{};
// The capability bits of the renderer whose context was made on the window (kept until the window
// closes); 0 while the software presentation shows the frames.
uintptr_t s_presenter = 0;
constexpr uintptr_t kWindowKinds = GPU_CAP_WINDOW_OPENGL | GPU_CAP_WINDOW_VULKAN;

bool fail(GameWindowFailure* f, const char* call) {
    if (f) {
        f->call = call;
        f->error = SDL_GetError();
    }
    std::fprintf(stderr, "%s failed: %s\n", call, SDL_GetError());
    return false;
}

int vsync_owns_cadence() { return psx_present_vsync_owns_cadence() ? 1 : 0; }

// The software path takes over a session that asked for a renderer whose picture cannot be shown:
// its scale rule (a lower maximum) is applied again before the staging is sized.
void fall_back_to_software(int renderer, bool netplay) {
    std::fprintf(stderr, "vessik: %s context unavailable; falling back to the software renderer\n",
                 renderer == GR_BACKEND_VULKAN ? "Vulkan" : "OpenGL");
    gr_set_backend(GR_BACKEND_SOFTWARE);
    g_gl_fbo_present = 0;
    s_netplay_gl_present = 0;
    apply_session_render_scale(netplay);
}

SDL_Window* create_window(const GameWindowRequest& req, Uint32 flags) {
    int w = req.width > 0 ? req.width : 960, h = 0;
    clamp_window_aspect(&w, &h, g_video_aspect_num, g_video_aspect_den);
    return SDL_CreateWindow(req.title ? req.title : "Whirlkart", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                            flags);
}

// The window's fullscreen state and the display's cadence, for either presenter.
void finish_window(const GameWindowRequest& req) {
    psx_apply_window_icon(sdl_window, req.argv0);
    s_fullscreen_state = PsxWindowFullscreen{};
    if (psx_window_fullscreen_set(sdl_window, &s_fullscreen_state, req.hidden ? 0 : req.fullscreen) != 0)
        std::fprintf(stderr, "Fullscreen setup failed: %s\n", SDL_GetError());
    refresh_host_display_cadence(0, 0);
}

}  // namespace

void game_window_load_bezel(const char* path, const char* argv0) {
    if (!path || !*path || !s_presenter || !gr_offers(GPU_SLOT(set_bezel))) return;
    const std::filesystem::path file = VessikV4::host_resolve(host_executable_folder(argv0), path);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!host_image_load_rgba(file, &rgba, &w, &h) || !gr_set_bezel(rgba.data(), w, h)) {
        std::printf("vessik: bezel artwork not loaded: %s\n", file.string().c_str());
        return;
    }
    std::printf("vessik: bezel artwork %dx%d from %s\n", w, h, file.string().c_str());
}

namespace {

// An OpenGL window for the selected renderer: its context made on it and the presentation set up.
// False, with no window left, when either cannot be made.
bool open_gl_window(const GameWindowRequest& req, Uint32 flags) {
    configure_core_gl_context_attributes();
    sdl_window = create_window(req, flags | SDL_WINDOW_OPENGL);
    if (!sdl_window) {
        SDL_GL_ResetAttributes();
        return false;
    }
    // Dynamic resolution is decided before the context, which then sets up its ceiling.
    gr_set_option(GPU_OPTION_DYNAMIC_RESOLUTION, dynres_wanted());
    if (!gr_open_context(sdl_window)) {
        SDL_DestroyWindow(sdl_window);
        sdl_window = nullptr;
        SDL_GL_ResetAttributes();
        return false;
    }
    s_presenter = gr_caps();
    finish_window(req);
    gr_set_vsync_cadence_query(vsync_owns_cadence);
    gr_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    gr_set_swap_interval(present_effective_swap_interval());
    game_window_load_bezel(g_bezel_path.c_str(), req.argv0);
    dynres_setup(1, gr_option(GPU_OPTION_DYNAMIC_RESOLUTION_CEILING, 0));
    post_effects_apply();
    return true;
}

// A Vulkan window for the selected renderer: the present mode from the host's swap interval, then
// its context on the window. False, with no window left, when either cannot be made.
bool open_vk_window(const GameWindowRequest& req, Uint32 flags) {
    sdl_window = create_window(req, flags | SDL_WINDOW_VULKAN);
    if (!sdl_window) {
        // SDL loads the Vulkan loader for such a window: without one there is no Vulkan here.
        std::printf("vessik: vulkan: window with Vulkan support failed: %s\n", SDL_GetError());
        return false;
    }
    gr_set_swap_interval(present_effective_swap_interval());
    if (!gr_open_context(sdl_window)) {
        SDL_DestroyWindow(sdl_window);
        sdl_window = nullptr;
        return false;
    }
    s_presenter = gr_caps();
    gr_say_backend();
    finish_window(req);
    gr_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    if (!req.netplay && (s_presenter & GPU_CAP_SCALE_FIXED_AT_OPEN)) g_video_scale = gr_scale();
    return true;
}

}  // namespace

uintptr_t game_window_presenter(void) { return s_presenter; }

int game_window_open_hidden_gl(void) {
    if (SDL_WasInit(SDL_INIT_VIDEO) != SDL_INIT_VIDEO && !psx_sdl_init_video()) {
        std::fprintf(stderr, "vessik: hidden OpenGL SDL init failed: %s\n", SDL_GetError());
        return 0;
    }
    configure_core_gl_context_attributes();
    sdl_window = SDL_CreateWindow("vessik hidden OpenGL validation", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!sdl_window) {
        std::fprintf(stderr, "vessik: hidden OpenGL window failed: %s\n", SDL_GetError());
        SDL_Quit();
        return 0;
    }
    // Only a renderer whose window is an OpenGL one validates here: the context is made on it.
    const bool opengl = (gr_caps() & GPU_CAP_WINDOW_OPENGL) != 0;
    const int made = opengl ? gr_open_context(sdl_window) : 0;
    if (!made || !(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_HIDDEN)) {
        // A validation run that quietly drew in software would prove nothing.
        std::fprintf(stderr, "vessik: hidden OpenGL validation unavailable; refusing fallback\n");
        if (made) gr_close_context();
        SDL_DestroyWindow(sdl_window);
        sdl_window = nullptr;
        SDL_Quit();
        return 0;
    }
    gr_set_swap_interval(0);
    s_presenter = gr_caps();
    return 1;
}

bool game_window_open(const GameWindowRequest& req, GameWindowFailure* failure) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, g_video_aa ? "1" : "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_STEAM, "1");
    if (SDL_WasInit(SDL_INIT_VIDEO) != SDL_INIT_VIDEO && !psx_sdl_init_video()) return fail(failure, "SDL_Init");
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) != SDL_INIT_GAMECONTROLLER && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return fail(failure, "SDL_Init");

    if (req.audio) {
        // Without a session's own target the ring keeps its default latency.
        RapConfig defaults;
        rap_config_defaults(&defaults);
        audio_output_start(req.audio_target_ms > 0 ? req.audio_target_ms : defaults.target_fill_ms, req.audio_device);
    }

    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (req.hidden) flags |= SDL_WINDOW_HIDDEN;
    // The window the selected renderer presents into, when it presents at all.
    const uintptr_t kind = req.renderer != GR_BACKEND_SOFTWARE ? gr_caps() & kWindowKinds : 0;
    if ((kind & GPU_CAP_WINDOW_OPENGL) && open_gl_window(req, flags)) {
        log_present_cadence();
        return true;
    }
    if ((kind & GPU_CAP_WINDOW_VULKAN) && open_vk_window(req, flags)) {
        log_present_cadence();
        return true;
    }
    if (req.renderer != GR_BACKEND_SOFTWARE) fall_back_to_software(req.renderer, req.netplay);
    sdl_window = create_window(req, flags);
    if (!sdl_window) return fail(failure, "SDL_CreateWindow");
    finish_window(req);

    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
    if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
    if (!sdl_renderer) return fail(failure, "SDL_CreateRenderer");
    if (present_effective_swap_interval() != 0) psx_sdl_set_render_vsync(sdl_renderer, 1);
    const int f = std::max(1, g_video_scale);
    g_logical_w = g_video_aspect_num * f * 480 / std::max(1, g_video_aspect_den);
    psx_sdl_set_logical_presentation(sdl_renderer, g_logical_w, f * 480);

    const int fs = std::min(f, 4);
    if (!ensure_sdl_pixel_buf_capacity(uint64_t(fs) * fs * 368640)) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", fs);
        if (failure) {
            failure->call = "staging";
            failure->scale = fs;
        }
        return false;
    }
    if (ensure_sdl_present_texture(f * 640, f * 576) != 0) return fail(failure, "SDL_CreateTexture");
    log_present_cadence();
    return true;
}

void game_window_close() {
    if (sdl_window) psx_window_fullscreen_put_back(sdl_window, &s_fullscreen_state);
    if (s_presenter) {
        gr_render_thread_stop();
        // The in-game menu's ImGui objects belong to an OpenGL context: they go before it does.
        if (s_presenter & GPU_CAP_WINDOW_OPENGL) holvan_overlay_detach();
        gr_set_vsync_cadence_query(nullptr);
        gr_close_context();
        s_presenter = 0;
    }
    if (sdl_texture) {
        SDL_DestroyTexture(sdl_texture);
        sdl_texture = nullptr;
        sdl_texture_width = sdl_texture_height = 0;
    }
    if (sdl_renderer) {
        host_osd_release_sdl(sdl_renderer);
        SDL_DestroyRenderer(sdl_renderer);
        sdl_renderer = nullptr;
    }
    if (sdl_window) {
        SDL_DestroyWindow(sdl_window);
        sdl_window = nullptr;
    }
}
