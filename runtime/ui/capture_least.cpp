// capture_least.cpp — LEAST FORM of the capture's audio and input script (see capture.h): the
// --capture-wav and --input-script options are kept by the parser, but no WAV is recorded and the
// pads are never driven by a script.
#include "runtime/ui/capture.h"

extern "C" {

int psx_capture_input(int*, int*) { return 0; }
void psx_capture_audio(const int16_t*, unsigned) {}

}  // extern "C"
