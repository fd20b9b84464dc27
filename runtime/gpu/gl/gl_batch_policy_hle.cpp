// gl_batch_policy_hle.cpp — the unified textured batch policy (see gl_batch_policy.h): without the
// mask check, opaque primitives and those of blend modes 0, 1 and 3 share class 4 and keep their
// submission order in one dual-source pass. The mask check (whose stencil test needs the per-mode
// passes) and subtractive blending (which dual-source blending cannot express) take the per-mode
// policy.
#include "runtime/gpu/gl/gl_batch_policy.h"

namespace gpu_gl {

int64_t gl_batch_policy_hle(int semi, int mask_check, int bank_batchable) {
    if (mask_check || semi == 2) return gl_batch_policy_lle(semi, mask_check, bank_batchable);
    return batch_result(4, 0);
}

}  // namespace gpu_gl
