// sha256_blocks.h — the SHA-256 block functions inside the shared mod library.
//
// hvmod_sha256 picks one at first use: the x86 SHA extensions' form when the processor has them,
// else the portable one. Both are declared here so that the library's tests can hold them against
// each other; nothing outside the library calls them.
#pragma once

#include <cstdint>

namespace HolvanMod {

// Runs the compression function over `count` consecutive 64-byte blocks.
void sha256_blocks_portable(uint32_t hash[8], const uint8_t* data, uint64_t count);
void sha256_blocks_shani(uint32_t hash[8], const uint8_t* data, uint64_t count);
// True when this processor has the SHA extensions (and the SSSE3/SSE4.1 they are used with).
bool sha256_shani_available();

}  // namespace HolvanMod
