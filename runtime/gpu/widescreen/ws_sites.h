// ws_sites.h — the code-site tables behind widescreen.h as the engine's evaluators read them: the
// keyed records (found by masked PC and instruction word, first match in the given order), the
// plain-list search, and the interpreter gate that every table change refreshes.
//
// The setters and plain lookups themselves are declared in widescreen.h. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr uint32_t kWsPhysicalMask = 0x1FFFFFFFu;

struct WsMaskedRejectSite {
    uint32_t pc, key, mask;
};
struct WsPackedXSite {
    uint32_t pc, key;
};
struct WsCullKeepSite {
    uint32_t pc, key, keep;
};
struct WsCullScaleSite {
    uint32_t pc, key, second, half;
};

const WsMaskedRejectSite* ws_find_masked_reject_site(uint32_t pc, uint32_t key);
const WsPackedXSite* ws_find_packed_x_site(uint32_t pc, uint32_t key);
const WsCullKeepSite* ws_find_cull_keep_site(uint32_t pc, uint32_t key);
const WsCullScaleSite* ws_find_cull_scale_site(uint32_t pc, uint32_t key);
int ws_find_angle_site(uint32_t pc, uint32_t key);

// Binary search of a sorted plain list for pc & 0x1FFFFFFF.
int ws_plain_lookup(const uint32_t* pcs, int count, uint32_t pc);
// Recomputes the interpreter's gate (g_psx_ws_interp_sites and its pages) from every table.
void ws_sites_refresh_interp_gate(void);

// Kept by the evaluators, read by the gate: the aspect-cone site PCs; and what the angle setter
// resets.
int ws_aspect_cone_site_count(void);
uint32_t ws_aspect_cone_site_pc(int i);
void ws_angle_stats_reset(void);
// The automatic backdrop hooks are on (gpu_ws_set_auto_hooks).
int ws_auto_backdrop_enabled(void);
// Kept by the backdrop code, read by the gate.
int ws_backdrop_site_count(void);
uint32_t ws_backdrop_site_pc(int i);

}  // extern "C"
