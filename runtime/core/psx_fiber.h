// psx_fiber.h — the guest-thread fiber wrappers of the fiber scheduler.
//
// Thin wrappers over the platform layer's fibers (runtime/platform/fiber.h), named after the
// operations the scheduler uses: make the calling thread a fiber, ask for the current one, create,
// switch to and destroy a fiber. All fibers belong to the main thread.
#pragma once

#include <cstddef>

extern "C" {

typedef void (*PsxFiberStart)(void* param);

// The calling thread as a fiber; when it already is one, its current fiber. Null on failure.
void* psx_fiber_convert_thread(void);
void* psx_fiber_current(void);
void* psx_fiber_create(size_t stack_bytes, PsxFiberStart start, void* param);
void psx_fiber_switch(void* fiber);
void psx_fiber_destroy(void* fiber);  // null is ignored

}  // extern "C"
