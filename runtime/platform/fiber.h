// fiber.h — cooperative fibers on the calling thread.
//
// A fiber is a stack with its own saved register context; switching to another fiber of the same
// thread suspends the current one where it stands (its host stack with everything on it stays alive)
// and resumes the other where it last stopped. Used by the guest-thread scheduler of the execution
// core, which runs every guest thread of the fiber scheduler on a fiber of the main thread.
//
// Each created fiber gets its own stack mapped for it, with an inaccessible guard page below it, so an
// overflowing fiber faults at once instead of writing over other memory. A thread must convert itself
// to a fiber before it can switch. Fibers belong to the thread that uses them; they are never
// switched to from another thread. A fiber's start routine must never return (it switches away
// instead); returning is a programming error that ends the process with a message.
#pragma once

#include <cstddef>

struct PlatformFiber;
typedef void (*PlatformFiberStart)(void* param);

// Makes the calling thread a fiber and returns it; a thread that already is one gets its current
// fiber. Null only when memory runs out.
PlatformFiber* platform_fiber_convert_thread();
// The fiber running on the calling thread; null when the thread was never converted.
PlatformFiber* platform_fiber_current();
// A new fiber that will call start(param) when first switched to. `stack_bytes` is rounded up to whole
// pages (0 gives 1 MiB). Null when the stack cannot be mapped.
PlatformFiber* platform_fiber_create(size_t stack_bytes, PlatformFiberStart start, void* param);
// Suspends the current fiber and resumes `fiber`. Switching to the current fiber does nothing.
void platform_fiber_switch(PlatformFiber* fiber);
// Releases a created fiber and unmaps its stack, or forgets a converted thread's fiber. Null is
// ignored. The running fiber cannot destroy itself (that ends the process with a message).
void platform_fiber_destroy(PlatformFiber* fiber);
