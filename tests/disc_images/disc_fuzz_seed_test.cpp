// The bodies of the disc fuzz targets, run over their seed corpus and fixed mutations of it (cuts,
// flipped bits at the places the parsers read), so that every build checks what the fuzzers check:
// no crash, no read out of bounds (under the sanitizers), no hang.
#include <gtest/gtest.h>

#include <functional>

#include "tests/disc_images/disc_test_util.h"

using namespace disc_fixtures;

namespace {

// Fixed mutations of a seed: cuts at spread lengths and single flipped bytes at `hot` offsets plus
// a few pseudo-random ones.
std::vector<Bytes> mutations(const Bytes& seed, const std::vector<size_t>& hot) {
    std::vector<Bytes> out{seed};
    for (int k = 1; k <= 8; ++k) out.emplace_back(seed.begin(), seed.begin() + seed.size() * k / 9);
    uint32_t x = 12345;
    std::vector<size_t> at = hot;
    for (int k = 0; k < 24 && !seed.empty(); ++k) {
        x = x * 1103515245u + 12345u;
        at.push_back(x % seed.size());
    }
    for (size_t p : at) {
        if (p >= seed.size()) continue;
        Bytes m = seed;
        m[p] ^= static_cast<uint8_t>(0x5A ^ (p & 0xFF) ^ 0x01);
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<size_t> range(size_t from, size_t to, size_t step) {
    std::vector<size_t> v;
    for (size_t i = from; i < to; i += step) v.push_back(i);
    return v;
}

void run_all(const std::vector<Bytes>& seeds, const std::function<std::vector<size_t>(const Bytes&)>& hot,
             void (*body)(const uint8_t*, size_t)) {
    size_t runs = 0;
    for (const Bytes& seed : seeds)
        for (const Bytes& m : mutations(seed, hot(seed))) {
            body(m.data(), m.size());
            ++runs;
        }
    EXPECT_GT(runs, seeds.size() * 20);
}

class DiscFuzzSeeds : public ::testing::Test {
protected:
    static void TearDownTestSuite() { fuzz_cleanup(); }
};

}  // namespace

using CueSheetFuzzSeeds = DiscFuzzSeeds;
using ChdImageFuzzSeeds = DiscFuzzSeeds;
using Iso9660FuzzSeeds = DiscFuzzSeeds;
using DiscIdentityFuzzSeeds = DiscFuzzSeeds;

TEST_F(CueSheetFuzzSeeds, SeedsAndMutationsRunCleanly) {
    const auto seeds = fuzz_seeds_cue();
    ASSERT_FALSE(seeds.empty());
    run_all(seeds, [](const Bytes& s) { return range(0, s.size(), 3); }, fuzz_cue_sheet);
}

TEST_F(ChdImageFuzzSeeds, SeedsAndMutationsRunCleanly) {
    const auto seeds = fuzz_seeds_chd();
    ASSERT_GE(seeds.size(), 6u);
    // Header and metadata at the front, the map at the back (after the hunks) or behind the header.
    run_all(seeds,
            [](const Bytes& s) {
                std::vector<size_t> hot = range(0, std::min<size_t>(s.size(), 600), 5);
                const ChdLayout l = chd_layout(s);
                for (size_t p : range(l.map_offset, std::min<size_t>(s.size(), l.map_offset + 120), 3)) hot.push_back(p);
                return hot;
            },
            fuzz_chd_image);
}

TEST_F(Iso9660FuzzSeeds, SeedsAndMutationsRunCleanly) {
    const auto seeds = fuzz_seeds_iso();
    ASSERT_FALSE(seeds.empty());
    run_all(seeds,
            [](const Bytes& s) {
                // The volume descriptor's root record, and the first directory sectors, in either
                // sector size.
                const size_t sector = s.size() % 2352 == 0 && s.size() % 2048 != 0 ? 2352 : 2048;
                const size_t user = sector == 2352 ? 24 : 0;
                std::vector<size_t> hot = range(16 * sector + user + 150, 16 * sector + user + 190, 2);
                for (size_t p : range(18 * sector + user, 18 * sector + user + 300, 7)) hot.push_back(p);
                return hot;
            },
            fuzz_iso9660);
}

// Identity and the boot-image lookup read the volume descriptor, SYSTEM.CNF and the boot file.
TEST_F(DiscIdentityFuzzSeeds, SeedsAndMutationsRunCleanly) {
    const auto seeds = fuzz_seeds_disc();
    ASSERT_EQ(seeds.size(), 5u);
    const auto hot = [](const Bytes& s) {
        std::vector<size_t> at = range(0, std::min<size_t>(s.size(), 200), 25);
        for (size_t p : range(16 * 2048 + 1, std::min<size_t>(s.size(), 16 * 2048 + 200), 20)) at.push_back(p);
        return at;
    };
    // The forms where each body does most: identity over an image, a CHD and a cue sheet, the boot
    // image over the two ways SYSTEM.CNF names the program.
    run_all({seeds[0], seeds[2], seeds[3]}, hot, fuzz_disc_identity);
    run_all({seeds[0], seeds[4]}, hot, fuzz_boot_image);
}
