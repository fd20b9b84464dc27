// gpu_diag.cpp — the GPU's getters for the debug server and its PGXP switches (see gpu_diag.h).
#include "runtime/gpu/gpu_diag.h"

#include "runtime/devices/gpu_services.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp_gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"

namespace {

// T is deduced from both arguments, so the value's type must match the pointer's target exactly
// and a mismatch fails to compile instead of narrowing. That is why the ring stubs below write 0u,
// not 0, through uint32_t pointers.
template <typename T>
void put(T* out, T value) {
    if (out) *out = value;
}

// Here i is the array slot itself, with no wrap. With the counter at 200 the count is clamped to
// 128, so i = 127 yields the last slot and i = 128 yields null.
const GpuUploadRecord* a0_record(int32_t i) {
    const GpuCounters& c = g_gpu_counters;
    return i >= 0 && i < gpu_get_a0_count() ? &c.a0_history[i] : nullptr;
}

const GpuReadRecord* c0_record(int32_t i) {
    const GpuCounters& c = g_gpu_counters;
    if (i < 0 || uint64_t(i) >= gpu_get_c0_count()) return nullptr;
    const uint64_t total = c.c0_history_count_fwd;
    // Until 256 reads have been counted, the oldest record sits in slot 0. After that it sits at
    // total & 255: with total = 300, i = 0 gives slot 44 (the oldest) and i = 255 gives 555 & 255
    // = 43 (the newest).
    const uint64_t slot = total <= 256 ? uint64_t(i) : (total + uint64_t(i)) & 255;
    return &c.c0_history_fwd[slot];
}

// Works the answer out anew from all four conditions, so switching one off cannot stop PGXP while
// another still needs it. The GTE and nclip conditions are sampled only at the moment of the call,
// so a change in either takes effect here at the next call.
void apply_pgxp_rule() {
    pgxp_set_enabled(s_texture_correction_enabled || gte_geometry_correction_enabled() || ws_precise_nclip_enabled() ||
                     s_native_wide_projection_correction);
}

}  // namespace

extern "C" {

// The mask keeps the index within 0..255; an op of 0x1A0 reads the counter of 0xA0.
uint32_t gpu_get_opcode_count(uint32_t op) { return g_gpu_counters.gp0_opcode_count[op & 0xFF]; }
uint64_t gpu_get_gp0_count(void) { return g_gpu_counters.gp0_write_count; }

void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy) {
    const GpuCounters& c = g_gpu_counters;
    put(nop, c.gp0_nop_count);
    put(fill, c.gp0_fill_count);
    put(draw, c.gp0_draw_count);
    put(env, c.gp0_env_count);
    put(copy, c.gp0_copy_count);
}

int32_t gpu_get_a0_count(void) { return g_gpu_counters.a0_history_count < 128 ? g_gpu_counters.a0_history_count : 128; }

bool gpu_get_a0_history(int32_t i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* word0,
                        uint32_t* word1, uint32_t* received) {
    const GpuUploadRecord* r = a0_record(i);
    if (!r) return false;
    put(x, r->x);
    put(y, r->y);
    put(w, r->w);
    put(h, r->h);
    put(word0, r->fw[0]);
    put(word1, r->fw[1]);
    put(received, r->words);
    return true;
}

// Takes the same index as gpu_get_a0_history and gpu_get_a0_src, so one i describes one upload
// across all three.
bool gpu_get_a0_extra(int32_t i, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t stack[10]) {
    const GpuUploadRecord* r = a0_record(i);
    if (!r) return false;
    put(function, r->func);
    put(sp, r->sp);
    put(ra, r->ra);
    put(s1, r->s1);
    // A non-null stack must have room for ten words, since all ten are copied.
    if (stack)
        for (int k = 0; k < 10; ++k) stack[k] = r->stk[k];
    return true;
}

bool gpu_get_a0_src(int32_t i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame) {
    const GpuUploadRecord* r = a0_record(i);
    if (!r) return false;
    put(s2, r->s2);
    put(a0, r->a0);
    put(a1, r->a1);
    put(frame, r->frame);
    return true;
}

// Not clamped, unlike the count below: a total of 300 with a count of 256 means the 44 oldest
// reads have been overwritten.
uint64_t gpu_get_c0_total(void) { return g_gpu_counters.c0_history_count_fwd; }
uint64_t gpu_get_c0_count(void) {
    const uint64_t total = g_gpu_counters.c0_history_count_fwd;
    return total < 256 ? total : 256;
}

// Once the ring is full, each new read shifts the numbering: the record at i = 5 is found at i = 4
// afterwards. A caller walking the history should finish before the guest reads VRAM again.
bool gpu_get_c0_history(int32_t i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* function,
                        uint32_t* sp, uint32_t* s1, uint32_t* word0, uint32_t* word1, uint32_t* words_read) {
    const GpuReadRecord* r = c0_record(i);
    if (!r) return false;
    put(x, r->x);
    put(y, r->y);
    put(w, r->w);
    put(h, r->h);
    put(function, r->func);
    put(sp, r->sp);
    put(s1, r->s1);
    put(word0, r->fw[0]);
    put(word1, r->fw[1]);
    put(words_read, r->reads);
    return true;
}

// Returns 0 when there is no such record, so compare i with gpu_get_c0_count where a frame number
// of 0 matters.
uint32_t gpu_get_c0_frame(int32_t i) {
    const GpuReadRecord* r = c0_record(i);
    return r ? r->frame : 0;
}

