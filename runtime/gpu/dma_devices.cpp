// dma_devices.cpp — channels 0, 1 and 3 to 6: the MDEC and CD-ROM transfers, which move words in
// the device service as guest cycles pass and the device is ready; the SPU transfer, which moves at
// once and looks busy for 48 cycles a word; PIO and the ordering-table clear, which complete at once;
// and host loads written into RAM as if the CD-ROM channel had delivered them.
//
// Rates: MDEC in 1 cycle a word, MDEC out 14, in batches of at least 32 words (or all that remain);
// CD-ROM one word a cycle while the drive has data. CD-ROM loads outside the game's work area
// 0x1C0000-0x1FFFFF feed the overlay capture and the load log.
#include <algorithm>
#include <cstring>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/event_ring.h"
#include "runtime/core/memory.h"
#include "runtime/core/native_slots.h"
#include "runtime/devices/audio_trace.h"
#include "runtime/devices/gpu_services.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/dma_internal.h"
#include "runtime/gpu/render_pass.h"

namespace dma_detail {

namespace {

// The native code's capture of code that DMA brings into RAM (runtime/core/native_slots.h); nothing
// to capture without the native library.
void capture_before_dma(uint32_t address, uint32_t length) {
    if (g_psx_native_hooks.capture_before_dma) g_psx_native_hooks.capture_before_dma(address, length);
}
void capture_on_dma(uint32_t address, uint32_t length, const void* bytes) {
    if (g_psx_native_hooks.capture_on_dma) g_psx_native_hooks.capture_on_dma(address, length, bytes);
}

// An unsigned sum that wrapped is smaller than either operand. Clamping it to the maximum keeps a
// long wait from turning a large credit into a tiny one.
uint32_t sat_add(uint32_t a, uint32_t b) { return a + b < a ? 0xFFFFFFFFu : a + b; }
bool outside_game_range(uint32_t address) { return address < kGameRangeLo || address > kGameRangeHi; }
// Byte length of a load as the capture hooks and the load log see it, cut off at the end of RAM.
// With 2 MB of RAM, 16 words at 0x1FFFF0 give 16 bytes, not 64. The product is taken in 64 bits
// because a block count times a block size can exceed 32 bits once multiplied by four.
uint32_t capture_size(uint32_t address, uint32_t total) {
    const uint64_t room = address < g_psx_ram_size ? g_psx_ram_size - address : 0;
    return uint32_t(std::min<uint64_t>(uint64_t(total) * 4, room));
}

// By now MADR has moved on, so the debug hooks get the address where the run ended. They also need
// the run's total, so they come before the record is cleared. The channel is already idle when
// complete_transfer runs.
void mdec_end(int ch) {
    const uint32_t address = ram_address(s.channels[ch].madr);
    if (ch == 0)
        mdec_debug_dma_in_end(address, s.mdec_async[0].total);
    else
        mdec_debug_dma_out_end(address, s.mdec_async[1].total);
    s.mdec_async[ch] = AsyncRecord{};
    s.delayed_complete[ch] = Delayed{};
    complete_transfer(ch);
}

// Returns how many words the MDEC took, which can be fewer than limit, and leaves MADR to the
// caller. A backward run goes word by word through the bus; a forward run hands the device whole
// stretches of RAM directly.
uint32_t mdec_in_words(uint32_t address, uint32_t chcr, uint32_t limit) {
    uint32_t moved = 0;
    if (chcr & 2) {
        while (moved < limit && s_dev->mdec_write_ready()) {
            s_dev->mdec_write_word(psx_read_word(address));
            address = step_address(address, chcr);
            ++moved;
        }
    } else {
        const uint8_t* ram = memory_get_ram_ptr();
        while (moved < limit && s_dev->mdec_write_ready()) {
            // One stretch can't cross the end of RAM. The masked address below then wraps to 0 and
            // the loop offers the rest from there.
            const uint32_t to_end = (g_psx_ram_size - address) / 4;
            const uint32_t n = std::min(limit - moved, to_end);
            const uint32_t taken =
                n ? s_dev->mdec_write_words(reinterpret_cast<const uint32_t*>(ram + address), n) : 0;
            // A device that reports ready but accepts nothing would otherwise keep this loop
            // spinning.
            if (taken == 0) break;
            moved += taken;
            address = (address + 4 * taken) & g_psx_ram_mask & 0x7FFFFFu;
        }
    }
    return moved;
}

uint32_t mdec_out_words(uint32_t address, uint32_t chcr, uint32_t limit) {
    uint32_t moved = 0;
    // The stores go through the bus, which reads the channel, the address and the nesting depth to
    // attribute them to DMA. The depth must therefore be raised around the loop and the address
    // refreshed before each store.
    set_context(1, address);
    ++g_dma_exec_depth;
    while (moved < limit && s_dev->mdec_read_ready()) {
        g_dma_cur_madr = address;
        psx_write_word(address, s_dev->mdec_read_word());
        address = step_address(address, chcr);
        ++moved;
    }
    --g_dma_exec_depth;
    return moved;
}

}  // namespace

// Only opens the record; the words move later in advance_mdec_channel. A start while a run is open
// is ignored, so remaining words and credit are kept.
void mdec_start(int ch) {
    AsyncRecord& r = s.mdec_async[ch];
    if (r.active) return;
    const uint32_t words = uint32_t(transfer_words(ch));
    r = AsyncRecord{1, 0, words, words, 0, 0};
    const uint32_t address = ram_address(s.channels[ch].madr);
    if (ch == 0)
        mdec_debug_dma_in_start(address);
    else
        mdec_debug_dma_out_start(address);
    r.started = 1;
}

// Turns guest cycles into words. Output costs 14 cycles a word, so with 32 or more words left
// nothing moves before 448 cycles of credit. At 500 cycles, 35 words are allowed; if all move,
// they use 490 and 10 stay for the next call. With only 8 words left, 112 cycles are enough.
void advance_mdec_channel(int ch, uint32_t cycles) {
    AsyncRecord& r = s.mdec_async[ch];
    const uint32_t chcr = s.channels[ch].chcr;
    if (!(chcr & kBusy) || !dpcr_enabled(ch)) return;
    if ((ch == 0) != bool(chcr & 1)) {
        mdec_end(ch);  // wrong direction: completes without data
        return;
    }
    // This return comes before the credit is added, so cycles that pass while the device is not
    // ready buy no words later.
    if (ch == 0 ? !s_dev->mdec_write_ready() : !s_dev->mdec_read_ready()) return;
    const uint32_t cost = ch == 0 ? 1 : 14;
    r.credit = sat_add(r.credit, cycles);
    const uint32_t allowed = r.credit / cost;
    if (allowed < std::min<uint32_t>(r.remaining, 32)) return;
    const uint32_t limit = std::min(allowed, r.remaining);
    const uint32_t address = ram_address(s.channels[ch].madr);
    const uint32_t moved = ch == 0 ? mdec_in_words(address, chcr, limit) : mdec_out_words(address, chcr, limit);
    if (moved) {
        r.remaining -= moved;
        r.credit -= moved * cost;
        // The helpers step only their own copy of the address, so the new MADR is worked out here
        // from the words really moved, with the same wrap at the end of RAM.
        uint32_t a = address;
        if (chcr & 2) {
            a = (a - 4 * moved) & g_psx_ram_mask & 0x7FFFFFu;
        } else {
            a = (a + 4 * moved) & g_psx_ram_mask & 0x7FFFFFu;
        }
        s.channels[ch].madr = a;
    }
    // A run of zero words also ends here, the first time the device is ready, since its batch
    // threshold is zero too.
    if (r.remaining == 0) mdec_end(ch);
}

// ---- CD-ROM -------------------------------------------------------------------------------------

void cd_start(void) {
    // A start in the wrong direction just drops the busy and trigger bits: no record is opened and
    // no completion is raised.
    Channel& c = s.channels[3];
    if (c.chcr & 1) {
        c.chcr &= ~(kBusy | kTrigger);  // the drive is read only
        return;
    }
    if (s.cdrom_async.active) return;
    // BCR 0x00040200 means 4 blocks of 0x200 words, 0x800 in all, in sync mode 1, but only 0x200
    // in the other modes. A zero block count counts as one, and a zero block size asks the drive
    // for its sector's word count.
    const uint32_t bs = c.bcr & 0xFFFF, bc = c.bcr >> 16;
    uint32_t words;
    if (bs == 0)
        words = uint32_t(s_dev->cdrom_sector_word_count());
    else
        words = sync_mode(c.chcr) == 1 ? bs * (bc ? bc : 1) : bs;
    s.cdrom_async = AsyncRecord{1, 0, words, words, 0, ram_address(c.madr)};
    cdrom_history_open(words);
    // cd_advance ignores a record with nothing remaining, so an empty transfer has to complete
    // here or the channel would stay busy.
    if (words == 0) {
        finish_cdrom_dma_capture(s.cdrom_async.address);
        s.cdrom_async = AsyncRecord{};
        s.delayed_complete[3] = Delayed{};
        complete_transfer(3);
    }
}

void cd_advance(uint32_t cycles) {
    AsyncRecord& r = s.cdrom_async;
    Channel& c = s.channels[3];
    if (!r.active || r.remaining == 0 || !(c.chcr & kBusy) || (c.chcr & 1) || !dpcr_enabled(3)) return;
    if (!s_dev->cdrom_ready()) return;
    r.credit = sat_add(r.credit, cycles);
    // True only until the first word has moved, so the hook sees the old contents of the target
    // before they are overwritten. The credit test keeps a call with zero cycles from firing it.
    if (r.remaining == r.total && r.credit && outside_game_range(r.address))
        capture_before_dma(r.address, capture_size(r.address, r.total));
    set_context(3, c.madr);
    uint32_t address = ram_address(c.madr), moved = 0;
    // Each word uses one cycle of credit. If the drive runs dry first, the unused credit stays and
    // the next call resumes from the MADR saved below.
    while (moved < r.credit && r.remaining && s_dev->cdrom_ready()) {
        const uint32_t word = s_dev->cdrom_read();
        g_dma_cur_madr = address;
        psx_write_word(address, word);
        cdrom_history_word(word);
        dirty_ram_mark_executable_range(address, 4);
        address = step_address(address, c.chcr);
        --r.remaining;
        ++moved;
    }
    r.credit -= moved;
    c.madr = address;
    if (r.remaining) return;
    finish_cdrom_dma_capture(address);
    // Backward transfers are left out because r.address is then the highest word, not the start of
    // the loaded block. An LBA below 0 skips the log entry, but the capture still gets the bytes,
    // read back from RAM.
    if (!(c.chcr & 2) && r.total && outside_game_range(r.address)) {
        const uint32_t size = capture_size(r.address, r.total);
        const int32_t lba = s_dev->cdrom_setloc_lba();
        if (lba >= 0) cd_log_append(uint32_t(lba), r.address, size);
        capture_on_dma(r.address, size, memory_get_ram_ptr() + r.address);
    }
    s.cdrom_async = AsyncRecord{};
    s.delayed_complete[3] = Delayed{};
    complete_transfer(3);
}

// Closes the open history entry at the address reached and forgets the remaining words. It raises
// no completion and leaves CHCR and MADR alone.
void cd_cancel(void) {
    if (s.cdrom_async.active) cdrom_history_close(0, ram_address(s.channels[3].madr));
    s.cdrom_async = AsyncRecord{};
}

// ---- SPU, PIO, ordering-table clear -------------------------------------------------------------

void spu_transfer(void) {
    Channel& c = s.channels[4];
    const uint32_t words = uint32_t(transfer_words(4));
    const uint32_t start = ram_address(c.madr);
    uint32_t address = start;
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = address;
        if (c.chcr & 1)
            s_dev->spu_write(psx_read_word(address));
        else
            psx_write_word(address, s_dev->spu_read());
        address = step_address(address, c.chcr);
    }
    audio_trace_event((c.chcr & 1) ? 8 : 0xB, words, start);
    c.madr = address;
    // In a render pass the transfer completes at once instead of waiting out its delay. Otherwise
    // 0x200 words keep the channel busy for 24576 cycles, although the data has already moved.
    if (g_psx_render_pass_active) {
        complete_transfer(4);
        return;
    }
    const uint64_t cycles = uint64_t(words) * 48;
    set_delayed(4, words, cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(cycles));
    event_ring_record_aux(8, 4, c.chcr);
}

