// dirty_ram_interp_neighbours.cpp — least forms of the neighbour services the interpreter calls that
// are not in this tree yet (see dirty_ram_interp_neighbours.h), and of the interrupt check, whose
// header is here but whose body is not.
//
// Every definition here is weak: the owning module's definition replaces it when both are linked.
// Each does the least that lets the interpreter run on its own: cycles go straight onto the guest
// clock, loads read through the context's bus callbacks untimed, no interrupt is ever delivered, no
// overlay is resident, the GTE keeps its registers in the context and runs no command. None of this
// is the real module: remove each form when its owner lands, and the file with the last one.
#include <cstring>

#include "runtime/core/dirty_ram_interp_neighbours.h"

#define VESSIK_WEAK __attribute__((weak))

extern "C" {

// --- Scheduled events: none is ever due ------------------------------------------------------------
VESSIK_WEAK uint32_t cycles_to_next_event(void) { return 0xFFFFFFFFu; }

// --- Interrupt check: nothing is ever delivered ---------------------------------------------------
VESSIK_WEAK void psx_check_interrupts(CPUState*) {}
VESSIK_WEAK void psx_check_interrupts_at(CPUState*, uint32_t) {}
VESSIK_WEAK int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
VESSIK_WEAK int psx_rfe_mark_escape(void) { return 0; }
VESSIK_WEAK void psx_rfe_escape_check(CPUState*) {}
VESSIK_WEAK int psx_get_in_exception(void) { return 0; }
VESSIK_WEAK int psx_deferred_switch_is_pending(void) { return 0; }
// Without exception entry no exception frame is ever open, so nothing can leave one.
[[noreturn]] VESSIK_WEAK void psx_exception_longjmp(void) { __builtin_trap(); }

// --- Overlay loader: no compiled overlay is ever resident ------------------------------------------
VESSIK_WEAK int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
VESSIK_WEAK int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
VESSIK_WEAK int overlay_loader_is_candidate(uint32_t) { return 0; }
VESSIK_WEAK uint32_t psx_overlay_resident_crc_at(uint32_t, uint32_t* valid) {
    if (valid) *valid = 0;
    return 0;
}
VESSIK_WEAK void overlay_loader_get_miss_reasons(uint64_t* above_kernel, uint64_t* kernel) {
    if (above_kernel) std::memset(above_kernel, 0, 10 * sizeof(uint64_t));
    if (kernel) std::memset(kernel, 0, 10 * sizeof(uint64_t));
}

// --- Host frame loop ---------------------------------------------------------------------------------
VESSIK_WEAK uint32_t psx_host_frame_count(void) { return 0; }

// --- GTE: registers only, no command runs ------------------------------------------------------------
VESSIK_WEAK uint32_t gte_read_data(CPUState* ctx, uint32_t reg) { return ctx->gte_data[reg & 31]; }
VESSIK_WEAK uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg) { return ctx->gte_ctrl[reg & 31]; }
VESSIK_WEAK void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value) { ctx->gte_data[reg & 31] = value; }
VESSIK_WEAK void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value) { ctx->gte_ctrl[reg & 31] = value; }
VESSIK_WEAK void gte_execute(CPUState*, uint32_t) {}
VESSIK_WEAK void gte_precision_store_word(uint32_t, uint32_t) {}

}  // extern "C"
