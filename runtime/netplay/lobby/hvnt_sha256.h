// hvnt_sha256.h — SHA-256 and HMAC-SHA256 for the lobby's account proof and the protect layer.
//
// The SHA-256 entry points are the program's own SHA-256 (FIPS 180-4, the shared mod library's),
// under the names the account module uses; the HMAC is RFC 2104 over it (a key longer than one
// 64-byte block is hashed first). Pure computation on caller-owned buffers; any thread; nothing
// fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/mod/hvmod_sha256.h"

typedef hvmod_sha256_ctx hvnt_sha256_ctx;

void hvnt_sha256_init(hvnt_sha256_ctx* ctx);
void hvnt_sha256_update(hvnt_sha256_ctx* ctx, const void* data, size_t length);
void hvnt_sha256_final(hvnt_sha256_ctx* ctx, uint8_t out[32]);
void hvnt_sha256_compute(const void* data, size_t length, uint8_t out[32]);

// HMAC-SHA256 of `message` under `key`.
void hvnt_hmac_sha256(const void* key, size_t key_length, const void* message, size_t message_length,
                      uint8_t out[32]);

// `length` bytes as lower-case hexadecimal digits (two per byte).
std::string hvnt_hex_lower(const uint8_t* bytes, size_t length);
// The value of one hexadecimal digit of either case, or -1 for any other character.
int hvnt_hex_value(char c);
