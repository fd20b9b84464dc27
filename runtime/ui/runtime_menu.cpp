// runtime_menu.cpp — the fallback runtime menu (see menus.h): disc choice and insertion, fullscreen,
// window size and volume through the host, and resume, on the runtime menu model, drawn into a
// 640 x 480 image for the presenters.
#include "runtime/ui/menus.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/netplay/netplay_hooks.h"
#include "runtime/ui/disc_tray.h"
#include "runtime/ui/runtime_ui.h"
#include "runtime/ui/runtime_ui_render.h"
#include "runtime/ui/savestate_menu_image.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr uint32_t kBackground = 0xFF10151Cu;

HolvanRuntimeUi* s_ui;
// The model's config points into this vector, so it must not grow or be cleared while s_ui exists.
std::vector<HolvanRuntimeUiItem> s_items;
RuntimeMenuHost s_host;
bool s_have_host;
// The disc chosen in the menu, counted from 1, which can differ from the mounted one until the
// insert succeeds. It is 0 until the menu is first opened.
int s_disc;
// The model keeps this buffer's address as its subtitle, so rewriting the text changes what is
// shown without rebuilding the menu.
char s_mounted[64];
char s_status[128];
bool s_fallback_enabled = true;
std::vector<uint32_t> s_image(size_t(kW) * kH);

const char* const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kScales[] = {"1x", "2x", "3x", "4x"};

HolvanRuntimeUiItem item(const char* key, const char* path, const char* label, const char* help, int kind,
                         int min = 0, int max = 0, int step = 1, const char* const* choices = nullptr,
                         size_t count = 0) {
    return HolvanRuntimeUiItem{key, path, label, help, kind, min, max, step, choices, count, nullptr};
}

// The three settings the host answers for: 0 fullscreen, 1 window scale, 2 volume; -1 for others.
int setting_id(const HolvanRuntimeUiItem* it) {
    if (!std::strcmp(it->key, "display.fullscreen")) return 0;
    if (!std::strcmp(it->key, "display.window_scale")) return 1;
    if (!std::strcmp(it->key, "audio.volume")) return 2;
    return -1;
}

bool is_media(const HolvanRuntimeUiItem* it) { return !std::strncmp(it->key, "media.", 6); }
bool discs_changeable() { return psx_disc_tray_disc_count() >= 2 && !psx_netplay_active(); }

int cb_get(void*, const HolvanRuntimeUiItem* it, int32_t* out) {
    const int id = setting_id(it);
    // Of the rows that are not host settings, only media.disc has its value read, since the model
    // shows actions as ">" without asking.
    if (id < 0) {
        *out = s_disc;
        return 1;
    }
    int v = 0;
    // Returning 0 makes the model show "?" for the value and refuse to step it.
    if (!s_have_host || !s_host.setting_get(s_host.context, id, &v)) return 0;
    *out = v;
    return 1;
}

int cb_enabled(void*, const HolvanRuntimeUiItem* it) {
    const int id = setting_id(it);
    // A host without a setting_enabled callback leaves its settings enabled.
    if (id >= 0) return !s_have_host || !s_host.setting_enabled || s_host.setting_enabled(s_host.context, id);
    if (is_media(it)) return discs_changeable() ? 1 : 0;
    return 1;
}

int cb_set(void* user, const HolvanRuntimeUiItem* it, int32_t value) {
    if (!std::strcmp(it->key, "media.disc")) return psx_runtime_menu_select_disc(value);
    const int id = setting_id(it);
    // The enabled test is repeated here, so a setting the host has disabled is refused whoever
    // asks for the change.
    if (id < 0 || !s_have_host || !cb_enabled(user, it)) return 0;
    return s_host.setting_set(s_host.context, id, value);
}

int cb_action(void*, const HolvanRuntimeUiItem* it) {
    // The insert result is passed on as it is. A failure returns 0, which keeps the model from
    // replacing the error status with "Done".
    if (!std::strcmp(it->key, "media.insert")) return psx_runtime_menu_insert();
    psx_runtime_menu_close();
    return 1;
}

void set_status(const char* text) {
    std::snprintf(s_status, sizeof s_status, "%s", text ? text : "");
    holvan_runtime_ui_set_status(s_ui, s_status);
}

}  // namespace

