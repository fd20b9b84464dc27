// game_sites.cpp — the site tables of game.toml and the widescreen forms compiled code writes for
// them (see game_sites.h).
#include "tools/recompiler/game_sites.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>

#include "runtime/config/config_hash.h"
#include "runtime/config/config_loader.h"
#include "psx_ws_site_scan.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "tools/recompiler/code_text.h"

namespace {

using rc_text::fmt;
using rc_text::hex;
using VessikV4::GameConfig;

// Dropping the top three address bits gives one form for every segment: 0x80012340 and 0xA0012340
// both become 0x00012340. The tables hold this form, so the PCs looked up in them must be physical
// too.
constexpr uint32_t kPhysical = 0x1FFFFFFFu;
// The engine's table capacities: entries past them stay unwidened in interpreted code too.
constexpr size_t kSiteCap = kPsxWsSiteCap;
constexpr size_t kSmallSiteCap = kPsxWsSmallSiteCap;
// The RAM every console has: the scans read alike below it whatever the RAM size.
constexpr uint32_t kScanRamBytes = 0x200000;
constexpr const char* kPastTheCode = "an automatic widescreen detection's scan around it runs past the captured code";

// Marks the whole 4 KiB page, not just the instruction: 0x80012340 gives page 0x12, and
// gs_unsupported_at then turns away every PC from 0x12000 to 0x12FFF. The set absorbs duplicate
// pages.
void add(GsSites& s, uint32_t address) { s.pages.insert((address & kPhysical) >> 12); }
void add_all(GsSites& s, const std::vector<uint32_t>& list) {
    for (uint32_t a : list) add(s, a);
}
template <typename Record>
void add_records(GsSites& s, const std::vector<Record>& list) {
    for (const Record& r : list) add(s, r.address);
}

// The first `cap` entries, addresses physical.
std::vector<uint32_t> listed(const std::vector<uint32_t>& list, size_t cap = kSiteCap) {
    // The cut comes first and keeps the configured order, so which entries survive depends on
    // their position in game.toml, not on their address.
    std::vector<uint32_t> out(list.begin(), list.begin() + std::min(cap, list.size()));
    for (uint32_t& a : out) a &= kPhysical;
    return out;
}
template <typename Record>
std::vector<Record> records(const std::vector<Record>& list, size_t cap = kSiteCap) {
    std::vector<Record> out(list.begin(), list.begin() + std::min(cap, list.size()));
    // Only the address is masked. The expected word stays as configured, because find compares it
    // with the whole instruction.
    for (Record& r : out) r.address &= kPhysical;
    return out;
}

bool in(const std::vector<uint32_t>& list, uint32_t pc) { return std::find(list.begin(), list.end(), pc) != list.end(); }
// The first record of the site: its address and the word it expects.
template <typename Record>
const Record* find(const std::vector<Record>& list, uint32_t pc, uint32_t word) {
    // Both the address and the word must match, so a record has no effect when different code
    // occupies its address. With duplicates the earliest record wins.
    for (const Record& r : list)
        if (r.address == pc && r.expected == word) return &r;
    return nullptr;
}

// Pieces of the written code: the margin, asked once per use as the engine asks it, and the
// callback table's evaluators.
const char* const M = "psx_ovl::ws_margin()";
// This builds source text, not a call: the name must be a member of the callback table, and a
// wrong one shows up only when the written unit is compiled.
std::string slot(const std::string& name) { return "psx_ovl::g.cb->" + name; }
std::string math(const std::string& name, const std::string& args) { return "psx_ws_math::" + name + "(" + args + ")"; }
std::string s32(int32_t v) { return fmt("int32_t(%d)", v); }

}  // namespace

