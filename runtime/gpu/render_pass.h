// render_pass.h — the render pass (guest code re-run for an extra view) as the bus reaches it.
//
// While a pass is active the bus hands stores to render_pass_store_to instead of applying them, and
// asks render_pass_mmio_read_allowed before an I/O load reaches a device.
#pragma once

#include <cstdint>

extern "C" {

extern int g_psx_render_pass_active;

// Context the bus gives with each store.
struct RenderPassStoreContext {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_size;  // 1024
    int isolated;              // an isolated-cache guest store: applied by nobody
    void (*io_write)(uint32_t address, uint32_t value, int width);
};

// 0/1: whether an I/O load may reach its device (always 1 outside a pass).
int render_pass_mmio_read_allowed(uint32_t address, int width);
// -1 applied; 0..5 drop reason (0 SPU, 1 CD-ROM, 2 root counters, 3 DMA outside channels 2/6 and
// control, 4 GPU wrong width or GP1 command, 5 KSEG2/unmapped/outside RAM/unlisted I/O).
int render_pass_store_to(RenderPassStoreContext* ctx, uint32_t address, uint32_t value, int width);

// True while projective rendering is requested, allowed and active for the current pass.
int gpu_render_projective_enabled(void);

}  // extern "C"
