// vk_backend.h — the Vulkan renderer's backend table as the drawing front selects it.
//
// The implementation behind this header is, for now, the least form (vk_backend_least.cpp): there is
// no Vulkan backend yet, so the answer is none and a request for Vulkan falls back to software.
#pragma once

#include "runtime/gpu/gpu_backend.h"

extern "C" {

const GpuBackendOps* vk_backend_get(void);  // null when this build has no Vulkan backend

}  // extern "C"
