// gl_backend_least.cpp — LEAST FORM of the OpenGL backend's table lookup (see gl_backend.h): no
// OpenGL backend exists yet.
#include "runtime/gpu/gl/gl_backend.h"

extern "C" const GpuBackendOps* gl_backend_get(void) { return nullptr; }
