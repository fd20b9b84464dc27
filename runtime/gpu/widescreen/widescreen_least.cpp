// widescreen_least.cpp — the least form of the widescreen engine, until the engine itself is
// written: it stores every code-site table start-up hands over and answers every lookup the
// interpreter makes, and its evaluators apply the documented formulas to the widening margin. That
// margin is only the explicit override (`gpu_ws_set_margin_override`, 0 while none is set): the
// automatic margin from the target aspect, the aspect-dependent depth and plane bounds, angle and
// cone widening, NCLIP rescue, split-screen viewports and backdrop rewriting are not here, so those
// evaluators answer the game's own value. The presentation switches are stored and not acted on.
// Of the GTE's hooks only the projection count is kept: there is no native-wide presentation (never
// native 4:3), no screen-XY tracking and no exact NCLIP.
//
// Index:
//   1. state
//   2. plain site lists
//   3. keyed site tables
//   4. immediates, guards and switches
//   5. margins and evaluators
//   6. automatic cull detection
//   7. backdrop
//   8. GTE hooks
#include "runtime/gpu/widescreen/widescreen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "runtime/core/interp_widescreen_sites.h"
#include "psx_ws_site_math.h"

namespace {

// ---------------------------------------------------------------------------------------------
// 1. State

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// Invariant: pcs[0] up to pcs[count - 1] are physical addresses in ascending order without
// duplicates. in_list's binary search depends on this, so fill a list through store() rather than
// by writing entries directly.
struct PlainList {
    uint32_t pcs[kPsxWsSiteCap];
    int count;
};

// A list added here must also be named in update_interp_gate's array. Otherwise its sites open
// neither the interpreter gate nor their page bits, even though the lookup would find them.
PlainList s_bias, s_bias_lower, s_slti, s_slti_lower, s_range, s_screen_x, s_negsub, s_vxrange, s_depth, s_plane_nx,
    s_xclip_load, s_bltz, s_bgez, s_branch_keep, s_clip_edge_x_load, s_sxy_read, s_backdrop;

// Masked to physical addresses but left in the given order with duplicates kept, so this table is
// scanned linearly and must not be passed to a binary search.
uint32_t s_local_viewport_pcs[kPsxWsLocalViewportCap];
int s_local_viewport_count = 0;

// In the keyed tables, pc is the physical address and key the full instruction word expected
// there; a site matches when both agree. mask picks the flag bits that still reject once the
// margin is positive.
struct MaskedRejectSite {
    uint32_t pc, key, mask;
};
struct PackedXSite {
    uint32_t pc, key;
};
// keep is stored as 0 or 1, because it replaces the result of a compare as it stands.
struct KeepSite {
    uint32_t pc, key, keep;
};
// second is 0 to scale the first compare operand and 1 to scale the second. half is the half
// extent used as the divisor; a value below 1 when read as signed leaves the operand unscaled.
struct ScaleSite {
    uint32_t pc, key, second, half;
};
struct AngleSite {
    uint32_t pc, key;
};
// One cull test spread over three or four vertex instructions. Entries at count and beyond are
// zero. The guard pair is one more address and the word that must be found there before the record
// is believed.
struct SxyCullSite {
    uint32_t count;
    uint32_t pcs[4], words[4], regs[4];
    uint32_t guard_pc, guard_word;
};
struct AspectConeSite {
    uint32_t pc, key, cosine;
    uint8_t reg_obj, reg_x, reg_y, reg_z, enable;
};
// The aspect-cone table values that go with the sites.
struct AspectConeTable {
    uint32_t forward_addr;
    uint32_t forward_offsets[3]; // byte offsets of X, Z, Y
    uint32_t type_offset, hysteresis, reserve;
    uint32_t count_addrs[3], capacities[3], type_masks[3];
};

MaskedRejectSite s_masked_reject[kPsxWsSiteCap];
int s_masked_reject_count = 0;
PackedXSite s_packed_x[kPsxWsSiteCap];
int s_packed_x_count = 0;
KeepSite s_keep[kPsxWsSiteCap];
int s_keep_count = 0;
ScaleSite s_scale[kPsxWsSiteCap];
int s_scale_count = 0;
AngleSite s_angle[kPsxWsSiteCap];
int s_angle_count = 0;
// Parallel to ws_signed_bound_expected: entry i of both arrays describes one site, so they are
// written together and share s_signed_bound_count.
uint32_t ws_signed_bound_addr[kPsxWsSmallSiteCap];
uint32_t ws_signed_bound_expected[kPsxWsSmallSiteCap];
int s_signed_bound_count = 0;
SxyCullSite s_sxy[kPsxWsSmallSiteCap];
}  // namespace
int g_psx_ws_sxy_cull_n = 0; // declared with C linkage in the header
namespace {
AspectConeSite s_cone[kPsxWsSiteCap];
int s_cone_count = 0;
AspectConeTable s_cone_table{};

// Matched by exact equality with the zero-extended 16-bit immediate: with these defaults a compare
// against 320 or 321 counts as a width test, while one against 319 does not.
uint32_t ws_cull_w_imms[kPsxWsImmCap] = {320, 321};
int ws_cull_w_n = 2;
uint32_t ws_cull_h_imms[kPsxWsImmCap] = {224, 241};
int ws_cull_h_n = 2;
int ws_auto_cull_on_cfg = 0;
int ws_auto_backdrop_on_cfg = 0;
int ws_clip_edge_width = 320;
int ws_sxy_read_width = 320;
int ws_cull_guard_pixels = 0;
int ws_activation_guard_pixels = 0;
// Negative means no override is set. Zero is a set override, but gives the same margin of 0.
int ws_margin_override = -1;
int ws_precise_nclip_cfg = 0;

// Presentation switches: kept for the engine, not acted on here.
struct Presentation {
    int auto_ui_squash, auto_ui_in_place, auto_ui_proportional, full_2d, gte_game_mode, nw_hud_corners, nw_backdrop,
        nw_flat_backdrop, nw_phase_backdrop, clear_reveal, nw_textured_edges;
    uint32_t nw_textured_edge_scale, nw_left_hud_lo, nw_left_hud_hi;
    uint32_t gameplay_state_addr;
    // Entries from gameplay_state_count onward may be left over from an earlier, longer list.
    uint32_t gameplay_state_values[16];
    int gameplay_state_count;
    // Holds the eight arguments of gpu_ws_bg2d_configure in parameter order.
    uint32_t bg2d[8];
} s_presentation{};

// Note number n, counted from 0, lies at n % kPsxWsBackdropRing, so a full ring overwrites its
// oldest entry. s_backdrop_notes counts every note written, not the entries held.
PsxWsBackdropNote s_backdrop_ring[kPsxWsBackdropRing];
uint64_t s_backdrop_notes = 0;

void update_interp_gate();

// A negative count becomes 0, so callers can use the result directly as a loop bound and as a
// stored count.
int clamp_count(int n, int cap) { return n < 0 ? 0 : (n > cap ? cap : n); }

// Takes the low half-word as signed, whatever the upper half holds: 0x0010FFD8 gives -40.
int32_t s16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

// ---------------------------------------------------------------------------------------------
// 2. Plain site lists

int cmp_u32(const void* a, const void* b) {
    // Compares instead of subtracting, since an unsigned difference converted to int can have the
    // wrong sign for distant values.
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool in_list(const PlainList& list, uint32_t pc) {
    // Masking drops the segment bits, so 0x80012340 and 0xA0012340 both look up 0x00012340, the
    // form in which the entries were stored.
    const uint32_t key = pc & kPhysicalMask;
    int lo = 0, hi = list.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (list.pcs[mid] < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The loop ends at the first entry not below key. For an empty list, or a key above every
    // entry, that is count itself, so the bound has to be tested before the entry is read.
    return lo < list.count && list.pcs[lo] == key;
}

// Replaces the whole list rather than adding to it; a null pointer or a count of zero or less
// empties it. The gate is refreshed afterwards, from the new contents. Returns the number of
// distinct sites kept, which can be below n.
int store(PlainList& list, const uint32_t* pcs, int n, const char* name) {
    list.count = ws_explicit_store(list.pcs, pcs, n, name);
    update_interp_gate();
    return list.count;
}

// Rebuilds the interpreter's gate, page bitmap and everywhere flag from the current tables. It
// works from scratch, so calling it again is harmless, but each setter that changes a site table
// or the automatic cull switch has to call it after the change.
void update_interp_gate() {
    const PlainList* lists[] = {&s_bias,     &s_bias_lower, &s_slti,  &s_slti_lower,  &s_range,       &s_screen_x,
                                &s_negsub,   &s_vxrange,    &s_depth, &s_plane_nx,    &s_xclip_load,  &s_bltz,
                                &s_bgez,     &s_branch_keep, &s_clip_edge_x_load, &s_sxy_read, &s_backdrop};
    // Starting from the automatic switch opens the gate even when no site is listed, because
    // detection needs no table.
    int any = ws_auto_cull_on_cfg;
    for (const PlainList* list : lists) any |= list->count;
    // The counts are never negative, so their bitwise OR is zero exactly when all of them are
    // zero.
    any |= s_local_viewport_count | s_masked_reject_count | s_packed_x_count | s_keep_count | s_scale_count |
           s_angle_count | s_signed_bound_count | g_psx_ws_sxy_cull_n | s_cone_count;
    g_psx_ws_interp_sites = any != 0;

    // The pages of every listed site.
    std::fill(std::begin(g_psx_ws_site_pages), std::end(g_psx_ws_site_pages), 0u);
    auto mark = [](uint32_t pc) {
        // One bit per 4 KiB page over 2048 pages. 0x80012340 is physical 0x00012340, page 18, so
        // bit 18 of word 0. Pages 8 MiB apart share a bit: 0x1FC00000 lands on page 1024, as does
        // 0x00400000. A set bit therefore means a site may be there, and the exact lookup still
        // has to decide.
        const uint32_t page = ((pc & kPhysicalMask) >> 12) & 2047;
        g_psx_ws_site_pages[page >> 5] |= 1u << (page & 31);
    };
    for (const PlainList* list : lists)
        for (int i = 0; i < list->count; ++i) mark(list->pcs[i]);
    for (int i = 0; i < s_local_viewport_count; ++i) mark(s_local_viewport_pcs[i]);
    for (int i = 0; i < s_masked_reject_count; ++i) mark(s_masked_reject[i].pc);
    for (int i = 0; i < s_packed_x_count; ++i) mark(s_packed_x[i].pc);
    for (int i = 0; i < s_keep_count; ++i) mark(s_keep[i].pc);
    for (int i = 0; i < s_scale_count; ++i) mark(s_scale[i].pc);
    for (int i = 0; i < s_angle_count; ++i) mark(s_angle[i].pc);
    for (int i = 0; i < s_signed_bound_count; ++i) mark(ws_signed_bound_addr[i]);
    // Each vertex instruction of a record gets its page marked, since the lookup can be asked at
    // any of them. The guard address is not marked: it is read for checking and is not itself a
    // site.
    for (int i = 0; i < g_psx_ws_sxy_cull_n; ++i)
        for (uint32_t k = 0; k < s_sxy[i].count && k < 4; ++k) mark(s_sxy[i].pcs[k]);
    for (int i = 0; i < s_cone_count; ++i) mark(s_cone[i].pc);
    // Automatic cull detection answers wherever its scans find a cull; backdrop rewriting
    // (psx_ws_backdrop_preload) is never on in this form.
    g_psx_ws_interp_everywhere = ws_auto_cull_on_cfg != 0 || psx_ws_backdrop_preload() != 0;
}

}  // namespace

extern "C" {

int g_psx_ws_interp_sites = 0;
uint32_t g_psx_ws_site_pages[64] = {};
int g_psx_ws_interp_everywhere = 0;

// Fills items with masked, sorted, distinct addresses and returns how many there are. items needs
// room for kPsxWsSiteCap entries. With a null pointer or a count of zero or less it returns 0 and
// leaves items untouched, so the caller must store the returned count.
int ws_explicit_store(uint32_t* items, const uint32_t* values, int count, const char* name) {
    if (values == nullptr || count <= 0) return 0;
    if (count > kPsxWsSiteCap) {
        std::fprintf(stderr,
                     "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla in "
                     "interpreted code\n",
                     name, count, kPsxWsSiteCap);
        // The cut comes before sorting, so the sites kept are the first ones in the caller's
        // order, not the lowest addresses.
        count = kPsxWsSiteCap;
    }
    // Masking has to come before the sort and the duplicate pass: 0x80010000 and 0xA0010000 become
    // equal here and then collapse into one entry.
    for (int i = 0; i < count; ++i) items[i] = values[i] & kPhysicalMask;
    std::qsort(items, static_cast<size_t>(count), sizeof items[0], cmp_u32);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        // Compacts in place. kept never passes i, so no unread entry is overwritten, and sorting
        // has made equal values neighbours: {4, 4, 8} becomes {4, 8} with kept = 2.
        if (kept == 0 || items[kept - 1] != items[i]) items[kept++] = items[i];
    }
    return kept;
}

int psx_ws_is_cull_bltz_site(uint32_t pc) { return in_list(s_bltz, pc); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { return in_list(s_bgez, pc); }
int psx_ws_is_cull_bias_site(uint32_t pc) { return in_list(s_bias, pc); }
int psx_ws_is_cull_bias_lower_site(uint32_t pc) { return in_list(s_bias_lower, pc); }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { return in_list(s_branch_keep, pc); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) { return in_list(s_clip_edge_x_load, pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return in_list(s_depth, pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return in_list(s_negsub, pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return in_list(s_plane_nx, pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return in_list(s_range, pc); }
int psx_ws_is_cull_screen_x_site(uint32_t pc) { return in_list(s_screen_x, pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return in_list(s_slti, pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return in_list(s_slti_lower, pc); }
int psx_ws_is_cull_sxy_read_site(uint32_t pc) { return in_list(s_sxy_read, pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return in_list(s_vxrange, pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return in_list(s_xclip_load, pc); }
int psx_ws_is_backdrop_site(uint32_t pc) { return in_list(s_backdrop, pc); }

// Scans linearly because gpu_ws_set_local_viewport_width_sites keeps the caller's order.
int psx_ws_is_local_viewport_width_site(uint32_t pc) {
    const uint32_t key = pc & kPhysicalMask;
    for (int i = 0; i < s_local_viewport_count; ++i) {
        if (s_local_viewport_pcs[i] == key) return 1;
    }
    return 0;
}

// Replaces all three lists, so passing null for one empties it rather than leaving it alone. The
// returned count is that of the range list.
int gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti, int slti_count,
                                   const uint32_t* range, int range_count) {
    store(s_bias, bias, bias_count, "bias_sites");
    store(s_slti, slti, slti_count, "slti_sites");
    return store(s_range, range, range_count, "range_sites");
}

// As with the explicit sites, all three lists are replaced; the returned count is that of the
// branch-keep list.
int gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_count, const uint32_t* bgez, int bgez_count,
                                 const uint32_t* keep, int keep_count) {
    store(s_bltz, bltz, bltz_count, "bltz_sites");
    store(s_bgez, bgez, bgez_count, "bgez_sites");
    return store(s_branch_keep, keep, keep_count, "branch_keep_sites");
}

int gpu_ws_set_cull_screen_x_sites(const uint32_t* pcs, int n) { return store(s_screen_x, pcs, n, "screen_x_sites"); }
int gpu_ws_set_slti_lower_cull_sites(const uint32_t* pcs, int n) { return store(s_slti_lower, pcs, n, "slti_lower_sites"); }
int gpu_ws_set_bias_lower_cull_sites(const uint32_t* pcs, int n) {
    // This list has no overflow message: the count is clamped quietly.
    return store(s_bias_lower, pcs, clamp_count(n, kPsxWsSiteCap), "bias_lower_sites");
}
int gpu_ws_set_negsub_cull_sites(const uint32_t* pcs, int n) { return store(s_negsub, pcs, n, "negsub_sites"); }
int gpu_ws_set_vxrange_cull_sites(const uint32_t* pcs, int n) { return store(s_vxrange, pcs, n, "vxrange_sites"); }
int gpu_ws_set_depth_cull_sites(const uint32_t* pcs, int n) { return store(s_depth, pcs, n, "depth_sites"); }
int gpu_ws_set_plane_nx_sites(const uint32_t* pcs, int n) { return store(s_plane_nx, pcs, n, "plane_nx_sites"); }
int gpu_ws_set_xclip_load_sites(const uint32_t* pcs, int n) { return store(s_xclip_load, pcs, n, "xclip_load_sites"); }
int psx_ws_set_backdrop_sites(const uint32_t* pcs, int n) { return store(s_backdrop, pcs, n, "backdrop_x_sites"); }

int gpu_ws_set_clip_edge_x_load_sites(const uint32_t* pcs, int n, int width) {
    store(s_clip_edge_x_load, pcs, n, "clip_edge_x_load_sites");
    // A width of 0 selects the default of 320; any other value, negative ones included, is stored
    // as given.
    ws_clip_edge_width = width == 0 ? 320 : width;
    // The answer is the constant 320, unlike the setters that return a count. The width in use
    // comes from psx_ws_clip_edge_width.
    return 320;
}

int gpu_ws_set_sxy_read_sites(const uint32_t* pcs, int n, int width) {
    store(s_sxy_read, pcs, n, "sxy_read_sites");
    ws_sxy_read_width = width == 0 ? 320 : width;
    return 320;
}

int gpu_ws_set_local_viewport_width_sites(const uint32_t* pcs, int n) {
    // Entries past the cap are dropped without a message, and a null pointer clears the table.
    s_local_viewport_count = pcs == nullptr ? 0 : clamp_count(n, kPsxWsLocalViewportCap);
    for (int i = 0; i < s_local_viewport_count; ++i) s_local_viewport_pcs[i] = pcs[i] & kPhysicalMask;
    update_interp_gate();
    return s_local_viewport_count;
}

// ---------------------------------------------------------------------------------------------
// 3. Keyed site tables (kept in the given order, searched linearly)

void gpu_ws_set_masked_reject_sites(const uint32_t* pcs, const uint32_t* words, const uint32_t* masks, int n) {
    // The unsigned casts catch both bad ends with one comparison: -1 turns into 4294967295, far
    // above the cap. This table aborts on a bad count where the other setters clamp, and does so
    // even when the pointers are null.
    if (static_cast<unsigned>(n) > static_cast<unsigned>(kPsxWsSiteCap)) {
        std::fprintf(stderr, "vessik: invalid masked reject site count %d\n", n);
        std::abort();
    }
    // All three arrays are needed to form a record, so one missing array empties the table.
    s_masked_reject_count = (pcs && words && masks) ? n : 0;
    for (int i = 0; i < s_masked_reject_count; ++i) s_masked_reject[i] = {pcs[i] & kPhysicalMask, words[i], masks[i]};
    update_interp_gate();
}

void gpu_ws_set_packed_x_sites(const uint32_t* pcs, const uint32_t* words, int n) {
    s_packed_x_count = (pcs && words) ? clamp_count(n, kPsxWsSiteCap) : 0;
    for (int i = 0; i < s_packed_x_count; ++i) s_packed_x[i] = {pcs[i] & kPhysicalMask, words[i]};
    update_interp_gate();
}

void gpu_ws_set_cull_keep_sites(const uint32_t* pcs, const uint32_t* words, const uint32_t* results, int n) {
    s_keep_count = (pcs && words && results) ? clamp_count(n, kPsxWsSiteCap) : 0;
    // The result is reduced to 0 or 1 here, because psx_ws_cull_keep_site hands it out unchanged.
    for (int i = 0; i < s_keep_count; ++i) s_keep[i] = {pcs[i] & kPhysicalMask, words[i], results[i] != 0 ? 1u : 0u};
    update_interp_gate();
}

void gpu_ws_set_cull_scale_sites(const uint32_t* pcs, const uint32_t* words, const uint32_t* operands,
                                 const uint32_t* half_extents, int n) {
    s_scale_count = (pcs && words && operands && half_extents) ? clamp_count(n, kPsxWsSiteCap) : 0;
    for (int i = 0; i < s_scale_count; ++i) {
        // A nonzero operand selector means the second operand. The half extent is not checked
        // here; psx_ws_cull_scale ignores values below 1.
        s_scale[i] = {pcs[i] & kPhysicalMask, words[i], operands[i] != 0 ? 1u : 0u, half_extents[i]};
    }
    update_interp_gate();
}

void gpu_ws_set_angle_sites(const uint32_t* pcs, const uint32_t* words, int n) {
    s_angle_count = (pcs && words) ? clamp_count(n, kPsxWsSiteCap) : 0;
    for (int i = 0; i < s_angle_count; ++i) s_angle[i] = {pcs[i] & kPhysicalMask, words[i]};
    update_interp_gate();
}

int gpu_ws_set_signed_x_bound_sites(const uint32_t* pcs, const uint32_t* words, int n) {
    s_signed_bound_count = (pcs && words) ? clamp_count(n, kPsxWsSmallSiteCap) : 0;
    for (int i = 0; i < s_signed_bound_count; ++i) {
        ws_signed_bound_addr[i] = pcs[i] & kPhysicalMask;
        ws_signed_bound_expected[i] = words[i];
    }
    update_interp_gate();
    return s_signed_bound_count;
}

void gpu_ws_set_sxy_cull_sites(const uint32_t* counts, const uint32_t* pcs4, const uint32_t* words4,
                               const uint32_t* regs4, const uint32_t* guard_pcs, const uint32_t* guard_words, int n) {
    int kept = 0;
    const bool given = counts && pcs4 && words4 && regs4 && guard_pcs && guard_words;
    // given is part of the loop condition, so one missing array skips the loop and leaves the
    // table empty.
    for (int i = 0; given && i < clamp_count(n, kPsxWsSmallSiteCap); ++i) {
        // Records with another vertex count are skipped and the later ones move up, so a table
        // index can be lower than the caller's index. The count check also keeps every access to
        // the four-entry arrays in range.
        if (counts[i] != 3 && counts[i] != 4) continue;
        SxyCullSite& s = s_sxy[kept++];
        // Clears the slot first, so a three-vertex record does not keep the fourth vertex of an
        // earlier configuration.
        s = {};
        s.count = counts[i];
        for (uint32_t k = 0; k < s.count; ++k) {
            // The input arrays have a stride of 4 even for three-vertex records: vertex 1 of
            // record 2 is at index 9.
            s.pcs[k] = pcs4[4 * i + k] & kPhysicalMask;
            s.words[k] = words4[4 * i + k];
            // A MIPS register number has five bits, so the stored value lies between 0 and 31.
            s.regs[k] = regs4[4 * i + k] & 0x1F;
        }
        s.guard_pc = guard_pcs[i] & kPhysicalMask;
        s.guard_word = guard_words[i];
    }
    g_psx_ws_sxy_cull_n = kept;
    update_interp_gate();
}

void gpu_ws_set_aspect_cone(const uint32_t* pcs, const uint32_t* words, const uint32_t* cosines,
                            const uint32_t* reg_obj, const uint32_t* reg_x, const uint32_t* reg_y,
                            const uint32_t* reg_z, const uint8_t* enables, int count, uint32_t forward_addr,
                            const uint32_t* forward_offsets, uint32_t type_offset, uint32_t hysteresis,
                            uint32_t reserve, const uint32_t* count_addrs, const uint32_t* capacities,
                            const uint32_t* type_masks) {
    // A missing register array gives register 0 for every site instead of rejecting the table.
    const auto reg = [](const uint32_t* regs, int i) { return static_cast<uint8_t>(regs ? regs[i] & 0x1F : 0); };
    s_cone_count = (pcs && words) ? clamp_count(count, kPsxWsSiteCap) : 0;
    for (int i = 0; i < s_cone_count; ++i) {
        // Without an enable array every site counts as enabled.
        const uint8_t enable = enables == nullptr || enables[i] != 0;
        s_cone[i] = {pcs[i] & kPhysicalMask, words[i], cosines ? cosines[i] : 0, reg(reg_obj, i), reg(reg_x, i),
                     reg(reg_y, i), reg(reg_z, i), enable};
    }
    const auto three = [](const uint32_t* in, uint32_t* out) {
        for (int q = 0; q < 3; ++q) out[q] = in ? in[q] : 0;
    };
    s_cone_table = {};
    s_cone_table.forward_addr = forward_addr;
    // Used when the caller gives no offsets: three consecutive half-words. The other three-entry
    // arrays become zeros when they are missing.
    const uint32_t default_offsets[3] = {0, 2, 4};
    three(forward_offsets ? forward_offsets : default_offsets, s_cone_table.forward_offsets);
    s_cone_table.type_offset = type_offset;
    s_cone_table.hysteresis = hysteresis;
    s_cone_table.reserve = reserve;
    three(count_addrs, s_cone_table.count_addrs);
    three(capacities, s_cone_table.capacities);
    three(type_masks, s_cone_table.type_masks);
    update_interp_gate();
}

// ---------------------------------------------------------------------------------------------
// 4. Immediates, guards and switches

void gpu_ws_set_cull_imms(const uint32_t* w, int nw, const uint32_t* h, int nh) {
    // A null or empty list leaves the current immediates in force, unlike the site setters, where
    // it clears the table. Width and height are handled separately, so one can be changed alone.
    // The gate does not depend on the immediates and needs no refresh.
    if (w != nullptr && nw > 0) {
        ws_cull_w_n = clamp_count(nw, kPsxWsImmCap);
        std::copy(w, w + ws_cull_w_n, ws_cull_w_imms);
    }
    if (h != nullptr && nh > 0) {
        ws_cull_h_n = clamp_count(nh, kPsxWsImmCap);
        std::copy(h, h + ws_cull_h_n, ws_cull_h_imms);
    }
}

void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop) {
    ws_auto_cull_on_cfg = auto_screen_x != 0;
    ws_auto_backdrop_on_cfg = auto_backdrop != 0;
    // The automatic cull switch feeds both the gate and the everywhere flag, so they have to be
    // recomputed even though no table changed.
    update_interp_gate();
}

// Negative guards become 0 and anything above 256 becomes 256.
void gpu_ws_set_cull_guard_pixels(int px) { ws_cull_guard_pixels = std::clamp(px, 0, 256); }
void gpu_ws_set_activation_guard_pixels(int px) { ws_activation_guard_pixels = std::clamp(px, 0, 256); }
// Stored unclamped. A negative value withdraws the override, and because the evaluators read the
// margin on each call, a change takes effect at the next one.
void gpu_ws_set_margin_override(int px) { ws_margin_override = px; }
void gpu_ws_set_auto_ui_squash(int on) { s_presentation.auto_ui_squash = on != 0; }
void gpu_ws_set_auto_ui_in_place(int on) { s_presentation.auto_ui_in_place = on != 0; }
void gpu_ws_set_auto_ui_proportional(int on) { s_presentation.auto_ui_proportional = on != 0; }
void gpu_ws_set_full_2d(int on) { s_presentation.full_2d = on != 0; }
void gpu_ws_set_gte_game_mode(int on) { s_presentation.gte_game_mode = on != 0; }
void gpu_ws_set_precise_nclip(int on) { ws_precise_nclip_cfg = on != 0; }
void gpu_ws_set_nw_hud_corners(int on) { s_presentation.nw_hud_corners = on != 0; }
void gpu_ws_set_nw_backdrop(int on) { s_presentation.nw_backdrop = on != 0; }
void gpu_ws_set_nw_flat_backdrop(int on) { s_presentation.nw_flat_backdrop = on != 0; }
void gpu_ws_set_nw_phase_backdrop(int on) { s_presentation.nw_phase_backdrop = on != 0; }
void gpu_ws_set_clear_reveal(int on) { s_presentation.clear_reveal = on != 0; }

void gpu_ws_set_nw_textured_edges(int on, uint32_t scale) {
    s_presentation.nw_textured_edges = on != 0;
    s_presentation.nw_textured_edge_scale = scale;
}

void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    s_presentation.nw_left_hud_lo = lo;
    s_presentation.nw_left_hud_hi = hi;
}

void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t* values, int count) {
    s_presentation.gameplay_state_addr = address;
    // A null list gives a count of 0, which also makes the copy below an empty range. The limit of
    // 16 is the size of gameplay_state_values.
    s_presentation.gameplay_state_count = values == nullptr ? 0 : clamp_count(count, 16);
    std::copy(values, values + s_presentation.gameplay_state_count, s_presentation.gameplay_state_values);
}

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap) {
    const uint32_t values[8] = {layer_base,  ring_base,           map_size_addr, layer_stride_addr,
                                ring_cols,   layer_count,         layer_struct_stride, packet_cap};
    std::copy(values, values + 8, s_presentation.bg2d);
}

// ---------------------------------------------------------------------------------------------
// 5. Margins and evaluators

int32_t psx_ws_x_margin(void) { return ws_margin_override >= 0 ? ws_margin_override : 0; }

int32_t psx_ws_activation_margin(void) { return psx_ws_math::activation(psx_ws_x_margin(), ws_activation_guard_pixels); }

int32_t psx_ws_screen_x_bound(int32_t x) {
    const int32_t m = psx_ws_x_margin();
    // Moves a bound away from the centre: with a margin of 53, 160 becomes 213 and -160 becomes
    // -213. Zero has no side to move to and stays.
    return x > 0 ? x + m : (x < 0 ? x - m : 0);
}

uint32_t psx_ws_player_x_bound(uint32_t v) {
    const int64_t m = psx_ws_x_margin(); // on the 320-pixel scale while the half width is 160
    if (m < 1) return v;
    // Scales by (2 * m + 320) / 320: with m = 53, 160 becomes 160 * 426 / 320 = 213. The value is
    // read as signed, so a negative bound also grows outward, and the product is formed in 64 bits
    // so that it does not overflow before the division.
    return static_cast<uint32_t>(static_cast<int64_t>(static_cast<int32_t>(v)) * (2 * m + 320) / 320);
}

// The aspect-dependent bounds need the target aspect, which the least form does not hold.
int32_t psx_ws_depth_bound(int32_t z) { return z; }
uint32_t psx_ws_plane_nx(uint32_t nx) { return nx; }
uint32_t psx_ws_local_viewport_width(uint32_t v) { return v; }

uint32_t psx_ws_cull_lui_hi(uint32_t imm) { return psx_ws_math::lui_hi(imm, psx_ws_x_margin()); }
uint32_t psx_ws_cull_slti(uint32_t x, uint32_t imm) { return psx_ws_math::slti(x, imm, psx_ws_x_margin()); }
uint32_t psx_ws_cull_slti_lower(uint32_t x, uint32_t imm) { return psx_ws_math::slti_lower(x, imm, psx_ws_x_margin()); }
uint32_t psx_ws_cull_sltiu(uint32_t x, uint32_t imm) { return psx_ws_math::sltiu(x, imm, psx_ws_x_margin()); }
uint32_t psx_ws_cull_vxrange(uint32_t x, uint32_t imm) { return psx_ws_math::vxrange(x, imm, psx_ws_x_margin()); }
uint32_t psx_ws_cull_sltu_band(uint32_t x, uint32_t bound) {
    return psx_ws_math::sltu_band(x, bound, psx_ws_x_margin());
}

uint32_t psx_ws_cull_sxy_and(uint32_t mask, uint32_t sxy) {
    const uint32_t r = mask & sxy;
    const int32_t m = psx_ws_x_margin();
    // Bit 15 is the sign of screen x. It is cleared when x lies within the left margin, so that
    // the vertex no longer counts as off-screen: with m = 53, x = -40 loses the bit and x = -60
    // keeps it. x is taken from sxy, not r, because the mask may have removed its other bits. The
    // sign of y in bit 31 is untouched.
    if (m > 0 && (r & 0x8000) != 0 && s16(sxy) >= -m) return r & ~0x8000u;
    return r;
}

int psx_ws_cull_bltz(uint32_t x) { return psx_ws_math::bltz(x, psx_ws_x_margin()); }
int psx_ws_cull_bgez(uint32_t x) { return psx_ws_math::bgez(x, psx_ws_x_margin()); }
int psx_ws_cull_bltz_hi(uint32_t x) { return psx_ws_math::bltz_hi(x, psx_ws_x_margin()); }
int psx_ws_cull_bgez_hi(uint32_t x) { return psx_ws_math::bgez_hi(x, psx_ws_x_margin()); }
uint32_t psx_ws_sxy_read_x(uint32_t sxy, int32_t width) { return psx_ws_math::sxy_read_x(sxy, width, psx_ws_x_margin()); }

int32_t psx_ws_sxy_read_width(void) { return ws_sxy_read_width; }

uint32_t psx_ws_clip_edge_x(uint32_t x, int32_t edge) { return psx_ws_math::clip_edge_x(x, edge, psx_ws_x_margin()); }

int32_t psx_ws_clip_edge_width(void) { return ws_clip_edge_width; }

// With a positive margin the bound becomes the largest signed 32-bit value, which no signed x can
// exceed. The size of the margin does not matter.
uint32_t psx_ws_xclip_bound(uint32_t v) { return psx_ws_x_margin() > 0 ? 0x7FFFFFFFu : v; }

int32_t psx_ws_backdrop_x(int16_t v) { return v; }

int32_t psx_ws_masked_reject(uint32_t flags, uint32_t mask) {
    // Without a margin any flag rejects; with one, only flags inside mask do. Flags 0x4 with mask
    // 0x1 give 1 in the first case and 0 in the second.
    return psx_ws_x_margin() > 0 ? (flags & mask) != 0 : flags != 0;
}

int32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t keep) {
    return psx_ws_x_margin() > 0 ? keep != 0 : static_cast<int32_t>(vanilla);
}

int32_t psx_ws_cull_scale(int32_t x, int32_t half_width) {
    const int64_t m = psx_ws_x_margin(), v = half_width;
    // Besides meaning no widening, this keeps the division below away from a zero or negative half
    // width.
    if (m < 1 || v < 1) return x;
    // Scales x by (m + v) / v, truncating toward zero: m = 53 and v = 160 turn 160 into 213 and
    // -100 into -133. Results beyond 32 bits are clamped, since a plain conversion would wrap and
    // could flip the sign and with it the compare.
    return static_cast<int32_t>(std::clamp<int64_t>((m + v) * x / v, INT32_MIN, INT32_MAX));
}

// Angle and cone widening and sprite tagging belong to the engine: the game's own answers stand.
int32_t psx_ws_angle_widen(int32_t angle) { return angle; }

int32_t psx_ws_aspect_cone_result(uint32_t, uint32_t vanilla, uint32_t, int32_t, int32_t, int32_t) {
    return static_cast<int32_t>(vanilla);
}

void psx_ws_sprite_tag(CPUState*) {}

int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out) {
    const uint32_t key = pc & kPhysicalMask;
    for (int i = 0; i < s_angle_count; ++i) {
        // The word is checked as well as the address, because different code can occupy the same
        // guest address at another time. On a match the site functions return 1 and write out if
        // it is not null; otherwise they return 0 and leave out alone.
        if (s_angle[i].pc != key || s_angle[i].key != word) continue;
        // Angle widening belongs to the engine; here the site keeps its own half-angle (rs is $zero).
        if (out != nullptr) *out = static_cast<uint32_t>(s16(word));
        return 1;
    }
    return 0;
}

int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out) {
    const uint32_t key = pc & kPhysicalMask;
    for (int i = 0; i < s_keep_count; ++i) {
        if (s_keep[i].pc != key || s_keep[i].key != word) continue;
        // The site is reported as found even without a margin, but then with the game's own
        // result, so the caller can use out in both cases.
        if (out != nullptr) *out = psx_ws_x_margin() <= 0 ? vanilla : s_keep[i].keep;
        return 1;
    }
    return 0;
}

int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out) {
    const uint32_t key = pc & kPhysicalMask;
    for (int i = 0; i < s_scale_count; ++i) {
        const ScaleSite& s = s_scale[i];
        if (s.pc != key || s.key != word) continue;
        // a and b are this function's own copies, so scaling through the reference changes the
        // compare below and nothing in the caller.
        uint32_t& operand = s.second ? b : a;
        operand = static_cast<uint32_t>(psx_ws_cull_scale(static_cast<int32_t>(operand), static_cast<int32_t>(s.half)));
        // Function code 0x2A is SLT and compares as signed; other words compare as unsigned. With
        // a = 170, b = 160, the second operand selected, a half extent of 160 and a margin of 53,
        // b becomes 213 and the result is 1 instead of 0.
        if (out != nullptr) {
            *out = (word & 0x3F) == 0x2A ? static_cast<int32_t>(a) < static_cast<int32_t>(b) : a < b;
        }
        return 1;
    }
    return 0;
}

int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out) {
    const uint32_t key = pc & kPhysicalMask;
    for (int i = 0; i < s_packed_x_count; ++i) {
        if (s_packed_x[i].pc != key || s_packed_x[i].key != word) continue;
        if (out != nullptr) *out = psx_ws_math::packed_x(a, b, psx_ws_x_margin());
        return 1;
    }
    return 0;
}

