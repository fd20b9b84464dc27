// capture.h — the command-line capture run: numbered frame files (PPM, or PNG written by the module
// itself without compression) for the chosen VBlanks, the end of the run at a given frame, and a
// machine-state save at a given VBlank (--capture-save-state N:FILE) for runs that start from it
// (--load-state).
//
// Callers: the command-line pass of start-up offers arguments (psx_capture_parse_arg) and begins the
// capture; the host frame callback stores the displayed picture and steps the capture at every
// VBlank, ending the run when the step answers nonzero (exit code 0, or 2 when it failed); the exit
// path finishes it; the audio pump hands it the output samples and the frame callback takes the
// script's pad words. Messages begin with "vessik capture: ". Main thread, but for the stored frame
// (a mutex guards it: the OpenGL presenter may store it on its own thread) and the audio.
#pragma once

#include <cstdint>

extern "C" {

// Offers argv[*i] to the capture parser. Takes "--capture-*" (among them "--capture-save-state N:FILE":
// at VBlank N a quiet save into FILE, reported as "state saved to 'FILE' (continues at frame K)";
// a failed save, or a run that ends before it, fails the capture), "--input-script", "--load-state"
// and "--exit-at-frame" with their value, advances *i past the value and returns 1; returns 0 (with
// a "vessik capture: " message for a capture option it refuses) otherwise.
int psx_capture_parse_arg(int argc, char** argv, int* i);
// One capture option: its name, the placeholder of its value and its line of the usage text.
struct PsxCaptureOption {
    const char* name;
    const char* value;
    const char* help;
};
// The capture options in order, for the usage text; null past the last.
const PsxCaptureOption* psx_capture_option_at(int index);
// 1 when `arg` names a capture option (one of those, or any "--capture-" argument), whether or not
// its value is good.
int psx_capture_option(const char* arg);
int psx_capture_requested(void);
int psx_capture_active(void);
int psx_capture_failed(void);
uint64_t psx_capture_frame_index(void);
// The requested frame size (0 x 0 when none); non-zero when one was given.
int psx_capture_size(int* width, int* height);
const char* psx_capture_load_state_path(void);  // null when none
// --training-capture: where the code the run saw entered is written when it ends; null when none.
const char* psx_capture_training_path(void);

void psx_capture_begin(void);
// Nonzero when the presenter should read the shown picture back for the capture.
int psx_capture_wants_readback(void);
// A read-back picture: w x h pixels of red, green, blue bytes, rows from the top.
void psx_capture_store_frame(const void* rgb, int w, int h);
// The presenter could not read the shown picture back for this frame (`why` on standard error):
// the run fails instead of writing the previous picture as this frame.
void psx_capture_store_failed(const char* why);
// The per-VBlank step; nonzero when the run is complete or the capture failed.
int psx_capture_vblank(void);
void psx_capture_finish(void);

// Pad words of the input script for the current frame (active low; port 2 is -1 while the script has
// no line for it); 0 without a script. A script line is "FRAME [1:|2:] BUTTON..." (names such as
// CROSS, X, START, L1; "-" or NONE for none), "#" starts a comment; errors name file and line and
// fail the capture.
int psx_capture_input(int* pad1, int* pad2);
// Appends interleaved stereo 16-bit sample frames to the WAV while the chosen frames are recorded.
void psx_capture_audio(const int16_t* stereo, unsigned frames);

// Forgets every option and all state (tests).
void psx_capture_reset(void);

}  // extern "C"
