// gpu_recorder.h — the GPU call recorder: every call the drawing front makes into the software
// backend, written with its arguments to a binary file ("PSXGRR1"), between the software renderer's
// full state at the start and at the end. The program only writes these files. Emulation thread.
//
// File: "PSXGRR1\0", u32 version 1, u32 n and n bytes of the starting state, then records (a u8 kind
// and its u32 values in the slot's argument order), the last of them kind 0 with the final state.
#pragma once

#include <cstdint>

extern "C" {

// 1 when recording started into a new file at `path` (an existing file is never overwritten); 0
// while a recording is open, when the software backend is not selected, or when the file cannot be
// made (then no file is left).
int gr_record_start(const char* path);
// 1 when the file was completed without a short write and closed cleanly; 0 otherwise (also when no
// recording is open).
int gr_record_stop(void);
int gr_record_active(void);
// Records of this kind (0..33) written since the start; 0 for other kinds.
uint64_t gr_record_count(int kind);

}  // extern "C"
