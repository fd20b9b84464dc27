// hvbe_mono_ms.h — the rollback engine's millisecond clock.
//
// Monotonic milliseconds as a signed 64-bit count from an arbitrary origin; the pacing scheduler's
// binding reads it. The host's form lives in posix/ (a Windows form would read the performance
// counter). Any thread may call it.
#pragma once

#include <cstdint>

extern "C" {

int64_t hvbe_mono_ms(void);

}  // extern "C"