// Sorts the configuration three ways: pages left to the interpreter, settings for the automatic
// detections, and tables the form functions consult. The detections' own results stay empty here;
// gs_scan_code adds them once the code bytes are at hand.
GsSites gs_sites_of(const GameConfig& c) {
    GsSites s;
    // Sites compiled code leaves to the interpreter. (The A1 list, which the engine never reads,
    // changes nothing the interpreter does, so compiled code leaves it alone too.)
    for (const auto* list : {&c.local_viewport_width_sites, &c.dome_call_sites, &c.mod_instruction_sites})
        add_all(s, *list);
    add_records(s, c.mod_immediate_sites);
    add_records(s, c.draw_distance_clamps);
    // The folds and the consumer of a screen-XY site are marked together, so no part of a site
    // runs native while another part is interpreted.
    for (const auto& sxy : c.sxy_sites) {
        add_all(s, sxy.fold_addresses);
        add(s, sxy.consumer_address);
    }
    s.precise_nclip = c.precise_nclip;
    GsAutomatic& a = s.automatic;
    a.screen_x = c.auto_screen_x;
    a.backdrop = c.auto_backdrop;
    // Start-up hands the engine a list only when it is not empty; the engine keeps its own otherwise.
    const auto imms = [](const std::vector<uint32_t>& list, const uint32_t (&engine)[2]) {
        // A configured list replaces the engine's two defaults outright instead of extending them,
        // and is cut at the engine's capacity.
        if (list.empty()) return std::vector<uint32_t>(std::begin(engine), std::end(engine));
        return std::vector<uint32_t>(list.begin(), list.begin() + std::min<size_t>(list.size(), kPsxWsImmCap));
    };
    a.width_imms = imms(c.screen_w_imms, psx_ws_scan::kDefaultWidthImms);
    a.height_imms = imms(c.screen_h_imms, psx_ws_scan::kDefaultHeightImms);

    GsTables& t = s.ws;
    t.bias = listed(c.bias_sites);
    t.bias_lower = listed(c.bias_lower_sites);
    t.range = listed(c.range_sites);
    t.screen_x = listed(c.screen_x_sites);
    t.slti = listed(c.slti_sites);
    t.slti_lower = listed(c.slti_lower_sites);
    t.bltz = listed(c.bltz_sites);
    t.bgez = listed(c.bgez_sites);
    t.branch_keep = listed(c.branch_keep_sites);
    t.negsub = listed(c.negsub_sites);
    t.vxrange = listed(c.vxrange_sites);
    t.depth = listed(c.depth_sites);
    t.plane_nx = listed(c.plane_nx_sites);
    t.xclip_load = listed(c.xclip_load_sites);
    t.clip_edge_x_load = listed(c.clip_edge_x_load_sites);
    t.sxy_read = listed(c.sxy_read_sites);
    t.backdrop_x = listed(c.backdrop_x_sites);
    // This table has its own, separate capacity; the others use the default one.
    t.signed_x_bound = records(c.signed_x_bound_sites, kSmallSiteCap);
    t.masked_reject = records(c.masked_reject_sites);
    t.packed_x = records(c.packed_x_sites);
    t.keep = records(c.keep_sites);
    t.scale = records(c.scale_sites);
    t.angle = records(c.angle_sites);
    t.aspect_cone = records(c.aspect_cone_sites);
    // The limit is applied while the value is unsigned, so a huge setting becomes 256 instead of
    // turning negative in the cast.
    t.activation_guard = static_cast<int32_t>(std::min<uint32_t>(c.activation_guard_pixels, 256));
    const uint32_t width = VessikV4::effective_clip_edge_width(c);
    // A width of zero means none was given, and the edge forms then work with 320.
    t.edge_width = width == 0 ? 320 : static_cast<int32_t>(width);
    return s;
}

