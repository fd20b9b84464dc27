// frame_counter.cpp — LEAST FORM (see frame_counter.h): the counter's storage until the frame loop.
#include "runtime/host/frame_counter.h"

extern "C" {
uint64_t s_frame_count;
}
