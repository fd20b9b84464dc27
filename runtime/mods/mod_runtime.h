// mod_runtime.h — the mod runtime's state that the execution core consults.
#pragma once

extern "C" {

// Nonzero while the mod runtime is inside a host-output scope (mod writes into the GPU-DMA arena
// are refused then).
int psx_mod_host_output_scope(void);

// Per-VBlank hook of the mod runtime (the GPU's VBlank calls it before raising the interrupt).
void mod_runtime_on_vblank(void);

}  // extern "C"