// Runs the widescreen detections over the code at `pcs` and records what they find in
// sites.automatic. `base` and `pcs` are physical, and `code` holds `size` bytes starting at
// `base`. It must run before the form functions are asked about these PCs, or they see no
// automatic sites. Results are added to those already there.
void gs_scan_code(GsSites& sites, uint32_t base, const uint8_t* code, size_t size, const std::set<uint32_t>& pcs) {
    GsAutomatic& a = sites.automatic;
    if (!a.screen_x && !a.backdrop) return;
    // These are borrowed pointers into the two immediate lists, so the lists must not change
    // during the scan. The loop writes only to the other members of `a`.
    const psx_ws_scan::Immediates imms{a.width_imms.data(), int(a.width_imms.size()), a.height_imms.data(),
                                       int(a.height_imms.size())};
    const auto word_at = [&](uint32_t phys) {
        // There is no bounds check here: `phys` must lie inside the code, which `read` and the
        // loop's first test establish beforehand.
        uint32_t w;
        std::memcpy(&w, code + (phys - base), 4);
        return w;
    };
    // The window the interpreter reads around `pc`, from the code; false when it would read past it.
    // The interpreter folds RAM at its size, 2 or 8 MiB: only windows below 2 MiB read alike in both.
    uint32_t window[psx_ws_scan::kWindowMaxWords];
    int count = 0, index = 0;
    uint32_t first = 0;
    const auto read = [&](uint32_t pc, uint32_t after) {
        uint32_t last;
        psx_ws_scan::window_bounds(pc, after, kScanRamBytes, &first, &last);
        // The end is computed in 64 bits so that an address near the top of the 32-bit range
        // cannot wrap and pass the test.
        if (pc + after >= kScanRamBytes || first < base || uint64_t(last) + 4 > uint64_t(base) + size)
            return false;
        count = 0;
        // The window, its count and the index are shared by both detections and overwritten by
        // each successful read, so a result must be used before the next read.
        for (uint32_t w = first; w <= last && count < psx_ws_scan::kWindowMaxWords; w += 4) window[count++] = word_at(w);
        // The position of `pc` in the window, in words: with the window starting at 0x10000, a PC
        // of 0x10010 has index 4.
        index = int((pc - first) / 4);
        return true;
    };
    for (const uint32_t pc : pcs) {
        if ((pc & 3) || pc < base || uint64_t(pc) + 4 > uint64_t(base) + size) continue;
        const uint32_t w = word_at(pc), op = w >> 26;
        const bool compare = (op == 0x0A || op == 0x0B) && imms.is_width(w & 0xFFFF);
        // The mask keeps the opcode and rt and ignores rs and the offset. 0x04800010 (BLTZ on r4)
        // gives 0x04000000 and matches; the BGEZ 0x04810010 gives 0x04010000 and does not.
        const bool bltz = (w & 0xFC1F0000u) == 0x04000000u;
        if (a.screen_x && (compare || bltz)) {
            if (!read(pc, psx_ws_scan::kCullWindowAfter)) {
                // Without the full window the interpreter's answer cannot be reproduced, so the
                // instruction is left to it rather than compiled as if there were no site.
                a.interpreted[pc] = kPastTheCode;
            } else if (psx_ws_scan::func_has_screen_cull(window, count, imms)) {
                // A width compare counts as soon as the window shows a screen cull; a BLTZ must
                // also be recognised at its own position.
                if (compare) a.cull_compares.insert(pc);
                else if (psx_ws_scan::cull_bltz_at(window, count, index, imms)) a.cull_branches.insert(pc);
            }
        }
        // The candidates are ADDI, ADDIU, ADDU and OR. None of them is also a compare or a BLTZ,
        // so a PC gets at most one reason or result from this loop.
        const bool value_site = op == 0x08 || op == 0x09 || (op == 0 && ((w & 0x3F) == 0x21 || (w & 0x3F) == 0x25));
        if (a.backdrop && value_site) {
            int32_t value = 0;
            // SPECIAL forms write rd, immediate forms rt. For 0x00851021 (addu r2, r4, r5) this
            // gives 2.
            const uint32_t dest = op == 0 ? (w >> 11) & 31 : (w >> 16) & 31;
            // The order matters: the kind is only known once the window is read, and a $zero
            // destination is a reason to interpret only if the detection really found a site (kind
            // not 0).
            if (!read(pc, psx_ws_scan::kBackdropWindowAfter)) a.interpreted[pc] = kPastTheCode;
            else if (const int kind = psx_ws_scan::backdrop_kind_at(window, count, first, pc, &value); kind == 0) continue;
            else if (dest == 0) a.interpreted[pc] = "a backdrop value site that writes $zero";
            else a.backdrop_sites[pc] = {kind, value};
        }
    }
}

std::string gs_unsupported_at(const GsSites& sites, uint32_t pc) {
    // `pc` must be physical. A marked page answers before any single-instruction reason, and an
    // empty string means nothing here prevents compiling.
    if (sites.pages.count(pc >> 12)) return "a page with mod, viewport or screen-XY sites (they run interpreted)";
    if (const auto it = sites.automatic.interpreted.find(pc); it != sites.automatic.interpreted.end())
        return it->second;
    return "";
}

