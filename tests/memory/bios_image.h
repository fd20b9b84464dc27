// A BIOS image for tests and benchmarks: `bytes` bytes whose little-endian word i is
// 0xB1050000 + i, written to `path`.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/memory.h"

inline void write_test_bios(const std::filesystem::path& path, size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i + 3 < bytes; i += 4) {
        const uint32_t w = 0xB1050000u + uint32_t(i / 4);
        for (int b = 0; b < 4; ++b) data[i + b] = uint8_t(w >> (8 * b));
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Maps a full-size test BIOS through memory_init; the image file is written to the temporary
// directory under `tag` and this process's id, and removed once mapped.
inline void memory_init_with_test_bios(const char* tag) {
    const auto bios = std::filesystem::temp_directory_path() / (std::string(tag) + std::to_string(getpid()));
    write_test_bios(bios, PSX_BIOS_ROM_SIZE);
    memory_init(bios.c_str());
    std::filesystem::remove(bios);
}
