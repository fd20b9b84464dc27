// dirty_ram_interp_least.cpp — least form of the interpreter's execution records until the
// interpreter is written: the bitmaps exist and stay empty because nothing runs interpreted yet.
#include "runtime/core/dirty_ram_interp.h"

extern "C" {
uint32_t g_dirty_ram_exec_page_bitmap[64] = {};
uint32_t g_dirty_ram_exec_pc_bitmap[65536] = {};
uint32_t g_dirty_ram_dispatch_pc_bitmap[65536] = {};
uint32_t g_dirty_ram_dispatch_seg_bitmap[3 * 65536] = {};
}
