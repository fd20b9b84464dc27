// runtime_ui_standard.cpp — the standard settings pages (see runtime_ui_standard.h).
#include "runtime/ui/runtime_ui_standard.h"

#include <cstdlib>

namespace {

// Builds a settings menu from a bit mask: the rows of a fixed table whose bits are set become menu
// items, with the caller's own items after them. The builder counts the rows first, allocates
// every array at its final size, fills them in table order and only then creates the model. The
// arrays pass to the model on success and are freed here on any failure. The count and the fill
// must apply the same feature test, since nothing checks the bounds during the fill.
constexpr const char* kFullscreenModes[] = {"Windowed", "Borderless", "Exclusive"};
constexpr const char* kTextureFilters[] = {"Nearest", "Linear"};
constexpr const char* kFmvFilters[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Upper bounds the caller chooses.
enum Bound : int32_t { kWindowScaleMax = -1, kResolutionMax = -2, kStateSlotMax = -3 };

// One table row. The rows are initialised by position, so a new field or a changed field order
// means editing every row. Two rows may share a bit, as the two for bit 19 do, and then they
// appear or vanish together.
struct Standard {
    int bit;
    const char* key;
    const char* page;
    const char* label;
    int32_t kind;
    // A negative max is a marker that the builder replaces with a limit from the config, so a
    // literal max in the table must not be -1, -2 or -3.
    int32_t min, max, step;  // max may be a Bound
    const char* const* choices;
    size_t choice_count;
    const char* help;
    const char* confirm;
};

constexpr int32_t T = HOLVAN_RUNTIME_UI_TOGGLE, R = HOLVAN_RUNTIME_UI_RANGE, C = HOLVAN_RUNTIME_UI_CHOICE,
                  A = HOLVAN_RUNTIME_UI_ACTION;

// In the order they are added; the view mode's choices are built from the offered modes.
constexpr Standard kStandard[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", C, 0, 2, 1, kFullscreenModes, 3,
     "Choose windowed or fullscreen output.", nullptr},
    {1, "display.window_scale", "Display", "Window scale", R, 1, kWindowScaleMax, 1, nullptr, 0,
     "Resize the window in native-size steps.", nullptr},
    {2, "display.view_mode", "Display", "View mode", C, 0, 2, 1, nullptr, 0,
     "Native, fixed widescreen, or live window aspect.", nullptr},
    {3, "display.widescreen_hud", "Display", "Edge HUD", T, 0, 1, 1, nullptr, 0,
     "Anchor status groups to widescreen edges.", nullptr},
    {19, "display.menu_dim", "Display", "Game dimming", R, 0, 100, 10, nullptr, 0,
     "How dark the game gets behind a menu.", nullptr},
    {19, "display.menu_opacity", "Display", "Menu opacity", R, 0, 100, 10, nullptr, 0,
     "How solid the menus' backgrounds are.", nullptr},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", T, 0, 1, 1, nullptr, 0,
     "Snap output to whole native-pixel multiples.", nullptr},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", T, 0, 1, 1, nullptr, 0,
     "Smooth the final game image.", nullptr},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", C, 0, 1, 1, kTextureFilters, 2,
     "Choose nearest or linear sampling.", nullptr},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", C, 0, 3, 1, kFmvFilters, 4,
     "Choose how full-motion video is scaled up.", nullptr},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", R, 1, kResolutionMax, 1, nullptr, 0,
     "Set the internal rendering resolution.", nullptr},
    {8, "graphics.color_correction", "Graphics", "Color correction", T, 0, 1, 1, nullptr, 0,
     "Use display-aware handheld color correction.", nullptr},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", T, 0, 1, 1, nullptr, 0,
     "Simulate the original LCD response.", nullptr},
    {10, "audio.enabled", "Audio", "Audio", T, 0, 1, 1, nullptr, 0, "Enable or mute game audio output.", nullptr},
    {11, "audio.volume", "Audio", "Volume", R, 0, 100, 5, nullptr, 0, "Set the in-game mixer volume.", nullptr},
    {12, "system.resume", "System", "Resume game", A, 0, 0, 1, nullptr, 0, "Close settings and return to the game.",
     nullptr},
    {21, "system.state_slot", "System", "State slot", R, 1, kStateSlotMax, 1, nullptr, 0,
     "The slot Save state and Load state use.", nullptr},
    {13, "system.save_state", "System", "Save state", A, 0, 0, 1, nullptr, 0, "Save the current state.", nullptr},
    {14, "system.load_state", "System", "Load state", A, 0, 0, 1, nullptr, 0, "Load the current state slot.", nullptr},
    {20, "system.pause_in_menu", "System", "Pause in menu", T, 0, 1, 1, nullptr, 0,
     "Hold the game while a menu is open.", nullptr},
    {15, "system.reset", "System", "Reset game", A, 0, 0, 1, nullptr, 0, "Reset the emulated machine.", nullptr},
    {17, "system.return_to_launcher", "System", "Return to launcher", A, 0, 0, 1, nullptr, 0,
     "Close the game, open the launcher. Press twice.", "Press again for the launcher"},
    {18, "system.quit", "System", "Quit game", A, 0, 0, 1, nullptr, 0, "Close the game. Press twice.",
     "Press again to quit"},
};

