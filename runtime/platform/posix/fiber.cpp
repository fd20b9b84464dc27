// POSIX fibers: ucontext (makecontext/swapcontext) over stacks mapped with mmap, each with one
// PROT_NONE guard page at its low end (stacks grow down, so an overflow hits the guard first).
//
// Under AddressSanitizer and ThreadSanitizer every switch is announced to the sanitizer, which
// otherwise mistakes the jump to another stack for a wild stack pointer (or a thread's history
// continuing on another stack).
#include "runtime/platform/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_FIBER_ASAN 1
#endif
#endif
#ifdef PLATFORM_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_THREAD__)
#define PLATFORM_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLATFORM_FIBER_TSAN 1
#endif
#endif
#ifdef PLATFORM_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

struct PlatformFiber {
    ucontext_t context;
    void* mapping;        // the whole mapping, guard page first; null for a converted thread
    size_t mapping_size;
    PlatformFiberStart start;
    void* param;
    // The usable stack, as the sanitizer must be told; a converted thread's is learned on the way.
    const void* stack_bottom;
    size_t stack_size;
    void* tsan_fiber;  // ThreadSanitizer's context of this fiber, under that sanitizer only
};

namespace {

constexpr size_t kDefaultStack = 1u << 20;

thread_local PlatformFiber* t_current = nullptr;
thread_local PlatformFiber* t_previous = nullptr;  // the fiber that switched to the running one

[[noreturn]] void fiber_fatal(const char* message) {
    std::fprintf(stderr, "platform: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

void note_arrival([[maybe_unused]] void* fake_stack) {
#ifdef PLATFORM_FIBER_ASAN
    const void* bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fake_stack, &bottom, &size);
    if (t_previous) {
        t_previous->stack_bottom = bottom;
        t_previous->stack_size = size;
    }
#endif
}

void fiber_trampoline() {
    note_arrival(nullptr);
    PlatformFiber* self = t_current;
    self->start(self->param);
    fiber_fatal("fiber start routine returned");
}

}  // namespace

PlatformFiber* platform_fiber_convert_thread() {
    if (t_current) return t_current;
    auto* fiber = static_cast<PlatformFiber*>(std::calloc(1, sizeof(PlatformFiber)));
    if (!fiber) return nullptr;
#ifdef PLATFORM_FIBER_TSAN
    fiber->tsan_fiber = __tsan_get_current_fiber();
#endif
    t_current = fiber;
    return fiber;
}

PlatformFiber* platform_fiber_current() { return t_current; }

PlatformFiber* platform_fiber_create(size_t stack_bytes, PlatformFiberStart start, void* param) {
    if (!start) return nullptr;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (stack_bytes == 0) stack_bytes = kDefaultStack;
    if (stack_bytes > SIZE_MAX - 2 * page) return nullptr;
    const size_t stack = (stack_bytes + page - 1) / page * page;
    const size_t total = stack + page;
    void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                         -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, total);
        return nullptr;
    }
    auto* fiber = static_cast<PlatformFiber*>(std::calloc(1, sizeof(PlatformFiber)));
    if (!fiber || getcontext(&fiber->context) != 0) {
        std::free(fiber);
        munmap(mapping, total);
        return nullptr;
    }
    fiber->mapping = mapping;
    fiber->mapping_size = total;
    fiber->start = start;
    fiber->param = param;
    fiber->stack_bottom = static_cast<char*>(mapping) + page;
    fiber->stack_size = stack;
    fiber->context.uc_stack.ss_sp = static_cast<char*>(mapping) + page;
    fiber->context.uc_stack.ss_size = stack;
    fiber->context.uc_link = nullptr;  // the trampoline never returns
    makecontext(&fiber->context, fiber_trampoline, 0);
#ifdef PLATFORM_FIBER_TSAN
    fiber->tsan_fiber = __tsan_create_fiber(0);
#endif
    return fiber;
}

void platform_fiber_switch(PlatformFiber* fiber) {
    PlatformFiber* from = t_current;
    if (!fiber || fiber == from) return;
    if (!from) fiber_fatal("fiber switch on a thread that is not a fiber");
    t_previous = from;
    t_current = fiber;
#ifdef PLATFORM_FIBER_TSAN
    __tsan_switch_to_fiber(fiber->tsan_fiber, 0);
#endif
#ifdef PLATFORM_FIBER_ASAN
    void* fake_stack = nullptr;
    __sanitizer_start_switch_fiber(&fake_stack, fiber->stack_bottom, fiber->stack_size);
    swapcontext(&from->context, &fiber->context);
    note_arrival(fake_stack);
#else
    swapcontext(&from->context, &fiber->context);
#endif
}

void platform_fiber_destroy(PlatformFiber* fiber) {
    if (!fiber) return;
    if (fiber == t_current) {
        // A converted thread may forget its own fiber (it was never switched away from); a created
        // fiber cannot unmap the stack it runs on.
        if (fiber->mapping) fiber_fatal("a fiber cannot destroy itself");
        t_current = nullptr;
    }
    if (t_previous == fiber) t_previous = nullptr;
#ifdef PLATFORM_FIBER_TSAN
    if (fiber->mapping) __tsan_destroy_fiber(fiber->tsan_fiber);
#endif
    if (fiber->mapping) munmap(fiber->mapping, fiber->mapping_size);
    std::free(fiber);
}
