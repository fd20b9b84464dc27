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

// Builds the inputs of the package runtime tests: folders that go away with the test, manifest
// text, and ZIP archives put together byte by byte in memory. Text from manifest(), usually with
// kFeature as its body, reaches the disk through write_file, or becomes a ZipItem's data that
// make_zip packs and write_bytes stores. The fields of ZipItem let an archive state a size or
// checksum that its data contradicts. kRom is the hash that manifest() names as its target, and
// kOtherRom is one that differs from it.
inline const std::string kRom(64, 'a');
inline const std::string kOtherRom(64, 'b');

// A fresh folder per test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        // The counter keeps several folders of one test apart and the random number those of
        // separate processes. Outside a running test the info pointer is null, hence the "x".
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("vessik_pkg_" + std::string(info ? info->name() : "x") + "_" + std::to_string(std::random_device{}()) + "_" +
                 std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        // A destructor must not throw, so this takes the overload that reports through an error
        // code; a folder that cannot be removed simply stays.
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

// A missing file reads as an empty string, just like an empty one.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The header and one target for game "game" on kRom, then `body`.
inline std::string manifest(const std::string& id, const std::string& version, const std::string& body) {
    // The body follows the open [[target]] table, so keys at its start belong to that target until
    // it opens a table of its own.
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Test " + id +
           "\"\n\n[[target]]\ngame_id = \"game\"\nrom_sha256 = \"" + kRom + "\"\n" + body;
}

inline const std::string kFeature = "[[feature]]\nid = \"main\"\nname = \"Main\"\n";

}  // namespace package_test

#include <cstdint>
#include <vector>

#include <zlib.h>

namespace package_test {

// One entry of a ZIP built by ZipWriter.
struct ZipItem {
    std::string name;
    std::string data;
    bool deflate = false;
    uint32_t attributes = 0;       // external attributes of the central record
    // Any negative value means the real size, so 0 can itself be declared. The payload does not
    // change.
    int64_t declared_size = -1;    // uncompressed size to declare instead of the real one
    bool bad_crc = false;
};

// Window bits of -15 give a bare deflate stream without zlib header or trailer, as ZIP expects. A
// single Z_FINISH call is enough because deflateBound sizes the output for the worst case.
inline std::string raw_deflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A ZIP archive in memory: local headers, central directory, end record and a comment.
inline std::vector<uint8_t> make_zip(const std::vector<ZipItem>& items, size_t comment = 0) {
    std::vector<uint8_t> out, central;
    // ZIP numbers are little-endian: 0x04034b50 goes out as 50 4b 03 04.
    auto put16 = [](std::vector<uint8_t>& b, uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](std::vector<uint8_t>& b, uint32_t v) {
        put16(b, v & 0xFFFF);
        put16(b, v >> 16);
    };
    for (const ZipItem& it : items) {
        const std::string payload = it.deflate ? raw_deflate(it.data) : it.data;
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(it.data.data()),
                                                   static_cast<uInt>(it.data.size())));
        if (it.bad_crc) crc ^= 1;
        const uint32_t size = it.declared_size >= 0 ? static_cast<uint32_t>(it.declared_size)
                                                    : static_cast<uint32_t>(it.data.size());
        // Taken before the header is appended. A stored item "a" holding "xyz" takes 30 + 1 + 3
        // bytes, so the next offset is 34.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        put32(out, 0x04034b50);
        // These 22 zero bytes cover everything from the version to the sizes, so method, checksum
        // and sizes stand only in the central directory.
        for (int i = 0; i < 11; ++i) put16(out, 0);
        put16(out, static_cast<uint32_t>(it.name.size()));
        put16(out, 0);
        out.insert(out.end(), it.name.begin(), it.name.end());
        out.insert(out.end(), payload.begin(), payload.end());
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, it.deflate ? 8 : 0);
        put32(central, 0);
        put32(central, crc);
        // The compressed size stays true even when the declared size does not.
        put32(central, static_cast<uint32_t>(payload.size()));
        put32(central, size);
        put16(central, static_cast<uint32_t>(it.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, it.attributes);
        put32(central, offset);
        central.insert(central.end(), it.name.begin(), it.name.end());
    }
    const uint32_t dir_offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(items.size()));
    put16(out, static_cast<uint32_t>(items.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, dir_offset);
    // The field holds 16 bits but the comment is written in full: 70000 bytes are declared as
    // 65535 and leave 4465 behind the archive's stated end.
    put16(out, static_cast<uint32_t>(comment > 0xFFFF ? 0xFFFF : comment));
    out.insert(out.end(), comment, 'c');
    return out;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace package_test
