// gl_present.h — the presenters' shared slow-present rule: three presents of more than 250 ms turn
// the presenter's vsync off for the rest of the process.
//
// LEAST FORM (gl_present_least.cpp): the count and the switch, without the OpenGL presenter.
#pragma once

extern "C" {

int psx_present_vsync_disabled(void);
// Notes one slow present; the count after it.
int psx_present_note_slow(void);
void psx_present_disable_vsync(void);
void psx_present_reset_for_tests(void);

}  // extern "C"
