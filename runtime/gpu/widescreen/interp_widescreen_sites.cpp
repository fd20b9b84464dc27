// interp_widescreen_sites.cpp — the interpreter's widescreen site rules (see interp_widescreen_sites.h).
//
// Index:
//   1. state: flags, bounds and the three scan caches
//   2. instruction fields and code windows (the scans themselves: psx_ws_site_scan.h)
//   3. the rules: backdrop value sites, ALU results, branches, loads, stores
#include "runtime/gpu/widescreen/interp_widescreen_sites.h"

#include <cstring>

#include "psx_ws_site_math.h"
#include "psx_ws_site_scan.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/widescreen/widescreen.h"

// Answers, one guest instruction at a time, what the widened picture needs in place of the
// instruction's own outcome, and hands the incoming value or decision back when no rule claims it.
// Listed sites are recognised by PC; the automatic detections instead copy a window of code words
// out of guest RAM, scan it and keep the verdict in a cache. The backdrop step writes the
// destination register itself, while the ALU, branch, load and store rules return an answer for
// the caller to use.
int g_psx_ws_backdrop_from_interp = 0;
uint32_t g_psx_ws_backdrop_bound_lo = 0;
uint32_t g_psx_ws_backdrop_bound_hi = 0;

namespace {

// ---------------------------------------------------------------------------------------------
// 1. Scan caches: valid while PC, code generation and the word at PC are unchanged.

constexpr int kCacheEntries = 8192;

// One remembered verdict. A negative verdict is stored as well, so ordinary code is not rescanned
// on every execution. The site value is held in 16 bits and sign-extended when a hit is read back,
// so it must lie in -32768..32767.
struct ScanEntry {
    uint32_t pc;
    uint32_t gen;
    uint32_t word;
    int8_t result;
    int16_t value;
};

// Each cache is direct-mapped by word address, so PCs 0x8000 bytes apart share an entry and the
// later scan replaces the earlier one. The caches are separate because one PC can have a different
// verdict for each question.
ScanEntry s_cull_cache[kCacheEntries];
ScanEntry s_bltz_cache[kCacheEntries];
ScanEntry s_backdrop_cache[kCacheEntries];

// ---------------------------------------------------------------------------------------------
// 2. Instruction fields and code windows

using psx_ws_scan::fn_of;
using psx_ws_scan::is_addi;
using psx_ws_scan::op_of;
using psx_ws_scan::rd_of;
using psx_ws_scan::rs_of;
using psx_ws_scan::rt_of;
using psx_ws_scan::simm_of;

// RAM offset of a guest address, as the interpreter fetches: RAM folds its mirrors.
uint32_t ram_offset_of(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    // Any of these bits set means the address lies outside the RAM region and is returned
    // unfolded: 0x80010000 has none and is masked as RAM, while 0xBFC00000 becomes 0x1FC00000.
    return (pc & 0x1F800000) ? phys : (phys & g_psx_ram_mask);
}

uint32_t ram_word(uint32_t off) {
    uint32_t w;
    std::memcpy(&w, g_psx_ram + off, 4);
    return w;
}

// The scan window around PC (psx_ws_site_scan.h) read from RAM. Returns the count and writes the
// index of PC and the offset of the first word; 0 when PC is not in RAM.
constexpr int kWindowMax = psx_ws_scan::kWindowMaxWords;

// On a return of 0, *index and *start are not written, so callers may use them only after checking
// that the count is positive.
int read_window(uint32_t pc, uint32_t after, uint32_t* words, int* index, uint32_t* start) {
    const uint32_t off = ram_offset_of(pc) & ~3u;
    if ((pc & 0x1F800000) != 0 || g_psx_ram == nullptr || off + 4 > g_psx_ram_size) return 0;
    uint32_t first, last;
    psx_ws_scan::window_bounds(off, after, g_psx_ram_size, &first, &last);
    int n = 0;
    // `last` is inclusive, and the count limit keeps the copy inside the caller's array of
    // kWindowMax words.
    for (uint32_t a = first; a <= last && n < kWindowMax; a += 4) words[n++] = ram_word(a);
    *index = static_cast<int>((off - first) / 4);
    *start = first;
    return n;
}

// The cache entry for PC, or null when it must be (re)scanned; `slot` is where to store.
ScanEntry* cache_probe(ScanEntry* cache, uint32_t pc, uint32_t word, ScanEntry** slot) {
    // *slot is set on a miss too, so the caller can store its new verdict there without computing
    // the index again.
    ScanEntry& e = cache[(pc >> 2) & (kCacheEntries - 1)];
    *slot = &e;
    return (e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word) ? &e : nullptr;
}

uint32_t word_at_pc(uint32_t pc) {
    const uint32_t off = ram_offset_of(pc) & ~3u;
    // Outside RAM the answer is all ones. The callers still cache under that word, and since
    // read_window returns 0 for the same addresses, the cached verdict is "no site".
    if ((pc & 0x1F800000) != 0 || g_psx_ram == nullptr || off + 4 > g_psx_ram_size) return 0xFFFFFFFFu;
    return ram_word(off);
}

// The BLTZ cull scan: the function has a screen cull and this BLTZ is one of its cull branches.
bool bltz_cull_scan(uint32_t pc) {
    const uint32_t word = word_at_pc(pc);
    ScanEntry* slot;
    if (const ScanEntry* hit = cache_probe(s_bltz_cache, pc, word, &slot)) return hit->result != 0;
    uint32_t window[kWindowMax], start;
    int index = 0;
    const int n = read_window(pc, psx_ws_scan::kCullWindowAfter, window, &index, &start);
    // The conditions run left to right: an empty window is never scanned, and the branch at
    // `index` is examined only once the window is known to hold a screen cull.
    const bool result = n > 0 && psx_ws_func_has_screen_cull(window, n) && psx_ws_cull_bltz_at(window, n, index);
    *slot = {pc, g_dirty_ram_code_gen, word, static_cast<int8_t>(result), 0};
    return result;
}

}  // namespace

