// cdrom_diagnostics.cpp — the CD-ROM controller's always-on diagnostics: the event trace, the
// command and sector histories, per-sector timing records with their JSON statistics, read bursts,
// silent-read counters, the debug record, and the bisect log line. None of it changes what the guest
// sees; the debug server, netplay's desync hunting and crash dumps read it on the emulation thread.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/netplay_slots.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/cdrom_internal.h"
#include "runtime/platform/clock.h"

using namespace cdrom_internal;

namespace {

// The trace and the histories are rings. The sequence number counts records since the last clear
// and also picks the slot, so the oldest record is overwritten.
CdromTraceRecord s_trace[kCdromTraceRecords];
uint64_t s_trace_seq = 0;
CdromCommandRecord s_commands[kCdromHistoryRecords];
uint64_t s_command_seq = 0;
CdromSectorRecord s_sectors[kCdromHistoryRecords];
uint64_t s_sector_seq = 0;

CdromTimingRecord s_timing[kCdromTimingRecords];
uint64_t s_timing_total = 0;
// The markers hold sequence numbers, not slots, so a record overwritten in the meantime is noticed
// by timing_at. A value of -1 means none.
int64_t s_stream_open_marker = -1, s_held_marker = -1, s_posted_marker = -1, s_current = -1;
// The totals at the last cdrom_timing_reset. The statistics subtract them, and the ring itself is
// not cleared.
uint64_t s_reset_seq = 0, s_reset_cycle = 0;
uint32_t s_streams_since_reset = 0;
uint64_t s_probe_count[5], s_probe_cycles[5];

CdromBurst s_bursts[kCdromBurstRecords];
uint32_t s_burst_count = 0;

uint32_t s_streams_started = 0, s_silent_reads = 0, s_silent_run = 0, s_longest_silent_run = 0;

uint32_t frame32() { return uint32_t(s_frame_count); }
uint32_t store_pc() { return g_debug_last_store_pc; }

// Finds a record by sequence number, or gives null if it was not opened yet or has left the ring.
// With a total of kCdromTimingRecords + 10, number 10 is the oldest still found. The check of the
// stored number confirms that the slot holds that record.
CdromTimingRecord* timing_at(int64_t seq) {
    if (seq < 0 || uint64_t(seq) >= s_timing_total || s_timing_total - uint64_t(seq) > kCdromTimingRecords) return nullptr;
    CdromTimingRecord& r = s_timing[uint64_t(seq) % kCdromTimingRecords];
    return r.seq == uint64_t(seq) ? &r : nullptr;
}

// A marker of -1 or an expired record makes this do nothing, so callers need no check of their
// own.
void mark(int64_t seq, uint8_t flags) {
    if (CdromTimingRecord* r = timing_at(seq)) r->flags |= flags;
}

const CdromBurst* newest_burst() { return s_burst_count ? &s_bursts[(s_burst_count - 1) % kCdromBurstRecords] : nullptr; }

// A stream is silent if no timing record was opened since it started. Clearing the marker makes
// each stream count once, although both stream_started and stream_ended call this.
void silent_check() {
    if (s_stream_open_marker < 0) return;
    if (uint64_t(s_stream_open_marker) == s_timing_total) {
        ++s_silent_reads;
        // The run is raised inside the max, so the longest run includes this read. One read that
        // delivers a sector resets the run but not the maximum.
        s_longest_silent_run = std::max(s_longest_silent_run, ++s_silent_run);
    } else {
        s_silent_run = 0;
    }
    s_stream_open_marker = -1;
}

// Bytes as two hex digits each, separated by ","; "-" when none; stops before passing 48 characters.
void hex_list(char* out, const uint8_t* bytes, int n) {
    if (n <= 0) {
        std::strcpy(out, "-");
        return;
    }
    int len = 0;
    out[0] = 0;
    for (int i = 0; i < n; ++i) {
        // Sixteen bytes take 16 * 2 + 15 = 47 characters, so a full parameter or response list
        // fits. The buffer must have 64 bytes, the size the print call assumes.
        const int need = (i ? 1 : 0) + 2;
        if (len + need > 48) break;
        len += std::snprintf(out + len, size_t(64 - len), i ? ",%02x" : "%02x", bytes[i]);
    }
}

}  // namespace

