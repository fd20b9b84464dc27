// image_digest.h — the three fingerprints of a BIOS image that its generated image record carries:
// CRC-32 (reflected polynomial 0xEDB88320), the 32-bit sum of its little-endian words, and SHA-256
// as 64 lower-case hexadecimal characters. Used by the table writer of the recompiler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RcImageDigest {
    uint32_t crc32 = 0;
    uint32_t wordsum = 0;
    std::string sha256_hex;
};

RcImageDigest rc_image_digest(const std::vector<uint8_t>& image);
