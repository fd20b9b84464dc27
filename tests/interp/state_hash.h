// A 64-bit FNV-1a hash of a stretch of memory, for tests that compare a run's RAM, bitmaps or tags
// between two ways of running it.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint64_t fnv(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