extern "C" {

int psx_ws_backdrop_kind_at(const uint32_t* window, int count, uint32_t window_start, uint32_t pc,
                            int32_t* site_value) {
    return psx_ws_scan::backdrop_kind_at(window, count, window_start, pc, site_value);
}

// Uses the same window extent as the BLTZ scan but asks only about the surrounding code, so the
// instruction at PC need not itself be part of the cull.
int ws_cull_site(uint32_t pc) {
    const uint32_t word = word_at_pc(pc);
    ScanEntry* slot;
    if (const ScanEntry* hit = cache_probe(s_cull_cache, pc, word, &slot)) return hit->result;
    uint32_t window[kWindowMax], start;
    int index = 0;
    const int n = read_window(pc, psx_ws_scan::kCullWindowAfter, window, &index, &start);
    const int result = n > 0 && psx_ws_func_has_screen_cull(window, n) ? 1 : 0;
    *slot = {pc, g_dirty_ram_code_gen, word, static_cast<int8_t>(result), 0};
    return result;
}

// Passed as the code reader to the screen-XY cull lookup in interp_ws_alu. The address is folded
// into RAM and rounded down to a word, so 0x1006 reads the word at 0x1004.
uint32_t sxy_fold_word(uint32_t physical) {
    if (physical > 0x7FFFFF || g_psx_ram == nullptr) return 0xFFFFFFFFu;
    return ram_word(physical & g_psx_ram_mask & ~3u);
}

// ---------------------------------------------------------------------------------------------
// 3. The rules

int interp_ws_backdrop_site(CPUState* c, uint32_t pc, uint32_t word) {
    const uint32_t op = op_of(word);
    // Functions 0x21 and 0x25 are ADDU and OR, which can serve as register copies. This test on
    // the opcode comes first so that other instructions cost neither a cache probe nor a scan.
    const bool special = op == 0 && (fn_of(word) == 0x21 || fn_of(word) == 0x25);
    if ((!is_addi(word) && !special) || !psx_ws_backdrop_preload()) return 0;

    ScanEntry* slot;
    const ScanEntry* hit = cache_probe(s_backdrop_cache, pc, word_at_pc(pc), &slot);
    int kind = 0;
    int32_t value = 0;
    if (hit != nullptr) {
        kind = hit->result;
        value = hit->value;
    } else {
        uint32_t window[kWindowMax], start;
        int index = 0;
        const int n = read_window(pc, psx_ws_scan::kBackdropWindowAfter, window, &index, &start);
        // Both addresses are RAM offsets here, not guest addresses. They must be in the same form,
        // because the classifier locates the instruction relative to the window start.
        if (n > 0) kind = psx_ws_backdrop_kind_at(window, n, start, ram_offset_of(pc) & ~3u, &value);
        *slot = {pc, g_dirty_ram_code_gen, word_at_pc(pc), static_cast<int8_t>(kind), static_cast<int16_t>(value)};
    }
    return kind == 0 ? 0 : psx_ws_backdrop_site_apply(c, pc, word, kind, value);
}

int psx_ws_backdrop_site_apply(CPUState* c, uint32_t pc, uint32_t word, int32_t kind, int32_t value) {
    // Tested again although interp_ws_backdrop_site has done so, because compiled code enters here
    // directly.
    if (!psx_ws_backdrop_preload()) return 0;
    uint32_t* r = c->gpr;
    uint32_t input, dest;
    if (op_of(word) != 0) {
        input = r[rs_of(word)] + static_cast<uint32_t>(simm_of(word));
        dest = rt_of(word);
    } else {
        // For a copy, one source is register 0 and the other holds the value: with rt = 0 the
        // input is rs, otherwise it is rt.
        input = rt_of(word) == 0 ? r[rs_of(word)] : r[rt_of(word)];
        dest = rd_of(word);
    }
    // Must be set before the call below, which reads it to leave the event entry to this function.
    g_psx_ws_backdrop_from_interp = 1;
    const uint32_t result = psx_ws_backdrop_value(input, kind == 2, value);
    r[dest] = result;
    // The destination field may name register 0, which has to stay zero.
    r[0] = 0;

    // The registers from here on are read after the destination was written, so if it is r16, r20
    // or r23 the note and the bounds use the rewritten value. The low half is taken as signed:
    // 0xFFFF gives -1 and fails the range test below.
    const int32_t r23 = static_cast<int16_t>(r[23] & 0xFFFF);
    const uint32_t scratch_half = c->read_word(0x1F800174) >> 16;
    const uint32_t byte_addr = r[16] + 3;
    // Extracts one byte from an aligned word read. With r16 = 0x80100002 the byte address is
    // 0x80100005, so the word at 0x80100004 is read and shifted right by 8.
    const uint32_t byte = (c->read_word(byte_addr & ~3u) >> (8 * (byte_addr & 3))) & 0xFF;
    psx_ws_backdrop_ring_note(pc, kind, value, input, result, r23, scratch_half, byte, r[20], r[16]);
    // Outside 1..256 the previous bounds stay in place. The index is one-based: r23 = 1 reads the
    // word at r20 + 4 and r23 = 3 the word at r20 + 12, which is added to r20 + 0x400 for the
    // upper bound.
    if (r23 >= 1 && r23 <= 256) {
        g_psx_ws_backdrop_bound_lo = r[20];
        g_psx_ws_backdrop_bound_hi = r[20] + 0x400 + c->read_word(r[20] + 4 + static_cast<uint32_t>(r23 - 1) * 4);
    }
    return 1;
}

// `t` is the instruction's own result and the answer whenever no rule applies. Within a case the
// first matching rule wins, so the order of the tests decides for a PC listed in several tables.
uint32_t interp_ws_alu(CPUState* c, uint32_t pc, uint32_t word, uint32_t t) {
    const uint32_t* r = c->gpr;
    const uint32_t op = op_of(word), rs = rs_of(word), rt = rt_of(word);
    const uint32_t a = r[rs], b = r[rt];
    const uint32_t imm = word & 0xFFFF;
    const uint32_t simm = static_cast<uint32_t>(simm_of(word));
    uint32_t out = 0;
    // The tables listing this PC, found once; each rule below is tried only where its table lists it.
    const uint32_t k = psx_ws_site_kinds(pc);
    // Needs no table entry. The cheap switch and immediate tests come first, so the cache probe
    // and possible scan happen only for a plausible screen width.
    const auto auto_cull = [&] { return psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc); };

    switch (op) {
    case 8: // ADDI
    case 9: // ADDIU
        // With rs = 0 this is a load of a constant. ADDIU sign-extends it and ORI below does not,
        // so 0xFFF0 is passed as -16 here but as 65520 there.
        if (op == 9 && rs == 0 && rt != 0 && (k & kWsSiteSignedBound) && psx_ws_is_signed_x_bound_site(pc, word)) {
            return static_cast<uint32_t>(psx_ws_screen_x_bound(static_cast<int32_t>(simm)));
        }
        if ((k & kWsSiteAngle) && psx_ws_angle_site(pc, word, &out)) return out;
        if (k & kWsSiteBiasLower) return a + simm - static_cast<uint32_t>(psx_ws_activation_margin());
        if (k & kWsSiteBias) return a + simm + static_cast<uint32_t>(psx_ws_activation_margin());
        return t;
    case 13: // ORI
        if (rs == 0 && rt != 0 && (k & kWsSiteSignedBound) && psx_ws_is_signed_x_bound_site(pc, word)) {
            return static_cast<uint32_t>(psx_ws_screen_x_bound(static_cast<int32_t>(imm)));
        }
        return t;
    case 15: // LUI
        if ((k & kWsSiteSignedBound) && psx_ws_is_signed_x_bound_site(pc, word)) return psx_ws_player_x_bound(imm << 16);
        if (k & kWsSiteScreenX) return psx_ws_cull_lui_hi(imm);
        return t;
    case 10: // SLTI
        if ((k & kWsSiteAspectCone) && psx_ws_aspect_cone_site(c, pc, word, t, &out)) return out;
        if ((k & kWsSiteCullKeep) && psx_ws_cull_keep_site(pc, word, t, &out)) return out;
        if (k & kWsSiteDepth) return static_cast<int32_t>(a) < psx_ws_depth_bound(static_cast<int32_t>(simm));
        // A signed "less than 0" is the same test as BLTZ, so it takes the evaluator the branch
        // rule uses for screen-x sites.
        if (imm == 0 && (k & kWsSiteScreenX)) return static_cast<uint32_t>(psx_ws_cull_bltz_hi(a));
        if (k & kWsSiteSltiLower) return psx_ws_cull_slti_lower(a, imm);
        if ((k & kWsSiteSlti) || auto_cull()) return psx_ws_cull_slti(a, imm);
        return t;
    case 11: // SLTIU
        if ((k & kWsSiteCullKeep) && psx_ws_cull_keep_site(pc, word, t, &out)) return out;
        if (k & kWsSiteDepth) return a < static_cast<uint32_t>(psx_ws_depth_bound(static_cast<int32_t>(simm)));
        if (k & kWsSiteVxrange) return psx_ws_cull_vxrange(a, imm);
        // Twice the margin matches a bias site that has already added it once. If x + 160 < 320
        // accepts -160..159, a margin of 40 turns the pair into x + 200 < 400, which accepts
        // -200..199.
        if (k & kWsSiteRange) return a < simm + 2 * static_cast<uint32_t>(psx_ws_activation_margin());
        if ((k & kWsSiteScreenX) || auto_cull()) return psx_ws_cull_sltiu(a, imm);
        return t;
    case 0:
        break;
    default:
        return t;
    }

    switch (fn_of(word)) {
    case 0x22: // SUB
    case 0x23: // SUBU
        if (rs == 0 && (k & kWsSiteNegsub)) return psx_ws_math::negsub(b, psx_ws_x_margin());
        return t;
    case 0x24: { // AND
        if (g_psx_ws_sxy_cull_n == 0) return t;
        const uint32_t v = psx_ws_sxy_cull_vertex_reg(pc, word, sxy_fold_word);
        if (v == 0) return t;
        // The vertex register supplies the coordinates and the AND's other operand is the mask
        // collected so far.
        return psx_ws_cull_sxy_and(v == rs ? b : a, r[v]);
    }
    case 0x2A: // SLT
        if ((k & kWsSiteCullScale) && psx_ws_cull_scale_site(pc, word, a, b, &out)) return out;
        if ((k & kWsSiteAspectCone) && psx_ws_aspect_cone_site(c, pc, word, t, &out)) return out;
        if ((k & kWsSiteCullKeep) && psx_ws_cull_keep_site(pc, word, t, &out)) return out;
        return t;
    case 0x2B: // SLTU
        if ((k & kWsSitePackedX) && psx_ws_cull_packed_x_site(pc, word, a, b, &out)) return out;
        if ((k & kWsSiteCullScale) && psx_ws_cull_scale_site(pc, word, a, b, &out)) return out;
        if ((k & kWsSiteAspectCone) && psx_ws_aspect_cone_site(c, pc, word, t, &out)) return out;
        if ((k & kWsSiteCullKeep) && psx_ws_cull_keep_site(pc, word, t, &out)) return out;
        if (k & kWsSiteScreenX) return psx_ws_cull_sltu_band(a, b);
        return t;
    default:
        return t;
    }
}

