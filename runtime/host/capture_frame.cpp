// capture_frame.cpp — hands the displayed picture to the capture at every VBlank (see capture_frame.h).
#include "runtime/host/capture_frame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/vk/gpu_vk_renderer.h"
#include "runtime/ui/capture.h"

namespace {
std::vector<uint8_t> s_rgb;  // reused while the display size stays the same
}

extern "C" {

int host_capture_vblank_step(void) {
    if (!psx_capture_active() && !psx_capture_failed()) return 0;
    if (psx_capture_wants_readback()) {
        // The display is read from the CPU copy of VRAM, which the OpenGL and Vulkan renderers bring
        // up to date with what only their GPU copy holds.
        if (gr_backend() == GR_BACKEND_OPENGL) gl_renderer_sync_cpu();
        if (gr_backend() == GR_BACKEND_VULKAN) vk_renderer_sync_cpu();
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        if (d.width > 0 && d.height > 0) {
            s_rgb.resize(std::size_t(d.width) * std::size_t(d.height) * 3);
            uint8_t* p = s_rgb.data();
            for (int y = 0; y < d.height; ++y)
                for (int x = 0; x < d.width; ++x, p += 3) gpu_display_pixel_rgb(&d, x, y, p, p + 1, p + 2);
            psx_capture_store_frame(s_rgb.data(), d.width, d.height);
        }
    }
    return psx_capture_vblank();
}

int host_capture_finish(void) {
    psx_capture_finish();
    return psx_capture_failed() ? 2 : 0;
}

}  // extern "C"
