// cd_sector.cpp — sync pattern and P/Q parity of raw CD-ROM sectors (see cd_sector.h).
//
// The parity is the product code of the CD-ROM standard over GF(2^8) with the field polynomial
// x^8 + x^4 + x^3 + x^2 + 1. The 2340 bytes from the header on are seen as 1170 16-bit words, each
// byte plane coded on its own: 86 P vectors run down the 43 word columns (24 data symbols and two
// parity symbols each), 52 Q vectors run along the diagonals (43 symbols, P parity included).
#include "runtime/devices/cd_sector.h"

#include <array>
#include <cstring>

const uint8_t kCdSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

struct EccTables {
    std::array<uint8_t, 256> forward{};   // multiplication by alpha
    std::array<uint8_t, 256> backward{};  // division by (alpha + 1)
    EccTables() {
        for (int i = 0; i < 256; ++i) {
            const int f = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            forward[i] = static_cast<uint8_t>(f);
            backward[i ^ f] = static_cast<uint8_t>(i);
        }
    }
};

const EccTables& ecc_tables() {
    static const EccTables tables;
    return tables;
}

// Multiplication by alpha of eight field elements at once, one per byte.
inline uint64_t times_alpha8(uint64_t v) {
    const uint64_t top = v & 0x8080808080808080ull;
    return ((v & 0x7F7F7F7F7F7F7F7Full) << 1) ^ ((top >> 7) * 0x1D);
}

// One parity family laid out as `minor_count` rows of `major_count` symbols (each row padded to
// `stride` bytes, a multiple of 8): every column is one vector, coded eight columns at a time.
void ecc_rows(const uint8_t* rows, uint32_t stride, uint32_t minor_count, uint32_t major_count, uint8_t* dest) {
    const EccTables& t = ecc_tables();
    uint64_t a[12] = {}, b[12] = {};
    const uint32_t words = stride / 8;
    for (uint32_t m = 0; m < minor_count; ++m) {
        for (uint32_t w = 0; w < words; ++w) {
            uint64_t v;
            std::memcpy(&v, rows + m * stride + 8 * w, 8);
            a[w] = times_alpha8(a[w] ^ v);
            b[w] ^= v;
        }
    }
    uint8_t as[96], bs[96];
    std::memcpy(as, a, sizeof as);
    std::memcpy(bs, b, sizeof bs);
    for (uint32_t major = 0; major < major_count; ++major) {
        const uint8_t r = t.backward[t.forward[as[major]] ^ bs[major]];
        dest[major] = r;
        dest[major + major_count] = r ^ bs[major];
    }
}

}  // namespace

void cd_sector_ecc_generate(uint8_t* sector) {
    const uint8_t* src = sector + 0x0C;
    // P: vector v (86 of them) takes byte v of each of 24 rows of 86 bytes.
    uint8_t p_rows[24 * 88] = {};
    for (uint32_t m = 0; m < 24; ++m) std::memcpy(p_rows + m * 88, src + m * 86, 86);
    ecc_rows(p_rows, 88, 24, 86, sector + 0x81C);
    // Q: vector 2k + plane runs along a diagonal, from byte 86k + plane stepping 88 bytes, wrapping
    // inside the 2236 bytes it covers (the P parity included).
    uint8_t q_rows[43 * 56] = {};
    for (uint32_t m = 0; m < 43; ++m) {
        for (uint32_t k = 0; k < 26; ++k) {
            const uint32_t at = (86 * k + 88 * m) % 2236;
            q_rows[m * 56 + 2 * k] = src[at];
            q_rows[m * 56 + 2 * k + 1] = src[at + 1];
        }
    }
    ecc_rows(q_rows, 56, 43, 52, sector + 0x8C8);
}

uint32_t cd_sector_edc(const uint8_t* data, size_t n) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t e = i;
            for (int b = 0; b < 8; ++b) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            t[i] = e;
        }
        return t;
    }();
    uint32_t edc = 0;
    for (size_t i = 0; i < n; ++i) edc = (edc >> 8) ^ table[(edc ^ data[i]) & 0xFF];
    return edc;
}