// No device is attached: words sent out are read from the bus and dropped, and words coming in are
// stored as zero.
void pio_transfer(void) {
    Channel& c = s.channels[5];
    const uint32_t words = uint32_t(transfer_words(5));
    uint32_t address = ram_address(c.madr);
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = address;
        if (c.chcr & 1)
            (void)psx_read_word(address);
        else
            psx_write_word(address, 0);
        address = step_address(address, c.chcr);
    }
    c.madr = address;
    complete_transfer(5);
}

// Builds the empty table from MADR downwards, each entry pointing to the word below it and the
// last one holding the end marker. MADR 0x100 with 3 words stores 0xFC at 0x100, 0xF8 at 0xFC and
// 0xFFFFFF at 0xF8. A count of 0 means 0x10000 words, and MADR keeps its programmed value.
void otc_transfer(void) {
    Channel& c = s.channels[6];
    const uint32_t words = (c.bcr & 0xFFFF) ? (c.bcr & 0xFFFF) : 0x10000;
    uint32_t address = ram_address(c.madr);
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = address;
        psx_write_word(address, i + 1 == words ? 0x00FFFFFFu : (address - 4) & 0xFFFFFFu);
        address = (address - 4) & g_psx_ram_mask & 0x7FFFFFu;
    }
    complete_transfer(6);
}

}  // namespace dma_detail

