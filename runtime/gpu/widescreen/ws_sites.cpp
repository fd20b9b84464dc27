// ws_sites.cpp — the widescreen engine's code-site tables (see widescreen.h and ws_sites.h): plain
// lists held sorted without repeats and binary-searched, keyed records kept in the given order and
// matched on masked PC and instruction word (so a replaced overlay never fires an old site), the
// cull immediates and automatic cull detection, and the interpreter gate.
//
// Index:
//   1. state
//   2. plain site lists
//   3. keyed site tables
//   4. immediates and switches
//   5. automatic cull detection
#include "runtime/gpu/widescreen/ws_sites.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "psx_ws_site_scan.h"
#include "runtime/gpu/widescreen/widescreen.h"

namespace {

// ---------------------------------------------------------------------------------------------
// 1. State

constexpr uint32_t kPhysicalMask = kWsPhysicalMask;

// The first `count` entries are masked, ascending and free of repeats, which the binary search in
// ws_plain_lookup depends on. Fill a list through store(), which establishes that order and
// refreshes the gate.
struct PlainList {
    uint32_t pcs[kPsxWsSiteCap];
    int count;
};

PlainList s_bias, s_bias_lower, s_slti, s_slti_lower, s_range, s_screen_x, s_negsub, s_vxrange, s_depth, s_plane_nx,
    s_xclip_load, s_bltz, s_bgez, s_branch_keep, s_clip_edge_x_load, s_sxy_read;

// Unlike the plain lists this one keeps the caller's order and any repeats, so it has to be
// searched linearly.
uint32_t s_local_viewport_pcs[kPsxWsLocalViewportCap];
int s_local_viewport_count = 0;

// The member names matter: find_keyed reads `pc` and `key` from whatever record type it is given.
// Here `key` holds the instruction word expected at `pc`.
struct AngleSite {
    uint32_t pc, key;
};
// One screen-XY cull: three or four instructions, with address, expected word and register number
// at the same index in the parallel arrays, plus one guard instruction that must also be in memory
// before the record applies.
struct SxyCullSite {
    uint32_t count;
    uint32_t pcs[4], words[4], regs[4];
    uint32_t guard_pc, guard_word;
};

WsMaskedRejectSite s_masked_reject[kPsxWsSiteCap];
int s_masked_reject_count = 0;
WsPackedXSite s_packed_x[kPsxWsSiteCap];
int s_packed_x_count = 0;
WsCullKeepSite s_keep[kPsxWsSiteCap];
int s_keep_count = 0;
WsCullScaleSite s_scale[kPsxWsSiteCap];
int s_scale_count = 0;
AngleSite s_angle[kPsxWsSiteCap];
int s_angle_count = 0;
// Two parallel arrays in place of a record: the address at index i counts only together with the
// expected word at index i.
uint32_t ws_signed_bound_addr[kPsxWsSmallSiteCap];
uint32_t ws_signed_bound_expected[kPsxWsSmallSiteCap];
int s_signed_bound_count = 0;
SxyCullSite s_sxy[kPsxWsSmallSiteCap];
}  // namespace
// The anonymous namespace is closed around this definition because a name inside it would be a
// different, file-local variable and not the one the header declares.
int g_psx_ws_sxy_cull_n = 0; // declared with C linkage in the header
namespace {

// Only the first ws_cull_w_n entries are meaningful. The two scan defaults apply until
// gpu_ws_set_cull_imms replaces them, and the height list below works the same way.
uint32_t ws_cull_w_imms[kPsxWsImmCap] = {psx_ws_scan::kDefaultWidthImms[0], psx_ws_scan::kDefaultWidthImms[1]};
int ws_cull_w_n = 2;
uint32_t ws_cull_h_imms[kPsxWsImmCap] = {psx_ws_scan::kDefaultHeightImms[0], psx_ws_scan::kDefaultHeightImms[1]};
int ws_cull_h_n = 2;
// The width and height immediates of the automatic cull scans.
psx_ws_scan::Immediates engine_imms() { return {ws_cull_w_imms, ws_cull_w_n, ws_cull_h_imms, ws_cull_h_n}; }
// Held as exactly 0 or 1, so it can be returned directly as an answer and combined with the site
// counts by OR.
int ws_auto_cull_on_cfg = 0;
int ws_auto_backdrop_on_cfg = 0;
int ws_clip_edge_width = 320;
int ws_sxy_read_width = 320;

// Brings a caller's count into 0..cap, so a negative count becomes an empty table and an excessive
// one keeps its leading entries.
int clamp_count(int n, int cap) { return n < 0 ? 0 : (n > cap ? cap : n); }

// The tables that list each PC (psx_ws_site_kinds, widescreen.h), rebuilt with the interpreter gate.
constexpr uint32_t kKindSlots = 1u << kPsxWsKindSlotBits;

// Open addressing with linear probing: start at the PC's hash slot and step forward, wrapping at
// the end, until a free slot or the same PC turns up. A PC in several tables gets one slot with
// the kind bits merged. The loop has no other exit, so the distinct PCs must stay fewer than the
// slots, and `kind` must not be 0 because zero kinds marks a free slot.
void kinds_add(uint32_t pc, uint32_t kind) {
    const uint32_t masked = pc & kWsPhysicalMask;
    for (uint32_t i = psx_ws_kind_slot_of(masked);; i = (i + 1) & (kKindSlots - 1)) {
        PsxWsKindSlot& slot = g_psx_ws_kind_slots[i];
        if (slot.kinds == 0 || slot.pc == masked) {
            slot.pc = masked;
            slot.kinds |= kind;
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// 2. Plain site lists

int cmp_u32(const void* a, const void* b) {
    // Compared instead of subtracted, since an unsigned difference converted to int can have the
    // wrong sign.
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool in_list(const PlainList& list, uint32_t pc) { return ws_plain_lookup(list.pcs, list.count, pc) != 0; }

// Replaces the whole list and rebuilds the gate at once, so the lookup tables never lag behind the
// list. The result is the count after capping and removing repeats, which can be smaller than `n`.
int store(PlainList& list, const uint32_t* pcs, int n, const char* name) {
    list.count = ws_explicit_store(list.pcs, pcs, n, name);
    ws_sites_refresh_interp_gate();
    return list.count;
}

// Returns the first record that matches both masked PC and instruction word, so with duplicates
// the earlier one wins. The pointer refers to the static table itself, and the next setter call
// for that table overwrites what it points to.
template <typename Record>
const Record* find_keyed(const Record* records, int count, uint32_t pc, uint32_t key) {
    const uint32_t masked = pc & kPhysicalMask;
    for (int i = 0; i < count; ++i) {
        if (records[i].pc == masked && records[i].key == key) return &records[i];
    }
    return nullptr;
}

}  // namespace

extern "C" {

PsxWsKindSlot g_psx_ws_kind_slots[1u << kPsxWsKindSlotBits] = {};

// Lower-bound search over masked, ascending addresses. With {0x10, 0x20, 0x30} and key 0x20, the
// middle entry sets hi to 1, then 0x10 is too small and sets lo to 1, where the entry equals the
// key. The caller's array must already be masked, because only `pc` is masked here.
int ws_plain_lookup(const uint32_t* pcs, int count, uint32_t pc) {
    const uint32_t key = pc & kPhysicalMask;
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (pcs[mid] < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // When the key is above every entry, or the list is empty, lo equals count; testing that first
    // keeps the read inside the list.
    return lo < count && pcs[lo] == key;
}

// Rebuilds everything the interpreter consults before asking about single sites: the overall flag,
// the page bitmap, the kind slots and the everywhere flag. It starts from nothing each time, so it
// must run after any change to a table or to the automatic switches; the setters here that change
// either one end by calling it.
void ws_sites_refresh_interp_gate(void) {
    const PlainList* lists[] = {&s_bias,     &s_bias_lower, &s_slti,  &s_slti_lower,  &s_range,       &s_screen_x,
                                &s_negsub,   &s_vxrange,    &s_depth, &s_plane_nx,    &s_xclip_load,  &s_bltz,
                                &s_bgez,     &s_branch_keep, &s_clip_edge_x_load, &s_sxy_read};
    // OR is enough because only zero versus nonzero matters: counts of 4 and 2 give 6, which is
    // simply true.
    int any = ws_auto_cull_on_cfg | ws_auto_backdrop_on_cfg;
    for (const PlainList* list : lists) any |= list->count;
    // The aspect cone and backdrop tables are reached through accessor functions, so a change to
    // them reaches the gate only at the next call of this function.
    any |= s_local_viewport_count | s_masked_reject_count | s_packed_x_count | s_keep_count | s_scale_count |
           s_angle_count | s_signed_bound_count | g_psx_ws_sxy_cull_n | ws_aspect_cone_site_count() |
           ws_backdrop_site_count();
    g_psx_ws_interp_sites = any != 0;

    // The pages of every listed site, and the tables listing each PC (the lists above are in the
    // order of their kind bits).
    std::fill(std::begin(g_psx_ws_site_pages), std::end(g_psx_ws_site_pages), 0u);
    // Slots only ever gain bits in kinds_add, so without this clearing a site removed from its
    // table would still be reported.
    std::fill(std::begin(g_psx_ws_kind_slots), std::end(g_psx_ws_kind_slots), PsxWsKindSlot{});
    auto mark = [](uint32_t pc, uint32_t kind) {
        // One bit per 4 KB page, 2048 pages in all. Address 0x00012340 is page 18, which is bit 18
        // of word 0. Addresses 8 MB apart share a bit, so a set bit means that a site may be
        // there, not that one is.
        const uint32_t page = ((pc & kPhysicalMask) >> 12) & 2047;
        g_psx_ws_site_pages[page >> 5] |= 1u << (page & 31);
        // Kind 0 marks the page only. The screen-XY records use it: they have no kind bit, and
        // adding 0 would claim a slot that still looks free.
        if (kind != 0) kinds_add(pc, kind);
    };
    // The loop below gives list number i the bit kWsSiteBias << i, so the order of `lists` must
    // follow the order of the kind constants. The assertion ties down the number of lists and the
    // first and last bits; when adding or moving a list, check the ones in between by hand.
    static_assert(sizeof lists / sizeof lists[0] == 16 && (kWsSiteBias << 15) == kWsSiteSxyRead);
    uint32_t bit = kWsSiteBias;
    for (const PlainList* list : lists) {
        for (int i = 0; i < list->count; ++i) mark(list->pcs[i], bit);
        bit <<= 1;
    }
    for (int i = 0; i < s_local_viewport_count; ++i) mark(s_local_viewport_pcs[i], kWsSiteLocalViewportWidth);
    for (int i = 0; i < s_masked_reject_count; ++i) mark(s_masked_reject[i].pc, kWsSiteMaskedReject);
    for (int i = 0; i < s_packed_x_count; ++i) mark(s_packed_x[i].pc, kWsSitePackedX);
    for (int i = 0; i < s_keep_count; ++i) mark(s_keep[i].pc, kWsSiteCullKeep);
    for (int i = 0; i < s_scale_count; ++i) mark(s_scale[i].pc, kWsSiteCullScale);
    for (int i = 0; i < s_angle_count; ++i) mark(s_angle[i].pc, kWsSiteAngle);
    for (int i = 0; i < s_signed_bound_count; ++i) mark(ws_signed_bound_addr[i], kWsSiteSignedBound);
    // Screen-XY cull records are scanned by their own count.
    for (int i = 0; i < g_psx_ws_sxy_cull_n; ++i)
        for (uint32_t k = 0; k < s_sxy[i].count && k < 4; ++k) mark(s_sxy[i].pcs[k], 0);
    for (int i = 0; i < ws_aspect_cone_site_count(); ++i) mark(ws_aspect_cone_site_pc(i), kWsSiteAspectCone);
    for (int i = 0; i < ws_backdrop_site_count(); ++i) mark(ws_backdrop_site_pc(i), kWsSiteBackdrop);
    // Automatic cull detection answers wherever its scans find a cull, backdrop rewriting wherever
    // its classifier finds the scroll computation. Rewriting comes and goes with the picture (the
    // backdrop step asks whether it is on), so its detection being configured is what counts here.
    g_psx_ws_interp_everywhere = ws_auto_cull_on_cfg != 0 || ws_auto_backdrop_on_cfg != 0;
}

// Turns a caller's list into the form ws_plain_lookup needs and returns how many entries remain.
// `items` must have room for kPsxWsSiteCap entries. A null list or a count of 0 or less returns 0,
// which empties the table when the caller stores that count.
int ws_explicit_store(uint32_t* items, const uint32_t* values, int count, const char* name) {
    if (values == nullptr || count <= 0) return 0;
    if (count > kPsxWsSiteCap) {
        std::fprintf(stderr,
                     "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla in "
                     "interpreted code\n",
                     name, count, kPsxWsSiteCap);
        // The cut comes before the sort, so the sites that survive are the first ones in the
        // caller's order, not the lowest addresses.
        count = kPsxWsSiteCap;
    }
    // Masking comes before sorting so that two addresses differing only in bits outside the mask
    // become equal neighbours and are merged below.
    for (int i = 0; i < count; ++i) items[i] = values[i] & kPhysicalMask;
    std::qsort(items, static_cast<size_t>(count), sizeof items[0], cmp_u32);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        // Compacts in place: {4, 8, 8, 12} becomes {4, 8, 12} and returns 3. `kept` never passes
        // `i`, so no unread entry is overwritten.
        if (kept == 0 || items[kept - 1] != items[i]) items[kept++] = items[i];
    }
    return kept;
}

// This query and the ones after it, down to the xclip load query, match on the masked PC alone.
// They take no instruction word, so unlike the keyed tables they cannot tell whether the code at
// that address has changed.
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

int psx_ws_is_local_viewport_width_site(uint32_t pc) {
    const uint32_t key = pc & kPhysicalMask;
    for (int i = 0; i < s_local_viewport_count; ++i) {
        if (s_local_viewport_pcs[i] == key) return 1;
    }
    return 0;
}

// Replaces all three lists, so passing null for one empties it instead of keeping its old sites.
// Only the number of range sites kept is returned.
int gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti, int slti_count,
                                   const uint32_t* range, int range_count) {
    store(s_bias, bias, bias_count, "bias_sites");
    store(s_slti, slti, slti_count, "slti_sites");
    return store(s_range, range, range_count, "range_sites");
}

// Works like the explicit setter above: each list is replaced, null empties it, and the result is
// the number of keep sites alone.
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

int gpu_ws_set_clip_edge_x_load_sites(const uint32_t* pcs, int n, int width) {
    store(s_clip_edge_x_load, pcs, n, "clip_edge_x_load_sites");
    // A width of 0 selects 320; other values are taken as given. The width is no part of the gate,
    // so setting it after the refresh in store() does no harm.
    ws_clip_edge_width = width == 0 ? 320 : width;
    return 320;
}

int gpu_ws_set_sxy_read_sites(const uint32_t* pcs, int n, int width) {
    store(s_sxy_read, pcs, n, "sxy_read_sites");
    ws_sxy_read_width = width == 0 ? 320 : width;
    return 320;
}

int gpu_ws_set_local_viewport_width_sites(const uint32_t* pcs, int n) {
    // The null test comes first, so a missing array gives an empty table whatever count is passed.
    s_local_viewport_count = pcs == nullptr ? 0 : clamp_count(n, kPsxWsLocalViewportCap);
    for (int i = 0; i < s_local_viewport_count; ++i) s_local_viewport_pcs[i] = pcs[i] & kPhysicalMask;
    ws_sites_refresh_interp_gate();
    return s_local_viewport_count;
}

// ---------------------------------------------------------------------------------------------
// 3. Keyed site tables (kept in the given order, searched linearly)

void gpu_ws_set_masked_reject_sites(const uint32_t* pcs, const uint32_t* words, const uint32_t* masks, int n) {
    // The casts let one comparison catch both ends, since -1 becomes 4294967295. A bad count stops
    // the program here, whereas the setters below clamp it, and it does so even when the arrays
    // are null.
    if (static_cast<unsigned>(n) > static_cast<unsigned>(kPsxWsSiteCap)) {
        std::fprintf(stderr, "vessik: invalid masked reject site count %d\n", n);
        std::abort();
    }
    // If one of the three arrays is missing the table ends up empty, because a record without its
    // word or mask could not be matched or applied.
    s_masked_reject_count = (pcs && words && masks) ? n : 0;
    for (int i = 0; i < s_masked_reject_count; ++i) s_masked_reject[i] = {pcs[i] & kPhysicalMask, words[i], masks[i]};
    ws_sites_refresh_interp_gate();
}

void gpu_ws_set_packed_x_sites(const uint32_t* pcs, const uint32_t* words, int n) {
    s_packed_x_count = (pcs && words) ? clamp_count(n, kPsxWsSiteCap) : 0;
    for (int i = 0; i < s_packed_x_count; ++i) s_packed_x[i] = {pcs[i] & kPhysicalMask, words[i]};
    ws_sites_refresh_interp_gate();
}

void gpu_ws_set_cull_keep_sites(const uint32_t* pcs, const uint32_t* words, const uint32_t* results, int n) {
    s_keep_count = (pcs && words && results) ? clamp_count(n, kPsxWsSiteCap) : 0;
    // The result is reduced to 0 or 1, so a given 5 is stored as 1.
    for (int i = 0; i < s_keep_count; ++i) s_keep[i] = {pcs[i] & kPhysicalMask, words[i], results[i] != 0 ? 1u : 0u};
    ws_sites_refresh_interp_gate();
}

void gpu_ws_set_cull_scale_sites(const uint32_t* pcs, const uint32_t* words, const uint32_t* operands,
                                 const uint32_t* half_extents, int n) {
    s_scale_count = (pcs && words && operands && half_extents) ? clamp_count(n, kPsxWsSiteCap) : 0;
    for (int i = 0; i < s_scale_count; ++i) {
        // The operand choice is reduced to 0 or 1, while the half extent is stored exactly as
        // passed.
        s_scale[i] = {pcs[i] & kPhysicalMask, words[i], operands[i] != 0 ? 1u : 0u, half_extents[i]};
    }
    ws_sites_refresh_interp_gate();
}

void gpu_ws_set_angle_sites(const uint32_t* pcs, const uint32_t* words, int n) {
    s_angle_count = (pcs && words) ? clamp_count(n, kPsxWsSiteCap) : 0;
    for (int i = 0; i < s_angle_count; ++i) s_angle[i] = {pcs[i] & kPhysicalMask, words[i]};
    // The statistics start over with each new list, including an empty one, so they do not mix
    // sites from two lists.
    ws_angle_stats_reset();
    ws_sites_refresh_interp_gate();
}

int gpu_ws_set_signed_x_bound_sites(const uint32_t* pcs, const uint32_t* words, int n) {
    s_signed_bound_count = (pcs && words) ? clamp_count(n, kPsxWsSmallSiteCap) : 0;
    for (int i = 0; i < s_signed_bound_count; ++i) {
        ws_signed_bound_addr[i] = pcs[i] & kPhysicalMask;
        ws_signed_bound_expected[i] = words[i];
    }
    ws_sites_refresh_interp_gate();
    return s_signed_bound_count;
}

// The per-vertex arrays are flat with a stride of four, even for records of three. Record 2 with a
// count of 3 reads indices 8, 9 and 10 and skips 11.
void gpu_ws_set_sxy_cull_sites(const uint32_t* counts, const uint32_t* pcs4, const uint32_t* words4,
                               const uint32_t* regs4, const uint32_t* guard_pcs, const uint32_t* guard_words, int n) {
    int kept = 0;
    const bool given = counts && pcs4 && words4 && regs4 && guard_pcs && guard_words;
    // `given` is part of the loop condition, so if one array is missing the loop does not run and
    // the table becomes empty.
    for (int i = 0; given && i < clamp_count(n, kPsxWsSmallSiteCap); ++i) {
        // Records with another count are dropped without leaving a gap: `kept` advances only for
        // accepted ones, so stored positions can differ from the caller's indices.
        if (counts[i] != 3 && counts[i] != 4) continue;
        SxyCullSite& s = s_sxy[kept++];
        // Table entries are reused between calls; clearing keeps a fourth vertex of an earlier
        // record from lingering behind a new record of three.
        s = {};
        s.count = counts[i];
        for (uint32_t k = 0; k < s.count; ++k) {
            s.pcs[k] = pcs4[4 * i + k] & kPhysicalMask;
            s.words[k] = words4[4 * i + k];
            // Five bits cover the register numbers 0 to 31.
            s.regs[k] = regs4[4 * i + k] & 0x1F;
        }
        s.guard_pc = guard_pcs[i] & kPhysicalMask;
        s.guard_word = guard_words[i];
    }
    g_psx_ws_sxy_cull_n = kept;
    ws_sites_refresh_interp_gate();
}

const WsMaskedRejectSite* ws_find_masked_reject_site(uint32_t pc, uint32_t key) {
    return find_keyed(s_masked_reject, s_masked_reject_count, pc, key);
}
const WsPackedXSite* ws_find_packed_x_site(uint32_t pc, uint32_t key) {
    return find_keyed(s_packed_x, s_packed_x_count, pc, key);
}
const WsCullKeepSite* ws_find_cull_keep_site(uint32_t pc, uint32_t key) { return find_keyed(s_keep, s_keep_count, pc, key); }
const WsCullScaleSite* ws_find_cull_scale_site(uint32_t pc, uint32_t key) {
    return find_keyed(s_scale, s_scale_count, pc, key);
}
// An angle record has nothing beyond its address and word, so the answer is plain yes or no where
// the finders above return the record.
int ws_find_angle_site(uint32_t pc, uint32_t key) { return find_keyed(s_angle, s_angle_count, pc, key) != nullptr; }

int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) {
    const uint32_t key = pc & kPhysicalMask;
    for (int i = 0; i < s_signed_bound_count; ++i) {
        if (ws_signed_bound_addr[i] == key && ws_signed_bound_expected[i] == word) return 1;
    }
    return 0;
}

// Finds the record holding this instruction, then confirms through `read` that its guard and its
// other instructions are still in memory, and returns the register recorded for the matched one. 0
// means no record applied, so a stored register 0 cannot be told apart from that. `read` is called
// only after address and word have matched, which keeps the common miss cheap.
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read)(uint32_t address)) {
    const uint32_t key = pc & kPhysicalMask;
    for (int i = 0; i < g_psx_ws_sxy_cull_n; ++i) {
        const SxyCullSite& s = s_sxy[i];
        for (uint32_t k = 0; k < s.count; ++k) {
            if (s.pcs[k] != key || s.words[k] != word) continue;
            bool verified = read(s.guard_pc) == s.guard_word;
            // Entry k is not read again because `word` was already compared with it. The loop
            // stops at the first mismatch.
            for (uint32_t j = 0; verified && j < s.count; ++j) verified = j == k || read(s.pcs[j]) == s.words[j];
            if (verified) return s.regs[k];
            break; // this record failed its check: try the next one
        }
    }
    return 0;
}

int32_t psx_ws_sxy_read_width(void) { return ws_sxy_read_width; }
int32_t psx_ws_clip_edge_width(void) { return ws_clip_edge_width; }

// ---------------------------------------------------------------------------------------------
// 4. Immediates and switches

void gpu_ws_set_cull_imms(const uint32_t* w, int nw, const uint32_t* h, int nh) {
    if (w != nullptr && nw > 0) {
        ws_cull_w_n = clamp_count(nw, kPsxWsImmCap);
        std::copy(w, w + ws_cull_w_n, ws_cull_w_imms);
    }
    if (h != nullptr && nh > 0) {
        ws_cull_h_n = clamp_count(nh, kPsxWsImmCap);
        std::copy(h, h + ws_cull_h_n, ws_cull_h_imms);
    }
}

// Either switch makes g_psx_ws_interp_everywhere true, since the scans can find a match at
// addresses no table lists. The refresh is what puts that into effect, and what takes it back when
// both are turned off.
void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop) {
    ws_auto_cull_on_cfg = auto_screen_x != 0;
    ws_auto_backdrop_on_cfg = auto_backdrop != 0;
    ws_sites_refresh_interp_gate();
}

int ws_auto_backdrop_enabled(void) { return ws_auto_backdrop_on_cfg; }

// ---------------------------------------------------------------------------------------------
// 5. Automatic cull detection

int psx_ws_auto_cull_on(void) { return ws_auto_cull_on_cfg; }

// This and the scan wrappers below build the immediates view at each call, so a change made by
// gpu_ws_set_cull_imms applies from the next query.
int psx_ws_is_cull_w_imm(uint32_t imm) { return engine_imms().is_width(imm) ? 1 : 0; }

int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
    return psx_ws_scan::func_has_screen_cull(words, count, engine_imms()) ? 1 : 0;
}

int psx_ws_cull_bltz_at(const uint32_t* words, int count, int i) {
    return psx_ws_scan::cull_bltz_at(words, count, i, engine_imms()) ? 1 : 0;
}

}  // extern "C"
