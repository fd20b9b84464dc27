// host_frame.h — what the per-VBlank host frame callback publishes to the rest of the runtime.
#pragma once

#include <cstdint>

extern "C" {

// Host frames presented so far; diagnostic rings record its low 32 bits.
extern uint64_t s_frame_count;

}  // extern "C"
