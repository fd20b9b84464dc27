// CRC-32 by carry-less multiplication where the processor has it (x86-64 with PCLMULQDQ, in 512-bit
// registers where it also has AVX-512 with VPCLMULQDQ, in 256-bit ones where it has AVX2 with
// VPCLMULQDQ), else by slicing eight bytes at a time. The
// tables are computed at compile time, so they are complete before any call reads them, on any
// thread.
//
// Without carry-less multiplication, one slicing step waits for the previous one (each needs the
// register), which caps a single stream at about one byte per cycle. Long buffers are therefore cut
// into three lanes run side by side, and the lanes' registers are joined with the CRC's linearity:
// the register over A then B equals the register over A shifted across |B| zero bytes, XOR the
// register of B started from zero. The shift is a multiplication by x^(8|B|) modulo the polynomial.
#include "runtime/state/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define VESSIK_CRC32_CLMUL 1
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

using Table = std::array<uint32_t, 256>;

constexpr Table make_basic() {
    Table t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t c = v;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? kPoly : 0u);
        t[v] = c;
    }
    return t;
}

constexpr std::array<Table, 8> make_slices(const Table& basic) {
    std::array<Table, 8> t{};
    t[0] = basic;
    for (int k = 1; k < 8; ++k)
        for (uint32_t v = 0; v < 256; ++v) t[k][v] = (t[k - 1][v] >> 8) ^ basic[t[k - 1][v] & 0xFF];
    return t;
}

constexpr Table s_table = make_basic();
constexpr std::array<Table, 8> s_table8 = make_slices(s_table);

// One slicing step over the eight bytes at p.
inline uint32_t step8(uint32_t crc, const uint8_t* p) {
    uint32_t lo;
    uint32_t hi;
    std::memcpy(&lo, p, 4);  // little-endian host: byte 0 in the low bits
    std::memcpy(&hi, p + 4, 4);
    // The upper four bytes do not depend on the register: their lookups run ahead of it.
    const uint32_t upper = s_table8[3][hi & 0xFF] ^ s_table8[2][(hi >> 8) & 0xFF] ^ s_table8[1][(hi >> 16) & 0xFF] ^
                           s_table8[0][hi >> 24];
    lo ^= crc;
    return upper ^ (s_table8[7][lo & 0xFF] ^ s_table8[6][(lo >> 8) & 0xFF]) ^
           (s_table8[5][(lo >> 16) & 0xFF] ^ s_table8[4][lo >> 24]);
}

// Polynomials modulo the CRC polynomial, bit-reflected like the register: bit 31 is x^0.
constexpr uint32_t multiply_mod(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ kPoly : b >> 1;  // b *= x
    }
    return product;
}

// x^(2^k) for k = 0..63, by squaring from x^1.
constexpr std::array<uint32_t, 64> make_powers() {
    std::array<uint32_t, 64> t{};
    uint32_t p = 1u << 30;
    for (size_t k = 0; k < t.size(); ++k) {
        t[k] = p;
        p = multiply_mod(p, p);
    }
    return t;
}

constexpr std::array<uint32_t, 64> s_x_pow2 = make_powers();

// x^(8 * bytes): what shifts a register across that many zero bytes.
uint32_t shift_for(uint64_t bytes) {
    uint32_t p = 1u << 31;
    for (unsigned k = 3; bytes != 0; bytes >>= 1, ++k)
        if (bytes & 1) p = multiply_mod(s_x_pow2[k], p);
    return p;
}

// Below this the joining costs more than the lanes save.
constexpr uint64_t kLaneThreshold = 2048;

#ifdef VESSIK_CRC32_CLMUL
// Carry-less multiplication folds sixteen bytes per step (four 16-byte accumulators side by side,
// each folded 64 bytes ahead by multiplying with x^(512±32) mod P), then reduces the 128-bit rest to
// the 32-bit register by one more fold and a Barrett reduction. The constants are powers of x modulo
// the polynomial in the reflected domain; `length` is at least 64 and a multiple of 16.
// GCC and Clang compile the path for these instructions alone; MSVC always accepts the intrinsics.
#if defined(__GNUC__) || defined(__clang__)
#define VESSIK_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
#else
#define VESSIK_CLMUL_TARGET
#endif

