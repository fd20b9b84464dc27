// overlay_capture.h — the overlay capture store: snapshots of guest RAM together with the evidence
// of the guest code that ran from it, written as the JSON snapshot files that the overlay compile
// command reads.
//
// Offers:
//   - `CaptureSnapshot` and its creation from live RAM and the interpreter's evidence maps
//     (executed words, dispatch entries and their segments, executed pages); automatic capture and
//     the DMA hooks take snapshots, the automatic-capture and preserve writers commit them;
//   - the commit of a snapshot: a temporary file renamed onto the latest file, a copy in the
//     additive history folder "<latest>.d" (one file per distinct content, which alone decides the
//     commit's result) and, when configured, the durable history (an addendum of JSON lines and a
//     folder of immutable copies);
//   - the store's settings, set once at start-up by the overlay start-up worker;
//   - the DMA hooks (overlay_capture_dma.cpp): DMA into RAM calls `overlay_capture_before_dma`
//     before it writes (the evidence of code about to be overwritten is preserved, then cleared) and
//     `overlay_capture_on_dma` after (the region table keeps the last bytes at each target, and the
//     first DMA after the game has started turns capture on);
//   - `overlay_capture_write_json`, the direct snapshot of the shutdown sequence and the debug server.
//
// Snapshot creation, the settings, the hooks and the direct write run on the emulation thread;
// commits also run on the writer threads, up to three at once. The history folder and the latest
// file are serialised by the commit lock, the addendum by the history lock; the two never nest.
#pragma once

#include <cstdint>

extern "C" {

// Words of each one-bit-per-RAM-word evidence map (8 MiB of RAM at most).
inline constexpr uint32_t kCaptureMapWords = 65536;

// An in-memory snapshot. Every buffer belongs to the record and goes with it.
struct CaptureSnapshot {
    uint8_t* ram;             // copy of guest RAM (RAM size bytes)
    uint32_t* dispatch_pcs;   // dispatch-entry map (kCaptureMapWords)
    uint32_t* dispatch_segs;  // segment maps kuseg, kseg0, kseg1 (3 × kCaptureMapWords)
    uint32_t* exec_pcs;       // executed-word map (kCaptureMapWords)
    uint32_t* exec_pages;     // executed pages of this snapshot (word_count words)
    uint32_t word_count;
    uint64_t signature;       // FNV-64 of the committed file; 0 until committed or when it failed
    uint64_t sequence;
    uint64_t next_frame;      // a failed automatic write waits for this frame (normal mode)
    uint64_t next_ms;         // ... or this tick time (paced mode)
    uint32_t retries;         // failed automatic write attempts
};

// Fills `pages` (word_count words) with the pages of [first, end) that hold an executed word; with
// `widen`, one neighbouring page on each side is looked at as well.
void capture_executed_pages(uint32_t* pages, uint32_t word_count, const uint32_t* exec_pcs, uint32_t first,
                            uint32_t end, int widen);
// A snapshot of live RAM and maps whose executed pages cover [first, end) widened by a page; null
// when memory runs out (nothing is kept then).
CaptureSnapshot* capture_snapshot_create(uint32_t first, uint32_t end);
void capture_snapshot_free(CaptureSnapshot* snapshot);
// The next snapshot sequence number (from 1; any thread).
uint64_t capture_next_sequence(void);

// Writes the snapshot to "<latest>.<pid>.<sequence>.tmp" and commits it: the FNV-64 signature, or 0
// when it is not safely in the history folder. `reason` reaches the addendum ("autocap",
// "preserve-outgoing", "preserve-sync-fallback", "shutdown-or-manual"). Any thread.
uint64_t write_and_commit_snapshot(uint32_t word_count, const uint32_t* pages, const uint32_t* dispatch_pcs,
                                   const uint32_t* dispatch_segs, const uint32_t* exec_pcs, const uint8_t* ram,
                                   const char* reason, uint64_t sequence);
uint64_t capture_write_snapshot(const CaptureSnapshot* snapshot, const char* reason);
// The file's FNV-1a 64-bit signature (offset basis 0x14650FB0739D0383); 0 when it cannot be read.
uint64_t capture_file_sig(const char* path);

// ---- Settings (start-up) ----
// The latest file; empty or null means "overlay_captures.json". A path over 767 bytes is refused
// with a message (0). Starts the preserve writer.
int overlay_capture_set_path(const char* path);
// "<folder>/overlay_captures.json" ("." for null) through overlay_capture_set_path.
void overlay_capture_set_out_dir(const char* folder);
void overlay_capture_init(const char* folder);
void overlay_capture_set_enabled(int enabled);
int overlay_capture_is_enabled(void);
// Durable history on or off; the persist folder (null or empty: none) receives immutable copies,
// the game id (null or empty: "UNKNOWN") names them. A new session id is taken.
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);
const char* overlay_capture_path(void);
const char* overlay_capture_addendum_path(void);
const char* overlay_capture_session_id(void);
const char* overlay_capture_game_id(void);
// The text of the last failed commit step ("stage: errno N (text)"), copied into `out`.
void overlay_capture_last_failure(char* out, uint32_t size);

// The direct snapshot of all RAM from the live maps, committed on the calling thread ("shutdown-or-
// manual"); only while capture is active. The maps are kept.
void overlay_capture_write_json(void);

// A snapshot of all RAM written to `path` alone (no history, no latest file), whether capture is
// active or not, for the recompiler of the boot executable: its entries are the words interpreted
// code called, not every point the dispatcher resumed at. Replaces the file through a temporary
// one; 1 on success.
int overlay_capture_write_file(const char* path);

// ---- DMA hooks and region table (overlay_capture_dma.cpp; emulation thread) ----
void overlay_capture_before_dma(uint32_t address, uint32_t length);
void overlay_capture_on_dma(uint32_t address, uint32_t length, const void* bytes);
// 1 once the first DMA after the game's start turned capture on (for the rest of the run).
int overlay_capture_is_active(void);
// Entries of the region table (at most 4096).
uint32_t overlay_capture_count(void);
// CRC-32 of [address, address + size) built from the region copies over zeroes; 0 when the
// window cannot be allocated.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size);

// ---- Test seams ----
// Forgets the settings, the history and the latest sequence (no commit may be under way).
void overlay_capture_reset_for_test(void);
// Capture inactive again and the region table empty.
void overlay_capture_dma_reset_for_test(void);
// Replaces the loader's cache check that the region table calls; null puts it back.
typedef void (*CaptureCacheCheck)(uint32_t address, uint32_t length, const void* bytes);
void overlay_capture_set_cache_check_for_test(CaptureCacheCheck check);

}  // extern "C"
