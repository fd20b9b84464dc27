// gpu_vk_batch_least.cpp — LEAST FORM of the Vulkan renderer's two vertex batches: primitives are
// not drawn on the GPU yet, so no vertex is ever appended and both flushes find nothing to record.
// Every caller already flushes in the order drawing needs (upload first, then textured, then
// untextured), so the batches slot in here without changing them.
#include "runtime/gpu/vk/gpu_vk_internal.h"

namespace gpu_vk {

void flush_geometry() {}
void flush_tex_batch() {}

}  // namespace gpu_vk
