// menu_host.cpp — the menu host table, its mailbox and the provider setup (see menu_host.h).
#include "runtime/host/menu_host.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/capi/launcher_capi.h"
#include "launcher/host_bridge/game_info_bridge.h"
#include "launcher/ui/ingame_menu_provider.h"
#include "runtime/config/env/env_record.h"
#include "runtime/core/mod_controller_source.h"
#include "runtime/core/psx_menu_host.h"
#include "runtime/devices/device_boot.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/command_line.h"
#include "runtime/host/game_window.h"
#include "runtime/host/host_events.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/host/session.h"
#include "runtime/host/video_live.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/state/savestate_requests.h"
#include "runtime/state/savestate_store.h"
#include "runtime/ui/disc_tray.h"
#include "runtime/ui/host_volume.h"
#include "runtime/ui/menus.h"

extern "C" {
// Gives a menu provider its callback table and holds everything the provider reads or asks for.
// Reads come from the snapshot records, the look arrays or a value posted but not yet served;
// writes are checked first and then left as posts: whole records under `g_ovl_mu`, single requests
// in atomics. `mh_refresh_snapshot` has to run before the video records mean anything, so the
// attach step calls it before the provider sees the table. The setup stores the session strings,
// picks a provider and attaches it; the detach step removes the hooks before it lets the provider
// go.
std::mutex g_ovl_mu;
PsxHostVideoSettings g_ovl_video_current, g_ovl_video_boot, g_ovl_video_post;
int g_ovl_video_pending, g_ovl_netplay;
HolvanLauncherCSettings g_ovl_ls_post;
int g_ovl_ls_pending;
int g_ovl_vulkan_offered;
int g_ovl_lock_mode, g_ovl_lock_device, g_ovl_locked_modes[2];
std::vector<std::vector<std::string>> g_ovl_mod_posts;
std::atomic<int> g_ovl_multi_posted{0};
// In these words 0 means nothing is posted, so the payloads are shifted or numbered to avoid it:
// exit kinds and state slots are stored plus one, and discs count from 1.
std::atomic<int> g_ovl_exit{0}, g_ovl_state_req{0}, g_ovl_reload_binds{0}, g_ovl_pause_wanted{0}, g_ovl_disc_req{0};
// Volume, port, antialiasing and dithering idle at -1 because 0 is a real value for them. The
// scale can idle at 0, since its values run from 1 to 4.
std::atomic<int> g_ovl_sess_scale{0}, g_ovl_sess_volume{-1}, g_ovl_sess_port{-1}, g_ovl_sess_aa{-1},
    g_ovl_sess_dither{-1}, g_ovl_sess_reinsert{0}, g_ovl_restart_cold{0};
int g_ovl_pause_held;
int g_ovl_on;
const PsxMenuProviderRecord* g_ovl;
// Indexed by session item number, not by look row, so look row 0 is entry 6.
uint8_t g_ovl_look_available[PSX_SESSION_ITEMS];
int g_ovl_look_posted[PSX_SESSION_ITEMS];
// Until this is 1, the get and set callbacks refuse the look rows, antialiasing and dithering
// included.
int g_ovl_look_posted_init;
int g_ovl_window_width;
int g_ovl_post_aa;
std::string g_ovl_name, g_ovl_disc_path, g_ovl_argv0, g_ovl_keybinds, g_ovl_config, g_ovl_assets;
}

