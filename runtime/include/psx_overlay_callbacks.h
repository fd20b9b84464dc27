/* psx_overlay_callbacks.h — the binary interface between the runtime and compiled overlay modules.
 *
 * A compiled overlay module (one shared object per range of guest code, built outside the runtime
 * from captured guest code) links nothing of the runtime. Everything it calls in the runtime, and
 * the few runtime words it reads or writes, reach it through one record of 67 pointer-sized slots,
 * `OverlayCallbacks`, which the loader hands to the module's `overlay_init` export once, when it
 * accepts the module; BIOS modules receive the same record. A module built for ABI version 40 indexes
 * the record by slot number, so no slot may ever move, be removed or be inserted: the assertions at
 * the end pin every one. The record is filled before any module is accepted, never changes and
 * never moves, so a module may keep the pointer for the life of the process. Compiled code reads it
 * on the emulation thread only.
 *
 * This header is plain C (C11 or C++) and self-contained: module sources include it and their module
 * contract header, nothing else of the runtime. `struct CPUState` (psx_cpu.h) and `struct
 * PsxDirectMemoryView` (the direct memory view) stay incomplete here; slots only pass their addresses.
 *
 * A module exports exactly these functions (default visibility, C names), and nothing else:
 *   uint32_t overlay_abi(void)                 returns PSX_OVERLAY_ABI_VERSION
 *   uint64_t overlay_pair_id(void)             optional: the pair id its manifest carries
 *   int overlay_init(const OverlayCallbacks*)  called once with the record; its result is not used
 *   void overlay_flush_cycles(void)            charges the module's pending cycle batch
 *   void func_XXXXXXXX(struct CPUState*)       one per guest function, X the full 32-bit entry
 *                                              address (segment bits included) in upper-case hex
 */
#ifndef PSX_OVERLAY_CALLBACKS_H
#define PSX_OVERLAY_CALLBACKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define PSX_OVERLAY_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define PSX_OVERLAY_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

#define PSX_OVERLAY_ABI_VERSION 40
#define PSX_OVERLAY_CALLBACK_SLOTS 67

/* Names of the module exports, and the format of a guest function's export name. */
#define PSX_OVERLAY_EXPORT_ABI "overlay_abi"
#define PSX_OVERLAY_EXPORT_PAIR_ID "overlay_pair_id"
#define PSX_OVERLAY_EXPORT_INIT "overlay_init"
#define PSX_OVERLAY_EXPORT_FLUSH "overlay_flush_cycles"
#define PSX_OVERLAY_EXPORT_FUNC_FORMAT "func_%08X"

struct CPUState;
struct PsxDirectMemoryView;

