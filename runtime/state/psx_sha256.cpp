// The runtime's SHA-256 entry points: thin forwards to the shared mod library's SHA-256.
#include "runtime/state/psx_sha256.h"

extern "C" void psx_sha256_init(hvmod_sha256_ctx* ctx) { hvmod_sha256_init(ctx); }

extern "C" void psx_sha256_update(hvmod_sha256_ctx* ctx, const void* data, uint64_t length) {
    hvmod_sha256_update(ctx, data, length);
}

extern "C" void psx_sha256_final(hvmod_sha256_ctx* ctx, uint8_t out[32]) { hvmod_sha256_final(ctx, out); }

extern "C" void psx_sha256_compute(const void* data, uint64_t length, uint8_t out[32]) {
    hvmod_sha256_compute(data, length, out);
}
