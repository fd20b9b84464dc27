// ingame_menu_provider.cpp — the "holvan-ui" in-game menu provider (see ingame_menu_provider.h).
//
// Sections: provider state; item tables; model callbacks (values, enabled, set, actions,
// visibility); attach and detach; events; drawing; the provider record.
//
// Every value the menu shows comes from the host table: video settings from a copy read when the
// menu opens and posted back with video_apply, per-session rows through session_get/session_set,
// discs through disc_count/disc_mounted/disc_insert. Host functions only post requests, so no
// callback waits on the emulator.
#include "launcher/ui/ingame_menu_provider.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/capi/launcher_capi.h"
#include "launcher/ui/runtime_ui_imgui.h"
#include "runtime/ui/runtime_ui.h"
#include "runtime/ui/runtime_ui_standard.h"

namespace {

// ---- Provider state (guarded by hvui_psx::lock) ----

const PsxMenuHost* g_host = nullptr;
// Created by p_attach and destroyed by p_detach or by the next p_attach; null between those, which
// is why input() and sdl_event() test it first.
HolvanRuntimeUi* g_ui = nullptr;
// The menu's working copy. cb_visibility refreshes it on each open, and cb_set replaces it as a
// whole before posting it, so one changed row sends the other video fields along unchanged.
PsxHostVideoSettings g_video{};
uint32_t g_restart = 0;  // bits 0..2 from video changes, bit 16 from session rows
// 1 after the first press on "Restart game". Another action, the second press or a fresh opening
// of the menu clears it.
int g_restart_armed = 0;
// g_pause_in_menu is the user's choice and outlasts a closing of the menu; g_paused says that this
// menu holds the pause, so that closing resumes the game only if the menu stopped it.
int g_pause_in_menu = 1, g_paused = 0;
// g_disc is the selected disc, counted from 1, not necessarily the mounted one. g_renderers is the
// number of selectable renderers, so valid values end at g_renderers - 1.
int g_disc = 1, g_disc_count = 0, g_renderers = 2, g_vsync_overridden = 0;
char g_subtitle[96] = "";
char g_status[160] = "";
int g_status_posted = 0;  // a callback set g_status during the model call now running
// One bit per controller button that is down. It is kept up to date while the menu is closed too,
// since the chord that opens the menu is read from it.
uint32_t g_pad_held = 0;
ImGuiContext* g_imgui = nullptr;
int g_imgui_gl = 0;  // 1 backend up, -1 it failed to start
// Performance counter value of the previous drawn frame; 0 means none yet, and draw() then assumes
// a 60 Hz step.
uint64_t g_last_draw = 0;

// Lies above the three video bits, so cb_set can replace those without losing a restart that a
// session row asked for.
constexpr uint32_t kRestartSession = 1u << 16;

// ---- Item tables ----

const char* const kBuiltinRenderers[] = {"Software", "OpenGL", "Vulkan"};
// Not const, unlike the built-in names: g_extra[0] points at this array, and
// describe_renderers_and_vsync writes the host's labels into it.
const char* g_renderer_labels[3] = {"Software", "OpenGL", "Vulkan"};
const char* const kVsyncLabels[] = {"Off", "On", "Adaptive", "VRR"};
// Runs parallel to kVsyncLabels: index 2, "Adaptive", stores -1. VRR must stay last, because a
// host without it is served by cutting the choice count from 4 to 3.
const int32_t kVsyncValues[] = {0, 1, -1, 2};
const char* const kPorts[] = {"Port 1", "Port 2"};
const char* const kResolutions[] = {"1x (Native)", "2x", "3x", "4x", "5x", "6x", "8x"};
// Runs parallel to kResolutions. The stored value is the scale and not the index: "8x" is index 6
// and value 8, and 7 does not occur.
const int32_t kResolutionValues[] = {1, 2, 3, 4, 5, 6, 8};
const char* const kAntialiasing[] = {"Off", "FXAA", "FXAA (high quality)"};
const char* const kSmoothing[] = {"Game default", "Smooth", "Sharp"};
const char* const kTextureFiltering[] = {"Game default", "Nearest", "Bilinear", "xBR"};
const char* const kDithering[] = {"Off (true colour)", "Console", "Fine"};

// The order matters: describe_renderers_and_vsync patches entries 0 and 3 by index, p_attach
// patches entry 4, and the graphics rows must come before the disc rows. A row inserted in the
// middle means changing those indexes and the two counts below.
HolvanRuntimeUiItem g_extra[] = {
    {"graphics.renderer", "Graphics", "Renderer", "Applies with a restart when the menu closes.",
     HOLVAN_RUNTIME_UI_CHOICE, 0, 1, 1, g_renderer_labels, 2, nullptr},
    {"graphics.render_thread", "Graphics", "Render thread",
     "Use a second CPU thread for OpenGL; restarts when this menu closes.", HOLVAN_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr,
     0, nullptr},
    {"graphics.present_thread", "Graphics", "Present thread",
     "Present OpenGL frames on another thread. Requires Render thread; restarts when this menu closes.",
     HOLVAN_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"graphics.vsync", "Graphics", "VSync", "Driver synchronization and variable-refresh presentation.",
     HOLVAN_RUNTIME_UI_CHOICE, -1, 2, 1, kVsyncLabels, 3, kVsyncValues},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", HOLVAN_RUNTIME_UI_RANGE, 1,
     1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.",
     HOLVAN_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr},
};
// p_attach splits g_extra with these: the first four rows go in regardless of discs, the last two
// only with at least two discs.
constexpr size_t kGraphicsRows = 4, kDiscRows = 2;

