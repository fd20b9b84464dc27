// Hands the game.toml site tables to their run-time stores (see game_sites_push.h).
#include "runtime/host/game_sites_push.h"

#include <algorithm>
#include <vector>

#include "runtime/config/config_loader.h"
#include "runtime/core/draw_distance.h"
#include "runtime/core/mod_immediate.h"
#include "runtime/devices/gte.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/host/present_cadence.h"

namespace VessikV4 {
namespace {

// Narrows a list's size to the int the setters take. An empty list gives 0, and its `data()` may
// then be null, so the count decides whether there is anything to read.
int count_of(const std::vector<uint32_t>& list) { return static_cast<int>(list.size()); }

// The record fields split into the parallel arrays the engine's setters take.
template <typename Record, typename Field>
std::vector<uint32_t> column(const std::vector<Record>& records, Field field) {
    // `field` is a pointer to a member, so one template serves each record type. Order and length
    // follow `records`: index i in two columns of the same list belongs to the same record, and
    // one count covers them both.
    std::vector<uint32_t> out;
    out.reserve(records.size());
    for (const Record& r : records) out.push_back(r.*field);
    return out;
}

// The [[mod_immediate.sites]] entries as the store takes them: each value list in a fixed array of
// 15 half-words, missing values zero and values beyond the fifteenth dropped.
std::vector<VudEdeImmediateSite> immediate_records(const std::vector<ModImmediateSite>& sites) {
    std::vector<VudEdeImmediateSite> out;
    out.reserve(sites.size());
    for (const ModImmediateSite& s : sites) {
        // The number kept is stored in the record, which tells a real zero value from padding.
        // Three values give n = 3 with entries 3 to 14 zero; seventeen give n = 15 and the last
        // two are not copied.
        const size_t n = std::min<size_t>(s.values.size(), kVudEdeImmediateMaxValues);
        VudEdeImmediateSite r{s.address, s.expected, s.group, static_cast<uint32_t>(n), {}};
        for (size_t i = 0; i < n; ++i) r.values[i] = s.values[i];
        out.push_back(r);
    }
    return out;
}

void push_aspect_cone(const GameConfig& c) {
    const auto& cone = c.aspect_cone_sites;
    std::vector<uint8_t> enables;
    // Held as bytes because `std::vector<bool>` packs its bits and has no `data()` that could be
    // handed over as an array.
    for (const auto& s : cone) enables.push_back(s.queue_guard ? 1 : 0);
    // Each `column` result is a temporary that lives until the end of this statement, so its
    // pointer is good only during the call. The one count passed is that of the sites; the forward
    // offsets and the three queue arrays go without a length, so their sizes must match what the
    // engine reads.
    gpu_ws_set_aspect_cone(column(cone, &WidescreenAspectConeSite::address).data(),
                           column(cone, &WidescreenAspectConeSite::expected).data(),
                           column(cone, &WidescreenAspectConeSite::cosine_threshold).data(),
                           column(cone, &WidescreenAspectConeSite::object_reg).data(),
                           // The position in the forward vector's order, X, Z, Y: the cone pairs
                           // each component with the forward one at the same place and widens only
                           // across the first two (the horizontal plane; Y is world vertical).
                           column(cone, &WidescreenAspectConeSite::x_reg).data(),
                           column(cone, &WidescreenAspectConeSite::z_reg).data(),
                           column(cone, &WidescreenAspectConeSite::y_reg).data(), enables.data(),
                           static_cast<int>(cone.size()), c.forward_addr, c.forward_offsets.data(),
                           c.object_type_offset, c.hysteresis_pixels, c.queue_reserve, c.queue_count_addrs.data(),
                           c.queue_capacities.data(), c.queue_type_masks.data());
}

void push_sxy_culls(const GameConfig& c) {
    const size_t n_sxy = c.sxy_sites.size();
    std::vector<uint32_t> counts(n_sxy), guard_pcs(n_sxy), guard_words(n_sxy);
    // Four slots per site, flattened: vertex k of site i sits at 4 * i + k, so vertex 1 of site 2
    // is entry 9. The arrays of the line above have one entry per site.
    std::vector<uint32_t> pcs(4 * n_sxy), words(4 * n_sxy), regs(4 * n_sxy);
    for (size_t i = 0; i < n_sxy; ++i) {
        const WidescreenSxyCullSite& s = c.sxy_sites[i];
        // The vertex count comes from the record and is not derived from the lengths of the lists
        // below.
        counts[i] = s.vertex_count;
        for (size_t k = 0; k < 4; ++k) {
            // Each list is checked against its own length, as the three may differ. A missing
            // entry becomes 0 and a fifth one is not copied, which keeps the stride at four.
            pcs[4 * i + k] = k < s.fold_addresses.size() ? s.fold_addresses[k] : 0;
            words[4 * i + k] = k < s.fold_expected.size() ? s.fold_expected[k] : 0;
            regs[4 * i + k] = k < s.vertex_regs.size() ? s.vertex_regs[k] : 0;
        }
        guard_pcs[i] = s.consumer_address;
        guard_words[i] = s.consumer_expected;
    }
    // The count is in sites, not in slots: three sites pass 3 although the address, word and
    // register arrays hold twelve entries each.
    gpu_ws_set_sxy_cull_sites(counts.data(), pcs.data(), words.data(), regs.data(), guard_pcs.data(), guard_words.data(),
                              static_cast<int>(n_sxy));
}

} // namespace

// In the order start-up hands them over.
void push_game_site_tables(const GameConfig& c) {
    // The frame loop's widescreen refresh hands these to the engine with the projection it chooses.
    g_ws_anchor_addr = c.sprite_anchor_addr;
    // These switches are stored as 0 or 1 in plain statics. No setter runs here, so the engine
    // sees a change only when the frame loop next hands it on.
    g_ws_hud_sprt = c.hud_sprt_squash ? 1 : 0;
    gpu_ws_set_auto_ui_squash(c.auto_ui_squash);
    gpu_ws_set_auto_ui_in_place(c.auto_ui_in_place);
    gpu_ws_set_auto_ui_proportional(c.auto_ui_proportional);
    gpu_ws_set_full_2d(c.full_2d);
    gpu_ws_bg2d_configure(c.bg2d_layer_base, c.bg2d_ring_base, c.bg2d_map_size_addr, c.bg2d_layer_stride_addr,
                          c.bg2d_ring_cols, c.bg2d_layer_count, c.bg2d_layer_struct_stride, c.bg2d_packet_cap);
    gpu_ws_set_gte_game_mode(c.gte_game_mode);
    gpu_ws_set_precise_nclip(c.precise_nclip);
    gpu_ws_set_gameplay_state_gate(c.gameplay_state_addr, c.gameplay_state_values.data(),
                                   count_of(c.gameplay_state_values));
    g_ws_native_wide = c.native_wide ? 1 : 0;
    gpu_ws_set_nw_hud_corners(c.nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(c.nw_left_hud_packet_lo, c.nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(c.nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(c.nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(c.nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(c.nw_textured_edges, c.nw_textured_edge_scale);

    // Both columns come from the same list, so the length of the address column stands for both.
    // They are named locals because the address column is used twice, for its data and its count.
    const auto sx_addr = column(c.signed_x_bound_sites, &WidescreenSignedBoundSite::address);
    const auto sx_word = column(c.signed_x_bound_sites, &WidescreenSignedBoundSite::expected);
    gpu_ws_set_signed_x_bound_sites(sx_addr.data(), sx_word.data(), count_of(sx_addr));
    gpu_ws_set_clear_reveal(c.clear_reveal);
    gpu_ws_set_cull_guard_pixels(static_cast<int>(c.cull_guard_pixels));
    gpu_ws_set_activation_guard_pixels(static_cast<int>(c.activation_guard_pixels));

    // These lists are already plain 32-bit arrays in the configuration, so their own storage is
    // passed without a copy. Each list has its own count, since the lists in one call are
    // independent and may differ in length.
    gpu_ws_set_explicit_cull_sites(c.bias_sites.data(), count_of(c.bias_sites), c.slti_sites.data(),
                                   count_of(c.slti_sites), c.range_sites.data(), count_of(c.range_sites));
    gpu_ws_set_slti_lower_cull_sites(c.slti_lower_sites.data(), count_of(c.slti_lower_sites));
    gpu_ws_set_bias_lower_cull_sites(c.bias_lower_sites.data(), count_of(c.bias_lower_sites));
    gpu_ws_set_negsub_cull_sites(c.negsub_sites.data(), count_of(c.negsub_sites));
    gpu_ws_set_vxrange_cull_sites(c.vxrange_sites.data(), count_of(c.vxrange_sites));
    gpu_ws_set_depth_cull_sites(c.depth_sites.data(), count_of(c.depth_sites));
    gpu_ws_set_plane_nx_sites(c.plane_nx_sites.data(), count_of(c.plane_nx_sites));
    gpu_ws_set_xclip_load_sites(c.xclip_load_sites.data(), count_of(c.xclip_load_sites));
    gpu_ws_set_branch_cull_sites(c.bltz_sites.data(), count_of(c.bltz_sites), c.bgez_sites.data(),
                                 count_of(c.bgez_sites), c.branch_keep_sites.data(), count_of(c.branch_keep_sites));
    // Worked out once so that the clip-edge loads and the screen-coordinate reads get the same
    // edge width.
    const int width = static_cast<int>(effective_clip_edge_width(c));
    gpu_ws_set_clip_edge_x_load_sites(c.clip_edge_x_load_sites.data(), count_of(c.clip_edge_x_load_sites), width);
    gpu_ws_set_sxy_read_sites(c.sxy_read_sites.data(), count_of(c.sxy_read_sites), width);

    const auto keep_addr = column(c.keep_sites, &WidescreenCullKeepSite::address);
    const auto keep_word = column(c.keep_sites, &WidescreenCullKeepSite::expected);
    // The third column must be built from the same list in the same order as the address and the
    // expected word, or a site would get another site's result.
    const auto keep_result = column(c.keep_sites, &WidescreenCullKeepSite::result);
    gpu_ws_set_cull_keep_sites(keep_addr.data(), keep_word.data(), keep_result.data(), count_of(keep_addr));
    push_sxy_culls(c);
    const auto px_addr = column(c.packed_x_sites, &WidescreenPackedXSite::address);
    const auto px_word = column(c.packed_x_sites, &WidescreenPackedXSite::expected);
    gpu_ws_set_packed_x_sites(px_addr.data(), px_word.data(), count_of(px_addr));
    // The reader refuses more than 256 masked-reject sites, the engine's limit.
    const auto mr_addr = column(c.masked_reject_sites, &WidescreenMaskedRejectSite::address);
    const auto mr_word = column(c.masked_reject_sites, &WidescreenMaskedRejectSite::expected);
    const auto mr_mask = column(c.masked_reject_sites, &WidescreenMaskedRejectSite::reject_mask);
    gpu_ws_set_masked_reject_sites(mr_addr.data(), mr_word.data(), mr_mask.data(), count_of(mr_addr));
    // Four parallel columns share the count of the first one; a filter applied to just one of them
    // would shift the operands against the addresses.
    const auto sc_addr = column(c.scale_sites, &WidescreenCullScaleSite::address);
    const auto sc_word = column(c.scale_sites, &WidescreenCullScaleSite::expected);
    const auto sc_operand = column(c.scale_sites, &WidescreenCullScaleSite::operand);
    const auto sc_half = column(c.scale_sites, &WidescreenCullScaleSite::half_extent);
    gpu_ws_set_cull_scale_sites(sc_addr.data(), sc_word.data(), sc_operand.data(), sc_half.data(), count_of(sc_addr));
    const auto an_addr = column(c.angle_sites, &WidescreenAngleSite::address);
    const auto an_word = column(c.angle_sites, &WidescreenAngleSite::expected);
    gpu_ws_set_angle_sites(an_addr.data(), an_word.data(), count_of(an_addr));

    // Whole records are passed here instead of columns. `count_of` accepts only lists of 32-bit
    // words, hence the direct cast.
    psx_draw_distance_set_clamp_sites(c.draw_distance_clamps.data(), static_cast<int>(c.draw_distance_clamps.size()));
    // The converted records live in this local until the function returns, so the pointer given to
    // the setter is valid no longer than that.
    const std::vector<VudEdeImmediateSite> immediates = immediate_records(c.mod_immediate_sites);
    psx_mod_immediate_set_sites(immediates.data(), static_cast<int>(immediates.size()));

    push_aspect_cone(c);
    gte_ws_configure_dome_sites(c.dome_call_sites.data(), count_of(c.dome_call_sites));
    gpu_ws_set_auto_hooks(c.auto_screen_x, c.auto_backdrop);
    gpu_ws_set_cull_screen_x_sites(c.screen_x_sites.data(), count_of(c.screen_x_sites));
    // The setters above run even for empty lists; this one is skipped when both lists are empty,
    // leaving its store as it was. If only one list has entries, both are still passed, the other
    // with count 0.
    if (!c.screen_w_imms.empty() || !c.screen_h_imms.empty()) {
        gpu_ws_set_cull_imms(c.screen_w_imms.data(), count_of(c.screen_w_imms), c.screen_h_imms.data(),
                             count_of(c.screen_h_imms));
    }
    // Likewise skipped for an empty list, so pushing a configuration without backdrop sites does
    // not touch that store.
    if (!c.backdrop_x_sites.empty()) psx_ws_set_backdrop_sites(c.backdrop_x_sites.data(), count_of(c.backdrop_x_sites));
}

} // namespace VessikV4
