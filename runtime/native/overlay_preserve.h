// overlay_preserve.h — the preserve writer: one low-priority thread, "overlay-preserve-write", that
// commits the snapshots queued for it with the reason "preserve-outgoing", so that the evidence of
// code about to be overwritten by DMA, or an automatic snapshot unwritten at shutdown, reaches the
// capture store without holding up the emulation thread.
//
// Callers: the capture store's DMA hook queues outgoing evidence and counts what it commits itself
// or loses; automatic capture hands over unwritten snapshots at shutdown and stops the writer, which
// drains its queue first. A snapshot that fails is retried (with a growing pause) until it is
// written; only after the stop request does one that keeps failing get given up. The queue and every
// counter change under the queue lock; the calls may come from any thread.
#pragma once

#include <cstdint>

#include "runtime/native/overlay_capture.h"

extern "C" {

// Snapshots held (queued or being written) at the most; the DMA hook commits synchronously beyond.
inline constexpr uint32_t kPreserveCap = 64;

struct PreserveStats {
    uint32_t enqueued;        // snapshots ever queued
    uint32_t held;            // queued or being written now
    uint32_t held_peak;
    uint32_t write_failures;  // failed commit attempts
    uint32_t abandoned;       // given up after the stop request
    uint32_t lost;            // evidence the DMA hook could not preserve at all
    uint32_t sync_commits;    // committed on the emulation thread at the cap
};

// Starts the writer when none runs: 1 when one exists.
int preserve_writer_start(void);
int preserve_writer_running(void);
// Asks the writer to stop and waits until it has drained its queue.
void preserve_writer_stop(void);
// Queues the snapshot, which the writer then owns and frees: 1, or 0 when no queue node could be
// allocated (the snapshot stays the caller's).
int preserve_enqueue(CaptureSnapshot* snapshot);
uint32_t preserve_held(void);
// Counts evidence lost by the DMA hook; the new count.
uint32_t preserve_note_lost(void);
void preserve_note_sync_commit(void);
void preserve_get_stats(PreserveStats* out);

// ---- Test seams ----
// The pause after a failure is failures × `ms` (10 × `ms` from the fourth on); 100 by default.
void preserve_set_retry_unit_ms_for_test(uint32_t ms);
// Zeroes the counters (the writer must be stopped).
void preserve_reset_for_test(void);
// 1 once a stop has been asked of the running writer (until the next start).
int preserve_stop_requested_for_test(void);

}  // extern "C"
