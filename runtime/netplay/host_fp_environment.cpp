// host_fp_environment.cpp — canonical FP environment on x86-64 (C runtime state plus MXCSR).
#include "runtime/netplay/host_fp_environment.h"

#include <cfenv>
#include <xmmintrin.h>

namespace {

constexpr unsigned kControlBits = 0xFFC0u;  // everything but the six sticky exception flags
constexpr unsigned kCanonicalMxcsr = 0x1F80u;
constexpr int kSseContract = 2;

}  // namespace

extern "C" {

int psx_host_fp_environment_is_default(void) {
    return fegetround() == FE_TONEAREST && (_mm_getcsr() & kControlBits) == kCanonicalMxcsr ? 1 : 0;
}

int psx_host_fp_environment_set_default(void) {
    // The C runtime's default environment may clear MXCSR's sticky flags as well; they record what
    // already happened and are kept, so read them first.
    const unsigned before = _mm_getcsr();
    if (fesetenv(FE_DFL_ENV) != 0) return 0;
    _mm_setcsr((before & ~kControlBits) | kCanonicalMxcsr);
    return psx_host_fp_environment_is_default();
}

int psx_host_fp_environment_contract(void) {
    return psx_host_fp_environment_is_default() ? kSseContract : 0;
}

}  // extern "C"
