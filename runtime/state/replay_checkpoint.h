// replay_checkpoint.h — the replay RAM checkpoint.
//
// `replay_file_checkpoint` condenses the 2 MiB of guest RAM into one SHA-256 and 512 FNV-1a page
// hashes, so that a replay can check at a frame that playback reached the same machine state as the
// recording, and tell which pages differ when it did not. The record's layout is its byte image in
// replay files (4,144 bytes, little-endian). Called by replay recording and playback on the emulation
// thread, while the guest stands at a frame boundary.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kReplayCheckpointRamBytes = 2097152;
constexpr size_t kReplayCheckpointPageBytes = 4096;
constexpr size_t kReplayCheckpointPages = kReplayCheckpointRamBytes / kReplayCheckpointPageBytes;

struct ReplayCheckpoint {
    uint32_t frame;        // the frame the checkpoint belongs to
    uint32_t reserved;     // always 0; not written by the checkpoint, holders zero it
    uint64_t cycle;        // guest cycle counter
    uint8_t ram_sha256[32];
    uint64_t page_hash[kReplayCheckpointPages];  // FNV-1a 64 of each 4 KiB page, page 0 first
};
static_assert(sizeof(ReplayCheckpoint) == 4144, "the checkpoint is its file image");
static_assert(offsetof(ReplayCheckpoint, ram_sha256) == 16 && offsetof(ReplayCheckpoint, page_hash) == 48);

// Fills frame, cycle, ram_sha256 and page_hash from the 2 MiB at `ram`.
void replay_file_checkpoint(uint32_t frame, const uint8_t* ram, uint64_t cycle, ReplayCheckpoint* out);
