// draw_distance.h — the draw-distance clamp sites of game.toml and the mod's clamp switch.
//
// Start-up fills the site table once after game.toml is loaded (`psx_draw_distance_set_clamp_sites`);
// every session start switches the clamp off before mods are activated, and mods switch it on or off
// afterwards (`psx_mod_set_draw_distance_clamp`). The table, the switch and the lookup are the
// interface for code that applies a clamp: a site names the register an ALU instruction reads and
// the largest value that register may hold there. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

// One [[draw_distance.clamp]] entry. The configuration loader keeps `address` as written; the
// table here keeps it masked with 0x1FFFFFFF.
struct PsxDrawDistanceClampSite {
    uint32_t address;
    uint32_t expected; // the instruction word expected at the address
    uint32_t reg;      // general register 1..31 that the instruction reads
    int32_t max;       // the largest value allowed in that register
};

inline constexpr int kPsxDrawDistanceMaxSites = 256;

// The mod's switch (0/1), and 1 exactly when the switch is on and at least one site is loaded.
extern int g_psx_draw_distance_clamp;
extern int g_psx_draw_distance_clamp_live;

// Replaces the table: a null array or a negative count empties it; above 256 sites the first 256
// are kept (with a message). The switch stays as it was. Returns the number kept.
int psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* sites, int count);
int psx_draw_distance_clamp_site_count(void);
// The site at PC (any KSEG alias) whose expected word is `word`, or null.
const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);

// Sets the switch; returns whether any site is loaded, whatever `on` was.
int psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);

}  // extern "C"
