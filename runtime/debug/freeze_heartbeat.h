// freeze_heartbeat.h — the freeze heartbeat: a thread that samples the emulator's progress counters
// every 100 ms, rewrites `psx_freeze_heartbeat.json` on every tick, classifies the last two seconds
// into a wedge kind (freeze_dump_policy.h) and writes freeze dumps
// ("psx_freeze_dump_<label>_<epoch>_<n>.json") when the policy grants one, at the frame
// PSX_DUMP_AT_FRAME asks for, and once for a fatal stop.
//
// Start-up starts it in the first session of the process ("psx-runtime"); the pause loops that hold
// the guest stopped on purpose pause the classification; the fatal paths of the crash trace call
// the fatal dump on the dying thread. Counters are read without locks (each value is whole, a
// sample is not one snapshot). Dumps are exclusive: one in progress makes another fail at once.
#pragma once

#include <cstdint>

#include "runtime/debug/freeze_dump_policy.h"

// One ring sample of the heartbeat (and the snapshot a dump is written from).
struct HeartbeatSample {
    uint64_t frame, cycles, reentry_blocks, interp_insns;
    uint32_t current_fn, last_store_pc, i_stat;
    uint16_t sio_stat, sio_ctrl;
    uint8_t in_exception, mc_max_state;
    int64_t wall;
    uint64_t tcp_stall_ms;
    uint16_t t1_count;
    uint64_t t1_fired, gcp_total;
    // Read with the sample for the dump header.
    uint32_t i_mask, dispatch_count, sio_card_active, tx_writes;
    uint64_t total_checks, exception_entries;
    // Monotonic time of the sample and the processor time the main thread had run by then (0 when
    // the host cannot say): a slow window in which it ran little is the machine's, not a wedge.
    uint64_t mono_ms, main_cpu_ns;
};

extern "C" {

// Once per process: the label (at most 31 characters; null or empty keeps "psx-runtime"),
// PSX_DUMP_AT_FRAME, the calling thread as the main thread, the heartbeat thread.
void freeze_heartbeat_start(const char* label);
int freeze_heartbeat_started(void);
// Pauses (1) or resumes (0) the classification; returns the stored flag.
int freeze_heartbeat_set_paused(int paused);
int freeze_heartbeat_paused(void);
// One "fatal" dump per process, on the calling (dying) thread; the reason is the crash trace's.
void freeze_heartbeat_fatal_dump(const char* reason);
// One tick of the heartbeat thread (tests and benchmarks run it directly); 1 when the file was written.
int heartbeat_write(void);
// Parses PSX_DUMP_AT_FRAME (once; `reparse` forgets the earlier parse, for tests).
void hb_requested_dump_init(int reparse);
uint64_t freeze_heartbeat_requested_frame(void);
// The policy state (tests read it) and the last dump's wedge kind.
FreezeDumpPolicy* freeze_heartbeat_policy(void);
uint32_t freeze_heartbeat_last_wedge_kind(void);
// Clears the ring, the spin tracking and the policy (tests).
void freeze_heartbeat_reset_for_tests(void);
// Takes one sample of the counters now.
void freeze_heartbeat_sample(HeartbeatSample* out);

// ---- Dump files ----
// Writes one dump of `kind` from the snapshot; 1 on success, 0 when another dump is in progress (no
// sequence number used), the name does not fit or the file could not be written (then removed).
int freeze_dump_write(const HeartbeatSample* snapshot, uint32_t kind);
// "psx_freeze_dump_<label>_<epoch>_<seq>.json"; 1 when it fits in size.
int freeze_dump_format_path(char* buf, uint32_t size, const char* label, int64_t epoch, uint32_t seq);
uint32_t freeze_dump_sequence(void);
// Holds (1) or releases (0) the in-progress flag as a dump would (tests); 1 when it was taken.
int freeze_dump_hold_for_tests(int hold);

}  // extern "C"
