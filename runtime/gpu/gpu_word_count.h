// gpu_word_count.h — the GP0 length table: the words of each command, the first included (-1 a
// polyline, ended by its terminator; 0 an unknown command). A header of its own so that code kept
// apart from the GPU's objects (the widescreen taggers that compiled game code calls) reads it too.
#pragma once

#include <cstdint>

namespace gpu_words {

inline constexpr int8_t kPolyline = -1;

// Words of each command, the first included: -1 polyline, 0 unknown.
inline constexpr auto kWordCount = [] {
    struct Table {
        int8_t n[256];
    } t{};
    auto set = [&t](int lo, int hi, int n) {
        for (int b = lo; b <= hi; ++b) t.n[b] = int8_t(n);
    };
    set(0x00, 0x01, 1);
    set(0x02, 0x02, 3);
    set(0x03, 0x1F, 1);
    set(0x20, 0x23, 4);
    set(0x24, 0x27, 7);
    set(0x28, 0x2B, 5);
    set(0x2C, 0x2F, 9);
    set(0x30, 0x33, 6);
    set(0x34, 0x37, 9);
    set(0x38, 0x3B, 8);
    set(0x3C, 0x3F, 12);
    set(0x40, 0x47, 3);
    set(0x48, 0x4F, kPolyline);
    set(0x50, 0x57, 4);
    set(0x58, 0x5F, kPolyline);
    set(0x60, 0x63, 3);
    set(0x64, 0x67, 4);
    set(0x68, 0x6B, 2);
    set(0x6C, 0x6F, 3);
    set(0x70, 0x73, 2);
    set(0x74, 0x77, 3);
    set(0x78, 0x7B, 2);
    set(0x7C, 0x7F, 3);
    set(0x80, 0x9F, 4);
    set(0xA0, 0xBF, 3);
    set(0xC0, 0xDF, 3);
    set(0xE0, 0xEF, 1);
    set(0xFF, 0xFF, 1);
    return t;
}();

}  // namespace gpu_words

inline int gpu_word_count(uint32_t byte) { return gpu_words::kWordCount.n[byte & 0xFF]; }
