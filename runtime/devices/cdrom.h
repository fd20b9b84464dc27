// cdrom.h — the CD-ROM controller as the rest of the runtime reaches it.
//
// Four byte-wide registers at 0x1F801800..0x1F801803 (index-dependent) for the memory bus; the
// catch-up and the next deadlines for the clock's device service; the data FIFO for DMA channel 3;
// the drive speed for start-up, the replay settings and the debug server; the stream queries the
// frame loop reads every vertical blank; and the diagnostic rings and records the debug server,
// netplay and crash dumps read. The disc is read through the image handle layer (iso_reader_c.h).
// Session bring-up (`cdrom_init`, `cdrom_has_disc`) is declared in device_boot.h.
//
// Besides: the lid and the disc roster of multi-disc games, resident reads for the mod runtime,
// load acceleration (warm routes, the post-load boost) and the drive's machine-state section.
// XA-ADPCM and CD audio go to the SPU's CD input.
//
// Everything runs on the emulation thread; no locks.
#pragma once

#include <cstdint>

extern "C" {

// ---- Bus and clock -------------------------------------------------------------------------------
uint8_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint8_t value);
void cdrom_advance(uint32_t cycles);
// `cdrom_advance` by one millisecond of guest time (33868 cycles).
void cdrom_tick(void);
// Cycles until the next event that can raise or lead to an interrupt (0xFFFFFFFF: none, or bit 2
// of the mask clear); the next internal event, at least 1.
uint32_t cdrom_cycles_to_irq(uint32_t interrupt_mask);
uint32_t cdrom_cycles_to_internal_event(void);

// ---- DMA channel 3 -------------------------------------------------------------------------------
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
int cdrom_dma_sector_word_count(void);

// ---- Speed ---------------------------------------------------------------------------------------
// Divisor: 1 native, N >= 2 N times faster, 0 instant (the instant rate in sectors per NTSC frame).
void cdrom_set_speed(int divisor);
int cdrom_get_speed(void);
void cdrom_set_game_speed(int divisor);
int cdrom_get_game_speed(void);
void cdrom_notify_game_started(void);
void cdrom_set_instant_rate(int sectors_per_frame);  // clamped to 1..4096
int cdrom_get_instant_rate(void);

// ---- Stream queries ------------------------------------------------------------------------------
int32_t cdrom_get_setloc_lba(void);
int32_t cdrom_get_stream_start_lba(void);
int32_t cdrom_get_delivered_lba(void);
uint64_t cdrom_get_stream_generation(void);
int cdrom_fmv_stream_pending(void);
int cdrom_load_in_progress(void);
int cdrom_data_read_active(void);
int cdrom_data_load_read_now(void);
int cdrom_xa_mode_enabled(void);
int cdrom_mounted_sector_count(void);
int cdrom_mounted_track_count(void);
int cdrom_xa_stream_active(void);

// ---- Lid and disc roster -------------------------------------------------------------------------
// Opens the tray; it closes again 67,737,600 cycles (two seconds) later.
void debug_force_cd_reinsert(void);
// Up to 8 image paths in disc order (null or over-long entries skipped); `selected` is 1-based.
void cdrom_disc_roster_set(const char* const* paths, int count, int selected);
int cdrom_disc_roster_count(void);
const char* cdrom_disc_roster_path(int disc);  // null outside 1..count
int cdrom_disc_selected(void);                 // 0 when none is known
void cdrom_disc_scope_tokens_set(const int32_t* tokens, int count);
// Tray cycle and remount of roster disc `disc`; 1 on success.
int cdrom_disc_select(int disc);
// The state loader's mount of a roster disc, and its keeping (commit) or undoing.
int cdrom_disc_restore_begin(int disc);
int cdrom_disc_restore_end(int commit);

// ---- Resident reads (the mod runtime) -------------------------------------------------------------
// Both act only while the drive is at rest in a plain double-speed data read and the data equal the
// disc's; 0 (nothing changed) otherwise.
typedef int (*CdromResidentCallback)(void* user);
int cdrom_resident_feed_sector(int32_t lba, const void* data);
int cdrom_resident_complete_read(int32_t start, int32_t count, const void* last_data, CdromResidentCallback callback,
                                 void* user);

// ---- Load acceleration ---------------------------------------------------------------------------
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, uint32_t entries, int32_t rate);
int cdrom_warm_route_set_enabled(int enabled);
// The warm-route statistics as JSON keys without the braces, snprintf-style.
int cdrom_warm_route_stats_json(char* buffer, int size);
void cdrom_accelerate_after_savestate(void);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);