// Added only when the host has the session functions. "media.reinsert" must stay first, because
// p_attach adds entry 0 on its own condition and the rest as a block.
const HolvanRuntimeUiItem g_session_rows[] = {
    {"media.reinsert", "Disc", "Reinsert current disc", "Open and close the lid with the same disc.",
     HOLVAN_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr},
    {"input.controller_port", "Input", "Controller 1 port",
     "Move controller 1 to console port 2 or back, as if the plug were moved. Some games ask for it.",
     HOLVAN_RUNTIME_UI_CHOICE, 0, 1, 1, kPorts, 2, nullptr},
    {"system.restart_game", "System", "Restart game",
     "Reset the console: the game starts again from its boot screen. Unsaved progress is lost.",
     HOLVAN_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr},
    {"graphics.internal_resolution", "Graphics", "Internal resolution",
     "Render the 3D picture at a higher scale. Higher is sharper and uses more GPU.", HOLVAN_RUNTIME_UI_CHOICE, 1, 8,
     1, kResolutions, 7, kResolutionValues},
    {"graphics.pgxp", "Graphics", "PGXP precision",
     "Steadier 3D: polygons stop wobbling and textures stop warping. Applies with a quick restart.",
     HOLVAN_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"graphics.antialiasing", "Graphics", "Antialiasing", "Smooth jagged edges of the finished picture.",
     HOLVAN_RUNTIME_UI_CHOICE, 0, 2, 1, kAntialiasing, 3, nullptr},
    {"graphics.crt_filter", "Graphics", "CRT filter", "A period TV look (colour and scanlines). Applies with a quick restart.",
     HOLVAN_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"display.scanlines", "Display", "Scanlines", "Dark gaps between display lines, like a CRT. Uses the CRT filter.",
     HOLVAN_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"display.smoothing", "Display", "Smoothing",
     "How the picture is scaled to the window: Smooth blends pixels, Sharp keeps hard edges.",
     HOLVAN_RUNTIME_UI_CHOICE, 0, 2, 1, kSmoothing, 3, nullptr},
    {"display.texture_filtering", "Display", "Texture filtering",
     "Nearest is the console's look; Bilinear softens; xBR rounds pixel-art edges.", HOLVAN_RUNTIME_UI_CHOICE, 0, 3, 1,
     kTextureFiltering, 4, nullptr},
    {"display.dithering", "Display", "Dithering",
     "The console's dither pattern. Off shows true colour; Fine dithers at the internal resolution.",
     HOLVAN_RUNTIME_UI_CHOICE, 0, 2, 1, kDithering, 3, nullptr},
};
constexpr size_t kSessionRows = sizeof g_session_rows / sizeof g_session_rows[0];

// Handed to the model by pointer. p_attach destroys the old model before refilling this, so no
// live model is left pointing into storage that the vector has reallocated.
std::vector<HolvanRuntimeUiItem> g_items;  // the extra items handed to the standard pages

