// launcher_emoji.h — emoji in launcher text: finding emoji sequences in UTF-8 (flags, keycaps,
// emoji-presentation bases with modifiers and tag runs, text bases with U+FE0F, joined by ZWJ)
// and rendering one sequence into a straight-RGBA bitmap. Flags come from the flag sheet when it
// has them; everything else is drawn from a colour emoji font through FreeType (its colour
// bitmap strikes), scaled so the bitmap is the requested pixel size tall.
//
// C-style; main thread only (the one-time renderer set-up is not locked).
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/shell/launcher_emoji_flags.h"

// 1 and the byte range of the first emoji sequence at or after `from`; 0 when none (or a null
// pointer).
int holvan_emoji_scan(const char* text, size_t length, size_t from, size_t* start_out, size_t* length_out);

// 1 on success; the output is zeroed first. Null or empty input, a size of 0 or less, a null
// output, or no working renderer give 0.
int holvan_emoji_render(const char* seq, size_t length, int pixel_size, HolvanEmojiBitmap* out);
void holvan_emoji_free(HolvanEmojiBitmap* bitmap);

// The colour emoji font the renderer draws from (read on first use; a later call before any render
// replaces it). Null or empty: no system renderer.
void holvan_emoji_set_font(const char* path);

// "freetype" when the font renderer works (probed once with U+1F600 at 16 pixels), else "none".
const char* holvan_emoji_backend_name();
int holvan_emoji_backend_available();

// The font renderer alone (no flag sheet, no probe).
int holvan_emoji_render_freetype(const char* seq, size_t length, int pixel_size, HolvanEmojiBitmap* out);
const char* holvan_emoji_freetype_name();