// ---- Machine-state section (level 5, 23,773 bytes; levels 0-4 are read too) -----------------------
uint32_t cdrom_snapshot_bytes(void);
// Writes the section; returns its bytes, 0 for a null buffer or one too small.
uint32_t cdrom_snapshot_write(uint8_t* buffer, uint32_t capacity);
int cdrom_snapshot_validate(const uint8_t* data, uint32_t size);
int cdrom_snapshot_read(const uint8_t* data, uint32_t size);
void cdrom_resync_deadlines_after_restore(void);

// ---- Diagnostics ---------------------------------------------------------------------------------
#pragma pack(push, 1)
struct CdromTraceRecord {
    uint64_t seq;
    int32_t a, value;
    uint32_t func, store_pc, frame, i_stat;
    uint8_t kind, extra;
    uint8_t index_reg, stat_reg, irq_enable, irq_flag;
    uint8_t param_count, response_read, response_count;
    uint8_t data_available, request_reg, mode_reg;
    uint8_t pending_cmd, pending_active;
    uint8_t reading, read_cmd;
    int32_t fifo_pos, fifo_size;
    int32_t pending_cycles_left;
    int32_t read_delay;
};

struct CdromCommandRecord {
    uint64_t seq, cycle;
    uint32_t frame, func, store_pc, i_stat;
    uint8_t kind, cmd, param_count;
    uint8_t params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect, read_min, read_sec, read_sect;
    uint8_t read_cmd, reading, pending_cmd, pending_armed, queued_cmd, queued_busy, response_count;
    uint8_t response[16];
};

struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba, length;
    uint32_t frame;
    uint8_t mode_reg, have_raw, header_mode, file, channel, submode, coding;
    uint8_t to_ring, xa_consumed, realtime_audio;
    uint16_t preview_len;
    uint8_t preview[128];
};
#pragma pack(pop)

struct CdromTimingRecord {
    uint64_t seq, scheduled, actual, int1_posted, int1_raised;
    int32_t frame, lba;
    uint8_t flags;  // 0x01 data, 0x02 DMA refill, 0x04 held, 0x08 lost, 0x10 INT1 posted, 0x20 raised
};

struct CdromBurst {
    uint32_t first_frame, last_frame;
    uint64_t first_tick_ms, last_tick_ms;
    uint32_t sectors, rate, divisor;
};

struct CdromLastSectorInfo {
    uint32_t data_available;
    int32_t fifo_pos, fifo_size;
    int32_t lba, size, frame;
    uint8_t mode, have_raw;
};

struct CdromDebugSnapshot {
    uint64_t trace_seq;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t pending_cmd, queued_cmd, queued_busy, queued_count;
    int32_t disc_ready;
    int32_t param_count, response_read, response_count;
    int32_t fifo_pos;
    uint8_t data_available;
    int32_t fifo_size;
    int32_t reading, read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, cd_muted;
    int32_t read_delay;
    int32_t irq_present_cycles_left;
    int32_t pending_active;
    int32_t pending_cycles_left;
    int32_t pending_armed;
    int32_t speed_divisor;
    uint32_t i_stat;
    int32_t last_sector_lba, last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint64_t int1_held, int1_lost, ring_starved, ring_dropped, accel_waits, accel_wait_cycles;
    uint8_t dataready_held;
};

inline constexpr uint32_t kCdromTraceRecords = 65536;
inline constexpr uint32_t kCdromHistoryRecords = 8192;
inline constexpr uint32_t kCdromTimingRecords = 4096;
inline constexpr uint32_t kCdromBurstRecords = 128;

// The ring's base (when `out` is not null) and its next sequence number.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** out);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out);
void cdrom_debug_clear_trace(void);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);
void cdrom_debug_snapshot(CdromDebugSnapshot* out);
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t max, uint8_t* out, CdromLastSectorInfo* info);

void cdrom_timing_reset(void);
uint64_t cdrom_timing_total(void);
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out);
// The statistics as JSON keys without the braces, snprintf-style; returns what snprintf returns.
int cdrom_timing_stats_json(char* buffer, int size);
int cdrom_get_bursts(CdromBurst* out, int max);  // newest first
uint32_t cdrom_get_burst_total(void);
void cdrom_silent_read_stats(uint32_t* starts, uint32_t* silent, uint32_t* longest_run);
uint64_t cdrom_get_dataready_fires(void);

}  // extern "C"
