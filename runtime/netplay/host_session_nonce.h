// host_session_nonce.h — the fresh 16-byte nonce each player puts into the host start gate, so
// that the selection digest of one match cannot be replayed in another. Any thread.
#pragma once

#include <cstdint>

extern "C" {

// 1 and 16 random bytes, never all zero; 0 (output untouched) for a null output, a failed
// generator or an all-zero block.
int psx_host_session_nonce(uint8_t out[16]);

}  // extern "C"
