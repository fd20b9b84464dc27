// host_frame_least.cpp — least form of the host frame counter until the frame loop is written: the
// counter exists and stays 0 because no host frame callback runs yet.
#include "runtime/host/host_frame.h"

extern "C" {
uint64_t s_frame_count = 0;
}
