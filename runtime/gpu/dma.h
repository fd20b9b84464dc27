// dma.h — the DMA controller: seven channels between guest RAM and the MDEC (0 in, 1 out), the GPU
// (2), the CD-ROM drive (3), the SPU (4), PIO (5) and the ordering-table clear (6).
//
// Offers: register access for the I/O dispatch (0x1F801080..0x1F8010F4), catch-up and next-event
// answers for the device service, the state of the executing transfer that the bus reads (to
// attribute DMA stores), the GPU linked-list walker, host loads as CD-ROM DMA, the mods' host-draw
// ranges, the 253-byte snapshot blob and the diagnostic rings the debug server reads.
//
// Only an insane block length ("DMA ch%d insane transfer length ...") and a failed native-submission
// buffer ("Native GPU submission allocation failed") stop emulation; everything else is dropped or
// counted. Emulation thread only, no locks.
#pragma once

#include <cstdint>

#include "runtime/core/device_slots.h"

extern "C" {

// ---- Bring-up, registers, clock -----------------------------------------------------------------
void dma_init(void);
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
// Store of the bytes selected by lane_mask into the word-aligned register.
void dma_write_masked(uint32_t address, uint32_t lane_value, uint32_t lane_mask);
uint32_t dma_get_dpcr(void);
uint32_t dma_get_dicr(void);  // with the computed master flag (bit 31)

void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_irq(uint32_t interrupt_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t interrupt_mask);
uint32_t dma_cycles_to_internal_event(void);
// 1 while channel 3 drains the CD-ROM data FIFO.
int dma_cdrom_transfer_active(void);
int dma_gpu_linked_list_active(void);

// g_dma_exec_depth, g_dma_cur_ch, g_dma_cur_madr, g_dma_cur_bcr, g_dma_initiator_pc: the run's
// words the bus reads in place, in runtime/core/device_slots.h.

// ---- Device seam --------------------------------------------------------------------------------
// The device sides the transfers talk to. The standard table names the devices' own functions; a test
// installs its own to script readiness and words. Null puts the standard table back.
struct DmaDevices {
    int (*mdec_write_ready)();
    void (*mdec_write_word)(uint32_t word);
    uint32_t (*mdec_write_words)(const uint32_t* words, uint32_t count);
    int (*mdec_read_ready)();
    uint32_t (*mdec_read_word)();
    void (*spu_write)(uint32_t word);
    uint32_t (*spu_read)();
    int (*cdrom_ready)();
    uint32_t (*cdrom_read)();
    int (*cdrom_sector_word_count)();
    int32_t (*cdrom_setloc_lba)();
};
void dma_set_devices(const DmaDevices* devices);  // for tests; null puts the standard table back

// ---- GPU linked lists ---------------------------------------------------------------------------
struct DmaGpuLinkedList {
    uint8_t active, phase, node_accepted, error;  // phase: 1 header, 2 begin node, 3 words, 0 idle
    uint32_t start, current, next, count, index, countdown, nodes, node_limit, steps;
    int32_t ot_rank;  // ordering-table slot reached (empty nodes counted), -1 at start
};
// What the step walker calls; every member may be null but read_word.
struct DmaGpuLinkedListOps {
    uint32_t (*resolve_address)(void* ctx, uint32_t address);
    uint32_t (*read_word)(void* ctx, uint32_t address);
    void (*observe_header)(void* ctx, uint32_t address, uint32_t header);
    int (*begin_node)(void* ctx, uint32_t address, uint32_t count);
    void (*emit_word)(void* ctx, uint32_t address, uint32_t word);
    void (*complete)(void* ctx, int error);
};
void dma_gpu_ll_start(DmaGpuLinkedList* walker, uint32_t start, uint32_t node_limit);
void dma_gpu_ll_cancel(DmaGpuLinkedList* walker);
uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList* walker);
void dma_gpu_ll_advance(DmaGpuLinkedList* walker, uint32_t cycles, const DmaGpuLinkedListOps* ops, void* ctx);

// Mods: up to two ranges of GPU-DMA memory where recognised packets cost no guest time. Size 0
// clears the slot. 1 on success, 0 refused.
int psx_mod_set_host_gpu_draw_range(int slot, uint32_t guest_addr, uint32_t size);

// ---- Host loads ---------------------------------------------------------------------------------
// Writes host bytes into RAM as a CD-ROM DMA load (overlay capture, write tracking, load log); lba
// below 0 is not logged. 0 refuses unaligned, out-of-RAM or missing data, changing nothing.
int dma_host_cdrom_write(uint32_t guest_addr, const void* data, uint32_t size, int32_t lba);

