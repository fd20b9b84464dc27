// gpu_pgxp_switches.cpp — the switches that couple the GPU to PGXP precision: texture correction and
// native-wide projection correction (read by the primitive preparation, with its counters), and
// projective rendering during render passes, which the GTE asks about per projection. Kept apart
// from the rest of the GPU so that the GTE's question needs nothing else of it.
#include "runtime/devices/gpu_services.h"
#include "runtime/devices/pgxp_gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/render_pass.h"

uint64_t s_texcorr[5];
int32_t s_texture_correction_enabled = 0;
int32_t s_native_wide_projection_correction = 0;
uint64_t s_native_wide_projection_vertices = 0;

namespace {

int32_t s_render_projective = 0;
int32_t s_render_scope = 0;
PgxpProjectiveScope s_render_pgxp_scope{};

}  // namespace

extern "C" {

int gpu_render_projective_switch(void) { return s_render_projective; }

void psx_mod_set_render_projective(int on) {
    s_render_projective = on != 0;
    pgxp_set_projection_tracking(s_render_projective || s_native_wide_projection_correction);
}

int gpu_render_projective_enabled(void) { return s_render_projective && s_render_scope && g_psx_render_pass_active; }

int gpu_render_projective_begin(void) {
    if (s_render_projective && !s_render_scope && pgxp_projective_scope_begin(&s_render_pgxp_scope)) s_render_scope = 1;
    return 1;
}

void gpu_render_projective_end(void) {
    if (!s_render_scope) return;
    pgxp_projective_scope_end(&s_render_pgxp_scope);
    s_render_scope = 0;
}

}  // extern "C"

namespace {
// The projective pass the GTE asks about, through the devices' record, in place before main runs.
[[maybe_unused]] const bool s_device_services_registered = [] {
    DeviceGpuServices s{};
    s.render_projective_enabled = gpu_render_projective_enabled;
    device_gpu_services_register(&s);
    return true;
}();
}  // namespace
