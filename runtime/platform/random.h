// random.h — random bytes from the host's cryptographic generator.
//
// For session nonces and protocol identifiers (netplay, the mod runtime). Any thread.
#pragma once

#include <cstddef>

// Fills `out` with `size` random bytes; false (with `out` in an unspecified state) only when the
// host generator fails, which callers must not paper over with weaker randomness.
bool platform_random_bytes(void* out, size_t size);
