// native_slots.h — what the machine knows of the native code: the overlay dispatcher's words that
// the memory bus, the interrupt check and the render passes read in place, and the hooks the
// native library registers at start-up for the RAM path, the interrupt check, the scheduler, the
// DMA and the GTE below it to call. They live here, under all of their callers, so that none of
// them is tied to the native library. A program without it, or before it registered, runs
// everything interpreted: every member is empty, and an empty member means no candidate, nothing
// ran natively, nothing to note, check, fix up or bail for, no comparison in progress.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

// The running module's `overlay_flush_cycles` while its native code runs, else null.
extern void (*g_overlay_flush_pending_cycles)(void);
// Native calls from interpreted code in progress (interrupt checks may be deferred while above 0).
extern int g_call_unit_depth;

// The dispatcher's nesting as a frame that long jumps land in must find it again: the dispatches,
// native runs and call units opened since were left without closing.
struct OverlayDispatchNesting {
    int dispatch_depth, active_depth;
    uint32_t inprogress;
    int call_unit_depth;
};

// The native code's entries that the machine calls; each member is the function of the same name
// (runtime/native/overlay_dispatch.h, overlay_shadow.h, overlay_capture.h and game_code.h).
struct PsxNativeHooks {
    // The RAM path.
    int (*game_code_run)(CPUState* ctx, uint32_t pc, uint32_t stop_pc);  // psx_game_code_run
    int (*loader_dispatch)(CPUState* ctx, uint32_t pc);                   // overlay_loader_dispatch
    int (*loader_call_native)(CPUState* ctx, uint32_t target);
    int (*loader_is_candidate)(uint32_t phys);
    int (*fp_enabled)(void);  // overlay_fp_enabled: fingerprint logging on
    uint32_t (*resident_crc_at)(uint32_t address, uint32_t* word);  // psx_overlay_resident_crc_at
    // Stores into watched code and restores of RAM.
    void (*loader_note_code_write)(void);
    void (*loader_active_write_check)(uint32_t address, uint32_t size);
    void (*loader_resync_validation_after_restore)(void);
    // The interrupt check's and the scheduler's frames and escapes.
    void (*dispatch_nesting_save)(OverlayDispatchNesting* out);
    void (*dispatch_nesting_restore)(const OverlayDispatchNesting* in);
    int (*loader_shadow_bail_fires)(void);
    void (*loader_shadow_escape_fixup)(uint64_t epoch, uint32_t pc);
    int (*loader_shadow_native_thread_switch_bail)(void);
    void (*loader_shadow_scheduler_escape_fixup)(void);
    // The render pass's checkpoint of the active-stack depth and the entry in progress.
    void (*loader_native_nesting)(int* depth, uint32_t* inprogress);
    void (*loader_set_native_nesting)(int depth, uint32_t inprogress);
    // The capture of code that DMA brings into RAM.
    void (*capture_before_dma)(uint32_t address, uint32_t length);
    void (*capture_on_dma)(uint32_t address, uint32_t length, const void* bytes);
    // Queries: the entry in progress, the miss counters (10 each), a shadow comparison running.
    uint32_t (*loader_native_inprogress)(void);
    void (*loader_get_miss_reasons)(uint64_t* above_kernel, uint64_t* kernel);
    int (*shadow_diff_active)(void);  // psx_overlay_shadow_diff_active
};
extern PsxNativeHooks g_psx_native_hooks;

// The native side's nesting on the host stack: the call-unit depth, the overlay loader's active
// depth and entry in progress (through its hooks; 0 without a loader) and the overlay cycle-flush
// hook. Taken before host code that may unwind out of native frames (a render pass's span) and put
// back after it.
struct NativeNesting {
    int call_unit_depth;
    int native_depth;
    uint32_t native_inprogress;
    void (*overlay_flush)(void);
};
void native_nesting_save(NativeNesting* out);
void native_nesting_restore(const NativeNesting* in);

}  // extern "C"
