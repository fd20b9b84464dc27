// launcher_fonts.h — the launcher's font and style: one merged font (Latin text face, Japanese
// glyphs, symbols) built at the theme's font size and rasterised for the window's pixel density,
// and the ImGui style taken from the theme. Also the emoji text hooks.
//
// ImGui 1.86 has no rasteriser density, so the faces are built at font size × scale and
// FontGlobalScale is set to 1 / scale: layout stays in logical units, glyphs stay sharp.
//
// Colour emoji: each emoji sequence met in shown text is rendered once into an RGBA sprite and
// placed in the font atlas as a custom glyph of a private-use code point; `emoji_display` swaps
// the sequences for those code points, `emoji_restore` swaps them back before text leaves the UI.
// This ImGui's 16-bit ImWchar cannot name code points above U+FFFF, so the sprites live in the
// Basic Multilingual Plane's private use area (see kEmojiSpriteFirst) and the monochrome emoji
// face, whose glyphs all lie above U+FFFF, is not merged.
//
// Callers: the backend loop (first frame, display-scale changes), the loading screen, the tests.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The sprite code points: sprite n (in order of creation) is U+E000 + n, n below kEmojiSpriteMax,
// so U+E000..U+E3FF. No face of the launcher's font is loaded over that range.
constexpr uint32_t kEmojiSpriteFirst = 0xE000;
constexpr int kEmojiSpriteMax = 1024;
// No new sprite once the sprites' pixels exceed this many bytes.
constexpr size_t kEmojiSpriteByteLimit = 8388607;

// Text to display text: every emoji sequence becomes its sprite's code point (a sequence without
// a sprite, or past the limits, stays as it is). No sprite is made before the first font build.
// A new sprite shows from the next font build on (see emoji_atlas_dirty). The output is always
// terminated and at most out_size − 1 bytes.
void emoji_display(const char* text, char* out, size_t out_size);
// Display text back to plain text: sprite code points become their sequences again. Writes at
// most 1,023 bytes and a terminator.
void emoji_restore(const char* text, char* out);

// True when a sprite was rendered since the last font build: the loop then rebuilds the fonts.
bool emoji_atlas_dirty();
// The number of sprites made so far.
int emoji_sprite_count();

struct ImGuiInputTextCallbackData;
// The edit callback of text fields that take emoji (ImGuiInputTextFlags_CallbackEdit): turns the
// field into display text and keeps the cursor after what was before it. Returns 0.
int emoji_input_callback(ImGuiInputTextCallbackData* data);