int psx_ws_aspect_cone_site(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out) {
    (void)ctx; // the cone reads the object's position through the context once widening exists
    const uint32_t key = pc & kPhysicalMask;
    for (int i = 0; i < s_cone_count; ++i) {
        if (s_cone[i].pc != key || s_cone[i].key != word) continue;
        if (out != nullptr) *out = vanilla; // no cone widening in the least form
        return 1;
    }
    return 0;
}

// Answers only whether the instruction is a listed bound. No replacement value is given, so the
// caller has to work out the widened bound itself.
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) {
    const uint32_t key = pc & kPhysicalMask;
    for (int i = 0; i < s_signed_bound_count; ++i) {
        if (ws_signed_bound_addr[i] == key && ws_signed_bound_expected[i] == word) return 1;
    }
    return 0;
}

int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t flags, int vanilla) {
    // Unlike the other site functions this returns the decision itself, so a missing margin and an
    // unlisted site both give back vanilla, and the caller cannot tell them from a match with the
    // same result.
    if (psx_ws_x_margin() <= 0) return vanilla;
    const uint32_t key = pc & kPhysicalMask;
    for (int i = 0; i < s_masked_reject_count; ++i) {
        if (s_masked_reject[i].pc != key || s_masked_reject[i].key != word) continue;
        return psx_ws_x_margin() > 0 ? (flags & s_masked_reject[i].mask) != 0 : flags != 0;
    }
    return vanilla;
}

