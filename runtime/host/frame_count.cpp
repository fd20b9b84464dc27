// frame_count.cpp — the host frame counter, in a file of its own: the core's diagnostic rings read
// it, and a program linking the core without the frame loop must not pull the loop in with it.
#include "runtime/host/host_frame.h"

extern "C" {
uint64_t s_frame_count = 0;
}