int interp_ws_branch(CPUState* c, uint32_t pc, uint32_t word, int taken) {
    const uint32_t rs_value = c->gpr[rs_of(word)];
    // A branch at a keep site whose condition holds is not taken while the picture is widened.
    const auto keep = [&](int decision) {
        // Only a taken branch is changed, to not taken; a branch that already falls through stays
        // as it is.
        return decision && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0 ? 0 : decision;
    };
    switch (op_of(word)) {
    case 4: return keep(taken); // BEQ
    case 5: return psx_ws_masked_reject_site(pc, word, rs_value, keep(taken)); // BNE
    case 6: // BLEZ
    case 7: // BGTZ
        return psx_ws_nclip_branch(pc, word, rs_value, keep(taken));
    case 1: break;
    default: return taken;
    }
    int decision = taken;
    switch (rt_of(word)) {
    case 0: // BLTZ
        // Explicit lists come before the scan, so a listed PC is never scanned.
        if (psx_ws_is_cull_bltz_site(pc)) {
            decision = psx_ws_cull_bltz(rs_value);
        } else if (psx_ws_is_cull_screen_x_site(pc)) {
            decision = psx_ws_cull_bltz_hi(rs_value);
        } else if (psx_ws_auto_cull_on() && bltz_cull_scan(pc)) {
            decision = psx_ws_cull_bltz(rs_value);
        }
        break;
    case 1: // BGEZ
        if (psx_ws_is_cull_bgez_site(pc)) {
            decision = psx_ws_cull_bgez(rs_value);
        } else if (psx_ws_is_cull_screen_x_site(pc)) {
            decision = psx_ws_cull_bgez_hi(rs_value);
        }
        break;
    default: break; // BLTZAL, BGEZAL: the instruction's own condition
    }
    // The order is fixed: the keep rule first, then masked reject, then nclip, each receiving the
    // decision of the one before, so the last has the final say.
    decision = keep(decision != 0);
    decision = psx_ws_masked_reject_site(pc, word, rs_value, decision);
    return psx_ws_nclip_branch(pc, word, rs_value, decision);
}

