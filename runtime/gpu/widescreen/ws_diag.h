// ws_diag.h — widescreen diagnostics: the census of drawing commands (see WsCensusRecord in
// widescreen_gpu.h), switched on and dumped to a CSV file for the debug server.
//
// The census ring is allocated on first use and kept; recording costs one slot write per drawing
// command while on. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

// Stores on != 0 and returns it.
int gpu_ws_census_set(int on);
// Records ever written (record n lives in slot n & 0x1FFFFF).
uint64_t gpu_ws_census_seq(void);
// Writes the kept records whose frame lies in [first_frame, last_frame], oldest first, to `path`
// (a header line, then one row each); the number of rows, 0 when nothing was ever recorded (no
// file is written then), -1 when the file cannot be opened or written.
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);

}  // extern "C"
