// launcher_save_panel.h — the dashboard's save panel ("save" row of the panel registry): where the
// game keeps its saves. On the PlayStation profile it shows the two memory-card slots as tabs;
// each names its card file, counts the used blocks out of 15, draws the block strip, and has an
// Enabled switch and the Browse and New buttons. When the host supplies a memory-card service
// (version 1) the panel also offers the Memory Card Manager (card_manager.h); this program's host
// supplies none, so no manager button is drawn.
//
// The panel keeps no state of its own beyond the two file-scope values below: every value comes
// from the launcher model and every change goes through a launcher_model_* call. UI thread only.
#pragma once

#include <string>

#include "launcher/launcher_theme.h"
#include "launcher/shell/launcher_gl.h"

struct LauncherModel;

// Set by the dashboard while it draws the last panel of a column: the grid layout may stretch.
extern bool g_save_fill_h;
// The memory-card picture ("assets/img/memcard.tga"), loaded by the launcher loop; 0 x 0 when missing.
extern LauncherTexture g_memcard;

bool avail_save(const LauncherModel* m);
void panel_save_draw(LauncherModel* m, const LauncherTheme* th);
// The compact slot: the picture with the controls beside it, the strip and the buttons below.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& th, int slot);
// The 15 block squares of a used-block mask (bit i: block i + 1).
void memcard_block_strip(const LauncherTheme& th, unsigned short mask);
void memcard_browse_new(LauncherModel* m, const LauncherTheme& th, int slot, float width);
// Whether the tab layout's card region, `available` pixels wide inside, takes the wide slot.
bool memcard_wide_slot(float available);
// The used blocks of a mask: the set bits among bits 0..14.
int memcard_used_count(unsigned short mask);
// One slot of a host that keeps its memory cards itself (save kind 3, the family's other consoles).
void draw_host_card_slot(LauncherModel* m, const LauncherTheme& th, int slot);
// The card name a slot shows: the path's file name (at most 39 characters), or "Memory Card N".
const char* memcard_slot_name(const char* path, int slot, char* out, int size);
// The password row (when the model has a password source) and the battery save row (when the host
// offers a native save): the save's file name with Import and Clear, and the last import's result.
// Draws nothing when neither applies.
void draw_save_row(LauncherModel* m, const LauncherTheme& th);
// The part of `name` that fits `width` pixels: whole when it fits or the width is 0 or less, else
// its first characters and an ellipsis, or the ellipsis alone.
std::string save_row_fit_name(const char* name, float width);
// The manager button's click: opens the manager over the model's card service and card paths.
void open_card_manager(LauncherModel* m);
