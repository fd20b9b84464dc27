// The replay RAM checkpoint: the RAM digest through the host provider (the portable SHA-256 when
// it is unusable or fails; both give the same digest), then one FNV-1a 64 hash per 4 KiB page.
#include "runtime/state/replay_checkpoint.h"

#include "runtime/state/host_sha256.h"
#include "runtime/state/psx_sha256.h"

namespace {

bool provider_digest(const uint8_t* ram, uint8_t out[32]) {
    const VessikV4::HostSha256& provider = VessikV4::HostSha256::api();
    if (!provider.usable()) return false;
    VessikV4::HostSha256Hash* hash = nullptr;
    if (provider.create_hash(&hash) < 0) return false;
    const bool ok = provider.hash_data(hash, ram, kReplayCheckpointRamBytes) >= 0 && provider.finish_hash(hash, out) >= 0;
    provider.destroy_hash(hash);
    return ok;
}

}  // namespace

void replay_file_checkpoint(uint32_t frame, const uint8_t* ram, uint64_t cycle, ReplayCheckpoint* out) {
    out->frame = frame;
    out->cycle = cycle;
    if (!provider_digest(ram, out->ram_sha256)) psx_sha256_compute(ram, kReplayCheckpointRamBytes, out->ram_sha256);
    // FNV-1a is one long multiply chain per page; eight pages side by side keep the multiplier busy.
    constexpr size_t kLanes = 8;
    static_assert(kReplayCheckpointPages % kLanes == 0);
    for (size_t first = 0; first < kReplayCheckpointPages; first += kLanes) {
        const uint8_t* p = ram + first * kReplayCheckpointPageBytes;
        uint64_t h[kLanes];
        for (size_t lane = 0; lane < kLanes; ++lane) h[lane] = 0xCBF29CE484222325ull;
        for (size_t i = 0; i < kReplayCheckpointPageBytes; ++i)
            for (size_t lane = 0; lane < kLanes; ++lane)
                h[lane] = (h[lane] ^ p[lane * kReplayCheckpointPageBytes + i]) * 0x100000001B3ull;
        for (size_t lane = 0; lane < kLanes; ++lane) out->page_hash[first + lane] = h[lane];
    }
}
