// gpu.h — the GPU command processor as the rest of the runtime reaches it.
//
// The two ports (GP0 words and GPUREAD, GP1 words and GPUSTAT) for the I/O dispatch and the GPU DMA;
// linked-list nodes for the DMA; the GPU's bring-up for start-up; the per-VBlank tick and the deferred
// present for the interrupt controller and the interrupt check; the VRAM image. The display
// description and readout are in gpu_display.h, the drawing front in gpu_front.h. Emulation thread.
//
// Only these stop emulation (through psx_fatal_halt): a GP0 command byte 0xF0-0xFE ("GPU GP0 unknown
// command") and GP0 0x1F ("GPU GP0 unimplemented command"). Everything else is masked, wrapped or
// dropped; GP1 09h allows the texture-disable bit, and GP1 0Ah-0Fh and 20h-3Fh do nothing, as on
// the console.
#pragma once

#include <cstdint>

extern "C" {

// --- Bring-up ------------------------------------------------------------------------------------
// Once at start-up, after the backend is chosen: reset with VRAM cleared, then the power-on video
// mode pushed to the video timing.
void gpu_init(void);
// The video mode the host chose for power-on (non-zero PAL); also applied at once.
void gpu_set_power_on_video_mode(int pal);
// The GP1 00h reset; clear_vram also zeroes VRAM (and marks every row dirty).
void gpu_reset_state(int clear_vram);

// --- Ports ---------------------------------------------------------------------------------------
uint32_t gpu_read_gpuread(void);
// Counts as a poll: the 1000th read within one frame may stand in for a VBlank (PSX_POLLHACK_VBLANK=1).
uint32_t gpu_read_gpustat(void);
// The same read `cycles` CPU cycles after the devices' clock, with no VBlank between: only the
// line bit depends on the cycles. The read changes no device's next event unless the poll hack is
// on (then the keeps answer is 0).
uint32_t gpu_read_gpustat_ahead(uint32_t cycles);
// Also publishes its answer in `g_psx_gpu_status_keeps_horizon` (core/device_slots.h).
int gpu_status_read_keeps_horizon(void);
// On by default: a status read reuses the last word's parts while the fields they come from are
// unchanged (the same word). Off builds every word, for tests that compare the two.
void gpu_status_memo_set(int on);
// Guest address the next GP0 word came from (0x1F801810 for a CPU store, else RAM or mod GPU-DMA).
void gpu_set_gp0_source(uint32_t address);
void gpu_write_gp0(uint32_t word);
// While a CPU-to-VRAM upload is open (and no mask test is asked), takes as many of `count` words
// as it still wants, with the same effect as writing them to GP0 one by one, and returns how many
// it took; 0 otherwise. Block DMA feeds uploads through it.
uint32_t gpu_write_gp0_upload(const uint32_t* words, uint32_t count);
void gpu_write_gp1(uint32_t word);
// The data words of one linked-list node (word i came from node_addr + 4 + 4 i).
void gpu_submit_gp0_node(uint32_t node_addr, uint32_t count, const uint32_t* words);
void gpu_set_gp0_linked_list_node(uint32_t node_addr, uint32_t count);
// Words of the GP0 command with this command byte, the first included; -1 a polyline, 0 unknown.
int gpu_gp0_command_word_count(uint32_t byte);

// --- VRAM ----------------------------------------------------------------------------------------
uint16_t* gpu_get_vram(void);
uint16_t* gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);  // 0x100000
// The CPU-to-VRAM transfer (GP0 A0h) in progress: its rectangle (origin inside VRAM, 1..1024 by
// 1..512) and how many of its pixels have come, row by row from its top-left corner (wrapping at
// the VRAM edges). They stand in VRAM already; the renderer receives the rectangle when the last
// one comes. 0, and nothing filled in, while none is in progress.
int gpu_vram_write_in_progress(int* x, int* y, int* w, int* h, uint32_t* arrived);

// --- VBlank and the deferred present -------------------------------------------------------------
// The host frame callback, called at every guest VBlank (null removes it). Under netplay the
// callback runs later, at a safe point (gpu_vblank_flush_present), once for any number of VBlanks.
void gpu_set_vblank_callback(void (*callback)(void));
void gpu_vblank_tick(void);
void gpu_vblank_flush_present(void);
void gpu_vblank_arm_deferred_present(void);
bool gpu_vblank_present_pending(void);
void gpu_vblank_release_present_flush_guard(void);
void gpu_vblank_clear_deferred_present(void);

}  // extern "C"