// ---- Snapshot -----------------------------------------------------------------------------------
inline constexpr uint32_t kDmaSnapshotBytes = 253;
uint32_t dma_snapshot_bytes(void);
// Writes the blob; returns its bytes, 0 for a null buffer or one too small.
uint32_t dma_snapshot_write(uint8_t* buffer, uint32_t capacity);
// 1 when dma_snapshot_read would take the blob; changes nothing.
int dma_snapshot_validate(const uint8_t* buffer, uint32_t length);
// 0 (state untouched) for a blob of another length or with fields the controller cannot run from.
int dma_snapshot_read(const uint8_t* buffer, uint32_t length);

// ---- Host nesting -------------------------------------------------------------------------------
// The run the host is inside of (g_dma_exec_depth and the current channel's words), taken before
// host code that may unwind out of a DMA run (a render pass's span) and put back after it: host
// nesting, not controller state, which travels in the snapshot above.
struct DmaRunNesting {
    int exec_depth;
    int32_t channel;
    uint32_t madr, bcr, initiator_pc;
};
void dma_run_nesting_save(DmaRunNesting* out);
void dma_run_nesting_restore(const DmaRunNesting* in);

// ---- Diagnostics --------------------------------------------------------------------------------
struct DmaTraceRecord {
    uint64_t sequence;
    uint32_t frame, kind, channel, words;  // kind 0x53 start, 0x43 completion, 0x57 DICR write
    uint32_t reg, value, mask;             // DICR writes only
    uint32_t madr, bcr, chcr, dpcr;
    uint32_t dicr_before, dicr_after, istat_before, istat_after;
    uint32_t function, store_pc;
};
inline constexpr uint32_t kDmaTraceRecords = 16384;

struct DmaCdromHistoryEntry {
    uint64_t sequence;
    uint32_t frame_start, frame_end, address_start, address_end;
    uint32_t words_requested, words_moved;
    uint32_t bcr, chcr, dpcr, dicr_start, dicr_end, istat_start, istat_end;
    uint32_t function, store_pc, sector_lba, fifo_size, fifo_pos_start, fifo_pos_end;
    uint8_t sector_mode, fifo_data_start, fifo_data_end, completed, first_count, last_count;
    uint32_t first_words[16], last_words[16];
};
inline constexpr uint32_t kDmaCdromHistoryEntries = 8192;
inline constexpr uint32_t kCdDmaLogEntries = 65536;

struct DmaGpuOtCancel {
    uint32_t store_pc, chcr, nodes, steps, cycles, polls;
};
struct DmaGpuOtStats {
    uint64_t walks, retriggers, completions, cancels;
    uint32_t last_nodes, max_nodes, last_steps, max_steps;
    uint64_t last_cycles, max_cycles;
    uint8_t active;
    uint64_t chcr_reads, chcr_polls;
    uint32_t initiator_pc, cancel_index;
    DmaGpuOtCancel cancel_ring[8];
};

struct DmaGpuHoldRecord {
    uint64_t sequence, start_cycle;
    uint32_t cycles, steps, iterations, micros, frame, store_pc, madr;
    uint8_t in_exception, still_active;
};
inline constexpr uint32_t kDmaHoldRecords = 4096;

struct DmaDebugChannel {
    uint32_t madr, bcr, chcr, busy, remaining, cycles;
};
struct DmaDebugState {
    uint32_t dpcr, dicr;
    DmaDebugChannel channels[7];
};

DmaDebugState* dma_debug_get_state(DmaDebugState* record);
void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* record);
// Slots: submissions, nodes, steps, fast-read steps, slow-read steps, native holds, stepped walks.
void dma_debug_get_gpu_native(uint64_t record[7]);
// Slots: holds, cycles, micros, steps, iterations, and holds, cycles, micros inside an exception.
void dma_debug_get_gpu_hold(uint64_t stats[8], const DmaGpuHoldRecord** ring);
void dma_debug_host_draw(uint64_t* nodes, uint64_t* words);
uint64_t dma_debug_get_trace(const DmaTraceRecord** ring);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryEntry** ring);
void dma_debug_clear_cdrom_history(void);
uint32_t cd_dma_log_get_total(void);
void cd_dma_log_get_entry(uint32_t index, uint32_t* lba, uint32_t* address, uint32_t* size);

}  // extern "C"

// The standard device table (C++ linkage: it hands out a reference).
const DmaDevices& dma_standard_devices();