/* The PGXP precision hooks, reached through slot 43 (the address of one constant table). */
typedef struct OverlayPgxpHooks {
    void (*psx_pgxp_load)(struct CPUState* ctx, uint32_t word, uint32_t address, uint32_t value);
    void (*psx_pgxp_store)(struct CPUState* ctx, uint32_t word, uint32_t address, uint32_t value);
    void (*psx_pgxp_alu)(struct CPUState* ctx, uint32_t word, uint32_t result, uint32_t op1, uint32_t op2);
    void (*psx_pgxp_muldiv)(struct CPUState* ctx, uint32_t word, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
    void (*psx_pgxp_cop2)(struct CPUState* ctx, uint32_t word, uint32_t value, uint32_t address);
} OverlayPgxpHooks;

typedef struct OverlayCallbacks {
    /* Calls guest code at target through the active BIOS backend; returns when that call returns. */
    void (*overlay_dispatch_call_probed)(struct CPUState* ctx, uint32_t target, uint32_t return_address);
    /* Interrupt checks at a block end (the second with the PC where execution resumes; it also runs
       the idle-loop check), gated by the loader's interrupt switches. */
    void (*overlay_ci_wrapper)(struct CPUState* ctx);
    void (*overlay_ci_at_wrapper)(struct CPUState* ctx, uint32_t resume_pc);
    /* Charges a block's cycles, scaled and batched like the runtime's own block charge. */
    void (*overlay_cpu_charge)(uint32_t cycles);
    void (*gte_execute)(struct CPUState* ctx, uint32_t command);
    /* SYSCALL at pc; nonzero: return to the dispatcher, which continues at next_pc. */
    int32_t (*psx_syscall)(struct CPUState* ctx, uint32_t pc);
    /* A transfer to an address with no compiled or interpretable code. */
    void (*psx_unknown_dispatch)(struct CPUState* ctx, uint32_t target, uint32_t physical_target);
    void* reserved7; /* null, never called */
    int32_t (*psx_restore_state_escape)(void);
    int32_t* g_psx_call_bail; /* nonzero while a call-contract bail unwinds: stop chaining, return */
    uint64_t* g_psx_bail_first;
    uint64_t* g_psx_bail_resolved;
    int32_t (*psx_ws_backdrop_x)(int32_t value);
    int32_t (*psx_ws_x_margin)(void);
    void (*psx_ws_sprite_tag)(struct CPUState* ctx); /* tags the GPU packet at guest register a0 */
    uint32_t (*psx_ws_backdrop_value)(uint32_t input, int32_t kind_is_2, int32_t site_value);
    /* The module was entered at a resume PC it does not know; the PC is then interpreted. */
    void (*psx_native_bad_entry)(struct CPUState* ctx, uint32_t owner, uint32_t pc);
    /* Loads with bus timing and load-delay bookkeeping (address, destination register, timing word). */
    uint32_t (*psx_cyc_load_word_slow)(struct CPUState* ctx, uint32_t address, uint32_t target, uint32_t timing);
    uint32_t (*psx_cyc_load_half_slow)(struct CPUState* ctx, uint32_t address, uint32_t target, uint32_t timing);
    uint32_t (*psx_cyc_load_byte)(struct CPUState* ctx, uint32_t address, uint32_t target, uint32_t timing);
    uint32_t (*psx_cyc_lwc2_read)(struct CPUState* ctx, uint32_t address);
    void (*psx_icache_fetch_fn)(struct CPUState* ctx, uint32_t pc);
    void (*psx_muldiv_set)(struct CPUState* ctx, uint32_t latency);
    void (*psx_muldiv_stall)(struct CPUState* ctx);
    uint32_t (*psx_mult_latency_s)(int32_t operand);
    uint32_t (*psx_mult_latency_u)(uint32_t operand);
    void (*psx_gte_stall)(struct CPUState* ctx);
    void (*psx_gte_read)(struct CPUState* ctx, uint32_t target);
    /* Nonzero when the block ran instruction by instruction (an interrupt or event falls inside it);
       the native function then returns to the dispatcher. */
    int32_t (*psx_slice_block_impl)(struct CPUState* ctx, uint32_t block_pc, uint32_t block_cycles, int32_t force);
    uint32_t (*gte_read_data)(struct CPUState* ctx, uint32_t reg);
    uint32_t (*gte_read_ctrl)(struct CPUState* ctx, uint32_t reg);
    void (*gte_write_data)(struct CPUState* ctx, uint32_t reg, uint32_t value);
    void (*gte_write_ctrl)(struct CPUState* ctx, uint32_t reg, uint32_t value);
    int32_t (*psx_rfe_mark_escape)(void);
    uint32_t (*psx_ws_player_x_bound)(uint32_t value);
    void (*gte_precision_store_word)(uint32_t address, uint32_t gte_register);
    int32_t (*psx_ws_depth_bound)(int32_t z);
    uint32_t (*psx_ws_plane_nx)(uint32_t nx);
    uint32_t (*psx_ws_xclip_bound)(uint32_t value);
    int32_t (*psx_ws_cull_keep_result)(uint32_t vanilla, uint32_t keep);
    int32_t (*psx_ws_aspect_cone_result)(uint32_t pc, uint32_t vanilla, uint32_t object, int32_t x, int32_t y, int32_t z);
    int32_t (*psx_ws_angle_widen)(int32_t angle);
    int32_t (*psx_game_text_native_ok)(void); /* always 0 */
    const OverlayPgxpHooks* pgxp_hooks_table;
    int32_t (*psx_ws_screen_x_bound)(int32_t x);
    /* Nonzero when a mod's function-entry hook finished the guest function. */
    int32_t (*psx_mod_function_entry)(struct CPUState* ctx, uint32_t pc);
    uint32_t* g_debug_last_store_pc; /* compiled code writes the guest PC of its last store here */
    int32_t (*psx_ws_masked_reject)(uint32_t flags, uint32_t mask);
    int32_t (*psx_ws_nclip_branch)(uint32_t pc, uint32_t word, uint32_t value, int32_t taken);
    int32_t (*psx_ws_cull_scale)(int32_t x, int32_t half_width);
    int32_t (*gte_nclip_exact_sign)(int32_t value, uint32_t site_pc); /* -1, 0 or 1 */
    void (*psx_mod_instruction)(struct CPUState* ctx, uint32_t pc, uint32_t word);
    /* The effective address a guest access must use after the mods' memory-address hooks. */
    uint32_t (*psx_mod_memory_address)(struct CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);
    int32_t (*psx_mod_immediate_select)(uint32_t selector); /* value index 0..63; 64 and above give 0 */
    int32_t (*psx_mod_try_function_replacement)(struct CPUState* ctx, uint32_t pc);
    uint32_t (*psx_read_word)(uint32_t address);
    uint32_t (*psx_read_half)(uint32_t address);
    uint32_t (*psx_read_byte)(uint32_t address);
    void (*psx_write_word)(uint32_t address, uint32_t value);
    void (*psx_write_half)(uint32_t address, uint32_t value);
    void (*psx_write_byte)(uint32_t address, uint32_t value);
    /* Counters of native accesses that took the bus path; compiled code counts as the runtime does. */
    uint64_t* psx_hr_bus_callbacks;
    const struct PsxDirectMemoryView* psx_direct_memory_host_view;
    void* reserved63; /* null, never read */
    /* Load-delay slots: stage a load so the next instruction still sees the old value, then open and
       close the slot around that instruction (begin answers 0 when nothing is pending). */
    int32_t (*dirty_ram_ld_delay_stage)(uint32_t* regs, uint32_t reg, uint32_t value, uint32_t pc);
    uint32_t (*dirty_ram_ld_delay_begin)(uint32_t* regs, uint32_t pc, uint32_t word);
    void (*dirty_ram_ld_delay_end)(uint32_t* regs, uint32_t token, uint32_t word);
} OverlayCallbacks;

/* The module exports' forms. */
typedef uint32_t (*OverlayAbiFn)(void);
typedef uint64_t (*OverlayPairIdFn)(void);
typedef int32_t (*OverlayInitFn)(const OverlayCallbacks* callbacks);
typedef void (*OverlayFlushCyclesFn)(void);
typedef void (*OverlayGuestFn)(struct CPUState* ctx);

#define PSX_OVERLAY_SLOT(field, slot) \
    PSX_OVERLAY_STATIC_ASSERT(offsetof(OverlayCallbacks, field) == (slot) * sizeof(void*), "OverlayCallbacks slot " #slot)

PSX_OVERLAY_STATIC_ASSERT(sizeof(void (*)(void)) == sizeof(void*), "function and data pointers share one slot size");
PSX_OVERLAY_STATIC_ASSERT(sizeof(OverlayCallbacks) == PSX_OVERLAY_CALLBACK_SLOTS * sizeof(void*), "67 slots");
PSX_OVERLAY_STATIC_ASSERT(sizeof(OverlayPgxpHooks) == 5 * sizeof(void*), "five PGXP hooks");
PSX_OVERLAY_SLOT(overlay_dispatch_call_probed, 0);
PSX_OVERLAY_SLOT(overlay_ci_wrapper, 1);
PSX_OVERLAY_SLOT(overlay_ci_at_wrapper, 2);
PSX_OVERLAY_SLOT(overlay_cpu_charge, 3);
PSX_OVERLAY_SLOT(gte_execute, 4);
PSX_OVERLAY_SLOT(psx_syscall, 5);
PSX_OVERLAY_SLOT(psx_unknown_dispatch, 6);
PSX_OVERLAY_SLOT(reserved7, 7);
PSX_OVERLAY_SLOT(psx_restore_state_escape, 8);
PSX_OVERLAY_SLOT(g_psx_call_bail, 9);
PSX_OVERLAY_SLOT(g_psx_bail_first, 10);
PSX_OVERLAY_SLOT(g_psx_bail_resolved, 11);
PSX_OVERLAY_SLOT(psx_ws_backdrop_x, 12);
PSX_OVERLAY_SLOT(psx_ws_x_margin, 13);
PSX_OVERLAY_SLOT(psx_ws_sprite_tag, 14);
PSX_OVERLAY_SLOT(psx_ws_backdrop_value, 15);
PSX_OVERLAY_SLOT(psx_native_bad_entry, 16);
PSX_OVERLAY_SLOT(psx_cyc_load_word_slow, 17);
PSX_OVERLAY_SLOT(psx_cyc_load_half_slow, 18);
PSX_OVERLAY_SLOT(psx_cyc_load_byte, 19);
PSX_OVERLAY_SLOT(psx_cyc_lwc2_read, 20);
PSX_OVERLAY_SLOT(psx_icache_fetch_fn, 21);
PSX_OVERLAY_SLOT(psx_muldiv_set, 22);
PSX_OVERLAY_SLOT(psx_muldiv_stall, 23);
PSX_OVERLAY_SLOT(psx_mult_latency_s, 24);
PSX_OVERLAY_SLOT(psx_mult_latency_u, 25);
PSX_OVERLAY_SLOT(psx_gte_stall, 26);
PSX_OVERLAY_SLOT(psx_gte_read, 27);
PSX_OVERLAY_SLOT(psx_slice_block_impl, 28);
PSX_OVERLAY_SLOT(gte_read_data, 29);
PSX_OVERLAY_SLOT(gte_read_ctrl, 30);
PSX_OVERLAY_SLOT(gte_write_data, 31);
PSX_OVERLAY_SLOT(gte_write_ctrl, 32);
PSX_OVERLAY_SLOT(psx_rfe_mark_escape, 33);
PSX_OVERLAY_SLOT(psx_ws_player_x_bound, 34);
PSX_OVERLAY_SLOT(gte_precision_store_word, 35);
PSX_OVERLAY_SLOT(psx_ws_depth_bound, 36);
PSX_OVERLAY_SLOT(psx_ws_plane_nx, 37);
PSX_OVERLAY_SLOT(psx_ws_xclip_bound, 38);
PSX_OVERLAY_SLOT(psx_ws_cull_keep_result, 39);
PSX_OVERLAY_SLOT(psx_ws_aspect_cone_result, 40);
PSX_OVERLAY_SLOT(psx_ws_angle_widen, 41);
PSX_OVERLAY_SLOT(psx_game_text_native_ok, 42);
PSX_OVERLAY_SLOT(pgxp_hooks_table, 43);
PSX_OVERLAY_SLOT(psx_ws_screen_x_bound, 44);
PSX_OVERLAY_SLOT(psx_mod_function_entry, 45);
PSX_OVERLAY_SLOT(g_debug_last_store_pc, 46);
PSX_OVERLAY_SLOT(psx_ws_masked_reject, 47);
PSX_OVERLAY_SLOT(psx_ws_nclip_branch, 48);
PSX_OVERLAY_SLOT(psx_ws_cull_scale, 49);
PSX_OVERLAY_SLOT(gte_nclip_exact_sign, 50);
PSX_OVERLAY_SLOT(psx_mod_instruction, 51);
PSX_OVERLAY_SLOT(psx_mod_memory_address, 52);
PSX_OVERLAY_SLOT(psx_mod_immediate_select, 53);
PSX_OVERLAY_SLOT(psx_mod_try_function_replacement, 54);
PSX_OVERLAY_SLOT(psx_read_word, 55);
PSX_OVERLAY_SLOT(psx_read_half, 56);
PSX_OVERLAY_SLOT(psx_read_byte, 57);
PSX_OVERLAY_SLOT(psx_write_word, 58);
PSX_OVERLAY_SLOT(psx_write_half, 59);
PSX_OVERLAY_SLOT(psx_write_byte, 60);
PSX_OVERLAY_SLOT(psx_hr_bus_callbacks, 61);
PSX_OVERLAY_SLOT(psx_direct_memory_host_view, 62);
PSX_OVERLAY_SLOT(reserved63, 63);
PSX_OVERLAY_SLOT(dirty_ram_ld_delay_stage, 64);
PSX_OVERLAY_SLOT(dirty_ram_ld_delay_begin, 65);
PSX_OVERLAY_SLOT(dirty_ram_ld_delay_end, 66);

#undef PSX_OVERLAY_SLOT

#ifdef __cplusplus
}
#endif
#undef PSX_OVERLAY_STATIC_ASSERT

#endif /* PSX_OVERLAY_CALLBACKS_H */
