// overlay_capture_dma.h — the overlay capture store's hooks around DMA into guest RAM.
//
// DMA calls overlay_capture_before_dma before it overwrites RAM (so the evidence of code that ran
// there is preserved first) and overlay_capture_on_dma after it (the bytes now at the target).
// Emulation thread only.
//
// The implementation is, for now, the least form (overlay_capture_dma_least.cpp): capture is
// disabled, so the hooks keep nothing; they only count their calls and remember the last one.
#pragma once

#include <cstdint>

extern "C" {

void overlay_capture_before_dma(uint32_t address, uint32_t length);
void overlay_capture_on_dma(uint32_t address, uint32_t length, const void* bytes);

struct OverlayCaptureDmaCalls {
    uint64_t before, on;
    uint32_t last_before_address, last_before_length, last_on_address, last_on_length;
};
void overlay_capture_dma_calls(OverlayCaptureDmaCalls* out);
void overlay_capture_dma_calls_reset(void);

}  // extern "C"
