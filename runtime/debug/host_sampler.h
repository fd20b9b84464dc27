// host_sampler.h — the host sampler: a real-time thread that briefly stops the main thread 1,000
// times a second and records where it was (its instruction pointer relative to the executable's
// base) with the frame, the render-pass flag, the last entered guest function and the exception
// flag, in a ring of 1,048,576 samples (about 17 minutes). "host_profile" bins them by address and
// module; "hr_profile_dump" writes them as 24-byte records.
//
// Start-up starts it in the first session of the process, just before the freeze heartbeat, from
// the main thread (the thread it samples). Nothing is allocated or formatted on the sampler thread.
#pragma once

#include <cstdint>

inline constexpr uint32_t kHostSamplerCapacity = 0x100000;

struct HostSample {
    uint64_t rva;  // instruction pointer minus the image base; 0 when below it
    uint32_t frame, render_pass, last_fn, in_exception;
};

extern "C" {

// Once: starts the thread sampling the calling thread; 1 when it runs.
int host_sampler_start(void);
void host_sampler_stop(void);
// Commits the sample ring's memory (see runtime/platform/memory.h).
void host_sampler_commit(void);
int host_sampler_supported(void);
uint64_t host_sampler_seq(void);
uint64_t host_sampler_image_base(void);
// Sample n while n < count and count - n <= capacity.
int host_sampler_get(uint64_t seq, HostSample* out);

}  // extern "C"