// Zero counts as unset, so a config filled with zeros gets the fallbacks: 0 or -4 with fallback 8
// gives 8, while 3 stays 3.
int32_t bound_or(int32_t value, int32_t fallback) { return value > 0 ? value : fallback; }

bool has(uint64_t features, int bit) { return (features >> bit) & 1u; }

}  // namespace

extern "C" HolvanRuntimeUi* holvan_runtime_ui_create_standard(const HolvanRuntimeUiStandardConfig* config) {
    if (!config) return nullptr;
    const uint64_t features = config->features;
    // extra_count is ignored when extra_items is null, and the copy loop further down repeats that
    // condition so the two agree.
    size_t count = config->extra_items ? config->extra_count : 0;
    for (const Standard& s : kStandard) count += has(features, s.bit);
    // Leaving before any allocation means calloc is never asked for zero items, where a null
    // result would not have to mean failure.
    if (count == 0) return nullptr;

    // Zeroed memory matters here: choice_values is set for the view mode row alone and stays null
    // in the other standard rows.
    auto* items = static_cast<HolvanRuntimeUiItem*>(std::calloc(count, sizeof(HolvanRuntimeUiItem)));
    // These two bits belong to the only rows with a confirm text. A confirm text on a row with
    // another bit needs that bit added here, or the fill loop would write through a null array.
    const bool confirms = has(features, 17) || has(features, 18);
    auto* confirm_texts = confirms ? static_cast<const char**>(std::calloc(count, sizeof(char*))) : nullptr;
    const bool view = has(features, 2);
    auto* view_labels = view ? static_cast<const char**>(std::calloc(3, sizeof(char*))) : nullptr;
    auto* view_values = view ? static_cast<int32_t*>(std::calloc(3, sizeof(int32_t))) : nullptr;
    // Captures by reference and frees whatever was allocated; free accepts null, so it also suits
    // a partly failed allocation. It must not run once the model holds the arrays.
    auto release = [&] {
        std::free(items);
        std::free(confirm_texts);
        std::free(view_labels);
        std::free(view_values);
    };
    // A null optional array is a failure only if its feature asked for it.
    if (!items || (confirms && !confirm_texts) || (view && (!view_labels || !view_values))) {
        release();
        return nullptr;
    }

    // Labels and values are packed side by side without gaps, so a choice's position can differ
    // from its value. With only the adaptive mode offered, the labels are Native and Adaptive, the
    // values 0 and 2, and views ends at 2.
    size_t views = 0;
    if (view) {
        auto offer = [&](const char* label, const char* fallback, int32_t value) {
            view_labels[views] = label ? label : fallback;
            view_values[views++] = value;
        };
        offer(config->native_label, "Native", 0);
        if (config->view_modes & HOLVAN_RUNTIME_UI_VIEW_FIXED) offer(config->fixed_label, "16:9 fixed", 1);
        if (config->view_modes & HOLVAN_RUNTIME_UI_VIEW_ADAPTIVE) offer(config->adaptive_label, "Adaptive", 2);
    }

    size_t n = 0;
    for (const Standard& s : kStandard) {
        if (!has(features, s.bit)) continue;
        HolvanRuntimeUiItem& it = items[n];
        it.key = s.key;
        it.path = s.page;
        it.label = s.label;
        it.help = s.help;
        it.kind = s.kind;
        it.min = s.min;
        it.step = s.step;
        // The three markers resolve to the caller's limits; any other max, including the 0 of the
        // actions, is taken as it stands. A resolution_max of 4 gives a range of 1 to 4, and 0
        // gives 1 to 8.
        switch (s.max) {
        case kWindowScaleMax: it.max = bound_or(config->window_scale_max, 8); break;
        case kResolutionMax: it.max = bound_or(config->resolution_max, 8); break;
        case kStateSlotMax: it.max = bound_or(config->state_slot_max, 10); break;
        default: it.max = s.max; break;
        }
        it.choices = s.choices;
        it.choice_count = s.choice_count;
        // The table holds no choices for the view mode, so the arrays built above replace the null
        // pointer and zero count just copied.
        if (s.bit == 2) {
            it.choices = view_labels;
            it.choice_values = view_values;
            it.choice_count = views;
        }
        // Confirm texts sit at the same index as their item. Entries left null, including those of
        // all extra items, carry no text.
        if (s.confirm) confirm_texts[n] = s.confirm;
        ++n;
    }
    // n carries on from the last standard row and ends equal to count. The struct copy is shallow,
    // so the strings still belong to the caller.
    for (size_t i = 0; config->extra_items && i < config->extra_count; ++i) items[n++] = config->extra_items[i];

    // Working on a copy leaves the caller's config untouched while its item list is replaced.
    HolvanRuntimeUiConfig base = config->base;
    base.items = items;
    base.item_count = count;
    HolvanRuntimeUi* ui = holvan_runtime_ui_create(&base);
    if (!ui) {
        release();
        return nullptr;
    }
    // From here the arrays belong with the model and must stay allocated as long as it uses them,
    // so this path skips release.
    ui->owned_items = items;
    ui->owned_choice_labels = view_labels;
    ui->owned_choice_values = view_values;
    ui->confirm_texts = confirm_texts;
    return ui;
}
