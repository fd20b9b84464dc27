// cd_sector.cpp — sync pattern and P/Q parity of raw CD-ROM sectors (see cd_sector.h).
//
// The parity is the product code of the CD-ROM standard over GF(2^8) with the field polynomial
// x^8 + x^4 + x^3 + x^2 + 1. The 2340 bytes from the header on are seen as 1170 16-bit words, each
// byte plane coded on its own: 86 P vectors run down the 43 word columns (24 data symbols and two
// parity symbols each), 52 Q vectors run along the diagonals (43 symbols, P parity included).
#include "runtime/devices/cd_sector.h"

#include <array>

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

// One parity family: `major_count` vectors of `minor_count` symbols; vector v starts at byte
// (v / 2) * major_mult + (v % 2) and steps `minor_inc` bytes, wrapping inside the coded area.
void ecc_compute(const uint8_t* src, uint32_t major_count, uint32_t minor_count, uint32_t major_mult,
                 uint32_t minor_inc, uint8_t* dest) {
    const EccTables& t = ecc_tables();
    const uint32_t size = major_count * minor_count;
    for (uint32_t major = 0; major < major_count; ++major) {
        uint32_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minor_count; ++minor) {
            const uint8_t v = src[index];
            index += minor_inc;
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = t.forward[a];
        }
        a = t.backward[t.forward[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = a ^ b;
    }
}

}  // namespace

void cd_sector_ecc_generate(uint8_t* sector) {
    ecc_compute(sector + 0x0C, 86, 24, 2, 86, sector + 0x81C);   // P parity
    ecc_compute(sector + 0x0C, 52, 43, 86, 88, sector + 0x8C8);  // Q parity
}
