// code_provider.h — the one record through which the runtime asks for native code to be made for
// captured guest code: the host frame callback polls it once per frame, automatic capture asks it to
// compile a committed snapshot and watches its failures.
//
// LEAST FORM (code_provider_least.cpp) until the automatic compiler is written: the active provider
// is the "gcc" record with every operation slot empty, so a caller that tests each slot before
// calling it (as every caller must) finds nothing to call; a capture that asks for a compile run is
// refused. Tests install a scripted provider through the seam below. Emulation thread only.
#pragma once

extern "C" {

struct CodeProvider {
    const char* name;
    int (*configured)(void);     // nonzero when a compile command is configured and allowed
    int (*request)(void);        // starts a compile run; nonzero when one started
    int (*busy)(void);           // nonzero while a compile run is in progress
    void (*poll)(void);          // finishes work on the emulation thread
    int (*failure_count)(void);  // failed compile runs so far
};

// The active provider; never null.
const CodeProvider* code_provider_active(void);

// ---- Test seam ----
// Makes `provider` the active one until the next call; null puts the "gcc" record back.
void code_provider_set_active_for_test(const CodeProvider* provider);

}  // extern "C"
