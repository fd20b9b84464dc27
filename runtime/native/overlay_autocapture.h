// overlay_autocapture.h — automatic capture: once per frame it decides whether enough new guest code
// has run from RAM to be worth compiling; when it has, it snapshots the whole RAM, commits the
// snapshot on the writer thread "overlay-capture-write" (reason "autocap") and asks the active code
// provider to compile it, backing off when a request would be futile (the same snapshot again with
// no module loaded since). During replays the replay driver switches it to a paced mode, in which
// captures happen only on the driver's request and retries follow the clock instead of frames.
//
// Callers: the host frame callback (`overlay_autocapture_tick`, then the provider's poll), the
// overlay start-up worker (enable), the replay driver (the replay functions), the shutdown sequence
// (`overlay_autocapture_shutdown`, then `overlay_capture_wait_pending`, which hands unwritten
// snapshots to the preserve writer and reports the store's losses), the debug server and the
// runtime's performance snapshot (the getters). All on the emulation thread, except
// `overlay_autocapture_latest_only`, which the commits read on any thread.
#pragma once

#include <cstdint>

extern "C" {

void overlay_autocapture_set_enabled(int enabled);
// The host's frame counter, which the gates read (start-up installs it; null: a counter stuck at 0).
void overlay_autocapture_set_frame_counter(const uint64_t* frames);
void overlay_autocapture_tick(void);
// 0 normal, 1 paced, 2 paced with only automatic snapshots replacing the latest file.
void overlay_autocapture_replay_set(int mode);
// Registers the observer called after the gate starts a capture (none: null).
void overlay_autocapture_watch(void (*observer)(void));
// Starts an automatic write now when nothing is pending: 1 when it started.
int overlay_autocapture_replay_capture(void);
// 1 while a write, a retry or a provider request is still to come.
int overlay_autocapture_replay_has_work(void);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
// 1 while preserve snapshots must not replace the latest file (any thread).
int overlay_autocapture_latest_only(void);

// ---- Diagnostics; every output may be null ----
void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_dispatch_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t* multiplier, uint32_t* futile);
// The gate that ended the last tick: "none", "write-join", "write-retry", "provider-pending",
// "disabled", "write-busy", "interval".
const char* overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
// Write state: 0 idle, 1 writing, 2 written and not yet joined.
void overlay_autocapture_get_gates(int* active, int* write_state, int* job_pending, uint32_t* job_retries,
                                   int* provider_pending, uint32_t* provider_attempts);

// ---- Test seams ----
// The millisecond clock the gates read (null: the host's monotonic clock).
void overlay_autocapture_set_clock_for_test(uint64_t (*clock_ms)(void));
// Waits for a running writer, drops every pending job and signature, and zeroes the state.
void overlay_autocapture_reset_for_test(void);

}  // extern "C"
