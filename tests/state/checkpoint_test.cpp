/*
 * Pins the replay checkpoint to fixed values: RAM is hashed as a whole with SHA-256 and once more
 * per 4,096-byte page. One test checks every field of a single checkpoint; the other flips one bit
 * between two checkpoints and expects the digest and exactly one page hash to move. Both start
 * from make_ram(), whose single non-zero page shows up a hash stored under the wrong page.
 */
#include "runtime/state/psx_sha256.h"
#include "runtime/state/replay_checkpoint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "hex.h"

namespace {

// Zero RAM with page 1 holding the byte ramp 0, 1, ... 255, 0, 1 ...
std::vector<uint8_t> make_ram() {
    std::vector<uint8_t> ram(kReplayCheckpointRamBytes);
    for (size_t i = 0; i < 4096; ++i) ram[4096 + i] = static_cast<uint8_t>(i);
    return ram;
}

constexpr uint64_t kZeroPage = 0xb93a0c83ce3b6325ull;  // FNV-1a 64 of 4,096 zero bytes
// Hash of the ramp page, in which the bytes 0 to 255 repeat 16 times.
constexpr uint64_t kRampPage = 0x88d6ce5789d35325ull;

}  // namespace

TEST(ReplayCheckpoint, DigestAndPageHashes) {
    std::vector<uint8_t> ram = make_ram();
    auto cp = std::make_unique<ReplayCheckpoint>();
    std::memset(cp.get(), 0, sizeof *cp);
    cp->reserved = 0x5A5A5A5Au;  // not the checkpoint's to write
    replay_file_checkpoint(1234, ram.data(), 0x123456789ull, cp.get());
    EXPECT_EQ(cp->frame, 1234u);
    EXPECT_EQ(cp->cycle, 0x123456789ull);
    EXPECT_EQ(cp->reserved, 0x5A5A5A5Au);
    EXPECT_EQ(hex(cp->ram_sha256), "302d24156fcfaac95e7891df15a0542b7de2d8b4ee539a35a8e71ef76cb58e03");
    uint8_t portable[32];
    psx_sha256_compute(ram.data(), ram.size(), portable);  // the fallback gives the same digest
    EXPECT_EQ(0, std::memcmp(portable, cp->ram_sha256, 32));
    for (size_t p = 0; p < kReplayCheckpointPages; ++p)
        ASSERT_EQ(cp->page_hash[p], p == 1 ? kRampPage : kZeroPage) << "page " << p;
}

TEST(ReplayCheckpoint, OneChangedByteChangesDigestAndOnePage) {
    std::vector<uint8_t> ram = make_ram();
    auto before = std::make_unique<ReplayCheckpoint>();
    auto after = std::make_unique<ReplayCheckpoint>();
    replay_file_checkpoint(1, ram.data(), 10, before.get());
    // Offset 12,295 is byte 7 of page 3, which was zero and becomes 1, so pages 0 to 2 and the
    // ramp in page 1 stay as they were.
    ram[3 * 4096 + 7] ^= 1;
    replay_file_checkpoint(1, ram.data(), 10, after.get());
    EXPECT_EQ(hex(after->ram_sha256), "677fb687cb3216295b218a28a903a00b4a93a032a3c4e3b1046701d53cce8ace");
    EXPECT_NE(hex(before->ram_sha256), hex(after->ram_sha256));
    int differing = 0;
    for (size_t p = 0; p < kReplayCheckpointPages; ++p) differing += before->page_hash[p] != after->page_hash[p];
    EXPECT_EQ(differing, 1);
    EXPECT_NE(before->page_hash[3], after->page_hash[3]);
}
