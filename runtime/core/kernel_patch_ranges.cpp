// kernel_patch_ranges.cpp — kernel body comparison that skips the patch ranges.
#include "runtime/core/kernel_patch_ranges.h"

#include <algorithm>
#include <cstring>

extern "C" {

int psx_kernel_patch_cmp(const PsxBiosPatchRange* ranges, uint32_t count, const uint8_t* ram,
                         const uint8_t* rom, uint32_t lo, uint32_t rom_off, uint32_t start, uint32_t end,
                         uint64_t* skips) {
    auto differs = [&](uint32_t a, uint32_t b) {
        return std::memcmp(ram + a, rom + rom_off + (a - lo), b - a) != 0;
    };
    // `x` is the first byte not yet compared, or skipped, as the walk moves up.
    uint32_t x = start;
    for (uint32_t i = 0; ranges && i < count; ++i) {
        const PsxBiosPatchRange& r = ranges[i];
        if (r.end <= x) continue;
        // The ranges must ascend by address, because the walk stops at the first one that starts
        // at or past `end`.
        if (r.start >= end) break;
        if (r.start > x && differs(x, r.start)) return 1;
        if (skips) ++*skips;
        // With [0x100, 0x200) and a range 0x180 to 0x240, the bytes 0x100 to 0x17F are compared,
        // `x` is clipped to 0x200 and the result is equal.
        x = std::min(r.end, end);
        if (x >= end) return 0;
    }
    return x < end && differs(x, end) ? 1 : 0;
}

int psx_kernel_patch_ends_at(const PsxBiosPatchRange* ranges, uint32_t count, uint32_t address) {
    for (uint32_t i = 0; ranges && i < count; ++i)
        if (ranges[i].end == address) return 1;
    return 0;
}

}  // extern "C"
