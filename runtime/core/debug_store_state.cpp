// debug_store_state.cpp — the debug server's store and I/O hook state (debug_store_hook.h,
// debug_server.h). The debug server's traces own and change it; it lives here because the bus's
// inline store paths, the interpreter and generated code test it on every store, so that a program
// without the debug library still finds it (every hook off).
#include "runtime/debug/debug_store_hook.h"

extern "C" {
DebugFingerprint s_fp = {0x14650FB0739D0383ull, 0x14650FB0739D0383ull, 0, 0, 0x14650FB0739D0383ull, 0,
                         0x14650FB0739D0383ull, 0, 0};
int64_t s_rec_frame = -1;
DebugRing<DebugAllStoreEntry, 4194304> g_debug_all_stores;
static const uint32_t s_no_ra = 0;  // register 31 while no CPU is attached
const uint32_t* g_debug_trace_ra = &s_no_ra;
uint8_t g_debug_write_interest[2049];
int g_debug_write_interest_dirty = 1;
int g_debug_write_watch_active = 0;
int g_debug_store_hook_on = 0;
int g_debug_fingerprint_on = 0;
int g_debug_mmio_read_hook_on = 0;
}
