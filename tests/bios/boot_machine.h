// boot_machine.h — the machine the boot from reset runs on, for the boot's tests and benchmark: the
// devices the boot reads and waits on, brought up as a session brings them up with a disc in the
// drive, the shell skipped as the fast boot skips it, and a context on the standard bus. Header
// only, so that the benchmark builds without the tests' libraries.
#pragma once

#include <cstdint>

#include "generated/bios/vesbios.h"
#include "psx_cpu.h"
#include "runtime/core/bios_hle.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/devices/device_boot.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/native/bios_registry.h"

namespace bios_test {

// `backend` is the renderer the GPU draws with (its context, when it needs one, is the caller's).
inline void bring_up_boot_machine(const char* image, const char* disc, int backend = GR_BACKEND_SOFTWARE) {
    memory_init(image);
    psx_bios_activate(&VesBIOS_psx_bios_backend);
    gr_set_backend(backend);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    spu_init();
    cdrom_init(disc);
    psx_bios_hle_configure(0, 1);
}

// A fresh context on the standard bus, its SR the one cache isolation is read from.
inline void reset_boot_cpu(CPUState& cpu) {
    cpu = CPUState{};
    psx_cpu_attach_bus(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    cpu.pending_load_reg = 32;
    cpu.last_load_reg = 32;
}

// The guest PC of the test disc's program: as g_psx_func_override_hook, reaching it ends the run
// (the dispatcher goes on at ra = 0) and sets boot_reached_program.
inline constexpr uint32_t kBootProgramEntry = 0x00010000;
inline bool boot_reached_program = false;
inline int boot_stop_at_program(CPUState* ctx, uint32_t phys) {
    if (phys != kBootProgramEntry) return 0;
    boot_reached_program = true;
    ctx->gpr[31] = 0;
    return 1;
}

}  // namespace bios_test
