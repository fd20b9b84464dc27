// frame_count.h — the host frame counter: the frame loop (runtime/host/host_frame.cpp) counts every
// host frame (guest VBlank) in it, and the diagnostic rings of the core, the devices, the GPU and the
// debug server record its low 32 bits. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

// Host frames (VBlanks) seen so far.
extern uint64_t s_frame_count;

}  // extern "C"
