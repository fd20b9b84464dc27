// holvanui_checksum.h — the launcher's one-shot checksums: CRC-32, SHA-1 and SHA-256 of one memory
// buffer in one call. They identify the player's media against the fingerprints a game declares,
// check patch inputs and outputs, and derive a gamepad's stable identity. Any thread; no state
// besides what the CRC-32 routine keeps for itself. Digests are in FIPS 180-4 byte order.
#pragma once

#include <cstddef>
#include <cstdint>

// The IEEE 802.3 CRC-32 (reflected 0xEDB88320, initial 0xFFFFFFFF, final complement); 0 for an
// empty buffer.
uint32_t holvanui_crc32_compute(const void* data, size_t size);
void holvanui_sha1_compute(const void* data, size_t size, uint8_t out[20]);
void holvanui_sha256_compute(const void* data, size_t size, uint8_t out[32]);
// 40 lower-case hexadecimal digits and a terminating NUL.
void holvanui_sha1_hex(const uint8_t digest[20], char out[41]);
// The SHA-1 compression function over one 64-byte block.
void sha1_block(uint32_t state[5], const uint8_t block[64]);
