// fmv_hd_test.cpp — HD movie frames on movie folders the tests write: "liste.txt", FMVHD003 and
// FMVHD002 indexes built here, stb_image_write JPEG frames whose width tells which frame they are,
// and synthetic pictures whose cells have exactly the luma of their signature bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gpu/textures/fmv_hd.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"
#include "vessik_byte_order.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSig = 4;               // 4 x 4 signature cells
constexpr int kPicW = 64, kPicH = 48;  // cells of 16 x 12 pixels
constexpr uint64_t kCyclesPerSecond = 33868800;

uint8_t cell_value(int picture, int cell) { return uint8_t((cell * 13 + picture * 71) % 256); }

// A picture whose every cell is grey at its signature value (grey g has luma g).
std::vector<uint32_t> picture(int k) {
    std::vector<uint32_t> px(size_t(kPicW) * kPicH);
    for (int y = 0; y < kPicH; ++y)
        for (int x = 0; x < kPicW; ++x) {
            const uint32_t g = cell_value(k, (y / (kPicH / kSig)) * kSig + x / (kPicW / kSig));
            px[size_t(y) * kPicW + x] = g << 16 | g << 8 | g;
        }
    return px;
}

struct Index {
    const char* magic = "FMVHD003";
    uint32_t entry_count = 3, sig_w = kSig, sig_h = kSig, frames_per_entry = 2, rate_num = 15, rate_den = 1;
    uint32_t crop_w = 0, crop_h = 0, ref_w = 0, ref_h = 0;
    int32_t crop_x = 0, crop_y = 0, lba_lo = 100, lba_hi = 200;
    std::vector<uint32_t> lba = {1000, 1010, 1020};
    std::vector<uint8_t> sigs;  // when empty, cell_value of each entry
    size_t cut = 0;             // bytes taken off the end
};

std::vector<uint8_t> index_bytes(const Index& ix) {
    std::vector<uint8_t> b(ix.magic, ix.magic + 8);
    for (uint32_t v : {ix.entry_count, ix.sig_w, ix.sig_h, ix.frames_per_entry, ix.rate_num, ix.rate_den, ix.crop_w,
                       ix.crop_h, ix.ref_w, ix.ref_h, uint32_t(ix.crop_x), uint32_t(ix.crop_y)})
        vessik_append_le32(b, v);
    const bool v3 = std::strcmp(ix.magic, "FMVHD003") == 0;
    if (v3) {
        vessik_append_le32(b, uint32_t(ix.lba_lo));
        vessik_append_le32(b, uint32_t(ix.lba_hi));
    }
    if (!ix.sigs.empty())
        b.insert(b.end(), ix.sigs.begin(), ix.sigs.end());
    else
        for (uint32_t e = 0; e < ix.entry_count; ++e)
            for (uint32_t c = 0; c < ix.sig_w * ix.sig_h; ++c) b.push_back(cell_value(int(e), int(c)));
    if (v3)
        for (uint32_t v : ix.lba) vessik_append_le32(b, v);
    b.resize(b.size() - ix.cut);
    return b;
}

struct FmvHd : ::testing::Test {
    TempDir dir{"vessik-fmvhd"};
    void SetUp() override {
        gpu_fmv_hd_shutdown();
        set_switch("PSX_FMV_HD_DIR", dir.path().string().c_str());
        set_switch("PSX_FMV_HD_LEGACY", nullptr);
    }
    void TearDown() override {
        gpu_fmv_hd_shutdown();
        set_switch("PSX_FMV_HD_DIR", nullptr);
        set_switch("PSX_FMV_HD_LEGACY", nullptr);
    }
    // Movie `name` with the index; its frame k is a (16 + k) x 8 JPEG, except those in `missing`.
    void movie(const std::string& name, const Index& ix = {}, std::vector<int> missing = {}) {
        dir.write_bytes(name + "/index.bin", index_bytes(ix));
        for (int k = 0; k < int(ix.entry_count * ix.frames_per_entry) && k < 8; ++k) {
            if (std::find(missing.begin(), missing.end(), k) != missing.end()) continue;
            char file[64];
            std::snprintf(file, sizeof file, "%s/frames/%06d.jpg", name.c_str(), k);
            hd_test::write_jpg(dir / file, 16 + k, 8, uint8_t(k * 30), 90, 200);
        }
    }
    void list(const std::string& text) { dir.write("liste.txt", text); }