// Resetting the count gives up the previous capture, so fetch that one before arming again.
void gpu_arm_shaded_quad_capture(void) {
    sq_cap_armed = 1;
    sq_cap_count = 0;
}

int32_t gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** records) {
    // Hands out the shared buffer itself, not a copy; only the first sq_cap_count records belong
    // to the capture. The cast gives put the same pointer type in both arguments.
    put(records, static_cast<const GpuShadedQuadRecord*>(sq_cap_buf));
    sq_cap_armed = 0;
    return sq_cap_count;
}

void gpu_get_crtc_debug(int32_t* x1, int32_t* x2, int32_t* y1, int32_t* y2, int32_t* hres1, int32_t* hres2) {
    const GpuState& g = g_gpu;
    put(x1, g.h_display_x1);
    put(x2, g.h_display_x2);
    put(y1, g.v_display_y1);
    put(y2, g.v_display_y2);
    put(hres1, g.hres1);
    put(hres2, g.hres2);
}

void gpu_get_draw_area(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, int32_t* offset_x,
                       int32_t* offset_y) {
    const GpuState& g = g_gpu;
    put(left, g.draw_area_left);
    put(top, g.draw_area_top);
    put(right, g.draw_area_right);
    put(bottom, g.draw_area_bottom);
    put(offset_x, g.draw_offset_x);
    put(offset_y, g.draw_offset_y);
}

void gpu_get_drawing_environment(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, int32_t* offset_x,
                                 int32_t* offset_y, int32_t* texpage, int32_t* texture_window) {
    const GpuState& g = g_gpu;
    gpu_get_draw_area(left, top, right, bottom, offset_x, offset_y);
    // Packs the fields at their bit positions: x in 0-3, y in 4, semi-transparency in 5-6, colours
    // in 7-8, then single flags at 9, 11, 12 and 15. For x = 5, y = 1, semi-transparency 2,
    // colours 1 and dither 1, the word is 0x2D5. Only texture_disable is masked; the other fields
    // must already fit their widths or they would spill into their neighbours.
    put(texpage, g.texpage_x | g.texpage_y << 4 | g.semi_transparency << 5 | g.texpage_colors << 7 |
                     g.dither_enabled << 9 | g.set_mask_bit << 11 | g.check_mask_bit << 12 | (g.texture_disable & 1) << 15);
    put(texture_window, g.texture_window_value);
}

// The range test is made on the unsigned values, before the casts, so a negative coordinate
// converted to uint32_t is rejected too.
uint16_t gpu_vram_peek(uint32_t x, uint32_t y) { return x > 1023 || y > 511 ? 0 : gr_vram_read(int(x), int(y)); }

void gpu_gp0_ring_set_frozen(int) {}
uint64_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0; }
uint32_t gpu_gp0_ring_max_words(void) { return 12; }
int gpu_gp0_ring_dump_frame(void) { return 0; }
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last) {
    put(first, 0u);
    put(last, 0u);
}

void gpu_texture_correction_set(int on) {
    s_texture_correction_enabled = on != 0;
    apply_pgxp_rule();
}
int gpu_texture_correction_enabled(void) { return s_texture_correction_enabled; }
// This count comes from the software renderer, separately from the s_texcorr counters reported
// below.
uint32_t gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t* attempts, uint64_t* armed, uint64_t* no_correction, uint64_t* no_source,
                                  uint64_t* no_depth) {
    // The slot order is a contract with the code that counts: slots 0 to 4 must keep these
    // meanings.
    put(attempts, s_texcorr[0]);
    put(armed, s_texcorr[1]);
    put(no_correction, s_texcorr[2]);
    put(no_source, s_texcorr[3]);
    put(no_depth, s_texcorr[4]);
}

void gpu_pgxp_rederive_enable(void) { apply_pgxp_rule(); }

// Projection tracking follows the two projective switches; PGXP itself stays on while anything else
// needs precise vertices.
void psx_mod_set_native_wide_projection_correction(int on) {
    // The flag must be stored first, because both the tracking call and apply_pgxp_rule read it.
    s_native_wide_projection_correction = on != 0;
    // Every call restarts the vertex count, even one that leaves the switch as it was.
    s_native_wide_projection_vertices = 0;
    // Turning this correction off leaves projection tracking on while the render-projective switch
    // is still set.
    pgxp_set_projection_tracking(gpu_render_projective_switch() || s_native_wide_projection_correction);
    apply_pgxp_rule();
}

int gpu_ws_native_wide_projection_correction(uint64_t* vertices) {
    if (vertices != nullptr) *vertices = s_native_wide_projection_vertices;
    return s_native_wide_projection_correction;
}

int psx_mod_texture_banks_supported(void) { return gr_texture_banks_supported() ? 1 : 0; }

}  // extern "C"

namespace {
// The PGXP switches the GTE and the PGXP session set, through the devices' record, in place before main runs.
[[maybe_unused]] const bool s_device_services_registered = [] {
    // The empty braces initialise the members that are not assigned below. The bool serves only to
    // make this lambda run during static initialisation.
    DeviceGpuServices s{};
    s.pgxp_rederive_enable = gpu_pgxp_rederive_enable;
    s.texture_correction_set = gpu_texture_correction_set;
    device_gpu_services_register(&s);
    return true;
}();
}  // namespace
