// host_sampler.cpp — the 1 kHz host sampler (see host_sampler.h).
#include "runtime/debug/host_sampler.h"

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/platform/fault.h"
#include "runtime/platform/memory.h"
#include "runtime/platform/thread.h"

namespace {

std::atomic<int> s_supported{0};
std::atomic<bool> s_stopped{false};
// Each sample, and the stop flag's setting. A capture waits for the emulation thread's signal
// handler, so it is made outside the lock: a thread the lock kept waiting (at exit, or reading a
// sample) would otherwise hold up the capture it waits for, where the handler runs only once that
// thread gets going again (as under the thread checker).
std::mutex s_sample_lock;
uint64_t s_image_base;
std::atomic<uint64_t> s_seq{0};
HostSample s_ring[kHostSamplerCapacity];

void sampler_thread() {
    platform_thread_set_name("psx-hsampler");
    platform_thread_set_time_critical();
    platform_fault_prepare_thread();
    platform_thread_watch_unlocked_begin();
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) next.tv_nsec -= 1000000000, ++next.tv_sec;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        // A sampler that fell behind (descheduled) starts again from now rather than catching up.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > next.tv_sec + 1) next = now;
        uintptr_t pc = 0;
        if (!s_stopped.load(std::memory_order_acquire) && !platform_capture_pc(&pc)) continue;
        std::lock_guard<std::mutex> hold(s_sample_lock);
        if (s_stopped.load(std::memory_order_relaxed)) {
            platform_thread_watch_unlocked_end();
            return;
        }
        const uint64_t n = s_seq.load(std::memory_order_relaxed);
        HostSample& s = s_ring[n % kHostSamplerCapacity];
        s.rva = pc >= s_image_base ? pc - s_image_base : 0;
        s.frame = uint32_t(__atomic_load_n(&s_frame_count, __ATOMIC_RELAXED));
        s.render_pass = __atomic_load_n(&g_psx_render_pass_active, __ATOMIC_RELAXED) ? 1 : 0;
        s.last_fn = __atomic_load_n(&g_psx_last_fn_entry, __ATOMIC_RELAXED);
        s.in_exception = psx_get_in_exception() ? 1 : 0;
        s_seq.store(n + 1, std::memory_order_release);
    }
}

}  // namespace

extern "C" {

void host_sampler_commit(void) { platform_memory_commit(s_ring, sizeof s_ring); }

int host_sampler_start(void) {
    if (s_supported.load()) return 1;
    s_image_base = platform_image_base();
    platform_capture_set_target();
    try {
        std::thread(sampler_thread).detach();
    } catch (...) {
        return 0;
    }
    s_supported.store(1);
    std::atexit(host_sampler_stop);
    return 1;
}

void host_sampler_stop(void) {
    std::lock_guard<std::mutex> hold(s_sample_lock);
    s_stopped.store(true, std::memory_order_release);
}

int host_sampler_supported(void) { return s_supported.load(); }
uint64_t host_sampler_seq(void) { return s_seq.load(std::memory_order_acquire); }
uint64_t host_sampler_image_base(void) { return s_image_base; }

int host_sampler_get(uint64_t seq, HostSample* out) {
    const uint64_t count = host_sampler_seq();
    if (!out || seq >= count || count - seq > kHostSamplerCapacity) return 0;
    std::lock_guard<std::mutex> hold(s_sample_lock);
    *out = s_ring[seq % kHostSamplerCapacity];
    return 1;
}

}  // extern "C"
