// vk_backend.h — the Vulkan renderer's backend table as the drawing front selects it.
//
// The table routes the drawing front's slots to the vkb_* functions of gpu_vk_renderer.h; it exists
// whether or not a Vulkan context was made (without one every slot still feeds the software
// rasteriser's CPU VRAM where it writes, and draws nothing on the GPU). The start-up code selects the
// software backend when vk_renderer_init_context fails. Not supported, so empty: dithering (12), the
// full wide dump (40), depth, texture-replacement notes, upload brackets and wide feedback (41-44).
#pragma once

#include "runtime/gpu/gpu_backend.h"

extern "C" {

extern const GpuBackendOps VK_BACKEND;
const GpuBackendOps* vk_backend_get(void);  // &VK_BACKEND

}  // extern "C"
