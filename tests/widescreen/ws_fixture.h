// Shared by the widescreen tests: puts the engine's tables and configuration back to a fresh start, and reads the site
// blocks of a game.toml snippet into a configuration.
#pragma once

#include <string>

#include "runtime/config/config_loader.h"
#include "runtime/config/game_sites.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/ws_view.h"
#include "tests/game_config/config_fixture.h"

namespace ws_test {

// The [widescreen], [[draw_distance.clamp]] and [[mod_immediate.sites]] blocks of `toml`.
inline VessikV4::GameConfig config_of(const std::string& toml) {
    // The text is parsed once and the three readers take their blocks from the same root. The
    // first writes into cfg directly, while the other two return lists that replace the matching
    // members.
    const toml::value root = config_test::parse_toml(toml);
    VessikV4::GameConfig cfg;
    VessikV4::read_widescreen_block(root, "game.toml", cfg);
    cfg.draw_distance_clamps = VessikV4::parse_draw_distance_clamps(root, "game.toml");
    cfg.mod_immediate_sites = VessikV4::parse_mod_immediate_sites(root, "game.toml");
    return cfg;
}

// Engine settings outlive a test, so the fixture calls this before and after each one, and
// table-driven tests call it again between rows.
inline void clear_engine() {
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    // The braced list compiles only while its setters share one type, a pointer and a count. A
    // setter that takes further arguments needs a call of its own, like those below.
    for (auto setter : {gpu_ws_set_cull_screen_x_sites, gpu_ws_set_slti_lower_cull_sites, gpu_ws_set_bias_lower_cull_sites,
                        gpu_ws_set_negsub_cull_sites, gpu_ws_set_vxrange_cull_sites, gpu_ws_set_depth_cull_sites,
                        gpu_ws_set_plane_nx_sites, gpu_ws_set_xclip_load_sites, gpu_ws_set_local_viewport_width_sites,
                        psx_ws_set_backdrop_sites}) {
        setter(nullptr, 0);
    }
    gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 0);
    gpu_ws_set_sxy_read_sites(nullptr, 0, 0);
    gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_packed_x_sites(nullptr, nullptr, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
    gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
    gpu_ws_set_sxy_cull_sites(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0,
                           nullptr, nullptr, nullptr);
    // Unlike the site tables, the cull immediates are reset to two widths and two heights, not to
    // empty lists. The counts passed must match the arrays.
    const uint32_t w[] = {320, 321}, h[] = {224, 241};
    gpu_ws_set_cull_imms(w, 2, h, 2);
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_activation_guard_pixels(0);
    // Minus one means that no override is set. Zero would be an override itself, forcing the
    // margin to 0 even at 16:9.
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_cull_guard_pixels(0);
    gpu_ws_set_full_2d(1);  // a gameplay frame with 3D evidence: widescreen applies unless a test steps out
    gpu_ws_set_gte_game_mode(0);
    gpu_ws_set_precise_nclip(0);
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_mod_set_world_scene_predicate(nullptr);
    gpu_ws_set_fixed_frame(0);
    gpu_ws_set_gte_sxy_tracking(0);
    gpu_ws_set_local_view_only(0);
    gpu_ws_set_local_view_scope(0);
    gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
    gpu_ws_set_local_viewport_native_wide(0);
    gpu_ws_set_view_anchor(0, 0, 0, 0);
    gpu_ws_set_netplay_local_viewport(0, 0);
    // 4:3 in mode 0 gives a 1:1 ratio and no margin, so a test sees unwidened results until it
    // configures a wider aspect.
    gpu_ws_configure(4, 3, 0, 0, 0);
}

} // namespace ws_test
