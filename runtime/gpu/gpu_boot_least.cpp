// gpu_boot_least.cpp — LEAST FORM of DMA's session bring-up (see gpu_boot.h): nothing to set up yet.
#include "runtime/gpu/gpu_boot.h"

extern "C" void dma_init(void) {}
