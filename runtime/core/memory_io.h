// memory_io.h — I/O register dispatch and memory control.
//
// Guest accesses whose physical address lies in 0x1F801000..0x1F803FFF come here from the bus
// (memory.h), per access width. Every access first catches the devices up to the current guest
// cycle, is counted, and then reaches its device (GPU and DMA, CD-ROM, SPU, MDEC, root counters,
// SIO) or one of the registers that belong to no device: the memory-control block, the RAM-size
// register and the interrupt status and mask words (whose meaning interrupts.h defines).
// Callers: the bus, the interpreter and the unmapped-PC trap (psx_io_fetchable), the render pass's
// store routine (through psx_io_write_for_width), the state image (memory_control_get/set) and the
// debug server (I_MASK trace). Main thread only.
#pragma once

#include <cstdint>

extern "C" {

// Whether the CPU can fetch an instruction at the physical address P of the I/O window: 1 where the
// registers hold the words written (DMA, SPU), whose code then runs as a word read returns it; 0
// elsewhere, where the fetch is a bus error.
int psx_io_fetchable(uint32_t p);
// Accesses with a physical address P in the I/O range (and, for loads, any width-sized value).
uint32_t psx_io_read_word(uint32_t p);
// The same word read with the debug server's read hook compiled out: the measure of what the hook's
// test costs on the read path (benchmarks).
uint32_t psx_io_read_word_without_trace_hook(uint32_t p);
uint16_t psx_io_read_half(uint32_t p);
uint8_t psx_io_read_byte(uint32_t p);
void psx_io_write_word(uint32_t p, uint32_t value);
void psx_io_write_half(uint32_t p, uint16_t value);
void psx_io_write_byte(uint32_t p, uint8_t value);
// The render pass's I/O write routine: widths 4 and 2 store a word or halfword, anything else a byte.
void psx_io_write_for_width(uint32_t p, uint32_t value, int width);

// Registers that belong to no device.
extern uint32_t mem_ctrl[16];     // 0x1F801000..0x1F80103F
extern uint32_t ram_size_reg;     // 0x1F801060
// Clears mem_ctrl, ram_size_reg, I_STAT and I_MASK (memory_init).
void memory_io_reset(void);

// Access counters.
extern uint64_t g_mmio_access_count;
extern uint64_t g_shadow_mmio_hits;
extern int32_t g_shadow_mmio_watch;
extern uint64_t g_mmio_pure_read_count;
// Word and low-halfword reads of I_STAT and I_MASK, whose values change only at device events
// (the idle-skip detector recognises polls of them).
extern uint64_t g_mmio_irq_register_reads;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_vblank_ack_count;

// I_MASK store trace.
struct PsxImaskTraceEntry {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func_key;   // native function being entered
    uint32_t store_pc;   // PC of the last store
    uint8_t width_bits;  // 8, 16 or 32
    uint8_t bit7_set;
    uint8_t bit7_cleared;
    uint8_t in_exception;
};
enum : uint32_t { PSX_IMASK_TRACE_SIZE = 4096 };
const PsxImaskTraceEntry* memory_get_imask_trace(int* index, int* count);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);

// Memory-control record as the machine-state image stores it.
struct PsxMemoryControl {
    uint32_t mem_ctrl[16];
    uint32_t ram_size;
    uint32_t cache_ctrl;
};
void memory_control_get(PsxMemoryControl* out);
void memory_control_set(const PsxMemoryControl* in);

}  // extern "C"
