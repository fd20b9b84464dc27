// gl_present_least.cpp — LEAST FORM of the presenters' slow-present rule (see gl_present.h).
#include "runtime/gpu/gl/gl_present.h"

namespace {
int s_slow, s_disabled;
}

extern "C" {
int psx_present_vsync_disabled(void) { return s_disabled; }
int psx_present_note_slow(void) { return ++s_slow; }
void psx_present_disable_vsync(void) { s_disabled = 1; }
void psx_present_reset_for_tests(void) { s_slow = s_disabled = 0; }
}
