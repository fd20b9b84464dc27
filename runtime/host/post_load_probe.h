// post_load_probe.h — the post-load probe: after a save state has been loaded, when
// PSX_POST_LOAD_PROBE starts with '1', one line per host frame on standard error for 300 frames
// (every frame of the first 32, every 15th, every frame in which the GPU received no command word,
// the last), with the PCs seen during such stalls, a STALL_END line when words arrive again and a
// DONE line at the end.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

// The state-load notice: reads the switch once and arms (or disarms) the probe.
void post_load_probe_arm_after_load(void);
// Once per host frame from the frame callback; `turbo` and `reached` are only printed.
void post_load_probe_on_vblank(int turbo, int reached);
// One probed frame given the GPU's command-word count, written to `out` (the frame callback passes
// the GPU's count and standard error).
void post_load_probe_frame(uint64_t gp0_count, int turbo, int reached, FILE* out);
int post_load_probe_frames_left(void);
// For the tests: forget the switch so that it is read again.
void post_load_probe_reset_switch(void);
void post_load_probe_stall_pc_dump(const char* label);
void post_load_probe_live_pc_dump(const char* label);

}  // extern "C"
