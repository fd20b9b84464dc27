// cdrom.cpp — the CD-ROM controller: register decode, the command queue and every command with its
// first and second answers, the interrupt protocol, the read stream with its eight-slot sector ring
// and data FIFO, DMA channel 3's side, the drive speed model and the deadlines the clock asks for.
// The diagnostic rings are in cdrom_diagnostics.cpp; the disc is read through iso_reader_c.
//
// Sections:
//   1. State and small helpers
//   2. Answers and the interrupt line
//   3. Read stream: sector assembly, start, end, one read step
//   4. Commands
//   5. Registers
//   6. Catch-up and deadlines
//   7. Reset, DMA, speed and queries
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/cdrom_internal.h"
#include "runtime/devices/device_boot.h"
#include "runtime/devices/gpu_services.h"
#include "runtime/devices/spu.h"
#include "vessik_byte_order.h"

namespace cdrom_internal {

// ================================================================================================
// 1. State and small helpers
// ================================================================================================

State g;

uint64_t now() { return psx_cycle_count; }
bool disc_ready() { return g.iso_handle != nullptr && !g.lid.open; }

// Gives 0 both for a deadline that has passed and for a due time of 0, which stands for "none";
// callers cannot tell the two apart.
int32_t cycles_left(uint64_t due) {
    const uint64_t t = now();
    if (due == 0 || due <= t) return 0;
    return int32_t(std::min<uint64_t>(due - t, 0x7FFFFFFF));
}

// The 150 is the two-second lead-in of absolute disc time: 00:02:00 gives (0 * 60 + 2) * 75 + 0 -
// 150 = 0, the first sector.
int32_t msf_lba(int32_t m, int32_t s, int32_t f) { return (m * 60 + s) * 75 + f - 150; }
int32_t read_position_lba() { return msf_lba(g.read_min, g.read_sec, g.read_sect); }
// Inverse of msf_lba, for lba of -150 and up. LBA 16 becomes 166, which is 0 minutes, 2 seconds
// (150 frames) and 16 frames.
void set_read_position(int32_t lba) {
    const int32_t a = lba + 150;
    g.read_min = a / 4500;
    g.read_sec = a % 4500 / 75;
    g.read_sect = a % 75;
}

}  // namespace cdrom_internal

using namespace cdrom_internal;

