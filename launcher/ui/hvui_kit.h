// hvui_kit.h — the launcher's visual kit: the drawing routines every page uses so that rows,
// labels, status marks, tabs, images and the call-to-action button look alike, in the colours of
// the current `LauncherTheme`. Also the kit routines that Dear ImGui 1.86 lacks (fitted-height
// children through `begin_container`, separator texts, links).
//
// State: `g_th` (the theme of the launcher run, set by the backend loop) and
// `g_psx_compact_settings` (set by the settings page while it lays out its compact grid). Main
// thread only; every routine draws into the current ImGui window. Labels are translation keys
// passed through launcher_i18n_text unless a routine says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include <imgui.h>

#include "launcher/launcher_theme.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_gl.h"

struct LauncherModel;

struct HvuiPlayerTabsLook {
    uint32_t tab, tab_hovered, tab_selected, tab_selected_border, label, label_selected, underline, connected,
        disconnected;
    float height, gap, rounding;
};

// The icon of a tab.
enum HvuiTabIcon : uint32_t { HVUI_TAB_DOT = 0, HVUI_TAB_NONE = 1, HVUI_TAB_GAMEPAD = 2 };

extern const LauncherTheme* g_th;
extern bool g_psx_compact_settings;

ImU32 hvui_color(const LngColor& c, float alpha_scale = 1.0f);
ImVec4 hvui_vec4(const LngColor& c);

// ---- Labels and rows ----
// Text wrapped at `wrap_width` on blanks only, in one colour. ImGui's own wrapping also breaks after
// a point or a comma, which splits "0.05" and "(.car"; here such a word stays whole (a word wider
// than the width runs past it).
void hvui_text_wrapped_words(const char* text, float wrap_width, const LngColor& color);
// The width of a button that shows all of `label`: at least `min_width`.
float hvui_button_width(const char* label, float min_width);
void row_label(const char* key, const LauncherTheme& th);
void row_label_right(const char* key, const LauncherTheme& th, float control_width);
void kv_row(const char* key, const char* value, const LauncherTheme& th, bool show_mark, bool ok,
            const LngColor* mark_color);
void state_mark(bool ok, const LauncherTheme& th, const LngColor* color);
void draw_dot(bool on, ImU32 on_color, ImU32 off_color);
void eyebrow_tracked(const char* text);
bool begin_container(const char* id, const ImVec2& size, bool auto_resize_y, ImGuiWindowFlags window_flags);
void end_container();
// end_container for a card: the child's outline in the theme's border colour.
void end_container_bordered(const LauncherTheme& th);
// A separator with a text in it (what newer ImGui calls SeparatorText), in text_muted.
void hvui_separator_text(const char* text, const LauncherTheme& th);
// A text link in accent2; true when clicked.
bool hvui_text_link(const char* text, const LauncherTheme& th);

// ---- Widths of settings rows ----
ImVec2 settings_measure_label(const char* key, float* running_max);
float settings_fit_w(const char* key, const LauncherTheme& th, float content_width, bool has_arrow);
float settings_cycle_w(const LauncherModel* m, const char* key, const LauncherTheme& th, LauncherCycleFn cycle,
                       LauncherLabelFn label);

// ---- Images ----
void image_fit(const LauncherTexture& tex, float max_w, float max_h);
void image_fit_centered(const LauncherTexture& tex, float max_w, float max_h, float avail_w);
void hero_boxart_centered(const LauncherTexture& tex, float max_h, float max_w);

// ---- Text ----
// The text when it fits `max_width`, else "…" and the longest tail that fits, else "…" alone.
void elide_left(const char* text, float max_width, char* out, size_t out_size);
// The part of a path after its last '/' or '\\' (the family's hosts hand over Windows paths too).
const char* hvui_file_name(const char* path);

// ---- Buttons and tabs ----
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool with_arrow);
int hvui_tab_rows(const char* id, int count, int selected, const char* const* labels, const bool* occupied,
                  float width, const HvuiPlayerTabsLook& look, int max_columns, int nav_step,
                  const HvuiTabIcon* icons);
HvuiPlayerTabsLook dash_tabs_look(const LauncherTheme& th);
// The number of columns hvui_tab_rows uses for `count` tabs whose widest content is `widest`.
int hvui_tab_columns(int count, float widest, float width, float gap, int max_columns);

// ---- System checks ----
bool is_ps2_host(const LauncherModel* m);
bool launcher_console_is_gamecube(const char* name);
bool launcher_console_is_wii(const char* name);
