// hvnt_sha256.cpp — SHA-256 names of the lobby over the program's own SHA-256, and HMAC-SHA256.
#include "runtime/netplay/lobby/hvnt_sha256.h"

#include <cstring>

// Forwards the lobby's hash names to the shared SHA-256 and builds keyed hashes and hexadecimal
// text beside them. Hashing in pieces needs init, then the updates in message order, then final on
// the same context; compute does the same for one buffer. The HMAC uses both routes: compute
// shortens a long key, and one context runs the inner and then the outer hash.
void hvnt_sha256_init(hvnt_sha256_ctx* ctx) { hvmod_sha256_init(ctx); }
void hvnt_sha256_update(hvnt_sha256_ctx* ctx, const void* data, size_t length) {
    hvmod_sha256_update(ctx, data, length);
}
void hvnt_sha256_final(hvnt_sha256_ctx* ctx, uint8_t out[32]) { hvmod_sha256_final(ctx, out); }
void hvnt_sha256_compute(const void* data, size_t length, uint8_t out[32]) {
    hvmod_sha256_compute(data, length, out);
}

void hvnt_hmac_sha256(const void* key, size_t key_length, const void* message, size_t message_length,
                      uint8_t out[32]) {
    constexpr size_t kBlock = 64;
    uint8_t block_key[kBlock] = {};
    // A 65-byte key becomes its 32-byte digest plus 32 zero bytes; a 20-byte key is followed by 44
    // zeros. The length test below keeps an empty key's null pointer out of memcpy.
    if (key_length > kBlock) {
        hvnt_sha256_compute(key, key_length, block_key);
    } else if (key_length > 0) {
        std::memcpy(block_key, key, key_length);
    }
    uint8_t pad[kBlock];
    for (size_t i = 0; i < kBlock; ++i) pad[i] = block_key[i] ^ 0x36;
    uint8_t inner[32];
    hvnt_sha256_ctx ctx;
    hvnt_sha256_init(&ctx);
    hvnt_sha256_update(&ctx, pad, kBlock);
    hvnt_sha256_update(&ctx, message, message_length);
    hvnt_sha256_final(&ctx, inner);
    for (size_t i = 0; i < kBlock; ++i) pad[i] = block_key[i] ^ 0x5c;
    // The inner hash has finished this context, so it must be initialised again before the outer
    // pass.
    hvnt_sha256_init(&ctx);
    hvnt_sha256_update(&ctx, pad, kBlock);
    hvnt_sha256_update(&ctx, inner, sizeof inner);
    hvnt_sha256_final(&ctx, out);
}

std::string hvnt_hex_lower(const uint8_t* bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        // High nibble first: 0xAF gives 'a', then 'f'.
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

int hvnt_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