namespace {

constexpr int kMenuSlots = 12;
// False makes the next refresh record the boot settings and pass its unchanged test.
bool s_have_boot;

// The netplay flag of the last snapshot (set_paused and the state checks read it).
bool snapshot_netplay() {
    // The flag is as old as the last refresh, so it can trail `psx_netplay_active()`, which the
    // session and disc callbacks ask directly.
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    return g_ovl_netplay != 0;
}

bool window_windowed() { return sdl_window && s_window_fullscreen.kind == 0; }

// A width set through the menus wins over what SDL reports. 0 means that there is neither such a
// width nor a window.
int window_width() {
    if (g_ovl_window_width > 0) return g_ovl_window_width;
    if (!sdl_window) return 0;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    return w;
}

// The port swap is offered only while nothing else decides who drives the ports: no match, no
// multitap, no input lock by the self-check and no mod controller on either port.
bool port_item_enabled() {
    return !psx_netplay_active() && !sio_get_multitap() && !psx_selfcheck_input_locked() &&
           !mod_controller_source_present(0) && !mod_controller_source_present(1);
}

// Covers items 6 to 12. Dithering is item 14 and falls outside, so callers test for it separately;
// item 13 is refused by both tests.
bool look_item(int item) { return item >= PSX_SESSION_LOOK_FIRST && item <= 12; }
// Antialiasing (look row 3) and dithering belong to no mod; the other look rows are offered when the
// session's mods list them.
bool look_offered(int item) {
    // `item` indexes the array directly, so callers range-check it before they come here.
    return item == PSX_SESSION_ANTIALIASING || item == PSX_SESSION_DITHERING || g_ovl_look_available[item] != 0;
}

// Returns 1 when the request is taken. Only a new pause is refused in a match; releasing one is
// accepted at any time, so a pause asked for before the match can still be lifted.
int mh_set_paused(int paused) {
    if (paused) {
        if (snapshot_netplay()) return 0;
        g_ovl_pause_wanted.store(1);
        return 1;
    }
    g_ovl_pause_wanted.store(0);
    return 1;
}

int mh_netplay_active() { return snapshot_netplay() ? 1 : 0; }

void mh_video_get(PsxHostVideoSettings* out) {
    if (!out) return;
    // The whole record is copied under the lock, so the provider can't get half of an old and half
    // of a new snapshot.
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    *out = g_ovl_video_current;
}

// Posts the whole record over any unserved one and returns the restart bits it would cause, or 0
// for null.
int mh_video_apply(const PsxHostVideoSettings* s) {
    if (!s) return 0;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_video_post = *s;
        g_ovl_video_pending = 1;
    }
    // Raised after the record is complete and the lock released, so a service that sees the flag
    // finds the post in place.
    g_ovl_multi_posted.store(1);
    // Bit 31 makes the returned int negative, so callers must test bits and not compare with zero
    // by size.
    return int(mh_restart_bits(s));
}

// A null `option` addresses the feature itself and is posted as an empty string. During a match
// that form is refused outright.
int mh_mod_set(const char* mod, const char* feature, const char* option, const char* value) {
    if (!mod || !feature || !value) return 0;
    // During a match only the host-only options that apply live may change.
    if (psx_netplay_active() && (!option || !psx_mod_option_live_host_only(mod, feature))) return 0;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        // Appended rather than overwritten: changes to several options made before the service
        // runs all survive, in the order they were made.
        g_ovl_mod_posts.push_back({mod, feature, option ? option : "", value});
    }
    g_ovl_multi_posted.store(1);
    // A post without an option also returns 0, so a 0 here doesn't prove that the change was
    // refused.
    return option ? psx_mod_option_live_capable(mod, feature) : 0;
}

// Returns the word as it was: 0 for a new request, 1 when one was already waiting.
int mh_reload_bindings() { return g_ovl_reload_binds.exchange(1); }

// Kinds 0 to 2 are stored as 1 to 3, so kind 2 becomes `PSX_OVL_EXIT_RELAUNCH`, and any other kind
// counts as quit. The return value is the request this one replaced, 0 if there was none.
int mh_request_exit(int kind) { return g_ovl_exit.exchange(kind >= 0 && kind <= 2 ? kind + 1 : PSX_OVL_EXIT_QUIT); }

// Discs count from 1. Returns -1 for a number outside the tray, 3 during a match and 0 once the
// change is posted.
int mh_disc_insert(int disc) {
    if (disc < 1 || disc > psx_disc_tray_disc_count()) return -1;
    if (psx_netplay_active()) return 3;
    g_ovl_disc_req.store(disc);
    return 0;
}

int mh_state_slot_count() { return kMenuSlots; }

