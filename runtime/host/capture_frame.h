// capture_frame.h — the frame side of a capture run at each guest VBlank: the displayed picture (the
// GPU's display rectangle, read out as RGB) goes to the capture and the capture takes its step.
// Called by the host frame callback of a headless session and by the test runner of guest images.
// Main thread.
#pragma once

extern "C" {

// Nonzero when the capture run is complete (or has failed) and must end now.
int host_capture_vblank_step(void);
// The exit code a finished capture run ends with: 0, or 2 when the capture failed. Finishes it.
int host_capture_finish(void);

}  // extern "C"