// x^e mod P, by squaring and multiplying from x^1.
constexpr uint32_t x_pow(uint64_t e) {
    uint32_t r = 1u << 31;
    for (uint32_t s = 1u << 30; e != 0; e >>= 1, s = multiply_mod(s, s))
        if (e & 1) r = multiply_mod(r, s);
    return r;
}
// A power of x as the multiplications take it: 33 bits, the register's bit order shifted up one.
constexpr int64_t fold_constant(uint64_t e) { return int64_t(uint64_t(x_pow(e)) << 1); }

// The constant pair that carries an accumulator n bits ahead: the high half multiplies the
// accumulator's high 64 bits by x^(n-32), the low half its low 64 bits by x^(n+32).
struct FoldPair {
    int64_t hi, lo;
};
constexpr FoldPair fold_pair(uint64_t n) { return {fold_constant(n - 32), fold_constant(n + 32)}; }
constexpr FoldPair k128Ahead = fold_pair(128), k256Ahead = fold_pair(256), k384Ahead = fold_pair(384),
                   k512Ahead = fold_pair(512), k1024Ahead = fold_pair(1024), k2048Ahead = fold_pair(2048);
// x^64: what takes the 96 bits left after the last fold down to 64.
constexpr int64_t kX64 = fold_constant(64);
inline __m128i pair128(FoldPair k) { return _mm_set_epi64x(k.hi, k.lo); }

VESSIK_CLMUL_TARGET inline __m128i load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// `a` carried across 128 bits more of message (by the constant pair `k`), plus `next`.
VESSIK_CLMUL_TARGET inline __m128i fold(__m128i a, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)), next);
}

// The 128-bit accumulator `x1`, after folding in the rest of the whole 16-byte blocks at p, reduced
// to 64 bits, then to the 32-bit register.
VESSIK_CLMUL_TARGET inline uint32_t fold_tail(__m128i x1, const uint8_t* p, uint64_t length) {
    const __m128i k3k4 = pair128(k128Ahead);
    const __m128i k5 = _mm_set_epi64x(0, kX64);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    for (; length >= 16; p += 16, length -= 16) x1 = fold(x1, k3k4, load(p));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), _mm_srli_si128(x1, 4));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

VESSIK_CLMUL_TARGET uint32_t clmul_fold(uint32_t crc, const uint8_t* p, uint64_t length) {
    const __m128i k1k2 = pair128(k512Ahead);
    const __m128i k3k4 = pair128(k128Ahead);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    length -= 64;
    for (; length >= 64; p += 64, length -= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
    }
    return fold_tail(fold(fold(fold(x1, k3k4, x2), k3k4, x3), k3k4, x4), p, length);
}

// The same fold four lanes at a time in 512-bit registers (AVX-512 with VPCLMULQDQ): four
// accumulators of 64 bytes side by side, each folded 256 bytes ahead (x^(2048±32)); joined by
// 64-byte folds (x^(512±32)); the four lanes of the last one moved 48, 32 and 16 bytes ahead
// (x^(384±32), x^(256±32), x^(128±32)) onto the fourth; then the 128-bit tail as above. Without
// a dependency between the accumulators' multiplications, this runs about four times as fast.
// `length` is at least 256 and a multiple of 16.
#if defined(__GNUC__) || defined(__clang__)
#define VESSIK_WIDE_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))
#else
#define VESSIK_WIDE_TARGET
#endif

