// hd_decode_test.cpp — the Numbered-layout decode cache (worker, budget, queue limit, failures) and
// preload within its cap.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "runtime/gpu/textures/hd_texture_pack.h"
#include "runtime/gpu/textures/hd_texture_pack_internal.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/test_files.h"

using namespace hd_test;

// The largest single malloc since the last reset, so a test can show that an image is refused before
// its pixels are allocated. Counted in plain builds only: the sanitizers bring their own malloc.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define HD_TEST_COUNTS_MALLOC 1
#include <atomic>
extern "C" void* __libc_malloc(size_t size);
static std::atomic<size_t> g_largest_malloc{0};
extern "C" void* malloc(size_t size) {
    size_t seen = g_largest_malloc.load(std::memory_order_relaxed);
    while (size > seen && !g_largest_malloc.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    return __libc_malloc(size);
}
#endif

namespace {

struct Pack {
    HdTexturePack* pack = nullptr;
    explicit Pack(const std::filesystem::path& root) {
        char err[256];
        EXPECT_EQ(hd_texture_pack_create(root.string().c_str(), &pack, err, sizeof err), 1) << err;
    }
    ~Pack() { hd_texture_pack_destroy(pack); }
};

// Asks until the worker has answered (1 or -1), within a few seconds.
int request_settled(HdTexturePack* pack, uint32_t tex, uint32_t clut) {
    for (int i = 0; i < 2000; ++i) {
        const int r = hd_texture_pack_request_decode(pack, tex, clut);
        if (r != 0) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

TEST(HdDecode, RequestQueuesThenTheImageIsReady) {
    TempDir dir;
    write_png(dir / "p/10-20.png", 12, 7, 9);
    Pack p(dir / "p");
    HdTexturePixels px;
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 0x10, 0x20), 0);
    const int first = hd_texture_pack_acquire_decoded(p.pack, 0x10, 0x20, &px);
    EXPECT_TRUE(first == 0 || first == 1);  // the worker may already have finished
    hd_texture_pixels_release(&px);
    ASSERT_EQ(request_settled(p.pack, 0x10, 0x20), 1);
    ASSERT_EQ(hd_texture_pack_acquire_decoded(p.pack, 0x10, 0x20, &px), 1);
    EXPECT_EQ(px.width, 12u);
    EXPECT_EQ(px.height, 7u);
    EXPECT_EQ(px.stride, 48u);
    EXPECT_EQ(px.pixels[0], 9);
    EXPECT_EQ(px.pixels[4 * 5 + 1], 5);  // green holds x
    // Evicted while held: the pixels stay valid until released.
    hd_texture_pack_set_decode_budget(p.pack, 0);
    EXPECT_EQ(px.pixels[4 * 5 + 1], 5);
    hd_texture_pixels_release(&px);
    EXPECT_EQ(px.holder, nullptr);
    hd_texture_pixels_release(&px);
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 0x10, 0x20), -1);  // budget 0, item gone
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 0x11, 0x20), -1);  // not in the pack
}

#ifdef __linux__
// The nice value of this process's thread named `name`, or -100 when there is none.
int nice_of_thread(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        errno = 0;
        return getpriority(PRIO_PROCESS, id_t(std::stoul(task.path().filename().string())));
    }
    return -100;
}

TEST(HdDecode, TheWorkerRunsAtNiceTen) {
    TempDir dir;
    write_png(dir / "p/10-20.png", 2, 2);
    Pack p(dir / "p");
    ASSERT_EQ(request_settled(p.pack, 0x10, 0x20), 1);
    errno = 0;
    const int ours = getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(nice_of_thread("psx-hd-decode"), std::max(ours, 10));
}
#endif

