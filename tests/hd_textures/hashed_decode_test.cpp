// hashed_decode_test.cpp — the Hashed-layout pack's decode worker, its bounds and preload, and the
// teardown of packs with work in flight.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <webp/encode.h>

#include "runtime/gpu/textures/hashed_pack_internal.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace hashed_pack;

namespace {

// Only the hash varies between names, so with every other field equal the files sort by hash, and
// the tests can use the hash as the entry id. The 8 x 8 in the name is fixed even where the image
// inside has another size.
std::string c16_name(uint64_t hash) {
    HashedTextureKey k{};
    k.texture_hash = hash;
    k.mode = 2;
    k.source_width = k.source_height = k.width = k.height = 8;
    return stem(k);
}

// The encoder allocates the output buffer, so it goes back through WebPFree and not free or
// delete. Every byte of the image is 0x77.
void write_webp(const fs::path& path, int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 0x77);
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
    fs::create_directories(path.parent_path());
    FILE* f = std::fopen(path.string().c_str(), "wb");
    std::fwrite(out, 1, n, f);
    std::fclose(f);
    WebPFree(out);
}

// Owns the pack. A test that destroys it early must set the pointer to null, or TearDown would
// destroy it a second time. TearDown runs before the members are destroyed, so the pack is gone
// while its folder still exists.
struct DecodeFixture : ::testing::Test {
    TempDir dir{"vessik-hashed-decode"};
    HashedTexturePack* pack = nullptr;
    void TearDown() override { hashed_texture_pack_destroy(pack); }

    // Entries 1.. in name order: hashes 1..n.
    void open(const std::string& config = "") {
        // An empty config writes nothing, so reopening without one would keep the config.yaml of
        // an earlier open in the same test.
        if (!config.empty()) dir.write("config.yaml", config);
        char err[256];
        ASSERT_EQ(hashed_texture_pack_create(dir.path().string().c_str(), &pack, err, sizeof err), 1) << err;
    }
    fs::path png(uint64_t hash, int w = 8, int h = 8) {
        return hd_test::write_png(dir / "replacements" / (c16_name(hash) + ".png"), w, h, uint8_t(hash));
    }
    // Asks until the answer is no longer pending (bounded: the worker runs beside a loaded machine).
    int settle(uint64_t entry) {
        // 2000 rounds of 5 ms give the worker at least 10 seconds. The first round queues the
        // entry itself; later ones poll it. A result of 0 therefore means a timeout, 1 a ready
        // image and -1 a failure.
        for (int i = 0; i < 2000; ++i) {
            const int r = hashed_texture_pack_request_decode(pack, entry, 0);
            if (r != 0) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    // Takes the worker's mutex, which is not recursive, so a caller that already holds it must
    // read the map directly.
    size_t records() {
        std::lock_guard<std::mutex> lock(pack->worker.mutex);
        return pack->worker.decodes.size();
    }
};

using HashedDecode = DecodeFixture;
using PackTeardown = DecodeFixture;

TEST_F(HashedDecode, RequestQueuesOnceAndTheImageArrives) {
    png(1, 8, 4);
    open();
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 1, 0), 0);
    const int second = hashed_texture_pack_request_decode(pack, 1, 0);
    // The worker may finish between the two calls, so both answers are right; the single record
    // shows that the second call queued nothing new.
    EXPECT_TRUE(second == 0 || second == 1);
    EXPECT_EQ(records(), 1u);
    ASSERT_EQ(settle(1), 1);
    HashedTexturePixels px;
    ASSERT_EQ(hashed_texture_pack_acquire_decoded(pack, 1, &px), 1);
    EXPECT_EQ(px.width, 8u);
    EXPECT_EQ(px.height, 4u);
    // Rows are tightly packed: 8 pixels of 4 bytes make 32, and 4 such rows give the 128 decoded
    // bytes checked below. The height of 4 comes from the image, since the name says 8.
    EXPECT_EQ(px.stride, 32u);
    EXPECT_EQ(px.pixels[0], 1);  // the fixture's (seed, x, y, 255)
    // Byte 21 is the green channel of the sixth pixel in the first row, where the fixture stores x
    // = 5.
    EXPECT_EQ(px.pixels[4 * 5 + 1], 5);
    hashed_texture_pixels_release(&px);
    HashedTexturePackInfo info;
    hashed_texture_pack_get_info(pack, &info);
    // Releasing the caller's hold does not drop the image from the pack's cache.
    EXPECT_EQ(info.decoded_images, 1u);
    EXPECT_EQ(info.decoded_bytes, 128u);
    // Ids outside the index.
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 0, 0), -1);
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 2, 0), -1);
    EXPECT_EQ(hashed_texture_pack_request_decode(nullptr, 1, 0), -1);
}

