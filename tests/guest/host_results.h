// host_results.h — what the compiled C guest programs (tests/guest/programs/*.c) return, worked out
// on the host with the same arithmetic, so that every way of running them is checked against an
// answer of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace guest_test {

// sort_checksum.c: 512 pseudo-random words, sorted, folded into a checksum.
inline uint32_t host_sort_checksum() {
    std::vector<uint32_t> buf(512);
    uint32_t state = 0x2545F491u;
    for (uint32_t& v : buf) {
        state = state * 1103515245u + 12345u;
        v = state ^ (state >> 16);
    }
    std::sort(buf.begin(), buf.end());
    uint32_t sum = 0;
    for (uint32_t v : buf) {
        sum = ((sum << 5) | (sum >> 27)) ^ v;
        sum += (v >> 16) * 3u;
        sum -= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v >> 16)));
        if (static_cast<int32_t>(v) < 0) sum ^= 0x9E3779B9u;
    }
    return sum;
}

// busy_loop.c with `rounds` rounds over a 64-word table.
inline uint32_t host_busy_loop(uint32_t rounds) {
    uint32_t table[64] = {};
    uint32_t acc = 1;
    for (uint32_t r = 0; r < rounds; ++r) {
        for (uint32_t i = 0; i < 64; ++i) {
            const uint32_t v = table[i] + acc;
            acc = (acc << 3) ^ (v >> 5) ^ i;
            table[i] = v * 33u;
        }
    }
    return acc;
}

}  // namespace guest_test
