// gpu_snapshot.h — the GPU registers as one fixed 360-byte little-endian blob (the machine-state
// image's GPU section, the netplay digest), its text dump for co-simulation, and the render-pass
// checkpoint: the registers plus the widescreen engine's per-frame state, saved before a pass and
// put back after it, with a state hash to check that a pass left the GPU as it found it.
// Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

uint32_t gpu_snapshot_bytes(void);
// Writes the gpu_snapshot_bytes() bytes; returns them, 0 for a null buffer or one too small.
uint32_t gpu_snapshot_write(uint8_t* out, uint32_t capacity);
// 1 when gpu_snapshot_read would take the blob; changes nothing.
int gpu_snapshot_validate(const uint8_t* in, uint32_t length);
// 0 (state untouched) for a blob of another length or with fields the GPU cannot run from.
int gpu_snapshot_read(const uint8_t* in, uint32_t length);
uint32_t gpu_cosim_snapshot_bytes(void);
uint32_t gpu_cosim_snapshot_write(uint8_t* out, uint32_t capacity);
// " name hex" per register field, the command words as " gp0_cmd_bufN %08x", then a line feed.
void gpu_cosim_dump(char* out, int size);

int gpu_pass_checkpoint_save(void);
void gpu_pass_checkpoint_restore(void);
uint64_t gpu_pass_state_hash(void);

}  // extern "C"
