// gl_batch_policy_lle.cpp — the per-mode textured batch policy (see gl_batch_policy.h): opaque
// primitives batch together; a semi-transparent one is drawn alone in its blend mode's two passes
// unless a texture bank may batch it.
#include "runtime/gpu/gl/gl_batch_policy.h"

namespace gpu_gl {

int64_t gl_batch_policy_lle(int semi, int, int bank_batchable) {
    const int cls = semi < 0 ? -1 : semi;
    return batch_result(cls, semi >= 0 && !bank_batchable ? 1 : 0);
}

}  // namespace gpu_gl
