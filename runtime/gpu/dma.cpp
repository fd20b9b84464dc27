// dma.cpp — the DMA controller: registers, the start dispatcher, completion and its interrupt,
// delayed completions, the catch-up of the device service and the horizons it asks for.
#include <cstdio>

#include "runtime/core/debug_services.h"
#include "runtime/core/event_ring.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/spu.h"
#include "runtime/gpu/dma_internal.h"

namespace dma_detail {

State s;

namespace {
const DmaDevices kStandardDevices = {
    mdec_dma_write_ready, mdec_dma_write_word, mdec_dma_write_words, mdec_dma_read_ready, mdec_dma_read_word,
    spu_dma_write,        spu_dma_read,        cdrom_dma_ready,      cdrom_dma_read,      cdrom_dma_sector_word_count,
    cdrom_get_setloc_lba,
};
}  // namespace

// Holds no null: dma_set_devices puts the standard table back instead, so the calls through it go
// unchecked.
const DmaDevices* s_dev = &kStandardDevices;

uint32_t ram_address(uint32_t madr) { return madr & g_psx_ram_mask & 0x7FFFFCu; }

// Bit 1 of CHCR selects stepping down. The mask wraps both ways, so a step down from 0 lands on
// the last word of the masked range.
uint32_t step_address(uint32_t address, uint32_t chcr) {
    return (address + ((chcr & 2) ? uint32_t(-4) : 4u)) & g_psx_ram_mask & 0x7FFFFFu;
}

// A size field of 0 means 0x10000 words, and in sync mode 1 a block count of 0 counts as 1. BCR
// 0x00100020 in mode 1 gives 0x20 × 0x10 = 512 words.
uint64_t transfer_words(int ch) {
    const uint32_t bcr = s.channels[ch].bcr;
    const uint64_t size = (bcr & 0xFFFF) ? (bcr & 0xFFFF) : 0x10000;
    if (sync_mode(s.channels[ch].chcr) == 1) return size * ((bcr >> 16) ? (bcr >> 16) : 1);
    return size;
}

void set_context(int ch, uint32_t madr) {
    g_dma_initiator_pc = s.ch_initiator_pc[ch];
    g_dma_cur_ch = ch;
    g_dma_cur_madr = madr;
    g_dma_cur_bcr = s.channels[ch].bcr;
}

void set_delayed(int ch, uint32_t words, uint32_t cycles) { s.delayed_complete[ch] = Delayed{1, words, cycles}; }

void complete_transfer(int ch) {
    const uint32_t dicr_before = dicr_read(), istat_before = i_stat;
    s.channels[ch].chcr &= ~(kBusy | kTrigger);
    if ((s.dicr & 0x800000u) && (s.dicr & (1u << (16 + ch)))) {
        const bool was = master_flag(s.dicr);
        s.dicr |= 1u << (24 + ch);
        if (!was) psx_irq_raise(3, (s.dicr >> 24) & 0x7F);
    }
    trace_dma(0x43, ch, 0, dicr_before, istat_before);
    event_ring_record_aux(6, uint32_t(ch), s.channels[ch].chcr);
    event_ring_record_aux(10, uint32_t(ch + 1), s.channels[ch].chcr);
}

namespace {

// Drops the pending work without going through complete_transfer, so no DICR flag is set and no
// interrupt comes from the cancelled transfer.
void cancel_async_transfer(int ch) {
    if (ch == 0 || ch == 1) s.mdec_async[ch] = AsyncRecord{};
    if (ch == 3) cd_cancel();
    if (ch == 2) gpu_ll_cancel();
    s.delayed_complete[ch] = Delayed{};
}

void try_execute(int ch) {
    Channel& c = s.channels[ch];
    if (!(c.chcr & kBusy) || !dpcr_enabled(ch)) return;
    if (ch == 6 && !(c.chcr & kTrigger)) return;
    // Only the trigger goes here; the busy bit stays set until complete_transfer, and dma_advance
    // tests it before it services a list.
    c.chcr &= ~kTrigger;

    // With a size of 0, channel 3 takes its length from the drive instead of the 0x10000 words
    // that transfer_words would give.
    const bool sector_count = ch == 3 && (c.bcr & 0xFFFF) == 0;
    const uint64_t words = sector_count ? uint64_t(uint32_t(s_dev->cdrom_sector_word_count())) : transfer_words(ch);
    trace_dma(0x53, ch, uint32_t(words), dicr_read(), i_stat);
    event_ring_record_aux(5, uint32_t(ch), c.chcr);
    event_ring_record_aux(9, uint32_t(ch + 1), words);

    // Recorded before the linked-list return below, because set_context reads it again on each
    // later advance of that list.
    s.ch_initiator_pc[ch] = g_debug_last_store_pc;
    // A list only begins here; dma_advance carries it on through gpu_ll_service.
    if (ch == 2 && (c.chcr & 1) && sync_mode(c.chcr) == 2) {
        gpu_ll_begin();
        return;
    }
    // The other modes cannot exceed 0x10000 words, so only block mode and the drive's count are
    // tested. A size of 0x1000 with 0x100 blocks makes 0x100000 words and halts.
    if ((sync_mode(c.chcr) == 1 || sector_count) && words > 0x80000) {
        char text[160];
        std::snprintf(text, sizeof text, "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)",
                      ch, unsigned(words), c.madr, c.bcr, c.chcr);
        psx_fatal_halt(text);
    }
    set_context(ch, c.madr);
    ++g_dma_exec_depth;
    switch (ch) {
        case 0:
        case 1: mdec_start(ch); break;
        case 2: gpu_block_transfer(); break;
        case 3: cd_start(); break;
        case 4: spu_transfer(); break;
        case 5: pio_transfer(); break;
        default: otc_transfer(); break;
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = -1;
}

void write_dicr(uint32_t value, uint32_t mask) {
    const uint32_t old = s.dicr, dicr_before = dicr_read(), istat_before = i_stat;
    constexpr uint32_t kWritable = 0x7Fu | 0x8000u | 0xFF0000u;
    uint32_t next = (old & ~(kWritable & mask)) | (value & mask & kWritable);
    // Flags in bits 24-30 are cleared by writing 1 to them: with 0x03830000 stored, a full write
    // of 0x01830000 leaves 0x02830000. Masking the value first keeps a narrow store from clearing
    // flags outside its lanes.
    next &= ~(value & mask & 0x7F000000u);
    s.dicr = next & 0x7FFFFFFFu;
    // The line follows the change of master_flag from clear to set, so a register write alone can
    // raise it, with no transfer ending.
    if (!master_flag(old) && master_flag(s.dicr)) psx_irq_raise(3, (s.dicr >> 24) & 0x7F);
    trace_dicr_write(value, mask, dicr_before, istat_before);
}

// The register word at a channel offset, or null for offset 0xC and the unknown ones.
uint32_t* channel_register(uint32_t address, int* ch) {
    // An address below the base wraps to a huge unsigned offset, so this one test rejects both
    // sides.
    const uint32_t off = address - 0x1F801080u;
    if (off >= 0x70) return nullptr;
    *ch = int(off >> 4);
    switch (off & 0xF) {
        case 0: return &s.channels[*ch].madr;
        case 4: return &s.channels[*ch].bcr;
        case 8: return &s.channels[*ch].chcr;
        default: return nullptr;
    }
}

void store(uint32_t address, uint32_t value, uint32_t mask) {
    if (address == 0x1F8010F0u) {
        s.dpcr = (s.dpcr & ~mask) | (value & mask);
        return;
    }
    if (address == 0x1F8010F4u) {
        write_dicr(value, mask);
        return;
    }
    int ch = 0;
    uint32_t* reg = channel_register(address, &ch);
    if (!reg) {
        const uint32_t off = address - 0x1F801080u;
        // Offset 0xC within a channel is ignored silently; only other unknown addresses count as
        // open bus.
        if (!(off < 0x70 && (off & 0xF) == 0xC)) ++g_io_openbus_writes;
        return;
    }
    *reg = (*reg & ~mask) | (value & mask);
    // A narrow store to CHCR that does not cover the busy bit changes its bits but neither starts
    // nor cancels anything. One that covers it starts the channel on 1 and cancels on 0.
    if (reg != &s.channels[ch].chcr || !(mask & kBusy)) return;
    if (value & kBusy)
        try_execute(ch);
    else
        cancel_async_transfer(ch);
}

}  // namespace
}  // namespace dma_detail

using namespace dma_detail;

extern "C" {

void dma_init(void) {
    native_buffers_free();
    s = State{};
    s.dpcr = 0x07654321u;
    host_draw_reset();
    diag_reset();
    g_dma_exec_depth = 0;
    g_dma_cur_ch = -1;
}

uint32_t dma_read(uint32_t address) {
    if (address == 0x1F8010F0u) return s.dpcr;
    if (address == 0x1F8010F4u) return dicr_read();
    const uint32_t off = address - 0x1F801080u;
    if (off < 0x70 && (off & 0xF) == 0xC) return 0;
    int ch = 0;
    const uint32_t* reg = channel_register(address, &ch);
    if (!reg) {
        ++g_io_openbus_reads;
        return 0;
    }
    // This read has a side effect: the GPU side is told that channel 2's control word was polled.
    if (ch == 2 && reg == &s.channels[2].chcr) gpu_note_chcr_read();
    return *reg;
}

void dma_write(uint32_t address, uint32_t value) { store(address, value, 0xFFFFFFFFu); }
void dma_write_masked(uint32_t address, uint32_t lane_value, uint32_t lane_mask) {
    store(address, lane_value, lane_mask);
}

uint32_t dma_get_dpcr(void) { return s.dpcr; }
uint32_t dma_get_dicr(void) { return dicr_read(); }

// The pointer is kept, not the table's contents, so the caller's table must outlive its use here.
void dma_set_devices(const DmaDevices* devices) { s_dev = devices ? devices : &kStandardDevices; }

void dma_advance(uint32_t cycles) {
    if (cycles == 0) return;
    ++g_dma_exec_depth;
    for (int ch = 0; ch < 2; ++ch)
        if (s.mdec_async[ch].active) advance_mdec_channel(ch, cycles);
    if (s.gpu_linked_list.active && (s.channels[2].chcr & kBusy) && dpcr_enabled(2)) {
        set_context(2, s.gpu_linked_list.current);
        gpu_ll_service(cycles);
    }
    cd_advance(cycles);
    // Delays are counted down last, so one set by a step above already loses this call's cycles.
    // With 100 left, an advance of 60 leaves 40, and a further 40 completes the channel.
    for (int ch = 0; ch < 7; ++ch) {
        Delayed& d = s.delayed_complete[ch];
        if (!d.pending) continue;
        if (cycles >= d.cycles_left) {
            d = Delayed{};
            complete_transfer(ch);
        } else {
            d.cycles_left -= cycles;
        }
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = -1;
}

}  // extern "C"

const DmaDevices& dma_standard_devices() { return kStandardDevices; }

namespace {

// Cycles until an asynchronous record's words are covered by its credit (one cycle a word).
uint32_t async_horizon(const AsyncRecord& r) {
    // A record with no words left answers kNone rather than 0, so it does not pin the horizon at
    // now. With 100 words left and a credit of 30 the answer is 70.
    if (!r.active || r.remaining == 0) return kNone;
    return r.credit >= r.remaining ? 0 : r.remaining - r.credit;
}

// Must match the test in complete_transfer, or the deliverable horizon would miss interrupts or
// wait for ones that are not raised.
bool irq_enabled(int ch) { return (s.dicr & 0x800000u) && (s.dicr & (1u << (16 + ch))); }

uint32_t irq_horizon(bool deliverable_only) {
    uint32_t best = kNone;
    auto take = [&](int ch, uint32_t v) {
        if (deliverable_only && !irq_enabled(ch)) return;
        if (v < best) best = v;
    };
    take(0, async_horizon(s.mdec_async[0]));
    take(1, async_horizon(s.mdec_async[1]));
    take(3, async_horizon(s.cdrom_async));
    take(2, dma_gpu_ll_cycles_to_event(&s.gpu_linked_list));
    for (int ch = 0; ch < 7; ++ch)
        if (s.delayed_complete[ch].pending) take(ch, s.delayed_complete[ch].cycles_left);
    return best;
}

}  // namespace

extern "C" {

uint32_t dma_cycles_to_irq(uint32_t interrupt_mask) {
    if (!(interrupt_mask & 8)) return kNone;
    return irq_horizon(false);
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t interrupt_mask) {
    if (!(interrupt_mask & 8)) return kNone;
    return irq_horizon(true);
}

// Ignores interrupt enables altogether: it asks when dma_advance next has work to do. The busy and
// enable tests for the list are the same as there.
uint32_t dma_cycles_to_internal_event(void) {
    uint32_t best = kNone;
    auto take = [&](uint32_t v) { best = v < best ? v : best; };
    for (int ch = 0; ch < 2; ++ch) {
        const AsyncRecord& r = s.mdec_async[ch];
        if (!r.active || r.remaining == 0 || !(s.channels[ch].chcr & kBusy) || !dpcr_enabled(ch)) continue;
        const bool to_ram = !(s.channels[ch].chcr & 1);
        if ((ch == 0) == to_ram) return 1;  // wrong direction: completes on the next advance
        const bool ready = ch == 0 ? s_dev->mdec_write_ready() : s_dev->mdec_read_ready();
        if (!ready) continue;
        // Work is counted in bursts of up to 32 words, at 1 cycle a word for channel 0 and 14 for
        // channel 1. Channel 1 with 100 words left and a credit of 48 needs 448, so the answer is
        // 400.
        const uint64_t need = uint64_t(r.remaining < 32 ? r.remaining : 32) * (ch == 0 ? 1 : 14);
        // A covered burst answers 1 and not 0, since dma_advance returns at once for 0 cycles.
        take(r.credit >= need ? 1 : uint32_t(need - r.credit));
    }
    if (s.cdrom_async.active && s.cdrom_async.remaining && (s.channels[3].chcr & kBusy) && dpcr_enabled(3)) {
        if (s.channels[3].chcr & 1) return 1;
        if (s_dev->cdrom_ready()) take(1);
    }
    if (s.gpu_linked_list.active && (s.channels[2].chcr & kBusy) && dpcr_enabled(2)) take(dma_gpu_ll_cycles_to_event(&s.gpu_linked_list));
    // Not filtered by the busy or enable bits, just as the countdown in dma_advance is not.
    for (const Delayed& d : s.delayed_complete)
        if (d.pending) take(d.cycles_left);
    return best;
}

}  // extern "C"
