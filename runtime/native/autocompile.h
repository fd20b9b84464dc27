// autocompile.h — the automatic compiler: runs the configured overlay compile command in the
// background, brings the modules it publishes into the overlay loader one per frame, and backs off
// after failed runs. Its operations fill the code provider's "gcc" record (code_provider.h).
//
// LEAST FORM (autocompile_least.cpp) until the compiler itself is written: no command can be
// configured, so nothing is ever configured, requested or busy, and the poll finds no work; only the
// interpreted-session seal is real, so that the code provider can seal a session.
//
// Callers: the overlay start-up worker (configuration), the code provider (its slots and the seal),
// the shutdown sequence and session teardown (`autocompile_shutdown`). Emulation thread unless said.
#pragma once

#include <cstdint>

extern "C" {

// ---- The code provider's slots ----
int autocompile_configured(void);
int autocompile_request(void);
int autocompile_busy(void);
void autocompile_poll_main(void);
uint32_t autocompile_failure_count(void);

// Ends a run in progress (the child and everything it started) and empties the publish pipeline.
void autocompile_shutdown(void);

// ---- The interpreted-session seal ----
// 1 when the seal now has `sealed`'s value; 0 while a run or any of its work is still in progress.
int autocompile_session_set_interpreted(int sealed);
int autocompile_session_interpreted_sealed(void);

// Forgets the seal (tests).
void autocompile_test_reset(void);

}  // extern "C"
