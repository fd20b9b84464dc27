// CRC-32 by slicing eight bytes at a time. The tables are computed at compile time, so they are
// complete before any call reads them, on any thread.
#include "runtime/state/crc32.h"

#include <array>
#include <cstring>

namespace {

using Table = std::array<uint32_t, 256>;

constexpr Table make_basic() {
    Table t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t c = v;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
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

}  // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, uint64_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length >= 8) {
        uint32_t lo;
        uint32_t hi;
        std::memcpy(&lo, p, 4);  // little-endian host: byte 0 in the low bits
        std::memcpy(&hi, p + 4, 4);
        // The upper four bytes do not depend on the register: their lookups run ahead of it.
        const uint32_t upper = s_table8[3][hi & 0xFF] ^ s_table8[2][(hi >> 8) & 0xFF] ^
                               s_table8[1][(hi >> 16) & 0xFF] ^ s_table8[0][hi >> 24];
        lo ^= crc;
        crc = upper ^ (s_table8[7][lo & 0xFF] ^ s_table8[6][(lo >> 8) & 0xFF]) ^
              (s_table8[5][(lo >> 16) & 0xFF] ^ s_table8[4][lo >> 24]);
        p += 8;
        length -= 8;
    }
    while (length-- > 0) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFF];
    return crc;
}

extern "C" uint32_t crc32_compute(const void* data, uint64_t length) {
    return crc32_update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}