extern "C" {

void psx_runtime_menu_set_host(const RuntimeMenuHost* host) {
    // Both accessors are required, or the host counts as absent. The struct is copied, but its
    // context pointer still has to stay valid. Rows are chosen in psx_runtime_menu_init, so the
    // host must be set before it for the settings to appear.
    s_have_host = host && host->setting_get && host->setting_set;
    s_host = s_have_host ? *host : RuntimeMenuHost{};
}

void psx_runtime_menu_init(void) {
    // The model goes first because its config points into s_items, which is cleared next.
    holvan_runtime_ui_destroy(s_ui);
    s_ui = nullptr;
    s_items.clear();
    s_disc = 0;
    s_fallback_enabled = true;
    const int discs = psx_disc_tray_disc_count();
    // With a single disc and no host there is nothing to offer. s_ui stays null and
    // psx_runtime_menu_open returns 0.
    if (discs < 2 && !s_have_host) return;
    if (discs >= 2) {
        s_items.push_back(item("media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.",
                               HOLVAN_RUNTIME_UI_RANGE, 1, discs));
        s_items.push_back(item("media.insert", "Disc", "Insert disc and resume",
                               "Change the disc while keeping your game running.", HOLVAN_RUNTIME_UI_ACTION));
    }
    if (s_have_host || discs < 2) {
        s_items.push_back(item("display.fullscreen", "Display", "Fullscreen", "Windowed, borderless or exclusive fullscreen.",
                               HOLVAN_RUNTIME_UI_CHOICE, 0, 2, 1, kFullscreen, 3));
        // Labels are looked up by value - min, so with a minimum of 1 the value 1 shows "1x" and 4
        // shows "4x".
        s_items.push_back(item("display.window_scale", "Display", "Window size",
                               "Window width in steps of 320 pixels; windowed mode only.", HOLVAN_RUNTIME_UI_CHOICE, 1, 4,
                               1, kScales, 4));
        s_items.push_back(item("audio.volume", "Audio", "Volume", "Host output volume.", HOLVAN_RUNTIME_UI_RANGE, 0, 100, 5));
    }
    s_items.push_back(item("system.resume", "Game", "Resume", "Return to your game without changing discs.",
                           HOLVAN_RUNTIME_UI_ACTION));
    HolvanRuntimeUiConfig config{};
    config.title = "Game menu";
    config.subtitle = s_mounted;
    // Taken after the last push_back, because growing the vector could move its storage.
    config.items = s_items.data();
    config.item_count = s_items.size();
    config.get_value = cb_get;
    config.set_value = cb_set;
    config.action = cb_action;
    config.enabled = cb_enabled;
    config.theme = "psx";
    config.accept_hint = "Enter / Cross";
    config.back_hint = "Esc / Circle";
    s_ui = holvan_runtime_ui_create(&config);
}

int psx_runtime_menu_open(void) {
    if (!s_ui || !s_fallback_enabled || psx_netplay_active()) return 0;
    const int discs = psx_disc_tray_disc_count();
    // The subtitle is built from the mounted disc before s_disc is raised to 1. An empty tray
    // therefore reads "No disc inserted" while the selection starts at disc 1, inside the row's
    // range.
    s_disc = psx_disc_tray_mounted_disc();
    if (discs < 2) std::snprintf(s_mounted, sizeof s_mounted, "Paused");
    else if (s_disc <= 0) std::snprintf(s_mounted, sizeof s_mounted, "No disc inserted");
    else std::snprintf(s_mounted, sizeof s_mounted, "Mounted: Disc %d", s_disc);
    if (s_disc < 1) s_disc = 1;
    holvan_runtime_ui_open(s_ui);
    set_status("");
    return 1;
}

void psx_runtime_menu_close(void) { holvan_runtime_ui_close(s_ui); }
int psx_runtime_menu_is_open(void) { return s_ui && holvan_runtime_ui_is_open(s_ui) ? 1 : 0; }

void psx_runtime_menu_input(int input, int repeat) {
    if (!s_ui || input < HOLVAN_RUNTIME_UI_INPUT_TOGGLE || input > HOLVAN_RUNTIME_UI_INPUT_ACCEPT) return;
    holvan_runtime_ui_handle_input(s_ui, input, 1, repeat);
}

HolvanRuntimeUi* psx_runtime_menu_model(void) { return s_ui; }

int psx_runtime_menu_select_disc(int disc) {
    // The same conditions as for the enabled row are checked again, since this is also callable
    // from outside the model. A refused disc leaves the earlier selection in place.
    if (!psx_runtime_menu_is_open() || disc < 1 || disc > psx_disc_tray_disc_count() || psx_netplay_active()) return 0;
    s_disc = disc;
    return 1;
}

int psx_runtime_menu_selected_disc(void) { return s_disc; }

int psx_runtime_menu_insert(void) {
    if (!psx_runtime_menu_is_open()) return 0;
    const int result = psx_disc_tray_cycle(s_disc, PSX_DISC_TRAY_FROM_MENU);
    if (result == PSX_DISC_TRAY_OK) {
        psx_runtime_menu_close();
        return 1;
    }
    // If the failed change left the tray empty, the subtitle must stop naming the old disc. The
    // menu stays open so that another disc can be tried.
    if (psx_disc_tray_mounted_disc() <= 0) std::snprintf(s_mounted, sizeof s_mounted, "No disc inserted");
    set_status(result == PSX_DISC_TRAY_OPEN_FAILED ? "Could not open that disc. Check its image files and try again."
                                                   : "Disc changes are unavailable in this game mode.");
    return 0;
}

const char* psx_runtime_menu_status(void) { return s_status; }

void psx_runtime_menu_set_fallback_enabled(int enabled) {
    s_fallback_enabled = enabled != 0;
    // Turning the fallback off also closes a menu that is already showing. The model accepts a
    // null pointer, so this works before init too.
    if (!s_fallback_enabled) psx_runtime_menu_close();
}

int psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (!psx_runtime_menu_is_open()) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    // The image is repainted from the background on each call while the menu is open, so nothing
    // from the previous picture remains under the new one. The last argument below is the row size
    // in bytes, 640 x 4 = 2560.
    for (uint32_t& p : s_image) p = kBackground;
    holvan_runtime_ui_render_argb8888(s_ui, s_image.data(), kW, kH, size_t(kW) * 4);
    if (pixels) *pixels = s_image.data();
    if (width) *width = kW;
    if (height) *height = kH;
    return 1;
}

void psx_runtime_menu_reset(void) {
    holvan_runtime_ui_destroy(s_ui);
    s_ui = nullptr;
    s_items.clear();
    s_disc = 0;
    s_mounted[0] = s_status[0] = '\0';
    s_fallback_enabled = true;
    // Unlike psx_runtime_menu_init, which keeps the host, a reset drops it, so the host must be
    // set again before the next init for the settings rows to return.
    s_have_host = false;
    s_host = RuntimeMenuHost{};
}

}  // extern "C"
