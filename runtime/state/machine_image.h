// machine_image.h — the machine-state image: one self-contained blob that holds the whole emulated
// machine at a safe point, the only state format of the program. Save-state files, rewind points,
// netplay rollback snapshots, replay anchors and the one-shot capture file all hold it.
//
// Format. A 36-byte header of nine little-endian u32 words (magic "BXSP", version 13, or 14 when a
// mod snapshot is carried, BIOS checksum, entry PC, code-generator hash, ABI tag 40, code-generator
// version 18, section count, layout cookie) and the sections back to back, each framed by
// {u32 tag, u32 compressed flag, u64 payload length}. A compressed payload is the u32 inflated
// length and a zlib stream. Sections are written in the order 1, 2, 3, [17], 4-13, 15, 16, 14, 18,
// 21, 20, [19], 23, [22], and a loader applies them in file order (tag 20's deadlines are deltas
// from the cycle count of tag 6). There is no index, padding, trailer or checksum.
//
// Writers. `boot_state_save` (a file, through the atomic writer, so a failed save leaves the old
// file), `boot_state_save_buffer` (a compressed heap image), `boot_state_save_buffer_raw` and
// `boot_state_capture_raw` (raw images for rewind and rollback: no compression, the image sized
// exactly first, device payloads written in place, VRAM refreshed from a mirror by dirty rows).
// Sections of 256 bytes or more are compressed (zlib level 1) in files and compressed buffers.
// Rewind, rollback and the render pass reach the raw captures and loads only through the one
// memory-to-memory save of machine_save.h.
//
// Check and load. `boot_state_check_buffer` decides whether an image belongs to this build and
// configuration and says why not. The loaders run the check, read and validate every section
// (inflating compressed ones) before anything changes, then apply the sections in file order and
// hand the mod snapshot to the mod runtime. An apply that fails part-way leaves a partly restored
// machine and returns 0: callers hold a raw rollback image and load it back.
//
// The module calls no core, device or GPU code: the host installs one `MachineImageHost` record
// (runtime/host/machine_image_host.h for the real machine; tests install a fake) that names the
// section providers and the machine calls. Without one, every write and load fails.
//
// Everything here runs on the emulation thread with the guest stopped at a safe point (the
// save-state and rewind polls, the rollback code, the frame trace). Messages go to standard error
// with the prefixes "boot_state: ", "savestate: " and "vessik: ". Results are nonzero on success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

struct HolvanAtomicFile;
struct HvbeSnapRing;

