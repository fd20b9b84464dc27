// gl_backend.h — the OpenGL renderer's backend table as the drawing front selects it.
//
// The implementation behind this header is, for now, the least form (gl_backend_least.cpp): there is
// no OpenGL backend yet, so the answer is none and a request for OpenGL falls back to software.
#pragma once

#include "runtime/gpu/gpu_backend.h"

extern "C" {

// The direct table, or the render-thread recorder's while the render thread runs; null when this
// build has no OpenGL backend.
const GpuBackendOps* gl_backend_get(void);

}  // extern "C"
