// gl_backend.h — the OpenGL renderer's backend table as the drawing front selects it.
//
// GL_BACKEND is the direct table: every slot runs the glb_* function of gpu_gl_renderer.h on the
// calling thread, with the context current. Its texture-replacement notes and upload bracket (42,
// 43) are empty: the front then does without them.
#pragma once

#include "runtime/gpu/gpu_backend.h"

extern "C" {

extern const GpuBackendOps GL_BACKEND;
// The render thread's recorder: the same slots, recorded into the ring on the emulation thread and
// replayed through GL_BACKEND on the render thread (gpu_gl_rth_record.cpp).
extern const GpuBackendOps GL_RT_BACKEND;

// The table the front uses for OpenGL: the render-thread recorder's while the render thread runs,
// else GL_BACKEND.
const GpuBackendOps* gl_backend_get(void);

}  // extern "C"
