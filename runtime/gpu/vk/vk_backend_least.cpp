// vk_backend_least.cpp — LEAST FORM of the Vulkan backend's table lookup (see vk_backend.h): the
// renderer exists, but primitives are not drawn on the GPU yet, so no table is offered.
#include "runtime/gpu/vk/vk_backend.h"

extern "C" const GpuBackendOps* vk_backend_get(void) { return nullptr; }