// The pair is the detection's kind and value. The pointer refers into the sites' own map, so it
// lasts only as long as that entry; null means no site.
const std::pair<int32_t, int32_t>* gs_backdrop_site(const GsSites& sites, uint32_t pc) {
    const auto it = sites.automatic.backdrop_sites.find(pc);
    return it == sites.automatic.backdrop_sites.end() ? nullptr : &it->second;
}

// The interpreter's rules for ALU results, in its order: the first that applies answers.
std::string gs_alu_form(const GsSites& sites, uint32_t pc, uint32_t full, uint32_t word) {
    // The returned text is an expression over names the emitted code must supply: `a` and `b` for
    // the rs and rt operands, `v` for the instruction's ordinary result. An empty string means the
    // ordinary result stands.
    const GsTables& t = sites.ws;
    const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, imm = word & 0xFFFF;
    const int32_t simm = static_cast<int16_t>(imm);
    const std::string IMM = fmt("0x%Xu", imm);
    const auto activation = [&] { return math("activation", std::string(M) + ", " + s32(t.activation_guard)); };
    const bool auto_compare = sites.automatic.cull_compares.count(pc) != 0;
    // Aspect cone, then cull keep: both keyed by the word, with the instruction's own result.
    const auto cone_or_keep = [&](bool cone) -> std::string {
        if (const auto* c = cone ? find(t.aspect_cone, pc, word) : nullptr) {
            const auto reg = [](uint32_t r) { return fmt("ctx->gpr[%u]", r & 31); };
            return "uint32_t(" + slot("psx_ws_aspect_cone_result") + "(" + hex(full) + ", v, " + reg(c->object_reg) +
                   ", psx_ws_math::s16(" + reg(c->x_reg) + "), psx_ws_math::s16(" + reg(c->y_reg) +
                   "), psx_ws_math::s16(" + reg(c->z_reg) + ")))";
        }
        if (const auto* k = find(t.keep, pc, word))
            return "uint32_t(" + slot("psx_ws_cull_keep_result") + fmt("(v, %uu))", k->result ? 1u : 0u);
        return "";
    };
    switch (op) {
    case 0x08:
    case 0x09:  // ADDI, ADDIU
        // Only a constant load (rs is $zero) counts as a bound here, and only as ADDIU. This is
        // tested before the angle and bias rules, so it wins when several name the site.
        if (op == 0x09 && rs == 0 && rt != 0 && find(t.signed_x_bound, pc, word))
            return "uint32_t(" + slot("psx_ws_screen_x_bound") + "(" + s32(simm) + "))";
        if (find(t.angle, pc, word)) return "uint32_t(" + slot("psx_ws_angle_widen") + "(" + s32(simm) + "))";
        // The immediate is added as its 32-bit pattern, so -16 becomes 0xFFFFFFF0 and wraps to a
        // subtraction. A PC in both bias lists takes this lower form.
        if (in(t.bias_lower, pc)) return "a + " + hex(uint32_t(simm)) + " - uint32_t(" + activation() + ")";
        if (in(t.bias, pc)) return "a + " + hex(uint32_t(simm)) + " + uint32_t(" + activation() + ")";
        return "";
    case 0x0D:  // ORI
        // ORI zero-extends, so 0x8000 is passed as 32768, where ADDIU above would pass -32768.
        if (rs == 0 && rt != 0 && find(t.signed_x_bound, pc, word))
            return "uint32_t(" + slot("psx_ws_screen_x_bound") + "(" + s32(int32_t(imm)) + "))";
        return "";
    case 0x0F:  // LUI
        if (find(t.signed_x_bound, pc, word)) return slot("psx_ws_player_x_bound") + "(" + hex(imm << 16) + ")";
        if (in(t.screen_x, pc)) return math("lui_hi", IMM + ", " + M);
        return "";
    case 0x0A:  // SLTI
        if (std::string f = cone_or_keep(true); !f.empty()) return f;
        if (in(t.depth, pc)) return "int32_t(a) < " + slot("psx_ws_depth_bound") + "(" + s32(simm) + ") ? 1u : 0u";
        // Comparing with zero is a sign test, so it shares the helper that gs_branch_form uses for
        // a BLTZ at a screen-X site.
        if (imm == 0 && in(t.screen_x, pc)) return fmt("uint32_t(psx_ws_math::bltz_hi(a, %s))", M);
        if (in(t.slti_lower, pc)) return math("slti_lower", "a, " + IMM + ", " + M);
        if (in(t.slti, pc) || auto_compare) return math("slti", "a, " + IMM + ", " + M);
        return "";
    case 0x0B:  // SLTIU
        // SLTIU never consults the aspect-cone records; passing false goes straight to the keep
        // records.
        if (std::string f = cone_or_keep(false); !f.empty()) return f;
        if (in(t.depth, pc)) return "a < uint32_t(" + slot("psx_ws_depth_bound") + "(" + s32(simm) + ")) ? 1u : 0u";
        if (in(t.vxrange, pc)) return math("vxrange", "a, " + IMM + ", " + M);
        // The bound grows by twice the activation to match a bias site that added it once. With an
        // activation of 40 and a bound of 320, x + 40 < 400 accepts x from -40 to 359.
        if (in(t.range, pc)) return "a < " + hex(uint32_t(simm)) + " + 2u * uint32_t(" + activation() + ") ? 1u : 0u";
        if (in(t.screen_x, pc) || auto_compare) return math("sltiu", "a, " + IMM + ", " + M);
        return "";
    case 0x00:
        break;
    default:
        return "";
    }
    // A cull-scale site compares with one operand scaled.
    const auto scaled = [&]() -> std::string {
        const auto* c = find(t.scale, pc, word);
        if (!c) return "";
        const std::string x = c->operand ? "b" : "a", y = c->operand ? "a" : "b";
        const std::string s = "uint32_t(" + slot("psx_ws_cull_scale") + "(int32_t(" + x + "), " +
                              s32(static_cast<int32_t>(c->half_extent)) + "))";
        // Whichever operand is scaled, the text still compares a with b in that order, so the
        // direction of the test is kept.
        const std::string l = c->operand ? y : s, r = c->operand ? s : y;
        return (word & 0x3F) == 0x2A ? "int32_t(" + l + ") < int32_t(" + r + ") ? 1u : 0u" : l + " < " + r + " ? 1u : 0u";
    };
    switch (word & 0x3F) {
    case 0x22:
    case 0x23:  // SUB, SUBU
        // Only a negation, $zero minus rt, can be such a site, which is why the helper receives
        // `b` alone.
        if (rs == 0 && in(t.negsub, pc)) return math("negsub", std::string("b, ") + M);
        return "";
    case 0x2A:  // SLT
        if (std::string f = scaled(); !f.empty()) return f;
        return cone_or_keep(true);
    case 0x2B:  // SLTU
        // For SLTU the order is packed X, scale, cone, keep, then the screen-X band; SLT above has
        // only scale, cone and keep.
        if (find(t.packed_x, pc, word)) return math("packed_x", std::string("a, b, ") + M);
        if (std::string f = scaled(); !f.empty()) return f;
        if (std::string f = cone_or_keep(true); !f.empty()) return f;
        if (in(t.screen_x, pc)) return math("sltu_band", std::string("a, b, ") + M);
        return "";
    default:
        return "";
    }
}