// One blocking condition is enough for 0: a match in the snapshot, a title block, or a mod setup
// without netplay save-state support. Save and load both go through this test.
int mh_state_available() {
    return snapshot_netplay() || savestate_title_blocked() || !psx_mod_netplay_savestates_supported() ? 0 : 1;
}

// Returns 1 for a filled slot even when its time can't be read; the time is then 0. `mtime` may be
// null.
int mh_state_info(int slot, int64_t* mtime) {
    if (slot < 0 || slot >= kMenuSlots || !savestate_slot_exists(slot)) return 0;
    if (mtime && !savestate_slot_mtime(slot, mtime)) *mtime = 0;
    return 1;
}

int mh_state_thumb(int slot, uint32_t* argb, int w, int h) {
    if (slot < 0 || slot >= kMenuSlots || !argb || w <= 0 || h <= 0) return 0;
    return savestate_read_thumb(slot, argb, w, h);
}

// The request packs slot and direction into one word: saving slot 3 posts 0x104, loading it posts
// 4. As both share the word, a later request replaces an unserved one of either kind.
int mh_state_save(int slot) {
    if (slot < 0 || slot >= kMenuSlots || !mh_state_available()) return 0;
    g_ovl_state_req.store((slot + 1) | 0x100);
    return 1;
}

int mh_state_load(int slot) {
    // Loading also needs a state in the slot, so an empty slot is refused here and posts nothing.
    if (slot < 0 || slot >= kMenuSlots || !mh_state_available() || !savestate_slot_exists(slot)) return 0;
    g_ovl_state_req.store(slot + 1);
    return 1;
}

// A posted value is reported ahead of the one in use, so the menu shows the player's choice at
// once although the service hasn't carried it out yet. Returns 0, with `out` untouched, for an
// item that has no value.
int mh_session_get(int item, int* out) {
    if (!out) return 0;
    switch (item) {
    case PSX_SESSION_WINDOW_SCALE: {
        // With no posted scale it is worked out from the window width; without a width the answer
        // is 1.
        const int posted = g_ovl_sess_scale.load();
        const int width = window_width();
        *out = posted > 0 ? posted : width > 0 ? mh_scale_of_width(width) : 1;
        return 1;
    }
    case PSX_SESSION_VOLUME: {
        const int posted = g_ovl_sess_volume.load();
        *out = posted >= 0 ? posted : host_volume_get();
        return 1;
    }
    case PSX_SESSION_CONTROLLER_PORT: {
        const int posted = g_ovl_sess_port.load();
        *out = posted >= 0 ? posted : g_controller_ports_swapped ? 1 : 0;
        return 1;
    }
    default:
        break;
    }
    if (!look_item(item) && item != PSX_SESSION_DITHERING) return 0;
    // Before `ovl_look_catalog_snapshot` has run, the posted array holds zeros that would pass for
    // real choices, hence the gate.
    if (!g_ovl_look_posted_init || !look_offered(item)) return 0;
    // This array keeps the last value set for a row, apart from the mailbox word. -1 means none
    // was set, and the value in use is read below.
    if (g_ovl_look_posted[item] >= 0) {
        *out = g_ovl_look_posted[item];
        return 1;
    }
    if (item == PSX_SESSION_ANTIALIASING) *out = g_ovl_post_aa;
    else if (item == PSX_SESSION_DITHERING) *out = gr_option(GPU_OPTION_DITHERING, 0);
    else return 0;  // a mod's row: this host reads no mod feature values
    return 1;
}

