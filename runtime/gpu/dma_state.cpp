// dma_state.cpp — the DMA snapshot blob (253 bytes, little-endian, packed) and the diagnostic rings:
// the trace of starts, completions and DICR writes, the CD-ROM transfer history, the CD-ROM load log
// and the getters the debug server reads.
#include <cstring>
#include <type_traits>

#include "runtime/core/dispatcher.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom.h"
#include "runtime/gpu/dma_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/state/section_cursor.h"

namespace dma_detail {

namespace {

// A ring addressed by sequence number: record n sits in slot n % kDmaTraceRecords, and
// dma_trace_seq is the number the next record will take. It counts on past the ring size, so a
// reader can tell how many records were overwritten.
DmaTraceRecord dma_trace[kDmaTraceRecords];
uint64_t dma_trace_seq;

DmaCdromHistoryEntry cdrom_dma_history[kDmaCdromHistoryEntries];
uint64_t cdrom_dma_history_seq;
// The entry under construction lives outside the ring and is copied in only by
// cdrom_history_close, so the ring never holds a half-filled entry. cdrom_dma_history_active tells
// whether this one is open.
DmaCdromHistoryEntry cdrom_dma_active_entry;
uint8_t cdrom_dma_history_active;

struct CdLogEntry {
    uint32_t lba, address, size;
};
CdLogEntry cd_dma_log[kCdDmaLogEntries];
uint32_t cd_dma_log_total;
uint16_t cd_dma_log_head;

// Takes the next slot and fills the fields common to every record. The slot is zeroed first
// because each caller sets only its own extra fields, and an overwritten record would otherwise
// show through. The "after" values are sampled here, so a caller must apply its change first and
// pass in the "before" values it saved.
DmaTraceRecord& next_trace(uint32_t kind, uint32_t dicr_before, uint32_t istat_before) {
    DmaTraceRecord& r = dma_trace[dma_trace_seq % kDmaTraceRecords];
    r = DmaTraceRecord{};
    r.sequence = dma_trace_seq++;
    r.frame = uint32_t(s_frame_count);
    r.kind = kind;
    r.dpcr = s.dpcr;
    r.dicr_before = dicr_before;
    r.dicr_after = dicr_read();
    r.istat_before = istat_before;
    r.istat_after = i_stat;
    r.function = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    return r;
}

// ---- Blob fields ---------------------------------------------------------------------------------
// Byte-wide fields are stored as one byte, every other field as a little-endian u32.
template <typename T> void blob_field(SectionCursor& c, T& v) {
    // The direction is a run-time property of the cursor, so one template serves both writer and
    // reader. Anything wider than one byte goes through 32 bits, so a 64-bit field would lose its
    // upper half.
    if (c.reading())
        v = T(sizeof(T) == 1 ? c.get_u8() : c.get_u32());
    else if constexpr (sizeof(T) == 1)
        c.put_u8(uint8_t(v));
    else
        c.put_u32(uint32_t(v));
}

template <typename Io, typename R>
void async_fields(Io& io, R& r) {
    io(r.active);
    io(r.started);
    io(r.total);
    io(r.remaining);
    io(r.credit);
    io(r.address);
}

// Every field of the blob in order; `io` reads or writes one field.
template <typename Io, typename S>
void blob_fields(Io& io, S& st) {
    // This order is the blob format, and writing and reading share it, so the two cannot drift
    // apart. Channels take 7 * 12 = 84 bytes, dpcr and dicr 8, the three async records 3 * 18 = 54
    // and the delayed completions 7 * 9 = 63, which leaves 44 of the 253 for the linked list. A
    // field added, moved or resized here changes the format and must agree with kDmaSnapshotBytes.
    for (auto& c : st.channels) {
        io(c.madr);
        io(c.bcr);
        io(c.chcr);
    }
    io(st.dpcr);
    io(st.dicr);
    for (auto& r : st.mdec_async) async_fields(io, r);
    async_fields(io, st.cdrom_async);
    auto& w = st.gpu_linked_list;
    io(w.active);
    io(w.phase);
    io(w.node_accepted);
    io(w.error);
    io(w.start);
    io(w.current);
    io(w.next);
    io(w.count);
    io(w.index);
    io(w.countdown);
    io(w.nodes);
    io(w.node_limit);
    io(w.steps);
    io(w.ot_rank);
    for (auto& d : st.delayed_complete) {
        io(d.pending);
        io(d.words);
        io(d.cycles_left);
    }
}

}  // namespace

void trace_dma(uint32_t kind, int ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before) {
    DmaTraceRecord& r = next_trace(kind, dicr_before, istat_before);
    r.channel = uint32_t(ch);
    // The word count is kept for kind 0x53 alone; for other kinds the argument is dropped and the
    // record shows 0.
    r.words = kind == 0x53 ? words : 0;
    r.madr = s.channels[ch].madr;
    r.bcr = s.channels[ch].bcr;
    r.chcr = s.channels[ch].chcr;
}

void trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t istat_before) {
    DmaTraceRecord& r = next_trace(0x57, dicr_before, istat_before);
    // A DICR write belongs to no channel, so the channel field gets an out-of-range mark instead
    // of 0, which would read as channel 0.
    r.channel = 0xFFFFFFFFu;
    r.reg = 0x1F8010F4u;
    r.value = value;
    r.mask = mask;
}