VESSIK_WIDE_TARGET inline __m512i fold4(__m512i a, __m512i k, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11),
                                     next, 0x96);  // the three-way XOR
}
VESSIK_WIDE_TARGET inline __m128i shifted(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// A pair in each of the four 128-bit lanes.
VESSIK_WIDE_TARGET inline __m512i pair512(FoldPair k) {
    return _mm512_set_epi64(k.hi, k.lo, k.hi, k.lo, k.hi, k.lo, k.hi, k.lo);
}

VESSIK_WIDE_TARGET uint32_t wide_fold(uint32_t crc, const uint8_t* p, uint64_t length) {
    const __m512i k2048 = pair512(k2048Ahead);
    const __m512i k512 = pair512(k512Ahead);
    const __m128i k384 = pair128(k384Ahead);
    const __m128i k256 = pair128(k256Ahead);
    const __m128i k128 = pair128(k128Ahead);
    __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, crc));
    __m512i x1 = _mm512_loadu_si512(p + 64), x2 = _mm512_loadu_si512(p + 128), x3 = _mm512_loadu_si512(p + 192);
    p += 256;
    length -= 256;
    for (; length >= 256; p += 256, length -= 256) {
        x0 = fold4(x0, k2048, _mm512_loadu_si512(p));
        x1 = fold4(x1, k2048, _mm512_loadu_si512(p + 64));
        x2 = fold4(x2, k2048, _mm512_loadu_si512(p + 128));
        x3 = fold4(x3, k2048, _mm512_loadu_si512(p + 192));
    }
    __m512i x = fold4(fold4(fold4(x0, k512, x1), k512, x2), k512, x3);
    for (; length >= 64; p += 64, length -= 64) x = fold4(x, k512, _mm512_loadu_si512(p));
    const __m128i zero = _mm_setzero_si128();  // the masked extracts need no undefined source
    const __m128i lane0 = _mm512_mask_extracti32x4_epi32(zero, 0xF, x, 0);
    const __m128i lane1 = _mm512_mask_extracti32x4_epi32(zero, 0xF, x, 1);
    const __m128i lane2 = _mm512_mask_extracti32x4_epi32(zero, 0xF, x, 2);
    const __m128i lane3 = _mm512_mask_extracti32x4_epi32(zero, 0xF, x, 3);
    const __m128i lanes = _mm_xor_si128(shifted(lane0, k384), shifted(lane1, k256));
    return fold_tail(_mm_xor_si128(lanes, fold(lane2, k128, lane3)), p, length);
}

// The same fold two lanes at a time in 256-bit registers (AVX2 with VPCLMULQDQ): four accumulators
// of 32 bytes, each folded 128 bytes ahead (x^(1024±32)); joined by 32-byte folds (x^(256±32)); the
// first lane of the last one moved 16 bytes ahead (x^(128±32)) onto the second; then the 128-bit
// tail. `length` is at least 128 and a multiple of 16.
#if defined(__GNUC__) || defined(__clang__)
#define VESSIK_YMM_TARGET __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))
#else
#define VESSIK_YMM_TARGET
#endif

VESSIK_YMM_TARGET inline __m256i fold2(__m256i a, __m256i k, __m256i next) {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(a, k, 0x00), _mm256_clmulepi64_epi128(a, k, 0x11)),
                            next);
}
VESSIK_YMM_TARGET inline __m256i pair256(FoldPair k) { return _mm256_set_epi64x(k.hi, k.lo, k.hi, k.lo); }
VESSIK_YMM_TARGET inline __m256i load256(const uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

VESSIK_YMM_TARGET uint32_t ymm_fold(uint32_t crc, const uint8_t* p, uint64_t length) {
    const __m256i k1024 = pair256(k1024Ahead);
    const __m256i k256 = pair256(k256Ahead);
    __m256i x0 = _mm256_xor_si256(load256(p), _mm256_set_epi64x(0, 0, 0, crc));
    __m256i x1 = load256(p + 32), x2 = load256(p + 64), x3 = load256(p + 96);
    p += 128;
    length -= 128;
    for (; length >= 128; p += 128, length -= 128) {
        x0 = fold2(x0, k1024, load256(p));
        x1 = fold2(x1, k1024, load256(p + 32));
        x2 = fold2(x2, k1024, load256(p + 64));
        x3 = fold2(x3, k1024, load256(p + 96));
    }
    __m256i x = fold2(fold2(fold2(x0, k256, x1), k256, x2), k256, x3);
    for (; length >= 32; p += 32, length -= 32) x = fold2(x, k256, load256(p));
    const __m128i lane0 = _mm256_castsi256_si128(x);
    const __m128i lane1 = _mm256_extracti128_si256(x, 1);
    return fold_tail(fold(lane0, pair128(k128Ahead), lane1), p, length);
}

// CPUID leaf 7 with ECX bit 10 (VPCLMULQDQ) and the given EBX feature bit, on a system that saves
// the registers' state: leaf 1 ECX bit 27 (OSXSAVE), then every bit of `xcr0_mask` set in XCR0.
bool leaf7_available(unsigned ebx_bit, unsigned long long xcr0_mask) {
    unsigned ecx1 = 0, ebx7 = 0, ecx7 = 0;
#if defined(_MSC_VER) && !defined(__clang__)
    int regs[4] = {};
    __cpuid(regs, 0);
    if (regs[0] < 7) return false;
    __cpuid(regs, 1);
    ecx1 = unsigned(regs[2]);
    __cpuidex(regs, 7, 0);
    ebx7 = unsigned(regs[1]);
    ecx7 = unsigned(regs[2]);
#else
    unsigned eax = 0, ebx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7 || !__get_cpuid(1, &eax, &ebx, &ecx1, &edx)) return false;
    unsigned eax7 = 0, edx7 = 0;
    if (!__get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7)) return false;
