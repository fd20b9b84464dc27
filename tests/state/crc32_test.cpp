#include "runtime/state/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The raw register one bit at a time, straight from the polynomial.
uint32_t bitwise_register(uint32_t c, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
    }
    return c;
}

uint32_t bitwise_crc(const uint8_t* p, size_t n) { return ~bitwise_register(0xFFFFFFFFu, p, n); }

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 0x12345678;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

}  // namespace

TEST(Crc32, StandardCheckValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases) EXPECT_EQ(crc32_compute(c.text, std::strlen(c.text)), c.crc) << c.text;
    EXPECT_EQ(crc32_update(0xDEADBEEFu, nullptr, 0), 0xDEADBEEFu);
}

TEST(Crc32, SlicedAgreesWithBitwiseAtEveryLengthOffsetAndSplit) {
    const std::vector<uint8_t> data = pattern(4096 + 64);
    for (size_t offset = 0; offset < 8; ++offset) {  // unaligned starts
        for (size_t len = 0; len <= 40; ++len) {
            const uint8_t* p = data.data() + offset;
            const uint32_t want = bitwise_crc(p, len);
            ASSERT_EQ(crc32_compute(p, len), want) << "offset " << offset << " len " << len;
            for (size_t split = 0; split <= len; ++split) {
                uint32_t reg = crc32_update(0xFFFFFFFFu, p, split);
                reg = crc32_update(reg, p + split, len - split);
                ASSERT_EQ(reg ^ 0xFFFFFFFFu, want) << "len " << len << " split " << split;
            }
        }
    }
    for (size_t len : {4096u + 1u, 4096u + 7u, 4096u + 63u})
        EXPECT_EQ(crc32_compute(data.data(), len), bitwise_crc(data.data(), len));
}

TEST(Crc32, AnySeedIsARawRegister) {
    // A raw register: no inversion in or out, so seed 0 over zero bytes stays 0 and other seeds
    // follow the bitwise recurrence, over short buffers and long ones (which run in lanes).
    const std::vector<uint8_t> data = pattern(70000);
    for (uint32_t seed : {0u, 1u, 0x80000000u, 0x5A5A5A5Au, 0xFFFFFFFFu}) {
        for (size_t len : {63u, 64u, 65u, 79u, 80u, 100u, 127u, 128u, 2047u, 2048u, 2049u, 2071u, 3000u, 65536u, 69999u}) {
            EXPECT_EQ(crc32_update(seed, data.data(), len), bitwise_register(seed, data.data(), len))
                << "seed " << seed << " len " << len;
        }
    }
    const std::vector<uint8_t> zeros(5000, 0);
    EXPECT_EQ(crc32_update(0, zeros.data(), zeros.size()), 0u);
}

TEST(Crc32, EqualsZlibAtUnalignedStartsAndOddLengths) {
    // Buffers of 64 bytes and more take the carry-less path where the processor has it, those of
    // 256 and more its 512-bit form and those of 128 and more (of 128 to 255 beside the 512-bit
    // form) its 256-bit form where it has those (each fold in turn); the starts cover every 16-byte
    // misalignment and the lengths every remainder left to the 256-bit, 128-bit and byte tails.
    const std::vector<uint8_t> data = pattern(8192 + 64);
    for (int wide : {1, 0}) {
        if (crc32_set_wide_fold(wide) != wide) std::printf("(no 256- or 512-bit fold on this processor)\n");
        for (size_t offset = 0; offset < 64; offset += offset < 16 ? 1 : 13) {
            for (size_t len : {64u, 65u, 71u, 79u, 95u, 111u, 127u, 128u, 129u, 160u, 175u, 191u, 255u, 256u, 271u, 319u, 511u, 512u,
                               767u, 1001u, 4099u, 8191u}) {
                const uint8_t* p = data.data() + offset;
                const uLong want = crc32(crc32(0L, Z_NULL, 0), p, uInt(len));
                ASSERT_EQ(crc32_compute(p, len), uint32_t(want)) << "wide " << wide << " offset " << offset << " len " << len;
            }
        }
    }
    crc32_set_wide_fold(1);
}

// The wider folds are taken exactly where the processor and the system offer them: a probe that
// reads the wrong feature bit or state mask would leave them unused (or fault) without changing a
// single sum. The compiler's runtime answers the same questions on its own.
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
TEST(Crc32, WideFoldFollowsTheProcessor) {
    const bool clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    const bool vpclmul = __builtin_cpu_supports("vpclmulqdq");
    const bool wide = __builtin_cpu_supports("avx512f") && vpclmul;
    const bool ymm = __builtin_cpu_supports("avx2") && vpclmul;
    EXPECT_EQ(crc32_set_wide_fold(1), clmul && (wide || ymm) ? 1 : 0)
        << "avx512f " << wide << ", avx2 " << ymm << ", pclmul " << clmul;
    EXPECT_EQ(crc32_set_wide_fold(0), 0);
    crc32_set_wide_fold(1);
}
#endif

TEST(Crc32, LongBuffersSplitAnywhere) {
    const std::vector<uint8_t> data = pattern(20000);
    const uint32_t want = bitwise_crc(data.data(), data.size());
    for (size_t split : {0u, 1u, 7u, 2047u, 2048u, 6667u, 10000u, 17953u, 19999u, 20000u}) {
        uint32_t reg = crc32_update(0xFFFFFFFFu, data.data(), split);
        reg = crc32_update(reg, data.data() + split, data.size() - split);
        EXPECT_EQ(reg ^ 0xFFFFFFFFu, want) << "split " << split;
    }
}
