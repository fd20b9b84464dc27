// debug_server.h — the debug server's hooks into the execution core.
//
// The bus, the I/O dispatch, the dispatcher and the interpreter report accesses and PCs here; the
// server (loopback JSON, served on the main thread) reads them back for its commands.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/debug_services.h"  // the SIO write log and the other hooks kept in the core
#include "runtime/core/debug_store_state.h"  // the store and I/O hooks' switches

extern "C" {

// Guest PC of the storing instruction, recorded before each store.
extern uint32_t g_debug_last_store_pc;
// Key of the native function being entered.
extern uint32_t g_debug_current_func_addr;

void debug_server_set_cpu(CPUState* cpu);
// The context registered with debug_server_set_cpu, null before.
CPUState* debug_server_cpu(void);
void debug_server_poll(void);

// Works the I/O read hook's flag, the store hook's and the fingerprint's out again; the traces and
// the server's start and shutdown call it.
void debug_server_mmio_read_hook_sync(void);
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value);
void debug_server_trace_write_check(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width);

// The virtual host pad a client drives in headless runs: an active-low console pad word, the four
// stick bytes and the analog L2 and R2 values (0..255).
struct DebugHostPad {
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t l2, r2;
};
// 1 and the pad while a client drives one, else 0.
int debug_server_get_host_pad(DebugHostPad* out);

}  // extern "C"
