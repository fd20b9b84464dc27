// bios_test_images.h — fake 512 KiB BIOS images and test backends for the BIOS resolution tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psx_bios_backend.h"
#include "runtime/state/crc32.h"

constexpr uint32_t kBiosSize = 524288;

// A 512 KiB image of a pattern `seed` varies.
inline std::vector<uint8_t> fake_bios(uint32_t seed) {
    std::vector<uint8_t> b(kBiosSize);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 2654435761u + seed) >> 13);
    return b;
}

// Sets the last four bytes of `b` so that its CRC-32 becomes `target` (the CRC-32 is linear, so
// four bytes can steer it to any value).
inline void forge_crc_tail(std::vector<uint8_t>& b, uint32_t target) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
        table[i] = c;
    }
    const uint32_t before = crc32_update(0xFFFFFFFFu, b.data(), b.size() - 4);
    uint32_t reg = ~target;
    for (int step = 0; step < 4; ++step) {
        uint32_t k = 0;
        while ((table[k] >> 24) != (reg >> 24)) ++k;
        reg = ((reg ^ table[k]) << 8) | k;
    }
    // `reg` is now the register the four bytes must turn `before` into, byte by byte.
    for (int i = 0; i < 4; ++i) {
        b[b.size() - 4 + size_t(i)] = uint8_t((reg ^ before) >> (8 * i));
    }
}

// The image with its last four bytes chosen so that its CRC-32 is `target`.
inline std::vector<uint8_t> bios_with_crc(uint32_t seed, uint32_t target) {
    std::vector<uint8_t> b = fake_bios(seed);
    forge_crc_tail(b, target);
    return b;
}

// A retail backend (no code) for an image.
struct TestBackend {
    PsxBiosImage image{};
    PsxBiosBackend backend{};
    TestBackend(const std::vector<uint8_t>& bytes, const char* label) {
        image.size = uint32_t(bytes.size());
        image.crc32 = crc32_compute(bytes.data(), bytes.size());
        image.image_id = label;
        image.bundled = 0;
        backend.image = &image;
    }
};
