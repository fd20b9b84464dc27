// frame_counter.h — the host frame counter advanced by the per-VBlank frame callback.
//
// LEAST FORM: the frame loop is not written yet; the counter exists and stays where it is set.
#pragma once

#include <cstdint>

extern "C" {
extern uint64_t s_frame_count;
}