// Returns 1 when the value is posted and 0 when it is refused. Each item repeats its own
// conditions here, so a provider that ignores `mh_session_enabled` still can't post a disabled
// change.
int mh_session_set(int item, int value) {
    switch (item) {
    case PSX_SESSION_WINDOW_SCALE:
        // A scale only makes sense for a windowed game, and only 1 to 4 are known to
        // `mh_scale_of_width`.
        if (!window_windowed() || value < 1 || value > 4) return 0;
        g_ovl_sess_scale.store(value);
        return 1;
    case PSX_SESSION_VOLUME:
        if (value < 0 || value > 100) return 0;
        g_ovl_sess_volume.store(value);
        return 1;
    case PSX_SESSION_CONTROLLER_PORT:
        if (!port_item_enabled() || value < 0 || value > 1) return 0;
        g_ovl_sess_port.store(value);
        return 1;
    case PSX_SESSION_REINSERT:
        // Reinsert and cold restart are triggers, not settings: the only value they take is 1.
        if (psx_netplay_active() || !cdrom_has_disc() || value != 1) return 0;
        g_ovl_sess_reinsert.store(1);
        return 1;
    case PSX_SESSION_RESTART_COLD:
        if (psx_netplay_active() || value != 1) return 0;
        g_ovl_restart_cold.store(1);
        return 1;
    default:
        break;
    }
    if (!look_item(item) && item != PSX_SESSION_DITHERING) return 0;
    if (!g_ovl_look_posted_init || !look_offered(item)) return 0;
    if (item == PSX_SESSION_ANTIALIASING || item == PSX_SESSION_DITHERING) {
        if (value < 0 || value > 2) return 0;
        (item == PSX_SESSION_ANTIALIASING ? g_ovl_sess_aa : g_ovl_sess_dither).store(value);
        // Noted here as well as in the mailbox, so that `mh_session_get` goes on reporting the
        // choice.
        g_ovl_look_posted[item] = value;
        return 1;
    }
    return 0;  // a mod's row: this host changes no mod features
}

int mh_session_enabled(int item) {
    switch (item) {
    case PSX_SESSION_WINDOW_SCALE: return window_windowed() ? 1 : 0;
    case PSX_SESSION_VOLUME: return 1;
    case PSX_SESSION_CONTROLLER_PORT: return port_item_enabled() ? 1 : 0;
    case PSX_SESSION_REINSERT: return !psx_netplay_active() && cdrom_has_disc() ? 1 : 0;
    case PSX_SESSION_RESTART_COLD: return psx_netplay_active() ? 0 : 1;
    case PSX_SESSION_ANTIALIASING:
    case PSX_SESSION_DITHERING: return 1;
    default: break;
    }
    if (!look_item(item) || !look_offered(item)) return 0;
    // Items 7 and 8, look rows 1 and 2, are locked during a match; the other offered rows stay
    // open.
    return (item == 7 || item == 8) && psx_netplay_active() ? 0 : 1;
}

// The record gets pointers into the global strings, not copies, so those strings must not be
// reassigned while a provider may still use them. Empty strings are passed on as null.
void mh_launcher_game_info(HolvanLauncherCGameInfo* out) {
    if (!out) return;
    // The records it points to live as long as the table.
    static HolvanLauncherCDisc s_medium;
    ae_fill_psx_launcher_game_info(out, g_ovl_name.empty() ? nullptr : g_ovl_name.c_str(), nullptr,
                                   g_offline_pad_count, g_ovl_vulkan_offered, g_ovl_lock_mode, g_ovl_lock_device,
                                   g_ovl_locked_modes[0], nullptr, 0, 0);
    out->config_path = g_ovl_config.empty() ? nullptr : g_ovl_config.c_str();
    out->keybinds_path = g_ovl_keybinds.empty() ? nullptr : g_ovl_keybinds.c_str();
    // With a disc path the list is exactly this one disc; without one, whatever the fill call left
    // in place stays.
    if (!g_ovl_disc_path.empty()) {
        s_medium = HolvanLauncherCDisc{1, "Game disc", g_ovl_disc_path.c_str()};
        out->discs = &s_medium;
        out->disc_count = 1;
    }
}

