// psx_openxr.h — the VR layer: the boundary to an OpenXR headset. This build links no OpenXR
// runtime: enabling VR fails with the stage "not_compiled", no session ever runs and every frame,
// view, quad and surface call refuses. What works without a session: the status block, injected
// controller input and hand poses with their validation, the pose bob and surface validation. The
// status block, input and hand records and their reads are in the public gpu_gl_renderer.h. Plain
// static state; emulator thread or inside a present.
#pragma once

#include <cstdint>

#include "runtime/devices/gte.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"

extern "C" {

struct PsxOpenXrSurface {
    uint32_t size;  // 64
    uint32_t index, width, height, flag;
    float position_m[3];
    float orientation_xyzw[4];
    float width_m, height_m;
    const void* pixels;
};
static_assert(sizeof(PsxOpenXrSurface) == 64);

// Copies one picture into a runtime swapchain texture of width x height: eye 0 or 1 of a stereo
// layer (ignored for the native picture). 1 copied.
typedef int (*PsxOpenXrCopyFn)(uint32_t eye, uint32_t texture, int width, int height);

// The frame protocol of an OpenXR session. No runtime is linked, so none is installed and every
// frame call refuses; a stand-in (tests) may be installed to drive the calls above a session:
// begin opens a frame (it may fill the status block's views and tracking), end hands the copy
// callback the swapchain texture of each view the layer submits.
struct PsxOpenXrRuntime {
    int (*begin)(uint32_t width, uint32_t height, double units_per_meter, PsxOpenXrStats* stats);
    int (*view)(uint32_t eye, void* view);
    int (*quad)(double distance_m, double width_m, double height_m);
    int (*end)(uint32_t layer, PsxOpenXrCopyFn copy);
};
// Installs (null removes) the session stand-in; the status block's frame flags follow its answers.
// For tests.
void psx_openxr_set_runtime(const PsxOpenXrRuntime* runtime);

int psx_openxr_enable(int enable);
void psx_openxr_shutdown(void);
int psx_openxr_session_active(void);
uint64_t psx_openxr_recenter(void);
int psx_openxr_begin(uint32_t width, uint32_t height, double units_per_meter);
int psx_openxr_view(uint32_t eye, void* view);
int psx_openxr_quad(double distance_m, double width_m, double height_m);
int psx_openxr_end(uint32_t layer, PsxOpenXrCopyFn copy);
void psx_openxr_pair_metadata(uint64_t pair_id, uint64_t guest_cycle);
void psx_openxr_native_metadata(uint64_t frame);
int psx_openxr_surface(const PsxOpenXrSurface* in);
int psx_openxr_surface_get(uint32_t index, PsxOpenXrSurface* out);
int psx_openxr_surface_valid(const PsxOpenXrSurface* in);
int psx_openxr_interp_gate(int a, int b, int c, int d);
int psx_openxr_input(PsxOpenXrInput* out);
int psx_openxr_input_override(const PsxOpenXrInput* in);
int psx_openxr_hands_override(const PsxOpenXrHands* in);
int psx_openxr_pose_override(double x, double y, double z);
int psx_openxr_pose_pitch_override(double degrees);
void psx_openxr_pose_clear(void);
// Applies the armed test offset and pitch to the two eye poses in place.
void psx_openxr_pose_bob(double orientation[2][4], double position[2][3]);
// Seven finite numbers, positions within 100 m, 0.5 <= |q|^2 <= 1.5.
int valid_pose_numbers(const double orientation[4], const double position[3]);

}  // extern "C"
