// dirty_ram_interp_neighbours.cpp — least forms of the neighbour services the interpreter calls,
// until their owning modules (memory, psx_cycles, dispatcher, interrupts, traps, write tracking, the
// overlay loader, the GTE) are merged into this tree.
//
// Every definition here is weak: the owning module's definition replaces it when both are linked.
// Each does the least that lets the interpreter run on its own: RAM and geometry exist, cycles are
// simply added to a clock, loads read through the context's bus callbacks untimed, no interrupt is
// ever pending, no overlay is resident, write tracking treats RAM above the kernel as dirty, traps
// write their report to standard error and halt. None of this is the real device or module: remove
// this file once the owners have landed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/dirty_ram_interp_neighbours.h"

#define VESSIK_WEAK __attribute__((weak))

// --- Guest memory ----------------------------------------------------------------------------------
namespace {
alignas(64) uint8_t s_least_ram[0x800000];
uint64_t s_least_cycles;
uint32_t s_least_kernel_dirty[1]; // kernel pages (16 of 4 KiB) marked executable
}  // namespace

VESSIK_WEAK uint8_t* g_psx_ram = s_least_ram;
VESSIK_WEAK uint32_t g_psx_ram_size = 0x200000;
VESSIK_WEAK uint32_t g_psx_ram_mask = 0x1FFFFF;
VESSIK_WEAK uint32_t i_stat = 0;
VESSIK_WEAK uint32_t i_mask = 0;
VESSIK_WEAK uint32_t cycles_to_next_event() { return 0xFFFFFFFFu; }
VESSIK_WEAK uint64_t psx_hr_runtime_fast_loads[6] = {};
VESSIK_WEAK int g_ds_recording = 0;

// --- Guest clock and timing --------------------------------------------------------------------------
VESSIK_WEAK void psx_cyc_charge(uint32_t n) { s_least_cycles += n; }
VESSIK_WEAK uint64_t psx_get_cycle_count() { return s_least_cycles; }
VESSIK_WEAK int psx_load_delay_enabled() { return 0; }
VESSIK_WEAK uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t, uint32_t) {
    return cpu->read_word(address);
}
VESSIK_WEAK uint16_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t, uint32_t) {
    return cpu->read_half(address);
}
VESSIK_WEAK uint8_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t, uint32_t) {
    return cpu->read_byte(address);
}
VESSIK_WEAK uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address) { return cpu->read_word(address); }
VESSIK_WEAK uint8_t psx_mult_latency_s(int32_t) { return 0; }
VESSIK_WEAK uint8_t psx_mult_latency_u(uint32_t) { return 0; }
VESSIK_WEAK void psx_muldiv_set(CPUState*, uint32_t) {}
VESSIK_WEAK void psx_muldiv_stall(CPUState*) {}
VESSIK_WEAK void psx_gte_stall(CPUState*) {}
VESSIK_WEAK void psx_gte_read(CPUState*, uint32_t) {}
VESSIK_WEAK int psx_icache_enabled() { return 0; }
VESSIK_WEAK void psx_icache_fetch(CPUState*, uint32_t) {}

// --- Dispatcher, interrupt check, traps --------------------------------------------------------------
VESSIK_WEAK int g_psx_dispatch_depth = 0;
VESSIK_WEAK int g_psx_call_bail = 0;
VESSIK_WEAK PsxFuncOverrideHook g_psx_func_override_hook = nullptr;
VESSIK_WEAK uint32_t g_debug_last_store_pc = 0;

// Without a dispatcher there is nothing to run a callee with: the call leaves through its target.
VESSIK_WEAK void psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t) { ctx->next_pc = pc; }
VESSIK_WEAK void psx_check_interrupts(CPUState*) {}
VESSIK_WEAK void psx_check_interrupts_at(CPUState*, uint32_t) {}
VESSIK_WEAK int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
VESSIK_WEAK int psx_rfe_mark_escape() { return 0; }
VESSIK_WEAK void psx_rfe_escape_check(CPUState*) {}
VESSIK_WEAK int psx_rfe_escape_pending() { return 0; }
VESSIK_WEAK int psx_in_exception() { return 0; }
VESSIK_WEAK int psx_deferred_switch_pending() { return 0; }
VESSIK_WEAK void psx_exception_longjmp() {}
VESSIK_WEAK uint32_t psx_async_return_resume_pc() { return 0; }

[[noreturn]] VESSIK_WEAK void psx_fatal_halt(const char* message) {
    std::fprintf(stderr, "FATAL: %s\n", message);
    std::fflush(stderr);
    std::_Exit(1);
}

// No BIOS kernel: a system call is serviced as a no-op and execution goes on after it.
VESSIK_WEAK int psx_syscall(CPUState* ctx) {
    ctx->next_pc = 0;
    return 0;
}

VESSIK_WEAK void psx_break(CPUState* ctx, uint32_t code, uint32_t pc) {
    char text[64];
    std::snprintf(text, sizeof text, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    (void)ctx;
    psx_fatal_halt(text);
}
VESSIK_WEAK int psx_break_enter_guest_vector(CPUState*, uint32_t) { return 0; }
VESSIK_WEAK void psx_bail_record(uint32_t, uint32_t, uint32_t, uint32_t) {}

// --- Write tracking ----------------------------------------------------------------------------------
VESSIK_WEAK uint32_t g_text_image_lo = 0x10000;
VESSIK_WEAK uint32_t g_overlay_region_floor = 0x10000;

VESSIK_WEAK int dirty_ram_is_dirty(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFF;
    const uint32_t off = (phys & 0x1F800000) ? phys : (phys & g_psx_ram_mask);
    if (off >= g_psx_ram_size) return 0;
    if (off > 0xFFFF) return 1;
    return (s_least_kernel_dirty[0] >> (off >> 12)) & 1;
}

VESSIK_WEAK void dirty_ram_mark_executable_range(uint32_t address, uint32_t length) {
    if (length == 0 || address >= g_psx_ram_size) return;
    uint32_t last = address + length - 1;
    if (last < address || last >= g_psx_ram_size) last = g_psx_ram_size - 1;
    for (uint32_t page = address >> 12; page <= (last >> 12) && page < 16; ++page) {
        s_least_kernel_dirty[0] |= 1u << page;
    }
}

VESSIK_WEAK int psx_kernel_patch_handoff_ok(uint32_t) { return 0; }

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
VESSIK_WEAK uint32_t psx_host_frame_count() { return 0; }

// --- GTE: registers only, no command runs ------------------------------------------------------------
VESSIK_WEAK uint32_t gte_read_data(CPUState* ctx, uint32_t reg) { return ctx->gte_data[reg & 31]; }
VESSIK_WEAK uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg) { return ctx->gte_ctrl[reg & 31]; }
VESSIK_WEAK void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value) { ctx->gte_data[reg & 31] = value; }
VESSIK_WEAK void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value) { ctx->gte_ctrl[reg & 31] = value; }
VESSIK_WEAK void gte_execute(CPUState*, uint32_t) {}
VESSIK_WEAK void gte_precision_store_word(uint32_t, uint32_t) {}
