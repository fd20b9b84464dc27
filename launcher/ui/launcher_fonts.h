// launcher_fonts.h — the launcher's font and style: one merged font (Latin text face, Japanese
// glyphs, symbols) built at the theme's font size and rasterised for the window's pixel density,
// and the ImGui style taken from the theme. Also the emoji text hooks.
//
// ImGui 1.86 has no rasteriser density, so the faces are built at font size × scale and
// FontGlobalScale is set to 1 / scale: layout stays in logical units, glyphs stay sharp. Its
// 16-bit ImWchar cannot name the emoji planes, so the emoji face is not merged and colour emoji
// sprites are not made: `emoji_display` and `emoji_restore` pass text through unchanged.
//
// Callers: the backend loop (first frame, display-scale changes), the loading screen, the tests.
// Main thread only.
#pragma once

#include <cstddef>

#include "launcher/launcher_theme.h"

// Rebuilds the font atlas for `scale` (1 when 0 or less) from the given faces (empty or null paths
// skipped; a main face that fails falls back to ImGui's built-in font), re-uploads the font
// texture when the OpenGL3 backend is running, and sets the style from the theme. Returns true
// when the main face loaded from its file.
bool apply_scale(const LauncherTheme& th, float scale, const char* main_font, const char* japanese_font,
                 const char* symbols_font, const char* emoji_font);

// The number of atlas builds so far (a scale change rebuilds).
int launcher_fonts_build_count();

// The ImGui style of a theme (what apply_scale sets).
void launcher_style_from_theme(const LauncherTheme& th);

// Text to display text and back; both copy the text unchanged in this build (see above). The
// output is always terminated; `emoji_restore` writes at most 1,023 bytes and a terminator.
void emoji_display(const char* text, char* out, size_t out_size);
void emoji_restore(const char* text, char* out);

struct ImGuiInputTextCallbackData;
// The edit callback of text fields that take emoji (ImGuiInputTextFlags_CallbackEdit): turns the
// field into display text and keeps the cursor after what was before it. Returns 0.
int emoji_input_callback(ImGuiInputTextCallbackData* data);
