// gpu_boot.h — what start-up calls to bring the GPU, its drawing front and DMA up for a session:
// gpu_init (gpu.h) and the drawing front (gpu_front.h), then dma_init (dma.h).
#pragma once

#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
