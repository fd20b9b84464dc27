// vk_backend.h — the Vulkan renderer's backend table as the drawing front selects it.
//
// The renderer itself is gpu_vk_renderer.h; the table that routes the drawing front's slots to it
// comes with GPU drawing. Until then the implementation behind this header is the least form
// (vk_backend_least.cpp): the answer is none, and a request for Vulkan falls back to software.
#pragma once

#include "runtime/gpu/gpu_backend.h"

extern "C" {

const GpuBackendOps* vk_backend_get(void);  // null when this build has no Vulkan backend

}  // extern "C"