namespace cdrom_internal {

constexpr uint64_t kPresentDelay = 5000;       // answer posted -> interrupt controller
constexpr uint64_t kHeldPresentDelay = 500;    // acknowledge -> held INT1 posted
constexpr int32_t kMotorDelay = 30000, kSeekNear = 2048, kSeekFar = 1806336;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Status bits.
constexpr uint8_t kStatError = 0x01, kStatMotor = 0x02, kStatIdError = 0x08, kStatShellOpen = 0x10,
                  kStatRead = 0x20, kStatSeek = 0x40, kStatPlay = 0x80;
// Mode bits.
constexpr uint8_t kModeCdda = 0x01, kModeAutoPause = 0x02, kModeXaFilter = 0x08, kModeWholeSector = 0x20,
                  kModeXaAdpcm = 0x40, kModeDoubleSpeed = 0x80;
// Error codes.
constexpr uint8_t kErrInvalidParam = 0x10, kErrWrongState = 0x20, kErrAudioDisc = 0x40, kErrNotReady = 0x80;
// Stored in last_sector_have_raw, which otherwise holds 0 or 1. While it is there no header
// belongs to the present position, and cmd_getlocl refuses to answer.
constexpr uint8_t kHeaderUnknown = 0xFF;

bool s_started_this_step = false;  // a stream began in this catch-up: its first delay starts now
bool s_audio_started_this_step = false;  // CD audio began in this catch-up

uint8_t bcd_to_int(uint8_t b) { return uint8_t((b >> 4) * 10 + (b & 0x0F)); }
// Sums in 64 bits and clamps, so that a very long step leaves a strongly negative delay instead of
// wrapping to a positive one.
int32_t add_delay(int32_t delay, int64_t change) {
    return int32_t(std::clamp<int64_t>(int64_t(delay) + change, INT32_MIN, INT32_MAX));
}

uint8_t int_to_bcd(int v) { return uint8_t(((v / 10) << 4) | (v % 10)); }
// Checks the low digit alone. cmd_setloc bounds the high digit by comparing the whole byte, for
// example against 0x59.
bool bcd_valid(uint8_t b) { return (b & 0x0F) <= 9; }

// Absolute time of an LBA (LBA + 150, clamped at 0) as three BCD bytes.
void put_abs_msf(uint8_t* out, int64_t lba) {
    // LBA 16 gives 166 and so 00 02 16. The clamp turns any position before -150 into 00 00 00,
    // and minutes wrap at 100 because two BCD digits hold no more.
    const int64_t a = std::max<int64_t>(lba + 150, 0);
    out[0] = int_to_bcd(int(a / 4500 % 100));
    out[1] = int_to_bcd(int(a % 4500 / 75));
    out[2] = int_to_bcd(int(a % 75));
}


bool xa_stream_active() { return g.xa_stream_active != 0; }
bool cd_audio_playing() { return g.cdda_playing != 0; }

uint32_t native_period() { return (g.mode_reg & kModeDoubleSpeed) ? kDoubleSpeedPeriod : kSingleSpeedPeriod; }
int32_t start_latency() { return (g.mode_reg & kModeDoubleSpeed) ? 451584 : 903168; }
// Speed-up is for plain data reads. With an XA stream running, or the ADPCM or filter bit set,
// sectors keep the native period, because audio has to arrive at the rate at which it plays.
bool accelerable() { return !xa_stream_active() && !(g.mode_reg & (kModeXaAdpcm | kModeXaFilter)); }

// The speed divisor (or the instant rate) applied to a base delay.
int32_t speed_rule(int32_t d) {
    // Divisor 0 is the instant mode: the base delay is ignored and a frame's cycles are shared
    // among instant_max_per_frame sectors. Otherwise the delay is divided, so divisor 4 turns
    // 451584 into 112896. Both results are held at kMinDelay or more, and the inner max keeps a
    // rate of 0 from dividing by zero.
    const int32_t div = g.disc_speed_divisor;
    if (div == 0) return std::max(kMinDelay, kNtscFrameCycles / std::max(1, g.instant_max_per_frame));
    return std::max(kMinDelay, d / div);
}

// Whether the guest has not taken the last sector yet: a data-ready interrupt is held, or an answer
// is unacknowledged and no DMA transfer is taking the data. Any unacknowledged answer counts, the
// read command's own first answer too: until the guest has seen it, it is not taking sectors.
// An accelerable stream's start latency or sector period: the warm route's while one is followed.
int32_t stream_rule(int32_t d) { return warm_route_active() ? warm_route_period() : speed_rule(d); }

bool guest_behind() {
    return g.pending_dataready || (g.irq_flag != 0 && !g_device_gpu_services.dma_cdrom_transfer_active());
}

// An accelerated stream stops its countdown while the guest is behind, so that fast sectors do not
// run over ones not yet taken. The wait is bounded: once accel_block_accum reaches one native
// period the countdown goes on regardless, as a real drive would not wait. Divisor 1 and
// whole-sector mode do not wait at all.
bool in_accel_wait() {
    return !warm_route_active() && accelerable() && !(g.mode_reg & kModeWholeSector) && g.disc_speed_divisor != 1 &&
           guest_behind() && g.accel_block_accum < int32_t(native_period());
}

// ================================================================================================
// 2. Answers and the interrupt line
// ================================================================================================

void try_raise() {
    // May be called at any time and as often as wanted: intc_request_latched lets each posted
    // answer raise the line once, until post_bytes or an acknowledge clears the latch.
    if (g.irq_flag == 0 || g.intc_request_latched) return;
    if (g.irq_present_due != 0 && g.irq_present_due > now()) return;
    // An answer whose interrupt is disabled stays in irq_flag and is tried again at every
    // catch-up, so enabling it later still raises it.
    if ((g.irq_flag & g.irq_enable & 7) == 0) {
        // Traced once per answer: every catch-up retries, and the ring would fill with refusals.
        if (g.refused_generation != g.irq_generation) trace('f', 0, g.irq_flag);
        g.refused_generation = g.irq_generation;
        return;
    }
    psx_irq_raise(2, g.irq_flag);
    g.intc_request_latched = 1;
    g.intc_latched_generation = g.irq_generation;
    event_ring_record(3, 2);
    trace('F', 0, g.irq_flag);
    if (g.irq_flag == 1) timing_mark_raised();
}

// Posts an answer: the bytes, the interrupt number and its presentation 5000 cycles from now.
void post(uint8_t irq, std::initializer_list<uint8_t> bytes) { post_bytes(irq, bytes.begin(), int(bytes.size())); }

// Replaces whatever was there: unread bytes of the former answer are lost and irq_flag is
// overwritten. Callers that deliver on their own account, such as the read stream and second
// answers, therefore check that irq_flag is 0 first. Bytes beyond kFifoBytes are cut off.
void post_bytes(uint8_t irq, const uint8_t* bytes, int n) {
    g.response_count = 0;
    for (int i = 0; i < n && g.response_count < kFifoBytes; ++i) g.response_fifo[g.response_count++] = bytes[i];
    g.response_read = 0;
    g.irq_flag = irq;
    g.irq_generation = int32_t(uint32_t(g.irq_generation) + 1);  // wraps
    // The new answer needs its own raise. Were the latch left from the former answer, try_raise
    // would return at once and the guest would wait for an interrupt that does not come.
    g.intc_request_latched = 0;
    g.irq_present_due = now() + kPresentDelay;
    trace('I', 0, irq);
    event_ring_record_aux(10, 0x13, irq);
    try_raise();
}

// The error bit goes into the posted byte alone; g.stat_reg keeps its value, so a following
// Getstat does not repeat the error.
void post_error(uint8_t stat, uint8_t code) { post(5, {uint8_t(stat | kStatError), code}); }

// There is one slot for second answers, so arming replaces one still waiting. A negative delay
// counts as 0, which makes the answer due at the next catch-up.
void arm_second(uint8_t cmd, int64_t delay) {
    g.pending = {cmd, 1, 1, now() + uint64_t(std::max<int64_t>(delay, 0))};
}

// The same scaling as speed_rule, except that a running XA stream gets the unscaled 30000. Divisor
// 2 gives 15000, if kMinDelay is not larger.
int32_t motor_delay() {
    if (xa_stream_active()) return kMotorDelay;
    if (g.disc_speed_divisor == 0) return std::max(kMinDelay, kNtscFrameCycles / std::max(1, g.instant_max_per_frame));
    return std::max(kMinDelay, kMotorDelay / g.disc_speed_divisor);
}

// ================================================================================================
// 3. Read stream
// ================================================================================================

// Copies a ring slot into the data FIFO and marks the slot consumed; the ring's read index stays.
void load_fifo_from(Slot& s) {
    // Only pos moves in the slot; its bytes and size stay. That is what lets write_request load a
    // consumed sector a second time.
    g.data_fifo = s;
    g.data_fifo.pos = 0;
    s.pos = s.size;
}

void fill_fifo_when_wanted(int slot) {
    // Without the request bit, or with bytes still unread in the FIFO, the sector stays in the
    // ring. It then comes in through a later request write or, during a DMA transfer, through
    // cdrom_dma_ready.
    if (!(g.request_reg & 0x80) || g.data_fifo.unread()) return;
    Slot& s = g.ring[slot & (kRingSlots - 1)];
    if (s.unread()) load_fifo_from(s);
}

void drop_held_dataready() {
    g.pending_dataready = 0;
    g.pending_dataready_stat = 0;
    g.pending_present_due = 0;
}

// The ring and the data FIFO are left as they are, so the guest can still take sectors already
// announced. A held INT1 goes, however, because it would otherwise appear after the stream has
// stopped.
void end_stream() {
    stream_ended();
    g.reading = 0;
    g.read_cmd = 0;
    g.read_delay = 0;
    drop_held_dataready();
}

void advance_read_position() {
    // Carries from frames to seconds to minutes: 00:02:74 is followed by 00:03:00.
    if (++g.read_sect >= 75) {
        g.read_sect = 0;
        if (++g.read_sec >= 60) {
            g.read_sec = 0;
            ++g.read_min;
        }
    }
}

// Reads the sector at the read position, routes it, and advances the position. True when the
// sector reached the ring.
bool read_sector_at_position(const uint8_t* supplied) {
    // Taken before the position advances, because the notes and traces further down must name this
    // sector while the read position already points to the next one.
    const int32_t lba = read_position_lba();
    uint8_t raw[2352];
    uint8_t user[2048];
    bool have_raw = false;
    // Sources in order: bytes handed in by the caller, a raw read, a read of the 2048 user bytes,
    // zeros. A failed read thus still yields a sector and moves the position, so the stream keeps
    // its pace. User data starts at 24 in a Mode 2 sector: 12 bytes of sync, 4 of header, 8 of
    // subheader.
    if (supplied) {
        std::memcpy(raw, supplied, sizeof raw);
        std::memcpy(user, raw + 24, sizeof user);
        have_raw = true;
    } else if (!g.iso_handle) {
        std::memset(user, 0, sizeof user);
    } else if (iso_read_raw_sector(g.iso_handle, lba, reinterpret_cast<char*>(raw), sizeof raw)) {
        std::memcpy(user, raw + 24, sizeof user);
        have_raw = true;
    } else if (!iso_read_sector(g.iso_handle, lba, reinterpret_cast<char*>(user), sizeof user)) {
        std::memset(user, 0, sizeof user);
    }
    advance_read_position();

    const uint8_t header_mode = have_raw ? raw[15] : 0;
    // Stays zero unless a raw Mode 2 sector was read, so a sector without a subheader can count
    // neither as real-time audio nor as an end of file.
    uint8_t sub[4] = {0, 0, 0, 0};  // file, channel, submode, coding
    if (have_raw && header_mode == 2) std::memcpy(sub, raw + 16, 4);
    const bool xa_consumed =
        have_raw && maybe_deliver_xa_audio(raw, lba, header_mode, sub[0], sub[1], sub[2], sub[3]) != 0;

    // Needs the end-of-file bit 0x80 and the audio bit 0x04 together. Submode 0xE4 qualifies;
    // 0x89, the end of a data file, does not, so an ordinary file's last sector arrives as normal
    // data.
    const bool end_of_file = (sub[2] & 0x80) && (sub[2] & 0x04);
    const bool match = sub[0] == g.filter_file && sub[1] == g.filter_channel;
    const bool filter = g.mode_reg & kModeXaFilter;
    const bool realtime_audio = header_mode == 2 && (sub[2] & 0x40) && (sub[2] & 0x04);
    // Four cases follow: audio the decoder took, audio while the filter is on, audio in ADPCM mode
    // that the decoder refused, and everything else. The last alone reaches the ring. With the
    // filter on, an end of file counts only if file and channel match, so another channel's end
    // does not stop this one.
    bool to_ring = true;
    bool data_end = false;
    if (xa_consumed) {
        to_ring = false;
        data_end = end_of_file && (!filter || match);
    } else if (filter && realtime_audio) {
        to_ring = false;
        data_end = end_of_file && match;
    } else if ((g.mode_reg & kModeXaAdpcm) && realtime_audio) {
        // In XA mode an audio sector the decoder did not take (muted, 8-bit, another rate) is still
        // audio: it never reaches the game as data.
        to_ring = false;
        data_end = end_of_file;
    } else {
        data_end = end_of_file && (!filter || match);
    }
    if (data_end) {
        // Leaves the INT4 to others: deliver_at_position posts it when no answer is outstanding,
        // and cdrom_advance runs xa_data_end_step after each read step. Auto-pause ends the stream
        // already here, which is why read_step looks at g.reading again after the read.
        g.xa_data_end_pending = 1;
        if (g.mode_reg & kModeAutoPause) end_stream();
    }

    int32_t size = 2048;
    if (to_ring) {
        // The index moves before the write, so ring_write names the newest filled slot. After
        // clear_ring_and_fifo has set it to 0, the first sector lands in slot 1.
        const int slot = (g.ring_write + 1) % kRingSlots;
        Slot& s = g.ring[slot];
        // The stream does not stop for a full ring: the oldest sector is overwritten, and the loss
        // is merely counted.
        if (s.unread()) ++g.ring_dropped;
        std::memset(s.bytes, 0, sizeof s.bytes);
        // Whole-sector mode hands over all but the sync pattern: 2352 - 12 = 2340 bytes, the 585
        // words that cdrom_dma_sector_word_count reports for this mode.
        if (g.mode_reg & kModeWholeSector) {
            if (have_raw) {
                std::memcpy(s.bytes, raw + 12, kSlotBytes);
                size = kSlotBytes;
            } else {
                // With no raw data the header is made up: three BCD address bytes and mode 2, then
                // eight subheader bytes left zero by the memset. User data begins at 12, so the
                // size is 12 + 2048 = 2060.
                put_abs_msf(s.bytes, lba);
                s.bytes[3] = 0x02;
                std::memcpy(s.bytes + 12, user, sizeof user);
                size = 2060;
            }
        } else {
            std::memcpy(s.bytes, user, sizeof user);
        }
        s.size = size;
        s.pos = 0;
        g.ring_write = slot;
        std::memcpy(g.last_sector_buffer, s.bytes, size_t(size));
        // Zeroing the tail keeps bytes of an earlier, longer sector out of the buffer.
        std::memset(g.last_sector_buffer + size, 0, size_t(kSlotBytes - size));
        burst_note_sector();
        if (warm_route_active()) warm_route_note_sector();
    } else {
        // A sector withheld from the guest is still kept here, as user data alone, for whoever
        // looks at the last sector.
        std::memcpy(g.last_sector_buffer, user, sizeof user);
        std::memset(g.last_sector_buffer + sizeof user, 0, kSlotBytes - sizeof user);
    }
    note_last_sector(lba, size, have_raw ? 1 : 0, header_mode, sub);
    history_sector(lba, size, have_raw ? 1 : 0, header_mode, sub, to_ring, xa_consumed, realtime_audio,
                   to_ring ? g.last_sector_buffer : user, to_ring ? size : 2048);
    trace('S', 0, lba);
    if (!to_ring) trace('s', 0, int32_t(vessik_be32(sub)));
    // The callers decide by this whether to announce the sector: false means that the ring is
    // unchanged and no INT1 may be posted or held for it.
    return to_ring;
}

void note_last_sector(int32_t lba, int32_t size, uint8_t have_raw, uint8_t header_mode, const uint8_t sub[4]) {
    g.last_sector_lba = lba;
    g.last_sector_size = size;
    // The first sector after a Setloc ends the seek.
    if (g.last_sector_header_stale) {
        g.last_sector_header_stale = 0;
        // Clears the read and seek bits and sets read, so 0x42 becomes 0x22. It happens before the
        // caller posts, so the status byte of the first INT1 already shows reading.
        if (g.stat_reg & kStatSeek) g.stat_reg = uint8_t((g.stat_reg & 0x9F) | kStatRead);
    }
    g.last_sector_frame = int32_t(s_frame_count);
    g.last_sector_have_raw = have_raw;
    g.last_sector_raw_mode = header_mode;
    g.last_sector_xa_file = sub[0];
    g.last_sector_xa_channel = sub[1];
    g.last_sector_xa_submode = sub[2];
    g.last_sector_xa_coding = sub[3];
    g.last_sector_mode = g.mode_reg;
}

// Must run with no answer outstanding, since post overwrites one; read_step calls it under that
// condition. A data end takes precedence: INT4 is posted and the sector gets no INT1.
void deliver_at_position(const uint8_t* supplied) {
    const bool to_ring = read_sector_at_position(supplied);
    if (g.xa_data_end_pending) {
        g.xa_data_end_pending = 0;
        post(4, {g.stat_reg});
    } else if (to_ring) {
        post(1, {g.stat_reg});
        // The read index jumps straight to the sector just announced. If the guest skipped earlier
        // ones, it reads what this INT1 stands for and not an older slot.
        g.ring_read = g.ring_write;
        fill_fifo_when_wanted(g.ring_read);
        ++g.dataready_fires;
        timing_mark_posted();
        try_raise();
    }
}

void read_start_line() {
    // The netplay CD bisect is on for a range not starting with 0 (as the netplay traces read it).
    static const bool on = [] {
        const EnvText& v = vessik_env_record().netplay.rb_cd_bisect;
        return v.given() && v.text[0] != '0';
    }();
    if (!on) return;
    std::fprintf(stderr,
                 "vessik: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 (unsigned long long)now(), interrupts_get_cycles_since_vblank(), g.read_delay, g.mode_reg,
                 g.disc_speed_divisor, g.read_cmd, read_position_lba(), g.read_min, g.read_sec, g.read_sect, g.irq_flag,
                 cycles_left(g.irq_present_due));
    std::fflush(stderr);
}

// The cycle at which the next sector is planned, kept for timing_open, which compares plan and
// delivery. The schedule itself runs on g.read_delay.
uint64_t s_next_due_mark = 0;

void clear_ring_and_fifo() {
    std::memset(&g.data_fifo, 0, sizeof g.data_fifo);
    // Drops the request bit too, so after a stream start the guest must write the request register
    // again before data reaches the FIFO.
    g.request_reg &= 0x7F;
    for (Slot& s : g.ring) s.size = s.pos = 0;
    g.ring_write = g.ring_read = 0;
}

// Starts from a clean state: audio stopped, old sectors and a held INT1 gone, so nothing of the
// former stream can be mistaken for the new one. It posts no answer. cmd_read does so afterwards,
// and the status byte then already shows seeking or reading.
void start_stream(uint8_t cmd) {
    stop_audio();
    g.stat_reg &= 0x7F;
    clear_ring_and_fifo();
    drop_held_dataready();
    if (g.mode_reg & kModeXaAdpcm) {
        xa_reset();
        spu_reset();
    }
    // A waiting Setloc moves the read position and marks the last header stale until a sector
    // arrives. Without one, reading goes on from where the position stands.
    if (g.setloc_pending) {
        g.read_min = g.seek_min;
        g.read_sec = g.seek_sec;
        g.read_sect = g.seek_sect;
        g.last_sector_header_stale = 1;
    }
    g.setloc_pending = 0;
    g.read_delay = start_latency();
    if (accelerable()) g.read_delay = stream_rule(g.read_delay);
    g.accel_block_accum = 0;
    probe_count(kProbeReadStart, g.read_delay);
    s_next_due_mark = now() + uint64_t(g.read_delay);
    stream_started();
    g.reading = 1;
    // After a Setloc the status shows seek and motor, so 0x02 becomes 0x42, until note_last_sector
    // turns it into 0x22. A start without a stale header shows read and motor at once.
    g.stat_reg = g.last_sector_header_stale ? uint8_t((g.stat_reg & 0x9F) | 0x42) : uint8_t(g.stat_reg | 0x22);
    g.read_cmd = cmd;
    event_ring_record_aux(9, 0x12, uint64_t(uint32_t(g.read_delay)));
    read_start_line();
    s_started_this_step = true;
}

// Delivers at most one sector per call. `e` is the number of cycles passed since the last
// catch-up, and the two waits in front leave g.read_delay untouched, so the countdown resumes
// where it stood.
void read_step(uint32_t e) {
    if (!g.reading) return;
    if (warm_route_active() && guest_behind()) return warm_route_note_wait(e);
    if (in_accel_wait()) {
        g.accel_block_accum += int32_t(e);
        ++g.accel_waits;
        g.accel_wait_cycles += e;
        return;
    }
    g.read_delay = add_delay(g.read_delay, -int64_t(e));
    if (g.read_delay > 0) return;
    timing_open(read_position_lba(), s_next_due_mark);
    // Three ways to hand over a due sector. With no answer outstanding it is announced at once.
    // During a DMA transfer it goes to the ring without an interrupt, because the guest is already
    // taking data. Otherwise its INT1 is held until the guest acknowledges the present answer.
    if (g.irq_flag == 0) {
        if (g.data_fifo.unread()) trace('O', 0, g.data_fifo.pos);
        deliver_at_position();
    } else if (g_device_gpu_services.dma_cdrom_transfer_active()) {
        if (read_sector_at_position()) {
            g.ring_read = g.ring_write;
            fill_fifo_when_wanted(g.ring_read);
            timing_mark_dma();
        }
    } else if (read_sector_at_position()) {
        // A single INT1 can be held. A newer sector replaces it, so the guest is told of the
        // latest slot and the older announcement is counted as lost.
        if (g.pending_dataready) {
            ++g.int1_lost;
            trace('P', 0, g.last_sector_lba);
            timing_mark_held_lost();
        }
        g.pending_dataready = 1;
        g.pending_dataready_stat = g.stat_reg;
        // Remembered because sectors arriving during a DMA transfer may move ring_write on before
        // this INT1 is posted.
        g.pending_dataready_slot = g.ring_write;
        ++g.int1_held;
        timing_mark_held();
    }
    if (!g.reading) return;  // an auto-pause ended the stream
    g.accel_block_accum = 0;
    const int32_t p = accelerable() ? stream_rule(int32_t(native_period())) : int32_t(native_period());
    g.read_delay = add_delay(g.read_delay, p);
    // The overshoot is carried over so that the average rate holds. With a period of 100000, a
    // delay of 30000 and a step of 50000, the next delay is 80000. A step of 200000 would leave
    // -70000, and then a full period starts instead: missed sectors are not made up in a burst.
    if (g.read_delay <= 0) g.read_delay = p;
    s_next_due_mark = now() + uint64_t(g.read_delay);
}

void present_held_dataready() {
    // A due time that has passed becomes 0, and 0 means free to post. acknowledge sets it to 500
    // cycles ahead, which gives the guest time between two interrupts.
    if (g.pending_present_due != 0 && g.pending_present_due <= now()) g.pending_present_due = 0;
    if (!g.pending_dataready || g.irq_flag != 0 || g.pending_present_due != 0) return;
    g.pending_dataready = 0;
    post(1, {g.pending_dataready_stat});
    // Points the guest at the slot this INT1 was held for; it may lie behind ring_write.
    g.ring_read = g.pending_dataready_slot;
    fill_fifo_when_wanted(g.ring_read);
    try_raise();
    timing_mark_held_posted();
    ++g.dataready_fires;
}

// ================================================================================================
// 4. Commands
// ================================================================================================

bool all_tracks_audio() {
    const int n = iso_track_count(g.iso_handle);
    for (int t = 1; t <= n; ++t)
        if (!iso_track_is_audio(g.iso_handle, t)) return false;
    return true;
}

void end_everything() {
    end_stream();
    stop_audio();
    xa_reset();
    spu_reset();
}

void cmd_setloc(const uint8_t* p, int n) {
    // With fewer than three parameters the command is acknowledged and the old target stays.
    if (n < 3) return post(3, {g.stat_reg});
    // The largest time accepted is 99:59:74. 00:02:75 and 00:1A:00 are refused with error 0x10
    // before any state has changed.
    if (!bcd_valid(p[0]) || !bcd_valid(p[1]) || !bcd_valid(p[2]) || p[0] > 0x99 || p[1] > 0x59 || p[2] > 0x74)
        return post_error(g.stat_reg, kErrInvalidParam);
    ++g.stream_generation;
    g.setloc_pending = 1;
    // Must come before the new target is stored, since without a last sector the distance is
    // measured from the old target.
    const int32_t previous = g.last_sector_lba >= 0 ? g.last_sector_lba : msf_lba(g.seek_min, g.seek_sec, g.seek_sect);
    g.seek_min = bcd_to_int(p[0]);
    g.seek_sec = bcd_to_int(p[1]);
    g.seek_sect = bcd_to_int(p[2]);
    g.setloc_lba = msf_lba(g.seek_min, g.seek_sec, g.seek_sect);
    // Picks the seek time cmd_seek will use. With the last sector at 1000, a target of 1016 is
    // near and 1017 is far.
    g.setloc_seek_far = std::abs(int64_t(previous) - int64_t(g.setloc_lba)) > 16 ? 1 : 0;
    warm_route_setloc(g.setloc_lba);
    post(3, {g.stat_reg});
}

void cmd_play(const uint8_t* p, int n) {
    if (!disc_ready()) return post(5, {uint8_t(g.stat_reg | kStatError)});
    const int track = n >= 1 ? bcd_to_int(p[0]) : 0;
    if (track != 0 && (track > iso_cdda_track_count(g.iso_handle) || !iso_cdda_track_is_audio(g.iso_handle, track)))
        return post_error(g.stat_reg, kErrInvalidParam);
    iso_image* h = g.iso_handle;
    const int count = iso_cdda_track_count(h);
    if (track != 0) {
        start_cd_audio(int32_t(iso_cdda_track_start_lba(h, track)), track);
    } else {
        // Without a track number, play begins at the last Setloc target, or at the seek position
        // if none was ever set; a negative position counts as 0.
        const int32_t target = g.setloc_lba != -1 ? g.setloc_lba : msf_lba(g.seek_min, g.seek_sec, g.seek_sect);
        const int32_t pos = std::max(target, 0);
        int t = 1;
        while (t <= count && int64_t(pos) >= int64_t(iso_cdda_track_pregap_lba(h, t))) ++t;
        // The loop stops at the first track whose pregap begins after pos, so the one before it
        // contains pos. A pregap thus belongs to the track it leads into.
        const int found = t - 1;
        if (found >= 1 && found <= count && iso_cdda_track_is_audio(h, found)) start_cd_audio(pos, found);
    }
    end_stream();
    g.cdda_data_end_pending = 0;
    // Keeps the low bits apart from motor, drops read, seek and play, then sets motor and play:
    // 0x22 becomes 0x82.
    g.stat_reg = uint8_t((g.stat_reg & 0x1D) | 0x82);
    post(3, {g.stat_reg});
}

void cmd_read(uint8_t cmd) {
    if (!disc_ready()) return post(5, {uint8_t(g.stat_reg | kStatError)});
    // A disc with audio tracks alone can be read only while the CD-DA mode bit is set.
    if (!(g.mode_reg & kModeCdda) && all_tracks_audio()) return post_error(g.stat_reg, kErrAudioDisc);
    // A repeated read command without a new target, or with the target already reached, lets the
    // stream run on. Restarting would empty the ring and impose the start latency again.
    if (g.reading && (!g.setloc_pending || g.setloc_lba == read_position_lba())) {
        g.setloc_pending = 0;
        return post(3, {g.stat_reg});
    }
    start_stream(cmd);
    post(3, {g.stat_reg});
}

void cmd_pause() {
    int64_t delay = 5000;
    bool from_lba = false;
    int32_t lba = 0;
    // The position has to be taken before end_everything, which clears g.reading. An idle drive
    // keeps the short delay of 5000.
    if (g.reading) {
        from_lba = true;
        lba = read_position_lba();
    } else if (g.stat_reg & (kStatRead | kStatPlay)) {
        from_lba = true;
        lba = g.last_sector_lba;
    }
    if (from_lba) {
        // Pausing takes longer further out on the disc: LBA 4500 gives 1124584 + 42596 = 1167180
        // cycles, doubled to 2334360 at single speed. The 64-bit product matters, as 42596 times a
        // large LBA exceeds 32 bits.
        delay = 1124584 + int64_t(std::max(lba, 0)) * 42596 / 4500;
        if (!(g.mode_reg & kModeDoubleSpeed)) delay *= 2;
    }
    end_everything();
    g.stat_reg &= 0x1F;
    post(3, {g.stat_reg});
    arm_second(0x09, delay);
    probe_count(kProbePause, delay);
}

void cmd_getlocl() {
    // The header must belong to the present position. It does not while seeking, after a stream
    // start with a new target, during CD audio, or after Init or a seek has set the unknown mark.
    const bool known = g.last_sector_have_raw != kHeaderUnknown;
    if ((g.stat_reg & kStatSeek) || g.last_sector_header_stale || cd_audio_playing() || !known)
        return post_error(g.stat_reg, kErrNotReady);
    uint8_t msf[3];
    put_abs_msf(msf, g.last_sector_lba >= 0 ? g.last_sector_lba : read_position_lba());
    // A sector read without its raw bytes has mode 0 on record and is reported as mode 2.
    post(3, {msf[0], msf[1], msf[2], g.last_sector_raw_mode ? g.last_sector_raw_mode : uint8_t(2), g.last_sector_xa_file,
             g.last_sector_xa_channel, g.last_sector_xa_submode, g.last_sector_xa_coding});
}

void cmd_getlocp() {
    int32_t pos = read_position_lba();
    int track = 1;
    int64_t relative = pos;  // outside CD audio: from the start of track 1 (LBA 0)
    if (cd_audio_playing()) {
        pos = g.cdda_lba;
        track = g.cdda_track;
        relative = int64_t(pos) - int64_t(iso_cdda_track_start_lba(g.iso_handle, track));
    }
    uint8_t rel[3], abs[3];
    // put_abs_msf adds 150, which is wanted for absolute time but not for time within a track, so
    // it is taken off beforehand. A relative position of 75 comes out as 00:01:00, whereas LBA 75
    // in absolute time is 00:03:00.
    put_abs_msf(rel, std::max<int64_t>(relative, 0) - 150);  // both clamp at 0
    put_abs_msf(abs, pos);
    post(3, {int_to_bcd(std::clamp(track, 0, 99)), 0x01, rel[0], rel[1], rel[2], abs[0], abs[1], abs[2]});
}

void cmd_gettd(const uint8_t* p, int n) {
    if (!disc_ready()) return post_error(g.stat_reg, kErrNotReady);
    uint32_t lba;
    // Track 0, 0xAA or no parameter asks for the end of the disc. The answer holds minutes and
    // seconds; the frames are dropped.
    if (n < 1 || p[0] == 0 || p[0] == 0xAA)
        lba = iso_cdda_sector_count(g.iso_handle);
    else
        lba = iso_cdda_track_start_lba(g.iso_handle, bcd_to_int(p[0]));
    uint8_t msf[3];
    put_abs_msf(msf, lba);
    post(3, {g.stat_reg, msf[0], msf[1]});
}

void cmd_seek(uint8_t cmd) {
    if (!disc_ready()) return post(5, {uint8_t(g.stat_reg | 0x05)});
    ++g.stream_generation;
    end_everything();
    // The position moves at once, while the status shows seeking until deliver_second_answer swaps
    // that bit for read. A read command that follows without a new Setloc thus continues from the
    // target.
    g.read_min = g.seek_min;
    g.read_sec = g.seek_sec;
    g.read_sect = g.seek_sect;
    g.stat_reg = uint8_t((g.stat_reg & 0x7F) | kStatSeek);
    post(3, {g.stat_reg});
    // The base comes from the distance cmd_setloc measured. With divisor 4 a far seek takes
    // 1806336 / 4 = 451584 cycles.
    const int32_t base = g.setloc_seek_far ? kSeekFar : kSeekNear;
    const int32_t delay = xa_stream_active() ? base : speed_rule(base);
    arm_second(cmd, delay);
    probe_count(kProbeSeek, delay);
}

void cmd_test(const uint8_t* p, int n) {
    if (n >= 1 && p[0] == 0x20) return post(3, {0x94, 0x09, 0x19, 0xC0});
    if (n >= 1 && p[0] == 0x05) return post(3, {0x00, 0x00});
    post(3, {g.stat_reg});
}

// Each command posts its first answer before returning; those with two answers also arm the second
// in g.pending. The caller must have cleared an older pending answer and made sure that irq_flag
// is 0.
void execute(uint8_t cmd, const uint8_t* p, int n) {
    switch (cmd) {
    case 0x01:  // Getstat
        g.stat_reg |= disc_ready() ? kStatMotor : kStatShellOpen;
        post(3, {g.stat_reg});
        // The shell-open bit shows once more after the lid has closed.
        if (!g.lid.open && g.lid.shell_latch) {
            g.lid.shell_latch = 0;
            g.stat_reg &= uint8_t(~kStatShellOpen);
        }
        return;
    case 0x02: return cmd_setloc(p, n);
    case 0x03: return cmd_play(p, n);
    case 0x06:
    case 0x1B: return cmd_read(cmd);
    case 0x07:  // MotorOn
        if (g.stat_reg & kStatMotor) return post_error(g.stat_reg, kErrWrongState);
        post(3, {g.stat_reg});
        arm_second(0x07, motor_delay());
        return probe_count(kProbeMotor, motor_delay());
    case 0x08:  // Stop
        end_everything();
        g.stat_reg &= 0x1F;
        post(3, {g.stat_reg});
        arm_second(0x08, motor_delay());
        return probe_count(kProbeStop, motor_delay());
    case 0x09: return cmd_pause();
    case 0x0A:  // Init
        end_everything();
        g.stat_reg = disc_ready() ? kStatMotor : kStatShellOpen;
        post(3, {g.stat_reg});
        return arm_second(0x0A, 131072);
    case 0x0B: g.cd_muted = 1; return post(3, {g.stat_reg});
    case 0x0C: g.cd_muted = 0; return post(3, {g.stat_reg});
    case 0x0D:  // Setfilter
        if (n >= 2) {
            g.filter_file = p[0];
            g.filter_channel = p[1];
            xa_reset();
        }
        return post(3, {g.stat_reg});
    case 0x0E:  // Setmode
        if (n >= 1) {
            g.mode_reg = p[0];
            if (!(g.mode_reg & kModeXaAdpcm)) {
                xa_reset();
                spu_reset();
            }
        }
        return post(3, {g.stat_reg});
    case 0x0F: return post(3, {g.stat_reg, g.mode_reg, 0x00, g.filter_file, g.filter_channel});
    case 0x10: return cmd_getlocl();
    case 0x11: return cmd_getlocp();
    case 0x13: {  // GetTN
        const int last = g.iso_handle ? std::max(1, iso_cdda_track_count(g.iso_handle)) : 1;
        return post(3, {g.stat_reg, 0x01, int_to_bcd(std::min(last, 99))});
    }
    case 0x14: return cmd_gettd(p, n);
    case 0x15:
    case 0x16: return cmd_seek(cmd);
    case 0x19: return cmd_test(p, n);
    case 0x1A:  // GetID
        post(3, {g.stat_reg});
        // The second answers of GetID, Init and ReadTOC take fixed times; the speed divisor does
        // not shorten them, unlike those of seek, Stop and MotorOn.
        return arm_second(0x1A, 33868);
    case 0x1E:  // ReadTOC
        post(3, {g.stat_reg});
        return arm_second(0x1E, 30000000);
    default: return post(5, {uint8_t(g.stat_reg | kStatError)});
    }
}

// Requires irq_flag to be 0, which both callers check, since the answer posted here would
// overwrite an unacknowledged one. The pending slot is freed before the answer is built.
void deliver_second_answer() {
    const uint8_t cmd = g.pending.cmd;
    g.pending.active = 0;
    g.pending.due = 0;
    g.response_count = g.response_read = 0;
    switch (cmd) {
    case 0x07: g.stat_reg |= kStatMotor; post(2, {g.stat_reg}); break;
    // 0x1D removes the motor bit along with read, seek and play, so 0x02 becomes 0x00. MotorOn is
    // accepted again only after that.
    case 0x08: g.stat_reg &= 0x1D; post(2, {g.stat_reg}); break;
    case 0x09: g.stat_reg &= 0xDF; post(2, {g.stat_reg}); break;
    case 0x0A: g.last_sector_have_raw = kHeaderUnknown; post(2, {g.stat_reg}); break;
    case 0x15:
    case 0x16:
        g.stat_reg = uint8_t((g.stat_reg & 0xBF) | kStatRead);
        g.last_sector_have_raw = kHeaderUnknown;
        // The seek has used up the Setloc. Were it still pending, a read command would take the
        // target as new and restart a running stream.
        g.setloc_pending = 0;
        g.setloc_seek_far = 0;
        post(2, {g.stat_reg});
        break;
    case 0x1A:
        // The region field: a licensed disc of the Americas.
        if (disc_ready())
            post(2, {g.stat_reg, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'});
        else
            post(5, {uint8_t(g.stat_reg | kStatIdError), kErrNotReady});
        break;
    case 0x1E: post(2, {g.stat_reg}); break;
    case 0x06:
    case 0x1B:
        if (g.reading && read_sector_at_position()) {
            post(1, {g.stat_reg});
            g.ring_read = g.ring_write;
            fill_fifo_when_wanted(g.ring_read);
        }
        break;
    default: break;
    }
    bisect_command_line("DONE", cmd, nullptr, 0);
}

bool second_answer_due() { return g.pending.active && g.pending.due <= now(); }

// Takes a copy of the parameters and empties the FIFO. The command runs later, from cdrom_advance;
// until then the status register shows busy. A write while one is waiting replaces it and starts
// the delay afresh.
void queue_command(uint8_t value) {
    const int n = std::clamp(g.param_count, 0, kFifoBytes);
    g.queued_cmd.cmd = value;
    std::memset(g.queued_cmd.params, 0, sizeof g.queued_cmd.params);
    std::memcpy(g.queued_cmd.params, g.param_fifo, size_t(n));
    g.queued_cmd.count = n;
    g.queued_cmd.busy = 1;
    g.param_count = 0;
    // Each parameter adds to the delay: three of them give 22315 + 3 * 1815 = 27760 cycles.
    g.queued_due_cyc = now() + 22315 + 1815 * uint64_t(n);
    trace('Q', 0, value);
    history_command('Q', value, g.queued_cmd.params, n);
    bisect_command_line("QUEUE", value, g.queued_cmd.params, n);
}

void issue_queued_command() {
    // Copied out because the queue entry is cleared before the command executes; execute works on
    // this copy.
    const QueuedCommand q = g.queued_cmd;
    g.queued_due_cyc = g.queued_release_due = 0;
    const int n = std::clamp(q.count, 0, kFifoBytes);
    std::memcpy(g.param_fifo, q.params, size_t(n));
    g.param_count = n;
    std::memset(&g.queued_cmd, 0, sizeof g.queued_cmd);
    trace('C', 0, q.cmd);
    event_ring_record_aux(9, 0x11, q.cmd);
    // A new command cancels the second answer of the one before. cdrom_advance therefore delivers
    // a due second answer first, and only what is not yet due can be lost here.
    if (g.pending.active) {
        g.pending.active = 0;
        g.pending.due = 0;
        trace('X', 0, g.pending.cmd);
    }
    g.response_count = g.response_read = 0;
    execute(q.cmd, q.params, n);
    g.param_count = 0;
    try_raise();
    history_command('C', q.cmd, q.params, n);
    bisect_command_line("ISSUE", q.cmd, q.params, n);
}

// ================================================================================================
// 5. Registers
// ================================================================================================

bool data_available() {
    if (!(g.request_reg & 0x80)) return false;
    if (g.data_fifo.unread()) return true;
    // Data waits in the ring but has not been moved to the FIFO. Each status or data read in that
    // state is counted, so this query is not free of side effects.
    if (g.ring[g.ring_read].unread()) ++g.ring_starved;
    return false;
}

void write_request(uint8_t value) {
    g.request_reg = value;
    // Clearing the request bit discards the rest of the sector in the FIFO. Clearing and then
    // setting it makes the guest start the sector at ring_read from its first byte; setting it
    // again with bytes unread changes nothing.
    if (!(value & 0x80)) {
        g.data_fifo.size = g.data_fifo.pos = 0;
        return;
    }
    if (g.data_fifo.unread()) return;
    Slot& s = g.ring[g.ring_read];
    if (s.size >= 1) load_fifo_from(s);  // a consumed sector loads again
}

void acknowledge(uint8_t value) {
    const uint8_t old = g.irq_flag & 0x1F;
    // Bits written as 1 are cleared. Flag 3 with value 0x07 becomes 0 and counts as cleared; with
    // value 0x01 it becomes 2, and the answer is still outstanding.
    g.irq_flag = uint8_t(g.irq_flag & ~(value & 0x1F));
    const bool cleared = old != 0 && (g.irq_flag & 0x1F) == 0;
    if (cleared) {
        g.intc_request_latched = 0;
        // A lid opening that had to wait is reported as soon as the line is free, ahead of
        // everything else waiting, with error and shell-open set in the status.
        if (g.lid_irq_pending && g.irq_flag == 0) {
            g.stat_reg = 0x11;
            post(5, {0x11, 0x08});
            try_raise();
        }
        g.lid_irq_pending = 0;
    }
    if (value & 0x40) g.param_count = 0;
    // Starts the 500-cycle gap once; a further acknowledge does not push the held INT1 back.
    if (g.pending_dataready && g.pending_present_due == 0) g.pending_present_due = now() + kHeldPresentDelay;
    // Runs a second answer that became due behind the old interrupt at once. shared_deadline
    // relies on this when it leaves such an answer out.
    if (second_answer_due() && g.irq_flag == 0) deliver_second_answer();
    // irq_flag is tested again because the lid report or second answer above may have filled it.
    // Then the queued command waits for the next acknowledge; otherwise it may run 5000 cycles
    // from now at the earliest.
    if (cleared && g.queued_cmd.busy && (g.irq_flag & 0x1F) == 0) g.queued_release_due = now() + kPresentDelay;
}

}  // namespace

extern "C" {

uint8_t cdrom_read(uint32_t address) {
    uint8_t v = 0;
    switch (address) {
    case 0x1F801800:
        v = uint8_t(g.index_reg & 3);
        // Bits 0x08 and 0x10 say that the parameter FIFO is empty and has room, 0x20 that answer
        // bytes remain, 0x40 that data can be read, 0x80 that a command is queued. An idle
        // controller at index 0 reads 0x18.
        if (g.param_count == 0) v |= 0x08;
        if (g.param_count < kFifoBytes) v |= 0x10;
        if (g.response_read < g.response_count) v |= 0x20;
        if (data_available()) v |= 0x40;
        if (g.queued_cmd.busy) v |= 0x80;
        break;
    case 0x1F801801:
        // Each read takes one byte; past the end of the answer it gives 0.
        if (g.response_read < g.response_count) v = g.response_fifo[g.response_read++];
        break;
    case 0x1F801802:
        if (data_available()) v = g.data_fifo.bytes[g.data_fifo.pos++];
        break;
    // An odd index gives the interrupt flag with the three top bits set, so INT3 reads as 0xE3; an
    // even index gives the enable mask.
    case 0x1F801803: v = (g.index_reg & 1) ? uint8_t(g.irq_flag | 0xE0) : g.irq_enable; break;
    default: break;
    }
    trace('R', int32_t(address), v, 1);
    return v;
}

void cdrom_write(uint32_t address, uint8_t value) {
    trace('W', int32_t(address), value);
    const uint8_t index = g.index_reg & 3;
    switch (address) {
    case 0x1F801800: g.index_reg = value & 3; break;
    case 0x1F801801:
        if (index == 0) queue_command(value);
        else if (index == 3) g.cd_pending_vol[3] = value;
        break;
    case 0x1F801802:
        if (index == 0) {
            if (g.param_count < kFifoBytes) g.param_fifo[g.param_count++] = value;
        } else if (index == 1) {
            g.irq_enable = value & 0x1F;
        } else if (index == 2) {
            // The four volumes gather in cd_pending_vol through different ports. They take effect
            // together when 0x20 is written to the last port at index 3, so no half-changed set is
            // used.
            g.cd_pending_vol[0] = value;
        } else {
            g.cd_pending_vol[2] = value;
        }
        break;
    case 0x1F801803:
        if (index == 0) write_request(value);
        else if (index == 1) acknowledge(value);
        else if (index == 2) g.cd_pending_vol[1] = value;
        else if (value & 0x20) std::memcpy(g.cd_decode_vol, g.cd_pending_vol, sizeof g.cd_decode_vol);
        break;
    default: break;
    }
}

// ================================================================================================
// 6. Catch-up and deadlines
// ================================================================================================

void cdrom_advance(uint32_t cycles) {
    // The order matters. A due second answer comes before the queued command, which would cancel
    // it, and both come before a held INT1 and new sectors. `cycles` feeds the countdowns of the
    // read stream and CD audio, while the other deadlines compare with the cycle counter, so the
    // two must advance together.
    s_started_this_step = false;
    s_audio_started_this_step = false;
    lid_step();
    try_raise();
    bool may_issue = true;
    if (second_answer_due()) {
        if (g.irq_flag == 0)
            deliver_second_answer();
        else
            may_issue = false;
    }
    if (may_issue && g.queued_cmd.busy && g.irq_flag == 0 && now() >= std::max(g.queued_due_cyc, g.queued_release_due))
        issue_queued_command();
    present_held_dataready();
    // A stream (or CD audio) that began in this step counts its first delay from now.
    if (!s_started_this_step) read_step(cycles);
    // Audio started during this step gets 0 cycles, as the time in `cycles` passed before it
    // began.
    process_cdda_stream(s_audio_started_this_step ? 0 : int32_t(std::min<uint32_t>(cycles, 0x7FFFFFFF)));
    xa_data_end_step();
    lid_step();
    try_raise();
}

void cdrom_tick(void) { cdrom_advance(33868); }

}  // extern "C"

namespace {

// One deadline term: cycles from now, 0 when passed, at most 0x7FFFFFFF; `floor` 1 for internal events.
uint32_t term(uint64_t due, uint32_t floor) {
    const uint64_t t = now();
    const uint64_t d = due > t ? std::min<uint64_t>(due - t, 0x7FFFFFFF) : 0;
    return std::max<uint32_t>(uint32_t(d), floor);
}

// The events both deadline answers share. An interrupt already raised, and a due second answer
// waiting behind an unacknowledged interrupt, are left out: neither has anything left to do before
// the guest writes the acknowledge, which runs the answer at once.
uint32_t shared_deadline(uint32_t floor) {
    uint32_t best = kNone;
    auto take = [&](uint32_t v) { best = std::min(best, v); };
    const bool posted = g.irq_flag != 0;
    const bool enabled = (g.irq_flag & g.irq_enable & 7) != 0;
    // An answer whose interrupt is disabled gives no deadline. It cannot be raised, and a term
    // that stays at its floor would have the caller stop over and over for nothing.
    if (posted && !g.intc_request_latched && enabled) take(term(g.irq_present_due, floor));
    if (g.pending.active && (!posted || g.pending.due > now())) take(term(g.pending.due, floor));
    // A queued command needs both its own delay and the gap after an acknowledge, hence the later
    // of the two. While an answer is outstanding it cannot run at all.
    if (!posted && g.queued_cmd.busy) take(term(std::max(g.queued_due_cyc, g.queued_release_due), floor));
    // A held INT1 without a due time waits for an acknowledge, which no amount of elapsed time
    // brings about.
    if (g.pending_dataready && g.pending_present_due != 0) take(term(g.pending_present_due, floor));
    return best;
}

}  // namespace

extern "C" {

uint32_t cdrom_cycles_to_irq(uint32_t interrupt_mask) {
    if (!(interrupt_mask & 4)) return kNone;
    uint32_t best = shared_deadline(0);
    // During an accelerated wait read_delay stands still, so this may name a moment earlier than
    // the sector's arrival, but not a later one. The caller just has to ask again.
    if (g.reading && g.read_delay > 0 && !(warm_route_active() && guest_behind()))
        best = std::min(best, uint32_t(g.read_delay));
    return best;
}

uint32_t cdrom_cycles_to_internal_event(void) {
    uint32_t best = shared_deadline(1);
    if (g.reading && !(warm_route_active() && guest_behind())) {
        // In an accelerated wait the next event is the end of the wait. in_accel_wait has checked
        // that the accumulated cycles are below the native period, so the subtraction cannot wrap.
        const uint32_t r = in_accel_wait() ? native_period() - uint32_t(g.accel_block_accum)
                                           : uint32_t(std::max(g.read_delay, 1));
        best = std::min(best, std::max<uint32_t>(r, 1));
    }
    if (g.cdda_playing) best = std::min(best, uint32_t(std::max(g.cdda_delay, 1)));
    if (g.lid.open && !g.lid_irq_pending) best = std::min(best, term(g.lid.close_due, 1));
    return best;
}

// ================================================================================================
// 7. Reset, DMA, speed and queries
// ================================================================================================

void cdrom_init(const char* disc_path) {
    // What must outlive the reset is saved around the memset: the open disc image, the speed
    // settings, the stream generation and the volumes. A new persistent field has to be added to
    // both halves.
    iso_image* handle = g.iso_handle;
    const int32_t divisor_game = g.game_divisor, rate = g.instant_max_per_frame;
    const uint64_t generation = g.stream_generation;
    uint8_t pending_vol[4], decode_vol[4];
    std::memcpy(pending_vol, g.cd_pending_vol, 4);
    std::memcpy(decode_vol, g.cd_decode_vol, 4);
    std::memset(&g, 0, sizeof g);
    g.iso_handle = handle;
    g.game_divisor = divisor_game;
    g.instant_max_per_frame = rate;
    g.stream_generation = generation;
    std::memcpy(g.cd_pending_vol, pending_vol, 4);
    std::memcpy(g.cd_decode_vol, decode_vol, 4);
    // The drive goes back to native speed. The kept game divisor takes effect when
    // cdrom_notify_game_started copies it over.
    g.disc_speed_divisor = 1;
    g.irq_enable = 0x1F;
    g.last_sector_lba = -1;
    g.last_sector_have_raw = kHeaderUnknown;
    g.setloc_lba = -1;
    s_next_due_mark = 0;
    xa_reset();
    spu_reset();
    warm_route_forget();
    // A null path keeps the mounted disc. If a new one fails to open, the status starts with shell
    // open instead of motor on.
    if (disc_path) {
        iso_close(g.iso_handle);
        g.iso_handle = iso_open(disc_path);
    }
    g.stat_reg = disc_ready() ? kStatMotor : kStatShellOpen;
    diag_reset();
    trace('N', 0, disc_ready() ? 1 : 0);
}

int cdrom_has_disc(void) { return disc_ready() ? 1 : 0; }

// More than a query: during a transfer it refills an emptied FIFO from the ring, so a transfer can
// run on. It answers 1 only if a whole word is left: at size 2048, position 2044 still qualifies
// and 2048 does not.
int cdrom_dma_ready(void) {
    if (!(g.request_reg & 0x80)) return 0;
    if (g_device_gpu_services.dma_cdrom_transfer_active() && !g.data_fifo.unread() && g.ring[g.ring_read].unread())
        load_fifo_from(g.ring[g.ring_read]);
    if (g.data_fifo.pos + 3 < g.data_fifo.size) return 1;
    if (g.ring_read != g.ring_write) ++g.ring_starved;
    return 0;
}

uint32_t cdrom_dma_read(void) {
    // With fewer than four bytes left it returns 0 and does not move the position.
    if (!(g.request_reg & 0x80) || g.data_fifo.pos + 3 >= g.data_fifo.size) return 0;
    const uint8_t* b = g.data_fifo.bytes + g.data_fifo.pos;
    const uint32_t w = vessik_le32(b);
    g.data_fifo.pos += 4;
    static const bool traced = vessik_env_record().devices.cd_dma_trace.on;
    if (traced) trace('D', 0, int32_t(w));
    return w;
}

int cdrom_dma_sector_word_count(void) {
    // Rounds up to whole words: 2048 bytes are 512 words, 2060 are 515. With nothing loaded, the
    // mode bit decides what the next sector will measure.
    if (g.data_fifo.size > 0) return (g.data_fifo.size + 3) / 4;
    return (g.mode_reg & kModeWholeSector) ? 585 : 512;
}

void cdrom_set_speed(int divisor) { g.disc_speed_divisor = divisor; }
int cdrom_get_speed(void) { return g.disc_speed_divisor; }
void cdrom_set_game_speed(int divisor) { g.game_divisor = divisor; }
int cdrom_get_game_speed(void) { return g.game_divisor; }
void cdrom_notify_game_started(void) { g.disc_speed_divisor = g.game_divisor; }
void cdrom_set_instant_rate(int sectors_per_frame) { g.instant_max_per_frame = std::clamp(sectors_per_frame, 1, 4096); }
int cdrom_get_instant_rate(void) { return g.instant_max_per_frame; }

int32_t cdrom_get_setloc_lba(void) { return g.setloc_lba; }
int32_t cdrom_get_stream_start_lba(void) { return g.setloc_lba; }
int32_t cdrom_get_delivered_lba(void) { return g.last_sector_lba; }
uint64_t cdrom_get_stream_generation(void) { return g.stream_generation; }
// 0x68 combines the ADPCM, whole-sector and filter bits: a read with one of them set counts as a
// possible video stream even before XA audio has begun.
int cdrom_fmv_stream_pending(void) { return xa_stream_active() || (g.reading && (g.mode_reg & 0x68)) ? 1 : 0; }
int cdrom_data_read_active(void) { return g.reading && !xa_stream_active() ? 1 : 0; }
// Stricter than cdrom_data_read_active: ADPCM mode or CD audio rules it out even when no XA stream
// is running.
int cdrom_data_load_read_now(void) {
    return g.reading && !(g.mode_reg & kModeXaAdpcm) && !xa_stream_active() && !cd_audio_playing() ? 1 : 0;
}
int cdrom_xa_mode_enabled(void) { return (g.mode_reg & kModeXaAdpcm) ? 1 : 0; }
int cdrom_mounted_sector_count(void) { return g.iso_handle ? int(iso_sector_count(g.iso_handle)) : 0; }
int cdrom_mounted_track_count(void) { return g.iso_handle ? iso_track_count(g.iso_handle) : 0; }

}  // extern "C"

namespace cdrom_internal {
// Program-start values that the controller reset leaves alone.
struct ProgramStart {
    ProgramStart() {
        g.stream_generation = 1;
        g.disc_speed_divisor = 1;
        g.game_divisor = 1;
        g.instant_max_per_frame = 32;
        // Straight stereo: left to left and right to right at 0x80, nothing crossed over.
        // cdrom_init saves and restores the volumes, so these hold until the guest writes others.
        const uint8_t vol[4] = {0x80, 0x00, 0x00, 0x80};
        std::memcpy(g.cd_pending_vol, vol, 4);
        std::memcpy(g.cd_decode_vol, vol, 4);
        g.irq_enable = 0x1F;
        g.stat_reg = 0x10;
        g.last_sector_lba = -1;
        g.last_sector_have_raw = 0xFF;
        g.setloc_lba = -1;
    }
};
// Runs during static initialisation. `g` is defined earlier in the same source, so it is ready
// before this constructor writes to it.
const ProgramStart s_program_start;
}  // namespace cdrom_internal
