// frame_count.cpp — the host frame counter (see frame_count.h), in a file of its own so that a
// program linking the core without the frame loop still has it.
#include "runtime/core/frame_count.h"

extern "C" {
uint64_t s_frame_count = 0;
}
