// gpu_boot.h — what start-up calls to bring the GPU, its drawing front and DMA up for a session.
//
// The GPU and the drawing front come from gpu.h and gpu_front.h; DMA's bring-up is, for now, the
// least form (gpu_boot_least.cpp): it does nothing, the DMA registers being those of dma.h.
#pragma once

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"

extern "C" {

void dma_init(void);

}  // extern "C"