void diag_reset(void) {
    std::memset(dma_trace, 0, sizeof dma_trace);
    dma_trace_seq = 0;
    std::memset(cdrom_dma_history, 0, sizeof cdrom_dma_history);
    cdrom_dma_history_seq = 0;
    cdrom_dma_active_entry = DmaCdromHistoryEntry{};
    cdrom_dma_history_active = 0;
    // The log entries themselves are left in place: with the total at 0, cd_dma_log_get_entry
    // treats every index as outside.
    cd_dma_log_total = 0;
    cd_dma_log_head = 0;
}

// Reads the start address from s.cdrom_async, so that record must be set up before the call. The
// sequence number is used up here, not at the close: if another open comes first, the unfinished
// entry is lost and its ring slot keeps what it held.
void cdrom_history_open(uint32_t words) {
    DmaCdromHistoryEntry& e = cdrom_dma_active_entry;
    e = DmaCdromHistoryEntry{};
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    e.sequence = cdrom_dma_history_seq++;
    e.frame_start = uint32_t(s_frame_count);
    e.address_start = s.cdrom_async.address;
    e.words_requested = words;
    e.bcr = s.channels[3].bcr;
    e.chcr = s.channels[3].chcr;
    e.dpcr = s.dpcr;
    e.dicr_start = dicr_read();
    e.istat_start = i_stat;
    e.function = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.sector_lba = uint32_t(cd.last_sector_lba);
    // With no FIFO size reported, the size of the last sector stands in; the mode below falls back
    // to the mode register in the same way when the sector mode is 0.
    e.fifo_size = uint32_t(cd.fifo_size < 1 ? cd.last_sector_size : cd.fifo_size);
    e.fifo_pos_start = uint32_t(cd.fifo_pos);
    e.sector_mode = cd.last_sector_mode ? cd.last_sector_mode : cd.mode_reg;
    e.fifo_data_start = cd.data_available;
    cdrom_dma_history_active = 1;
}

void cdrom_history_word(uint32_t word) {
    if (!cdrom_dma_history_active) return;
    DmaCdromHistoryEntry& e = cdrom_dma_active_entry;
    ++e.words_moved;
    if (e.first_count < 16) e.first_words[e.first_count++] = word;
    // The first 16 words are kept once and the last 16 slide. After 20 words, numbered from 0,
    // first_words holds 0 to 15 and last_words holds 4 to 19, oldest first.
    if (e.last_count < 16) {
        e.last_words[e.last_count++] = word;
    } else {
        std::memmove(e.last_words, e.last_words + 1, 15 * sizeof(uint32_t));
        e.last_words[15] = word;
    }
}

void cdrom_history_close(int completed, uint32_t address) {
    // Without an open entry the close does nothing, so a second close cannot store the same entry
    // again or change its end values.
    if (!cdrom_dma_history_active) return;
    DmaCdromHistoryEntry& e = cdrom_dma_active_entry;
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    e.frame_end = uint32_t(s_frame_count);
    e.address_end = address;
    e.dicr_end = dicr_read();
    e.istat_end = i_stat;
    e.fifo_pos_end = uint32_t(cd.fifo_pos);
    e.fifo_data_end = cd.data_available;
    e.completed = uint8_t(completed ? 1 : 0);
    cdrom_dma_history[e.sequence % kDmaCdromHistoryEntries] = e;
    cdrom_dma_history_active = 0;
}

