// The host SHA-256 provider where the system has none of its own: a hash object is a context of the
// program's own SHA-256.
#include "runtime/state/host_sha256.h"

#include <new>

#include "runtime/state/psx_sha256.h"

namespace VessikV4 {

struct HostSha256Hash {
    hvmod_sha256_ctx ctx;
    bool finished;
};

const HostSha256& HostSha256::api() {
    static const HostSha256 provider = [] {
        HostSha256 p;
        p.usable_ = true;
        return p;
    }();
    return provider;
}

int HostSha256::create_hash(HostSha256Hash** out) const {
    if (!out) return -1;
    *out = nullptr;
    auto* hash = new (std::nothrow) HostSha256Hash;
    if (!hash) return -1;
    psx_sha256_init(&hash->ctx);
    hash->finished = false;
    *out = hash;
    return 0;
}

int HostSha256::hash_data(HostSha256Hash* hash, const void* data, uint64_t length) const {
    if (!hash || hash->finished || (!data && length > 0)) return -1;
    psx_sha256_update(&hash->ctx, data, length);
    return 0;
}

int HostSha256::finish_hash(HostSha256Hash* hash, uint8_t out[32]) const {
    if (!hash || hash->finished || !out) return -1;
    psx_sha256_final(&hash->ctx, out);
    hash->finished = true;  // a spent context cannot be fed or finished again
    return 0;
}

void HostSha256::destroy_hash(HostSha256Hash* hash) const { delete hash; }

}  // namespace VessikV4
