// launcher_emoji_flags.h — the flag sheet: one RGBA picture holding every flag in a 26 × 26 grid,
// row = first letter of the regional-indicator pair, column = second. A cell with no pixel of
// non-zero alpha is absent. Cells are scaled to the asked height with an alpha-weighted box
// filter, so transparent source pixels never darken the colour of the edge.
//
// The launcher loads "assets/img/flags.png" once at start. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// A straight-RGBA picture as the emoji renderer (launcher_emoji.h) hands it out.
struct HolvanEmojiBitmap {
    int32_t width;
    int32_t height;
    uint8_t* rgba;  // width × height × 4, straight RGBA, rows top to bottom; holvan_emoji_free
};

// 1 on success. A null or empty path, an undecodable file, or a width or height below 26 or not a
// multiple of 26 gives 0 and keeps the previous sheet.
int holvan_emoji_flags_load(const char* path);
int holvan_emoji_flags_available();
// 1 when both are letters (either case) and the loaded sheet has that cell.
int holvan_emoji_flags_has(char first, char second);
// 1 when `seq` is exactly two regional indicators (8 bytes); letters out in upper case, either
// output may be null.
int holvan_emoji_flags_code(const char* seq, size_t length, char* first_out, char* second_out);
// A present cell as a new bitmap `height` pixels tall; 1 on success, the output zeroed first.
int holvan_emoji_flags_render(char first, char second, int height, HolvanEmojiBitmap* out);

// Scales a straight-RGBA picture (w × h, `stride` bytes a row) to `height` pixels tall, width in
// proportion, into a new bitmap with the alpha-weighted box filter; 1 on success.
int holvan_emoji_scale_rgba(const uint8_t* src, int w, int h, size_t stride, int height, HolvanEmojiBitmap* out);
