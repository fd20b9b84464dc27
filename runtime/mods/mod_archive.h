// The ZIP reader and raw DEFLATE decoder of the mod archive installer, offered to the installer,
// its tests, the fuzz target and the benchmark. Self-contained (no compression library); no state,
// no exceptions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VessikV4 {

// One central-directory record of a ZIP archive.
struct ZipEntry {
    std::string name; // backslashes turned into '/'; a directory keeps its trailing '/'
    std::uint16_t method = 0; // 0 stored, 8 deflate
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint32_t local_header_offset = 0;
    bool directory = false;
};

// At most this many entries and this many expanded bytes in one archive.
inline constexpr std::uint32_t kZipMaxEntries = 4096;
inline constexpr std::uint64_t kZipMaxExpanded = 268435456;

// Appends one entry per central-directory record. False with one fixed text in `error` (when not
// null): "not a ZIP archive", "ZIP end record is missing", "ZIP central directory is invalid", "ZIP
// entry record is invalid", "encrypted ZIP entries are not supported", "ZIP compression method is
// not supported", "ZIP entry name is truncated", "unsafe ZIP path: <name>", "expanded archive
// exceeds the size limit".
bool parse_zip(const std::vector<std::uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error = nullptr);

// Decodes one raw DEFLATE stream of `size` bytes into `out` (replaced), which must come to exactly
// `expected` bytes; the output is reserved once at that size. False for any fault of the stream.
bool inflate_deflate(const std::uint8_t* data, std::size_t size, std::size_t expected, std::vector<std::uint8_t>& out);

} // namespace VessikV4
