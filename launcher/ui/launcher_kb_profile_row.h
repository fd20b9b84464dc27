// launcher_kb_profile_row.h — the keyboard-profile row under a keyboard binding table: a chooser
// of the profiles in the per-user folder (every game of the family lists them; "Default" is
// built in), Load, Save as..., Rename and Delete with their dialogs, the name check while typing,
// the line naming the profile that holds the keys in use, short result notes, and "Load from
// file" for any keybinds file. Names compare without regard to letter case. The files belong to
// the binding store (launcher_binds.h); players here are 0..7, the store's 1..8. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_theme.h"

struct LauncherModel;

void draw_kb_profile_row(LauncherModel* m, const LauncherTheme& th, int player);
// Re-reads the list, the in-use name and the selection for the player; the keys stamp.
uint32_t kb_profile_read(LauncherModel* m, int player);
// Records the note of a store result for 3 s.
void kb_profile_note(int result, const char* message, const char* name);
// The name field and its check line; true when the name may be used.
bool kb_profile_name_box(const LauncherTheme& th, const char* id, char* out, size_t size, const char* exists_message,
                         bool for_save);
void draw_kb_profile_notes(const LauncherTheme& th);
void draw_kb_load_file_button(LauncherModel* m, int player);
// The row's selection and in-use name, for the screens' tests.
const char* kb_profile_selection();
const char* kb_profile_in_use_name();
