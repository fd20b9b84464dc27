// hd_tracking_test.cpp — the Numbered-layout upload tracking state ("HDT1"): its exact bytes, the
// refusals of a damaged block and a round trip that matches as before.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "runtime/gpu/textures/hd_texture_pack.h"
#include "runtime/gpu/textures/hd_texture_pack_internal.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/test_files.h"
#include "vessik_byte_order.h"

using namespace hd_test;

namespace {

// Pins down the saved tracking block, a little-endian layout of a 24-byte header, then 20 bytes
// for an upload followed by 12 for each of its fragments. Blocks come from saving a live pack or
// are put together by hand, and go to the check and load functions. The tests show that a good
// block restores matching, ids and the same bytes, and that a refused one leaves the pack's
// tracking as it was. Offsets such as 24, 44 and 56 in the edits all follow from those three
// sizes.
std::vector<uint8_t> saved(const HdTexturePack* pack) {
    void* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(hd_texture_pack_tracking_state_save(pack, &data, &size), 1);
    std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    // The save hands over a block that the caller has to release with free, so it is copied first.
    std::free(data);
    return out;
}

struct StateFixture : ::testing::Test {
    TempDir dir;
    HdTexturePack* pack = nullptr;
    Vram v;
    std::vector<uint16_t> tex;
    void SetUp() override {
        // The upload wraps at both edges of VRAM, so its record holds four fragments.
        tex = v.fill(992, 500, 64, 64, 3);
        write_png(dir / "p" / key_name(hd_texture_crc32_words_le(tex.data(), tex.size()), 0), 4, 4);
        char err[256];
        ASSERT_EQ(hd_texture_pack_create((dir / "p").string().c_str(), &pack, err, sizeof err), 1) << err;
    }
    void TearDown() override { hd_texture_pack_destroy(pack); }
};
using HdTracking = StateFixture;

TEST_F(HdTracking, EmptyStateIsTheBareHeader) {
    // After the magic come version 1, next upload id 1 at byte 8 and upload count 0 at byte 16. A
    // null pack saves the same bytes as one with nothing tracked.
    const std::vector<uint8_t> want = {'H', 'D', 'T', '1', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(saved(nullptr), want);
    EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, want.data(), want.size()), 1);
    void* data;
    // Without a place for the size the save is refused.
    EXPECT_EQ(hd_texture_pack_tracking_state_save(nullptr, &data, nullptr), 0);
}

TEST_F(HdTracking, WrappedUploadRoundTripsAndMatchesAsBefore) {
    ASSERT_EQ(hd_texture_pack_track_upload(pack, 992, 500, 64, 64, tex.data(), tex.size(), nullptr), 1);
    const auto block = saved(pack);
    // One header, one upload and the four fragments of the wrapped rectangle make 24 + 20 + 48 =
    // 92 bytes.
    ASSERT_EQ(block.size(), 24u + 20 + 4 * 12);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(block.data(), block.size()), 1);

    // The page starts at (960, 256), so u 32 to 40 reads columns 992 to 1000 and v 244 to 250
    // reads rows 500 to 506, inside the first fragment.
    const HdTextureDrawQuery q{960, 256, 2, 32, 40, 244, 250, 0, 0, v.words.data(), v.words.size()};
    HdTextureMatch before, after;
    ASSERT_EQ(hd_texture_pack_match(pack, &q, &before), 1);
    hd_texture_pack_reset_tracking(pack);
    // Shows that the reset took effect, so the match after the load can only come from the block.
    EXPECT_EQ(hd_texture_pack_match(pack, &q, &after), 0);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack, block.data(), block.size()), 1);
    ASSERT_EQ(hd_texture_pack_match(pack, &q, &after), 1);
    EXPECT_EQ(after.upload_id, before.upload_id);
    EXPECT_EQ(after.origin_x, before.origin_x);
    EXPECT_EQ(after.origin_y, before.origin_y);
    EXPECT_EQ(pack->next_upload_id, 2u);
    // Saving again gives the same bytes, so the order of uploads and fragments survives the round
    // trip too.
    EXPECT_EQ(saved(pack), block);
}

