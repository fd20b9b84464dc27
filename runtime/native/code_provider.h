// code_provider.h — the one record through which the runtime asks for native code to be made for
// captured guest code: the host frame callback polls it once per frame, automatic capture asks it to
// compile a committed snapshot and watches its failures.
//
// The only provider is "gcc", whose slots are the automatic compiler's operations (autocompile.h),
// whichever compiler tier it uses. Callers test each slot before calling it. The provider also seals
// a session as interpreted-only (netplay host profiles): the loader and the compiler both seal, or
// neither does. Tests install a scripted provider through the seam below.
//
// `code_provider_init` runs once on the overlay start-up worker before the guest boots; everything
// else runs on the emulation thread.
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

// Resolves the compiler tier (`backend_choice` may be null) and makes "gcc" active, unless the
// session is sealed.
void code_provider_init(const char* backend_choice, int gcc_available);
// The active provider; never null, "gcc" even before `code_provider_init`.
const CodeProvider* code_provider_active(void);

// The seal: both halves sealed. Sealing succeeds only before the first guest cycle and when both
// halves agree; ending it restores both halves when the second refuses. 1 on success, else 0.
int code_provider_session_interpreted_sealed(void);
int code_provider_session_seal_interpreted(void);
int code_provider_session_end_interpreted(void);

// ---- Test seam ----
// Makes `provider` the active one until the next call; null puts the "gcc" record back.
void code_provider_set_active_for_test(const CodeProvider* provider);

}  // extern "C"
