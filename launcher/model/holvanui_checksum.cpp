// holvanui_checksum.cpp — CRC-32 through zlib (its table and folding are built into the library,
// so there is no table of our own to fill on first use and no race between two first callers),
// SHA-256 through the shared mod library's routine, and SHA-1 written here.
#include "launcher/model/holvanui_checksum.h"

#include <cstring>

#include <zlib.h>

#include "libs/mod/hvmod_sha256.h"
#include "vessik_byte_order.h"

uint32_t holvanui_crc32_compute(const void* data, size_t size) {
    if (!data || size == 0) return 0;
    return uint32_t(crc32_z(0L, static_cast<const Bytef*>(data), z_size_t(size)));
}

void holvanui_sha256_compute(const void* data, size_t size, uint8_t out[32]) {
    static const uint8_t kNothing = 0;
    hvmod_sha256_compute(data ? data : &kNothing, data ? uint64_t(size) : 0, out);
}

namespace {

inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

}  // namespace

void sha1_block(uint32_t state[5], const uint8_t block[64]) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = vessik_be32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // The message schedule in a ring of 16 words; one loop per round function keeps the rounds
    // free of branches.
    auto word = [&w](int i) {
        if (i < 16) return w[i];
        return w[i & 15] = rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    };
    auto round = [&](uint32_t f, uint32_t k, uint32_t wi) {
        const uint32_t t = rol(a, 5) + f + e + k + wi;
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    };
    for (int i = 0; i < 20; ++i) round((b & c) | (~b & d), 0x5A827999u, word(i));
    for (int i = 20; i < 40; ++i) round(b ^ c ^ d, 0x6ED9EBA1u, word(i));
    for (int i = 40; i < 60; ++i) round((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, word(i));
    for (int i = 60; i < 80; ++i) round(b ^ c ^ d, 0xCA62C1D6u, word(i));
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void holvanui_sha1_compute(const void* data, size_t size, uint8_t out[20]) {
    uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p) size = 0;
    const uint64_t bits = uint64_t(size) * 8;
    size_t whole = size / 64;
    for (size_t i = 0; i < whole; ++i) sha1_block(state, p + 64 * i);
    // The tail, the 0x80 marker, zeros and the bit length: one block, or two when more than 55
    // bytes remain.
    uint8_t tail[128] = {};
    const size_t rest = size - whole * 64;
    if (rest) std::memcpy(tail, p + whole * 64, rest);
    tail[rest] = 0x80;
    const size_t blocks = rest > 55 ? 2 : 1;
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t i = 0; i < blocks; ++i) sha1_block(state, tail + 64 * i);
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = uint8_t(state[i] >> 24);
        out[4 * i + 1] = uint8_t(state[i] >> 16);
        out[4 * i + 2] = uint8_t(state[i] >> 8);
        out[4 * i + 3] = uint8_t(state[i]);
    }
}

void holvanui_sha1_hex(const uint8_t digest[20], char out[41]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[40] = '\0';
}
