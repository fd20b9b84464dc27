/* psx_bios_host_services.h — the record of host services handed to a BIOS module.
 *
 * A BIOS module (a player's BIOS image translated to native code, built outside the runtime) links
 * nothing of the runtime. Besides the overlay callback record (psx_overlay_callbacks.h) it receives
 * this record once, as the second argument of its `psx_bios_module_init` export: the traps, the
 * written-RAM and kernel queries, the diagnostics hooks and the addresses of the few runtime words
 * that BIOS code reads or writes. The record is built afresh for each load and lives only for the
 * call, so a module that needs it later copies it. Separately built modules depend on its layout:
 * 200 bytes, little-endian, 8-byte pointers, every field at a fixed offset (pinned below).
 *
 * A BIOS module exports exactly these functions (default visibility, C names):
 *   int psx_bios_module_abi(void)                 returns PSX_BIOS_MODULE_ABI_VERSION
 *   uint32_t psx_bios_module_codegen_hash(void)    the code generator's hash it was built with
 *   int psx_bios_module_init(const OverlayCallbacks*, const BiosHostServices*)
 *                                                 non-zero accepts the two records
 *   const struct PsxBiosBackend* psx_bios_module_backend(void)
 *                                                 the backend: image, dispatch and dispatch_call
 *
 * Plain C (C11 or C++); `struct CPUState` stays incomplete here.
 */
#ifndef PSX_BIOS_HOST_SERVICES_H
#define PSX_BIOS_HOST_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define PSX_BIOS_HOST_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define PSX_BIOS_HOST_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

#define PSX_BIOS_MODULE_ABI_VERSION 3
#define PSX_BIOS_HOST_SERVICES_SIZE 200

struct CPUState;

typedef int (*BiosHostDispatchHook)(struct CPUState* ctx, uint32_t phys);

typedef struct BiosHostServices {
    uint32_t size;      /* PSX_BIOS_HOST_SERVICES_SIZE */
    uint32_t reserved;  /* 0 */
    /* Traps: each halts emulation with its report. */
    void (*arith_overflow)(struct CPUState* ctx);
    void (*break_trap)(struct CPUState* ctx, uint32_t code, uint32_t pc);
    void (*unaligned_access)(struct CPUState* ctx, uint32_t address, uint32_t pc);
    /* Leaves the guest exception handler when an RFE escape is pending. */
    void (*rfe_escape_check)(struct CPUState* ctx);
    /* The RAM path: runs guest code that lives in written RAM from pc until stop_pc returns. */
    int (*dirty_ram_dispatch)(struct CPUState* ctx, uint32_t pc, uint32_t stop_pc);
    int (*dirty_ram_is_dirty)(uint32_t address);
    int (*dirty_ram_text_native_ok)(uint32_t offset);
    /* Non-zero when native kernel code may run at the key (the kernel copy is unchanged). */
    uint32_t (*kernel_bless_dispatchable)(uint32_t key);
    int (*game_address_in_text)(uint32_t address); /* always 0 */
    int (*game_started)(void);
    void (*fntrace_record)(struct CPUState* ctx, uint32_t pc);
    void (*trace_dispatch)(uint32_t key);
    void (*log_probe)(uint32_t tag, uint32_t value);
    void (*segment_miss_record_kind)(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                     uint32_t kind);
    /* Runtime words, by address. */
    BiosHostDispatchHook* bios_hle_hook;
    int* dispatch_depth;
    uint64_t* dispatch_static_hits;
    uint32_t* current_func_addr;
    uint64_t* bail_flattened;
    uint32_t* ram_mask;
    uint64_t* frame_count;
    int* mod_guest_functions;
    int (*mod_dispatch_guest_function)(struct CPUState* ctx, uint32_t pc);
    BiosHostDispatchHook* func_override_hook;
} BiosHostServices;

PSX_BIOS_HOST_STATIC_ASSERT(sizeof(void*) == 8, "BIOS modules use 8-byte pointers");
PSX_BIOS_HOST_STATIC_ASSERT(sizeof(BiosHostServices) == PSX_BIOS_HOST_SERVICES_SIZE, "record size");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, size) == 0, "size");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, reserved) == 4, "reserved");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, arith_overflow) == 8, "arith_overflow");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, break_trap) == 16, "break_trap");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, unaligned_access) == 24, "unaligned_access");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, rfe_escape_check) == 32, "rfe_escape_check");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, dirty_ram_dispatch) == 40, "dirty_ram_dispatch");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, dirty_ram_is_dirty) == 48, "dirty_ram_is_dirty");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, dirty_ram_text_native_ok) == 56, "dirty_ram_text_native_ok");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, kernel_bless_dispatchable) == 64, "kernel_bless");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, game_address_in_text) == 72, "game_address_in_text");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, game_started) == 80, "game_started");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, fntrace_record) == 88, "fntrace_record");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, trace_dispatch) == 96, "trace_dispatch");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, log_probe) == 104, "log_probe");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, segment_miss_record_kind) == 112, "segment_miss");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, bios_hle_hook) == 120, "bios_hle_hook");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, dispatch_depth) == 128, "dispatch_depth");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, dispatch_static_hits) == 136, "dispatch_static_hits");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, current_func_addr) == 144, "current_func_addr");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, bail_flattened) == 152, "bail_flattened");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, ram_mask) == 160, "ram_mask");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, frame_count) == 168, "frame_count");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, mod_guest_functions) == 176, "mod_guest_functions");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, mod_dispatch_guest_function) == 184, "mod_dispatch");
PSX_BIOS_HOST_STATIC_ASSERT(offsetof(BiosHostServices, func_override_hook) == 192, "func_override_hook");

#ifdef __cplusplus
}
#endif

#endif /* PSX_BIOS_HOST_SERVICES_H */
