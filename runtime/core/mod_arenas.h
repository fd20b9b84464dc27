// mod_arenas.h — the two guest-visible memory arenas that mods allocate from.
//
// Mod memory (1 MiB at physical 0x1F000000) and the mod GPU-DMA arena (8 MiB at physical
// 0x00800000) are bump-allocated per game session; only their used bytes exist for the guest. They
// are saved in machine states as one blob, and journaled page by page while a render pass runs so
// that the pass can be rolled back. Callers: the mod interface (allocation, draw-memory writes), GPU
// DMA and the widescreen engine (canonical packet addresses), the machine-state code (snapshot), the
// render pass (journal, rollback, hash), session start (begin/reset); the bus decodes guest accesses
// to the arenas' windows. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

enum : uint32_t {
    PSX_MOD_MEMORY_SIZE = 0x100000,
    PSX_MOD_MEMORY_BASE = 0x1F000000,
    PSX_MOD_MEMORY_WINDOW_END = 0x1F7FFFFF,
    PSX_MOD_GPU_DMA_SIZE = 0x800000,
    PSX_MOD_GPU_DMA_BASE = 0x00800000,
};

extern uint8_t mod_memory[PSX_MOD_MEMORY_SIZE];
extern uint32_t mod_memory_used;
extern uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_SIZE];
extern uint32_t mod_gpu_dma_memory_used;
extern uint64_t g_render_pass_mod_pages;

// Allocation: KSEG0 address of length zeroed bytes, or 0 (length 0, alignment not 0 or a power of
// two or above 4096, or no room). There is no free.
uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);

// GPU-DMA arena queries.
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);
const uint8_t* psx_mod_gpu_dma_read_view(uint32_t address, uint32_t length);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
uint32_t psx_gpu_packet_key(uint32_t address);
int psx_mod_write_gpu_draw_memory(uint32_t address, const void* source, uint32_t length);

// Snapshot blob: {u32 version 1, u32 0x00800000, u32 A, u32 B, A bytes, B bytes}; none when A = B = 0.
uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
// Writes the blob; returns its bytes, 0 without mod memory or for a null buffer or one too small.
uint32_t psx_mod_memory_snapshot_write(uint8_t* buffer, uint32_t capacity);
int psx_mod_memory_snapshot_validate(const uint8_t* blob, uint32_t size);
int psx_mod_memory_snapshot_read(const uint8_t* blob, uint32_t size);

// Session.
int psx_mod_memory_begin_session(int flag);
int psx_mod_memory_reset_session(void);

// Render pass: journal pages before they change (bit base 0 for mod memory, 256 for the GPU-DMA
// arena), roll them back, hash the used bytes.
int rp_mod_journal(uint8_t* arena_base, uint32_t bit_base, uint32_t offset, uint32_t length);
void render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_arenas_hash(void);

}  // extern "C"