TEST_F(HdTracking, DamagedBlocksAreRefusedWithoutChange) {
    ASSERT_EQ(hd_texture_pack_track_upload(pack, 0, 0, 64, 64, tex.data(), tex.size(), nullptr), 1);
    const auto good = saved(pack);  // one upload (id 1, next 2) with one fragment (0, 0, 64, 64)
    // The fragment's fields follow from here in 16-bit steps: x, y, w, h, src_x, src_y.
    const size_t frag = 24 + 20;
    // Each edit starts from a good block. For instance, x 1000 with w 30 ends at column 1030, past
    // 1024, and src_x 40 with w 64 needs 104 columns of an upload 64 wide. The case without
    // fragments also trims the length, so that the size agrees with the count and only the count
    // is wrong.
    const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> damage = {
        {"23 bytes", [](auto& b) { b.resize(23); }},
        {"version 2", [](auto& b) { vessik_put_le32(&b[4], 2); }},
        {"reserved 1", [](auto& b) { vessik_put_le32(&b[20], 1); }},
        {"8193 uploads", [](auto& b) { vessik_put_le32(&b[16], 8193); }},
        {"trailing byte", [](auto& b) { b.push_back(0); }},
        {"id equal to next", [](auto& b) { vessik_put_le32(&b[24], 2); }},
        {"id 0", [](auto& b) { vessik_put_le32(&b[24], 0); }},
        {"next id 0", [](auto& b) { vessik_put_le32(&b[8], 0); }},
        {"x 1000 w 30", [&](auto& b) { vessik_put_le16(&b[frag], 1000), vessik_put_le16(&b[frag + 4], 30); }},
        {"src beyond width", [&](auto& b) { vessik_put_le16(&b[frag + 8], 40); }},
        {"width 0", [](auto& b) { vessik_put_le16(&b[24 + 12], 0); }},
        {"no fragments", [](auto& b) { vessik_put_le32(&b[24 + 16], 0), b.resize(24 + 20); }},
        {"cut short", [](auto& b) { b.resize(b.size() - 2); }},
    };
    for (const auto& [name, hurt] : damage) {
        auto b = good;
        hurt(b);
        EXPECT_EQ(hd_texture_pack_tracking_state_check(b.data(), b.size()), 0) << name;
        EXPECT_EQ(hd_texture_pack_tracking_state_load(pack, b.data(), b.size()), 0) << name;
    }
    // The refused loads left no trace: the pack still saves the block it had before them.
    EXPECT_EQ(saved(pack), good);

    // Two uploads of the same id, and two overlapping fragments of one upload.
    auto twice = good;
    vessik_put_le32(&twice[16], 2);
    // Raised so that both records' ids, and the 5 used below, stay under the next id; only the
    // repeated id is then wrong.
    vessik_put_le32(&twice[8], 9);
    twice.insert(twice.end(), good.begin() + 24, good.end());
    EXPECT_EQ(hd_texture_pack_tracking_state_check(twice.data(), twice.size()), 0);
    // Byte 56 is the second record's id: 24 for the header plus 32 for the first record and its
    // fragment.
    vessik_put_le32(&twice[56], 5);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(twice.data(), twice.size()), 1);  // distinct ids may overlap
    auto overlap = good;
    // Claims two fragments, and the next line adds the same one again, so the two share all their
    // words.
    vessik_put_le32(&overlap[24 + 16], 2);
    overlap.insert(overlap.end(), good.begin() + frag, good.end());
    EXPECT_EQ(hd_texture_pack_tracking_state_check(overlap.data(), overlap.size()), 0);
}

// A block of one 1024 x 512 upload (id 1, next 2) made of the given fragments (x, y, w, h; src = x, y).
std::vector<uint8_t> one_upload(const std::vector<std::array<uint16_t, 4>>& fragments) {
    // Starts zeroed, so header and record fields not written below stay 0.
    std::vector<uint8_t> b(24 + 20 + 12 * fragments.size());
    std::memcpy(b.data(), "HDT1", 4);
    vessik_put_le32(&b[4], 1);
    vessik_put_le32(&b[8], 2);
    vessik_put_le32(&b[16], 1);
    vessik_put_le32(&b[24], 1);
    vessik_put_le16(&b[36], 1024);
    vessik_put_le16(&b[38], 512);
    vessik_put_le32(&b[40], uint32_t(fragments.size()));
    for (size_t k = 0; k < fragments.size(); ++k) {
        const auto& [x, y, w, h] = fragments[k];
        // The first element names std::pair, and the braced ones after it take its type. Each pair
        // is a byte offset and its value.
        for (const auto& [at, value] : {std::pair{0, x}, {2, y}, {4, w}, {6, h}, {8, x}, {10, y}})
            vessik_put_le16(&b[44 + 12 * k + size_t(at)], value);
    }
    return b;
}

TEST_F(HdTracking, FragmentsOfOneUploadMayTouchButNotShareAWord) {
    const struct {
        const char* name;
        std::vector<std::array<uint16_t, 4>> fragments;
        int accepted;
    } cases[] = {
        {"side by side at a 64-word edge", {{0, 0, 64, 8}, {64, 0, 64, 8}, {128, 0, 896, 8}}, 1},
        {"one word shared at a 64-word edge", {{0, 0, 64, 8}, {63, 7, 2, 1}}, 0},
        {"one row above the other", {{5, 0, 100, 3}, {5, 3, 100, 3}}, 1},
        {"the last word of VRAM twice", {{1000, 500, 24, 12}, {1023, 511, 1, 1}}, 0},
        {"inside a wider fragment", {{0, 0, 1024, 512}, {300, 200, 1, 1}}, 0},
    };
    for (const auto& c : cases) {
        const auto b = one_upload(c.fragments);
        EXPECT_EQ(hd_texture_pack_tracking_state_check(b.data(), b.size()), c.accepted) << c.name;
    }
}

TEST_F(HdTracking, TheLargestFragmentCountIsCheckedWhole) {
    // 262,144 fragments of two words cover VRAM; the check must stay quick (a few milliseconds).
    std::vector<std::array<uint16_t, 4>> fragments;
    // 512 fragments fill a row of 1024 words and 512 rows follow, so 262,144 x 2 words cover VRAM
    // exactly once.
    for (uint32_t k = 0; k < 0x40000; ++k) fragments.push_back({uint16_t((k % 512) * 2), uint16_t(k / 512), 2, 1});
    auto b = one_upload(fragments);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(b.data(), b.size()), 1);
    vessik_put_le16(&b[b.size() - 12], 0);  // the last fragment moves onto the first
    // The source position moves too, to (0, 0), which is within the upload, so the shared words
    // are the only ground for refusal.
    vessik_put_le16(&b[b.size() - 10], 0);
    vessik_put_le16(&b[b.size() - 4], 0);
    vessik_put_le16(&b[b.size() - 2], 0);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(b.data(), b.size()), 0);
}

}  // namespace
