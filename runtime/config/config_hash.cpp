// The overlay codegen config hash (see config_hash.h).
#include "runtime/config/config_hash.h"

#include <algorithm>
#include <tuple>

#include "runtime/config/config_loader.h"

namespace VessikV4 {
namespace {

// Feeds settings of a GameConfig into one ConfigHash in a fixed sequence and returns its 32-bit
// value. Labels and counts go in ahead of the lists so that neighbouring lists cannot run
// together, and site lists are put in ascending order first, so reordering them in the config
// leaves the value alone. Sections inside an emptiness test add nothing when unused, while the
// others write their label and a zero count even then. Moving, renaming or reformatting a step
// therefore changes the hash of the configs that reach it.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// Drops the top three address bits so that the segments' views of one location hash alike:
// 0x80012340 and 0xA0012340 both become 0x00012340.
uint32_t masked(uint32_t address) { return address & kPhysicalMask; }

// A sorted copy of `list` by `key` (a tuple of unsigned words).
template <typename T, typename Key>
std::vector<T> sorted_by(const std::vector<T>& list, Key key) {
    std::vector<T> copy = list;
    std::sort(copy.begin(), copy.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return copy;
}

} // namespace

// Hashes a list as a set: {8, 4, 8} gives the name, the count 2, then 4 and 8. The sort has to
// come first because std::unique drops only neighbouring repeats. Values go in as they are,
// without masking, and the by-value parameter leaves the caller's list untouched.
void ConfigHash::words(std::string_view name, std::vector<uint32_t> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    text(name);
    count(list.size());
    for (uint32_t v : list) word(v);
}

uint32_t overlay_codegen_config_hash(const GameConfig& c) {
    ConfigHash h;
    h.text("vessik-overlay-config-v1");
    h.words("sprite_tag_funcs", c.sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);

    if (!c.geometry_scratch_frames.empty()) {
        h.text("geometry_scratch_frames-v1");
        h.count(c.geometry_scratch_frames.size());
        for (uint32_t frame : c.geometry_scratch_frames) h.word(frame); // a set: already ascending
    }
    if (!c.geometry_control_frames.empty()) {
        h.text("geometry_control_frames-v1");
        h.count(c.geometry_control_frames.size());
        for (const auto& [frame, guard] : c.geometry_control_frames) {
            h.word(frame);
            h.text(guard);
        }
    }
    if (!c.packed_x_sites.empty()) {
        h.text("cull_packed_x");
        h.count(c.packed_x_sites.size());
        for (const auto& s : sorted_by(c.packed_x_sites, [](const auto& s) { return masked(s.address); })) {
            h.word(masked(s.address));
            h.word(s.expected);
        }
    }
    if (!c.masked_reject_sites.empty()) {
        h.text("cull_masked_reject");
        h.count(c.masked_reject_sites.size());
        for (const auto& s : sorted_by(c.masked_reject_sites, [](const auto& s) { return masked(s.address); })) {
            h.word(masked(s.address));
            h.word(s.expected);
            h.word(s.reject_mask);
        }
    }
    if (!c.mod_instruction_sites.empty()) h.words("mod_instruction_sites", c.mod_instruction_sites);
    if (!c.mod_immediate_sites.empty()) {
        h.text("mod_immediate_sites");
        h.count(c.mod_immediate_sites.size());
        // The expected word is a second key so that two entries on the same masked address still
        // come in a fixed order.
        const auto key = [](const ModImmediateSite& s) { return std::make_tuple(masked(s.address), s.expected); };
        for (const auto& s : sorted_by(c.mod_immediate_sites, key)) {
            h.word(masked(s.address));
            h.word(s.expected);
            h.word(s.group);
            // The values carry their own count, so the last of them cannot be taken for the
            // address of the next site.
            h.count(s.values.size());
            for (uint16_t v : s.values) h.word(v);
        }
    }

    // Unconditional, so an empty list still adds its name and a zero count; putting it behind an
    // emptiness test like the next line would change the hash of each config without such sites.
    h.words("cull_bias", c.bias_sites);
    if (!c.bias_lower_sites.empty()) h.words("cull_bias_lower", c.bias_lower_sites);
    h.words("cull_range", c.range_sites);
    h.words("cull_a1", c.a1_sites);
    h.words("cull_screen_x", c.screen_x_sites);
    h.words("cull_slti", c.slti_sites);
    h.words("cull_slti_lower", c.slti_lower_sites);
    h.words("cull_bltz", c.bltz_sites);
    h.words("cull_negsub", c.negsub_sites);
    h.words("cull_vxrange", c.vxrange_sites);
    h.words("cull_depth", c.depth_sites);
    h.words("cull_plane_nx", c.plane_nx_sites);
    h.words("cull_xclip_load", c.xclip_load_sites);
    h.words("cull_nclip_keep", c.nclip_keep_sites);
    h.words("cull_nclip_exact", c.nclip_exact_sites);
    h.words("cull_branch_keep", c.branch_keep_sites);
    h.words("cull_w_imms", c.screen_w_imms);
    h.words("cull_h_imms", c.screen_h_imms);
    h.words("backdrop_x", c.backdrop_x_sites);
    h.words("backdrop_unsquash", c.backdrop_unsquash_funcs);
    if (!c.bgez_sites.empty()) h.words("cull_bgez", c.bgez_sites);
    if (!c.clip_edge_x_load_sites.empty()) {
        h.words("cull_clip_edge_x_load", c.clip_edge_x_load_sites);
        // The width is hashed only beside this list and the sxy_read list below; with both present
        // it goes in twice.
        h.word(effective_clip_edge_width(c));
    }
    if (!c.sxy_read_sites.empty()) {
        h.words("cull_sxy_read", c.sxy_read_sites);
        h.word(effective_clip_edge_width(c));
    }
    if (!c.local_viewport_width_sites.empty()) h.words("local_viewport_width", c.local_viewport_width_sites);
    // Precise NCLIP changes the branches compiled code writes; a title without it keeps its hash.
    if (c.precise_nclip) h.text("precise_nclip");

    h.text("flags");
    // These five values have no labels of their own, so their position alone tells them apart.
    h.flag(c.auto_screen_x);
    h.flag(c.auto_backdrop);
    h.word(c.bg2d_init_func);
    h.word(c.cull_guard_pixels);
    h.word(c.activation_guard_pixels);

    h.text("signed_x_bounds");
    h.count(c.signed_x_bound_sites.size());
    // From here the sites are sorted and hashed by full address, unlike the masked ones above:
    // 0x80012340 and 0x00012340 give different hashes.
    for (const auto& s :
         sorted_by(c.signed_x_bound_sites, [](const auto& s) { return std::make_tuple(s.address, s.expected); })) {
        h.word(s.address);
        h.word(s.expected);
    }

    h.text("cull_keep");
    h.count(c.keep_sites.size());
    for (const auto& s :
         sorted_by(c.keep_sites, [](const auto& s) { return std::make_tuple(s.address, s.expected, s.result); })) {
        h.word(s.address);
        h.word(s.expected);
        h.word(s.result);
    }

    if (!c.sxy_sites.empty()) {
        h.text("cull_sxy");
        h.count(c.sxy_sites.size());
        for (const auto& s : sorted_by(c.sxy_sites, [](const auto& s) { return s.fold_addresses.front(); })) {
            h.word(s.vertex_count);
            // Only the first vertex_count slots are hashed, so leftovers in later slots have no
            // effect. A count of 3 puts nine words before the two consumer words.
            for (uint32_t i = 0; i < s.vertex_count; ++i) {
                h.word(s.fold_addresses[i]);
                h.word(s.fold_expected[i]);
                h.word(s.vertex_regs[i]);
            }
            h.word(s.consumer_address);
            h.word(s.consumer_expected);
        }
    }
    if (!c.scale_sites.empty()) {
        h.text("cull_scale");
        h.count(c.scale_sites.size());
        for (const auto& s : sorted_by(c.scale_sites, [](const auto& s) { return s.address; })) {
            h.word(s.address);
            h.word(s.expected);
            h.word(s.operand);
            h.word(s.half_extent);
        }
    }

    h.text("cull_angle");
    h.count(c.angle_sites.size());
    for (const auto& s : sorted_by(c.angle_sites, [](const auto& s) { return std::make_tuple(s.address, s.expected); })) {
        h.word(s.address);
        h.word(s.expected);
    }

    h.text("aspect_cone");
    h.count(c.aspect_cone_sites.size());
    for (const auto& s :
         sorted_by(c.aspect_cone_sites, [](const auto& s) { return std::make_tuple(s.address, s.expected); })) {
        h.word(s.address);
        h.word(s.expected);
        h.word(s.cosine_threshold);
        h.word(s.object_reg);
        h.word(s.x_reg);
        h.word(s.z_reg);
        h.word(s.y_reg);
        h.flag(s.queue_guard);
    }
    h.word(c.forward_addr);
    // The default offsets add nothing here; other offsets add the four tag bytes and then three
    // words, which sets them off from the unlabelled words that follow.
    if (c.forward_offsets != std::array<uint32_t, 3>{0, 2, 4}) {
        for (uint8_t b : {0x53, 0x49, 0x58, 0x41}) h.byte(b); // "SIXA", no terminator
        for (uint32_t offset : c.forward_offsets) h.word(offset);
    }
    // Hashed even when there are no aspect cone sites, so a change to one of these settings alters
    // the input in that case too.
    for (uint32_t v : {c.object_type_offset, c.object_reg, c.x_reg, c.z_reg, c.y_reg, c.hysteresis_pixels,
                       c.queue_reserve}) {
        h.word(v);
    }
    // The arrays go in one after the other, without labels or counts, so their sequence and
    // lengths are part of the hashed format.
    for (const auto* queue : {&c.queue_count_addrs, &c.queue_capacities, &c.queue_type_masks}) {
        for (uint32_t v : *queue) h.word(v);
    }

    h.text("instruction_patches");
    h.count(c.patches.size());
    for (const auto& p : sorted_by(c.patches, [](const RecompilerPatch& p) { return masked(p.address); })) {
        h.word(masked(p.address));
        h.word(p.expected);
        h.word(p.replacement);
    }

    h.text("load_charge_batch");
    h.flag(c.load_charge_batch);
    // Sorted by hand and not through words(), which would drop repeats: {4, 4} is hashed with the
    // count 2 and differs from {4}.
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end()); // repeats kept
    h.count(batch.size());
    for (uint32_t f : batch) h.word(f);
    return h.value();
}

} // namespace VessikV4
