// debug_store_state.cpp — the store and I/O hook state of debug_store_state.h, every hook off until
// the debug server's traces switch one on.
#include "runtime/core/debug_store_state.h"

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
