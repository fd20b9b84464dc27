// overlay_callbacks.cpp — fills the callback record (see overlay_callbacks.h). Where a runtime
// function's own form differs from its slot's in width (narrow loads, narrow store values, a
// narrow argument or result), a small adapter here gives the slot's form, so that compiled code
// never calls a function through a pointer of another type.
#include "runtime/native/overlay_callbacks.h"

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/inert_stubs.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_immediate.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/traps.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_irq_gate.h"

namespace {

// Static storage starts it zeroed, so a slot that init_callbacks does not assign reads as null.
// Modules keep its address, so it must stay one object that is refilled in place, not replaced.
OverlayCallbacks s_callbacks;

// The order of the five hooks is the field order of OverlayPgxpHooks: load, store, ALU,
// multiply/divide, COP2. The table is constant and its address goes both into the record and back
// to the caller of init_callbacks.
const OverlayPgxpHooks pgxp_hooks_table = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv,
                                           psx_pgxp_cop2};

// SYSCALL's runtime form finds the instruction's address in next_pc.
int32_t slot_syscall(CPUState* ctx, uint32_t pc) {
    // Must be written before the call, because psx_syscall takes only the context. Whatever
    // next_pc held before is lost.
    ctx->next_pc = pc;
    return psx_syscall(ctx);
}
// Only the low 16 bits count, read as signed: 0x0001FFFF arrives as -1 and 0x00000140 as 320.
int32_t slot_ws_backdrop_x(int32_t value) { return psx_ws_backdrop_x(static_cast<int16_t>(value)); }
uint32_t slot_load_half(CPUState* ctx, uint32_t address, uint32_t target, uint32_t timing) {
    return psx_cyc_load_half_slow(ctx, address, target, timing);
}
uint32_t slot_load_byte(CPUState* ctx, uint32_t address, uint32_t target, uint32_t timing) {
    return psx_cyc_load_byte(ctx, address, target, timing);
}
uint32_t slot_mult_latency_s(int32_t operand) { return psx_mult_latency_s(operand); }
uint32_t slot_mult_latency_u(uint32_t operand) { return psx_mult_latency_u(operand); }
// The slot takes no argument, so the runtime function's parameter is fixed at 0 here.
int32_t slot_game_text_native_ok(void) { return psx_game_text_native_ok(0); }
uint32_t slot_read_half(uint32_t address) { return psx_read_half(address); }
uint32_t slot_read_byte(uint32_t address) { return psx_read_byte(address); }
// Compiled code may pass a full register; the cast keeps its low half, so 0x12345678 stores
// 0x5678.
void slot_write_half(uint32_t address, uint32_t value) { psx_write_half(address, static_cast<uint16_t>(value)); }
// The cast keeps the low byte, so 0x12345678 stores 0x78.
void slot_write_byte(uint32_t address, uint32_t value) { psx_write_byte(address, static_cast<uint8_t>(value)); }

}  // namespace

