// exec_core_pending.cpp — TEMPORARY weak fallbacks for the memory bus, the guest clock and the
// interpreter (see exec_core_pending.h). Each does the least that lets the execution core run over a
// flat RAM image in tests: RAM-only bus accesses, a plain cycle count, no interpreter. The real
// modules' definitions take precedence at link time; this file goes when they are merged.
#include "runtime/core/exec_core_pending.h"

#include <cstring>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/generated_code.h"

#define PENDING_WEAK __attribute__((weak))

namespace {
uint8_t s_ram[8 * 1024 * 1024];
uint8_t s_scratch[1024];
uint8_t s_bios[512 * 1024];

uint8_t* pending_ptr(uint32_t address, uint32_t width) {
    uint32_t phys = address & 0x1FFFFFFF;
    if ((phys & 0x1F800000) == 0) {
        uint32_t off = phys & g_psx_ram_mask;
        if (off + width <= g_psx_ram_size) return s_ram + off;
        return nullptr;
    }
    if (phys >= 0x1F800000 && phys + width <= 0x1F800400) return s_scratch + (phys - 0x1F800000);
    if (phys >= 0x1FC00000 && phys + width <= 0x1FC80000) return s_bios + (phys - 0x1FC00000);
    return nullptr;
}
template <typename T>
T pending_load(uint32_t a) {
    T v = 0;
    if (uint8_t* p = pending_ptr(a, sizeof(T))) std::memcpy(&v, p, sizeof(T));
    return v;
}
template <typename T>
void pending_store(uint32_t a, T v) {
    uint32_t phys = a & 0x1FFFFFFF;
    if ((phys & 0x1F800000) == 0 && (phys & g_psx_ram_mask) < g_psx_ram_size)
        dirty_ram_note_store(phys & g_psx_ram_mask, sizeof(T), v);
    if (phys >= 0x1FC00000 && phys < 0x1FC80000) return;  // ROM
    if (uint8_t* p = pending_ptr(a, sizeof(T))) std::memcpy(p, &v, sizeof(T));
}
}  // namespace

extern "C" {
PENDING_WEAK uint8_t* g_psx_ram = s_ram;
PENDING_WEAK uint8_t* g_psx_scratchpad = s_scratch;
PENDING_WEAK uint32_t g_psx_ram_mask = 0x1FFFFF;
PENDING_WEAK uint32_t g_psx_ram_size = 0x200000;
PENDING_WEAK uint64_t g_psx_direct_memory_stats[12];
PENDING_WEAK uint64_t g_psx_memory_width_stats[3][4][3];
PENDING_WEAK uint32_t psx_read_word(uint32_t a) { return pending_load<uint32_t>(a); }
PENDING_WEAK uint16_t psx_read_half(uint32_t a) { return pending_load<uint16_t>(a); }
PENDING_WEAK uint8_t psx_read_byte(uint32_t a) { return pending_load<uint8_t>(a); }
PENDING_WEAK void psx_write_word(uint32_t a, uint32_t v) { pending_store<uint32_t>(a, v); }
PENDING_WEAK void psx_write_half(uint32_t a, uint16_t v) { pending_store<uint16_t>(a, v); }
PENDING_WEAK void psx_write_byte(uint32_t a, uint8_t v) { pending_store<uint8_t>(a, v); }
PENDING_WEAK void psx_host_write_word(uint32_t a, uint32_t v) { pending_store<uint32_t>(a, v); }
PENDING_WEAK int psx_peek_word(uint32_t a, uint32_t* out) {
    if (a > 0xBFFFFFFF || (a & 3)) return 0;
    uint8_t* p = pending_ptr(a, 4);
    if (!p) return 0;
    if (out) std::memcpy(out, p, 4);
    return 1;
}
PENDING_WEAK uint8_t* memory_get_scratchpad_ptr(void) { return s_scratch; }
PENDING_WEAK const uint8_t* memory_get_bios_ptr(void) { return s_bios; }

PENDING_WEAK uint32_t i_stat;
PENDING_WEAK uint32_t i_mask;
PENDING_WEAK void psx_irq_refresh_cause_ip2(void) {}
PENDING_WEAK void interrupts_service_scheduled_events(void) {}
PENDING_WEAK void gpu_vblank_flush_present(void) {}
PENDING_WEAK int g_dma_exec_depth;

PENDING_WEAK void psx_cyc_step(CPUState*, uint32_t) { psx_advance_cycles(1); }

PENDING_WEAK int dirty_ram_dispatch(CPUState*, uint32_t, uint32_t) { return 0; }
PENDING_WEAK void dirty_ram_ld_delay_flush(CPUState*) {}
PENDING_WEAK int g_dirty_interp_active;
PENDING_WEAK int g_exec_phase;
PENDING_WEAK uint32_t g_async_rfe_resume_pc;
PENDING_WEAK uint32_t g_dirty_ram_exec_page_bitmap[64];
PENDING_WEAK uint8_t g_dirty_ram_exec_pc_bitmap[256 * 1024];
PENDING_WEAK uint8_t g_dirty_ram_dispatch_pc_bitmap[256 * 1024];
PENDING_WEAK uint8_t g_dirty_ram_dispatch_seg_bitmap[3 * 256 * 1024];

PENDING_WEAK int g_ls_mode;
PENDING_WEAK void ls_suppress_begin(void) {}
PENDING_WEAK void ls_suppress_end(void) {}
PENDING_WEAK void ls_note_exception_entry(CPUState*, uint32_t) {}
PENDING_WEAK int psx_idle_skip_is_enabled(void) { return 0; }
PENDING_WEAK void psx_idle_note_check(CPUState*, uint32_t) {}
PENDING_WEAK uint32_t crc32_compute(const void* data, uint32_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}
}