// Fills only the fields named here; the rest of the caller's record keeps its contents.
void mh_launcher_settings_get(HolvanLauncherCSettings* out) {
    if (!out) return;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        const PsxHostVideoSettings& v = g_ovl_video_current;
        out->fullscreen = v.fullscreen;
        out->renderer = v.renderer;
        out->render_pipeline[0] = v.render_thread;
        out->render_pipeline[1] = v.present_thread;
        out->render_pipeline[2] = v.frame_generation;
        // Translates host vsync to the launcher's numbering: 2 becomes 4, 0 becomes 2, -1 becomes
        // 3 and the rest 1. `mh_launcher_video` holds the reverse mapping, so the two must change
        // together.
        out->vsync = v.vsync == 2 ? 4 : v.vsync == 0 ? 2 : v.vsync == -1 ? 3 : 1;
    }
    out->volume = host_volume_get();
    for (int i = 0; i < 2; ++i) {
        const PlayerInput& p = g_players[i];
        out->source[i] = p.device;
        std::snprintf(out->guid[i], 40, "%s", p.device == 2 ? p.guid : "");
        // Turns a 0 to 32767 deadzone into percent, rounded to nearest by the added half divisor.
        // 8100 gives 826383 / 32767 = 25, where plain division would give 24.
        out->deadzone[i] = (p.deadzone * 100 + 16383) / 32767;
        out->player_sources[i] = p.pad_mode;
        // Shifted by one so that 0 can mean no pad: instance 0 is reported as 1.
        out->pad_slot[i] = p.device == 2 && p.assigned_instance >= 0 ? p.assigned_instance + 1 : 0;
    }
}

int mh_launcher_settings_apply(const HolvanLauncherCSettings* settings) {
    if (!settings) return 0;
    // Worked out before the lock below is taken. `mh_launcher_video` and `mh_restart_bits` lock
    // `g_ovl_mu` themselves, and a `std::mutex` must not be locked twice by one thread.
    const PsxHostVideoSettings video = mh_launcher_video(settings);
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_ls_post = *settings;
        g_ovl_ls_pending = 1;
    }
    g_ovl_multi_posted.store(1);
    return int(mh_restart_bits(&video));
}

// `ctx` is the provider record given at attach. The event hook is optional; without it the answer
// is 0.
int ovl_sink(void* event, void* ctx) {
    const PsxMenuProviderRecord* p = static_cast<const PsxMenuProviderRecord*>(ctx);
    return p && p->event ? p->event(p->context, event) : 0;
}

void ovl_draw(int width, int height, void* ctx) {
    const PsxMenuProviderRecord* p = static_cast<const PsxMenuProviderRecord*>(ctx);
    if (p && p->draw) p->draw(p->context, width, height);
}

// Filled by position, so the entries must keep the order of `PsxMenuHost`. It isn't const because
// setup and attach still write `own_provider` and `assets_dir`.
PsxMenuHost s_table = {
    2,
    mh_set_paused,
    mh_netplay_active,
    mh_video_get,
    mh_video_apply,
    mh_mod_set,
    mh_reload_bindings,
    mh_request_exit,
    psx_disc_tray_disc_count,
    psx_disc_tray_mounted_disc,
    psx_disc_tray_disc_path,
    mh_disc_insert,
    mh_launcher_game_info,
    mh_launcher_settings_get,
    mh_launcher_settings_apply,
    nullptr,  // assets_dir, set by the setup
    0,
    mh_state_slot_count,
    mh_state_available,
    mh_state_info,
    mh_state_thumb,
    mh_state_save,
    mh_state_load,
    mh_session_get,
    mh_session_set,
    mh_session_enabled,
};

}  // namespace

extern "C" {

const PsxMenuHost* psx_menu_host_table(void) { return &s_table; }

// Rounds to the nearest multiple of 320: 799 gives 959 / 320 = 2, 800 gives 3. The two early
// returns are the clamp, since the formula alone would give 0 for a width of 100 and 5 for 1440.
int mh_scale_of_width(int width) {
    if (width < 480) return 1;
    if (width >= 1120) return 4;
    return (width + 160) / 320;
}

PsxHostVideoSettings mh_launcher_video(const HolvanLauncherCSettings* r) {
    PsxHostVideoSettings v;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        // Starting from the snapshot keeps the settings that a launcher record has no field for,
        // such as the internal resolution.
        v = g_ovl_video_current;
    }
    if (!r) return v;
    // Windowed, or the fullscreen kind in use (borderless when windowed now).
    v.fullscreen = r->fullscreen == 0 ? 0 : v.fullscreen != 0 ? v.fullscreen : 1;
    v.frame_generation = r->render_pipeline[2] != 0;
    v.renderer = r->renderer;
    v.render_thread = r->render_pipeline[0] != 0;
    v.present_thread = r->render_pipeline[1] != 0;
    v.vsync = r->vsync == 2 ? 0 : r->vsync == 3 ? -1 : r->vsync == 4 ? 2 : 1;
    return v;
}

