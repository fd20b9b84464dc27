// gl_batch_policy_select.cpp — the textured batch policy the renderer uses (see gl_batch_policy.h).
#include "runtime/gpu/gl/gl_batch_policy.h"

namespace gpu_gl {

int64_t gl_batch_classify(int semi, int mask_check, int bank_batchable) {
    return gl_batch_policy_hle(semi, mask_check, bank_batchable);
}

const char* gl_batch_policy_name() { return "HLE"; }

}  // namespace gpu_gl
