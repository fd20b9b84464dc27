// capture_frame.h — the frame side of a capture run at each guest VBlank: the displayed picture (the
// GPU's display rectangle, read out as RGB) goes to the capture and the capture takes its step.
// Called by the host frame callback of a headless session and by the test runner of guest images.
//
// A run with an input script is a scripted capture: its port-1 word is the headless host pad (so
// the pad shortcuts and the menus see it), the host millisecond clock advances by one guest frame
// period per capture tick (reproducible notices, guards and repeats), and every turn of a pause loop
// is a tick too. With --capture-size the stored frame is the window picture: the display picture
// letterboxed on a software renderer of that size, then the overlays (notices, menus, rewind strip).
// Main thread.
#pragma once

#include <cstdint>

extern "C" {

// Nonzero when the capture run is complete (or has failed) and must end now.
int host_capture_vblank_step(void);
// The exit code a finished capture run ends with: 0, or 2 when the capture failed. Finishes it.
int host_capture_finish(void);
// A pause loop's turn in a scripted capture: the held picture is stored, the capture steps (ending
// the run when it is complete) and the script and clock advance. 0 (nothing done) otherwise.
int host_capture_loop_tick(void);
// 1 while a scripted capture runs.
int host_capture_scripted(void);
// The window picture of the stored frame, W x H (the capture size): RGB rows from the top, for the
// capture and its tests.
int host_capture_window_picture(int width, int height, uint8_t* rgb);
// Leaves a capture run through the normal shutdown: 0 when complete, 2 when its output failed or,
// with `failure` (the exit origin), when the run could not go on.
[[noreturn]] void host_capture_end_run(const char* failure);
// Tests: forgets the scripted state and the renderer.
void host_capture_frame_reset(void);

}  // extern "C"
