// runtime_ui_render.h — the runtime menu's software renderer: draws a menu model (runtime_ui.h)
// into a 32-bit ARGB pixel buffer with no graphics API, for hosts that lay an image over the game
// (the fallback runtime menu draws into a 640 x 480 image), and hit-tests mouse and touch input
// against the very layout it draws, so the two always agree.
//
// Everything scales with d = height / 224 (at least 1): a 244d-wide panel centred over the
// dimmed picture, the title and subtitle, the rows of the current page (15d high, 26d in the touch
// layout with -/+ boxes and Back, Up, Down, Close buttons), the hint or the buttons in the footer,
// the status line and the toast. Text uses the module's own 5 x 7 capitals font (a-z draw as A-Z;
// bytes of 128 and above are skipped). Colours come from the launcher theme named by the model's
// `theme`, asked of the theme source each frame.
//
// Callers: the fallback runtime menu (drawing and pointer input), benchmarks. C linkage, no
// emulator calls. Drawing is per-pixel work on the caller's buffer and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher_theme_record.h"
#include "runtime/ui/runtime_ui.h"

extern "C" {

// Where the renderer gets its colours: the launcher's theme lookup (launcher_theme_for_game),
// which the launcher layer installs at start-up because this layer may not call it directly.
typedef LauncherTheme* (*HolvanRuntimeUiThemeSource)(LauncherTheme* out, const char* name);
// Installs the source (null removes it). Without one nothing is drawn: a menu has no colours.
void holvan_runtime_ui_set_theme_source(HolvanRuntimeUiThemeSource source);

// Draws the open menu (or, while closed, only a visible toast) over `pixels` (0xAARRGGBB, rows
// `stride` bytes apart; every written pixel is opaque) and counts the status down by one frame.
// Draws nothing for a null model or buffer, a non-positive size, or a stride below width x 4 or
// not a multiple of 4.
void holvan_runtime_ui_render_argb8888(HolvanRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                       size_t stride);

// A pointer event at (x, y) on a width x height target: phase 1 press, 0 release, negative cancel.
// A release on the target of its press acts on it (a footer button, or a row: selected, then
// entered, activated or stepped by its -/+ box). 1 when the event is the menu's (always while
// open), 0 while closed.
int holvan_runtime_ui_handle_pointer(HolvanRuntimeUi* ui, int width, int height, int x, int y, int phase);

}  // extern "C"