TEST(HdDecode, BadFilesAndOversizedImagesFailForGood) {
    TempDir dir;
    dir.write("p/1-0.png", "not a png at all");
    write_png(dir / "p/2-0.png", 128, 128);
    write_png(dir / "p/3-0.png", 129, 128);
    // 16 x 16 images whose headers declare 60000 x 60000 and 16000 x 16000 (about the most the decoder
    // itself would allocate for); stb_image does not check chunk CRCs.
    for (const auto& [name, side] : {std::pair{"4-0.png", 60000}, std::pair{"5-0.png", 16000}}) {
        const auto big = write_png(dir / "p" / name, 16, 16);
        std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
        const unsigned char hi = uint8_t(side >> 8), lo = uint8_t(side);
        const unsigned char dims[8] = {0, 0, hi, lo, 0, 0, hi, lo};
        f.seekp(16);
        f.write(reinterpret_cast<const char*>(dims), 8);
    }
    Pack p(dir / "p");
    HdTexturePixels px;
#ifdef HD_TEST_COUNTS_MALLOC
    g_largest_malloc = 0;
#endif
    EXPECT_EQ(request_settled(p.pack, 4, 0), -1);  // refused from their headers, never allocated
    EXPECT_EQ(request_settled(p.pack, 5, 0), -1);
#ifdef HD_TEST_COUNTS_MALLOC
    EXPECT_LT(g_largest_malloc.load(), size_t(64) << 20);
#endif
    EXPECT_EQ(request_settled(p.pack, 1, 0), -1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack, 1, 0, &px), -1);
    hd_texture_pack_set_decode_budget(p.pack, 64 * 1024);
    EXPECT_EQ(request_settled(p.pack, 2, 0), 1);
    EXPECT_EQ(request_settled(p.pack, 3, 0), -1);
}

TEST(HdDecode, TheLeastRecentlyUsedImageMakesRoom) {
    TempDir dir;
    for (uint32_t i = 1; i <= 3; ++i) write_png(dir / "p" / key_name(i, 0), 32, 32);  // 4 KiB each
    Pack p(dir / "p");
    hd_texture_pack_set_decode_budget(p.pack, 8192);
    ASSERT_EQ(request_settled(p.pack, 1, 0), 1);
    ASSERT_EQ(request_settled(p.pack, 2, 0), 1);
    ASSERT_EQ(hd_texture_pack_request_decode(p.pack, 1, 0), 1);  // 1 is now more recent than 2
    ASSERT_EQ(request_settled(p.pack, 3, 0), 1);
    EXPECT_EQ(p.pack->decode.items.count(hd_pack::make_key(2, 0)), 0u);
    EXPECT_EQ(p.pack->decode.used, 8192u);
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 1, 0), 1);
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 2, 0), 0);  // asked for again: queued anew
}

TEST(HdDecode, QueueHoldsThirtyTwoKeys) {
    TempDir dir;
    for (uint32_t i = 1; i <= 33; ++i) write_png(dir / "p" / key_name(i, 0), 2, 2);
    Pack p(dir / "p");
    p.pack->decode.worker_started = true;  // no worker takes keys off the queue in this test
    for (uint32_t i = 1; i <= 32; ++i) ASSERT_EQ(hd_texture_pack_request_decode(p.pack, i, 0), 0);
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 33, 0), 0);
    EXPECT_EQ(p.pack->decode.items.count(hd_pack::make_key(33, 0)), 0u);
    p.pack->decode.queue.pop_front();
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 33, 0), 0);
    EXPECT_EQ(p.pack->decode.items.count(hd_pack::make_key(33, 0)), 1u);
}

TEST(HdDecode, PreloadStaysWithinItsCap) {
    TempDir dir;
    for (uint32_t i = 1; i <= 3; ++i) write_png(dir / "p" / key_name(i, 0), 16, 16);  // 1 KiB each
    dir.write("p/9-0.png", "broken");
    Pack p(dir / "p");
    HdTexturePreloadStats s;
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 2048, 4, &s), 0);
    EXPECT_EQ(s.total, 4);
    EXPECT_EQ(s.loaded, 2);
    EXPECT_EQ(s.over_cap, 1);
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(s.bytes, 2048u);
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 1024, 4, &s), -1);  // below what is preloaded
    EXPECT_EQ(s.loaded, 2);
    EXPECT_EQ(s.bytes, 2048u);
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 1 << 20, 2, &s), 0);
    EXPECT_EQ(s.loaded, 3);
    EXPECT_EQ(s.over_cap, 0);
    EXPECT_EQ(s.failed, 1);
    // Preloaded images are ready at once and outside the worker's budget.
    hd_texture_pack_set_decode_budget(p.pack, 0);
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 1, 0), 1);
    EXPECT_EQ(hd_texture_pack_preload(nullptr, 1, 1, &s), -1);
}

TEST(HdDecode, FullPreloadThenNothingLeftToDo) {
    TempDir dir;
    for (uint32_t i = 1; i <= 5; ++i) write_png(dir / "p" / key_name(i, 7), 8, 8);
    Pack p(dir / "p");
    HdTexturePreloadStats s;
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 1 << 20, 4, &s), 1);
    EXPECT_EQ(s.loaded, 5);
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 1 << 20, 4, &s), 1);
    EXPECT_EQ(s.over_cap, 0);
    EXPECT_EQ(s.bytes, 5u * 256);
}

}  // namespace