// Each slot is assigned by name, so the compiler checks every function against its slot's type,
// and a mismatch in width fails the build instead of corrupting a call. A new slot needs its own
// line here or it stays null.
const OverlayPgxpHooks* init_callbacks() {
    OverlayCallbacks& c = s_callbacks;
    c.overlay_dispatch_call_probed = overlay_dispatch_call_probed;
    c.overlay_ci_wrapper = overlay_ci_wrapper;
    c.overlay_ci_at_wrapper = overlay_ci_at_wrapper;
    c.overlay_cpu_charge = overlay_cpu_charge;
    c.gte_execute = gte_execute;
    c.psx_syscall = slot_syscall;
    c.psx_unknown_dispatch = psx_unknown_dispatch;
    // A reserved slot is set to null but keeps its place; removing the field would shift every
    // later slot under modules already compiled against the layout.
    c.reserved7 = nullptr;
    c.psx_restore_state_escape = psx_restore_state_escape;
    // The record carries the addresses of the bail words, not their values, so compiled code sees
    // each change the runtime makes after this fill.
    c.g_psx_call_bail = &g_psx_call_bail;
    c.g_psx_bail_first = &g_psx_bail_first;
    c.g_psx_bail_resolved = &g_psx_bail_resolved;
    c.psx_ws_backdrop_x = slot_ws_backdrop_x;
    c.psx_ws_x_margin = psx_ws_x_margin;
    c.psx_ws_sprite_tag = psx_ws_sprite_tag;
    c.psx_ws_backdrop_value = psx_ws_backdrop_value;
    c.psx_native_bad_entry = psx_native_bad_entry;
    c.psx_cyc_load_word_slow = psx_cyc_load_word_slow;
    c.psx_cyc_load_half_slow = slot_load_half;
    c.psx_cyc_load_byte = slot_load_byte;
    c.psx_cyc_lwc2_read = psx_cyc_lwc2_read;
    c.psx_icache_fetch_fn = psx_icache_fetch_fn;
    c.psx_muldiv_set = psx_muldiv_set;
    c.psx_muldiv_stall = psx_muldiv_stall;
    c.psx_mult_latency_s = slot_mult_latency_s;
    c.psx_mult_latency_u = slot_mult_latency_u;
    c.psx_gte_stall = psx_gte_stall;
    c.psx_gte_read = psx_gte_read;
    c.psx_slice_block_impl = psx_slice_block_impl;
    c.gte_read_data = gte_read_data;
    c.gte_read_ctrl = gte_read_ctrl;
    c.gte_write_data = gte_write_data;
    c.gte_write_ctrl = gte_write_ctrl;
    c.psx_rfe_mark_escape = psx_rfe_mark_escape;
    c.psx_ws_player_x_bound = psx_ws_player_x_bound;
    c.gte_precision_store_word = gte_precision_store_word;
    c.psx_ws_depth_bound = psx_ws_depth_bound;
    c.psx_ws_plane_nx = psx_ws_plane_nx;
    c.psx_ws_xclip_bound = psx_ws_xclip_bound;
    c.psx_ws_cull_keep_result = psx_ws_cull_keep_result;
    c.psx_ws_aspect_cone_result = psx_ws_aspect_cone_result;
    c.psx_ws_angle_widen = psx_ws_angle_widen;
    c.psx_game_text_native_ok = slot_game_text_native_ok;
    // The same address is this function's result, so a caller can compare or pass on the table
    // without reading the record.
    c.pgxp_hooks_table = &pgxp_hooks_table;
    c.psx_ws_screen_x_bound = psx_ws_screen_x_bound;
    c.psx_mod_function_entry = psx_mod_function_entry;
    c.g_debug_last_store_pc = &g_debug_last_store_pc;
    c.psx_ws_masked_reject = psx_ws_masked_reject;
    c.psx_ws_nclip_branch = psx_ws_nclip_branch;
    c.psx_ws_cull_scale = psx_ws_cull_scale;
    c.gte_nclip_exact_sign = gte_nclip_exact_sign;
    c.psx_mod_instruction = psx_mod_instruction;
    c.psx_mod_memory_address = psx_mod_memory_address;
    c.psx_mod_immediate_select = psx_mod_immediate_select;
    c.psx_mod_try_function_replacement = psx_mod_try_function_replacement;
    c.psx_read_word = psx_read_word;
    c.psx_read_half = slot_read_half;
    c.psx_read_byte = slot_read_byte;
    c.psx_write_word = psx_write_word;
    c.psx_write_half = slot_write_half;
    c.psx_write_byte = slot_write_byte;
    c.psx_hr_bus_callbacks = psx_hr_bus_callbacks;
    // Unlike its neighbours this slot takes the result of a call made now, not the function
    // itself. A module therefore sees the view as it was at the latest fill.
    c.psx_direct_memory_host_view = psx_direct_memory_host_view();
    c.reserved63 = nullptr;
    c.dirty_ram_ld_delay_stage = dirty_ram_ld_delay_stage;
    c.dirty_ram_ld_delay_begin = dirty_ram_ld_delay_begin;
    c.dirty_ram_ld_delay_end = dirty_ram_ld_delay_end;
    return &pgxp_hooks_table;
}

// Fills the record on each call, so a caller needs no earlier initialisation and cannot receive an
// empty record.
extern "C" const OverlayCallbacks* overlay_loader_callbacks(void) {
    init_callbacks();
    return &s_callbacks;
}
