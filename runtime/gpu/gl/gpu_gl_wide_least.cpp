// gpu_gl_wide_least.cpp — LEAST FORM of the OpenGL renderer's native-wide surfaces (see section 11
// of gpu_gl_internal.h), until they are written: no surface exists, so none is ever bound, the
// batches are never replayed into one and lines at scale 1 are drawn at once.
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

GLuint g_wide_cur = 0;

}  // namespace gpu_gl
