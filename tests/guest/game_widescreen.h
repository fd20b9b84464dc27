// game_widescreen.h — test helper: a game.toml's [widescreen] table applied as start-up applies it
// (site tables and switches, the sprite anchor, HUD sprites, native-wide) for the player's display
// aspect, the game counting as started; the frame loop's widescreen refresh then belongs to each
// VBlank (refresh_widescreen_projection, runtime/host/present_cadence.h).
#pragma once

namespace guest_test {

// false, with the reason on standard error, when the file cannot be read or its table is invalid.
bool apply_game_widescreen(const char* game_toml, int aspect_num, int aspect_den);

}  // namespace guest_test
