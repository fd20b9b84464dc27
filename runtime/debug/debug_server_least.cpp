// debug_server_least.cpp — least form of the debug server's core hooks until the server is written.
//
// No server runs: nothing is traced or watched and no request is ever pending. The diagnostic words
// that the core writes (last store PC, current function key) and the registered CPU context are
// kept, because the bus reads them back.
#include "runtime/debug/debug_server.h"

namespace {
CPUState* s_cpu = nullptr;
}

extern "C" {

int g_ram_read_watch_active = 0;
int g_debug_write_watch_active = 0;

void debug_server_set_cpu(CPUState* cpu) { s_cpu = cpu; }
CPUState* debug_server_cpu(void) { return s_cpu; }
void debug_server_poll(void) {}

void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void debug_server_trace_write_check(uint32_t, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_sio_write(uint32_t, uint32_t, int) {}
int debug_server_get_host_pad(DebugHostPad*) { return 0; }

}  // extern "C"
