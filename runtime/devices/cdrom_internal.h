// cdrom_internal.h — the CD-ROM controller's state and the diagnostics hooks that its two files
// share: cdrom.cpp (registers, commands, interrupts, read stream, timing; owns the state),
// cdrom_audio.cpp (XA-ADPCM and CD audio), cdrom_lid.cpp (lid, disc roster, resident reads),
// cdrom_accel.cpp (warm routes, post-load boost), cdrom_snapshot.cpp (the state section) and
// cdrom_diagnostics.cpp (trace, histories, timing records, bursts, silent reads, debug record; owns
// the rings). Nothing outside the controller includes it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/devices/cdrom.h"
#include "runtime/devices/iso_reader_c.h"

namespace cdrom_internal {

inline constexpr int kFifoBytes = 16;
inline constexpr int kSlotBytes = 2340;
inline constexpr int kRingSlots = 8;
inline constexpr uint64_t kLidCycles = 67737600;  // tray open -> closed: two seconds
inline constexpr int32_t kNtscFrameCycles = 564480;
inline constexpr int32_t kMinDelay = 500;
inline constexpr uint32_t kSingleSpeedPeriod = 451584, kDoubleSpeedPeriod = 225792;

// A sector the host reads: one of the eight ring slots, or the data FIFO.
struct Slot {
    uint8_t bytes[kSlotBytes];
    int32_t size;  // 0, 2048, 2060 or 2340
    int32_t pos;   // next byte the host reads
    bool unread() const { return size > 0 && pos < size; }
};

struct QueuedCommand {
    uint8_t cmd;
    uint8_t params[kFifoBytes];
    int32_t count;
    int32_t busy;
};

struct PendingAnswer {
    uint8_t cmd;
    int32_t active, armed;
    uint64_t due;
};

struct Lid {
    uint64_t close_due;  // 0 while closed
    uint8_t open;
    uint8_t shell_latch;  // the shell-open bit still has to be shown once
};

struct State {
    // ---- Registers and FIFOs ----
    uint8_t index_reg, stat_reg, mode_reg, request_reg, irq_enable, irq_flag;
    uint8_t param_fifo[kFifoBytes];
    int32_t param_count;
    uint8_t response_fifo[kFifoBytes];
    int32_t response_count, response_read;
    // ---- Command queue, second answer, interrupt presentation ----
    QueuedCommand queued_cmd;
    uint64_t queued_due_cyc, queued_release_due;
    PendingAnswer pending;
    uint64_t irq_present_due;
    int32_t intc_request_latched;
    int32_t irq_generation, intc_latched_generation;
    int32_t refused_generation;  // the answer whose masked raise was last traced
    // ---- Positions ----
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba, setloc_pending, setloc_seek_far;
    int32_t read_min, read_sec, read_sect;
    // ---- XA filter and CD audio volume ----
    uint8_t filter_file, filter_channel, cd_muted;
    uint8_t cd_pending_vol[4], cd_decode_vol[4];
    // ---- XA-ADPCM and CD audio ----
    int32_t xa_stream_active;
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_hist_l[2], xa_hist_r[2];  // [0] newest sample
    int32_t xa_data_end_pending;
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
    uint64_t cdda_sectors_played;
    // ---- Lid ----
    Lid lid;
    int32_t lid_irq_pending;
    // ---- Read stream, ring and data FIFO ----
    int32_t reading;
    uint8_t read_cmd;
    int32_t read_delay;
    Slot ring[kRingSlots];
    int32_t ring_write, ring_read;
    Slot data_fifo;
    uint64_t stream_generation;
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    int32_t accel_block_accum;
    // ---- Last sector read ----
    uint8_t last_sector_buffer[kSlotBytes];
    int32_t last_sector_lba, last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
    uint8_t last_sector_header_stale;
    // ---- Speed ----
    int32_t disc_speed_divisor, game_divisor, instant_max_per_frame;
    // ---- Counters ----
    uint64_t ring_dropped, ring_starved, int1_held, int1_lost, dataready_fires, accel_waits, accel_wait_cycles;
    // ---- The mounted image ----
    iso_image* iso_handle;
};

extern State g;  // cdrom.cpp

uint64_t now();
bool disc_ready();  // an image is mounted and the lid is closed
int32_t msf_lba(int32_t m, int32_t s, int32_t f);
int32_t read_position_lba();
void set_read_position(int32_t lba);
int32_t cycles_left(uint64_t due);  // 0 when passed or none, at most 0x7FFFFFFF
uint8_t int_to_bcd(int v);
int32_t add_delay(int32_t delay, int64_t change);  // saturating
void put_abs_msf(uint8_t* out, int64_t lba);  // BCD absolute time of an LBA, clamped at 0

// ---- Controller pieces the other files use (cdrom.cpp) ----
void try_raise();
void post(uint8_t irq, std::initializer_list<uint8_t> bytes);
void post_bytes(uint8_t irq, const uint8_t* bytes, int n);
void end_stream();
void drop_held_dataready();
void clear_ring_and_fifo();  // data FIFO, request bit 7, every ring slot, both ring indexes
void fill_fifo_when_wanted(int slot);
uint32_t native_period();
bool accelerable();
int32_t stream_rule(int32_t d);  // an accelerable stream's latency or period (speed or warm route)
bool guest_behind();
// Reads the sector at the read position (or from `supplied`, a raw sector), routes it, advances the
// position; true when it reached the ring.
bool read_sector_at_position(const uint8_t* supplied = nullptr);
// The last-sector fields of a sector read (its LBA, delivered size, header and subheader).
void note_last_sector(int32_t lba, int32_t size, uint8_t have_raw, uint8_t header_mode, const uint8_t sub[4]);
// A read step's delivery with every interrupt acknowledged: INT1 or the XA INT4, ring, FIFO.
void deliver_at_position(const uint8_t* supplied = nullptr);
extern uint64_t s_next_due_mark;
extern bool s_audio_started_this_step;  // CD audio began in this catch-up: its first delay starts now

// ---- XA-ADPCM and CD audio (cdrom_audio.cpp) ----
void xa_reset();
void stop_audio();
void spu_reset();
// Decodes and pushes a real-time audio sector; 1 when it consumed it.
int maybe_deliver_xa_audio(const uint8_t* raw, int32_t lba, uint8_t mode, uint8_t file, uint8_t channel,
                           uint8_t submode, uint8_t coding);
void start_cd_audio(int32_t lba, int32_t track);
void process_cdda_stream(int32_t cycles);
void xa_data_end_step();

// ---- Lid, roster, resident reads (cdrom_lid.cpp) ----
void lid_step();
void lid_reset();  // closed, nothing waiting, no latch
void open_tray();

// ---- Load acceleration (cdrom_accel.cpp) ----
bool warm_route_active();
int32_t warm_route_period();  // max(500, 564480 / rate), 17640 without a valid route
int32_t warm_route_rate();    // the active route's rate, 32 without a valid one
void warm_route_setloc(int32_t target_lba);
void warm_route_restart();
void warm_route_forget();
void warm_route_note_sector();
void warm_route_note_wait(uint32_t cycles);

// ---- Diagnostics (cdrom_diagnostics.cpp) ----
void diag_reset();  // rings and markers cleared at controller reset
void trace(char kind, int32_t a, int32_t value, uint8_t extra = 0);
void history_command(char kind, uint8_t cmd, const uint8_t* params, int count);
void history_sector(int32_t lba, int32_t length, uint8_t have_raw, uint8_t header_mode, const uint8_t sub[4],
                    bool to_ring, bool xa_consumed, bool realtime_audio, const uint8_t* data, int data_len);
void bisect_command_line(const char* label, uint8_t cmd, const uint8_t* params, int count);
// Timing records of the read stream.
void timing_open(int32_t lba, uint64_t next_due_mark);
void timing_mark_posted();    // delivered with INT1
void timing_mark_dma();       // placed during a DMA transfer
void timing_mark_held();      // held behind an unacknowledged interrupt
void timing_mark_held_lost(); // the held sector was replaced
void timing_mark_held_posted();
void timing_mark_raised();    // INT1 reached the interrupt controller
void stream_started();        // silent-read bookkeeping and the stream count
void stream_ended();
void burst_note_sector();
enum ProbeKind { kProbeReadStart, kProbePause, kProbeSeek, kProbeMotor, kProbeStop };
void probe_count(ProbeKind kind, int64_t delay);

}  // namespace cdrom_internal
