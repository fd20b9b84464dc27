// player_choices.h — the owner of the player's choices once start-up has read them: the renderer
// the session asks for (`g_video_renderer`) with the value settings.toml keeps for it, and the one
// way a change the player makes while the program runs reaches settings.toml.
//
// Start-up sets the renderer from the player's settings (`player_renderer_from_settings`) and the
// command line (`player_renderer_for_run`); the launcher's Display page, the in-game menus and the
// debug server change it through `player_renderer_choose`, and whatever saves settings.toml writes
// the value that call returns. A choice that only follows from a rule (a stored Vulkan in a game
// that offers no Vulkan runs on OpenGL; `--renderer` picks one for one run) is never saved over the
// player's own value: only a choice that differs from the one in force is stored.
//
// The in-game menus, the live video changes and the launcher's posted records save through
// `player_settings_keep`, which reads the file start-up read, changes only what it is given and
// writes it back. What it kept is also what a launcher opened later in the same process (a lobby
// match's room) shows, so that its answer does not put back what the session started with.
// Main thread only.
#pragma once

#include <functional>
#include <string>

namespace VessikV4 {
struct UserSettings;
}

extern "C" {
// The renderer this session asks for: 0 software, 1 OpenGL, 2 Vulkan (the start may still fall
// back to software when the one asked for cannot draw).
extern int g_video_renderer;
}

// From settings.toml: `stored` is its [video] renderer, or -1 when the file has none (the game's
// `fallback` then stands). A stored Vulkan in a game that does not offer Vulkan runs on OpenGL,
// saying so; the stored value itself is kept.
void player_renderer_from_settings(int stored, int fallback, bool vulkan_offered);
// For this run only (the command line, a hidden OpenGL run, a mod that draws through OpenGL): the
// renderer asked for changes, settings.toml keeps what it had.
void player_renderer_for_run(int renderer);
// The renderer the player has chosen: the one in force unless a change waits for the next start.
int player_renderer(void);
// Whether the player's settings name a renderer: settings.toml did at the start, or the player
// has chosen one since.
bool player_renderer_named(void);
// The player chose `renderer` (a launcher page, a menu row, the debug server); returns the value
// settings.toml keeps: the chosen one, or the stored one while the choice is the one in force.
// `for_this_run` also makes it the renderer of the next session this process starts.
int player_renderer_choose(int renderer, bool for_this_run);

// The player's settings file ("" until start-up names it; nothing is then saved). Naming it
// starts a new record of what the player kept.
void player_settings_set_file(const std::string& path);
const std::string& player_settings_file(void);
// Reads the settings file, applies `change` and writes it back. False, with the reason in `why`,
// when there is no file to save to or it cannot be read (a file with a syntax error is left
// alone) or written; the caller's change stays live then.
// `change` sets the settings it keeps and reads none (it is applied to the record of what the
// player kept too).
bool player_settings_keep(const std::function<void(VessikV4::UserSettings&)>& change, std::string* why = nullptr);
// Lays what the player kept since the session's choices were last set over `shown` (the record a
// launcher is about to show) and forgets it: the launcher's answer sets the session's choices.
void player_settings_take_kept(VessikV4::UserSettings& shown);