using namespace dma_detail;

extern "C" {

int dma_cdrom_transfer_active(void) {
    const uint32_t chcr = s.channels[3].chcr;
    return s.cdrom_async.active && (chcr & kBusy) && !(chcr & 1) && dpcr_enabled(3);
}

int dma_host_cdrom_write(uint32_t guest_addr, const void* data, uint32_t size, int32_t lba) {
    // One test covers both values, since a low bit set in either survives the OR.
    if ((guest_addr | size) & 3) return 0;
    if (size && !data) return 0;
    const uint32_t address = guest_addr & g_psx_ram_mask & 0x7FFFFCu;
    // Subtracting from the RAM size instead of adding to the address keeps a huge size from
    // wrapping past the check.
    if (address >= g_psx_ram_size || size > g_psx_ram_size - address) return 0;
    if (size == 0) return 1;
    // A load may arrive while another DMA run is in progress, so that run's words are kept here
    // and put back at the end.
    const int32_t saved_ch = g_dma_cur_ch;
    const uint32_t saved_madr = g_dma_cur_madr, saved_bcr = g_dma_cur_bcr;
    g_dma_cur_ch = 3;
    g_dma_cur_bcr = size / 4;
    ++g_dma_exec_depth;
    const bool logged = outside_game_range(address);
    if (logged) capture_before_dma(address, size);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t off = 0; off < size; off += 4) {
        uint32_t word;
        // memcpy lets the host data sit at any alignment; only the guest address must be a
        // multiple of four.
        std::memcpy(&word, bytes + off, 4);
        g_dma_cur_madr = address + off;
        psx_write_word(address + off, word);
    }
    dirty_ram_mark_executable_range(address, size);
    if (logged) {
        if (lba >= 0) cd_log_append(uint32_t(lba), address, size);
        capture_on_dma(address, size, memory_get_ram_ptr() + address);
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = saved_ch;
    g_dma_cur_madr = saved_madr;
    g_dma_cur_bcr = saved_bcr;
    return 1;
}

}  // extern "C"

namespace {
// The CD-ROM channel's state for the drive, through the devices' record, in place before main runs.
[[maybe_unused]] const bool s_device_services_registered = [] {
    // This local s hides the controller state of the same name. The services not set here stay
    // null.
    DeviceGpuServices s{};
    s.dma_cdrom_transfer_active = dma_cdrom_transfer_active;
    device_gpu_services_register(&s);
    return true;
}();
}  // namespace
