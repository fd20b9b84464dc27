// psx_fiber.cpp — guest-thread fiber wrappers over the platform layer's fibers.
#include "runtime/core/psx_fiber.h"

#include "runtime/platform/fiber.h"

extern "C" {

void* psx_fiber_convert_thread(void) { return platform_fiber_convert_thread(); }
void* psx_fiber_current(void) { return platform_fiber_current(); }
void* psx_fiber_create(size_t stack_bytes, PsxFiberStart start, void* param) {
    return platform_fiber_create(stack_bytes, start, param);
}
// The handle is cast back unchecked, so it must be one that the convert, current or create wrapper
// returned. Unlike psx_fiber_destroy, this passes null straight on to the platform layer.
void psx_fiber_switch(void* fiber) { platform_fiber_switch(static_cast<PlatformFiber*>(fiber)); }
void psx_fiber_destroy(void* fiber) {
    if (fiber) platform_fiber_destroy(static_cast<PlatformFiber*>(fiber));
}

}  // extern "C"
