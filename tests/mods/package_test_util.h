// package_test_util.h — scratch folders, files and a small manifest for the package runtime tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "libs/mod/hvmod.h"
#include "libs/mod/hvmod_package.h"

namespace package_test {

inline const std::string kRom(64, 'a');
inline const std::string kOtherRom(64, 'b');

// A fresh folder per test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("vessik_pkg_" + std::string(info ? info->name() : "x") + "_" + std::to_string(std::random_device{}()) + "_" +
                 std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The header and one target for game "game" on kRom, then `body`.
inline std::string manifest(const std::string& id, const std::string& version, const std::string& body) {
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Test " + id +
           "\"\n\n[[target]]\ngame_id = \"game\"\nrom_sha256 = \"" + kRom + "\"\n" + body;
}

inline const std::string kFeature = "[[feature]]\nid = \"main\"\nname = \"Main\"\n";

}  // namespace package_test
