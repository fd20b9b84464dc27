// hvmod_zip.h — the ZIP central-directory reader and raw DEFLATE decoder of the shared mod library,
// used by its own archive installer and by the mod runtime's. Self-contained (no compression
// library); no state, no exceptions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace holvan::mods {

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

// Appends one entry per central-directory record; every offset and size is checked against the
// archive before use. Each name (without a folder's trailing '/') must pass `safe_name`, and no two
// may be equal. With `refuse_links_and_duplicates`, entries marked as links and names equal after
// ASCII lower-casing are refused too. False with the first problem met in `error` (when not null):
// "not a ZIP archive", "ZIP end record is missing", "too many files (limit 4096)", "ZIP central
// directory is invalid", "ZIP entry record is invalid", "encrypted ZIP entries are not supported",
// "ZIP compression method is not supported", "ZIP entry name is truncated", "unsafe ZIP path:
// <name>", "duplicate ZIP path: <name>", "expanded archive exceeds the size limit".
bool read_zip_directory(const std::vector<std::uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error,
                        bool (*safe_name)(std::string_view), bool refuse_links_and_duplicates);

// Writes every entry below `destination` (created first): folders, and files inflated and checked
// against their CRC-32, each checked to lie inside the archive before it is read. False with the
// first problem met in `error` (when not null); when that is a file that could not be written
// ("cannot extract archive entry: <name>"), the system's error number goes to `write_error` (when
// not null), so that the caller can say why (a full disk, a file too large).
bool extract_zip(const std::vector<std::uint8_t>& archive, const std::vector<ZipEntry>& entries,
                 const std::filesystem::path& destination, std::string* error = nullptr,
                 int* write_error = nullptr);

// Decodes one raw DEFLATE stream of `size` bytes into `out` (replaced), which must come to exactly
// `expected` bytes; the output is reserved once at that size. False for any fault of the stream.
bool inflate_deflate(const std::uint8_t* data, std::size_t size, std::size_t expected, std::vector<std::uint8_t>& out);

}  // namespace holvan::mods
