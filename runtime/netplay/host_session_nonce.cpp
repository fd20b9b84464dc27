// host_session_nonce.cpp — the nonce from the host's cryptographic generator.
#include "runtime/netplay/host_session_nonce.h"

#include <cstring>

#include "runtime/platform/random.h"

// Draws the nonce into a local block and copies it out only after the generator succeeded and some
// byte is non-zero.
extern "C" int psx_host_session_nonce(uint8_t out[16]) {
    if (!out) return 0;
    uint8_t block[16];
    if (!platform_random_bytes(block, sizeof block)) return 0;
    bool zero = true;
    for (uint8_t b : block) zero = zero && b == 0;
    if (zero) return 0;
    std::memcpy(out, block, sizeof block);
    return 1;
}