// The host's per-session item of a key; 0 none.
int session_of(const char* key) {
    // Item numbers start at 1, which leaves 0 free for "not a session row" and lets the callbacks
    // write `if (const int s = session_of(...))`.
    struct Row {
        const char* key;
        int item;
    };
    // The numbers are the host's, so they must not be renumbered to close the gap at 13. The
    // window scale and volume rows are not in the tables above; p_attach turns them on through
    // feature flags.
    static const Row kRows[] = {
        {"display.window_scale", 1}, {"audio.volume", 2},         {"input.controller_port", 3},
        {"media.reinsert", 4},       {"system.restart_game", 5},  {"graphics.internal_resolution", 6},
        {"graphics.pgxp", 7},        {"graphics.crt_filter", 8},  {"graphics.antialiasing", 9},
        {"display.scanlines", 10},   {"display.smoothing", 11},   {"display.texture_filtering", 12},
        {"display.dithering", 14},
    };
    for (const Row& r : kRows)
        if (!std::strcmp(key, r.key)) return r.item;
    return 0;
}

// Tests all three pointers together, so code behind it may call any of them without its own null
// check.
bool has_session(void) { return g_host && g_host->session_get && g_host->session_set && g_host->session_enabled; }
// A host without the function counts as not being in netplay.
bool netplay(void) { return g_host && g_host->netplay_active && g_host->netplay_active(); }
bool key_is(const HolvanRuntimeUiItem* item, const char* key) { return !std::strcmp(item->key, key); }

// Copies the text into g_status, cut to 159 characters, so that flush_status can post it a second
// time.
void show_status(const char* text) {
    std::snprintf(g_status, sizeof g_status, "%s", text);
    holvan_runtime_ui_set_status(g_ui, g_status);
    g_status_posted = 1;
}

// The model notes "Saved" or "Done" after a callback it called accepted; a status the callback set
// says more, so it is shown again once the model's call returns.
void flush_status(void) {
    if (g_status_posted) holvan_runtime_ui_set_status(g_ui, g_status);
    g_status_posted = 0;
}

// The flag is cleared before the call, so that flush_status repeats only a status set during this
// input and not one left from an earlier one.
void menu_input(int in, int repeat) {
    g_status_posted = 0;
    holvan_runtime_ui_handle_input(g_ui, in, 1, repeat);
    flush_status();
}

void disarm_restart(void) { g_restart_armed = 0; }

void close_menu(void) { holvan_runtime_ui_close(g_ui); }

// ---- Model callbacks ----

int cb_get(void*, const HolvanRuntimeUiItem* item, int32_t* out) {
    // Session rows are settled first; the keys below are reached only when session_of returned 0.
    // cb_enabled and cb_set use the same order.
    if (const int s = session_of(item->key)) {
        if (!has_session()) return 0;
        int v = 0;
        // On refusal `*out` stays untouched and the 0 tells the model that there is no value.
        if (!g_host->session_get(s, &v)) return 0;
        *out = v;
        return 1;
    }
    if (key_is(item, "display.fullscreen")) *out = g_video.fullscreen;
    else if (key_is(item, "graphics.renderer")) *out = g_video.renderer;
    else if (key_is(item, "graphics.render_thread")) *out = g_video.render_thread;
    else if (key_is(item, "graphics.present_thread")) *out = g_video.present_thread;
    else if (key_is(item, "graphics.vsync")) *out = g_video.vsync;
    else if (key_is(item, "system.pause_in_menu")) *out = g_pause_in_menu;
    else if (key_is(item, "media.disc")) *out = g_disc;
    else return 0;
    return 1;
}

int cb_enabled(void*, const HolvanRuntimeUiItem* item) {
    if (const int s = session_of(item->key)) return has_session() && g_host->session_enabled(s);
    // Renderer 1 is OpenGL in kBuiltinRenderers. The render thread row applies only to it, and the
    // present thread row also needs the render thread on.
    if (key_is(item, "graphics.render_thread")) return g_video.renderer == 1;
    if (key_is(item, "graphics.present_thread")) return g_video.renderer == 1 && g_video.render_thread;
    if (key_is(item, "graphics.vsync")) return !g_vsync_overridden;
    // Covers "media.disc" and "media.insert". "media.reinsert" shares the prefix but was answered
    // above as a session row, so it does not need a second disc.
    if (!std::strncmp(item->key, "media.", 6)) return g_disc_count >= 2 && !netplay();
    return 1;
}

