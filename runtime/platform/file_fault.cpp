// The fault hook of the file services (see file.h), shared by every platform's implementation.
#include "runtime/platform/file_fault.h"

#include <atomic>

namespace {

std::atomic<PlatformFileFaultHook> s_hook{nullptr};
std::atomic<void*> s_user{nullptr};

}  // namespace

void platform_file_set_fault_hook(PlatformFileFaultHook hook, void* user) {
    s_user.store(user);
    s_hook.store(hook);
}

int platform_file_injected_fault(PlatformFileOp op) {
    const PlatformFileFaultHook hook = s_hook.load(std::memory_order_acquire);
    return hook ? hook(op, s_user.load()) : 0;
}
