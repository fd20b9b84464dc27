// code_provider.cpp — the "gcc" provider record and the interpreted-only session seal, which needs
// both the overlay loader and the automatic compiler to agree (see code_provider.h).
#include "runtime/native/code_provider.h"

#include "runtime/core/psx_cycles.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/overlay_backend.h"
#include "runtime/native/overlay_dispatch.h"

namespace {

// The record's failure count is an int; the compiler counts in u32 and never gets near the top.
int failure_count_slot(void) { return static_cast<int>(autocompile_failure_count()); }

const CodeProvider s_gcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                            autocompile_poll_main, failure_count_slot};
const CodeProvider* s_active = &s_gcc;

}  // namespace

extern "C" {

void code_provider_init(const char* backend_choice, int gcc_available) {
    if (code_provider_session_interpreted_sealed()) return;
    overlay_backend_resolve(backend_choice, gcc_available);
    s_active = &s_gcc;
}

const CodeProvider* code_provider_active(void) { return s_active; }

int code_provider_session_interpreted_sealed(void) {
    return overlay_loader_session_interpreted_sealed() && autocompile_session_interpreted_sealed() ? 1 : 0;
}

int code_provider_session_seal_interpreted(void) {
    if (code_provider_session_interpreted_sealed()) return 1;
    // A session runs interpreted only from its first guest cycle, or it is not such a session.
    if (psx_get_cycle_count() != 0) return 0;
    if (!overlay_loader_session_can_seal_interpreted()) return 0;
    if (!autocompile_session_set_interpreted(1)) return 0;
    if (overlay_loader_session_set_interpreted(1)) return 1;
    autocompile_session_set_interpreted(0);
    return 0;
}

int code_provider_session_end_interpreted(void) {
    const int compiler_sealed = autocompile_session_interpreted_sealed();
    if (!compiler_sealed && !overlay_loader_session_interpreted_sealed()) return 1;
    if (!autocompile_session_set_interpreted(0)) return 0;
    if (overlay_loader_session_set_interpreted(0)) return 1;
    autocompile_session_set_interpreted(compiler_sealed);
    return 0;
}

void code_provider_set_active_for_test(const CodeProvider* provider) { s_active = provider ? provider : &s_gcc; }

}  // extern "C"