// The interpreter's branch rules: the site's own decision, then a keep site (not taken while
// widening), then a masked-reject record, then the NCLIP rescue.
std::string gs_branch_form(const GsSites& sites, uint32_t pc, uint32_t full, uint32_t word) {
    // The condition is built from the inside out: each later rule wraps the text so far, so the
    // last one that applies has the final say.
    const GsTables& t = sites.ws;
    const uint32_t op = word >> 26, rt = (word >> 16) & 31;
    std::string d = "taken";
    if (op == 1 && rt == 0) {  // BLTZ
        // The listed and automatic sites give the same text, but a screen-X entry is tested
        // between them and so overrides the automatic detection.
        if (in(t.bltz, pc)) d = fmt("psx_ws_math::bltz(a, %s) != 0", M);
        else if (in(t.screen_x, pc)) d = fmt("psx_ws_math::bltz_hi(a, %s) != 0", M);
        else if (sites.automatic.cull_branches.count(pc)) d = fmt("psx_ws_math::bltz(a, %s) != 0", M);
    } else if (op == 1 && rt == 1) {  // BGEZ
        if (in(t.bgez, pc)) d = fmt("psx_ws_math::bgez(a, %s) != 0", M);
        else if (in(t.screen_x, pc)) d = fmt("psx_ws_math::bgez_hi(a, %s) != 0", M);
    }
    // Leaves only REGIMM and the opcodes 4 to 7, the conditional branches.
    if (op < 1 || op > 7 || op == 2 || op == 3) return "";
    if (in(t.branch_keep, pc)) d = "(" + d + ") && " + M + " <= 0";
    if (op == 1 || op == 5) {
        // While the margin is positive the mask test alone decides, and the condition built so
        // far, keep rule included, counts only at a margin of zero or less.
        if (const auto* r = find(t.masked_reject, pc, word))
            d = std::string("(") + M + " > 0 ? " + slot("psx_ws_masked_reject") + fmt("(a, %s) != 0 : (", hex(r->reject_mask).c_str()) + d + "))";
    }
    // The rescue tables hold BLEZ and BGTZ against zero and BLTZ and BGEZ; the engine looks the site
    // up by PC and word, so any branch of those forms may be one.
    const bool nclip_form = ((op == 6 || op == 7) && rt == 0) || (op == 1 && rt <= 1);
    // The decision so far is handed over as 1 or 0 and the callback's answer replaces it, so this
    // wrapper must stay outermost.
    if (sites.precise_nclip && nclip_form)
        d = "(" + slot("psx_ws_nclip_branch") + "(" + hex(full) + ", " + hex(word) + ", a, (" + d + ") ? 1 : 0) != 0)";
    // Text still equal to the starting word means no rule applied, and the caller gets an empty
    // string.
    return d == "taken" ? "" : d;
}