extern "C" {

// ---- What the machine provides ------------------------------------------------------------------

// One section whose payload a module produces and consumes (every tag but 1, 4, 5, 8, 20, 22, 23 and
// the read-only 24, 26, 31, which this module packs itself).
struct MachineImageSection {
    uint32_t tag;
    // Payload bytes as things stand; 0 leaves an optional section (17, 19) out of the image.
    uint32_t (*size)(void);
    // Writes the payload into `capacity` bytes; the bytes written (the size), 0 on failure.
    uint32_t (*write)(uint8_t* out, uint32_t capacity);
    // Nonzero when `read` would take the payload; changes nothing.
    int (*validate)(const uint8_t* data, uint32_t size);
    // Applies the payload; 0 when refused.
    int (*read)(const uint8_t* data, uint32_t size);
};

struct MachineImageIrq {
    uint32_t stat, mask, cycles_since_vblank;
};
struct MachineImageTimers {
    uint16_t counts[3];
    uint32_t modes[3];  // bits 0-12 the mode, bit 16 latched, bits 17-18 the state
    uint16_t targets[3];
    uint32_t values[3];
    uint32_t remainders[3];
};
// The interpreter's pending delayed load.
struct MachineImageLoadDelay {
    uint32_t target, value, age, armed, old_value, next_pc, sequence;
};
struct MachineImageIrqTiming {
    uint64_t cooldown_until;
    uint32_t last_sio_seq;
    uint64_t last_sio_progress_cycle;
    uint32_t deferred_switch_from, deferred_switch_to, deferred_switch_pending;
};

// The displayed picture as the save-state and rewind thumbnails sample it.
struct MachineImageDisplay {
    uint32_t width, height;  // visible size in pixels (0: unknown)
    int disabled;            // the display is blanked
};

// What the save-state store, its requests and safe-point poll and rewind ask of the machine and of
// their neighbours (netplay, the mod runtime, the memory cards, texture replacement, the front end).
// An entry left null answers as a machine without that neighbour would: nothing running or pending,
// every PC safe and dispatchable but 0, no netplay, the HLE scheduler on, no picture, no residency
// blob, no notices.
struct MachineImageSaveStateCalls {
    // The clock of deferrals and load timings, in milliseconds (null: the host's monotonic clock).
    double (*now_ms)(void);

    // Resume-PC candidates and rules: the interrupt resume context (site 0: none) and its PC, whether
    // a snapshot may be taken with a PC as the resume PC, the interrupt check's compiled resume PC
    // and last checked PC, the rollback's sticky block, and whether the dispatcher can enter a PC.
    uint32_t (*irq_resume_site)(void);
    uint32_t (*irq_resume_pc)(void);
    int (*snapshot_safe_at)(uint32_t pc);
    uint32_t (*compiled_irq_resume_pc)(void);
    uint32_t (*last_irq_check_pc)(void);
    uint32_t (*sticky_block_pc)(void);
    int (*dispatchable)(uint32_t pc);
    // Why a snapshot waits: a mod function entry, override or replacement running; host calls in
    // progress; a function override running; guest time frozen.
    int (*mod_function_entry_active)(void);
    int (*host_call_depth)(void);
    int (*func_override_active)(void);
    int (*guest_time_frozen)(void);
    // Loads need the HLE (TCB) thread scheduler.
    int (*hle_scheduler)(void);
    // Continues the guest at the restored PC after a load; the real machine's does not return.
    void (*resume_at)(uint32_t pc);

    // Netplay: a match running, this seat its host, whether the title's netplay profile allows save
    // states, the simulation tick, and the state digests of the load trace (core, cpu, clock, timers,
    // RAM, dirty RAM, audio/video, CD-ROM, SPU, MDEC, auxiliary devices).
    int (*netplay_active)(void);
    int (*netplay_is_host)(void);
    int (*netplay_savestates_supported)(void);
    uint32_t (*netplay_sim_tick)(void);
    void (*load_trace_digests)(CPUState* cpu, uint32_t out[11]);

    // Mounting another disc of the game's roster (1-based position) for a state taken on it, and
    // finishing that mount: kept when the state loaded, else the previous disc back.
    int (*disc_restore_begin)(int position);
    int (*disc_restore_end)(int loaded);

    // The display: its size and blanking, a displayed pixel (0xAARRGGBB, of the picture the last
    // display_info call described), 24-bit (movie) colour, and the MDEC decoding within about
    // `frames` frames.
    void (*display_info)(MachineImageDisplay* out);
    uint32_t (*display_pixel)(uint32_t x, uint32_t y);
    int (*display_depth24)(void);
    int (*mdec_recently_active)(uint32_t frames);

    // The memory cards of a replay anchor: one card's 131,072-byte image (0 when copied), and
    // whether the cards can be stored in and replaced by a replay.
    int (*memcard_export)(int card, uint8_t* out);
    int (*memcard_replay_supported)(void);

    // The HD-texture residency blob ("PHDR"): a new heap blob (caller frees with free()), 1 with one;
    // and applying one, nonzero when taken.
    int (*hd_residency_save)(uint8_t** blob, uint64_t* size);
    int (*hd_residency_load)(const uint8_t* blob, uint64_t size);

    // The front end: a refused request or a load that failed for a reason (kind 0 save, 1 load;
    // slot -1 for a blob), a completed request, a machine state restored, the save-state menu's slots
    // changed, and an on-screen notice.
    void (*frontend_refused)(int kind, int slot, const char* text);
    void (*frontend_notify)(int kind, int slot, int ok);
    void (*frontend_loaded)(void);
    void (*menu_slots_changed)(void);
    void (*osd_push)(const char* text, int ms);
};

struct MachineImageHost {
    const MachineImageSection* sections;
    uint32_t section_count;

    // Time: the pending cycle batch into the clock; device events and the SPU up to now; the clock;
    // what a caller runs after a successful load before the guest goes on.
    void (*flush_cycles)(void);
    void (*service_devices)(void);
    uint64_t (*cycle_count)(void);
    void (*resync)(CPUState* cpu);

    // The state of the sections this module packs (tags 4, 5, 23), and what follows a restored CPU
    // context (the GTE's canonical register form) and restored CPU timing fields (tag 20).
    void (*irq_get)(MachineImageIrq* out);
    void (*irq_set)(const MachineImageIrq* in);
    void (*timers_get)(MachineImageTimers* out);
    void (*timers_set)(const MachineImageTimers* in);
    void (*load_delay_get)(MachineImageLoadDelay* out);
    void (*load_delay_set)(const MachineImageLoadDelay* in);
    void (*cpu_loaded)(CPUState* cpu);
    void (*cpu_timing_loaded)(void);

    // VRAM (tag 8), 1024 x 512 16-bit pixels: the whole of it out of and into the renderer, the
    // renderer's own host copy when it keeps one (else null), and the dirty-row tracking.
    void (*vram_read)(uint16_t* pixels);
    void (*vram_write)(const uint16_t* pixels);
    const uint16_t* (*vram_direct)(void);
    int (*vram_dirty_tracking)(void);
    int (*vram_dirty_rows)(void);
    const uint64_t* (*vram_dirty_mask)(void);
    void (*vram_dirty_clear)(void);
    int (*vram_dirty_verify)(void);

    // The layout cookie's parts, and the mod runtime's say (its veto, its snapshot blob, which the
    // writer frees with free()).
    int (*ram_8mb_active)(void);
    uint32_t (*mod_memory_cookie)(void);
    int (*mod_ready)(void);
    uint32_t (*mod_layout_cookie)(void);
    int (*mod_layout_cookie_matches)(uint32_t cookie);
    int (*mod_capture)(uint8_t** blob, uint32_t* length);
    int (*mod_validate)(const uint8_t* data, uint32_t size);
    int (*mod_read)(const uint8_t* data, uint32_t size);
    void (*mod_notify_loaded)(const uint8_t* image, size_t length);

    // The resume sections that only a loader knows (24, 26, 31), and the RAM-restored notice.
    void (*set_return_tcb)(uint32_t tcb);
    void (*memory_control_set)(const uint32_t words[18]);
    void (*irq_timing_set)(const MachineImageIrqTiming* in);
    void (*ram_restored)(void);

    // Save states and rewind (runtime/state/savestate_*.h, rewind.h).
    MachineImageSaveStateCalls save_states;

    // The GTE precision checkpoint (with the PGXP undo log) that a pass save of machine_save.h
    // opens when it is taken and rolls back when it is put back; null: nothing to checkpoint.
    void (*precision_checkpoint_begin)(void);
    void (*precision_checkpoint_rollback)(void);
};

// Installs the record (kept by pointer; null removes it).
void machine_image_set_host(const MachineImageHost* host);
const MachineImageHost* machine_image_host(void);
// The host's resynchronisation after a successful load (cycle batching, device deadlines, the
// interrupt timing, the drive's catch-up); nothing without a host.
void machine_image_resync_after_load(CPUState* cpu);

// ---- Writers ------------------------------------------------------------------------------------

// Limit of an image file, and of an image a loader takes.
inline constexpr uint64_t kMachineImageMaxBytes = 64ull << 20;

// Writes the compressed image to `path` atomically; fails (the old file kept) when the mod runtime
// vetoes, the path is null or any step fails.
int boot_state_save(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path);
// A compressed image in a new heap buffer (caller frees with free()); on failure *data is null and
// *length 0.
int boot_state_save_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data, size_t* length);
// The same, raw.
int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data,
                               size_t* length);
