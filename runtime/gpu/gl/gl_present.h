// gl_present.h — the presenters' shared slow-present rule: three presents of more than 250 ms turn
// the presenter's vsync off for the rest of the process. The OpenGL swap counts its own slow swaps
// (gpu_gl_swap.cpp); the software presentation and the frame loop note theirs here.
#pragma once

#include <cstdint>

extern "C" {

int psx_present_vsync_disabled(void);
uint32_t psx_present_slow_count(void);
// Notes one slow present; the count after it.
int psx_present_note_slow(void);
void psx_present_disable_vsync(void);
void psx_present_reset_for_tests(void);

}  // extern "C"