void cd_log_append(uint32_t lba, uint32_t address, uint32_t size) {
    cd_dma_log[cd_dma_log_head] = CdLogEntry{lba, address, size};
    // The 16-bit head wraps by its own width, from 65535 back to 0, so the array size and the
    // modulo in cd_dma_log_get_entry have to agree with that width.
    ++cd_dma_log_head;
    ++cd_dma_log_total;
}

}  // namespace dma_detail

using namespace dma_detail;

extern "C" {

uint32_t dma_snapshot_bytes(void) { return kDmaSnapshotBytes; }

uint32_t dma_snapshot_write(uint8_t* buffer, uint32_t capacity) {
    if (!buffer || capacity < kDmaSnapshotBytes) return 0;
    SectionCursor c = SectionCursor::writer(buffer, kDmaSnapshotBytes);
    auto io = [&](auto& v) { blob_field(c, v); };
    blob_fields(io, s);
    return c.written(kDmaSnapshotBytes);
}

namespace {

// The blob read into a copy of the controller and checked: what the reader would install.
bool parse(const uint8_t* buffer, uint32_t length, State* out) {
    if (!buffer || length != kDmaSnapshotBytes) return false;
    // Starting from the live state gives the fields outside the blob, the initiator PCs, a defined
    // value. Since only the copy is written, a rejected blob leaves the controller as it was.
    State next = s;
    SectionCursor c = SectionCursor::reader(buffer, length);
    auto io = [&](auto& v) { blob_field(c, v); };
    blob_fields(io, next);
    if (!c.ok()) return false;
    const DmaGpuLinkedList& w = next.gpu_linked_list;
    // The debug getter subtracts index from count without a sign, so an index past the count would
    // give a huge remainder.
    if (w.index > w.count || w.phase > 3) return false;
    // A CD-ROM record must point into RAM, word-aligned, with no more left than it started with: its
    // capture size (total words against the room left in RAM) is worked out from these.
    const AsyncRecord& cd = next.cdrom_async;
    if (cd.address >= g_psx_ram_size || (cd.address & 3) || cd.remaining > cd.total) return false;
    *out = next;
    return true;
}

}  // namespace

// Runs the same checks as dma_snapshot_read but throws the result away, so a caller can test a
// blob before it commits to loading it.
int dma_snapshot_validate(const uint8_t* buffer, uint32_t length) {
    State scratch;
    return parse(buffer, length, &scratch) ? 1 : 0;
}

int dma_snapshot_read(const uint8_t* buffer, uint32_t length) {
    State next;
    if (!parse(buffer, length, &next)) return 0;

    // Must be sampled before s is replaced: the widescreen code has to end the list that was
    // running before the load, whatever the loaded state says.
    const bool was_active = s.gpu_linked_list.active;
    std::memcpy(next.ch_initiator_pc, s.ch_initiator_pc, sizeof next.ch_initiator_pc);
    s = next;
    if (was_active) gpu_ws_end_linked_list();
    // A list loaded in mid-walk is set up again in order: begin, prepass from its start node, then
    // the saved rank.
    if (s.gpu_linked_list.active) {
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(s.gpu_linked_list.start);
        gpu_ws_restore_linked_list_rank(s.gpu_linked_list.ot_rank);
    }
    return 1;
}

// These five globals live outside State and are not in the snapshot blob, so they are saved and
// restored separately, as a set.
void dma_run_nesting_save(DmaRunNesting* out) {
    *out = DmaRunNesting{g_dma_exec_depth, g_dma_cur_ch, g_dma_cur_madr, g_dma_cur_bcr, g_dma_initiator_pc};
}

void dma_run_nesting_restore(const DmaRunNesting* in) {
    g_dma_exec_depth = in->exec_depth;
    g_dma_cur_ch = in->channel;
    g_dma_cur_madr = in->madr;
    g_dma_cur_bcr = in->bcr;
    g_dma_initiator_pc = in->initiator_pc;
}

DmaDebugState* dma_debug_get_state(DmaDebugState* record) {
    if (!record) return nullptr;
    record->dpcr = s.dpcr;
    record->dicr = dicr_read();
    for (int ch = 0; ch < 7; ++ch) {
        DmaDebugChannel& c = record->channels[ch];
        c = DmaDebugChannel{s.channels[ch].madr, s.channels[ch].bcr, s.channels[ch].chcr, s.delayed_complete[ch].pending, s.delayed_complete[ch].words,
                            s.delayed_complete[ch].cycles_left};
        // Channels 0, 1 and 3 keep their progress in an async record and channel 2 in the
        // linked-list walker; the others have neither. The cycles field therefore holds a credit
        // for the former and a countdown for channel 2.
        const AsyncRecord* r = ch < 2 ? &s.mdec_async[ch] : ch == 3 ? &s.cdrom_async : nullptr;
        if (r && r->active) {
            c.busy = 1;
            c.remaining = r->remaining;
            c.cycles = r->credit;
        } else if (ch == 2 && s.gpu_linked_list.active) {
            c.busy = 1;
            c.remaining = s.gpu_linked_list.count - s.gpu_linked_list.index;
            c.cycles = s.gpu_linked_list.countdown;
        }
    }
    return record;
}

void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* record) {
    if (!record) return;
    *record = gpu_ot_stats;
    // These two come from the controller at the time of the call and replace whatever the
    // statistics copy held.
    record->active = s.gpu_linked_list.active;
    record->initiator_pc = s.ch_initiator_pc[2];
}

