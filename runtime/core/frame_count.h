// frame_count.h — the host frame counter: the frame loop (runtime/host/host_frame.cpp) counts every
// host frame (guest VBlank) in it, and the diagnostic rings of the core, the devices, the GPU and the
// debug server record its low 32 bits. Written on the main thread only; the OpenGL render thread,
// which stamps the records it replays with it, reads it through frame_count_now.
#pragma once

#include <atomic>
#include <cstdint>

extern "C" {

// Host frames (VBlanks) seen so far.
extern uint64_t s_frame_count;

}  // extern "C"

// The counter as another thread may read it while the main thread counts on.
inline uint64_t frame_count_now() {
    return std::atomic_ref<uint64_t>(s_frame_count).load(std::memory_order_relaxed);
}
// One more host frame (main thread).
inline void frame_count_advance() { std::atomic_ref<uint64_t>(s_frame_count).fetch_add(1, std::memory_order_relaxed); }
