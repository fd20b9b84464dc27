// vessik_byte_order.h — little- and big-endian integers at unaligned byte addresses.
//
// The one place the program turns stored bytes into integers and back: machine-state sections,
// save-state and replay files, netplay snapshots and the packages they carry are little-endian
// whatever the host's order. `vessik_le32(p)` reads, `vessik_put_le32(p, v)` writes; the `be`
// forms serve the few big-endian formats (CHD, STUN, PNG). `vessik_le32s` / `vessik_put_le32s` move
// whole arrays, as one copy on a little-endian host; `vessik_append_le32(out, v)` (and
// its `be` forms) adds to a byte vector. No state; any module, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline constexpr bool kVessikHostLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline uint16_t vessik_le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t vessik_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t vessik_le64(const uint8_t* p) { return uint64_t(vessik_le32(p)) | uint64_t(vessik_le32(p + 4)) << 32; }

inline void vessik_put_le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void vessik_put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void vessik_put_le64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline uint16_t vessik_be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t vessik_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t vessik_be64(const uint8_t* p) { return uint64_t(vessik_be32(p)) << 32 | vessik_be32(p + 4); }
inline void vessik_put_be16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void vessik_put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// `n` words between host order and little-endian bytes.
inline void vessik_le32s(uint32_t* out, const uint8_t* in, size_t n) {
    if constexpr (kVessikHostLittleEndian) {
        if (n) std::memcpy(out, in, 4 * n);
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = vessik_le32(in + 4 * i);
    }
}
inline void vessik_put_le32s(uint8_t* out, const uint32_t* in, size_t n) {
    if constexpr (kVessikHostLittleEndian) {
        if (n) std::memcpy(out, in, 4 * n);
    } else {
        for (size_t i = 0; i < n; ++i) vessik_put_le32(out + 4 * i, in[i]);
    }
}

// Little-endian integers added at the end of a byte vector.
inline void vessik_append_le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void vessik_append_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void vessik_append_le64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Big-endian integers at the end of a byte vector (PNG chunk lengths and checksums, STUN fields).
inline void vessik_append_be16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void vessik_append_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (24 - 8 * i)));
}