namespace cdrom_internal {

// The timing ring, the bursts and the read counters survive a reset. Only the markers are dropped,
// so that a later mark does not land on a record from before it and an open stream is not counted
// as silent.
void diag_reset() {
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
    s_stream_open_marker = s_held_marker = s_posted_marker = s_current = -1;
}

void trace(char kind, int32_t a, int32_t value, uint8_t extra) {
    // Masking picks the slot only if kCdromTraceRecords is a power of two.
    CdromTraceRecord& r = s_trace[s_trace_seq & (kCdromTraceRecords - 1)];
    // The slot was chosen with the same number, so the increment must come after it. The fields
    // below are copied from the live state, so a caller that wants to show a change must make it
    // first.
    r.seq = s_trace_seq++;
    r.a = a;
    r.value = value;
    r.func = g_debug_current_func_addr;
    r.store_pc = store_pc();
    r.frame = frame32();
    r.i_stat = i_stat;
    r.kind = uint8_t(kind);
    r.extra = extra;
    r.index_reg = g.index_reg;
    r.stat_reg = g.stat_reg;
    r.irq_enable = g.irq_enable;
    r.irq_flag = g.irq_flag;
    r.param_count = uint8_t(g.param_count);
    r.response_read = uint8_t(g.response_read);
    r.response_count = uint8_t(g.response_count);
    r.data_available = g.data_fifo.unread() ? 1 : 0;
    r.request_reg = g.request_reg;
    r.mode_reg = g.mode_reg;
    r.pending_cmd = g.pending.cmd;
    r.pending_active = uint8_t(g.pending.active);
    r.reading = uint8_t(g.reading);
    r.read_cmd = g.read_cmd;
    r.fifo_pos = g.data_fifo.pos;
    r.fifo_size = g.data_fifo.size;
    // The due time means something only while a command is pending, so an idle drive reports 0.
    r.pending_cycles_left = g.pending.active ? cycles_left(g.pending.due) : 0;
    r.read_delay = g.read_delay;
}

void history_command(char kind, uint8_t cmd, const uint8_t* params, int count) {
    CdromCommandRecord& r = s_commands[s_command_seq % kCdromHistoryRecords];
    // Clearing the slot leaves zeros behind the parameters and response bytes that are used,
    // instead of leftovers of an older command.
    std::memset(&r, 0, sizeof r);
    r.seq = s_command_seq++;
    r.cycle = now();
    r.frame = frame32();
    r.func = g_debug_current_func_addr;
    r.store_pc = store_pc();
    r.i_stat = i_stat;
    r.kind = uint8_t(kind);
    r.cmd = cmd;
    // The clamp bounds the copy below as well as the stored count, so a negative count copies
    // nothing.
    r.param_count = uint8_t(std::clamp(count, 0, 16));
    if (params) std::memcpy(r.params, params, r.param_count);
    r.stat_reg = g.stat_reg;
    r.request_reg = g.request_reg;
    r.irq_enable = g.irq_enable;
    r.irq_flag = g.irq_flag;
    r.mode_reg = g.mode_reg;
    r.seek_min = g.seek_min;
    r.seek_sec = g.seek_sec;
    r.seek_sect = g.seek_sect;
    r.read_min = uint8_t(g.read_min);
    r.read_sec = uint8_t(g.read_sec);
    r.read_sect = uint8_t(g.read_sect);
    r.read_cmd = g.read_cmd;
    r.reading = uint8_t(g.reading);
    r.pending_cmd = g.pending.cmd;
    r.pending_armed = uint8_t(g.pending.active);
    r.queued_cmd = g.queued_cmd.cmd;
    r.queued_busy = uint8_t(g.queued_cmd.busy);
    // The response count is clamped for the same reason before it sizes the copy out of the
    // response FIFO.
    r.response_count = uint8_t(std::clamp(g.response_count, 0, 16));
    std::memcpy(r.response, g.response_fifo, r.response_count);
}

void history_sector(int32_t lba, int32_t length, uint8_t have_raw, uint8_t header_mode, const uint8_t sub[4],
                    bool to_ring, bool xa_consumed, bool realtime_audio, const uint8_t* data, int data_len) {
    CdromSectorRecord& r = s_sectors[s_sector_seq % kCdromHistoryRecords];
    std::memset(&r, 0, sizeof r);
    r.seq = s_sector_seq++;
    r.lba = lba;
    r.length = length;
    r.frame = frame32();
    r.mode_reg = g.mode_reg;
    r.have_raw = have_raw;
    r.header_mode = header_mode;
    r.file = sub[0];
    r.channel = sub[1];
    r.submode = sub[2];
    r.coding = sub[3];
    r.to_ring = to_ring ? 1 : 0;
    r.xa_consumed = xa_consumed ? 1 : 0;
    // A sector played as XA counts as real-time audio. One that only carries the mark counts when
    // it was kept out of the ring; if it went to the ring it is listed as data.
    r.realtime_audio = (xa_consumed || (!to_ring && realtime_audio)) ? 1 : 0;
    // At most the first 128 bytes are kept: a 2,048-byte sector gives a preview of 128. With null
    // data the length is still stored and the preview is zeros.
    r.preview_len = uint16_t(std::clamp(data_len, 0, 128));
    if (data) std::memcpy(r.preview, data, r.preview_len);
}

void bisect_command_line(const char* label, uint8_t cmd, const uint8_t* params, int count) {
    const PsxNetplayHooks& np = g_psx_netplay_hooks;
    // Without the netplay hook, or while it reports no bisect, nothing is formatted, so normal
    // play pays only for this test.
    if (!np.cd_bisect_active || !np.cd_bisect_active()) return;
    const bool done = std::strcmp(label, "DONE") == 0;
    // A DONE line leaves out the parameters, printing "-" and a count of 0, but still shows the
    // response.
    const int n = done ? 0 : std::clamp(count, 0, 16);
    char ptext[64], rtext[64];
    hex_list(ptext, params, n);
    hex_list(rtext, g.response_fifo, std::clamp(g.response_count, 0, 16));
    // The track count is looked up only for command 0x13, and the other commands print 0.
    const int tracks = (cmd == 0x13 && g.iso_handle) ? iso_cdda_track_count(g.iso_handle) : 0;
    int64_t td_lba = -1;
    // For command 0x14 the line also shows the address looked up. Track 0 and 0xAA give the end of
    // the disc; other values are read as BCD, so 0x12 is track 12. It is 0 with no disc and -1
    // when the lookup does not apply.
    if (cmd == 0x14 && n >= 1 && params) {
        if (!g.iso_handle) td_lba = 0;
        else if (params[0] == 0 || params[0] == 0xAA) td_lba = iso_cdda_sector_count(g.iso_handle);
        else td_lba = iso_cdda_track_start_lba(g.iso_handle, (params[0] >> 4) * 10 + (params[0] & 0x0F));
    }
    std::fprintf(stderr,
                 "vessik: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s irq_f=%02x "
                 "mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d rMSF=%02d:%02d:%02d tracks=%d "
                 "td_lba=%d resim=%d\n",
                 label, np.sim_tick ? np.sim_tick() : 0, (unsigned long long)now(),
                 interrupts_get_cycles_since_vblank(), cmd, n,
                 ptext, g.stat_reg, g.response_count, rtext, g.irq_flag, g.mode_reg, g.reading, g.pending.active,
                 g.pending.active ? cycles_left(g.pending.due) : 0, g.pending.active ? g.pending.cmd : 0, g.seek_min,
                 g.seek_sec, g.seek_sect, g.setloc_lba, g.read_min, g.read_sec, g.read_sect, tracks, int(td_lba),
                 psx_netplay_hooked_resimulating());
    // Flushed at once, so the line is already out if the process dies right after the command.
    std::fflush(stderr);
}

// Opens a record for a sector that has just arrived; the marks that follow refer to it through
// s_current. Raising the total is also what tells silent_check that the stream delivered
// something.
void timing_open(int32_t lba, uint64_t next_due_mark) {
    CdromTimingRecord& r = s_timing[s_timing_total % kCdromTimingRecords];
    r = {};
    r.seq = s_timing_total;
    // Without a due mark the sector is taken as on time, so it counts as exact.
    r.scheduled = next_due_mark ? next_due_mark : now();
    r.actual = now();
    r.frame = int32_t(frame32());
    r.lba = lba;
    s_current = int64_t(s_timing_total++);
}

void timing_mark_posted() {
    // The flag bits are 0x01 data sector, 0x02 DMA refill, 0x04 held, 0x08 lost, 0x10 interrupt
    // posted and 0x20 interrupt raised. The statistics skip records without 0x01, so each first
    // mark sets it too.
    mark(s_current, 0x11);
    if (CdromTimingRecord* r = timing_at(s_current)) r->int1_posted = now();
    s_posted_marker = s_current;
}

void timing_mark_dma() { mark(s_current, 0x03); }

// The held sector gets its own marker because s_current moves on when the next sector opens, while
// the held one may be posted or lost later.
void timing_mark_held() {
    mark(s_current, 0x05);
    s_held_marker = s_current;
}

void timing_mark_held_lost() { mark(s_held_marker, 0x08); }

// The post time goes to the held record, so its arm delay includes the time spent waiting. The
// posted marker moves there as well, so the raise is credited to the same sector.
void timing_mark_held_posted() {
    mark(s_held_marker, 0x10);
    if (CdromTimingRecord* r = timing_at(s_held_marker)) r->int1_posted = now();
    s_posted_marker = s_held_marker;
}

void timing_mark_raised() {
    CdromTimingRecord* r = timing_at(s_posted_marker);
    // Only the first raise after a post is timed. Further calls for the same record would
    // otherwise lengthen its delay.
    if (!r || (r->flags & 0x20)) return;
    r->flags |= 0x20;
    r->int1_raised = now();
}

void stream_started() {
    silent_check();
    // The marker is the sequence number the stream's first record will get. It must be set after
    // silent_check, which judges the previous stream by the old value.
    s_stream_open_marker = int64_t(s_timing_total);
    ++s_streams_started;
    ++s_streams_since_reset;
}

void stream_ended() {
    silent_check();
    // With the markers cleared, an interrupt raised after the end is not booked on a sector of the
    // finished stream.
    s_held_marker = s_posted_marker = s_current = -1;
}

// Groups sectors into bursts, so that the reads of one load appear as one entry with its first and
// last frame and tick.
void burst_note_sector() {
    const uint32_t frame = frame32();
    const CdromBurst* last = newest_burst();
    const uint64_t tick = platform_clock_ms();
    // A gap of more than 30 frames starts a new burst: after frame 100, a sector at 130 still
    // joins and one at 131 does not. The sum is done in 64 bits so it cannot wrap near the top of
    // the frame counter.
    if (!last || uint64_t(last->last_frame) + 30 < frame) {
        CdromBurst& b = s_bursts[s_burst_count++ % kCdromBurstRecords];
        b = {};
        b.first_frame = frame;
        b.first_tick_ms = tick;
    }
    // Whether or not a burst was just opened, the newest one sits at count - 1, so both cases are
    // updated here.
    CdromBurst& b = s_bursts[(s_burst_count - 1) % kCdromBurstRecords];
    b.last_tick_ms = tick;
    ++b.sectors;
    b.last_frame = frame;
    // Rate and divisor are overwritten by each sector, so a burst shows the setting of its last
    // one. A divisor of 0 marks the pace of a warm route.
    const bool warm = warm_route_active();
    b.rate = uint32_t(warm ? warm_route_rate() : g.instant_max_per_frame);
    b.divisor = warm ? 0 : uint32_t(g.disc_speed_divisor);
}

// Counts the event and adds its delay to the sum for its kind. A negative delay adds 0, since the
// sums are unsigned. The kind indexes arrays of five.
void probe_count(ProbeKind kind, int64_t delay) {
    ++s_probe_count[kind];
    s_probe_cycles[kind] += uint64_t(std::max<int64_t>(delay, 0));
}

}  // namespace cdrom_internal

