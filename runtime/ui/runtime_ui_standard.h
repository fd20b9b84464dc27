// runtime_ui_standard.h — the standard settings pages: builds a runtime menu model (runtime_ui.h)
// from feature bits instead of an item list. Each bit adds one standard setting or action with a
// fixed key, page, label, range and help text, in a fixed order (pages Display, Graphics, Audio,
// System), and the caller may append items of its own, whose new pages follow. The keys are the
// same for every front end, so a host answers "display.fullscreen", "audio.volume",
// "system.quit" ... in its callbacks whichever front end built the menu.
//
// Callers: the in-game menu provider and the fallback runtime menu. C linkage, no emulator calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/ui/runtime_ui.h"

extern "C" {

// Feature bits (bit n adds the items of that bit; bit 19 adds two).
enum : uint64_t {
    HOLVAN_RUNTIME_UI_FEATURE_FULLSCREEN = 1ull << 0,          // "display.fullscreen"
    HOLVAN_RUNTIME_UI_FEATURE_WINDOW_SCALE = 1ull << 1,        // "display.window_scale"
    HOLVAN_RUNTIME_UI_FEATURE_VIEW_MODE = 1ull << 2,           // "display.view_mode"
    HOLVAN_RUNTIME_UI_FEATURE_WIDESCREEN_HUD = 1ull << 3,      // "display.widescreen_hud"
    HOLVAN_RUNTIME_UI_FEATURE_INTEGER_SCALE = 1ull << 4,       // "graphics.integer_scale"
    HOLVAN_RUNTIME_UI_FEATURE_LINEAR_FILTER = 1ull << 5,       // "graphics.linear_filter"
    HOLVAN_RUNTIME_UI_FEATURE_TEXTURE_FILTER = 1ull << 6,      // "graphics.texture_filter"
    HOLVAN_RUNTIME_UI_FEATURE_RESOLUTION_SCALE = 1ull << 7,    // "graphics.resolution_scale"
    HOLVAN_RUNTIME_UI_FEATURE_COLOR_CORRECTION = 1ull << 8,    // "graphics.color_correction"
    HOLVAN_RUNTIME_UI_FEATURE_LCD_GHOSTING = 1ull << 9,        // "graphics.lcd_ghosting"
    HOLVAN_RUNTIME_UI_FEATURE_AUDIO_ENABLED = 1ull << 10,      // "audio.enabled"
    HOLVAN_RUNTIME_UI_FEATURE_VOLUME = 1ull << 11,             // "audio.volume"
    HOLVAN_RUNTIME_UI_FEATURE_RESUME = 1ull << 12,             // "system.resume"
    HOLVAN_RUNTIME_UI_FEATURE_SAVE_STATE = 1ull << 13,         // "system.save_state"
    HOLVAN_RUNTIME_UI_FEATURE_LOAD_STATE = 1ull << 14,         // "system.load_state"
    HOLVAN_RUNTIME_UI_FEATURE_RESET = 1ull << 15,              // "system.reset"
    HOLVAN_RUNTIME_UI_FEATURE_FMV_FILTER = 1ull << 16,         // "graphics.fmv_filter"
    HOLVAN_RUNTIME_UI_FEATURE_RETURN_TO_LAUNCHER = 1ull << 17, // "system.return_to_launcher" (two presses)
    HOLVAN_RUNTIME_UI_FEATURE_QUIT = 1ull << 18,               // "system.quit" (two presses)
    HOLVAN_RUNTIME_UI_FEATURE_MENU_BACKDROP = 1ull << 19,      // "display.menu_dim", "display.menu_opacity"
    HOLVAN_RUNTIME_UI_FEATURE_PAUSE_IN_MENU = 1ull << 20,      // "system.pause_in_menu"
    HOLVAN_RUNTIME_UI_FEATURE_STATE_SLOT = 1ull << 21,         // "system.state_slot"
};

// View modes offered besides "Native" (values 0 native, 1 fixed 16:9, 2 adaptive).
inline constexpr uint32_t HOLVAN_RUNTIME_UI_VIEW_FIXED = 1u << 1;
inline constexpr uint32_t HOLVAN_RUNTIME_UI_VIEW_ADAPTIVE = 1u << 2;

struct HolvanRuntimeUiStandardConfig {
    HolvanRuntimeUiConfig base;  // its items and item_count are ignored
    uint64_t features;
    uint32_t view_modes;  // HOLVAN_RUNTIME_UI_VIEW_*
    const char* native_label;    // null: "Native"
    const char* fixed_label;     // null: "16:9 fixed"
    const char* adaptive_label;  // null: "Adaptive"
    int32_t window_scale_max;    // 0 or less: 8
    int32_t resolution_max;      // 0 or less: 8
    const HolvanRuntimeUiItem* extra_items;  // appended by value; their strings must outlive the model
    size_t extra_count;
    int32_t state_slot_max;  // 0 or less: 10
};

// Null for a null config, when no item would result, or when memory runs out.
HolvanRuntimeUi* holvan_runtime_ui_create_standard(const HolvanRuntimeUiStandardConfig* config);

}  // extern "C"
