// openxr_ready.h — the OpenXR readiness receipt: a one-line JSON file, named by
// PSX_OPENXR_READY_FILE, written once per game session when the OpenXR session runs and has
// submitted frames (after a requested start-up state load, when one was asked for), or at once
// with ready 0 when that load failed, so that an outside launcher or test harness knows whether
// the headset path is live. A path that already exists when the run starts is refused: the
// receipt never replaces a file.
//
// Callers: the frame loop (the tick, once per host frame), the start-up state staging (the load
// request and its failures), the session boot (the execution generation). Main thread only.
#pragma once

#include <cstdint>

extern "C" {

// Advanced by the host at every game boot.
extern uint64_t g_openxr_ready_execution_generation;

// A start-up save-state load was issued for `slot` (name null), or could not be (name is the
// failure: "state_load_request_invalid" with slot -1, "state_load_unavailable_netplay",
// "state_load_request_refused").
void openxr_ready_record_load_request(int slot, const char* name);
// Once per host frame: follows the OpenXR session and the load, and publishes when due.
void openxr_ready_report_tick(uint64_t frame);

// Tests: everything forgotten, as at process start (the environment is read again).
void openxr_ready_reset(void);

}  // extern "C"
