// SHA-256 of FIPS 180-4: streaming over 64-byte blocks, whole blocks hashed straight from the
// caller's data, only the remainder copied into the context. The block function is the portable one
// below, or the x86 SHA extensions' form where the processor has them (several times faster; the
// replay checkpoint hashes 2 MiB of RAM between two frames).
#include "libs/mod/hvmod_sha256.h"

#include <cstring>

#include "libs/mod/sha256_blocks.h"
#include "vessik_byte_order.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define HVMOD_SHA256_SHANI 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Both block functions read this table: the portable one adds one constant per round, the SHA
// extensions' form loads four at a time from K + 4 * g.
constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31; a rotation by 0 would shift left by 32, which is undefined for a 32-bit
// value. The callers pass constants from 2 to 25.
inline uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

// Folds count blocks of 64 bytes into hash, which is both input and output, so a message can be
// hashed over several calls. A count of 0 leaves hash as it was.
void HolvanMod::sha256_blocks_portable(uint32_t hash[8], const uint8_t* data, uint64_t count) {
    for (; count > 0; --count, data += 64) {
        uint32_t w[64];
        for (int t = 0; t < 16; ++t) w[t] = vessik_be32(data + 4 * t);
        // Each later word is built from earlier ones, so the loop must run upwards: w[16] comes
        // from w[0], w[1], w[9] and w[14].
        for (int t = 16; t < 64; ++t) {
            const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        // The rounds work on copies because the hash from before this block is still needed for
        // the additions at the end.
        uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];
        uint32_t e = hash[4], f = hash[5], g = hash[6], h = hash[7];
        for (int t = 0; t < 64; ++t) {
            const uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            const uint32_t ch = (e & f) ^ (~e & g);
            const uint32_t t1 = h + S1 + ch + K[t] + w[t];
            const uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const uint32_t t2 = S0 + maj;
            // The shift runs from h down to a so that each old value is read before it is
            // overwritten; t1 and t2 were computed first because they need the old a to h.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Unsigned addition wraps modulo 2^32, which is the addition the algorithm defines.
        hash[0] += a;
        hash[1] += b;
        hash[2] += c;
        hash[3] += d;
        hash[4] += e;
        hash[5] += f;
        hash[6] += g;
        hash[7] += h;
    }
}

#ifdef HVMOD_SHA256_SHANI

// True only if the processor reports all three extensions that the block function below is
// compiled for: SHA for the rounds, SSSE3 for the byte shuffle and alignr, SSE4.1 for the blend. A
// processor without the queried cpuid leaf counts as not having them.
bool HolvanMod::sha256_shani_available() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // These bits are taken out before the next query, which overwrites the same four variables.
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const bool sha = b & (1u << 29);
    return ssse3 && sse41 && sha;
}

// Two rounds per sha256rnds2; the state lives as the register pairs ABEF and CDGH that the
// instructions expect, and the message schedule runs four words at a time with sha256msg1/msg2.
__attribute__((target("sha,sse4.1,ssse3"))) void HolvanMod::sha256_blocks_shani(uint32_t hash[8],
                                                                                 const uint8_t* data,
                                                                                 uint64_t count) {
    // Reverses the bytes inside each 32-bit word, since the message words are big-endian and x86
    // loads are little-endian: the bytes 61 62 63 80 become the word 0x61626380.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)), 0xB1);  // CDAB
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash + 4)), 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);       // CDGH

    for (; count > 0; --count, data += 64) {
        // Keeps the state from before this block for the additions after the last round.
        const __m128i abef = state0, cdgh = state1;
        __m128i w[4];
#pragma GCC unroll 16
        // w is a ring of four vectors indexed modulo 4, so group g+1 overwrites group g-3. With g
        // = 3, the slot w[0] turns from words 0..3 into words 16..19.
        for (int g = 0; g < 16; ++g) {  // rounds 4g .. 4g+3
            if (g < 4) w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byte_swap);
            __m128i msg = _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * g)));
            // The instruction returns the new ABEF, and the old ABEF becomes the new CDGH. The two
            // variables therefore swap roles here and swap back with the second call below.
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            if (g >= 3 && g < 15) {  // finish the words of group g+1
                // Picks the words seven places before the ones being made: for words 16..19 at g =
                // 3 these are words 9..12, which straddle two vectors.
                const __m128i carry = _mm_alignr_epi8(w[g & 3], w[(g - 1) & 3], 4);
                w[(g + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(w[(g + 1) & 3], carry), w[g & 3]);
            }
            // sha256rnds2 reads only the low two words of msg, so the upper two move down for the
            // second pair of rounds.
            msg = _mm_shuffle_epi32(msg, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
            // This must come after the carry above, which still needs w[(g - 1) & 3] unchanged. At
            // g = 1 it starts words 16..19 in w[0], and g = 3 finishes them.
            if (g >= 1 && g < 13) w[(g - 1) & 3] = _mm_sha256msg1_epu32(w[(g - 1) & 3], w[g & 3]);  // start group g+3
        }
        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
    }

    // Undoes the reordering done at entry, so hash leaves in the plain a to h order that the
    // portable function also uses.
    tmp = _mm_shuffle_epi32(state0, 0x1B);       // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);    // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0); // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);    // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash + 4), state1);
}

