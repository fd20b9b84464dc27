// debug_server_traces.h — the write, boot, transition, all-store and MMIO traces that the memory
// bus feeds, the watchpoints and the RAM read watch, the per-frame recorders (frame history,
// access record, fingerprint, display ring, capture marks) and the FMV quiet switch.
//
// The bus calls `debug_server_trace_write_check` (debug_server.h) for every guest store to RAM and
// to the scratchpad and the MMIO hooks for every I/O register access. The write and MMIO history
// (seven rings, about 350 MB, allocated zero-filled so that only written pages are committed) is
// set up once per process by the first `debug_server_set_cpu` or server start and never freed.
// The store hook's common path (no watched page) makes no call, takes no lock and allocates
// nothing. Everything runs on the emulation thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/debug/debug_store_hook.h"
#include "runtime/debug/debug_trace_ranges.h"

struct CPUState;

extern "C" {

// ---- Write and MMIO history ----
// Runs the once-per-process set-up unless it already ran: rings, the 22 built-in write ranges,
// the boot and transition ranges with PSX_WTRACE_BOOT_RANGES, the MMIO read ranges. A failed
// allocation ends the process with "vessik: mandatory write/MMIO history allocation failed".
void debug_server_history_init(void);
int debug_server_history_initialized(void);
// Commits the memory of the rings every session fills as it plays (the all-store ring, the MMIO
// write ring and the frame fingerprints), so that they hold their pages from the start (see runtime/platform/memory.h).
void debug_server_history_commit(void);
// The frame fingerprints' part of it.
void debug_frame_history_commit(void);
// The CPU of debug_server_set_cpu (null detaches); the first one sets up the history.
void debug_server_traces_attach(const CPUState* cpu);

// Records one store into the range-filtered traces named by bits (1 transition, 2 boot, 4 write).
void debug_server_trace_write_optional(uint32_t addr, uint32_t old_value, uint32_t new_value, uint8_t width, uint32_t bits);
void debug_server_write_interest_add(uint32_t lo, uint32_t hi, uint8_t bits);
void debug_server_write_interest_rebuild(void);
// The interest bits of a store address (the map after a pending rebuild).
uint8_t debug_server_write_interest_of(uint32_t addr);
// The word at a guest address for a trace entry: RAM and aligned scratchpad words only, else 0.
uint32_t trace_read_word(uint32_t addr);

// Compares the armed watchpoints with memory; a changed byte queues an event line, sent after the
// reply of the next request (at most 256 held, the oldest dropped first). The frame callback runs it
// once per host frame.
void debug_server_check_watchpoints(void);
// Appends the queued event lines to the running command's reply, oldest first, while they fit.
void debug_server_flush_events(void);

// Disarms every watchpoint and drops queued events (each server start).
void debug_server_watchpoints_clear(void);
// The RAM read watch over physical [lo, hi); armed when lo < hi.
void debug_server_set_read_watch(uint32_t lo, uint32_t hi);

// Once the debug frame counter reaches it (0: never), the write and MMIO traces stop recording.
extern uint32_t g_capture_freeze_frame;

// ---- Freeze dumps ----
// Receives `n` bytes of a dump's text.
typedef void (*DebugDumpSink)(void* ctx, const char* text, size_t n);
// The newest min(recorded, capacity, cap) entries of the all-store trace and of the filtered write
// trace, oldest first, as one JSON array each (`[]` before the history is set up). Callable from any
// thread and from a fault handler: no lock, no allocation; entries written meanwhile may be torn.
void debug_server_freeze_dump_wtrace_all_json(DebugDumpSink sink, void* ctx, uint32_t cap);
void debug_server_freeze_dump_wtrace_json(DebugDumpSink sink, void* ctx, uint32_t cap);
// Formats the entry of sequence `seq` into buf (size bytes), the separator in front; returns its
// length, or 0 or less to leave the entry out (its slot holds another one by now).
typedef int (*DebugDumpElement)(char* buf, size_t size, const char* sep, uint64_t seq);
// Writes `[`, the elements of the sequences from..end-1 that `element` gives, comma-separated, and
// `]`, through the sink: the frame of the fragments of rings whose slots carry their own number.
void debug_server_freeze_dump_seq_json(DebugDumpSink sink, void* ctx, uint64_t from, uint64_t end,
                                       DebugDumpElement element);
// The newest frames of the per-frame history (a slot whose frame was overwritten is left out).
void debug_server_freeze_dump_frame_history_json(DebugDumpSink sink, void* ctx, uint32_t cap);
// The newest entries of the call-entry ring (fntrace.cpp).
void debug_server_freeze_dump_fn_entry_json(DebugDumpSink sink, void* ctx, uint32_t cap);

// ---- FMV quiet ----
// On while a movie plays (the frame callback passes whether the MDEC decoded within the last two
// frames): the store hook only counts, the MMIO traces, the watchpoints and the frame recorders
// rest. PSX_DEBUG_FMV_QUIET starting with '0' forbids it for the whole run. Returns the new value.
int debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);
// Forgets the environment decision (tests).
void debug_server_fmv_quiet_reset_env(void);

// ---- Server start (debug_server_init) ----
// Before the sockets: PSX_DEBUG_INITIAL_PAD_TYPE, PSX_RECORD_FRAME, PSX_READ_WATCH; the history
// set-up; the frame-history and call-focus rings; watchpoints and snapshot slots cleared.
void debug_server_arm_before_start(void);
// After the socket thread runs: PSX_FNTRACE_ARM, the call-entry/exit rings, PSX_FN_FILTER.
void debug_server_arm_after_start(void);

// ---- Frame recorders (the host frame callback, once per host frame) ----
// Records the current frame into the history ring and advances the debug frame counter.
void debug_server_record_frame(void);
// Appends the fingerprint entry of this frame.
void debug_server_history_frame(void);
// Records the display ring entry of this frame.
void debug_server_record_display_frame(void);
// Takes a capture mark unless one is in force.
void debug_server_capture_mark(void);
// A state load completed: performs the fingerprint reset "frame_fingerprint" armed.
void debug_server_fingerprint_note_state_loaded(void);

// The fingerprint words are s_fp (debug_store_hook.h).
void debug_fingerprint_reset(void);

// Access record of one frame (s_rec_frame, debug_store_hook.h); the tracers append while the debug
// frame counter equals the armed frame. Arms the record for a frame (negative disarms) and empties it.
void debug_access_record_arm(int64_t frame);

// Allocates the call-focus ring (once) and resets its total (each server start).
void debug_call_focus_start(void);

// Allocates the frame-history ring (once) and resets its count and the snapshot slots.
void debug_frame_history_start(void);

}  // extern "C"
