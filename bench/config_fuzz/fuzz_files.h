// fuzz_files.h — the folder of one fuzzing process and the pieces of an input, for the fuzz targets
// of the player's files. Every target writes its input into files there and reads them back through
// the code under test, as start-up would.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_files {

// A folder of this process, made once.
inline const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        const auto d = std::filesystem::temp_directory_path() / ("vessik-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline std::filesystem::path write(const std::string& name, std::string_view text) {
    const std::filesystem::path p = folder() / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
    return p;
}

inline std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The input cut at its first `count - 1` NUL bytes into `count` texts (missing ones empty).
inline std::vector<std::string> pieces(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> out(count);
    size_t at = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && at + 1 < count) {
            ++at;
            continue;
        }
        out[at] += char(data[i]);
    }
    return out;
}

}  // namespace fuzz_files
