// launcher_game_page.h — the dashboard's game page ("game" panel): the artwork, the verdict of the
// selected disc with its checklist, the file in use, the buttons that choose another disc image,
// the disc to boot of a multi-disc game and the BIOS and setup warnings; and the pickers that
// choose the game's files (each callback ignores a cancel, so cancelling changes nothing).
// Reads the model every frame, changes it only through launcher_model_* calls. UI thread only.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

void panel_game_draw(LauncherModel* m, const LauncherTheme* th);
void draw_game_panel(LauncherModel* m, const LauncherTheme* th, bool fill_height);
// Why "Generate & rebuild…" cannot run now, or null: it needs a build operation of the host and a
// disc the launcher has measured and not refused (the page's offer and the router's BIOS modals).
const char* launcher_generate_blocker(const LauncherModel* m);
// The headline, checklist and note of the selected disc.
void draw_verdict_block(LauncherModel* m, const LauncherTheme* th, float width, bool show_disc_selection,
                        bool reveal_note);

// The game file through `ui_pick`; the chosen path goes to launcher_model_set_rom.
void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool in_wizard);
// The same request straight into the built-in browser.
void request_builtin_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                                const char* description);
// One disc of a set; the chosen path goes to launcher_model_set_disc_path.
void request_disc_slot_picker(LauncherModel* m, int slot, const char* title, const char* const* patterns, int count,
                              const char* description, bool in_wizard);
// The game-file filter: the host's own list, else the profile's, else none.
void game_file_filter(const LauncherModel* m, const char* const** patterns, int* count, const char** description);

// Set by the shell before the page draws.
extern bool g_game_fill_h;
extern float g_game_visible_h;
// Where the note of a newly shown disc verdict lies, for the shell to scroll it into view.
extern bool g_disc_note_reveal;
extern int g_disc_note_top, g_disc_note_bottom;
