// hvmod_sha256.h — the shared mod library's SHA-256 (FIPS 180-4), the program's own SHA-256.
//
// A streaming form over a caller-owned context and a one-call form. The mod transaction and the
// package runtime hash identities and files with it, and the machine-state subsystem's psx_sha256_*
// entry points forward to it with the same context, so every SHA-256 the program computes itself is
// this one. No function fails; a context needs no release.
#pragma once

#include <cstdint>

extern "C" {

struct hvmod_sha256_ctx {
    uint32_t hash[8];   // running hash words H0..H7
    uint64_t total;     // bytes fed so far
    uint64_t buffered;  // bytes waiting in block, 0..63
    uint8_t block[64];  // the unfinished block
};

// Sets the initial hash words and zero counts.
void hvmod_sha256_init(hvmod_sha256_ctx* ctx);
// Feeds `length` bytes; a length of 0 does nothing (data is then not read).
void hvmod_sha256_update(hvmod_sha256_ctx* ctx, const void* data, uint64_t length);
// Pads, finishes and writes the digest (hash words big-endian). The context is spent afterwards:
// start again with init.
void hvmod_sha256_final(hvmod_sha256_ctx* ctx, uint8_t out[32]);
// The digest of one buffer.
void hvmod_sha256_compute(const void* data, uint64_t length, uint8_t out[32]);

}  // extern "C"
