// overlay_capture_dma_least.cpp — LEAST FORM of the overlay capture's DMA hooks (see
// overlay_capture_dma.h): capture is disabled, the calls are only counted.
#include "runtime/native/overlay_capture_dma.h"

namespace {
OverlayCaptureDmaCalls s_calls;
}

extern "C" {

void overlay_capture_before_dma(uint32_t address, uint32_t length) {
    ++s_calls.before;
    s_calls.last_before_address = address;
    s_calls.last_before_length = length;
}

void overlay_capture_on_dma(uint32_t address, uint32_t length, const void*) {
    ++s_calls.on;
    s_calls.last_on_address = address;
    s_calls.last_on_length = length;
}

void overlay_capture_dma_calls(OverlayCaptureDmaCalls* out) {
    if (out) *out = s_calls;
}
void overlay_capture_dma_calls_reset(void) { s_calls = OverlayCaptureDmaCalls{}; }

}  // extern "C"