TEST_F(HashedDecode, FailuresStayFailed) {
    png(1);
    dir.write("replacements/" + c16_name(2) + ".png", "");  // 0 bytes
    png(3);
    const fs::path gone = png(4);
    dir.write("replacements/" + c16_name(5) + ".png", "\x89PNG\r\n\x1a\n garbage");
    png(6, 8, 8);
    open("MaxReplacementCacheVRAMUsage: 1\n");
    // Removed after the pack was opened, so the entry has an id but its file is missing when the
    // worker comes to read it.
    fs::remove(dir / "replacements" / (c16_name(3) + ".png"));
    // Entry 6 is 256 bytes decoded, far within 1 MiB; entries 2, 3 and 5 cannot be read.
    for (uint64_t e : {2, 3, 5}) EXPECT_EQ(settle(e), -1) << e;
    EXPECT_EQ(settle(6), 1);
    // A forgotten failure would be queued again and answer 0 here.
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 3, 0), -1);
    HashedTexturePixels px;
    EXPECT_EQ(hashed_texture_pack_acquire_decoded(pack, 3, &px), -1);
    (void)gone;
}

// A single image over the whole budget fails for good instead of evicting others forever, and it
// does not stop the smaller entry 2 (256 bytes) from decoding.
TEST_F(HashedDecode, ImagesLargerThanTheBudgetFail) {
    png(1, 1024, 512);  // 2 MiB of RGBA
    png(2, 8, 8);
    open("MaxReplacementCacheVRAMUsage: 1\n");
    EXPECT_EQ(settle(1), -1);
    EXPECT_EQ(settle(2), 1);
    hashed_texture_pack_destroy(pack);
    pack = nullptr;
    open("MaxReplacementCacheVRAMUsage: 0\n");
    // Entry 2 decoded under the previous budget, so the refusal comes from the zero budget and not
    // from the file. It happens before a record is made or a thread started.
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 2, 0), -1);  // decoding is off
    EXPECT_EQ(records(), 0u);
    EXPECT_FALSE(pack->worker.thread.joinable());
}

// Fills the worker's containers by hand to reach the limits of 32 waiting ids and 512 records. The
// invented ids from 1000 and 2000 up lie outside the two-entry index, so they cannot collide with
// entry 1.
TEST_F(HashedDecode, QueueAndRecordBounds) {
    png(1);
    png(2);
    open();
    {
        std::lock_guard<std::mutex> lock(pack->worker.mutex);
        for (uint64_t i = 0; i < 32; ++i) pack->worker.decode_queue.push_back(1000 + i);
    }
    // A full queue answers 0, the same as pending, so the caller simply asks again later.
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 1, 0), 0);
    EXPECT_EQ(records(), 0u);  // a 33rd waiting id is not even recorded
    {
        std::lock_guard<std::mutex> lock(pack->worker.mutex);
        pack->worker.decode_queue.clear();
        // 512 unpinned records, all still queued: nothing can make room.
        for (uint64_t i = 0; i < 512; ++i) {
            Decode d;
            d.last_use = 10 + i;
            pack->worker.decodes[2000 + i] = d;
        }
    }
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 1, 0), 0);
    EXPECT_EQ(records(), 512u);
    {
        std::lock_guard<std::mutex> lock(pack->worker.mutex);
        // Both become evictable, and last_use decides between them: 110 for id 2100 against 210
        // for id 2200. Removing one makes room for entry 1.
        pack->worker.decodes[2100].state = 3;
        pack->worker.decodes[2200].state = 3;
    }
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 1, 0), 0);
    // The accepted request may have the worker running by now, hence the lock. count() is used
    // because operator[] would insert a missing id.
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    EXPECT_EQ(pack->worker.decodes.count(2100), 0u);  // the least recently used finished record
    EXPECT_EQ(pack->worker.decodes.count(2200), 1u);
    EXPECT_EQ(pack->worker.decodes.count(1), 1u);
}

TEST_F(HashedDecode, BudgetEvictsLeastRecentlyUsed) {
    png(1);
    png(2);
    open();
    ASSERT_EQ(settle(1), 1);
    ASSERT_EQ(settle(2), 1);
    // Asking for a ready image also refreshes its last use, which is what protects entry 1 from
    // the eviction below.
    hashed_texture_pack_request_decode(pack, 1, 0);  // 2 is now the older one
    // This budget is in bytes, unlike the config value. Two images of 256 bytes total 512, so one
    // must go at once; the remaining 256 equal the limit and may stay.
    hashed_texture_pack_set_decode_budget(pack, 256);
    HashedTexturePackInfo info;
    hashed_texture_pack_get_info(pack, &info);
    EXPECT_EQ(info.decode_evictions, 1u);
    EXPECT_EQ(info.decoded_bytes, 256u);
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 1, 0), 1);
    // Evicted, so asked anew (its decode will in turn evict the other one).
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 2, 0), 0);
}

