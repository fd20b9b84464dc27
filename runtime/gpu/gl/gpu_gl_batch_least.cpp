// gpu_gl_batch_least.cpp — LEAST FORM of the OpenGL renderer's draw batches (see section 8 of
// gpu_gl_internal.h): the primitives are not drawn by this renderer yet, so neither batch ever holds
// a vertex and a flush at any site has nothing to draw. The batch policy's name is the one the
// renderer uses (HLE: opaque and most semi-transparent textured primitives share one batch).
// Replaced by the batches.
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

void flush_batches(FlushSite) {}

const char* gl_batch_policy_name() { return "HLE"; }

}  // namespace gpu_gl
