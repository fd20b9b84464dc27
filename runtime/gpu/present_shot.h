// present_shot.h — window screenshots the debug server stages for the presentation: a client asks
// for a shot of the window into a file; the presenter's next swap takes the request, writes the
// file and reports the outcome; the client polls the completion counter.
//
// The request is made on the emulation thread and taken by the presenter, which may run on the
// OpenGL render thread: the staged path and its pending flag share one mutex, the completion
// counter is atomic, and the result flag is written before the counter grows.
#pragma once

extern "C" {

// Stages a shot into path (replacing one not yet taken); 0 for a null or empty path, else 1.
// Headless runs and the Vulkan backend, which cannot serve it, are refused by the command.
int present_shot_request(const char* path);
// 1 with the staged path copied into out (terminated) and the request consumed; 0 when none is
// pending or out is null or size not positive. A path that does not fit in size bytes is consumed
// and reported failed: a cut path would name another file.
int present_shot_take(char* out, int size);
// The presenter tried the shot taken last: ok 1 written, 0 failed; the completion counter grows.
void present_shot_done(int ok);
// Shots finished so far (written or not), and whether the last one was written (0 before any).
unsigned present_shot_seq(void);
unsigned present_shot_ok(void);

}  // extern "C"
