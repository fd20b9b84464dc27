// gpu_gl_openxr.h — the OpenGL side of VR: the module calls a game module makes to run a VR frame
// (each adds this renderer's refusals before the VR layer of psx_openxr.h), the composition of up
// to two flat VR surfaces into the published stereo pair's eyes, and the swapchain copies handed to
// psx_openxr_end. No OpenXR runtime is linked, so no frame opens and the layer never calls the
// copies outside tests. Emulator thread (the render thread is parked by each module call).
#pragma once

#include <cstdint>

#include "runtime/gpu/gl/psx_openxr.h"

extern "C" {

// A VR frame for a width x height picture (1..1024 x 1..512) over the published stereo pair.
int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units_per_meter);
int psx_mod_openxr_view(uint32_t eye, void* view);
int psx_mod_openxr_input(PsxOpenXrInput* out);
int psx_mod_openxr_hands(PsxOpenXrHands* out);
int psx_mod_openxr_quad(double distance_m, double width_m, double height_m);
int psx_mod_openxr_surface(const PsxOpenXrSurface* in);
// The window picture as a flat surface (distance 0 switches it off); refused in a build without
// an OpenXR runtime.
int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter);
// Ends the frame; with submit, a pair published since begin is submitted as the eye layer.
int psx_mod_openxr_end(int submit);

// Swapchain copies: an eye of the published pair with the VR surfaces composed into it, and the
// last presented window rectangle. 1 copied.
int openxr_copy_eye(uint32_t eye, uint32_t texture, int width, int height);
int openxr_copy_native(uint32_t eye, uint32_t texture, int width, int height);
// Draws the published eye's VR surfaces into it: 1 done (also when there is none).
int openxr_surface_draw(uint32_t eye);

}  // extern "C"

namespace gpu_gl {
// Every present's window rectangle, for the native picture.
void openxr_note_present(int kind, int x, int y, int w, int h);
// At the swap, before the on-screen display: hands the last present's window rectangle to the VR
// layer as the native picture while a module has the native surface on (W x H: the drawable).
void openxr_native_handoff(int W, int H);
// A module has the native surface on.
int openxr_native_surface_on();
// The GL objects go with the context.
void openxr_gl_release();
}  // namespace gpu_gl