TEST_F(HashedDecode, PreloadPinsWithinItsBudget) {
    png(1, 8, 8);
    write_webp(dir / "replacements" / (c16_name(2) + ".webp"), 16, 8);
    dir.write("replacements/" + c16_name(3) + ".png", "not a png");
    open();
    HdTexturePreloadStats st;
    // With no room at all, the readable images count as over the cap, while the broken file still
    // counts as failed. The result is 0 because not every entry was loaded.
    EXPECT_EQ(hashed_texture_pack_preload(pack, 0, 4, &st), 0);
    EXPECT_EQ(st.total, 3);
    EXPECT_EQ(st.loaded, 0);
    EXPECT_EQ(st.over_cap, 2);
    EXPECT_EQ(st.failed, 1);
    EXPECT_EQ(hashed_texture_pack_preload(pack, 1 << 20, 4, &st), 0);
    EXPECT_EQ(st.loaded, 2);
    EXPECT_EQ(st.failed, 1);
    EXPECT_EQ(st.bytes, 256u + 512u);
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 2, 0), 1);
    // Pinned images stay whatever the decode budget.
    hashed_texture_pack_set_decode_budget(pack, 0);
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 1, 0), 1);
    EXPECT_EQ(hashed_texture_pack_preload(pack, 100, 1, &st), -1);  // already above that budget
    // The refused call still fills in the statistics: 256 + 512 bytes stay pinned.
    EXPECT_EQ(st.bytes, 768u);
    fs::remove(dir / "replacements" / (c16_name(3) + ".png"));
    EXPECT_EQ(hashed_texture_pack_preload(nullptr, 100, 1, &st), -1);
}

// The widths run from 5 to 16 at height 4, 2016 bytes in all, so the 1 MiB budget cannot be what
// limits the result.
TEST_F(HashedDecode, PreloadOfACompletePackReturnsOne) {
    for (uint64_t i = 1; i <= 12; ++i) png(i, 4 + int(i), 4);
    open();
    HdTexturePreloadStats st;
    EXPECT_EQ(hashed_texture_pack_preload(pack, 1 << 20, 4, &st), 1);
    EXPECT_EQ(st.loaded, 12);
    EXPECT_EQ(st.failed, 0);
    EXPECT_EQ(hashed_texture_pack_preload(pack, 1 << 20, 0, &st), 1);  // nothing left to do
    // loaded counts what is resident, not what this call added, so a repeated preload still
    // reports 12.
    EXPECT_EQ(st.loaded, 12);
}

TEST_F(PackTeardown, IdlePacksAndNull) {
    hashed_texture_pack_destroy(nullptr);
    png(1);
    open();
    // Opening a pack starts no thread, so TearDown here covers a pack whose worker never ran.
    EXPECT_FALSE(pack->worker.thread.joinable());
}

// More requests than the 32 waiting places, so some may be turned away; their answers do not
// matter here. The test passes when destroy comes back without hanging or crashing.
TEST_F(PackTeardown, WorkInFlightIsAbandonedAndJoined) {
    for (uint64_t i = 1; i <= 40; ++i) png(i, 64, 64);
    open();
    for (uint64_t i = 1; i <= 40; ++i) hashed_texture_pack_request_decode(pack, i, 0);
    EXPECT_TRUE(pack->worker.thread.joinable());
    hashed_texture_pack_destroy(pack);  // returns once the worker has left
    pack = nullptr;
}

TEST_F(PackTeardown, HeldImagesOutliveThePack) {
    png(1, 8, 8);
    open();
    ASSERT_EQ(settle(1), 1);
    HashedTexturePixels px;
    ASSERT_EQ(hashed_texture_pack_acquire_decoded(pack, 1, &px), 1);
    hashed_texture_pack_destroy(pack);
    pack = nullptr;
    uint32_t sum = 0;
    // Reads all 8 x 32 = 256 bytes after the pack is gone, so the acquired pixels must keep their
    // own memory alive. The release that follows must work without the pack too.
    for (uint32_t i = 0; i < px.height * px.stride; ++i) sum += px.pixels[i];
    EXPECT_GT(sum, 0u);
    hashed_texture_pixels_release(&px);
}

}  // namespace
