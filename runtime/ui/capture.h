// capture.h — the command-line capture run (frames and audio written to files): its options.
//
// LEAST FORM: the options are parsed, checked and kept, and a capture counts as requested; the
// capture itself (frames, WAV, input script, state load, exit frame) comes with the capture module.
// Called by the command-line pass of start-up.
#pragma once

#include <cstdint>

extern "C" {

// Offers argv[i] to the capture parser. Takes "--capture-*", "--input-script", "--load-state" and
// "--exit-at-frame" with their value, advances i past the value and returns 1; returns 0 (with a
// "vessik capture: " message for a capture option it refuses) otherwise.
int psx_capture_parse_arg(int argc, char** argv, int* i);
// Non-zero once any capture option was accepted.
int psx_capture_requested(void);
// The capture window size (0 when none was given).
int psx_capture_size(int* width, int* height);
// Appends interleaved stereo frames to a running capture's WAV file (least form: no capture
// writes audio yet, so nothing is written).
void psx_capture_audio(const int16_t* frames, int count);
// Forgets every accepted option (tests).
void psx_capture_reset(void);

}  // extern "C"
