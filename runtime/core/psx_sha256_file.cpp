// psx_sha256_file.cpp — the SHA-256 of a file: through the host's provider, falling back to the
// program's own SHA-256 when the provider fails. See psx_sha256_file.h.
#include "runtime/core/psx_sha256_file.h"

#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "runtime/state/host_sha256.h"
#include "runtime/state/psx_sha256.h"

namespace {

constexpr size_t kChunk = 1 << 20;

// Feeds the provider; false when any provider step fails or the read ends in an error.
bool hash_with_provider(std::ifstream& in, std::vector<char>& buf, uint8_t out[32]) {
    const VessikV4::HostSha256& api = VessikV4::HostSha256::api();
    if (!api.usable()) return false;
    VessikV4::HostSha256Hash* hash = nullptr;
    if (api.create_hash(&hash) < 0) return false;
    bool ok = true;
    while (ok && in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        // The last, short read sets both eof and fail yet still delivers bytes, so the count is
        // used before the loop tests the stream again. An empty file hashes zero bytes and still
        // succeeds.
        const std::streamsize got = in.gcount();
        if (got > 0 && api.hash_data(hash, buf.data(), uint64_t(got)) < 0) ok = false;
    }
    if (ok && (in.bad() || !in.eof())) ok = false;
    if (ok && api.finish_hash(hash, out) < 0) ok = false;
    // Reached on every path once the hash was created, so a failed step does not leak it.
    api.destroy_hash(hash);
    return ok;
}

PsxFileHashResult hash_portable(std::ifstream& in, std::vector<char>& buf, uint8_t out[32]) {
    // Tested before clear(), which would erase the record of a real read error.
    if (in.bad()) return PSX_FILE_HASH_READ_FAILED;
    // A provider pass that reached the end leaves the fail bit set, and seekg would fail with it.
    // The rewind makes the fallback hash the whole file from byte 0.
    in.clear();
    in.seekg(0);
    if (!in) return PSX_FILE_HASH_READ_FAILED;
    hvmod_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) psx_sha256_update(&ctx, buf.data(), uint64_t(got));
    }
    if (in.bad() || !in.eof()) return PSX_FILE_HASH_READ_FAILED;
    psx_sha256_final(&ctx, out);
    return PSX_FILE_HASH_OK;
}

}  // namespace

PsxFileHashResult psx_sha256_file(const std::filesystem::path& path, uint8_t out[32]) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || ec) return PSX_FILE_HASH_NOT_A_FILE;
    std::vector<char> stream_buf(kChunk);
    std::ifstream in;
    // The buffer is installed before open, since a library may ignore it afterwards. It is
    // declared ahead of the stream so that it is destroyed after it.
    in.rdbuf()->pubsetbuf(stream_buf.data(), std::streamsize(stream_buf.size()));
    in.open(path, std::ios::binary);
    if (!in.is_open()) return PSX_FILE_HASH_NOT_A_FILE;
    std::vector<char> buf(kChunk);
    if (hash_with_provider(in, buf, out)) return PSX_FILE_HASH_OK;
    return hash_portable(in, buf, out);
}
