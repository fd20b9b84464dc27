// dma_internal.h — the DMA module's own state and helpers, shared by its files: the controller
// (dma.cpp), the GPU transfers (dma_gpu.cpp), the device transfers (dma_devices.cpp) and the
// snapshot and diagnostics (dma_state.cpp). Not for use outside the DMA module.
#pragma once

#include <cstdint>

#include "runtime/gpu/dma.h"

namespace dma_detail {

inline constexpr uint32_t kBusy = 1u << 24, kTrigger = 1u << 28;
inline constexpr uint32_t kNone = 0xFFFFFFFFu;
inline constexpr uint32_t kGameRangeLo = 0x1C0000, kGameRangeHi = 0x1FFFFF;
inline constexpr uint32_t kNodeLimit = 0x40000;

struct Channel {
    uint32_t madr, bcr, chcr;
};
struct AsyncRecord {
    uint8_t active, started;
    uint32_t total, remaining, credit, address;
};
struct Delayed {
    uint8_t pending;
    uint32_t words, cycles_left;
};

struct State {
    Channel channels[7];
    uint32_t dpcr, dicr;
    Delayed delayed_complete[7];
    AsyncRecord mdec_async[2];  // 0 in, 1 out
    AsyncRecord cdrom_async;
    DmaGpuLinkedList gpu_linked_list;
    uint32_t ch_initiator_pc[7];
};
extern State s;
extern const DmaDevices* s_dev;

inline bool dpcr_enabled(int ch) { return (s.dpcr >> (4 * ch + 3)) & 1; }
inline bool master_flag(uint32_t dicr) {
    return (dicr & 0x8000u) || ((dicr & 0x800000u) && (dicr & 0x7F000000u));
}
inline uint32_t dicr_read() { return (s.dicr & 0x7FFFFFFFu) | (master_flag(s.dicr) ? 0x80000000u : 0); }
inline uint32_t sync_mode(uint32_t chcr) { return (chcr >> 9) & 3; }
uint32_t ram_address(uint32_t madr);
uint32_t step_address(uint32_t address, uint32_t chcr);
// Word count as the controller counts it: blocks in mode 1 (size 0 = 0x10000, count 0 = 1), else the
// block size (0 = 0x10000). 64 bits: a full mode-1 BCR exceeds 32 bits.
uint64_t transfer_words(int ch);

// Completion: busy and trigger cleared, the flag and interrupt 3 when enabled, trace and events.
void complete_transfer(int ch);
void set_delayed(int ch, uint32_t words, uint32_t cycles);
void set_context(int ch, uint32_t madr);

// Channel handlers.
void gpu_ll_begin(void);         // channel 2 linked list (context words set here)
void gpu_block_transfer(void);   // channel 2 block or burst
void gpu_ll_service(uint32_t cycles);
void gpu_ll_cancel(void);
void gpu_note_chcr_read(void);
void mdec_start(int ch);
void advance_mdec_channel(int ch, uint32_t cycles);
void cd_start(void);
void cd_advance(uint32_t cycles);
void cd_cancel(void);
void spu_transfer(void);
void pio_transfer(void);
void otc_transfer(void);
void native_buffers_free(void);
void host_draw_reset(void);

// Diagnostics (dma_state.cpp).
void trace_dma(uint32_t kind, int ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before);
void trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t istat_before);
void diag_reset(void);
void cdrom_history_open(uint32_t words);
void cdrom_history_word(uint32_t word);
void cdrom_history_close(int completed, uint32_t address);
// Closes the open CD-ROM history entry as completed.
inline void finish_cdrom_dma_capture(uint32_t address) { cdrom_history_close(1, address); }
void cd_log_append(uint32_t lba, uint32_t address, uint32_t size);

// Ordering-table, native and hold statistics (dma_gpu.cpp keeps them, dma_state.cpp reads them).
extern DmaGpuOtStats gpu_ot_stats;
extern uint64_t s_native_stats[7];
extern uint64_t s_hold_stats[8];
extern DmaGpuHoldRecord s_hold_ring[kDmaHoldRecords];
extern uint64_t s_host_draw_nodes, s_host_draw_words;

}  // namespace dma_detail