// NCLIP rescue needs the native-wide NCLIP tables of the engine; without them every decision stands.
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t value, int taken) {
    (void)pc;
    (void)word;
    (void)value;
    return taken;
}

// Returns the register listed for the vertex instruction at pc, or 0 when no record holds.
// Register 0 is hardwired to zero on MIPS, so it can stand for no match. read must return the
// guest instruction word at a physical address.
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read)(uint32_t address)) {
    const uint32_t key = pc & kPhysicalMask;
    for (int i = 0; i < g_psx_ws_sxy_cull_n; ++i) {
        const SxyCullSite& s = s_sxy[i];
        for (uint32_t k = 0; k < s.count; ++k) {
            if (s.pcs[k] != key || s.words[k] != word) continue;
            // One matching instruction is not enough: the guard and the other vertex instructions
            // must still be in guest memory, in case other code has been loaded over part of the
            // sequence. The current instruction is not read again, as word was already compared.
            // The first mismatch stops further reads.
            bool verified = read(s.guard_pc) == s.guard_word;
            for (uint32_t j = 0; verified && j < s.count; ++j) verified = j == k || read(s.pcs[j]) == s.words[j];
            if (verified) return s.regs[k];
            break; // this record failed its check: try the next one
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// 6. Automatic cull detection

int psx_ws_auto_cull_on(void) { return ws_auto_cull_on_cfg; }

int psx_ws_is_cull_w_imm(uint32_t imm) {
    for (int i = 0; i < ws_cull_w_n; ++i) {
        if (ws_cull_w_imms[i] == imm) return 1;
    }
    return 0;
}

}  // extern "C"

namespace {

bool is_h_imm(uint32_t imm) {
    for (int i = 0; i < ws_cull_h_n; ++i) {
        if (ws_cull_h_imms[i] == imm) return true;
    }
    return false;
}

// SLTI or SLTIU whose zero-extended immediate is a width immediate.
bool is_width_compare(uint32_t w) {
    // Opcodes 10 and 11 are SLTI and SLTIU. As the immediate is not sign-extended, a compare with
    // -320 shows up as 0xFEC0 and does not match 320.
    const uint32_t op = w >> 26;
    return (op == 10 || op == 11) && psx_ws_is_cull_w_imm(w & 0xFFFF);
}

}  // namespace

extern "C" {

// Reports a screen cull when the words hold at least one compare against a width immediate and one
// against a height immediate, in either order. With the default lists, SLTI 320 and SLTI 224 give
// 1, while two width compares give 0. The registers compared are not looked at.
int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
    bool width = false, height = false;
    for (int i = 0; i < count; ++i) {
        const uint32_t op = words[i] >> 26;
        if (op != 10 && op != 11) continue;
        const uint32_t imm = words[i] & 0xFFFF;
        // Width is tested first, so an immediate present in both lists counts as width and cannot
        // satisfy both conditions by itself.
        if (psx_ws_is_cull_w_imm(imm)) {
            width = true;
        } else if (is_h_imm(imm)) {
            height = true;
        }
        if (width && height) return 1;
    }
    return 0;
}

int psx_ws_cull_bltz_at(const uint32_t* words, int count, int i) {
    // The mask keeps the opcode and the rt field, which together identify BLTZ, and ignores the
    // tested register and the offset. 0x04400003 passes; BGEZ has rt = 1 and fails.
    if (i < 0 || i >= count || (words[i] & 0xFC1F0000u) != 0x04000000u) return 0;
    // First pattern: the width compare sits directly after the branch, in its delay slot.
    if (i + 1 < count && is_width_compare(words[i + 1])) return 1;
    // The second pattern starts with the instruction before the branch, so it cannot apply to the
    // first word.
    if (i == 0) return 0;
    const uint32_t addu = words[i - 1];
    const uint32_t bltz_rs = (words[i] >> 21) & 31;
    // The preceding word must be an ADDU whose destination is the register BLTZ tests, which makes
    // the branch a test for a negative sum.
    if ((addu & 0xFC00003Fu) != 0x21 || ((addu >> 11) & 31) != bltz_rs) return 0;
    for (int j = i + 1; j <= i + 4 && j < count; ++j) {
        const uint32_t subu = words[j];
        // Looks for a SUBU of the same two source registers in the same order, so that the code
        // tests a + b < 0 and then uses a - b. The destination registers may differ, but swapped
        // sources do not match.
        if ((subu & 0xFC00003Fu) != 0x23 || ((addu ^ subu) & 0x03FF0000u) != 0) continue;
        // The width compare must come within two words of the SUBU. For ADDU, BLTZ, NOP, SUBU,
        // SLTI 320 with i = 1, j reaches 3 and k = 4 gives a match. The compare's source register
        // is not checked against the SUBU's result.
        for (int k = j + 1; k <= j + 2 && k < count; ++k) {
            if (is_width_compare(words[k])) return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// 7. Backdrop

// Backdrop rewriting needs the widescreen mode that uses it, which the least form does not select.
int psx_ws_backdrop_preload(void) { return 0; }

uint32_t psx_ws_backdrop_value(uint32_t input, int kind_is_2, int32_t site_value) {
    // Rewriting is never active here (see psx_ws_backdrop_preload), so the value stays.
    (void)kind_is_2;
    (void)site_value;
    (void)g_psx_ws_backdrop_from_interp;
    return input;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int32_t site_value, uint32_t input, uint32_t result, int32_t r23,
                               uint32_t scratch_half, uint32_t byte_r16_3, uint32_t r20, uint32_t r16) {
    s_backdrop_ring[s_backdrop_notes % kPsxWsBackdropRing] = {pc,  kind,         site_value, input, result,
                                                             r23, scratch_half, byte_r16_3, r20,   r16};
    // Incremented after the slot is filled, so the newest note is at (s_backdrop_notes - 1) %
    // kPsxWsBackdropRing.
    ++s_backdrop_notes;
}

// The ring is returned in storage order, not by age. While total is below kPsxWsBackdropRing, only
// the first total entries have been written; beyond that, the oldest entry is at total %
// kPsxWsBackdropRing. The pointer refers to the live ring, so later notes change what it shows.
const PsxWsBackdropNote* psx_ws_backdrop_ring(uint64_t* total) {
    if (total != nullptr) *total = s_backdrop_notes;
    return s_backdrop_ring;
}

// ---------------------------------------------------------------------------------------------
// 8. GTE hooks

static uint64_t s_gte_projections = 0;

// Adds count rather than one per call, so a single call can record several projections. The total
// is never reset here; callers wanting a rate have to take differences.
void psx_ws_note_gte_project(uint32_t count) { s_gte_projections += count; }
uint64_t psx_ws_gte_projection_count(void) { return s_gte_projections; }
void gpu_ws_note_gte_sxy(int, int) {}
// Kept here rather than with the GPU side so that the GTE's objects need none of the GPU's.
int gpu_ws_present_native_43(void) { return 0; }
int gpu_ws_precise_nclip_enabled(void) { return 0; }

}  // extern "C"
