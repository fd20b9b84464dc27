// launcher_platform.cpp — the window, GL context, metrics and launcher-window.ini of
// launcher_platform.h, over the host's SDL2.
#include "launcher/shell/launcher_platform.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/shell/launcher_gl.h"
#include "launcher/shell/launcher_process.h"
#include "runtime/config/env/env_record.h"
#include "runtime/platform/sdl_video.h"

namespace {

// Brings up the SDL window with an OpenGL 3.3 core context, derives the logical size and scales
// for the UI, and reads and writes the remembered window size. Opening sizes the window twice: an
// estimate before it exists, then a placement once its density and borders can be queried. Size
// changes made here are followed by a metrics refresh, so the stored values match the window. The
// hidden switch has to be set before opening; the quit switch is read at shutdown, on close or
// after a failed window or context creation.
bool s_hidden_window = false;
// When false, shutdown releases just the subsystems in `kSubsystems`, so SDL stays up for a host
// that goes on using it.
bool s_quit_sdl = true;
constexpr Uint32 kSubsystems = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR;

void shut_sdl() {
    if (s_quit_sdl) SDL_Quit();
    else SDL_QuitSubSystem(kSubsystems);
}

// The forced usable area, when LNG_FORCE_USABLE_BOUNDS holds two positive values.
bool forced_bounds(int* w, int* h) {
    const char* v = vessik_env_record().launcher.lng_force_usable_bounds.text;
    int a = 0, b = 0;
    if (!v || std::sscanf(v, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
    *w = a;
    *h = b;
    return true;
}


}  // namespace

void launcher_platform_set_hidden_window(int hidden) { s_hidden_window = hidden != 0; }
void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

void launcher_platform_fit_size(int req_w, int req_h, int usable_w, int usable_h, int* out_w, int* out_h) {
    *out_w = req_w;
    *out_h = req_h;
    if (usable_w <= 0 || usable_h <= 0) return;
    // This keeps 32 units free on each side. For 1600x1200 in a usable 1364x664, the room is
    // 1300x600 and the scale 0.5, giving 800x600; the width is then raised to 820 because the room
    // allows it, so the proportions are not strictly kept.
    const int avail_w = usable_w - 64, avail_h = usable_h - 64;
    if (avail_w <= 0 || avail_h <= 0 || (req_w <= avail_w && req_h <= avail_h)) return;
    const double s = std::min(double(avail_w) / req_w, double(avail_h) / req_h);
    if (s >= 1.0) return;
    const int sw = int(req_w * s), sh = int(req_h * s);
    int w = (sw <= 819 && avail_w > 819) ? 820 : std::min(sw, avail_w);
    int h = (avail_h > 599 && sh <= 599) ? 600 : std::min(sh, avail_h);
    *out_w = w ? w : req_w;
    *out_h = h ? h : req_h;
}

bool launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
    *p = LauncherPlatform{};
    launcher_boot_timing_mark("hvui:platform_open:begin");
    SDL_SetMainReady();
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (!psx_sdl_init_video() || SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    // SDL chooses the window's pixel format from these, so they must be set before the window is
    // created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    const EnvLauncherSwitches& env = vessik_env_record().launcher;
    const bool hidden = s_hidden_window || (env.lng_script.given() && env.lng_test_hidden.on);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    int w = width, h = height;
    if (width > 0 && height > 0) {
        int uw = 0, uh = 0;
        if (!forced_bounds(&uw, &uh)) {
            // No window exists yet, so display 0 is asked. If the query fails, the zeros make the
            // fit keep the requested size.
            SDL_Rect r{};
            if (SDL_GetDisplayUsableBounds(0, &r) == 0) {
                uw = r.w;
                uh = r.h;
            }
        }
        launcher_platform_fit_size(width, height, uw, uh, &w, &h);
    }
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        shut_sdl();
        return false;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        shut_sdl();
        return false;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    launcher_platform_refresh_metrics(p);
    if (!hidden && width > 0 && height > 0) {
        // Placement: the window at the size asked for, in pixels, centred in the usable area of its
        // display; one that does not fit is clamped to the room left by the borders and maximised.
        const float d = p->pixel_density > 0 ? p->pixel_density : 1.0f;
        const int tw = int(width * d), th = int(height * d);
        SDL_Rect r{};
        // A forced area has a size but no origin: `r.x` and `r.y` stay 0.
        bool have = forced_bounds(&r.w, &r.h);
        if (!have) {
            const int index = SDL_GetWindowDisplayIndex(p->window);
            have = index >= 0 && SDL_GetDisplayUsableBounds(index, &r) == 0 && r.w > 0 && r.h > 0;
        }
        if (have) {
            int top = 0, left = 0, bottom = 0, right = 0;
            SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
            // 16 logical units per side: density 1.5 gives 24 each, 48 together.
            const int margin = 2 * int(16 * d);
            const int room_w = r.w - left - right - margin, room_h = r.h - top - bottom - margin;
            const bool clamp = room_w > 0 && room_h > 0 && (tw > room_w || th > room_h);
            const int sw = clamp ? std::min(tw, room_w) : tw, sh = clamp ? std::min(th, room_h) : th;
            SDL_SetWindowSize(p->window, sw, sh);
            // The max keeps the left edge in view when the window is wider than its area. With
            // width 1000, borders of 8 and a 1200 wide window, centring gives 8 - 108 = -100, and
            // the max brings it back to 8.
            const int x = std::max(r.x + left, r.x + left + (r.w - left - sw - right) / 2);
            const int y = std::max(r.y + top, r.y + top + (r.h - top - sh - bottom) / 2);
            SDL_SetWindowPosition(p->window, x, y);
            if (clamp) SDL_MaximizeWindow(p->window);
        } else if (d != 1.0f) {
            SDL_SetWindowSize(p->window, tw, th);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        launcher_platform_refresh_metrics(p);
    }
    launcher_boot_timing_mark("hvui:platform_open:window+gl_ready");
    return true;
}

// Sizes are cut before positions are clamped: the upper bounds use the new size, and std::clamp
// needs them not to fall below the lower ones. With 1920 usable from 0, borders of 8 and a 1000
// wide window at x 1500, the bound is 1920 - 8 - 1000 = 912.
void launcher_platform_fit_frame(int usable_x, int usable_y, int usable_w, int usable_h, int top, int left,
                                 int bottom, int right, int* x, int* y, int* w, int* h) {
    const int room_w = usable_w - left - right, room_h = usable_h - top - bottom;
    if (room_w <= 0 || room_h <= 0) return;
    *w = std::min(*w, room_w);
    *h = std::min(*h, room_h);
    *x = std::clamp(*x, usable_x + left, usable_x + usable_w - right - *w);
    *y = std::clamp(*y, usable_y + top, usable_y + usable_h - bottom - *h);
}

void launcher_platform_keep_in_view(LauncherPlatform* p) {
    if (!p || !p->window) return;
    constexpr Uint32 kLeftAlone = SDL_WINDOW_HIDDEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN;
    if (SDL_GetWindowFlags(p->window) & kLeftAlone) return;
    SDL_Rect r{};
    if (!forced_bounds(&r.w, &r.h)) {
        const int index = SDL_GetWindowDisplayIndex(p->window);
        if (index < 0 || SDL_GetDisplayUsableBounds(index, &r) != 0 || r.w <= 0 || r.h <= 0) return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(p->window, &x, &y);
    SDL_GetWindowSize(p->window, &w, &h);
    // Compared with the originals below, so a window that already fits is neither resized nor
    // moved, and a mere move leaves the metrics alone.
    int nx = x, ny = y, nw = w, nh = h;
    launcher_platform_fit_frame(r.x, r.y, r.w, r.h, top, left, bottom, right, &nx, &ny, &nw, &nh);
    if (nw != w || nh != h) SDL_SetWindowSize(p->window, nw, nh);
    if (nx != x || ny != y) SDL_SetWindowPosition(p->window, nx, ny);
    if (nw != w || nh != h) launcher_platform_refresh_metrics(p);
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p->window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GL_GetDrawableSize(p->window, &p->pixel_width, &p->pixel_height);
    // SDL2 reports window sizes in screen units; the drawable is larger on a high-density screen.
    float scale = (w > 0 && p->pixel_width > w) ? float(p->pixel_width) / float(w) : 0.0f;
    // A forced scale counts when it is above 1 and at most 4; for another value the measured scale
    // stays, or 1 if none was measured.
    if (const EnvReal& forced = vessik_env_record().launcher.lng_force_scale; forced.ok) {
        if (scale <= 0) scale = 1.0f;
        const float f = float(forced.value);  // atof's reading
        if (f > 1.0f && f <= 4.0f) scale = f;
    } else if (scale <= 0) {
        p->ui_scale = p->pixel_density = 1.0f;
        p->logical_width = w;
        p->logical_height = h;
        return;
    }
    p->ui_scale = scale;
    p->pixel_density = 1.0f;
    p->logical_width = w;
    p->logical_height = h;
    // The drawable has no extra pixels although a scale applies, so the logical size shrinks
    // instead: 1200 wide at scale 1.5 becomes 800, with a density of 1.5. With a high-density
    // drawable, say 1100 units on 2200 pixels, the scale is 2 and the logical width stays 1100.
    if (w > 0 && scale > 1.0f && w == p->pixel_width) {
        p->logical_width = int(p->pixel_width / scale);
        p->logical_height = int(p->pixel_height / scale);
        if (p->logical_width > 0) p->pixel_density = float(w) / float(p->logical_width);
    }
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* image_path) {
    if (!p || !p->window || !image_path || !*image_path) return;
    int w = 0, h = 0;
    uint8_t* rgba = launcher_image_load_rgba(image_path, &w, &h);
    if (!rgba) return;
    // The surface borrows `rgba` rather than copying it, so the buffer has to outlive the surface
    // and is freed last.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(rgba, w, h, 32, 4 * w, SDL_PIXELFORMAT_ABGR8888);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    launcher_image_free(rgba);
}

void launcher_platform_present(LauncherPlatform* p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform* p) {
    // The context goes before the window it was made for, and both before SDL shuts down.
    if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
    if (p->window) SDL_DestroyWindow(p->window);
    p->gl_context = nullptr;
    p->window = nullptr;
    shut_sdl();
}

// 0 means rejected and cannot clash with a real size, as 200 is the smallest accepted. `1100` with
// a line end gives 1100, while `1100px`, `150` and an empty text give 0.
int launcher_window_dimension(const char* text) {
    if (!text) return 0;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < 200 || v > 16384) return 0;
    for (; *end; ++end)
        if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') return 0;
    return int(v);
}

bool launcher_window_ini_read(const char* path, int* width, int* height) {
    *width = 1100;
    *height = 880;
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    int w = 0, h = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        // The last line for a key wins, even when its value is bad and gives 0, which then rejects
        // the file.
        if (std::strncmp(line, "logical_width=", 14) == 0) w = launcher_window_dimension(line + 14);
        else if (std::strncmp(line, "logical_height=", 15) == 0) h = launcher_window_dimension(line + 15);
    }
    std::fclose(f);
    if (!w || !h) return false;
    *width = w;
    *height = h;
    return true;
}

bool launcher_window_ini_write(const char* path, int width, int height) {
    // The same range as the reader's, so a size written here is accepted when read back.
    if (!path || width < 200 || width > 16384 || height < 200 || height > 16384) return false;
    const std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fprintf(f, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                                 width, height) > 0;
    // The close comes first so that it runs even after a failed write, reports errors from
    // flushing and ends the file before the rename. A failure before the rename leaves the file at
    // `path` untouched.
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}
