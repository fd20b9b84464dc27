// psx_sha256_file.h — the SHA-256 of a file.
//
// Used for the running executable's identity, the disc content hash and the regional profile
// identification. Keeps no state; may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>

enum PsxFileHashResult : int {
    PSX_FILE_HASH_OK = 0,
    PSX_FILE_HASH_NOT_A_FILE = 1,  // not a regular file, or cannot be opened
    PSX_FILE_HASH_READ_FAILED = 2,
};

PsxFileHashResult psx_sha256_file(const std::filesystem::path& path, uint8_t out[32]);
