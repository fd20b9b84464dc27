// machine_image_host.h — wires the machine-state image (runtime/state/machine_image.h) to the real
// machine: the section providers of the memories, the devices, the dirty-RAM bitmap, the
// instruction cache, the game-started mark and the cycle scale, and the machine calls (the clock,
// the device service and resynchronisation, the interrupt controller, the root counters, the load
// delay, VRAM and its dirty rows, the mod runtime, the resume sections).
//
// Called by start-up once the devices are up, and by the tests and benchmarks that save and load
// states of the real machine. Emulation thread.
#pragma once

extern "C" {

// Installs the record; idempotent.
void machine_image_host_install(void);

}  // extern "C"