// Returns 1 when the value is accepted and 0 when it is refused. Session rows go to session_set,
// the pause and disc rows change only menu state, and the remaining rows end in one video_apply.
int cb_set(void*, const HolvanRuntimeUiItem* item, int32_t value) {
    if (const int s = session_of(item->key)) {
        if (!has_session()) return 0;
        // 2 means accepted but in need of a restart, 1 accepted at once, and anything else
        // refused.
        const int r = g_host->session_set(s, value);
        if (r == 2) {
            g_restart |= kRestartSession;
            show_status("Applies with a quick restart when you close the menu");
            return 1;
        }
        if (r == 1) return 1;
        if (netplay()) show_status("Unavailable online");
        return 0;
    }
    // The change is made on a copy, so a refused value returns without having touched g_video.
    PsxHostVideoSettings v = g_video;
    if (key_is(item, "display.fullscreen")) v.fullscreen = value;
    else if (key_is(item, "graphics.renderer")) {
        // With two renderers on offer, value 2 is refused even though the label array has a third
        // entry.
        if (value < 0 || value >= g_renderers) return 0;
        v.renderer = value;
    } else if (key_is(item, "graphics.render_thread")) v.render_thread = value != 0;
    else if (key_is(item, "graphics.present_thread")) v.present_thread = value != 0;
    else if (key_is(item, "graphics.vsync")) v.vsync = value;
    else if (key_is(item, "system.pause_in_menu")) {
        // Takes effect in the open menu at once: switching it on pauses the game if it is not
        // paused yet, switching it off releases a pause the menu holds.
        g_pause_in_menu = value != 0;
        if (g_pause_in_menu && holvan_runtime_ui_is_open(g_ui) && !g_paused && g_host->set_paused)
            g_paused = g_host->set_paused(1) ? 1 : 0;
        if (!g_pause_in_menu && g_paused) {
            if (g_host->set_paused) g_host->set_paused(0);
            g_paused = 0;
        }
        return 1;
    } else if (key_is(item, "media.disc")) {
        // Only selects the disc. Nothing reaches the host until "media.insert" runs.
        if (value < 1 || value > g_disc_count) return 0;
        g_disc = value;
        return 1;
    } else {
        return 0;
    }
    g_video = v;
    const uint32_t r = g_host->video_apply ? uint32_t(g_host->video_apply(&g_video)) : 0;
    // The top bit marks a change the host has put off. g_restart is left alone then, so this
    // change adds no restart on closing.
    if (r & 0x80000000u) {
        show_status("Applies after the match");
    } else {
        // The new answer replaces the earlier video bits instead of adding to them. With g_restart
        // at 0x10002 and an answer of 0, the result is 0x10000: the video restart is dropped, the
        // session one remains.
        g_restart = (g_restart & kRestartSession) | (r & 7u);
        if (g_restart) show_status("Applies with a quick restart when you close the menu");
    }
    return 1;
}

int cb_action(void*, const HolvanRuntimeUiItem* item) {
    // The two presses must not have another action between them, so any other action disarms the
    // restart.
    if (!key_is(item, "system.restart_game")) disarm_restart();
    if (key_is(item, "system.resume")) {
        close_menu();
    } else if (key_is(item, "system.return_to_launcher") || key_is(item, "system.quit")) {
        // request_exit takes 0 for quit and 1 for the launcher; 2, used further down, restarts the
        // game.
        const int kind = key_is(item, "system.quit") ? 0 : 1;
        close_menu();
        if (g_host->request_exit) g_host->request_exit(kind);
    } else if (key_is(item, "media.insert")) {
        // A host without disc_insert yields -1 and so falls into the general failure message.
        const int r = g_host->disc_insert ? g_host->disc_insert(g_disc) : -1;
        if (r == 0) close_menu();
        else if (r == 3) show_status("Disc changes are unavailable in this game mode.");
        else show_status("That disc could not be inserted.");
    } else if (key_is(item, "media.reinsert")) {
        if (has_session() && g_host->session_set(PSX_SESSION_REINSERT, 1)) close_menu();
        else show_status("Disc changes are unavailable in this game mode.");
    } else if (key_is(item, "system.restart_game")) {
        // Checked on both presses, so a restart that was armed before the host disabled the row is
        // still refused.
        if (!has_session() || !g_host->session_enabled(PSX_SESSION_RESTART_COLD)) {
            show_status("Restart is unavailable online.");
        } else if (!g_restart_armed) {
            g_restart_armed = 1;
            show_status("Press again to restart the game. Unsaved progress is lost.");
        } else {
            disarm_restart();
            if (g_host->session_set(PSX_SESSION_RESTART_COLD, 1)) {
                // Cleared before the menu closes, otherwise cb_visibility would ask for a restart
                // of its own in addition to the request below.
                g_restart = 0;
                close_menu();
                if (g_host->request_exit) g_host->request_exit(2);
            } else {
                show_status("Restart is unavailable in this game mode.");
            }
        }
    } else {
        return 0;
    }
    return 1;
}

