// psx_sha256.h — the runtime's SHA-256 entry points.
//
// They forward unchanged to the shared mod library's SHA-256 and take its context record, which the
// caller owns (normally on its stack). Used by file hashing, replays, the mod runtime and the host
// provider's portable path; any thread. No function fails.
#pragma once

#include <cstdint>

#include "libs/mod/hvmod_sha256.h"

extern "C" {

void psx_sha256_init(hvmod_sha256_ctx* ctx);
void psx_sha256_update(hvmod_sha256_ctx* ctx, const void* data, uint64_t length);
void psx_sha256_final(hvmod_sha256_ctx* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, uint64_t length, uint8_t out[32]);

}  // extern "C"
