// gl_batch_policy.h — the OpenGL renderer's textured batch policy: which batch class a textured
// primitive joins, and whether it must be drawn alone.
//
// A class is -1 (opaque), a console blend mode 0..3, or 4: one batch that holds opaque primitives
// and semi-transparent ones of modes 0, 1 and 3 together, drawn in one pass with dual-source
// blending. Two policies exist: LLE (one class per blend mode, every semi-transparent primitive
// drawn alone unless a texture bank allows batching) and HLE (class 4 wherever the mask check and
// subtractive blending do not need the per-mode passes). The renderer uses HLE; its textured batch
// calls gl_batch_classify for every primitive, and init prints the policy's name.
#pragma once

#include <cstdint>

namespace gpu_gl {

// Low 32 bits the batch class, high 32 bits the flush-after flag. semi is -1 for opaque.
int64_t gl_batch_policy_lle(int semi, int mask_check, int bank_batchable);
int64_t gl_batch_policy_hle(int semi, int mask_check, int bank_batchable);
// The policy in use, and its name ("HLE").
int64_t gl_batch_classify(int semi, int mask_check, int bank_batchable);
const char* gl_batch_policy_name();

inline int batch_class_of(int64_t r) { return int32_t(uint32_t(uint64_t(r))); }
inline bool batch_flush_after(int64_t r) { return (uint64_t(r) >> 32) != 0; }
inline int64_t batch_result(int cls, int flush_after) {
    return int64_t((uint64_t(uint32_t(flush_after)) << 32) | uint32_t(cls));
}

}  // namespace gpu_gl
