// gpu_gl_frame_gen.cpp — the smooth-motion interface of the OpenGL renderer. The renderer
// interpolates and generates no frames: the setters accept their arguments, and the queries answer
// the neutral values the callers branch on (nothing interpolated or generated, every presented
// frame a real one, the frame loop pacing presents itself). No state, no context: any thread.
#include <cstdio>
#include <cstring>

#include "runtime/gpu/gl/gpu_gl_renderer.h"

extern "C" {

void gl_renderer_set_interpolation(int, double, double, double, int) {}
void gl_renderer_set_interpolation_blend(void) {}
void gl_renderer_set_interpolation_suspended(int) {}
void gl_renderer_set_interpolation_source(int) {}
int gl_renderer_interpolation_owns_cadence(void) { return 0; }

void gl_renderer_interpolation_diag(uint32_t* enabled, uint32_t* suspended, int32_t* history, double* host_hz,
                                    double* target_hz, uint64_t* swaps) {
    if (enabled) *enabled = 0;
    if (suspended) *suspended = 0;
    if (history) *history = 0;
    if (host_hz) *host_hz = 0.0;
    if (target_hz) *target_hz = 0.0;
    if (swaps) *swaps = 0;
}

void gl_renderer_interpolation_source_diag(int32_t* source, uint32_t* flip_period, uint64_t* captures,
                                           uint64_t* duplicates) {
    if (source) *source = 0;
    if (flip_period) *flip_period = 0;
    if (captures) *captures = 0;
    if (duplicates) *duplicates = 0;
}

void gl_renderer_set_frame_generation(int) {}
int gl_renderer_frame_generation(void) { return 0; }
void gl_renderer_set_frame_generation_method(int) {}
int gl_renderer_frame_generation_method(void) { return 0; }
void gl_renderer_frame_gen_configure(double, double) {}
double gl_renderer_frame_gen_real_share(void) { return 1.0; }
void gl_renderer_frame_gen_hold(int, double) {}

void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* swaps) {
    if (generated) *generated = 0;
    if (swaps) *swaps = gl_renderer_swaps_total();
}

void gl_renderer_frame_gen_costs(uint64_t* a, uint64_t* b, uint64_t* c) {
    if (a) *a = 0;
    if (b) *b = 0;
    if (c) *c = 0;
}

int gl_renderer_frame_gen_json(char* buf, int size, int, int) {
    if (!buf || size <= 0) return 0;
    static const char kText[] = "\"enabled\":0,\"active\":0,\"generated\":0,\"retired\":true";
    std::snprintf(buf, size_t(size), "%s", kText);
    return int(sizeof kText - 1);
}

}  // extern "C"