// A raw image into a buffer the caller owns and reuses (a malloc-family allocation that the capture
// may reallocate): the buffer and its capacity come back, also on failure; on success *length is
// the image's. Refuses a null buffer with a nonzero capacity and the other way round.
int boot_state_capture_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** buffer,
                           size_t* capacity, size_t* length);
// Opens `path` through the atomic writer (64 MiB limit), calls `write`, commits when it returns
// nonzero, else aborts.
int boot_state_write_file_atomic(const char* path, int (*write)(HolvanAtomicFile* file, void* user), void* user);
// Always 0: no writer produces the resume sections 24, 26 and 31.
int boot_state_resume_sections_enabled(void);

// The VRAM mirror of raw captures: rows the last capture refreshed (512 = all) and whether it
// refreshed by dirty rows only; the reset (rollback start and stop) makes the next capture copy all.
uint32_t boot_state_last_vram_dirty_rows(void);
uint32_t boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);

// The one-shot capture: armed with a path (up to 511 characters) and the header words, written by
// the next trigger like boot_state_save, then disarmed whether or not it was written.
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc);
int boot_state_trigger_capture(CPUState* cpu);

// A raw capture filed under `tick` in a snapshot ring, reusing the ring's spare buffer: a whole save
// of machine_save.h (implemented there).
int psx_capture_ring_save(HvbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_checksum,
                          uint32_t entry_pc);

// ---- Check and load -----------------------------------------------------------------------------

// Nonzero when the image belongs to this build, configuration, BIOS and game; `text` (when given)
// receives the reasons, comma-separated, cut to its size. Changes nothing.
int boot_state_check_buffer(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                            char* text, size_t text_size);
// Loads an image the caller keeps; the loader keeps no pointer into it. `_checked` then asks the
// validator about the restored resume PC (a 0 answer fails the load, the machine stays restored);
// `_quiet` neither asks nor tells the mod runtime (rollback images).
int boot_state_load_buffer(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu);
int boot_state_load_buffer_checked(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                                   CPUState* cpu, int (*resume_pc_ok)(uint32_t pc));
int boot_state_load_buffer_quiet(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                                 CPUState* cpu);
// The same from a file read whole (36 bytes to 64 MiB).
int boot_state_load_checked(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu,
                            int (*resume_pc_ok)(uint32_t pc));
int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu);

}  // extern "C"