// Opening takes a fresh snapshot of the host's state and pauses the game; closing releases the
// pause and then requests the restart collected by cb_set.
void cb_visibility(void*, int open) {
    if (open) {
        holvan_runtime_ui_enter_section(g_ui, 0);
        holvan_runtime_ui_leave_section(g_ui);
        if (g_host->video_get) g_host->video_get(&g_video);
        g_restart_armed = 0;
        // Restart bits belong to one opening of the menu, so each one starts from zero.
        g_restart = 0;
        g_disc = g_host->disc_mounted ? g_host->disc_mounted() : 1;
        // The disc row's range starts at 1, so a host answer below that is raised to 1.
        if (g_disc < 1) g_disc = 1;
        if (g_disc_count > 1) std::snprintf(g_subtitle, sizeof g_subtitle, "Mounted: Disc %d", g_disc);
        else g_subtitle[0] = '\0';
        if (g_pause_in_menu && g_host->set_paused) {
            // A 0 from the host means that the game was not paused. g_paused then stays 0, and
            // closing will not resume something the menu never stopped.
            g_paused = g_host->set_paused(1) ? 1 : 0;
            if (!g_paused) show_status("Online: the game keeps running");
        }
        return;
    }
    if (g_paused) {
        if (g_host->set_paused) g_host->set_paused(0);
        g_paused = 0;
    }
    if (g_restart) {
        // Reset before the request, so that one set of changes leads to one restart request.
        g_restart = 0;
        if (g_host->request_exit) g_host->request_exit(2);
    }
}

// ---- Attach and detach ----

void describe_renderers_and_vsync(void) {
    // Back to the defaults first, because an earlier attach may have left another host's labels
    // and limits in these globals.
    g_renderers = 2;
    for (int i = 0; i < 3; ++i) g_renderer_labels[i] = kBuiltinRenderers[i];
    int vsync_choices = 3;
    g_vsync_overridden = 0;
    if (g_host->launcher_game_info) {
        static HolvanLauncherCGameInfo info;
        // The struct is static and would otherwise keep the fields of the previous attach that
        // this host does not fill in.
        std::memset(&info, 0, sizeof info);
        g_host->launcher_game_info(&info);
        const int n = info.renderer_count;
        // The highest renderer value. A count of 3 gives 2 and a count of 1 gives 0, while a count
        // outside 1 to 3, such as 0 or 5, falls back to 1: Software and OpenGL.
        const int max = n >= 1 && n <= 3 ? n - 1 : 1;
        // `i < n` matters when the count is 0: the loop still runs for 0 and 1, but must not read
        // labels the host did not supply. A null label keeps the built-in name.
        for (int i = 0; i <= max && i < 3; ++i)
            if (info.renderer_labels && i < n && info.renderer_labels[i]) g_renderer_labels[i] = info.renderer_labels[i];
        g_renderers = max + 1;
        if (info.vrr_offered) vsync_choices = 4;
        const HolvanLauncherCModProvider* mods = info.mod_provider;
        if (mods && mods->feature_count && mods->feature_get) {
            const int features = mods->feature_count(mods->user_data);
            // Stops at the first enabled feature that forces VSync off; cb_enabled then greys out
            // the VSync row.
            for (int i = 0; i < features && !g_vsync_overridden; ++i) {
                HolvanLauncherCModFeature f{};
                if (mods->feature_get(mods->user_data, i, &f) && f.enabled && f.forces_vsync_off) g_vsync_overridden = 1;
            }
        }
    }
    // `max` is the highest value and choice_count the number of labels: three renderers give 2 and
    // 3.
    g_extra[0].max = g_renderers - 1;
    g_extra[0].choice_count = size_t(g_renderers);
    g_extra[3].choice_count = size_t(vsync_choices);
}

