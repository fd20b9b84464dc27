// menu_host.h — the in-game menu's window on the emulator: `PsxMenuHost`, a table of host callbacks
// the menu provider gets once at start-up. Reads are answered from snapshots the host refreshes;
// changes are posted into a mailbox that the pause service (pause_service.h) carries out on the
// emulation thread at the next frame or loop turn, so no callback ever waits on emulation.
//
// Mailbox: `g_ovl_mu` guards the video records, the netplay flag and the multi-word posts; single
// words are atomic exchanges (a post overwrites an unserved earlier one of its kind: latest wins).
// Session items 1..14 are the per-session rows the provider maps its keys to (window scale, volume,
// controller 1 port, reinsert, cold restart, the look rows, antialiasing, dithering).
//
// Callers: start-up (holvan_overlay_setup, ovl_look_catalog_snapshot), the provider (the table, on
// the main thread or the thread that presents OpenGL frames), the pause service (the mailbox).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/capi/launcher_capi.h"
#include "runtime/core/host_overlay.h"

struct SDL_Window;

extern "C" {

struct PsxMenuHost {
    int version;  // 2
    int (*set_paused)(int paused);
    int (*netplay_active)(void);
    void (*video_get)(PsxHostVideoSettings* out);
    int (*video_apply)(const PsxHostVideoSettings* settings);
    int (*mod_set)(const char* mod, const char* feature, const char* option, const char* value);
    int (*reload_bindings)(void);
    int (*request_exit)(int kind);  // 0 quit, 1 back to the launcher, 2 relaunch the game
    int (*disc_count)(void);
    int (*disc_mounted)(void);
    const char* (*disc_path)(int disc);
    int (*disc_insert)(int disc);
    void (*launcher_game_info)(HolvanLauncherCGameInfo* out);
    void (*launcher_settings_get)(HolvanLauncherCSettings* out);
    int (*launcher_settings_apply)(const HolvanLauncherCSettings* settings);
    const char* assets_dir;
    int own_provider;
    int (*state_slot_count)(void);
    int (*state_available)(void);
    int (*state_info)(int slot, int64_t* mtime);
    int (*state_thumb)(int slot, uint32_t* argb, int w, int h);
    int (*state_save)(int slot);
    int (*state_load)(int slot);
    int (*session_get)(int item, int* out);
    int (*session_set)(int item, int value);
    int (*session_enabled)(int item);
};

// A menu provider as the provider registry hands it out.
struct PsxMenuProviderRecord {
    int version;  // 2
    const char* name;
    void* context;
    int (*attach)(void* ctx, SDL_Window* window, void* gl_context, const PsxMenuHost* host);
    int (*event)(void* ctx, const void* sdl_event);
    int (*is_open)(void* ctx);
    void (*set_open)(void* ctx, int open);
    void (*draw)(void* ctx, int width, int height);
    void (*detach)(void* ctx);
};

enum : int {
    PSX_SESSION_WINDOW_SCALE = 1,
    PSX_SESSION_VOLUME = 2,
    PSX_SESSION_CONTROLLER_PORT = 3,
    PSX_SESSION_REINSERT = 4,
    PSX_SESSION_RESTART_COLD = 5,
    PSX_SESSION_LOOK_FIRST = 6,  // look rows 0..6 are items 6..12
    PSX_SESSION_ANTIALIASING = 9,
    PSX_SESSION_DITHERING = 14,
    PSX_SESSION_ITEMS = 15,
};

// Exit kinds as posted.
enum : int { PSX_OVL_EXIT_QUIT = 1, PSX_OVL_EXIT_LAUNCHER = 2, PSX_OVL_EXIT_RELAUNCH = 3 };

// The table (filled once; lives for the process).
const PsxMenuHost* psx_menu_host_table(void);

// ---- Mailbox and snapshots (the pause service serves them) ----
extern std::mutex g_ovl_mu;
extern PsxHostVideoSettings g_ovl_video_current, g_ovl_video_boot, g_ovl_video_post;
extern int g_ovl_video_pending, g_ovl_netplay;
// A posted copy of a whole launcher settings record (under g_ovl_mu).
extern HolvanLauncherCSettings g_ovl_ls_post;
extern int g_ovl_ls_pending;
// Whether the game offers the Vulkan renderer (the launcher description's renderer names); set by
// start-up with the session strings.
extern int g_ovl_vulkan_offered;
extern std::vector<std::vector<std::string>> g_ovl_mod_posts;  // {mod, feature, option or "", value}
// Set after a multi-word post (under g_ovl_mu), so that an idle service need not take the lock.
extern std::atomic<int> g_ovl_multi_posted;
extern std::atomic<int> g_ovl_exit, g_ovl_state_req, g_ovl_reload_binds, g_ovl_pause_wanted, g_ovl_disc_req;
extern std::atomic<int> g_ovl_sess_scale, g_ovl_sess_volume, g_ovl_sess_port, g_ovl_sess_aa, g_ovl_sess_dither,
    g_ovl_sess_reinsert, g_ovl_restart_cold;
extern int g_ovl_pause_held;
extern int g_ovl_on;
extern const PsxMenuProviderRecord* g_ovl;
extern uint8_t g_ovl_look_available[PSX_SESSION_ITEMS];
extern int g_ovl_look_posted[PSX_SESSION_ITEMS];
extern int g_ovl_look_posted_init;
extern int g_ovl_window_width;  // the width last set through the menus; 0 none
extern int g_ovl_post_aa;       // the post-processing antialiasing mode in use (0..2)
// The session's controller locks as the setup stored them: modes, devices, the two locked modes.
extern int g_ovl_lock_mode, g_ovl_lock_device, g_ovl_locked_modes[2];
extern std::string g_ovl_name, g_ovl_disc_path, g_ovl_argv0, g_ovl_keybinds, g_ovl_config, g_ovl_assets;

// Start-up's setup after the OpenGL context exists: picks the registered provider and attaches it
// (not headless, only with the OpenGL renderer, not with PSX_OVERLAY=0...).
void holvan_overlay_setup(const char* argv0, const char* game_name, const char* disc_path, int lock_mode,
                          int lock_device, const int* locked_modes);
// The attach step alone: 1 when `provider` accepted the table (input sink and draw hook installed,
// the fallback runtime menu disabled).
int holvan_overlay_attach(const PsxMenuProviderRecord* provider, SDL_Window* window, void* gl_context);
// Teardown, while the OpenGL context the provider drew with is still current on this thread: the
// attached provider is detached (its ImGui resources go with that context), the input sink and the
// draw hook are removed and the fallback runtime menu serves again. Nothing without a provider.
void holvan_overlay_detach(void);
// The mods of the session are known: which look rows they offer.
void ovl_look_catalog_snapshot(void);
void mh_refresh_snapshot(void);
// The video record a launcher settings record implies over the current snapshot (fullscreen, frame
// generation, renderer, render and present threads, vsync).
PsxHostVideoSettings mh_launcher_video(const HolvanLauncherCSettings* settings);
// Restart bits of a video record against the boot and current records (bit 31: waits for the end
// of the netplay match).
uint32_t mh_restart_bits(const PsxHostVideoSettings* s);
// The window scale of a width: below 480 1, 1120 or more 4, else (width + 160) / 320.
int mh_scale_of_width(int width);

// Tests: every post, snapshot and the provider forgotten.
void menu_host_reset(void);

}  // extern "C"
