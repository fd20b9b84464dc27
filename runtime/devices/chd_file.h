// chd_file.h — the program's own reader of CHD version 5 files ("MComprHD"), the compressed disc
// image format, as the disc image reader needs it: open a file, read its header's hunk size, find
// track metadata by tag and index, decompress one hunk, close.
//
// Supported: version 5 without a parent; uncompressed files; compressed files with the Huffman-coded
// hunk map, whose hunks are stored, self-referencing or compressed with the CD codecs "cdzl" (raw
// deflate), "cdlz" (LZMA), "cdzs" (zstd) and "cdfl" (FLAC), with the sync and ECC bytes those codecs
// leave out rebuilt. Other versions, parent images and other codecs fail `chd_open`.
//
// Everything read from the file is checked before it is used: header fields, map and hunk extents
// inside the file, at most 1,048,576 hunks, bounded metadata chains, decoders that never write past
// one hunk, and the CRC-16 of every hunk the map carries one for. Nothing throws or logs. A file is
// used by one thread at a time; different files are independent.
#pragma once

#include <cstdint>
#include <filesystem>

struct ChdFile;

enum ChdError : int {
    CHD_OK = 0,
    CHD_ERR_NO_MEMORY = 1,
    CHD_ERR_INVALID_PARAMETER = 2,
    CHD_ERR_INVALID_FILE = 3,          // not a CHD, or a header or map that does not hold together
    CHD_ERR_NOT_A_FILE = 4,            // the path is not a regular file
    CHD_ERR_FILE_NOT_FOUND = 5,
    CHD_ERR_READ_ERROR = 6,
    CHD_ERR_UNSUPPORTED_VERSION = 7,
    CHD_ERR_UNSUPPORTED_FORMAT = 8,    // an unknown codec
    CHD_ERR_REQUIRES_PARENT = 9,
    CHD_ERR_HUNK_OUT_OF_RANGE = 10,
    CHD_ERR_DECOMPRESSION_ERROR = 11,  // a codec failed or a hunk's CRC did not match
    CHD_ERR_TRUNCATED = 12,            // the file ends before a header, map, hunk or metadata it names
    CHD_ERR_BAD_MAP = 13,              // the hunk map does not decode or fails its CRC
    CHD_ERR_METADATA_NOT_FOUND = 19,   // no entry with that tag at that index
};

// What an error says about the file, to follow "the CHD image " in a sentence for the player
// ("is cut short: ...", "needs a parent image ..."); a generic text for an unknown code.
const char* chd_error_text(int error);

struct ChdHeader {
    uint32_t version = 0;
    uint32_t compressors[4] = {0, 0, 0, 0};  // four-letter codec tags; 0 for an unused slot
    uint64_t logical_bytes = 0;
    uint64_t map_offset = 0;
    uint64_t meta_offset = 0;
    uint32_t hunk_bytes = 0;
    uint32_t unit_bytes = 0;
    uint32_t hunk_count = 0;
};

constexpr uint32_t chd_tag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}
constexpr uint32_t kChdTagCht2 = chd_tag('C', 'H', 'T', '2');  // 0x43485432, CD track metadata
constexpr uint32_t kChdTagChtr = chd_tag('C', 'H', 'T', 'R');  // 0x43485452, older CD track metadata
constexpr uint32_t kChdCdFrameBytes = 2448;                      // 2352-byte sector + 96 subcode bytes
constexpr uint32_t kChdMaxHunkBytes = 0x1000000;
constexpr uint32_t kChdMaxHunks = 1048576;

// Opens and checks the file; CHD_OK and the file in `*out`, or an error and null.
int chd_open(const std::filesystem::path& path, ChdFile** out);
// The checked header of an open file; null for a null file.
const ChdHeader* chd_get_header(const ChdFile* file);
// The `index`-th metadata entry with `tag` (from 0): copies up to `out_len` bytes into `out` and
// stores the entry's full length in `*result_len` (when not null). CHD_ERR_METADATA_NOT_FOUND past
// the last such entry.
int chd_get_metadata(ChdFile* file, uint32_t tag, uint32_t index, void* out, uint32_t out_len, uint32_t* result_len);
// Decompresses hunk `hunk` into `buf`, which holds the header's hunk_bytes bytes.
int chd_read(ChdFile* file, uint32_t hunk, uint8_t* buf);
// Closes the file and releases everything; null is ignored.
void chd_close(ChdFile* file);

// CRC-16 (polynomial 0x1021, initial value 0xFFFF, not reflected) that CHD maps and hunks carry.
uint16_t chd_crc16(const uint8_t* data, uint64_t length);