// Binds a host and builds a new model for it; returns 0 when the host is not accepted or the model
// cannot be created. The rows are fixed here, so a disc count that changes later shows only after
// another attach.
int p_attach(void*, SDL_Window*, void*, const PsxMenuHost* host) {
    std::lock_guard<std::recursive_mutex> guard(hvui_psx::lock());
    if (!host || host->version != 2) return 0;
    // A host that sets own_provider is accepted only if it reports at least two discs.
    if (host->own_provider && (!host->disc_count || host->disc_count() < 2)) return 0;
    // Must be set before describe_renderers_and_vsync and has_session, which both read it.
    g_host = host;
    if (g_ui) {
        holvan_runtime_ui_destroy(g_ui);
        g_ui = nullptr;
    }
    g_disc_count = host->disc_count ? host->disc_count() : 0;
    // Never below 1, so the range row keeps a valid span of 1 to 1 when there are fewer than two
    // discs.
    g_extra[4].max = g_disc_count > 1 ? g_disc_count : 1;
    describe_renderers_and_vsync();
    const bool session = has_session();

    g_items.assign(g_extra, g_extra + kGraphicsRows);
    if (g_disc_count >= 2) g_items.insert(g_items.end(), g_extra + kGraphicsRows, g_extra + kGraphicsRows + kDiscRows);
    if (session) {
        // Reinserting needs only one disc, whereas the selection rows above need two.
        if (g_disc_count >= 1) g_items.push_back(g_session_rows[0]);
        g_items.insert(g_items.end(), g_session_rows + 1, g_session_rows + kSessionRows);
    }

    HolvanRuntimeUiStandardConfig c{};
    c.base.title = "Game menu";
    // A static buffer that cb_visibility rewrites on each open, so the pointer stays valid for the
    // model's whole life.
    c.base.subtitle = g_subtitle;
    c.base.get_value = cb_get;
    c.base.set_value = cb_set;
    c.base.action = cb_action;
    c.base.enabled = cb_enabled;
    c.base.visibility = cb_visibility;
    c.base.theme = "psx";
    c.base.accept_hint = "Enter / Cross";
    c.base.back_hint = "Esc / Circle";
    c.features = HOLVAN_RUNTIME_UI_FEATURE_FULLSCREEN | HOLVAN_RUNTIME_UI_FEATURE_RESUME |
                 HOLVAN_RUNTIME_UI_FEATURE_RETURN_TO_LAUNCHER | HOLVAN_RUNTIME_UI_FEATURE_QUIT |
                 HOLVAN_RUNTIME_UI_FEATURE_PAUSE_IN_MENU;
    // The values of these two rows come through session_get and session_set, so they are offered
    // only when the host has those functions.
    if (session) c.features |= HOLVAN_RUNTIME_UI_FEATURE_WINDOW_SCALE | HOLVAN_RUNTIME_UI_FEATURE_VOLUME;
    c.window_scale_max = 4;
    c.extra_items = g_items.data();
    c.extra_count = g_items.size();
    g_ui = holvan_runtime_ui_create_standard(&c);
    if (!g_ui) {
        // Leaves the provider detached, so has_session and netplay do not go on using a host that
        // was turned down.
        g_host = nullptr;
        return 0;
    }
    return 1;
}

void p_detach(void*) {
    // Runs before the model goes away and takes the lock itself. The GL context that draw() used
    // must be current, since the ImGui backend deletes its GL objects here.
    hvui_psx::release_gl();
    std::lock_guard<std::recursive_mutex> guard(hvui_psx::lock());
    if (g_ui) {
        // Closed while g_host is still set, because cb_visibility needs the host to release a
        // pause.
        holvan_runtime_ui_close(g_ui);
        holvan_runtime_ui_destroy(g_ui);
    }
    g_ui = nullptr;
    g_host = nullptr;
    g_paused = 0;
    g_pad_held = 0;
}

