// launcher_hotkeys.h — the screens that bind the launcher family's global actions: the hotkey
// panel (one key per visible hotkey; a key used twice shows in the warning colour with the other
// hotkey's name) and the host's assist shortcuts (a key and a controller button or chord per row,
// with the fast-forward speed and mode). They start captures in the model; the capture itself is
// try_capture's (launcher_bind_capture.h). UI thread only.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

// The "hotkeys" registry panel.
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* th);
// The visible hotkeys: the profile's mask (0x7FF without a profile).
unsigned launcher_visible_hotkeys(const LauncherModel* m);
// The assist editor of the Assist Tools page ("assist_binds") and of controller-only hosts.
void draw_assist_binding_editor(LauncherModel* m, const LauncherTheme& th, const char* table_id);
// The assist card of the controller view ("cfg_assist_binds"), fast-forward controls included.
void draw_assist_card(LauncherModel* m, const LauncherTheme& th);
// Whether the controller column is shown: on "psx" only while player 1's gamepad is connected.
bool assist_pad_column_available(const LauncherModel* m);
void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme& th);
// The fast-forward speed typed or dragged (x), clamped to the host's range and stored in units.
void launcher_assist_set_speed(LauncherModel* m, float value);
