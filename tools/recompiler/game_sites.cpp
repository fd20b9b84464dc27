// game_sites.cpp — the site pages of game.toml (see game_sites.h).
#include "tools/recompiler/game_sites.h"

#include <exception>
#include <vector>

#include "runtime/config/config_hash.h"
#include "runtime/config/config_loader.h"

namespace {

using VessikV4::GameConfig;

void add(GsSites& s, uint32_t address) { s.pages.insert((address & 0x1FFFFFFFu) >> 12); }
void add_all(GsSites& s, const std::vector<uint32_t>& list) {
    for (uint32_t a : list) add(s, a);
}
template <typename Record>
void add_records(GsSites& s, const std::vector<Record>& list) {
    for (const Record& r : list) add(s, r.address);
}

GsSites sites_of(const GameConfig& c) {
    GsSites s;
    for (const auto* list : {&c.bias_sites, &c.bias_lower_sites, &c.range_sites, &c.a1_sites, &c.screen_x_sites,
                             &c.slti_sites, &c.slti_lower_sites, &c.bltz_sites, &c.negsub_sites, &c.vxrange_sites,
                             &c.depth_sites, &c.plane_nx_sites, &c.xclip_load_sites, &c.nclip_keep_sites,
                             &c.nclip_exact_sites, &c.branch_keep_sites, &c.backdrop_x_sites, &c.bgez_sites,
                             &c.clip_edge_x_load_sites, &c.sxy_read_sites, &c.local_viewport_width_sites,
                             &c.dome_call_sites, &c.mod_instruction_sites})
        add_all(s, *list);
    add_records(s, c.keep_sites);
    add_records(s, c.scale_sites);
    add_records(s, c.angle_sites);
    add_records(s, c.aspect_cone_sites);
    add_records(s, c.signed_x_bound_sites);
    add_records(s, c.masked_reject_sites);
    add_records(s, c.packed_x_sites);
    add_records(s, c.mod_immediate_sites);
    add_records(s, c.draw_distance_clamps);
    for (const auto& sxy : c.sxy_sites) {
        add_all(s, sxy.fold_addresses);
        add(s, sxy.consumer_address);
    }
    s.everywhere = c.auto_screen_x || c.auto_backdrop;
    return s;
}

}  // namespace

std::string gs_unsupported_at(const GsSites& sites, uint32_t pc) {
    if (sites.everywhere) return "automatic widescreen detection is on (it runs interpreted)";
    if (sites.pages.count(pc >> 12)) return "a page with widescreen or mod sites (they run interpreted)";
    return "";
}

bool gs_read_game_toml(const std::string& path, GsSites& out, std::string& err, uint32_t* config_hash,
                       std::string* game_id) {
    try {
        const GameConfig config = VessikV4::load_game_config(path);
        out = sites_of(config);
        if (config_hash) *config_hash = VessikV4::overlay_codegen_config_hash(config);
        if (game_id) *game_id = config.id;
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}
