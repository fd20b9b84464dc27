// render_pass_least.cpp — least form of the render pass's bus side until render passes are written.
//
// No render pass is ever started here (g_psx_render_pass_active stays 0). The two routines follow
// the rules the bus relies on, so a pass written later can keep them: outside a pass every I/O load
// is allowed; during one, loads from SIO, CD-ROM, MDEC and SPU are refused. The store routine
// applies RAM, scratchpad, GP0, GP1 0x04/0x10, interrupt-register and DMA channel 2/6/control
// stores and names the drop reason of everything else. A refused load is not yet recorded as a
// failed pass (there is no pass to fail).
#include "runtime/gpu/render_pass.h"

#include <cstring>

extern "C" {

int g_psx_render_pass_active = 0;

int render_pass_mmio_read_allowed(uint32_t address, int) {
    if (!g_psx_render_pass_active) return 1;
    const uint32_t p = address & 0x1FFFFFFF;
    const bool refused = (p >= 0x1F801040 && p <= 0x1F80105F) || (p >= 0x1F801800 && p <= 0x1F801803) ||
                         (p >= 0x1F801820 && p <= 0x1F801827) || (p >= 0x1F801C00 && p <= 0x1F801FFF);
    return refused ? 0 : 1;
}

int render_pass_store_to(RenderPassStoreContext* ctx, uint32_t address, uint32_t value, int width) {
    if (ctx->isolated) return -1;
    if (address > 0xBFFFFFFF) return 5;
    const uint32_t p = address & 0x1FFFFFFF;
    const uint32_t w = width == 4 ? 4u : width == 2 ? 2u : 1u;
    if (p < 0x00800000) {
        if (p + w > ctx->ram_size) return 5;
        std::memcpy(ctx->ram + p, &value, w);  // little-endian host
        return -1;
    }
    if (p >= 0x1F800000 && p + w <= 0x1F800000 + ctx->scratchpad_size) {
        std::memcpy(ctx->scratchpad + (p - 0x1F800000), &value, w);
        return -1;
    }
    if (p == 0x1F801810) {
        if (w != 4) return 4;
        ctx->io_write(p, value, width);
        return -1;
    }
    if (p == 0x1F801814) {
        const uint32_t cmd = value >> 24;
        if (w != 4 || (cmd != 0x04 && cmd != 0x10)) return 4;
        ctx->io_write(p, value, width);
        return -1;
    }
    if (p >= 0x1F801070 && p <= 0x1F801077) {
        ctx->io_write(p, value, width);
        return -1;
    }
    if (p >= 0x1F801080 && p <= 0x1F8010FF) {
        const bool ch2 = p >= 0x1F8010A0 && p <= 0x1F8010AF;
        const bool ch6 = p >= 0x1F8010E0 && p <= 0x1F8010EF;
        const bool control = p >= 0x1F8010F0;
        if (!(ch2 || ch6 || control)) return 3;
        ctx->io_write(p, value, width);
        return -1;
    }
    if (p >= 0x1F801100 && p <= 0x1F80112F) return 2;
    if (p >= 0x1F801800 && p <= 0x1F80180F) return 1;
    if (p >= 0x1F801C00 && p <= 0x1F801FFF) return 0;
    return 5;
}

}  // extern "C"
