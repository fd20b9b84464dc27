// autocompile_least.cpp — LEAST FORM of the automatic compiler (see autocompile.h): nothing can be
// configured, so there is never a run; the interpreted-session seal is kept for the code provider.
#include "runtime/native/autocompile.h"

#include <atomic>

namespace {

std::atomic<int> s_session_interpreted{0};

}  // namespace

extern "C" {

int autocompile_configured(void) { return 0; }
int autocompile_request(void) { return 0; }
int autocompile_busy(void) { return 0; }
void autocompile_poll_main(void) {}
uint32_t autocompile_failure_count(void) { return 0; }
void autocompile_shutdown(void) {}

int autocompile_session_set_interpreted(int sealed) {
    s_session_interpreted.store(sealed ? 1 : 0);
    return 1;
}

int autocompile_session_interpreted_sealed(void) { return s_session_interpreted.load(); }

void autocompile_test_reset(void) { s_session_interpreted.store(0); }

}  // extern "C"
