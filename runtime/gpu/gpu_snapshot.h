// gpu_snapshot.h — the GPU registers as one fixed 360-byte little-endian blob (the machine-state
// image's GPU section, the netplay digest), its text dump for co-simulation, and the render-pass
// checkpoint: the registers plus the widescreen engine's per-frame state, saved before a pass and
// put back after it, with a state hash to check that a pass left the GPU as it found it.
// Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

// Serialisation cursor: a writer with no position only counts; a step past the end fails.
// Readers move the same position over a const input (they never write through it).
struct PstCursor {
    uint8_t* pos;
    const uint8_t* end;
    uint32_t count;
};
bool pst_w_u32(PstCursor* c, uint32_t v);
bool pst_w_bytes(PstCursor* c, const void* bytes, uint32_t n);
bool pst_r_u32(PstCursor* c, uint32_t* v);
bool pst_r_u16(PstCursor* c, uint16_t* v);

uint32_t gpu_snapshot_bytes(void);
// Writes gpu_snapshot_bytes() bytes; non-zero on success, nothing written without a buffer.
int gpu_snapshot_write(uint8_t* out);
// 0 (state untouched) for a blob of another length or with fields the GPU cannot run from.
int gpu_snapshot_read(const uint8_t* in, uint32_t length);
uint32_t gpu_cosim_snapshot_bytes(void);
int gpu_cosim_snapshot_write(uint8_t* out);
// " name hex" per register field, the command words as " gp0_cmd_bufN %08x", then a line feed.
void gpu_cosim_dump(char* out, int size);

int gpu_pass_checkpoint_save(void);
void gpu_pass_checkpoint_restore(void);
uint64_t gpu_pass_state_hash(void);

}  // extern "C"
