// hand_copy_checkpoint.cpp — the render pass's checkpoint as it was before each device's part went
// through that device's own section routines: the record copied RAM, the scratchpad, the cache tags,
// the interrupt words, the root counters and the DMA controller by hand. Kept only here, so that the
// benchmark measures the checkpoint against it in one run.
#include "bench/state/hand_copy_checkpoint.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/native/overlay_dispatch.h"

namespace {

// The host nesting a span must leave as it found it.
struct PassNestingState {
    int call_unit_depth;
    int dma_exec_depth;
    int32_t dma_cur_ch;
    int32_t host_store_depth;
    uint32_t dma_cur_madr, dma_cur_bcr, dma_initiator_pc;
    int dirty_interp_active;
    int exec_phase;
    int precise_mode;
    uint32_t safe_resume_pc;
    int safe_resume_site;
    DirtyRamLdDelaySnapshot ld_delay;
    int native_depth;
    uint32_t native_inprogress;
    void (*overlay_flush)(void);
    ModFunctionEntryContext mod_entry;
    int host_call_depth;
    GteRenderPose pose;
    uint32_t span_lo, span_hi;
};

// Reads the live values into n. The matching writes stand in the second half of
// hand_copy_checkpoint_restore, not in a function of their own, so a field added here needs a line
// there too.
void nesting_take(PassNestingState* n) {
    std::memset(n, 0, sizeof(*n));
    n->call_unit_depth = g_call_unit_depth;
    n->dma_exec_depth = g_dma_exec_depth;
    n->dma_cur_ch = g_dma_cur_ch;
    n->host_store_depth = g_host_store_depth;
    n->dma_cur_madr = g_dma_cur_madr;
    n->dma_cur_bcr = g_dma_cur_bcr;
    n->dma_initiator_pc = g_dma_initiator_pc;
    n->dirty_interp_active = g_dirty_interp_active;
    n->exec_phase = g_exec_phase;
    n->precise_mode = g_precise_mode;
    n->safe_resume_pc = dirty_ram_safe_resume_pc();
    n->safe_resume_site = dirty_ram_pump_site();
    dirty_ram_ld_delay_save(&n->ld_delay);
    overlay_loader_native_nesting(&n->native_depth, &n->native_inprogress);
    n->overlay_flush = g_overlay_flush_pending_cycles;
    mod_runtime_function_entry_context_save(&n->mod_entry);
    n->host_call_depth = psx_snapshot_host_call_depth();
    gte_render_pose_get(&n->pose);
    dirty_ram_span_get(&n->span_lo, &n->span_hi);
}

// The whole checkpoint of a pass; the cycle clock is saved by the freeze instead.
struct RenderPassCheckpoint {
    // RAM and the DMA state are not in this struct: they lie in the heap buffers below, and only
    // their sizes are kept here.
    CPUState cpu;
    uint32_t ram_size;
    uint8_t scratchpad[1024];
    uint32_t icache_tv[1024];
    uint32_t i_stat, i_mask, since_vblank;
    uint16_t t_counts[3], t_targets[3];
    uint32_t t_modes[3], t_toggles[3], t_remainders[3];
    uint32_t dma_size;
    uint64_t store_count, mmio_count;
    uint32_t last_store_pc, current_func;
    int dispatch_depth, call_bail;
    PassNestingState nesting;
};

// There is one checkpoint at a time: a second save overwrites the first, so saves cannot nest.
RenderPassCheckpoint s_cp;
// Both buffers grow on demand and are kept from save to save, so once they have reached the needed
// size a save allocates nothing.
uint8_t* s_ram_copy = nullptr;
uint32_t s_ram_copy_cap = 0;
uint8_t* s_dma_copy = nullptr;
uint32_t s_dma_copy_cap = 0;

}  // namespace

