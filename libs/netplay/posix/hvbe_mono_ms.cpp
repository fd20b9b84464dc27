// hvbe_mono_ms.cpp — the rollback engine's millisecond clock on CLOCK_MONOTONIC (see
// hvbe_mono_ms.h).
#include "libs/netplay/hvbe_mono_ms.h"

#include <time.h>

extern "C" {

int64_t hvbe_mono_ms(void) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Computed in double and truncated toward zero, as the counter-based form does.
    return int64_t(double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1.0e6);
}

}  // extern "C"
