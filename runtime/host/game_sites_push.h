// game_sites_push.h — hands the site tables and widescreen switches of a loaded game.toml to the
// modules that act on them: the widescreen engine, the GTE (the dome call sites), the draw-distance
// clamp table and the mod immediate-operand table.
//
// Start-up calls `push_game_site_tables` once while it applies the loaded game.toml. Lists that only the
// overlay codegen config hash covers (a1, nclip keep and exact sites, sprite tag and unsquash
// functions, the bg2d init function) and the members read by the frame loop and the renderers are
// not pushed here.
#pragma once

namespace VessikV4 {

struct GameConfig;

void push_game_site_tables(const GameConfig& config);

} // namespace VessikV4