uint32_t interp_ws_load(uint32_t pc, uint32_t word, uint32_t value) {
    switch (op_of(word)) {
    case 0x12: { // MFC2 of SXY0..SXYP
        const uint32_t rd = rd_of(word);
        // rs = 0 selects MFC2; other coprocessor 2 operations share this opcode and pass through
        // unchanged.
        if (rs_of(word) == 0 && rd >= 12 && rd <= 15 && psx_ws_is_cull_sxy_read_site(pc)) {
            return psx_ws_sxy_read_x(value, psx_ws_sxy_read_width());
        }
        return value;
    }
    case 0x23: // LW
        if (psx_ws_is_local_viewport_width_site(pc)) return psx_ws_local_viewport_width(value);
        if (psx_ws_is_cull_plane_nx_site(pc)) return psx_ws_plane_nx(value);
        if (psx_ws_is_cull_xclip_load_site(pc)) return psx_ws_xclip_bound(value);
        // An LW that none of the three lists claims can still be a clip-edge load, like the
        // half-word loads.
        [[fallthrough]];
    case 0x21: // LH
    case 0x25: // LHU
        if (psx_ws_is_cull_clip_edge_x_load_site(pc)) return psx_ws_clip_edge_x(value, psx_ws_clip_edge_width());
        return value;
    default:
        return value;
    }
}

uint16_t interp_ws_store_half(uint32_t pc, uint32_t word, uint16_t value) {
    if (op_of(word) != 0x29 || !psx_ws_is_backdrop_site(pc)) return value;
    // The half-word is scaled as a signed coordinate, so 0xFFF0 enters as -16, and the low 16 bits
    // of the result are stored.
    return static_cast<uint16_t>(psx_ws_backdrop_x(static_cast<int16_t>(value)));
}

}  // extern "C"
