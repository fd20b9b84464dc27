// launcher_backend.h — the launcher's frame loop and the small shell pieces around it: the panel
// registry, the host hooks, where asset files are found, the display correction for high-density
// windows and the loading window a host may show while it starts a game.
//
// `launcher_backend_run` sets up ImGui on the window's GL context, loads the textures, then polls
// events (waiting up to 16 ms when idle), draws the view router and presents until the model's
// `exit_code` is set or the window is closed. Results: the model's `exit_code`; a close without
// one gives 2 (1 over a running game). LNG_SMOKE_FRAMES ends the loop after that many presents,
// LNG_FIXED_FRAME_TIME (seconds) fixes the frame time so screenshots repeat, LNG_NAV_ALWAYS shows
// the navigation cursor. Main thread only.
#pragma once

#include <cstddef>
#include <string>

#include "launcher/launcher_theme.h"
#include "launcher/shell/launcher_gl.h"
#include "launcher/ui/launcher_assets.h"
#include "launcher/ui/launcher_panels.h"

struct LauncherModel;
struct LauncherPlatform;

union SDL_Event;
// Mouse coordinates of motion, button and wheel events divided by the density (logical units).
void launcher_scale_mouse_event(SDL_Event* e, float density);

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);
const char* launcher_backend_name();

// The panel registry: launcher_panels.h. Asset paths and the shell textures: launcher_assets.h.

// ---- Host hooks (kind 0 before the ImGui frame is built, 1 after it is rendered) ----
using LauncherHostFrameHook = void (*)(void* context, LauncherModel* m, LauncherPlatform* p, int kind);
extern "C" {
void holvan_launcher_set_host_controls(const void* table);
void holvan_launcher_set_host_frame_hook(LauncherHostFrameHook hook, void* context);
// A small window shown while the host starts a game: `poll` (user, canceled, text, size) is asked
// every frame and its first nonzero answer is the result; -1 without a poll function.
int holvan_launcher_run_loading(const char* title, const struct HolvanLauncherCGameInfo* info, const char* assets_dir,
                                int (*poll)(void* user, int canceled, char* text, int size), void* user);
}
const void* launcher_host_controls();
// The loading window's title: the one given, else the game's, else "Launcher".
const char* launcher_loading_title(const char* title, const struct HolvanLauncherCGameInfo* info);

// The game description of the run (box art), set around the loop like the assets folder.
void launcher_backend_set_game_info(const struct HolvanLauncherCGameInfo* info);

// ImGui's display size and framebuffer scale from the platform's logical metrics.
void apply_logical_display(LauncherPlatform* p);