extern "C" {

int cdrom_load_in_progress(void) {
    // XA streaming is music or speech in play, not a load, so it is answered before the reading
    // flag is looked at.
    if (g.xa_stream_active) return 0;
    if (g.reading) return 1;
    const CdromBurst* last = newest_burst();
    // For 30 frames after the last sector a load still counts as running, so short pauses between
    // reads do not end it. This is the same gap that separates bursts.
    return last && uint64_t(last->last_frame) + 30 >= frame32() ? 1 : 0;
}

// Hands out the live ring, not a copy, and returns the number of records written since the last
// clear. The newest is at that number minus 1, modulo the ring size, and a return of 0 means the
// ring is empty.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** out) {
    if (out) *out = s_trace;
    return s_trace_seq;
}
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out) {
    if (out) *out = s_commands;
    return s_command_seq;
}
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out) {
    if (out) *out = s_sectors;
    return s_sector_seq;
}
// Numbering starts again at 0, so a reader that remembers an earlier sequence number must start
// over as well.
void cdrom_debug_clear_trace(void) {
    std::memset(s_trace, 0, sizeof s_trace);
    s_trace_seq = 0;
}
void cdrom_debug_clear_command_history(void) {
    std::memset(s_commands, 0, sizeof s_commands);
    s_command_seq = 0;
}
void cdrom_debug_clear_sector_history(void) {
    std::memset(s_sectors, 0, sizeof s_sectors);
    s_sector_seq = 0;
}

void cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (!out) return;
    // Clearing first gives any field not set below, and the padding, a defined value.
    std::memset(out, 0, sizeof *out);
    CdromDebugSnapshot& s = *out;
    s.trace_seq = s_trace_seq;
    s.index_reg = g.index_reg;
    s.stat_reg = g.stat_reg;
    s.request_reg = g.request_reg;
    s.irq_enable = g.irq_enable;
    s.irq_flag = g.irq_flag;
    s.mode_reg = g.mode_reg;
    s.seek_min = g.seek_min;
    s.seek_sec = g.seek_sec;
    s.seek_sect = g.seek_sect;
    s.pending_cmd = g.pending.cmd;
    s.queued_cmd = g.queued_cmd.cmd;
    s.queued_busy = uint8_t(g.queued_cmd.busy);
    s.queued_count = uint8_t(g.queued_cmd.count);
    s.disc_ready = disc_ready() ? 1 : 0;
    s.param_count = g.param_count;
    s.response_read = g.response_read;
    s.response_count = g.response_count;
    s.fifo_pos = g.data_fifo.pos;
    s.data_available = g.data_fifo.unread() ? 1 : 0;
    s.fifo_size = g.data_fifo.size;
    s.reading = g.reading;
    s.read_min = g.read_min;
    s.read_sec = g.read_sec;
    s.read_sect = g.read_sect;
    s.read_cmd = g.read_cmd;
    s.filter_file = g.filter_file;
    s.filter_channel = g.filter_channel;
    s.cd_muted = g.cd_muted;
    s.read_delay = g.read_delay;
    // Absolute due times are turned into remaining cycles, so a reader needs no clock to interpret
    // the snapshot.
    s.irq_present_cycles_left = cycles_left(g.irq_present_due);
    s.pending_active = g.pending.active;
    s.pending_cycles_left = g.pending.active ? cycles_left(g.pending.due) : 0;
    s.pending_armed = g.pending.armed;
    s.speed_divisor = g.disc_speed_divisor;
    s.i_stat = i_stat;
    s.last_sector_lba = g.last_sector_lba;
    s.last_sector_size = g.last_sector_size;
    s.last_sector_frame = g.last_sector_frame;
    s.last_sector_mode = g.last_sector_mode;
    s.last_sector_have_raw = g.last_sector_have_raw;
    s.int1_held = g.int1_held;
    s.int1_lost = g.int1_lost;
    s.ring_starved = g.ring_starved;
    s.ring_dropped = g.ring_dropped;
    s.accel_waits = g.accel_waits;
    s.accel_wait_cycles = g.accel_wait_cycles;
    s.dataready_held = g.pending_dataready;
}

uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t max, uint8_t* out, CdromLastSectorInfo* info) {
    // The description is filled in even when no bytes are copied, so a caller may pass a null
    // buffer to ask only for the size and address.
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->data_available = g.data_fifo.unread() ? 1 : 0;
        info->fifo_pos = g.data_fifo.pos;
        info->fifo_size = g.data_fifo.size;
        info->lba = g.last_sector_lba;
        info->size = g.last_sector_size;
        info->frame = g.last_sector_frame;
        info->mode = g.last_sector_mode;
        info->have_raw = g.last_sector_have_raw;
    }
    const int32_t size = std::min(g.last_sector_size, kSlotBytes);
    // A size of zero or less must be caught before the cast, where a negative value would become a
    // huge one.
    if (!out || size <= 0 || offset >= uint32_t(size)) return 0;
    // The copy is cut at the end of the sector: size 2,048, offset 2,000 and a maximum of 100 give
    // 48 bytes.
    const uint32_t n = std::min(max, uint32_t(size) - offset);
    std::memcpy(out, g.last_sector_buffer + offset, n);
    return n;
}

// Moves the start of the statistics window to now. Records stay readable by sequence number, and
// the totals of cdrom_silent_read_stats are left alone.
void cdrom_timing_reset(void) {
    s_reset_seq = s_timing_total;
    s_reset_cycle = now();
    std::memset(s_probe_count, 0, sizeof s_probe_count);
    std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
    s_streams_since_reset = 0;
}

