// mod_immediate.cpp — the mod immediate-operand site table and its 64 selectors (see mod_immediate.h).
#include "runtime/core/mod_immediate.h"

#include <cstdio>
#include <cstdlib>

// Swaps the low 16 bits of listed instruction words according to one selector per group. Sites are
// filtered, masked and sorted when set, which lets the patch lookup use a binary search; selectors
// change only inside the activation window and are cleared at each session start, while the sites
// stay. Changes to either side recompute the live flag, so it must be refreshed wherever sites or
// selectors are written.
int g_psx_mod_immediate_live = 0;

namespace {

// Drops the segment bits, so 0x80012340 and 0xA0012340 both look up 0x00012340.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// The first s_imm_site_count entries are sorted by masked address, then expected word; the lookup
// depends on it.
VudEdeImmediateSite s_imm_sites[kVudEdeImmediateMaxSites];
int s_imm_site_count = 0;
uint8_t s_selector[kVudEdeImmediateGroups];
int s_online = 0;
int s_activating = 0;
// Stays set until a reset or a new session, even if later selections succeed.
int s_rejected_online = 0;

void update_live() {
    bool any = false;
    for (uint8_t s : s_selector) any = any || s != 0;
    g_psx_mod_immediate_live = (any && s_imm_site_count > 0) ? 1 : 0;
}

void clear_selectors() {
    for (uint8_t& s : s_selector) s = 0;
    g_psx_mod_immediate_live = 0;
}

// Compares instead of subtracting, since an unsigned difference can wrap and give the wrong sign.
int compare_u32(uint32_t x, uint32_t y) { return x < y ? -1 : (x > y ? 1 : 0); }

// Masked address first, then the expected word, both unsigned.
int compare_sites(const void* a, const void* b) {
    const auto* x = static_cast<const VudEdeImmediateSite*>(a);
    const auto* y = static_cast<const VudEdeImmediateSite*>(b);
    const int by_address = compare_u32(x->address, y->address);
    return by_address != 0 ? by_address : compare_u32(x->expected, y->expected);
}

}  // namespace

extern "C" {

int psx_mod_immediate_set_sites(const VudEdeImmediateSite* sites, int count) {
    if (sites == nullptr || count < 0) count = 0;
    // The cut comes before the filter, so skipped records among the first 4096 still use up
    // places.
    if (count > kVudEdeImmediateMaxSites) {
        std::fprintf(stderr, "vessik: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n", count,
                     kVudEdeImmediateMaxSites);
        count = kVudEdeImmediateMaxSites;
    }
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const VudEdeImmediateSite& in = sites[i];
        if (in.group >= kVudEdeImmediateGroups || in.value_count < 1 || in.value_count > kVudEdeImmediateMaxValues) {
            continue;
        }
        s_imm_sites[kept] = in;
        s_imm_sites[kept].address &= kPhysicalMask;
        ++kept;
    }
    s_imm_site_count = kept;
    if (kept > 1) std::qsort(s_imm_sites, static_cast<size_t>(kept), sizeof s_imm_sites[0], compare_sites);
    update_live();
    return kept;
}

int psx_mod_immediate_site_count(void) { return s_imm_site_count; }

int psx_mod_immediate_select(uint32_t group) { return group < kVudEdeImmediateGroups ? s_selector[group] : 0; }

int psx_mod_immediate_selector(uint32_t group) { return psx_mod_immediate_select(group); }

void psx_mod_immediate_reset(void) {
    s_rejected_online = 0;
    s_online = 0;
    s_activating = 0;
    clear_selectors();
}

int psx_mod_immediate_begin_session(int online) {
    s_rejected_online = 0;
    // Closes the activation window, so begin_activation has to come after this call.
    s_activating = 0;
    clear_selectors();
    s_online = online != 0 ? 1 : 0;
    return s_online;
}

void psx_mod_immediate_begin_activation(void) { s_activating = 1; }
void psx_mod_immediate_end_activation(void) { s_activating = 0; }
int psx_mod_immediate_session_valid(void) { return s_rejected_online ? 0 : 1; }

int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector) {
    if (group >= kVudEdeImmediateGroups || selector > kVudEdeImmediateMaxValues || !s_activating) return 0;
    // Clearing with 0 is allowed online. The range and window checks come first, so a call they
    // refuse does not invalidate the session.
    if (s_online && selector != 0) {
        s_rejected_online = 1;
        return 0;
    }
    s_selector[group] = static_cast<uint8_t>(selector);
    update_live();
    // The selector is stored even when this returns 0 for an empty site table.
    return s_imm_site_count > 0 ? 1 : 0;
}

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word) {
    const uint32_t key = pc & kPhysicalMask;
    // Finds the first site at or above the key; several sites may share an address with different
    // expected words.
    int lo = 0, hi = s_imm_site_count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (s_imm_sites[mid].address < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    for (int i = lo; i < s_imm_site_count && s_imm_sites[i].address == key; ++i) {
        const VudEdeImmediateSite& site = s_imm_sites[i];
        // Another word at this address is not the listed instruction, so it must run unchanged.
        if (site.expected != word) continue;
        const uint32_t s = s_selector[site.group];
        // A selector may exceed this site's own value count, as groups can mix sites with fewer
        // values; the word then stays as it is.
        if (s == 0 || s > site.value_count) return word;
        // Selectors count from 1: with word 0x24020005, selector 2 and values[1] = 0x0010, the
        // result is 0x24020010.
        return (word & 0xFFFF0000u) | site.values[s - 1];
    }
    return word;
}

}  // extern "C"
