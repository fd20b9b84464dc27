// draw_distance.cpp — the draw-distance clamp site table and switch (see draw_distance.h).
#include "runtime/core/draw_distance.h"

#include <cstdio>
#include <cstdlib>

int g_psx_draw_distance_clamp = 0;
// The switch combined with the presence of sites; update_live recomputes it whenever either
// changes.
int g_psx_draw_distance_clamp_live = 0;

namespace {

// Drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// The first s_site_count entries are valid and sorted by masked address.
PsxDrawDistanceClampSite s_sites[kPsxDrawDistanceMaxSites];
int s_site_count = 0;

void update_live() { g_psx_draw_distance_clamp_live = (g_psx_draw_distance_clamp != 0 && s_site_count > 0) ? 1 : 0; }

// Orders by the first word of the record, the masked address, as unsigned.
int compare_sites(const void* a, const void* b) {
    const uint32_t x = static_cast<const PsxDrawDistanceClampSite*>(a)->address;
    const uint32_t y = static_cast<const PsxDrawDistanceClampSite*>(b)->address;
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

extern "C" {

// Replaces the whole table and returns the number of sites kept; a null list or negative count
// empties it.
int psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* sites, int count) {
    if (sites == nullptr || count < 0) count = 0;
    if (count > kPsxDrawDistanceMaxSites) {
        std::fprintf(stderr, "vessik: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count,
                     kPsxDrawDistanceMaxSites);
        // Cut before sorting, so the sites listed first survive, not those with the lowest
        // addresses.
        count = kPsxDrawDistanceMaxSites;
    }
    for (int i = 0; i < count; ++i) {
        s_sites[i] = sites[i];
        s_sites[i].address &= kPhysicalMask;
    }
    s_site_count = count;
    if (count > 1) std::qsort(s_sites, static_cast<size_t>(count), sizeof s_sites[0], compare_sites);
    update_live();
    return count;
}

int psx_draw_distance_clamp_site_count(void) { return s_site_count; }

// The result points into s_sites, so the next table replacement overwrites what it refers to.
const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
    const uint32_t key = pc & kPhysicalMask;
    int lo = 0, hi = s_site_count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (s_sites[mid].address < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The instruction word must match too, so other code loaded at the same address is not taken
    // for the site.
    if (lo < s_site_count && s_sites[lo].address == key && s_sites[lo].expected == word) return &s_sites[lo];
    return nullptr;
}

// The request is remembered even without sites and takes effect once some are set; the result
// tells whether any exist now.
int psx_mod_set_draw_distance_clamp(int on) {
    g_psx_draw_distance_clamp = on != 0 ? 1 : 0;
    update_live();
    return s_site_count > 0 ? 1 : 0;
}

int psx_mod_draw_distance_clamp_enabled(void) { return g_psx_draw_distance_clamp; }

}  // extern "C"
