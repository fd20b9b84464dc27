// game_sites_push.h — hands the site tables and widescreen switches of a loaded game.toml to the
// modules that act on them: the widescreen engine, the GTE (the dome call sites), the draw-distance
// clamp table and the mod immediate-operand table.
//
// Start-up calls `push_game_site_tables` once while it applies the loaded game.toml. The sprite
// anchor, the HUD-sprite switch and the native-wide switch go to the frame loop's statics
// (`g_ws_anchor_addr`, `g_ws_hud_sprt`, `g_ws_native_wide`), whose widescreen refresh hands them to
// the engine. Lists that only the overlay codegen config hash covers (a1, nclip keep and exact
// sites, sprite tag and unsquash functions, the bg2d init function) and the members read by the
// renderers are not pushed here.
#pragma once

namespace VessikV4 {

struct GameConfig;

void push_game_site_tables(const GameConfig& config);

} // namespace VessikV4
