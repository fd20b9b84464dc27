/* psx_direct_memory_view.h — the direct memory view: the addresses of the runtime words that
 * compiled overlay modules read and write in place.
 *
 * A compiled module links nothing of the runtime. Its common cases (the guest RAM loads and stores,
 * the batched cycle charge, the quiet interrupt check, the instruction-cache tag compare and the
 * load timing) read the runtime's own words through this record, which callback slot 62 hands over
 * (psx_overlay_callbacks.h); everything else goes through the callback slots. The memory bus fills
 * the record once (runtime/core/memory.h, `psx_direct_memory_host_view`) and it never changes.
 *
 * The layout is an interface. Version 1 is the first 216 bytes and every field appended after them
 * since: fields are only ever appended, never moved or removed, and `size` grows with them, so that
 * a module checks `size` against what it was built for before it reads an appended field.
 *
 * Plain C (C11 or C++), self-contained. Read on the emulation thread only.
 */
#ifndef PSX_DIRECT_MEMORY_VIEW_H
#define PSX_DIRECT_MEMORY_VIEW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define PSX_DIRECT_MEMORY_VIEW_VERSION 1
/* The size of the record before any field was appended. */
#define PSX_DIRECT_MEMORY_VIEW_BASE_SIZE 216

typedef struct PsxDirectMemoryView {
    uint32_t size;    /* sizeof the record the runtime fills */
    uint32_t version; /* PSX_DIRECT_MEMORY_VIEW_VERSION */
    uint64_t reserved;
    uint8_t** ram;
    uint8_t** scratchpad;
    const uint32_t* ram_mask;
    const uint32_t* text_write_lo;
    const uint32_t* text_write_hi;
    uint32_t** sr_ptr;
    const int* parity_trace_armed;
    const int* card_data_write_armed;
    const int32_t* host_store_depth;
    const int* dma_exec_depth;
    const int* render_pass_active;
    const int* ls_mode;
    const int* ls_replay_active;
    const int* ds_recording;
    const int* ram_read_watch_active;
    uint64_t* guest_store_count;
    const int* track_last_store;
    uint32_t* guest_last_store_addr;
    uint32_t* guest_last_store_val;
    uint64_t* direct_memory_stats;
    uint32_t* overlay_watch_bitmap;
    uint32_t* exec_page_bitmap;
    void (**flush_pending_cycles)(void);
    uint64_t* memory_width_stats;
    void (*trace_write_check)(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width);

    /* ---- Appended to version 1 (the record's size says whether a runtime has them) ---- */
    /* Guest RAM: its size, and the write watch the plain store must leave to the bus. */
    const uint32_t* ram_size;
    const int* debug_write_watch_active;
    /* The bus entry points the CPU context's callbacks hold by default (in the callbacks' forms), so
       that compiled code can tell a replaced callback from the standard one. */
    uint32_t (*read_word)(uint32_t address);
    uint16_t (*read_half)(uint32_t address);
    uint8_t (*read_byte)(uint32_t address);
    void (*write_word)(uint32_t address, uint32_t value);
    void (*write_half)(uint32_t address, uint16_t value);
    void (*write_byte)(uint32_t address, uint8_t value);
    /* The guest clock and the batched charge. */
    uint64_t* cycle_count;
    const uint64_t* next_service_cycle;
    const int* in_device_service;
    uint32_t* cyc_batch;
    uint32_t* cyc_batch_limit;
    uint32_t* const* cyc_local_acc;
    const int* cyc_bb_defer;
    const uint32_t* gcs_recip_q16;
    const int* event_step_conservative;
    /* Load timing: 1 when loads are timed (resolved once per process). */
    int (*load_delay_enabled)(void);
    /* The instruction cache: the model's switch, its 1024 tags, their change count. */
    const int* icache_active;
    const uint32_t* icache_tags;
    const uint32_t* icache_generation;
    /* The interrupt check: what its quiet outcome tests and counts. */
    const int* guest_time_frozen;
    const int* savestate_pending;
    const int* netplay_session_active;
    const int* idle_skip_enabled;
    const uint32_t* i_stat;
    const uint32_t* i_mask;
    const int* irq_in_exception;
    const int* irq_deferred_pending;
    const int* irq_rfe_pending;
    uint32_t* irq_fast_maintenance;
    const uint32_t* irq_last_check_pc;
    const uint64_t* irq_last_check_cycle;
    uint64_t* irq_path_entries;
    uint64_t* irq_fast_nothing;
    /* PGXP tracking is active (its hooks, slot 43, are called only then). */
    const int* pgxp_active;
    /* The guest PC of the GTE command being executed (set before every command). */
    uint32_t* gte_command_pc;
    /* A mod replaces listed immediates at present (the word then runs interpreted). */
    const int* mod_immediate_live;
    /* The access cost a timed load of `width` bytes (4, 2 or 1) at `address` charges (the
       scratchpad's aside, which charge none); fixed for the process once the runtime runs. */
    uint32_t (*load_access_cost)(uint32_t address, uint32_t width);
    /* Status reads served with the devices left where they stand: counted by such a read of a
       register whose read changes no device (I_STAT, I_MASK, GPUSTAT, a counter's count or target,
       ...) when nothing is due, no device service runs and no device or host state changes but the
       clock's fold of the open batch. */
    const uint64_t* status_reads_deferred;
    /* The bus's word and halfword reads of an I/O address (the device registers), what `read_word`
       and `read_half` come to there, without their region decode. */
    uint32_t (*read_io_word)(uint32_t address);
    uint16_t (*read_io_half)(uint32_t address);
    /* The interpreter's step at a backdrop value site (ADDI, ADDIU, or an ADDU or OR copy) of kind
       1 or 2 with its site value, which the generator classified as the interpreter does: while
       backdrop rewriting is on it writes the rewritten value to the destination register, notes the
       event and the bounds as for interpreted code and answers 1; otherwise 0, and the instruction
       runs as its own. Reached through the pointer, which the widescreen engine fills at start-up. */
    int (**ws_backdrop_site)(struct CPUState* ctx, uint32_t pc, uint32_t word, int32_t kind, int32_t site_value);
} PsxDirectMemoryView;

#ifdef __cplusplus
static_assert(offsetof(PsxDirectMemoryView, ram_size) == PSX_DIRECT_MEMORY_VIEW_BASE_SIZE, "version 1 keeps its place");
}
#else
_Static_assert(offsetof(PsxDirectMemoryView, ram_size) == PSX_DIRECT_MEMORY_VIEW_BASE_SIZE, "version 1 keeps its place");
#endif

#endif /* PSX_DIRECT_MEMORY_VIEW_H */
