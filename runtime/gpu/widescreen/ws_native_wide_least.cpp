// ws_native_wide_least.cpp — LEAST FORM of backdrop rewriting at game code sites and of the
// engine's debug block (widescreen.h, ws_present.h), until backdrop detection and diagnostics are
// written: backdrop sites stored and the backdrop ring kept, but backdrop rewriting never active, and
// an empty debug block.

#include "runtime/core/interp_widescreen_sites.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_present.h"
#include "runtime/gpu/widescreen/ws_sites.h"

namespace {

uint32_t s_backdrop_pcs[kPsxWsSiteCap];
int s_backdrop_count = 0;
PsxWsBackdropNote s_backdrop_ring[kPsxWsBackdropRing];
uint64_t s_backdrop_notes = 0;

}  // namespace

extern "C" {

void gpu_ws_get_debug(GpuWsDebug* out) {
    if (out) *out = GpuWsDebug{};
}

// --- Backdrop ------------------------------------------------------------------------------------

int psx_ws_set_backdrop_sites(const uint32_t* pcs, int n) {
    s_backdrop_count = ws_explicit_store(s_backdrop_pcs, pcs, n, "backdrop_x_sites");
    ws_sites_refresh_interp_gate();
    return s_backdrop_count;
}

int psx_ws_is_backdrop_site(uint32_t pc) { return ws_plain_lookup(s_backdrop_pcs, s_backdrop_count, pc); }
int ws_backdrop_site_count(void) { return s_backdrop_count; }
uint32_t ws_backdrop_site_pc(int i) { return s_backdrop_pcs[i]; }

int32_t psx_ws_backdrop_x(int16_t v) { return v; }

// Backdrop rewriting needs the native-wide backdrop detection that drives it.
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
    ++s_backdrop_notes;
}

const PsxWsBackdropNote* psx_ws_backdrop_ring(uint64_t* total) {
    if (total != nullptr) *total = s_backdrop_notes;
    return s_backdrop_ring;
}

}  // extern "C"