int p_event(void*, const void* event) { return hvui_psx::sdl_event(static_cast<const SDL_Event*>(event)); }

int p_is_open(void*) {
    std::lock_guard<std::recursive_mutex> guard(hvui_psx::lock());
    return holvan_runtime_ui_is_open(g_ui);
}

void p_set_open(void*, int open) {
    std::lock_guard<std::recursive_mutex> guard(hvui_psx::lock());
    if (open) holvan_runtime_ui_open(g_ui);
    else holvan_runtime_ui_close(g_ui);
}

void p_draw(void*, int width, int height) { hvui_psx::draw(width, height); }

// ---- Events ----

int key_input(SDL_Keycode key) {
    switch (key) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE: return HOLVAN_RUNTIME_UI_INPUT_BACK;
    case SDLK_RETURN:
    case SDLK_SPACE:
    case SDLK_KP_ENTER: return HOLVAN_RUNTIME_UI_INPUT_ACCEPT;
    case SDLK_UP: return HOLVAN_RUNTIME_UI_INPUT_UP;
    case SDLK_DOWN: return HOLVAN_RUNTIME_UI_INPUT_DOWN;
    case SDLK_LEFT: return HOLVAN_RUNTIME_UI_INPUT_LEFT;
    case SDLK_RIGHT: return HOLVAN_RUNTIME_UI_INPUT_RIGHT;
    default: return -1;
    }
}

// The controller counterpart of key_input. A and B correspond to the Cross and Circle named in the
// hints set by p_attach.
int button_input(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return HOLVAN_RUNTIME_UI_INPUT_ACCEPT;
    case SDL_CONTROLLER_BUTTON_B: return HOLVAN_RUNTIME_UI_INPUT_BACK;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return HOLVAN_RUNTIME_UI_INPUT_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return HOLVAN_RUNTIME_UI_INPUT_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return HOLVAN_RUNTIME_UI_INPUT_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return HOLVAN_RUNTIME_UI_INPUT_RIGHT;
    default: return -1;
    }
}

// Opening can set a status, such as the notice that an online game keeps running, so this needs
// the same clear and flush around the model call as menu_input.
void toggle(void) {
    g_status_posted = 0;
    if (holvan_runtime_ui_is_open(g_ui)) holvan_runtime_ui_close(g_ui);
    else holvan_runtime_ui_open(g_ui);
    flush_status();
}

}  // namespace