std::string gs_load_form(const GsSites& sites, uint32_t pc, uint32_t word) {
    const GsTables& t = sites.ws;
    const uint32_t op = word >> 26;
    const std::string edge = math("clip_edge_x", "v, " + s32(t.edge_width) + ", " + M);
    switch (op) {
    case 0x12: {  // MFC2 of SXY0..SXYP
        const uint32_t rd = (word >> 11) & 31;
        // An rs field of 0 separates MFC2 from the other COP2 forms that share this opcode, such
        // as CFC2.
        if (((word >> 21) & 31) == 0 && rd >= 12 && rd <= 15 && in(t.sxy_read, pc))
            return math("sxy_read_x", "v, " + s32(t.edge_width) + ", " + M);
        return "";
    }
    case 0x23:  // LW
        // The first table that lists the PC answers, so a plane or X-clip entry hides a clip-edge
        // entry for the same load.
        if (in(t.plane_nx, pc)) return slot("psx_ws_plane_nx") + "(v)";
        if (in(t.xclip_load, pc)) return slot("psx_ws_xclip_bound") + "(v)";
        return in(t.clip_edge_x_load, pc) ? edge : "";
    case 0x21:
    case 0x25:  // LH, LHU
        return in(t.clip_edge_x_load, pc) ? edge : "";
    default:
        return "";
    }
}

// An SH at a backdrop site stores the backdrop's widened X.
std::string gs_store_form(const GsSites& sites, uint32_t pc, uint32_t word) {
    if ((word >> 26) != 0x29 || !in(sites.ws.backdrop_x, pc)) return "";
    // Here `v` is the value being stored. The result is cut to 16 bits and zero-extended, so -5
    // becomes 0x0000FFFB.
    return "uint32_t(uint16_t(" + slot("psx_ws_backdrop_x") + "(int16_t(v))))";
}

bool gs_read_game_toml(const std::string& path, GsSites& out, std::string& err, uint32_t* config_hash,
                       std::string* game_id, GameConfig* config_out) {
    try {
        GameConfig config = VessikV4::load_game_config(path);
        // Replaces `out` entirely, including anything gs_scan_code had added, so scans must follow
        // this call. If loading throws, `out` is left as it was.
        out = gs_sites_of(config);
        if (config_hash) *config_hash = VessikV4::overlay_codegen_config_hash(config);
        if (game_id) *game_id = config.id;
        // This comes last because the move empties `config`, which the hash and the id above still
        // read.
        if (config_out) *config_out = std::move(config);
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}