    std::string json() {
        char buf[1024];
        gpu_fmv_hd_debug_json(buf, sizeof buf);
        return buf;
    }
    int json_int(const std::string& member) {
        const std::string j = json();
        const size_t at = j.find("\"" + member + "\":");
        return at == std::string::npos ? -999 : std::atoi(j.c_str() + at + member.size() + 3);
    }
    // Reads the folder (a lookup on nothing recognisable) and gives the movies loaded.
    int movies_loaded() {
        const std::vector<uint32_t> black(16 * 16);
        GpuFmvHdKey key{};
        GpuFmvHdFrame out{};
        gpu_fmv_hd_lookup(black.data(), 16, 16, 16, &key, &out);
        return json_int("movies");
    }
};

GpuFmvHdKey at(uint64_t cycle, int32_t delivered, int32_t stream = 150) {
    GpuFmvHdKey k{};
    k.guest_cycle = cycle;
    k.guest_frame = cycle / 564480;
    k.stream_start_sector = stream;
    k.delivered_sector = delivered;
    k.decode_count = 7;
    return k;
}

// Asks until an HD frame comes (the workers decode meanwhile): its width, or 0 after 5 s.
int frame_width(int pic, const GpuFmvHdKey& key, GpuFmvHdFrame* out = nullptr) {
    const std::vector<uint32_t> px = picture(pic);
    GpuFmvHdFrame frame{};
    for (int i = 0; i < 2500; ++i) {
        if (gpu_fmv_hd_lookup(px.data(), kPicW, kPicH, kPicW, &key, &frame) == 1) {
            if (out) *out = frame;
            return frame.width;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

// Until an entry's own frame is decoded a lookup shows the nearest ready one, so a test that names
// the frame it expects waits (bounded) for it.
int frame_width_settled(int pic, const GpuFmvHdKey& key, int want) {
    int w = 0;
    for (int i = 0; i < 500 && (w = frame_width(pic, key)) != want; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return w;
}

// Waits (bounded) until the workers have read or given up every frame asked for so far.
bool loads_done() {
    return poll_until([] { return gpu_fmv_hd_loads_pending_for_test() == 0; }, std::chrono::seconds(5),
                      std::chrono::milliseconds(1));
}

int lookup_once(int pic, const GpuFmvHdKey& key) {
    const std::vector<uint32_t> px = picture(pic);
    GpuFmvHdFrame frame{};
    return gpu_fmv_hd_lookup(px.data(), kPicW, kPicH, 0, &key, &frame);
}

TEST_F(FmvHd, ZeroSwitchesTheFeatureOff) {
    movie("m");
    list("m\n");
    set_switch("PSX_FMV_HD_DIR", "0");
    EXPECT_EQ(movies_loaded(), 0);
    EXPECT_EQ(json_int("init"), 1);
    EXPECT_EQ(json_int("enabled"), 0);
    EXPECT_EQ(lookup_once(1, at(1000, 1010)), 0);

    set_switch("PSX_FMV_HD_DIR", dir.path().string().c_str());
    gpu_fmv_hd_shutdown();
    EXPECT_EQ(movies_loaded(), 1);
    EXPECT_EQ(json_int("enabled"), 1);
}

TEST_F(FmvHd, ListRules) {
    movie("a");
    movie("b");
    movie("#c");
    movie("d:e");
    movie(".");  // an index in the root itself
    list("../a\nsub/a\nsub\\a\nd:e\n.\n..\n#c\n\n  \na\r\nb\n");
    dir.write("sub/a/index.bin", "");
    EXPECT_EQ(movies_loaded(), 2);

    gpu_fmv_hd_shutdown();
    std::string seventeen;
    for (int i = 0; i < 17; ++i) {
        const std::string name = "m" + std::to_string(i);
        dir.write_bytes(name + "/index.bin", index_bytes(Index{}));
        seventeen += name + "\n";
    }
    list(seventeen);
    EXPECT_EQ(movies_loaded(), 16);
}

TEST_F(FmvHd, IndexRules) {
    struct Case {
        const char* what;
        Index ix;
        bool loads;
    };
    auto with = [](auto change) {
        Index ix;
        change(ix);
        return ix;
    };
    const Case cases[] = {
        {"a good index", Index{}, true},
        {"FMVHD002 without the switch", with([](Index& i) { i.magic = "FMVHD002"; }), false},
        {"a 60-byte FMVHD003 file", with([](Index& i) { i.entry_count = 1, i.lba = {1000}, i.cut = 24; }), false},
        {"an LBA table not increasing", with([](Index& i) { i.lba = {1000, 1010, 1010}; }), false},
        {"an LBA past 0x40000000", with([](Index& i) { i.lba = {1000, 1010, 0x40000001}; }), false},
        {"signatures cut short", with([](Index& i) { i.cut = 13; }), false},
        {"no entries", with([](Index& i) { i.entry_count = 0, i.lba.clear(); }), false},
        {"65 signature columns", with([](Index& i) { i.sig_w = 65; }), false},
        {"no frames per entry", with([](Index& i) { i.frames_per_entry = 0; }), false},
        {"frames past the limit", with([](Index& i) { i.frames_per_entry = 0x3FFFFFF0; }), false},
        {"crop x below -1", with([](Index& i) { i.crop_x = -2; }), false},
        {"crop y -1", with([](Index& i) { i.crop_y = -1; }), true},
        {"reference width 8193", with([](Index& i) { i.ref_w = 8193; }), false},
        {"lba range reversed", with([](Index& i) { i.lba_lo = 300; }), false},
        {"unknown magic", with([](Index& i) { i.magic = "FMVHD004"; }), false},
    };
    list("m\n");
    for (const Case& c : cases) {
        gpu_fmv_hd_shutdown();
        dir.write_bytes("m/index.bin", index_bytes(c.ix));
        EXPECT_EQ(movies_loaded(), c.loads ? 1 : 0) << c.what;
    }
    gpu_fmv_hd_shutdown();
    dir.write("m/index.bin", "FMVHD003");
    EXPECT_EQ(movies_loaded(), 0) << "8 bytes";
}

TEST_F(FmvHd, LegacyIndexOnlyWithTheSwitch) {
    Index v2;
    v2.magic = "FMVHD002";
    movie("m", v2);
    list("m\n");
    EXPECT_EQ(movies_loaded(), 0);
    gpu_fmv_hd_shutdown();
    set_switch("PSX_FMV_HD_LEGACY", "1");
    EXPECT_EQ(movies_loaded(), 1);
    // A legacy movie has no sectors to check: its entries are found by the picture alone.
    EXPECT_EQ(frame_width(1, at(1000, -1, -1)), 16 + 2);
}

TEST_F(FmvHd, PicturesFollowTheMovie) {
    movie("m", Index{}, {5});  // the second frame of entry 2 cannot be read
    list("m\n");
    const uint64_t c0 = 1000000;
    GpuFmvHdFrame first{};
    EXPECT_EQ(frame_width(1, at(c0, 1010), &first), 16 + 2);  // entry 1, first sub-frame
    ASSERT_NE(first.rgba, nullptr);
    EXPECT_EQ(first.height, 8);
    // JPEG colours are near what was written: frame 2 is (60, 90, 200).
    EXPECT_NEAR(first.rgba[0], 60, 8);
    EXPECT_NEAR(first.rgba[2], 200, 8);
    EXPECT_EQ(first.rgba[3], 255);

    // Just before 1/30 s the first sub-frame stays (same pixels, same serial); from 1/30 s on the second.
    GpuFmvHdFrame again{};
    EXPECT_EQ(frame_width(1, at(c0 + kCyclesPerSecond / 30 - 100, 1010), &again), 16 + 2);
    EXPECT_EQ(again.serial, first.serial);
    GpuFmvHdFrame second{};
    EXPECT_EQ(frame_width_settled(1, at(c0 + kCyclesPerSecond / 30 + 100, 1010), 16 + 3), 16 + 3);
    EXPECT_EQ(frame_width(1, at(c0 + kCyclesPerSecond / 30 + 100, 1010), &second), 16 + 3);
    EXPECT_NE(second.serial, first.serial);
    EXPECT_EQ(frame_width(1, at(c0 + kCyclesPerSecond, 1010)), 16 + 3);  // the last sub-frame holds

    // The next entry; its second sub-frame fails, so the frame before it stays.
    const uint64_t c1 = c0 + 2 * kCyclesPerSecond;
    EXPECT_EQ(frame_width_settled(2, at(c1, 1020), 16 + 4), 16 + 4);
    EXPECT_EQ(frame_width(2, at(c1 + kCyclesPerSecond / 20, 1020)), 16 + 4);
    EXPECT_TRUE(loads_done()) << "the workers never finished the frames asked for";
    EXPECT_EQ(frame_width(2, at(c1 + kCyclesPerSecond / 10, 1020)), 16 + 4);

    uint64_t hd = 0, queries = 0, misses = 0;
    gpu_fmv_hd_stats(&hd, &queries, &misses);
    EXPECT_EQ(misses, 0u);
    EXPECT_GE(queries, hd);
    EXPECT_GE(hd, 7u);

    // Entry 1's picture while the drive delivers entry 2's sectors is not recognised.
    EXPECT_EQ(lookup_once(1, at(c1 + kCyclesPerSecond, 1020)), 0);
    gpu_fmv_hd_stats(nullptr, nullptr, &misses);
    EXPECT_EQ(misses, 1u);
    EXPECT_EQ(json_int("cur_src"), -1);
    // A stream that starts outside the movie's sectors is never matched.
    EXPECT_EQ(lookup_once(1, at(c1 + kCyclesPerSecond, 1010, 99)), 0);
    // Entry 0: its frames were never asked for, and nothing earlier is ready.
    EXPECT_EQ(lookup_once(0, at(c1 + 2 * kCyclesPerSecond, 1000)), 0);
    EXPECT_EQ(frame_width(0, at(c1 + 2 * kCyclesPerSecond, 1000)), 16 + 0);
    EXPECT_EQ(json_int("cur_src"), 0);
    EXPECT_EQ(json_int("last_best_dist"), 0);
}

TEST_F(FmvHd, ResetAndTimeGoingBackLoseTheEntry) {
    movie("m");
    list("m\n");
    const uint64_t c0 = 5000000;
    EXPECT_EQ(frame_width(1, at(c0, 1010)), 16 + 2);
    EXPECT_EQ(frame_width_settled(1, at(c0 + kCyclesPerSecond / 20, 1010), 16 + 3), 16 + 3);
    // Forgetting the entry starts its timing again at the next picture.
    gpu_fmv_hd_reset_tracking();
    EXPECT_EQ(json_int("cur_src"), -1);
    EXPECT_EQ(frame_width(1, at(c0 + kCyclesPerSecond / 10, 1010)), 16 + 2);
    // So does a new decode, and guest time going backwards.
    EXPECT_EQ(frame_width(1, at(c0 + kCyclesPerSecond / 5, 1010)), 16 + 3);
    GpuFmvHdKey decoded = at(c0 + kCyclesPerSecond / 5 + 10, 1010);
    decoded.decode_count = 8;
    EXPECT_EQ(frame_width(1, decoded), 16 + 2);
    GpuFmvHdKey later = at(c0 + kCyclesPerSecond / 2, 1010);
    later.decode_count = 8;
    EXPECT_EQ(frame_width(1, later), 16 + 3);
    GpuFmvHdKey back = at(c0, 1010);
    back.decode_count = 8;
    EXPECT_EQ(frame_width(1, back), 16 + 2);
}

TEST_F(FmvHd, FullSearchFollowsThePictureDownward) {
    // One entry compared over the top half of the picture (24 of 48 rows, 4 cell rows of 6); its
    // rows of cells differ a little, so the unshifted area is near but not close.
    Index ix;
    ix.entry_count = 1;
    ix.frames_per_entry = 1;
    ix.lba = {1000};
    ix.ref_h = kPicH;
    ix.crop_h = kPicH / 2;
    for (int c = 0; c < kSig * kSig; ++c) ix.sigs.push_back(uint8_t(100 + 10 * (c / kSig) + c % kSig));
    movie("m", ix);
    list("m\n");
    // The picture shows the entry 8 rows down; above it, its first row of cells again.
    std::vector<uint32_t> px(size_t(kPicW) * kPicH, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < kPicW; ++x) {
            const uint32_t g = ix.sigs[size_t(std::max(0, (y - 8) / 6) * kSig + x / (kPicW / kSig))];
            px[size_t(y) * kPicW + x] = g << 16 | g << 8 | g;
        }
    const GpuFmvHdKey key = at(1000, 1000);
    GpuFmvHdFrame frame{};
    int r = 0;
    for (int i = 0; i < 2500 && r != 1; ++i) {
        r = gpu_fmv_hd_lookup(px.data(), kPicW, kPicH, kPicW, &key, &frame);
        if (r != 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(frame.width, 16);
    EXPECT_EQ(json_int("dy"), 8);
    EXPECT_EQ(json_int("last_best_dist"), 0);
}

TEST_F(FmvHd, FrameFilesJpegFirstAndBrokenOnesFailTheirSlot) {
    // One HD frame per entry; entry e shows picture e. Frame 0 is a 16-wide JPEG, frame 1 only a
    // 17-wide PNG, frame 2 a broken JPEG beside a good 18-wide PNG: the JPEG is the one read.
    Index ix;
    ix.frames_per_entry = 1;
    const std::vector<uint8_t> good = [&] {
        hd_test::write_jpg(dir / "probe.jpg", 18, 8, 10, 20, 30);
        std::vector<uint8_t> b(size_t(fs::file_size(dir / "probe.jpg")));
        std::FILE* f = std::fopen((dir / "probe.jpg").string().c_str(), "rb");
        EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
        std::fclose(f);
        return b;
    }();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<int> widths;  // what entry 2 may show
    };
    const Case cases[] = {
        {"not an image", std::vector<uint8_t>(300, 0x5A), {17}},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 12), {17}},
        {"empty", {}, {17}},
        // Cut inside the picture data: the decoder may fill the rest; either way nothing breaks.
        {"cut inside the picture", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)), {17, 18}},
    };
    list("m\n");
    for (const Case& c : cases) {
        gpu_fmv_hd_shutdown();
        dir.write_bytes("m/index.bin", index_bytes(ix));
        hd_test::write_jpg(dir / "m/frames/000000.jpg", 16, 8, 0, 90, 200);
        hd_test::write_png(dir / "m/frames/000001.png", 17, 8);
        hd_test::write_png(dir / "m/frames/000002.png", 18, 8);
        dir.write_bytes("m/frames/000002.jpg", c.bytes);
        EXPECT_EQ(frame_width_settled(0, at(1000, 1000), 16), 16) << c.what;
        EXPECT_EQ(frame_width_settled(1, at(2000, 1010), 17), 17) << c.what;
        frame_width(2, at(3000, 1020));
        EXPECT_TRUE(loads_done()) << c.what << ": the workers never finished the frames asked for";
        const int shown = frame_width(2, at(4000, 1020));
        EXPECT_NE(std::find(c.widths.begin(), c.widths.end(), shown), c.widths.end()) << c.what << ": " << shown;
    }
}

TEST_F(FmvHd, AnEntryOfAlmostAllFramesAnswersAtOnce) {
    // The most frames one entry may hold; a second after the entry began its last frame is wanted,
    // which does not exist, and frame 0 (ready, within twice the entry's frames; the only frame
    // file) stands in for it.
    Index ix;
    ix.entry_count = 1;
    ix.frames_per_entry = (1u << 30) - 1;
    ix.lba = {1000};
    movie("m", ix, {1, 2, 3, 4, 5, 6, 7});
    list("m\n");
    ASSERT_EQ(frame_width(0, at(1000, 1000)), 16);
    const std::vector<uint32_t> px = picture(0);
    const GpuFmvHdKey key = at(1000 + kCyclesPerSecond, 1000);
    GpuFmvHdFrame frame{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(gpu_fmv_hd_lookup(px.data(), kPicW, kPicH, kPicW, &key, &frame), 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(frame.width, 16);
    EXPECT_LT(seconds, 2.0) << "one lookup must not walk a billion frames";
}

TEST_F(FmvHd, CentredAreaOfTheWholeHeight) {
    // A centred area whose height is the whole picture (none given, or more than the reference)
    // starts at the top row.
    struct Case {
        const char* what;
        uint32_t crop_h, ref_h;
    };
    const Case cases[] = {{"no crop height", 0, 0}, {"crop taller than the reference", 100, kPicH}};
    list("m\n");
    for (const Case& c : cases) {
        gpu_fmv_hd_shutdown();
        Index ix;
        ix.crop_x = ix.crop_y = -1;
        ix.crop_h = c.crop_h;
        ix.ref_h = c.ref_h;
        movie("m", ix);
        EXPECT_EQ(frame_width(1, at(1000, 1010)), 16 + 2) << c.what;
        EXPECT_EQ(json_int("last_best_dist"), 0) << c.what;
    }
}

TEST_F(FmvHd, CellMeansOfALargePicture) {
    // One cell over a white 4128 x 4096 picture: more pixels than 2^32 / 255, still luma 255.
    Index ix;
    ix.entry_count = 1;
    ix.sig_w = ix.sig_h = 1;
    ix.frames_per_entry = 1;
    ix.lba = {1000};
    ix.sigs = {255};
    movie("m", ix);
    list("m\n");
    const int w = 4128, h = 4096;
    const std::vector<uint32_t> white(size_t(w) * h, 0xFFFFFFu);
    const GpuFmvHdKey key = at(1000, 1000);
    GpuFmvHdFrame frame{};
    gpu_fmv_hd_lookup(white.data(), w, h, w, &key, &frame);
    EXPECT_EQ(json_int("last_best_dist"), 0);
    EXPECT_EQ(json_int("cur_src"), 0);
}

TEST_F(FmvHd, LostTrackingFallsBackToTheFullSearch) {
    // 30 entries of one flat grey each, 8 apart; legacy, so no sectors narrow the search.
    Index ix;
    ix.magic = "FMVHD002";
    ix.entry_count = 30;
    ix.frames_per_entry = 1;
    for (uint32_t e = 0; e < ix.entry_count; ++e) ix.sigs.insert(ix.sigs.end(), kSig * kSig, uint8_t(8 * e));
    set_switch("PSX_FMV_HD_LEGACY", "1");
    movie("m", ix);
    list("m\n");
    auto flat = [](uint32_t g) { return std::vector<uint32_t>(size_t(kPicW) * kPicH, g << 16 | g << 8 | g); };
    const GpuFmvHdKey key = at(1000, -1, -1);
    GpuFmvHdFrame frame{};
    const std::vector<uint32_t> one = flat(8);
    int r = 0;
    for (int i = 0; i < 2500 && r != 1; ++i) {
        r = gpu_fmv_hd_lookup(one.data(), kPicW, kPicH, kPicW, &key, &frame);
        if (r != 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(r, 1);
    EXPECT_EQ(frame.width, 16 + 1);
    EXPECT_EQ(json_int("cur_src"), 1);
    // Entry 25 lies outside the entries around entry 1: the same query searches everything.
    const std::vector<uint32_t> far = flat(8 * 25);
    gpu_fmv_hd_lookup(far.data(), kPicW, kPicH, kPicW, &key, &frame);  // its frame file does not exist
    EXPECT_EQ(json_int("cur_src"), 25);
    uint64_t misses = 1;
    gpu_fmv_hd_stats(nullptr, nullptr, &misses);
    EXPECT_EQ(misses, 0u);
}

TEST_F(FmvHd, ShutdownThenReload) {
    movie("a");
    list("a\n");
    EXPECT_EQ(frame_width(1, at(1000, 1010)), 16 + 2);
    EXPECT_EQ(json_int("movies"), 1);
    gpu_fmv_hd_shutdown();
    EXPECT_EQ(json_int("init"), 0);
    EXPECT_EQ(json_int("queries"), 0);
    movie("b");
    list("a\nb\n");
    EXPECT_EQ(frame_width(1, at(1000, 1010)), 16 + 2);
    EXPECT_EQ(json_int("movies"), 2);
    EXPECT_EQ(json_int("init"), 1);
}

// Threads of this process with the given name (Linux's task list).
int threads_named(const std::string& name) {
    int n = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::FILE* f = std::fopen((task.path() / "comm").string().c_str(), "r");
        if (!f) continue;
        char comm[64] = {0};
        if (std::fgets(comm, sizeof comm, f)) n += std::string(comm) == name + "\n";
        std::fclose(f);
    }
    return n;
}

TEST_F(FmvHd, SixNamedWorkersComeAndGo) {
    if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "no task list on this host";
    movie("m");
    list("m\n");
    // The count once it settles: workers name themselves as they start, and a joined thread may
    // linger a moment in the task list.
    auto settled = [](int want) {
        int named = -1;
        for (int i = 0; i < 500 && named != want; ++i) {
            named = threads_named("psx-fmv-hd");
            if (named != want) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return named;
    };
    EXPECT_EQ(threads_named("psx-fmv-hd"), 0);
    EXPECT_EQ(movies_loaded(), 1);
    EXPECT_EQ(settled(6), 6);
    EXPECT_EQ(threads_named("psx-fmv-hd"), 6);  // no more than six
    gpu_fmv_hd_shutdown();
    EXPECT_EQ(settled(0), 0);
    // A folder without movies starts none.
    list("");
    EXPECT_EQ(movies_loaded(), 0);
    EXPECT_EQ(threads_named("psx-fmv-hd"), 0);
}

TEST_F(FmvHd, RefusedArguments) {
    movie("m");
    list("m\n");
    const std::vector<uint32_t> px = picture(1);
    const GpuFmvHdKey key = at(1000, 1010);
    GpuFmvHdFrame out{};
    EXPECT_EQ(gpu_fmv_hd_lookup(nullptr, kPicW, kPicH, kPicW, &key, &out), 0);
    EXPECT_EQ(gpu_fmv_hd_lookup(px.data(), kPicW, kPicH, kPicW, &key, nullptr), 0);
    EXPECT_EQ(gpu_fmv_hd_lookup(px.data(), 0, kPicH, kPicW, &key, &out), 0);
    EXPECT_EQ(gpu_fmv_hd_lookup(px.data(), 16385, 1, 16385, &key, &out), 0);
    EXPECT_EQ(gpu_fmv_hd_lookup(px.data(), kPicW, 0, kPicW, &key, &out), 0);
    EXPECT_EQ(json_int("queries"), 0);
    char small[8];
    const int needed = gpu_fmv_hd_debug_json(small, sizeof small);
    EXPECT_GT(needed, 8);
    EXPECT_EQ(std::strlen(small), 7u);
    EXPECT_EQ(gpu_fmv_hd_debug_json(nullptr, 0), needed);
}

}  // namespace