#endif
    if (!(ecx1 & (1u << 27)) || !(ebx7 & (1u << ebx_bit)) || !(ecx7 & (1u << 10))) return false;
#if defined(_MSC_VER) && !defined(__clang__)
    const unsigned long long xcr0 = _xgetbv(0);
#else
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    const unsigned long long xcr0 = (static_cast<unsigned long long>(hi) << 32) | lo;
#endif
    return (xcr0 & xcr0_mask) == xcr0_mask;
}

// AVX2 (EBX bit 5) with the SSE and AVX state saved.
bool ymm_available() {
    static const bool available = leaf7_available(5, 0x6);
    return available;
}

// AVX-512F (EBX bit 16) with the SSE, AVX, mask and upper-ZMM state saved.
bool wide_available() {
    static const bool available = leaf7_available(16, 0xE6);
    return available;
}

bool s_wide_on = true;  // crc32_set_wide_fold

// CPUID leaf 1, ECX: bit 1 is PCLMULQDQ, bit 19 SSE4.1. Asked directly, so the answer is right even
// for a call made before the compiler's own feature probe has run (a static constructor's).
bool clmul_available() {
    static const bool available = [] {
        unsigned ecx = 0;
#if defined(_MSC_VER) && !defined(__clang__)
        int regs[4] = {};
        __cpuid(regs, 1);
        ecx = unsigned(regs[2]);
#else
        unsigned eax = 0, ebx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
#endif
        return (ecx & (1u << 1)) != 0 && (ecx & (1u << 19)) != 0;
    }();
    return available;
}
#endif

}  // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, uint64_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
#ifdef VESSIK_CRC32_CLMUL
    if (length >= 64 && clmul_available()) {
        const uint64_t whole = length & ~uint64_t(15);
        if (whole >= 256 && s_wide_on && wide_available())
            crc = wide_fold(crc, p, whole);
        else if (whole >= 128 && s_wide_on && ymm_available())
            crc = ymm_fold(crc, p, whole);
        else
            crc = clmul_fold(crc, p, whole);
        p += whole;
        length -= whole;
    }
#endif
    if (length >= kLaneThreshold) {
        const uint64_t lane = length / 3 / 8 * 8;
        const uint8_t* p1 = p + lane;
        const uint8_t* p2 = p1 + lane;
        uint32_t c1 = 0;
        uint32_t c2 = 0;
        for (uint64_t at = 0; at < lane; at += 8) {
            crc = step8(crc, p + at);
            c1 = step8(c1, p1 + at);
            c2 = step8(c2, p2 + at);
        }
        const uint32_t shift = shift_for(lane);
        crc = multiply_mod(shift, multiply_mod(shift, crc) ^ c1) ^ c2;
        p += 3 * lane;
        length -= 3 * lane;
    }
    for (; length >= 8; length -= 8, p += 8) crc = step8(crc, p);
    while (length-- > 0) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFF];
    return crc;
}

extern "C" int crc32_set_wide_fold(int on) {
#ifdef VESSIK_CRC32_CLMUL
    s_wide_on = on != 0;
    return s_wide_on && clmul_available() && (wide_available() || ymm_available()) ? 1 : 0;
#else
    (void)on;
    return 0;
#endif
}

extern "C" uint32_t crc32_compute(const void* data, uint64_t length) {
    return crc32_update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}