uint64_t cdrom_timing_total(void) { return s_timing_total; }

int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out) {
    // Numbers above INT64_MAX would turn negative in the cast, so they are refused first.
    const CdromTimingRecord* r = seq > uint64_t(INT64_MAX) ? nullptr : timing_at(int64_t(seq));
    if (!r || !out) return 0;
    *out = *r;
    return 1;
}

// Walks the records of the current window once and writes the sums as JSON members without the
// enclosing braces. The return value is the length the whole text needs, which can exceed size
// when the text was cut.
int cdrom_timing_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const uint64_t records = s_timing_total - s_reset_seq;
    // The scan starts at the reset or at the oldest record still in the ring, whichever is later.
    // What lies between the two is reported as dropped.
    const uint64_t first = std::max(s_reset_seq, s_timing_total > kCdromTimingRecords ? s_timing_total - kCdromTimingRecords : 0);
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, over = 0;
    uint64_t pended = 0, lost = 0, refills = 0, latest_actual = 0, earliest_sched = UINT64_MAX;
    for (uint64_t s = first; s < s_timing_total; ++s) {
        const CdromTimingRecord* r = timing_at(int64_t(s));
        // A record that was opened but not marked as a data sector counts in records and nowhere
        // else.
        if (!r || !(r->flags & 0x01)) continue;
        ++data;
        latest_actual = std::max(latest_actual, r->actual);
        earliest_sched = std::min(earliest_sched, r->scheduled);
        // Early sectors get only a count. Subtracting here would wrap, since the times are
        // unsigned.
        if (r->actual < r->scheduled) {
            ++early;
        } else {
            const uint64_t d = r->actual - r->scheduled;
            late_max = std::max(late_max, d);
            if (d == 0) {
                ++exact;
                ++bins[0];
            } else {
                ++late;
                late_sum += d;
                // The late bins are 1 to 64, 65 to 1,024, 1,025 to 5,000 and above. A delay of 900
                // cycles goes to bin 2, and bin 0 is kept for exact ones.
                ++bins[d <= 64 ? 1 : d <= 1024 ? 2 : d <= 5000 ? 3 : 4];
            }
        }
        // Both delays start at the sector's arrival: the arm delay ends when the interrupt is
        // posted, the exposure delay when it is raised.
        if (r->flags & 0x10) {
            ++armed;
            const uint64_t d = r->int1_posted - r->actual;
            arm_sum += d;
            arm_max = std::max(arm_max, d);
        }
        if (r->flags & 0x20) {
            ++exposed;
            const uint64_t d = r->int1_raised - r->actual;
            exp_sum += d;
            exp_max = std::max(exp_max, d);
            // 451,584 cycles is the length of one sector at single speed.
            if (d > 451584) ++over;
        }
        if (r->flags & 0x04) ++pended;
        if (r->flags & 0x08) ++lost;
        if (r->flags & 0x02) ++refills;
    }
    // An average over no records is given as 0, which avoids dividing by zero.
    auto avg = [](uint64_t sum, uint64_t n) { return n ? sum / n : 0; };
    uint64_t upper = 0;
    // Adds up the delays of all five kinds. It is an upper figure because overlapping delays are
    // each counted in full.
    for (uint64_t c : s_probe_cycles) upper += c;
    using ull = unsigned long long;
    return std::snprintf(
        buffer, size_t(size),
        "\"stream_starts\":%u,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,\"exposure_over_1x_sector\":%llu,"
        "\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,\"data_span_cycles\":%llu,\"window_cycles\":%llu,"
        "\"read_start_count\":%llu,\"read_start_cycles\":%llu,\"pause_count\":%llu,\"pause_cycles\":%llu,"
        "\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,\"motor_cycles\":%llu,\"stop_count\":%llu,"
        "\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        s_streams_since_reset, ull(records), ull(records > kCdromTimingRecords ? records - kCdromTimingRecords : 0),
        ull(data), ull(exact), ull(early), ull(late), ull(avg(late_sum, late)), ull(late_max), ull(bins[0]),
        ull(bins[1]), ull(bins[2]), ull(bins[3]), ull(bins[4]), ull(armed), ull(avg(arm_sum, armed)), ull(arm_max),
        ull(exposed), ull(avg(exp_sum, exposed)), ull(exp_max), ull(over), ull(pended), ull(lost), ull(refills),
        ull(data ? latest_actual - std::min(earliest_sched, latest_actual) : 0), ull(now() - s_reset_cycle),
        ull(s_probe_count[kProbeReadStart]), ull(s_probe_cycles[kProbeReadStart]), ull(s_probe_count[kProbePause]),
        ull(s_probe_cycles[kProbePause]), ull(s_probe_count[kProbeSeek]), ull(s_probe_cycles[kProbeSeek]),
        ull(s_probe_count[kProbeMotor]), ull(s_probe_cycles[kProbeMotor]), ull(s_probe_count[kProbeStop]),
        ull(s_probe_cycles[kProbeStop]), ull(upper));
}

int cdrom_get_bursts(CdromBurst* out, int max) {
    if (!out || max <= 0) return 0;
    // The burst counter runs past the ring size, so the number copied is limited by it, by the
    // ring and by the caller's array.
    const uint32_t n = std::min({uint32_t(max), kCdromBurstRecords, s_burst_count});
    // Newest first: with three bursts recorded, out[0] is slot 2 and out[2] is slot 0.
    for (uint32_t i = 0; i < n; ++i) out[i] = s_bursts[(s_burst_count - 1 - i) % kCdromBurstRecords];
    return int(n);
}

uint32_t cdrom_get_burst_total(void) { return s_burst_count; }

// Each pointer may be null if that figure is not wanted. A stream still open is in starts, but is
// not judged silent until it ends or another one begins.
void cdrom_silent_read_stats(uint32_t* starts, uint32_t* silent, uint32_t* longest_run) {
    if (starts) *starts = s_streams_started;
    if (silent) *silent = s_silent_reads;
    if (longest_run) *longest_run = s_longest_silent_run;
}

uint64_t cdrom_get_dataready_fires(void) { return g.dataready_fires; }

}  // extern "C"