uint32_t mh_restart_bits(const PsxHostVideoSettings* s) {
    if (!s) return 0;
    PsxHostVideoSettings boot, current;
    int netplay;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        boot = g_ovl_video_boot;
        current = g_ovl_video_current;
        netplay = g_ovl_netplay;
    }
    // `b` compares with the boot settings, `c` with those in use. A restart reason counts only
    // when both comparisons raise it.
    const uint32_t b = psx_host_video_restart_bits_backend(s, &boot, 0);
    const uint32_t c = psx_host_video_restart_bits(s, &current);
    uint32_t bits = b & c;
    // A changed resolution or supersampling is the exception: there the scale bit of the boot
    // comparison counts even if `c` lacks it.
    if (s->internal_resolution != current.internal_resolution || s->supersampling != current.supersampling)
        bits |= b & PSX_HOST_VIDEO_RESTART_SCALE;
    if (netplay && psx_host_video_live_changes(s, &current) >= 2) bits |= 0x80000000u;
    return bits;
}

void mh_refresh_snapshot(void) {
    // Only the emulation thread writes the snapshot, so it can tell an unchanged one without the
    // lock: the pause service refreshes twice a frame and mostly finds nothing new.
    static PsxHostVideoSettings s_published;
    static int s_published_netplay = -1;
    PsxHostVideoSettings now{};
    psx_video_current(&now);
    // A non-zero boot scale is kept for the session, so a later change of it doesn't show up in
    // the snapshot.
    if (s_have_boot && g_ovl_video_boot.video_scale) now.video_scale = g_ovl_video_boot.video_scale;
    const int netplay = psx_netplay_active() ? 1 : 0;
    // A raw byte comparison is enough: a false difference, as in padding, only costs one extra
    // publish. `s_have_boot` is tested too because the two statics outlive `menu_host_reset`.
    if (s_have_boot && netplay == s_published_netplay && std::memcmp(&now, &s_published, sizeof now) == 0) return;
    s_published = now;
    s_published_netplay = netplay;
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    // The first refresh supplies the boot record, which later refreshes leave alone.
    if (!s_have_boot) {
        g_ovl_video_boot = now;
        s_have_boot = true;
    }
    g_ovl_video_current = now;
    g_ovl_netplay = netplay;
}

// The provider may call the table from inside its attach hook, so the snapshot and the assets path
// are put in place first. If it refuses, no hook is installed and the fallback menu stays on. The
// record itself is kept by pointer and must outlive the attachment.
int holvan_overlay_attach(const PsxMenuProviderRecord* provider, SDL_Window* window, void* gl_context) {
    if (!provider || !provider->attach) return 0;
    mh_refresh_snapshot();
    s_table.assets_dir = g_ovl_assets.empty() ? nullptr : g_ovl_assets.c_str();
    if (!provider->attach(provider->context, window, gl_context, &s_table)) return 0;
    g_ovl = provider;
    psx_host_set_input_sink(ovl_sink, const_cast<PsxMenuProviderRecord*>(provider));
    psx_host_overlay_set_draw_cb(ovl_draw, const_cast<PsxMenuProviderRecord*>(provider));
    g_ovl_on = 1;
    psx_runtime_menu_set_fallback_enabled(0);
    std::printf("vessik: in-game menu ready (%s)\n", provider->name ? provider->name : "provider");
    std::fflush(stdout);
    return 1;
}

