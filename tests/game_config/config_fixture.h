// Small fixtures for the configuration tests: a temporary folder that is its own project root,
// the text of the exception a call throws, TOML from text and a synthetic PS-X EXE image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <toml.hpp>

#include "tests/support/test_files.h"

namespace config_test {

// A fresh folder below the system's temporary folder, removed at the end of the test. It holds
// the licence marker, so that it is the project root of every file inside it.
class TempProject : public TempDir {
public:
    TempProject() : TempDir("vessik-config") { write("licenses/vessik-LICENSE", "licence\n"); }
    const std::filesystem::path& root() const { return path(); }
};

// The text of the exception `fn` throws, or "<no error>".
template <typename Fn>
std::string error_of(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

inline toml::value parse_toml(const std::string& text) {
    std::istringstream in(text);
    return toml::parse(in, "test.toml");
}

// Replaces every "$F" in `text` with `file`.
inline std::string with_file(std::string text, const std::string& file) {
    for (size_t at = text.find("$F"); at != std::string::npos; at = text.find("$F", at + file.size())) {
        text.replace(at, 2, file);
    }
    return text;
}

// A PS-X EXE image: the header words given, `text_size` bytes of program (all zero unless set).
struct ExeImage {
    uint32_t pc = 0x80010000;
    uint32_t load = 0x80010000;
    uint32_t text_size = 0x800;
    uint32_t bss = 0;
    uint32_t bss_size = 0;
    uint32_t stack_addr = 0;  // 0x30
    uint32_t initial_sp = 0;  // 0x38
    size_t payload_bytes = SIZE_MAX; // defaults to text_size
    std::string magic = "PS-X EXE";

    std::vector<uint8_t> bytes() const {
        const size_t payload = payload_bytes == SIZE_MAX ? text_size : payload_bytes;
        std::vector<uint8_t> out(2048 + payload, 0);
        std::copy_n(magic.begin(), std::min<size_t>(magic.size(), 8), out.begin());
        auto put = [&](size_t off, uint32_t v) {
            for (int i = 0; i < 4; ++i) out[off + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put(0x10, pc);
        put(0x18, load);
        put(0x1C, text_size);
        put(0x28, bss);
        put(0x2C, bss_size);
        put(0x30, stack_addr);
        put(0x38, initial_sp);
        return out;
    }
};

} // namespace config_test
