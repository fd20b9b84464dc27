// gpu_gl_wide_least.cpp — LEAST FORM of the OpenGL renderer's native-wide surfaces (see section 11
// of gpu_gl_internal.h), until they are written: no surface exists (the wide width stays 0 and every
// slot is free), so none is ever bound or presented, the batches are never replayed into one and
// lines at scale 1 are drawn at once.
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

GLuint g_wide_cur = 0;
int g_wide_w = 0, g_wide_off = 0;
GLuint s_wide_fbo[kWideSlots], s_wide_tex[kWideSlots];
int s_wide_base[kWideSlots], s_wide_as[kWideSlots];

}  // namespace gpu_gl