void holvan_overlay_detach(void) {
    const PsxMenuProviderRecord* provider = g_ovl;
    if (!provider) return;
    // The hooks go first, so no event or draw call can reach a provider that has already been
    // detached.
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    if (provider->detach) provider->detach(provider->context);
    g_ovl = nullptr;
    g_ovl_on = 0;
    psx_runtime_menu_set_fallback_enabled(1);
}

void holvan_overlay_setup(const char* argv0, const char* game_name, const char* disc_path, int lock_mode,
                          int lock_device, const int* locked_modes) {
    const PsxMenuProviderRecord* provider = static_cast<const PsxMenuProviderRecord*>(psx_menu_provider());
    s_table.own_provider = 0;
    // Without a registered provider the program's own menu attaches; it leaves single-disc games to
    // the fallback runtime menu.
    if (!provider) {
        provider = holvan_ui_psx_menu_provider();
        s_table.own_provider = 1;
    }
    // The menu draws with OpenGL into the window's own context.
    if (g_ovl_on || !(game_window_presenter() & GPU_CAP_WINDOW_OPENGL) || g_headless) return;
    if (vessik_env_record().host.overlay.off) return;
    // Copied into globals because the table hands out pointers to these strings long after the
    // caller's arguments may be gone.
    g_ovl_name = game_name ? game_name : "";
    g_ovl_disc_path = disc_path ? disc_path : "";
    g_ovl_argv0 = argv0 ? argv0 : "";
    g_ovl_lock_mode = lock_mode;
    g_ovl_lock_device = lock_device;
    g_ovl_locked_modes[0] = locked_modes ? locked_modes[0] : 0;
    g_ovl_locked_modes[1] = locked_modes ? locked_modes[1] : 0;
    const std::filesystem::path dir = exe_dir_from_argv(g_ovl_argv0.c_str());
    g_ovl_keybinds = (dir / "keybinds.ini").string();
    g_ovl_config = (dir / "config.ini").string();
    // The three paths sit beside the executable. This one must be set before the attach call,
    // which puts its pointer into the table.
    g_ovl_assets = (dir / "assets").string();
    holvan_overlay_attach(provider, sdl_window, SDL_GL_GetCurrentContext());
}

void ovl_look_catalog_snapshot(void) {
    // No mod runtime launcher catalog exists in this build: no look row with a mod is offered.
    std::memset(g_ovl_look_available, 0, sizeof g_ovl_look_available);
    for (int& v : g_ovl_look_posted) v = -1;
    // From here on antialiasing and dithering can be read and set, as they need no mod.
    g_ovl_look_posted_init = 1;
}

void menu_host_reset(void) {
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_video_current = g_ovl_video_boot = g_ovl_video_post = PsxHostVideoSettings{};
        g_ovl_video_pending = g_ovl_netplay = 0;
        g_ovl_ls_post = HolvanLauncherCSettings{};
        g_ovl_ls_pending = 0;
        g_ovl_mod_posts.clear();
    }
    g_ovl_multi_posted.store(0);
    for (std::atomic<int>* w : {&g_ovl_exit, &g_ovl_state_req, &g_ovl_reload_binds, &g_ovl_pause_wanted,
                                &g_ovl_disc_req, &g_ovl_sess_scale, &g_ovl_sess_reinsert, &g_ovl_restart_cold})
        w->store(0);
    // These words count 0 as a value, so they go back to -1 instead.
    for (std::atomic<int>* w : {&g_ovl_sess_volume, &g_ovl_sess_port, &g_ovl_sess_aa, &g_ovl_sess_dither}) w->store(-1);
    g_ovl_pause_held = g_ovl_on = 0;
    g_ovl = nullptr;
    g_ovl_window_width = 0;
    g_ovl_post_aa = 0;
    // The next refresh then takes a new boot record.
    s_have_boot = false;
    std::memset(g_ovl_look_available, 0, sizeof g_ovl_look_available);
    for (int& v : g_ovl_look_posted) v = -1;
    g_ovl_look_posted_init = 0;
}

}  // extern "C"