#else

bool HolvanMod::sha256_shani_available() { return false; }

// Keeps the name usable in builds without the extensions, with the same result as the portable
// function.
void HolvanMod::sha256_blocks_shani(uint32_t hash[8], const uint8_t* data, uint64_t count) {
    sha256_blocks_portable(hash, data, count);
}

#endif

namespace {

using BlockFn = void (*)(uint32_t*, const uint8_t*, uint64_t);

void compress(uint32_t hash[8], const uint8_t* data, uint64_t count) {
    if (count == 0) return;
    // The processor is queried once, on the first non-empty call; initialisation of a local static
    // is thread-safe, and later calls reuse the choice.
    static const BlockFn blocks =
        HolvanMod::sha256_shani_available() ? HolvanMod::sha256_blocks_shani : HolvanMod::sha256_blocks_portable;
    blocks(hash, data, count);
}

}  // namespace

extern "C" void hvmod_sha256_init(hvmod_sha256_ctx* ctx) {
    std::memcpy(ctx->hash, kInitial, sizeof kInitial);
    ctx->total = 0;
    ctx->buffered = 0;
}

extern "C" void hvmod_sha256_update(hvmod_sha256_ctx* ctx, const void* data, uint64_t length) {
    if (length == 0) return;
    const auto* p = static_cast<const uint8_t*>(data);
    ctx->total += length;
    // Tops up a waiting partial block first. With 60 bytes waiting and 10 fed, 4 complete the
    // block and the other 6 start the next one.
    if (ctx->buffered > 0) {
        const uint64_t take = length < 64 - ctx->buffered ? length : 64 - ctx->buffered;
        std::memcpy(ctx->block + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        length -= take;
        // Still not full, so all input is used up; going on would reset the count of waiting
        // bytes.
        if (ctx->buffered < 64) return;
        compress(ctx->hash, ctx->block, 1);
        ctx->buffered = 0;
    }
    // The context's block is empty from here on, so whole blocks can be hashed in place and the
    // remainder of 0 to 63 bytes goes to its start.
    const uint64_t whole = length / 64;
    compress(ctx->hash, p, whole);
    p += whole * 64;
    length -= whole * 64;
    std::memcpy(ctx->block, p, length);
    ctx->buffered = length;
}

// Appends the byte 0x80, zeros up to byte 56 of a block and the message length in bits. At most 63
// bytes are waiting, so the 0x80 always fits.
extern "C" void hvmod_sha256_final(hvmod_sha256_ctx* ctx, uint8_t out[32]) {
    const uint64_t bits = ctx->total * 8;
    uint64_t n = ctx->buffered;
    ctx->block[n++] = 0x80;
    // 55 waiting bytes give n = 56 and one last block; 56 give n = 57 and need two.
    if (n > 56) {  // no room for the length: it goes into a second block
        std::memset(ctx->block + n, 0, 64 - n);
        compress(ctx->hash, ctx->block, 1);
        n = 0;
    }
    std::memset(ctx->block + n, 0, 56 - n);
    // The bit count is stored big-endian: a 3-byte message has 24 bits, so the last byte is 0x18
    // and the seven before it are 0.
    for (int i = 0; i < 8; ++i) ctx->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    compress(ctx->hash, ctx->block, 1);
    for (int i = 0; i < 8; ++i) vessik_put_be32(out + 4 * i, ctx->hash[i]);
}

extern "C" void hvmod_sha256_compute(const void* data, uint64_t length, uint8_t out[32]) {
    hvmod_sha256_ctx ctx;
    hvmod_sha256_init(&ctx);
    hvmod_sha256_update(&ctx, data, length);
    hvmod_sha256_final(&ctx, out);
}