namespace hvui_psx {

// Recursive, so a thread that already holds it can enter another locking function without blocking
// itself.
std::recursive_mutex& lock() {
    static std::recursive_mutex* m = new std::recursive_mutex;  // lives past static destruction
    return *m;
}

HolvanRuntimeUi* model() { return g_ui; }

// Takes no lock: the caller must hold lock(), as holvan_ui_psx_menu_input does.
void input(int in) {
    if (!g_ui) return;
    if (in == HOLVAN_RUNTIME_UI_INPUT_TOGGLE) toggle();
    else menu_input(in, 0);
}

// Returns 1 when the menu has used the event and 0 when it may go on to the game. While the menu
// is open, keys and buttons without a menu role are used up too, so they do not reach the game
// behind it.
int sdl_event(const SDL_Event* e) {
    std::lock_guard<std::recursive_mutex> guard(lock());
    if (!g_ui || !e) return 0;
    const bool open = holvan_runtime_ui_is_open(g_ui);
    switch (e->type) {
    case SDL_KEYDOWN: {
        const SDL_Keycode key = e->key.keysym.sym;
        const bool ctrl = (e->key.keysym.mod & KMOD_CTRL) != 0;
        // Key repeats are left out, otherwise holding F10 would flip the menu open and closed.
        if ((key == SDLK_F10 || (key == SDLK_l && ctrl)) && !e->key.repeat) {
            toggle();
            return 1;
        }
        if (!open) return 0;
        const int in = key_input(key);
        if (in >= 0) menu_input(in, e->key.repeat ? 1 : 0);
        return 1;
    }
    case SDL_CONTROLLERBUTTONDOWN: {
        const int b = e->cbutton.button;
        // The range check keeps the shift within the 32 bits of g_pad_held.
        if (b >= 0 && b < 32) g_pad_held |= 1u << b;
        const uint32_t chord = (1u << SDL_CONTROLLER_BUTTON_BACK) | (1u << SDL_CONTROLLER_BUTTON_LEFTSTICK);
        // The button just pressed must be one of the pair. Otherwise, pressing a third button
        // while both are held would toggle the menu again.
        if ((b == SDL_CONTROLLER_BUTTON_BACK || b == SDL_CONTROLLER_BUTTON_LEFTSTICK) && (g_pad_held & chord) == chord) {
            toggle();
            return 1;
        }
        if (!open) return 0;
        const int in = button_input(b);
        if (in >= 0) menu_input(in, 0);
        return 1;
    }
    case SDL_CONTROLLERBUTTONUP: {
        const int b = e->cbutton.button;
        // Done whether or not the menu is open; a bit left set would let one button alone complete
        // the chord later.
        if (b >= 0 && b < 32) g_pad_held &= ~(1u << b);
        return open ? 1 : 0;
    }
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERAXISMOTION: return open ? 1 : 0;
    default: return 0;
    }
}

void draw(int width, int height) {
    std::lock_guard<std::recursive_mutex> guard(lock());
    // After a failed backend start g_imgui_gl is -1, and drawing stays off until release_gl resets
    // it, rather than retrying on every frame.
    if (!holvan_runtime_ui_is_open(g_ui) || width <= 0 || height <= 0 || g_imgui_gl < 0) return;
    // The menu has its own ImGui context. The caller's is remembered and put back on each way out
    // below, so its ImGui state is not disturbed.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    if (!g_imgui) {
        g_imgui = ImGui::CreateContext();
        ImGui::SetCurrentContext(g_imgui);
        // Keeps ImGui from reading or writing its settings file for this context.
        ImGui::GetIO().IniFilename = nullptr;
    }
    ImGui::SetCurrentContext(g_imgui);
    if (!g_imgui_gl) {
        // Needs a current OpenGL context that accepts GLSL 3.30.
        if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
            g_imgui_gl = -1;
            ImGui::SetCurrentContext(previous);
            return;
        }
        g_imgui_gl = 1;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // ImGui's value for "no mouse"; the menu is driven by keys and controller only.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    const uint64_t now = SDL_GetPerformanceCounter();
    const double dt = g_last_draw ? double(now - g_last_draw) / double(SDL_GetPerformanceFrequency()) : 1.0 / 60.0;
    // ImGui expects a positive time step, so two draws with the same counter value fall back to
    // 1/60 second.
    io.DeltaTime = dt > 0 ? float(dt) : 1.0f / 60.0f;
    g_last_draw = now;
    // The backend's frame call comes before ImGui::NewFrame, because it creates the GL objects,
    // the font texture among them, that the frame relies on.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    holvan_runtime_ui_render_imgui(g_ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(previous);
}

void release_gl() {
    std::lock_guard<std::recursive_mutex> guard(lock());
    if (!g_imgui) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g_imgui);
    // Shut down only if its start succeeded, and before DestroyContext, because the backend keeps
    // its data in that context.
    if (g_imgui_gl == 1) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(g_imgui);
    // If the menu's own context was the current one, it no longer exists, so null is set in place
    // of a dangling pointer.
    ImGui::SetCurrentContext(previous == g_imgui ? nullptr : previous);
    g_imgui = nullptr;
    // Back to "not started", so the next draw() builds everything anew, also after an earlier
    // failed start.
    g_imgui_gl = 0;
    g_last_draw = 0;
}

}  // namespace hvui_psx

extern "C" {

const HolvanUiMenuProvider* holvan_ui_psx_menu_provider(void) {
    // Filled by position, so the order must follow the fields of HolvanUiMenuProvider. Being
    // static, the record stays valid after the return.
    static const HolvanUiMenuProvider record = {2, "holvan-ui", nullptr, p_attach, p_event, p_is_open, p_set_open,
                                                p_draw, p_detach};
    return &record;
}

// Feeds one menu input without an SDL event, and takes the lock that input() leaves to its caller.
void holvan_ui_psx_menu_input(int in) {
    std::lock_guard<std::recursive_mutex> guard(hvui_psx::lock());
    hvui_psx::input(in);
}

}  // extern "C"
