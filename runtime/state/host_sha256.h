// host_sha256.h — the process-wide SHA-256 provider of the host.
//
// `VessikV4::HostSha256::api()` hands out one provider record for the whole process, set up on the
// first call (thread-safe). Where the host system offers a SHA-256 service (Windows CNG) the record
// drives it; here there is none, and the provider hashes with the program's own SHA-256 (psx_sha256),
// so it is always usable. Callers check `usable()`, then create a hash object, feed it, finish it
// into 32 bytes and destroy it; they fall back to psx_sha256_compute when the provider is not usable
// or a call fails (status below 0). Both ways give the same digest. Used by the replay checkpoint and
// the mod runtime's resident packs.
#pragma once

#include <cstdint>

namespace VessikV4 {

struct HostSha256Hash;  // one running digest of the provider

class HostSha256 {
public:
    static const HostSha256& api();

    bool usable() const { return usable_; }
    // Each returns 0 on success and a negative status on failure.
    int create_hash(HostSha256Hash** out) const;
    int hash_data(HostSha256Hash* hash, const void* data, uint64_t length) const;
    int finish_hash(HostSha256Hash* hash, uint8_t out[32]) const;
    // Releases the object; null is ignored.
    void destroy_hash(HostSha256Hash* hash) const;

private:
    HostSha256() = default;
    bool usable_ = false;
};

}  // namespace VessikV4