void dma_debug_get_gpu_native(uint64_t record[7]) {
    // An array parameter is really a pointer, so the size must come from s_native_stats; sizeof
    // record would copy only one pointer's worth.
    if (record) std::memcpy(record, s_native_stats, sizeof s_native_stats);
}

void dma_debug_get_gpu_hold(uint64_t stats[8], const DmaGpuHoldRecord** ring) {
    if (stats) std::memcpy(stats, s_hold_stats, sizeof s_hold_stats);
    if (ring) *ring = s_hold_ring;
}

void dma_debug_host_draw(uint64_t* nodes, uint64_t* words) {
    if (nodes) *nodes = s_host_draw_nodes;
    if (words) *words = s_host_draw_words;
}

// Hands out the live ring, not a copy. The newest record is at (result - 1) % kDmaTraceRecords,
// and a result of 0 means there is none.
uint64_t dma_debug_get_trace(const DmaTraceRecord** ring) {
    if (ring) *ring = dma_trace;
    return dma_trace_seq;
}

void dma_debug_clear_trace(void) {
    std::memset(dma_trace, 0, sizeof dma_trace);
    dma_trace_seq = 0;
}

uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryEntry** ring) {
    if (ring) *ring = cdrom_dma_history;
    return cdrom_dma_history_seq;
}

void dma_debug_clear_cdrom_history(void) {
    std::memset(cdrom_dma_history, 0, sizeof cdrom_dma_history);
    // Clearing during a transfer also drops its open entry, so its remaining words and its close
    // are ignored until the next open.
    cdrom_dma_active_entry = DmaCdromHistoryEntry{};
    cdrom_dma_history_seq = 0;
    cdrom_dma_history_active = 0;
}

uint32_t cd_dma_log_get_total(void) { return cd_dma_log_total; }

void cd_dma_log_get_entry(uint32_t index, uint32_t* lba, uint32_t* address, uint32_t* size) {
    const uint32_t total = cd_dma_log_total;
    // The index counts from the first append since the reset, and only the newest kCdDmaLogEntries
    // are still held: with ten more appended than fit, indices 0 to 9 are gone. Testing the total
    // first keeps the subtraction from wrapping below zero.
    const bool inside = index < total && (total <= kCdDmaLogEntries || index >= total - kCdDmaLogEntries);
    if (!inside) {
        // Only lba marks a miss; address and size keep the caller's values.
        if (lba) *lba = 0xFFFFFFFFu;
        return;
    }
    const CdLogEntry& e = cd_dma_log[index % kCdDmaLogEntries];
    if (lba) *lba = e.lba;
    if (address) *address = e.address;
    if (size) *size = e.size;
}

}  // extern "C"