// Returns 1 when the checkpoint is taken. On failure it returns 0 and sets *resource to a static
// string naming the part that failed; on success *resource is null. The steps that can fail come
// first, so s_cp is not touched until the GPU part and both buffers are ready.
int hand_copy_checkpoint_save(const CPUState* ctx, const char** resource) {
    *resource = nullptr;
    if (!gpu_pass_checkpoint_save()) {
        *resource = "checkpoint_gpu";
        return 0;
    }
    const uint32_t ram = memory_get_ram_bytes();
    if (s_ram_copy_cap < ram) {
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // allocated; s_ram_copy and its capacity then still describe that block.
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(s_ram_copy, ram));
        if (!grown) {
            *resource = "checkpoint_ram";
            return 0;
        }
        s_ram_copy = grown;
        s_ram_copy_cap = ram;
    }
    const uint32_t dma = dma_snapshot_bytes();
    if (s_dma_copy_cap < dma) {
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(s_dma_copy, dma));
        if (!grown) {
            *resource = "checkpoint_dma";
            return 0;
        }
        s_dma_copy = grown;
        s_dma_copy_cap = dma;
    }
    s_cp.cpu = *ctx;
    // The size in use is kept apart from the capacity, which may be larger after an earlier save:
    // with a capacity of 8 MiB and 2 MiB of RAM now, restore must copy back only 2 MiB.
    s_cp.ram_size = ram;
    std::memcpy(s_ram_copy, g_psx_ram, ram);
    std::memcpy(s_cp.scratchpad, g_psx_scratchpad, sizeof(s_cp.scratchpad));
    std::memcpy(s_cp.icache_tv, g_psx_icache_tv, sizeof(s_cp.icache_tv));
    s_cp.i_stat = i_stat;
    s_cp.i_mask = i_mask;
    s_cp.since_vblank = interrupts_get_cycles_since_vblank();
    timers_get_snapshot(s_cp.t_counts, s_cp.t_modes, s_cp.t_targets, s_cp.t_toggles, s_cp.t_remainders);
    // Keeps the length the writer reports, not the buffer's capacity, since restore hands this
    // number to dma_snapshot_read.
    s_cp.dma_size = dma_snapshot_write(s_dma_copy, s_dma_copy_cap);
    s_cp.store_count = g_guest_store_count;
    s_cp.mmio_count = g_mmio_access_count;
    s_cp.last_store_pc = g_debug_last_store_pc;
    s_cp.current_func = g_debug_current_func_addr;
    s_cp.dispatch_depth = g_psx_dispatch_depth;
    s_cp.call_bail = g_psx_call_bail;
    nesting_take(&s_cp.nesting);
    // Comes after the last point where the save can fail, so a refused save never opens a
    // precision checkpoint. Restore closes it with the rollback on its last line.
    gte_precision_checkpoint_begin();
    return 1;
}

// Needs an earlier save that returned 1, as nothing here checks for one. It reads s_cp and the two
// buffers without changing them, and overwrites *ctx completely.
void hand_copy_checkpoint_restore(CPUState* ctx) {
    gpu_pass_checkpoint_restore();
    dma_snapshot_read(s_dma_copy, s_cp.dma_size);
    timers_set_snapshot(s_cp.t_counts, s_cp.t_modes, s_cp.t_targets, s_cp.t_toggles, s_cp.t_remainders);
    interrupts_set_cycles_since_vblank(s_cp.since_vblank);
    // Set after the DMA, timer and vblank calls, so the saved interrupt words stand whatever those
    // calls do to them.
    i_stat = s_cp.i_stat;
    i_mask = s_cp.i_mask;
    std::memcpy(g_psx_ram, s_ram_copy, s_cp.ram_size);
    // The memcpy above changes RAM without going through the guest store path, so the kernel
    // blessing and the executable-page tracking are told that the whole range changed. Without
    // these calls they could go on trusting what they knew of the pass's RAM.
    psx_kernel_bless_note_range(0, s_cp.ram_size);
    dirty_ram_exec_pages_changed(0, s_cp.ram_size);
    std::memcpy(g_psx_scratchpad, s_cp.scratchpad, sizeof(s_cp.scratchpad));
    std::memcpy(g_psx_icache_tv, s_cp.icache_tv, sizeof(s_cp.icache_tv));
    *ctx = s_cp.cpu;
    // The pending bit in Cause follows from i_stat and i_mask, so this has to come after both
    // words and after the CPU copy, which would otherwise overwrite the refreshed bit.
    psx_irq_refresh_cause_ip2();
    // The counters return to their saved values, so stores and device accesses made during the
    // pass leave no trace in the totals.
    g_guest_store_count = s_cp.store_count;
    g_mmio_access_count = s_cp.mmio_count;
    g_debug_last_store_pc = s_cp.last_store_pc;
    g_debug_current_func_addr = s_cp.current_func;
    g_psx_dispatch_depth = s_cp.dispatch_depth;
    g_psx_call_bail = s_cp.call_bail;
    // From here on the host nesting is put back, in the same order as nesting_take read it. Plain
    // globals are assigned; state owned by another module goes through its setter.
    const PassNestingState& n = s_cp.nesting;
    g_call_unit_depth = n.call_unit_depth;
    g_dma_exec_depth = n.dma_exec_depth;
    g_dma_cur_ch = n.dma_cur_ch;
    g_host_store_depth = n.host_store_depth;
    g_dma_cur_madr = n.dma_cur_madr;
    g_dma_cur_bcr = n.dma_cur_bcr;
    g_dma_initiator_pc = n.dma_initiator_pc;
    g_dirty_interp_active = n.dirty_interp_active;
    g_exec_phase = n.exec_phase;
    g_precise_mode = n.precise_mode;
    // The resume PC and its site were read by two calls but go back in one, as a pair.
    dirty_ram_safe_resume_set(n.safe_resume_pc, n.safe_resume_site);
    dirty_ram_ld_delay_restore(&n.ld_delay);
    overlay_loader_set_native_nesting(n.native_depth, n.native_inprogress);
    g_overlay_flush_pending_cycles = n.overlay_flush;
    mod_runtime_function_entry_context_restore(&n.mod_entry);
    psx_snapshot_host_call_restore(n.host_call_depth);
    gte_render_pose_set(&n.pose);
    dirty_ram_span_set(n.span_lo, n.span_hi);
    // Save makes no matching call for the arenas; this is the only place where this checkpoint
    // deals with them.
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
}

