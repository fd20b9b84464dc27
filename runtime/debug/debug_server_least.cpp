// debug_server_least.cpp — least form of the execution core's trace hooks (see debug_server.h)
// until the execution traces are written: nothing is traced or watched. The diagnostic words that
// the core writes (last store PC, current function key) are kept, because the bus reads them back.
#include "runtime/debug/debug_server.h"

extern "C" {

int g_ram_read_watch_active = 0;
int g_debug_write_watch_active = 0;

void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void debug_server_trace_write_check(uint32_t, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_sio_write(uint32_t, uint32_t, int) {}

}  // extern "C"
