// game.toml site tables (see game_sites.h).
//
// Index:
//   1. helpers: typed reads, instruction fields, the duplicate check
//   2. [widescreen] keys, [[widescreen.signed_x_bound]], [widescreen.bg2d], backdrop and dome
//   3. [widescreen.cull]: lists, masked_reject, packed_x, keep, scale, angle, guards, immediates
//   4. [[widescreen.cull.sxy]]
//   5. [widescreen.cull.aspect_cone]
//   6. [[draw_distance.clamp]] and [[mod_immediate.sites]]
#include "runtime/config/game_sites.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "runtime/config/config_loader.h"
#include "runtime/config/toml_lookup.h"

namespace VessikV4 {
namespace {

using namespace toml_lookup;

// ---------------------------------------------------------------------------------------------
// 1. Helpers

[[noreturn]] void fail(std::string text) { throw std::runtime_error(std::move(text)); }

// Keeps the low 29 bits of a guest address and drops the three segment bits, so the cached and
// uncached views of one word compare equal: 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// A TOML integer as the 32-bit value the tables store (wider values are truncated).
int32_t need_i32(const toml::value& t, const std::string& key) { return static_cast<int32_t>(need_int(t, key)); }

bool read_bool(const toml::value& t, const std::string& key, bool& out) { return read(t, key, out); }

// Leaves `out` untouched when the key is absent, so callers pass a variable that already holds the
// default. The result tells them whether a value was given and needs its range check.
bool read_i32(const toml::value& t, const std::string& key, int32_t& out) {
    if (!has(t, key)) return false;
    out = need_i32(t, key);
    return true;
}

// An optional integer for which a value of another TOML type counts as absent.
bool read_i32_lenient(const toml::value& t, const std::string& key, int32_t& out) {
    // The type test comes before as_integer, which would throw on a string or a float. In the
    // aspect_cone table a wrongly typed optional key therefore keeps its default instead of
    // stopping the load.
    if (!has(t, key) || !t.at(key).is_integer()) return false;
    out = static_cast<int32_t>(t.at(key).as_integer());
    return true;
}

// The entries of an array of tables, empty when absent.
const toml::array* table_array(const toml::value& t, const std::string& key) {
    // The pointer leads into the parsed document, so it is valid only as long as `t` lives. Null
    // means the key is absent; a key of another type makes as_array throw.
    return has(t, key) ? &t.at(key).as_array() : nullptr;
}

// A required array of hexadecimal strings.
std::vector<uint32_t> need_hex_list(const toml::value& t, const std::string& key, std::string_view label) {
    // File order is kept, which parse_sxy_cull_site relies on: entry i of fold_addresses belongs
    // to entry i of fold_expected.
    std::vector<uint32_t> out;
    for (const std::string& text : need<std::vector<std::string>>(t, key)) out.push_back(parse_hex(text, label));
    return out;
}

// Field extraction for a 32-bit MIPS instruction word. Example: 0x0043082B, which is SLTU
// $1,$2,$3, gives op 0, rs 2, rt 3, rd 1 and funct 43.
uint32_t op_of(uint32_t w) { return w >> 26; }
uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
// The low six bits name an operation only when op is 0. In an immediate instruction they are part
// of the constant, so callers test op_of as well.
uint32_t funct_of(uint32_t w) { return w & 63; }

// Remembers the physical addresses of one table; `add` is false for a repeat.
class SeenAddresses {
public:
    // Compares without the segment bits: after 0x80012340 has been added, 0xA0012340 returns
    // false. The callers make one object per table, so the same address may appear in two
    // different tables.
    bool add(uint32_t address) { return seen_.insert(address & kPhysicalMask).second; }

private:
    std::set<uint32_t> seen_;
};

// ---------------------------------------------------------------------------------------------
// 2. [widescreen]

void read_choice(const toml::value& ws, const std::string& file, const char* key, const char* on_text,
                 const char* off_text, bool& out) {
    // Maps one of two fixed words to a bool and refuses anything else, so a misspelt word stops
    // the load instead of choosing a side. An absent key leaves `out` at its default.
    std::string text;
    if (!read(ws, key, text)) return;
    if (text == on_text) {
        out = true;
    } else if (text == off_text) {
        out = false;
    } else {
        fail(fmt::format("{}: [widescreen] {} must be \"{}\" or \"{}\", got \"{}\"", file, key, off_text, on_text,
                         text));
    }
}

// Each entry names an instruction address and the word expected there. The checks here look at
// that word alone, as guest memory is not consulted; they make sure it loads a constant into a
// register.
void read_signed_x_bounds(const toml::value& ws, const std::string& file, GameConfig& cfg) {
    const toml::array* entries = table_array(ws, "signed_x_bound");
    if (entries == nullptr) return;
    SeenAddresses seen;
    for (const toml::value& entry : *entries) {
        WidescreenSignedBoundSite site;
        site.address = need_hex(entry, "address", "widescreen.signed_x_bound.address");
        site.expected = need_hex(entry, "expected", "widescreen.signed_x_bound.expected");
        const uint32_t op = op_of(site.expected);
        if (op == 9 || op == 13) { // ADDIU, ORI: a signed screen edge loaded from $zero
            // With rs = $zero the result is the immediate itself. Any other source would make it a
            // sum or an OR with a value unknown here. 0x34020140, ORI $2,$zero,320, passes;
            // 0x34620140 reads $3 and is refused.
            if (rs_of(site.expected) != 0) {
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero", file));
            }
            // Register 0 discards writes, so such an instruction would load no edge at all.
            if (rt_of(site.expected) == 0) {
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero", file));
            }
            if ((site.expected & 0xFFFF) == 0) {
                fail(fmt::format(
                    "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge",
                    file));
            }
        } else if (op != 15) { // LUI is taken as it is
            fail(fmt::format("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI", file));
        }
        // Checked after the shape tests, so a malformed entry is reported for its form even when
        // its address is also a repeat.
        if (!seen.add(site.address)) {
            fail(fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", file, site.address));
        }
        cfg.signed_x_bound_sites.push_back(site);
    }
}

// Reads the 2D background table. The two lambdas build their labels from the key, so a message
// names the exact setting. Addresses are hexadecimal strings; counts and strides are plain TOML
// integers.
void read_bg2d(const toml::value& bg, GameConfig& cfg) {
    auto hex = [&](const char* key, uint32_t& out) { read_hex(bg, key, fmt::format("widescreen.bg2d.{}", key), out); };
    auto positive = [&](const char* key, uint32_t& out) {
        if (!has(bg, key)) return;
        const int64_t v = need_int(bg, key);
        // The range is tested on the 64-bit value because the cast keeps 32 bits: 4294967296 would
        // turn into 0, which the lower bound is there to keep out.
        if (v < 1 || v > 0xFFFFFFFFll) fail(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
        out = static_cast<uint32_t>(v);
    };
    hex("count_site", cfg.bg2d_count_site);
    hex("startcol_site", cfg.bg2d_startcol_site);
    hex("startx_site", cfg.bg2d_startx_site);
    hex("stream_left_site", cfg.bg2d_stream_left_site);
    hex("stream_right_site", cfg.bg2d_stream_right_site);
    hex("bufbase_site", cfg.bg2d_bufbase_site);
    hex("cap_site", cfg.bg2d_cap_site);
    hex("layer_base", cfg.bg2d_layer_base);
    hex("ring_base", cfg.bg2d_ring_base);
    hex("map_size_addr", cfg.bg2d_map_size_addr);
    hex("layer_stride_addr", cfg.bg2d_layer_stride_addr);
    positive("ring_cols", cfg.bg2d_ring_cols);
    positive("layer_count", cfg.bg2d_layer_count);
    positive("layer_struct_stride", cfg.bg2d_layer_struct_stride);
    positive("packet_cap", cfg.bg2d_packet_cap);
    // A power of two shares no bit with the number below it: 32 & 31 is 0, while 48 & 47 is 32 and
    // fails. A zero would pass as well, but `positive` has already refused a zero given in the
    // file.
    if ((cfg.bg2d_ring_cols & (cfg.bg2d_ring_cols - 1)) != 0) fail("widescreen.bg2d.ring_cols must be a power of two");
    hex("init_func", cfg.bg2d_init_func);
}

void read_cull(const toml::value& cull, const std::string& file, GameConfig& cfg);

// Fills the widescreen part of the configuration. Optional keys overwrite a field only when
// present, and keys that depend on each other are checked as soon as both are known. The nested
// tables come last, each handled by its own reader or inline. A failure leaves by exception, with
// the fields read so far already written to cfg.
void read_widescreen(const toml::value& ws, const std::string& file, GameConfig& cfg) {
    cfg.sprite_tag_funcs = read_hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs");
    read_hex(ws, "sprite_anchor_addr", "widescreen.sprite_anchor_addr", cfg.sprite_anchor_addr);
    // Tests the value, not the presence of the key, so an anchor given as address 0 counts as
    // missing.
    if (!cfg.sprite_tag_funcs.empty() && cfg.sprite_anchor_addr == 0) {
        fail(fmt::format("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", file));
    }
    read_bool(ws, "hud_sprt_squash", cfg.hud_sprt_squash);
    read_bool(ws, "auto_ui_squash", cfg.auto_ui_squash);
    // The first word stands for true and the second for false: "in_place" sets auto_ui_in_place
    // and "edges" clears it.
    read_choice(ws, file, "auto_ui_anchor", "in_place", "edges", cfg.auto_ui_in_place);
    read_choice(ws, file, "auto_ui_size", "proportional", "original", cfg.auto_ui_proportional);
    read_bool(ws, "full_2d", cfg.full_2d);
    read_bool(ws, "gte_game_mode", cfg.gte_game_mode);
    read_bool(ws, "precise_nclip", cfg.precise_nclip);

    // Comparing the two presence flags with != is true when exactly one key is given. After this
    // test, looking at one key answers for both.
    if (has(ws, "gameplay_state_addr") != has(ws, "gameplay_state_values")) {
        fail(fmt::format("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together", file));
    }
    if (has(ws, "gameplay_state_addr")) {
        cfg.gameplay_state_addr = need_hex(ws, "gameplay_state_addr", "widescreen.gameplay_state_addr");
        cfg.gameplay_state_values = read_hex_list(ws, "gameplay_state_values", "widescreen.gameplay_state_values");
        // An address with no values to compare against could match no state, so an empty list is
        // refused here.
        if (cfg.gameplay_state_values.empty()) {
            fail(fmt::format("{}: [widescreen] gameplay_state_values must not be empty", file));
        }
    }

    read_bool(ws, "native_wide", cfg.native_wide);
    read_bool(ws, "nw_hud_corners", cfg.nw_hud_corners);
    if (has(ws, "nw_left_hud_packet_lo") != has(ws, "nw_left_hud_packet_hi")) {
        fail(fmt::format("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together", file));
    }
    if (has(ws, "nw_left_hud_packet_lo")) {
        cfg.nw_left_hud_packet_lo = need_hex(ws, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
        cfg.nw_left_hud_packet_hi = need_hex(ws, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
        // Equal bounds count as empty. The comparison uses the full addresses, segment bits
        // included, so both ends need to be written in the same segment to be ordered sensibly.
        if (cfg.nw_left_hud_packet_lo >= cfg.nw_left_hud_packet_hi) {
            fail(fmt::format("{}: [widescreen] nw_left_hud_packet range is empty or reversed", file));
        }
    }

    read_bool(ws, "nw_backdrop", cfg.nw_backdrop);
    read_bool(ws, "clear_reveal", cfg.clear_reveal);
    read_bool(ws, "nw_flat_backdrop", cfg.nw_flat_backdrop);
    read_bool(ws, "nw_phase_backdrop", cfg.nw_phase_backdrop);
    read_bool(ws, "nw_textured_edges", cfg.nw_textured_edges);
    int32_t scale = 0;
    if (read_i32(ws, "nw_textured_edge_scale", scale)) {
        // Zero is accepted apart from the range. Negative numbers fall under scale < 100 and are
        // refused here, which makes the unsigned cast below exact.
        if (scale != 0 && (scale < 100 || scale > 400)) {
            fail(fmt::format("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", file));
        }
        cfg.nw_textured_edge_scale = static_cast<uint32_t>(scale);
    }
    read_bool(ws, "nw_full_mirror", cfg.nw_full_mirror);
    read_signed_x_bounds(ws, file, cfg);
    read_bool(ws, "offer", cfg.offer);
    read_bool(ws, "offer_ultrawide", cfg.offer_ultrawide);
    read_bool(ws, "adaptive_view", cfg.adaptive_view);

    // child gives null for an absent table, so a game that leaves out a nested table keeps the
    // defaults of the fields it would set.
    if (const toml::value* cull = child(ws, "cull")) read_cull(*cull, file, cfg);
    if (const toml::value* bg = child(ws, "bg2d")) read_bg2d(*bg, cfg);
    if (const toml::value* bd = child(ws, "backdrop")) {
        cfg.backdrop_x_sites = read_hex_list(*bd, "x_sites", "widescreen.backdrop.x_sites");
        cfg.backdrop_unsquash_funcs = read_hex_list(*bd, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs");
    }
    if (const toml::value* dome = child(ws, "dome")) {
        cfg.dome_call_sites = read_hex_list(*dome, "call_sites", "widescreen.dome.call_sites");
    }
}

// ---------------------------------------------------------------------------------------------
// 3. [widescreen.cull]

constexpr size_t kMaxKeyedSites = 256;

// Reads branches that reject on clip flags, with the bits of the mask that belong to each. These
// messages carry no file name, unlike those of the readers that take `file`.
void read_masked_reject(const toml::value& cull, GameConfig& cfg) {
    const toml::array* entries = table_array(cull, "masked_reject");
    if (entries == nullptr) return;
    SeenAddresses seen;
    for (const toml::value& entry : *entries) {
        WidescreenMaskedRejectSite site;
        site.address = need_hex(entry, "address", "widescreen.cull.masked_reject.address");
        site.expected = need_hex(entry, "expected", "widescreen.cull.masked_reject.expected");
        site.reject_mask = need_hex(entry, "reject_mask", "widescreen.cull.masked_reject.reject_mask");
        // BLTZ reg or BNE reg, $zero on clip flags: REGIMM or BNE, rt 0, a real register tested.
        const bool shape = (site.expected & 0xEC000000u) == 0x04000000u && rt_of(site.expected) == 0 &&
                           (site.address & 3) == 0 && rs_of(site.expected) != 0 && site.reject_mask != 0;
        // The mask 0xEC000000 leaves out one opcode bit, so opcodes 1 (REGIMM) and 5 (BNE) both
        // reduce to 0x04000000. With rt 0, REGIMM is BLTZ and BNE compares with $zero. Example:
        // 0x04400003 is BLTZ $2 and passes; 0x10400003 is BEQ, reduces to 0 and is refused.
        if (!shape) fail("masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask");
        if (!seen.add(site.address)) fail("duplicate masked_reject address");
        cfg.masked_reject_sites.push_back(site);
        // Tested after the append, so 256 entries pass and the 257th throws.
        if (cfg.masked_reject_sites.size() > kMaxKeyedSites) fail("masked_reject supports at most 256 sites");
    }
}

void read_packed_x(const toml::value& cull, GameConfig& cfg) {
    const toml::array* entries = table_array(cull, "packed_x");
    if (entries == nullptr) return;
    SeenAddresses seen;
    for (const toml::value& entry : *entries) {
        WidescreenPackedXSite site;
        site.address = need_hex(entry, "address", "widescreen.cull.packed_x.address");
        site.expected = need_hex(entry, "expected", "widescreen.cull.packed_x.expected");
        const uint32_t w = site.expected;
        // The low eleven bits hold the shift amount and funct, so comparing them with 43 also
        // demands a zero shift field. 0x0043082B, SLTU $1,$2,$3, passes. A zero rd would discard
        // the result, and a zero source would compare against a constant 0.
        const bool shape = op_of(w) == 0 && (w & 0x7FF) == 43 && rs_of(w) != 0 && rt_of(w) != 0 && rd_of(w) != 0 &&
                           (site.address & 3) == 0;
        if (!shape) fail("packed_x needs aligned SLTU rd,rs,rt with nonzero registers");
        if (!seen.add(site.address)) fail("duplicate packed_x address");
        cfg.packed_x_sites.push_back(site);
        if (cfg.packed_x_sites.size() > kMaxKeyedSites) fail("packed_x supports at most 256 sites");
    }
}

// Matches the register forms of set-on-less-than: funct 42 is signed, 43 unsigned. The immediate
// forms have opcodes of their own, 10 and 11, which read_keep tests separately.
bool is_slt_or_sltu(uint32_t w) { return op_of(w) == 0 && (funct_of(w) == 42 || funct_of(w) == 43); }

// Reads comparisons whose outcome is fixed to 0 or 1. All four set-on-less-than forms are
// accepted, as each of them yields just those two values.
void read_keep(const toml::value& cull, const std::string& file, GameConfig& cfg) {
    const toml::array* entries = table_array(cull, "keep");
    if (entries == nullptr) return;
    SeenAddresses seen;
    for (const toml::value& entry : *entries) {
        WidescreenCullKeepSite site;
        site.address = need_hex(entry, "address", "widescreen.cull.keep.address");
        site.expected = need_hex(entry, "expected", "widescreen.cull.keep.expected");
        const int32_t result = need_i32(entry, "result");
        const uint32_t op = op_of(site.expected);
        if (op != 10 && op != 11 && !is_slt_or_sltu(site.expected)) {
            fail(fmt::format("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", file));
        }
        // Checked while still signed, so -1 is refused here and the cast below cannot produce a
        // large number.
        if (result != 0 && result != 1) fail(fmt::format("{}: [[widescreen.cull.keep]] result must be 0 or 1", file));
        site.result = static_cast<uint32_t>(result);
        if (!seen.add(site.address)) {
            fail(fmt::format("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", file, site.address));
        }
        cfg.keep_sites.push_back(site);
    }
}

void read_sxy(const toml::value& cull, const std::string& file, GameConfig& cfg);

// Reads register comparisons for which one operand is to be scaled. Only SLT and SLTU are taken:
// in the immediate forms rt is the destination, so "rt" would not name a source.
void read_scale(const toml::value& cull, const std::string& file, GameConfig& cfg) {
    const toml::array* entries = table_array(cull, "scale");
    if (entries == nullptr) return;
    SeenAddresses seen;
    for (const toml::value& entry : *entries) {
        WidescreenCullScaleSite site;
        site.address = need_hex(entry, "address", "widescreen.cull.scale.address");
        site.expected = need_hex(entry, "expected", "widescreen.cull.scale.expected");
        const std::string operand = need<std::string>(entry, "operand");
        const int32_t half_extent = need_i32(entry, "half_extent");
        if (operand == "rs") {
            // The source register is stored as a selector, 0 for rs and 1 for rt, not as a
            // register number. The number itself can be taken from `expected`.
            site.operand = 0;
        } else if (operand == "rt") {
            site.operand = 1;
        } else {
            fail(fmt::format("{}: [[widescreen.cull.scale]] operand must be rs or rt", file));
        }
        // The signed value is limited before it is stored as unsigned; this also keeps zero and
        // negative extents out of the table.
        if (half_extent < 1 || half_extent > 1024) {
            fail(fmt::format("{}: [[widescreen.cull.scale]] half_extent must be 1..1024", file));
        }
        site.half_extent = static_cast<uint32_t>(half_extent);
        if (!is_slt_or_sltu(site.expected)) fail(fmt::format("{}: [[widescreen.cull.scale]] expected must be SLT/SLTU", file));
        if (!seen.add(site.address)) {
            fail(fmt::format("{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}", file, site.address));
        }
        cfg.scale_sites.push_back(site);
    }
}

// Reads instructions that load a small angle constant. Opcodes 8 and 9 are ADDI and ADDIU, and rs
// 0 makes the immediate the whole value.
void read_angle(const toml::value& cull, const std::string& file, GameConfig& cfg) {
    const toml::array* entries = table_array(cull, "angle");
    if (entries == nullptr) return;
    SeenAddresses seen;
    for (const toml::value& entry : *entries) {
        WidescreenAngleSite site;
        site.address = need_hex(entry, "address", "widescreen.cull.angle.address");
        site.expected = need_hex(entry, "expected", "widescreen.cull.angle.expected");
        const uint32_t w = site.expected, imm = w & 0xFFFF;
        // The immediate is taken without sign extension, so a negative one shows up as a large
        // number and fails the upper limit. 0x24020200 loads 512 and passes; 0x2402FF00 gives
        // 65280 and is refused.
        if ((op_of(w) != 8 && op_of(w) != 9) || rs_of(w) != 0 || imm < 1 || imm > 1023) {
            fail(fmt::format("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]",
                             file));
        }
        if ((site.address & 3) != 0) {
            fail(fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", file, site.address));
        }
        if (!seen.add(site.address)) fail(fmt::format("{}: duplicate cull-angle address 0x{:08X}", file, site.address));
        cfg.angle_sites.push_back(site);
    }
}

void read_aspect_cone(const toml::value& cone, const std::string& file, GameConfig& cfg);

// Shared by both guard widths. The range is checked on the signed value before `out` is written,
// so an absent key keeps the default and a bad one never reaches cfg.
void read_guard(const toml::value& cull, const std::string& file, const char* key, uint32_t& out) {
    int32_t v = 0;
    if (!read_i32(cull, key, v)) return;
    if (v < 0 || v > 256) fail(fmt::format("{}: [widescreen.cull] {} must be in [0, 256]", file, key));
    out = static_cast<uint32_t>(v);
}

void read_cull(const toml::value& cull, const std::string& file, GameConfig& cfg) {
    // Ties a TOML key to the GameConfig vector it fills. A further plain address list needs one
    // more row in the table below and no other code in this function.
    struct List {
        const char* key;
        std::vector<uint32_t> GameConfig::*member;
    };
    static constexpr List lists[] = {
        {"bias_sites", &GameConfig::bias_sites},
        {"bias_lower_sites", &GameConfig::bias_lower_sites},
        {"range_sites", &GameConfig::range_sites},
        {"a1_sites", &GameConfig::a1_sites},
        {"screen_x_sites", &GameConfig::screen_x_sites},
        {"slti_sites", &GameConfig::slti_sites},
        {"slti_lower_sites", &GameConfig::slti_lower_sites},
        {"bltz_sites", &GameConfig::bltz_sites},
        {"negsub_sites", &GameConfig::negsub_sites},
        {"vxrange_sites", &GameConfig::vxrange_sites},
        {"depth_sites", &GameConfig::depth_sites},
        {"plane_nx_sites", &GameConfig::plane_nx_sites},
        {"xclip_load_sites", &GameConfig::xclip_load_sites},
        {"nclip_keep_sites", &GameConfig::nclip_keep_sites},
        {"nclip_exact_sites", &GameConfig::nclip_exact_sites},
        {"branch_keep_sites", &GameConfig::branch_keep_sites},
        {"bgez_sites", &GameConfig::bgez_sites},
        {"clip_edge_x_load_sites", &GameConfig::clip_edge_x_load_sites},
        {"sxy_read_sites", &GameConfig::sxy_read_sites},
    };
    for (const List& list : lists) {
        // Assigned without a has test, so whatever read_hex_list returns replaces the member.
        // screen_w_imms and screen_h_imms are tested first, because their defaults must survive an
        // absent key.
        cfg.*list.member = read_hex_list(cull, list.key, fmt::format("widescreen.cull.{}", list.key));
    }
    if (has(cull, "clip_edge_width")) {
        // Read at 64 bits and limited to 1..1024 before narrowing. Since 0 is refused, a zero
        // clip_edge_width cannot have come from the file; effective_clip_edge_width relies on
        // that.
        const int64_t width = need_int(cull, "clip_edge_width");
        if (width < 1 || width > 1024) fail(fmt::format("{}: [widescreen.cull] clip_edge_width must be 1..1024", file));
        cfg.clip_edge_width = static_cast<uint32_t>(width);
    }
    read_masked_reject(cull, cfg);
    read_packed_x(cull, cfg);
    read_keep(cull, file, cfg);
    read_sxy(cull, file, cfg);
    read_scale(cull, file, cfg);
    read_angle(cull, file, cfg);
    // The table as a whole is optional, but once it is present its reader insists on the
    // addresses, registers, queue arrays and at least one site.
    if (const toml::value* cone = child(cull, "aspect_cone")) read_aspect_cone(*cone, file, cfg);
    read_guard(cull, file, "guard_pixels", cfg.cull_guard_pixels);
    read_guard(cull, file, "activation_guard_pixels", cfg.activation_guard_pixels);
    // A list given replaces the default entirely, even when it is empty.
    if (has(cull, "screen_w_imms")) cfg.screen_w_imms = read_hex_list(cull, "screen_w_imms", "widescreen.cull.screen_w_imms");
    if (has(cull, "screen_h_imms")) cfg.screen_h_imms = read_hex_list(cull, "screen_h_imms", "widescreen.cull.screen_h_imms");
    read_bool(cull, "auto_screen_x", cfg.auto_screen_x);
    read_bool(cull, "auto_backdrop", cfg.auto_backdrop);
}

// ---------------------------------------------------------------------------------------------
// 4. [[widescreen.cull.sxy]]

// Every refusal of an sxy entry has this one form: the file, the table and the detail.
std::runtime_error sxy_error(const std::string& file, const std::string& detail) {
    // Returned, not thrown, so that both read_sxy and parse_sxy_cull_site can write the throw
    // themselves and the compiler sees that control ends there.
    return std::runtime_error(fmt::format("{}: [[widescreen.cull.sxy]] {}", file, detail));
}

constexpr size_t kMaxSxySites = 64;

void read_sxy(const toml::value& cull, const std::string& file, GameConfig& cfg) {
    const toml::array* entries = table_array(cull, "sxy");
    if (entries == nullptr) return;
    // One set for the whole table, handed by reference to each parse, so that a later site cannot
    // claim an instruction that an earlier one already uses.
    std::set<uint32_t> used;
    for (const toml::value& entry : *entries) {
        cfg.sxy_sites.push_back(parse_sxy_cull_site(entry, file, used));
        // The count is taken after the append: 64 sites pass and the 65th throws.
        if (cfg.sxy_sites.size() > kMaxSxySites) throw sxy_error(file, "supports at most 64 sites");
    }
}

// ---------------------------------------------------------------------------------------------
// 5. [widescreen.cull.aspect_cone]

// Three values under `key`, each read by `read_one`; a wrong count fails.
template <typename ReadOne>
std::array<uint32_t, 3> read_three(const toml::value& cone, const std::string& file, const char* key, ReadOne read_one) {
    // A missing key makes toml::find throw, so the three values are required wherever this is
    // called. The count is settled before the loop indexes the array; values keep their file
    // order.
    const toml::array& values = toml::find<toml::array>(cone, key);
    if (values.size() != 3) {
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", file, key));
    }
    std::array<uint32_t, 3> out{};
    for (size_t i = 0; i < 3; ++i) out[i] = read_one(values[i]);
    return out;
}

// Reads the values shared by the whole cone first, then the three queues, then the sites. The
// order matters: a site takes its registers from the table-wide ones, and the queue checks compare
// capacities with queue_reserve.
void read_aspect_cone(const toml::value& cone, const std::string& file, GameConfig& cfg) {
    const auto fail_cone = [&](const char* detail) {
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] {}", file, detail));
    };
    const auto hex_label = [](const char* key) { return fmt::format("widescreen.cull.aspect_cone.{}", key); };
    const auto non_negative = [&](const char* key) {
        // `key` is copied because it is a parameter of the outer lambda and is gone once the inner
        // one has been returned. `file` belongs to the enclosing function, which outlives both, so
        // a reference is enough.
        return [&file, key](const toml::value& v) {
            const int32_t n = static_cast<int32_t>(v.as_integer());
            if (n < 0) fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", file, key));
            return static_cast<uint32_t>(n);
        };
    };
    const auto hex_value = [&](const char* key) {
        return [label = hex_label(key)](const toml::value& v) { return parse_hex(v.as_string().str, label); };
    };

    cfg.forward_addr = need_hex(cone, "forward_addr", hex_label("forward_addr"));
    // Negative numbers are not tested here. The cast turns -1 into 4294967295, which the upper
    // limits further down refuse; the same holds for the registers and the two optional pixel and
    // queue values.
    cfg.object_type_offset = static_cast<uint32_t>(need_i32(cone, "object_type_offset"));
    cfg.object_reg = static_cast<uint32_t>(need_i32(cone, "object_reg"));
    cfg.x_reg = static_cast<uint32_t>(need_i32(cone, "x_reg"));
    cfg.z_reg = static_cast<uint32_t>(need_i32(cone, "z_reg"));
    cfg.y_reg = static_cast<uint32_t>(need_i32(cone, "y_reg"));
    int32_t v = 0;
    // When the key is absent or not an integer, `v` is not copied, and the default in cfg goes
    // through the limits below like a given value.
    if (read_i32_lenient(cone, "hysteresis_pixels", v)) cfg.hysteresis_pixels = static_cast<uint32_t>(v);
    if (read_i32_lenient(cone, "queue_reserve", v)) cfg.queue_reserve = static_cast<uint32_t>(v);

    if (cfg.object_type_offset > 65535) fail_cone("object_type_offset must be in [0, 65535]");
    if (cfg.object_reg > 31 || cfg.x_reg > 31 || cfg.z_reg > 31 || cfg.y_reg > 31) {
        fail_cone("register indices must be in [0, 31]");
    }
    if (cfg.hysteresis_pixels > 256 || cfg.queue_reserve > 256) {
        fail_cone("hysteresis_pixels and queue_reserve must be in [0, 256]");
    }
    if ((cfg.forward_addr & 1) != 0) fail_cone("forward_addr must be halfword-aligned");
    if (has(cone, "forward_offsets")) {
        cfg.forward_offsets = read_three(cone, file, "forward_offsets", non_negative("forward_offsets"));
        // Only the copy is sorted. The file order carries the meaning and stays in cfg: [4, 0, 2]
        // puts X at +4, Z at +0 and Y at +2. Sorting makes one comparison cover the six possible
        // orders and rule out repeats such as [0, 0, 4].
        std::array<uint32_t, 3> sorted = cfg.forward_offsets;
        std::sort(sorted.begin(), sorted.end());
        if (sorted != std::array<uint32_t, 3>{0, 2, 4}) {
            fail_cone("forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)");
        }
    }
    // Unlike forward_offsets, the three queue arrays have no has test and must be given. Index q
    // refers to the same queue in all of them.
    cfg.queue_count_addrs = read_three(cone, file, "queue_count_addrs", hex_value("queue_count_addrs"));
    cfg.queue_capacities = read_three(cone, file, "queue_capacities", non_negative("queue_capacities"));
    cfg.queue_type_masks = read_three(cone, file, "queue_type_masks", hex_value("queue_type_masks"));
    for (size_t q = 0; q < 3; ++q) {
        if ((cfg.queue_count_addrs[q] & 1) != 0) fail_cone("queue_count_addrs values must be halfword-aligned");
        if (cfg.queue_capacities[q] < 1 || cfg.queue_capacities[q] > 32767) {
            fail_cone("queue_capacities values must be in [1, 32767]");
        }
        // Keeps at least one usable slot in a queue after the reserve is taken off: capacity 32
        // allows a reserve of 31 at most.
        if (cfg.queue_reserve >= cfg.queue_capacities[q]) {
            fail_cone("queue_reserve must be smaller than every queue capacity");
        }
        const auto& m = cfg.queue_type_masks;
        // Each pair of masks is compared once: the second against the first, then the third
        // against both joined. With 0x3, 0x4 and 0x6 the second passes, but (0x3 | 0x4) & 0x6 is
        // 0x6, so the third is refused.
        if ((q == 1 && (m[0] & m[1]) != 0) || (q == 2 && ((m[0] | m[1]) & m[2]) != 0)) {
            fail_cone("queue_type_masks must not overlap");
        }
    }

    const toml::array* sites = table_array(cone, "sites");
    // fail_cone throws, so the loop below can dereference `sites`.
    if (sites == nullptr || sites->empty()) fail_cone("requires at least one [[...sites]] entry");
    SeenAddresses seen;
    for (const toml::value& entry : *sites) {
        const auto fail_site = [&](const std::string& detail) {
            fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {}", file, detail));
        };
        WidescreenAspectConeSite site;
        site.address = need_hex(entry, "address", "widescreen.cull.aspect_cone.sites.address");
        site.expected = need_hex(entry, "expected", "widescreen.cull.aspect_cone.sites.expected");
        const uint32_t w = site.expected;
        bool has_threshold = false;
        int32_t threshold = 0;
        // The mask checks opcode, shift field and funct in one step; what matches is SLT. SLTI
        // brings its own limit: 0x28420380 has the immediate 0x380, so its threshold starts at
        // 896. SLT compares two registers and leaves has_threshold false.
        if ((w & 0xFC0007FFu) != 0x2A) { // not SLT: must be SLTI, whose immediate is the default
            if (op_of(w) != 10) fail_site("expected must be signed SLTI or SLT");
            has_threshold = true;
            threshold = static_cast<int32_t>(w & 0xFFFF);
        }
        // An integer in the entry wins over the SLTI immediate. One of another type counts as
        // absent, so an SLT site is then refused for having no threshold.
        if (read_i32_lenient(entry, "cosine_threshold", threshold)) has_threshold = true;
        if (!has_threshold || threshold < 1 || threshold > 1023) {
            fail_site("cosine_threshold must be in [1, 1023] (and is required for SLT)");
        }
        site.cosine_threshold = static_cast<uint32_t>(threshold);
        // Pairs a key with the site field it fills and with the table-wide register used when the
        // entry does not name its own.
        struct Reg {
            const char* key;
            uint32_t WidescreenAspectConeSite::*field;
            uint32_t table_value;
        };
        const Reg regs[] = {{"object_reg", &WidescreenAspectConeSite::object_reg, cfg.object_reg},
                            {"x_reg", &WidescreenAspectConeSite::x_reg, cfg.x_reg},
                            {"z_reg", &WidescreenAspectConeSite::z_reg, cfg.z_reg},
                            {"y_reg", &WidescreenAspectConeSite::y_reg, cfg.y_reg}};
        for (const Reg& reg : regs) {
            // Starts from the table-wide register, which the lenient read replaces if the entry
            // has an integer. The value stays signed until its range is checked, so -1 is refused
            // directly.
            int32_t value = static_cast<int32_t>(reg.table_value);
            read_i32_lenient(entry, reg.key, value);
            if (value < 0 || value > 31) fail_site(fmt::format("{} must be in [0, 31]", reg.key));
            site.*reg.field = static_cast<uint32_t>(value);
        }
        // The guard is on unless the entry holds the boolean false. An absent key or a value of
        // another type, such as 0, leaves it on.
        site.queue_guard = !(has(entry, "queue_guard") && entry.at("queue_guard").is_boolean() &&
                             !entry.at("queue_guard").as_boolean());
        if ((site.address & 3) != 0) {
            fail(fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned", file, site.address));
        }
        if (!seen.add(site.address)) fail(fmt::format("{}: duplicate aspect-cone address 0x{:08X}", file, site.address));
        cfg.aspect_cone_sites.push_back(site);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Public readers

void read_widescreen_block(const toml::value& root, const std::string& file, GameConfig& cfg) {
    // Without a [widescreen] table cfg is left exactly as the caller passed it.
    if (const toml::value* ws = child(root, "widescreen")) read_widescreen(*ws, file, cfg);
}

// Checks a run of AND instructions that folds the vertex registers into one register, and the
// branch that tests the result. Counts come first, then addresses, then instruction words, because
// the later steps index arrays whose length the earlier ones have settled. `used` carries physical
// addresses from one call to the next.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& file, std::set<uint32_t>& used) {
    const auto error = [&](const std::string& detail) { return sxy_error(file, detail); };

    WidescreenSxyCullSite site;
    const std::string kind = need<std::string>(entry, "kind");
    if (kind == "tri") {
        site.vertex_count = 3;
    } else if (kind == "quad") {
        site.vertex_count = 4;
    } else {
        throw error("kind must be \"tri\" or \"quad\"");
    }
    for (const toml::value& v : toml::find<toml::array>(entry, "vertex_regs")) {
        const int32_t reg = static_cast<int32_t>(v.as_integer());
        // $zero is left out because it cannot hold a vertex.
        if (reg < 1 || reg > 31) throw error(fmt::format("vertex_regs: {} is not a GPR 1..31", reg));
        site.vertex_regs.push_back(static_cast<uint32_t>(reg));
    }
    site.fold_addresses = need_hex_list(entry, "fold_addresses", "widescreen.cull.sxy.fold_addresses");
    site.fold_expected = need_hex_list(entry, "fold_expected", "widescreen.cull.sxy.fold_expected");
    site.consumer_address = need_hex(entry, "consumer_address", "widescreen.cull.sxy.consumer_address");
    site.consumer_expected = need_hex(entry, "consumer_expected", "widescreen.cull.sxy.consumer_expected");

    const size_t n = site.vertex_count;
    // The loops below index all three lists up to n, so a shorter list would be read past its end
    // without this test.
    if (site.vertex_regs.size() != n || site.fold_addresses.size() != n || site.fold_expected.size() != n) {
        throw error(fmt::format("{} needs exactly {} vertex_regs, fold_addresses and fold_expected", kind, n));
    }
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            // A repeated register would let a fold pass with one vertex tested twice and another
            // not at all.
            if (site.vertex_regs[i] == site.vertex_regs[j]) throw error("vertex_regs must be distinct");
        }
    }

    // The fold and its consumer: word-aligned, one segment, ascending, not shared with another site.
    std::vector<uint32_t> walk = site.fold_addresses;
    // The consumer goes through the same address rules as the ANDs; being last in the walk, it has
    // to lie after all of them.
    walk.push_back(site.consumer_address);
    const uint32_t first = walk[0];
    for (size_t i = 0; i < walk.size(); ++i) {
        const uint32_t a = walk[i];
        // XOR clears the bits two addresses share, so a result above 29 bits means that their
        // segments differ: 0x80010000 ^ 0xA0010000 is 0x20000000 and is refused.
        if ((a & 3) != 0 || (a ^ first) > kPhysicalMask) {
            throw error(fmt::format("0x{:08X} must be word-aligned and in the segment of the first AND", a));
        }
        if (i > 0 && a <= walk[i - 1]) throw error(fmt::format("0x{:08X} must follow 0x{:08X}", a, walk[i - 1]));
        // Within one site the addresses rise strictly inside one segment, so they cannot collide
        // with each other. A failed insert therefore points to an earlier site.
        if (!used.insert(a & kPhysicalMask).second) {
            throw error(fmt::format("address 0x{:08X} is already used by another sxy site", a));
        }
    }
    const uint32_t last = site.fold_addresses[n - 1];
    // The distance is in bytes: 60 / 4 is 15 steps, which makes 16 instructions with both ends
    // counted. The ascending check above guarantees that neither this subtraction nor the next one
    // wraps.
    if (last - first > 60) throw error("the AND fold spans more than 16 instructions");
    if (site.consumer_address - last > 16) throw error("consumer_address must be within 4 instructions of the last AND");

    // The destination of the first AND sets the fold register; the remaining ANDs and the branch
    // are held to it.
    const uint32_t fold = rd_of(site.fold_expected[0]);
    if (fold == 0) throw error("the AND fold must not write $zero");
    // Example with vertex registers 4, 5, 6: 0x00894024 is AND $8,$4,$9, so the fold register is 8
    // and the mask register 9. 0x01054024 and 0x01064024 then combine $8 with $5 and with $6. At
    // the end $8 is nonzero only if the three vertices share a set bit that is also in the mask.
    for (size_t j = 0; j < n; ++j) {
        const uint32_t w = site.fold_expected[j], v = site.vertex_regs[j];
        if (op_of(w) != 0 || (w & 0x7FF) != 0x24 || rd_of(w) != fold) {
            throw error(fmt::format("fold_expected 0x{:08X} must be `and r, ...` with the same destination as the first AND", w));
        }
        if (v == fold) throw error(fmt::format("vertex register {} is the fold register", v));
        uint32_t other;
        // AND gives the same result with its sources swapped, so the vertex may stand in either
        // field. If it stands in both, `other` is the vertex itself, and the checks below refuse
        // it.
        if (rs_of(w) == v) {
            other = rt_of(w);
        } else if (rt_of(w) == v) {
            other = rs_of(w);
        } else {
            throw error(fmt::format("fold_expected 0x{:08X} does not read vertex register {}", w, v));
        }
        if (j == 0) {
            const bool is_vertex = std::find(site.vertex_regs.begin(), site.vertex_regs.end(), other) != site.vertex_regs.end();
            // The first AND has to bring in the mask. $zero would make the whole fold 0, the fold
            // register would carry in an older value, and a vertex register would leave the fold
            // without a mask.
            if (other == 0 || other == fold || is_vertex) {
                throw error(fmt::format("first AND 0x{:08X} must combine vertex register {} with a separate mask register", w, v));
            }
        } else if (other != fold) {
            throw error(fmt::format("fold_expected 0x{:08X} must combine vertex register {} with the fold register {}", w, v, fold));
        }
    }
    const uint32_t c = site.consumer_expected;
    // Either operand order is accepted, as BEQ (opcode 4) and BNE (opcode 5) treat their sources
    // alike. For the fold register 8, 0x15000003 is BNE $8,$zero and passes.
    const bool against_zero = (rs_of(c) == fold && rt_of(c) == 0) || (rs_of(c) == 0 && rt_of(c) == fold);
    if ((op_of(c) != 4 && op_of(c) != 5) || !against_zero) {
        throw error(fmt::format("consumer_expected 0x{:08X} must be beq/bne of the fold register {} against $zero", c, fold));
    }
    return site;
}

uint32_t effective_clip_edge_width(const GameConfig& c) {
    // An explicit width wins; otherwise the first screen width immediate is used, so the order of
    // that list matters: ["0x180", "0x140"] gives 384. An empty list is possible, because the file
    // may replace the default with one, and front() must not be called on it; 320 covers that
    // case.
    if (c.clip_edge_width != 0) return c.clip_edge_width;
    return c.screen_w_imms.empty() ? 320u : c.screen_w_imms.front();
}

// ---------------------------------------------------------------------------------------------
// 6. [[draw_distance.clamp]] and [[mod_immediate.sites]]

bool draw_distance_clamp_reads(uint32_t word, uint32_t reg) {
    // $zero is refused, since it reads as 0 whatever is done to it. This also means that the
    // all-zero word, a NOP whose fields are all 0, matches no register.
    if (reg < 1 || reg > 31) return false;
    const uint32_t op = op_of(word), rs = rs_of(word), rt = rt_of(word), fn = funct_of(word);
    // These forms read rs, while rt is the destination. 0x28620140, SLTI $2,$3,320, reads register
    // 3 but not 2. LUI, opcode 15, is left out because it has no source register.
    if (op >= 8 && op <= 14) return rs == reg; // ADDI .. XORI
    if (op != 0) return false;
    // SLL, SRL and SRA take their value from rt and the amount from the instruction itself, so rs
    // does not count as read.
    if (fn == 0 || fn == 2 || fn == 3) return rt == reg; // shifts by an immediate
    // Variable shifts, ADD to NOR, SLT and SLTU read both rs and rt. Other functs, such as jumps
    // and multiplications, are not accepted.
    const bool two_sources = fn == 4 || fn == 6 || fn == 7 || (fn >= 32 && fn <= 39) || fn == 42 || fn == 43;
    return two_sources && (rs == reg || rt == reg);
}

// Builds a separate list in file order instead of writing to GameConfig. An absent table or array
// gives an empty list, while a bad entry throws and the entries before it are lost with the local
// vector.
std::vector<PsxDrawDistanceClampSite> parse_draw_distance_clamps(const toml::value& root, const std::string& file) {
    std::vector<PsxDrawDistanceClampSite> out;
    const toml::value* dd = child(root, "draw_distance");
    if (dd == nullptr) return out;
    const toml::array* entries = table_array(*dd, "clamp");
    if (entries == nullptr) return out;
    SeenAddresses seen;
    for (const toml::value& entry : *entries) {
        const uint32_t address = need_hex(entry, "address", "draw_distance.clamp.address");
        const uint32_t expected = need_hex(entry, "expected", "draw_distance.clamp.expected");
        // Both numbers stay at 64 bits until their ranges are checked. A max of 3000000000 is
        // refused; cast first, it would have become -1294967296.
        const int64_t reg = need_int(entry, "reg");
        const int64_t max = need_int(entry, "max");
        if ((address & 3) != 0) {
            fail(fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", file, address));
        }
        if (!seen.add(address)) fail(fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", file, address));
        if (reg < 1 || reg > 31) fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", file, address));
        if (max < INT32_MIN || max > INT32_MAX) {
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", file, address));
        }
        // Ties `reg` to the instruction: a clamp on a register that the word does not read would
        // have no effect on its result. The cast is exact, as reg is known to be 1..31 by now.
        if (!draw_distance_clamp_reads(expected, static_cast<uint32_t>(reg))) {
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that "
                             "reads reg {}",
                             file, address, expected, reg));
        }
        out.push_back({address, expected, static_cast<uint32_t>(reg), static_cast<int32_t>(max)});
    }
    return out;
}

// Gives the reason as text, or an empty string when the site is acceptable, and leaves throwing
// and naming the file to the caller. The first rule broken is the one reported.
std::string mod_immediate_site_error(const ModImmediateSite& site) {
    if ((site.address & 3) != 0) return "address is not instruction-aligned";
    // The mask covers address bits 23 to 28, which must be zero, so the physical address lies
    // below 8 MB; the second test cuts off the top segments. 0x80010000 passes, while 0x1F800000
    // and 0xC0010000 are refused.
    if ((site.address & 0x1F800000u) != 0 || site.address > 0xBFFFFFFFu) return "address is not main RAM";
    const uint32_t op = op_of(site.expected);
    // Opcodes 8 to 15 are the immediate ALU forms, 32 to 43 the loads and stores. All of them
    // carry a 16-bit immediate in the low half of the word. Opcode 39 lies inside the second range
    // but is no instruction of this 32-bit CPU.
    if (!((op >= 8 && op <= 15) || (op >= 32 && op <= 43)) || op == 39) {
        return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
    }
    if (site.group > 63) return "group must be 0..63";
    if (site.values.empty()) return "values must list at least one immediate";
    if (site.values.size() > 15) return "at most 15 values";
    return {};
}

std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value& root, const std::string& file) {
    std::vector<ModImmediateSite> out;
    const toml::value* mi = child(root, "mod_immediate");
    if (mi == nullptr) return out;
    const toml::array* entries = table_array(*mi, "sites");
    if (entries == nullptr) return out;
    // The key is the address together with the expected word, so one address may be listed several
    // times as long as the words differ. SeenAddresses would refuse that.
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const toml::value& entry : *entries) {
        ModImmediateSite site;
        site.address = need_hex(entry, "address", "mod_immediate.sites.address");
        site.expected = need_hex(entry, "expected", "mod_immediate.sites.expected");
        site.group = static_cast<uint32_t>(need_int(entry, "group"));
        for (const toml::value& v : toml::find<toml::array>(entry, "values")) {
            const int64_t value = v.as_integer();
            // Accepts a 16-bit value in signed or unsigned spelling: -1 and 65535 are both stored
            // as 0xFFFF. Numbers outside the two ranges would lose bits in the cast and are
            // refused.
            if (value < -32768 || value > 65535) {
                fail(fmt::format("{}: mod_immediate site 0x{:08X}: value {} does not fit 16 bits", file, site.address,
                                 value));
            }
            site.values.push_back(static_cast<uint16_t>(value));
        }
        // Runs once the values are collected, because the check also limits how many there are,
        // from 1 to 15.
        const std::string error = mod_immediate_site_error(site);
        if (!error.empty()) fail(fmt::format("{}: mod_immediate site 0x{:08X}: {}", file, site.address, error));
        if (!seen.insert({site.address & kPhysicalMask, site.expected}).second) {
            fail(fmt::format("{}: duplicate mod_immediate site 0x{:08X}", file, site.address));
        }
        // Moved because a site owns its vector of values; `site` is not used again before the next
        // turn of the loop creates a new one.
        out.push_back(std::move(site));
    }
    return out;
}

} // namespace VessikV4
