// Hex text of a digest, for comparing against published test vectors.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string hex(const uint8_t* bytes, size_t n = 32) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}
