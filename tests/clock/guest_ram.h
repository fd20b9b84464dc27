// guest_ram.h — a small RAM image for the load-timing tests: installed as the RAM the direct load
// paths read, and reachable through CPUState bus callbacks.
#pragma once

#include <cstdint>
#include <cstring>

#include "psx_cpu.h"
#include "runtime/core/psx_cycles_neighbours.h"

namespace clock_test {

inline uint8_t g_test_ram[0x200000];

inline uint32_t test_read_word(uint32_t a) {
    uint32_t v;
    std::memcpy(&v, g_test_ram + (a & 0x1FFFFC), 4);
    return v;
}
inline void test_write_word(uint32_t a, uint32_t v) { std::memcpy(g_test_ram + (a & 0x1FFFFC), &v, 4); }

// Points the direct RAM paths at the test image and the context's word callbacks at it.
inline void use_test_ram(CPUState& ctx) {
    g_psx_ram = g_test_ram;
    g_psx_ram_mask = 0x1FFFFF;
    ctx.read_word = test_read_word;
    ctx.write_word = test_write_word;
}

}  // namespace clock_test
