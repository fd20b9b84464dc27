// hd_front_test.cpp — the texture-replacement front: which layout a folder opens as, the session's
// life, upload and copy tracking with the restage list, draw acquisition, residency blobs and the
// diagnostics, over packs the tests write; and uploads made through the GPU command processor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/textures/hd_texture_pack_internal.h"
#include "runtime/gpu/textures/hd_textures_internal.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/test_files.h"

using namespace hd_test;

namespace {

// The session behind the gpu_hd_textures functions is global to the process, so the fixture ends
// it after each test and no test inherits another's pack, tracking or counters. The fake VRAM in v
// is what the front reads texels and palettes from. Paths come from the temporary directory, and
// err keeps the text of the last configure or reload.
struct Front : ::testing::Test {
    TempDir dir;
    Vram v;
    char err[512] = {0};
    // Hands over a pointer into v.words, so that storage has to stay in place until TearDown
    // withdraws it.
    void SetUp() override { gpu_hd_textures_set_vram(v.words.data()); }
    void TearDown() override {
        // The session goes first, while the VRAM it reads is still registered; the pointer is
        // withdrawn after that, before v is destroyed.
        gpu_hd_textures_shutdown();
        gpu_hd_textures_set_vram(nullptr);
    }
    // Returns 1 when the folder opened and 0 when it was refused, with the reason in err. By
    // default replacements are on and dumping is off.
    int configure(const std::filesystem::path& folder, int replacements = 1, int dump = 0) {
        return gpu_hd_textures_configure(folder.string().c_str(), replacements, dump, err, sizeof err);
    }
    // 1 is the Numbered layout, 2 the Hashed one, and 0 means there is no session.
    uint32_t format() {
        GpuHdTextureDiag d;
        gpu_hd_textures_get_diag(&d);
        return d.format;
    }
    // Fills and uploads a rectangle; returns the CRC-32 the Numbered layout names it by.
    uint32_t upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed) {
        // The same seed and size give the same words again, so a test can compute the hash first,
        // name a pack file by it, and call this later to upload matching texels. The tracker reads
        // the words from the registered VRAM, so they must be written before the tracking call.
        const auto words = v.fill(x, y, w, h, seed);
        gpu_hd_textures_begin_upload(int(x), int(y), int(w), int(h));
        gpu_hd_textures_track_upload(int(x), int(y), int(w), int(h), nullptr);
        return hd_texture_crc32_words_le(words.data(), words.size());
    }
    // Dereferences the session, so it may be called only after a Numbered pack was configured.
    uint64_t tracked() { return hd_texture_pack_tracking_upload_count(hd_front::session()->numbered); }
};
using HdFront = Front;

// The 4-bit draw of the tests: texture page at x 640, palette at (0, 480).
constexpr unsigned kTexpage = 10;
// Page 10 starts at word 10 * 64 = 640. The depth bits 7 and 8 of kTexpage are zero, which means
// 4-bit texels, four to a VRAM word. The rectangle's corners are inclusive: 0 to 15 covers 16
// texels.
int acquire(int u0, int v0, int u1, int v1, GpuHdTextureImage* img, unsigned window = 0) {
    const int rect[4] = {u0, v0, u1, v1};
    return gpu_hd_textures_acquire_gl_draw(kTexpage, 0, 480, rect, window, 0, img);
}

// The cases cover a Hashes.ini in the folder itself, one in its parent, the folder's name, and a
// numbered image with no marker at all. The last two folders are empty, carry none of these, and
// open as Hashed.
TEST_F(HdFront, LayoutIsChosenByMarkersThenByContent) {
    dir.write("own/Hashes.ini", "");
    write_png(dir / "own/1-0.png", 2, 2);
    dir.write("par/Hashes.ini", "");
    write_png(dir / "par/child/1-0.png", 2, 2);
    write_png(dir / "x-texture-replacements/1-0.png", 2, 2);
    write_png(dir / "plain/1-0.png", 2, 2);
    std::filesystem::create_directories(dir / "y-Texture-Replacements");
    std::filesystem::create_directories(dir / "some/replacements");
    const struct {
        const char* folder;
        uint32_t format;
    } cases[] = {{"own", 1}, {"par/child", 1}, {"x-texture-replacements", 1}, {"plain", 1},
                 {"y-Texture-Replacements", 2}, {"some/replacements", 2}};
    // Each pass replaces the session of the one before, so some/replacements is the session left
    // open for the checks after the loop.
    for (const auto& c : cases) {
        ASSERT_EQ(configure(dir / c.folder), 1) << c.folder << ": " << err;
        EXPECT_STREQ(err, "");
        EXPECT_EQ(format(), c.format) << c.folder;
    }
    // Opening a Hashed pack makes its dumps folder even with dumping off. It lies inside the
    // chosen folder, but beside it when that folder is itself called replacements. A Numbered pack
    // gets none.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "y-Texture-Replacements/dumps"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "some/dumps"));
    EXPECT_FALSE(std::filesystem::exists(dir / "some/replacements/dumps"));
    EXPECT_FALSE(std::filesystem::exists(dir / "plain/dumps"));

    // A marked folder whose Numbered pack fails is an error; the old session stays.
    dir.write("broken/Hashes.ini", "");
    // The marker settles the layout as Numbered, and with no image there the open fails instead of
    // falling back to Hashed.
    EXPECT_EQ(configure(dir / "broken"), 0);
    EXPECT_STREQ(err, "pack root must contain exactly one *-texture-replacements directory");
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    EXPECT_NE(std::string(d.root).find("some"), std::string::npos);
}

TEST_F(HdFront, ConfigureReportsThePackAndItsPreload) {
    write_png(dir / "p/1-0.png", 16, 16);
    write_png(dir / "p/2-0.png", 16, 16);
    dir.write("p/3-0.png", "broken");
    write_png(dir / "p/4-0.png", 2, 2);
    write_png(dir / "p/04-0.png", 2, 2);  // the same key: ambiguous, never preloaded
    const std::string folder = (dir / "p").string();
    const std::string pack_line = "vessik: texture pack '" + folder + "': 3 replacements, 1 ambiguous, 0 ignored\n";
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir / "p"), 1) << err;
    const std::string on = testing::internal::GetCapturedStdout();
    // The time varies, hence a pattern. The two good images take 2 * 16 * 16 * 4 = 2048 bytes,
    // which prints as 0.0 MiB; the third of the three is the broken file 3-0.png.
    const std::string preload_re =
        "vessik: texture pack: preloaded 2/3 images \\(0\\.0 MiB\\) in [0-9]+ ms \\(partial\\); 0 over the 512 MiB "
        "preload cap, 1 failed \\(0 worker errors\\); the rest decode on demand\n";
    // The preload line is printed before the pack line. The latter is plain text, so its
    // parentheses and dots are escaped before it joins the pattern.
    EXPECT_TRUE(std::regex_match(on, std::regex(preload_re + std::regex_replace(pack_line, std::regex("[().]"), "\\$&"))))
        << on;
    // Replacements off: no preload and no preload line.
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir / "p", 0, 1), 1) << err;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), pack_line);
}

TEST_F(HdFront, EmptyFolderEndsTheSessionOrIsRefused) {
    write_png(dir / "p/1-0.png", 2, 2);
    ASSERT_EQ(configure(dir / "p"), 1);
    // An empty folder with replacements wanted is an error and leaves the open session alone. With
    // both switches off, as in the null call below, it is the way to end the session and counts as
    // success.
    EXPECT_EQ(gpu_hd_textures_configure("", 1, 0, err, sizeof err), 0);
    EXPECT_STREQ(err, "Select an external texture-pack directory.");
    EXPECT_EQ(gpu_hd_textures_active(), 1);
    EXPECT_EQ(gpu_hd_textures_configure(nullptr, 0, 0, err, sizeof err), 1);
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    EXPECT_EQ(gpu_hd_textures_reload(err, sizeof err), 0);
    EXPECT_STREQ(err, "No texture-pack session is active.");
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    // Without a session the texts are empty strings rather than null pointers; EXPECT_STREQ would
    // fail on null.
    EXPECT_STREQ(d.root, "");
    EXPECT_STREQ(d.diagnostic, "");
    EXPECT_EQ(d.format, 0u);
    // Both switches off: a session that is not active.
    ASSERT_EQ(configure(dir / "p", 0, 0), 1);
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    // Dumping alone is enough to make a session active, and the switch works on the open session
    // without another configure.
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_EQ(gpu_hd_textures_active(), 1);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_active(), 0);
}

TEST_F(HdFront, NumberedDrawMapsTheWholeUploadOntoThePage) {
    // The draw hashes these sixteen palette entries from VRAM to find the second half of the name,
    // so they have to be in place before the hash below is taken and must not change afterwards.
    for (uint32_t i = 0; i < 16; ++i) v.at(i, 480) = uint16_t(0x4000 + i);
    const auto words = v.fill(640, 0, 16, 32, 7);
    const uint32_t tex = hd_texture_crc32_words_le(words.data(), words.size());
    const uint32_t clut = hd_texture_hash_clut(v.words.data(), v.words.size(), 0, 480, 0);
    // 16 words of 4-bit texels are 64 texels, so a 64 x 32 image is the upload at its own size.
    write_png(dir / "p" / key_name(tex, clut), 64, 32);
    ASSERT_EQ(configure(dir / "p"), 1) << err;  // preloads the image
    EXPECT_EQ(upload(640, 0, 16, 32, 7), tex);

    GpuHdTextureImage img;
    ASSERT_EQ(acquire(13, 2, 40, 20, &img), 1);
    EXPECT_EQ(img.kind, 1);
    EXPECT_EQ(img.x0, 0);  // origin_x 3 and u min 13: 13 - (3 * 4 + 1)
    EXPECT_EQ(img.w, 64u);
    EXPECT_EQ(img.y0, 0);
    EXPECT_EQ(img.h, 32u);
    EXPECT_EQ(img.width, 64u);
    EXPECT_EQ(img.stride, 256u);
    // The texture hash fills the upper 32 bits and the palette hash the lower 32.
    EXPECT_EQ(img.identity, uint64_t(tex) << 32 | clut);
    const uint64_t gen = img.generation;
    gpu_hd_textures_release_image(&img);
    // A second release of the same image must do nothing, since the first one cleared the holder.
    gpu_hd_textures_release_image(&img);
    EXPECT_EQ(img.holder, nullptr);

    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    // Read before the refused draws below, so the counters stand for the one successful draw.
    EXPECT_EQ(d.matched_draws, 1u);
    EXPECT_EQ(d.ready_draws, 1u);
    EXPECT_EQ(d.replacement_count, 1u);

    // A draw outside the upload, an invalid rectangle, depth 3: no image, zeroed.
    EXPECT_EQ(acquire(100, 0, 120, 4, &img), 0);
    // The right edge lies left of the left edge.
    EXPECT_EQ(acquire(5, 0, 3, 4, &img), 0);
    const int rect[4] = {0, 0, 4, 4};
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(kTexpage | 3 << 7, 0, 480, rect, 0, 0, &img), 0);
    EXPECT_EQ(img.holder, nullptr);

    // Replacements off: no image. A new session: a new generation.
    ASSERT_EQ(configure(dir / "p"), 1);
    ASSERT_EQ(acquire(13, 2, 40, 20, &img), 1);  // tracking carried across the reload
    // The generation has to grow although pack, key and pixels are the same, so that something
    // cached under the old session can be told apart from the new one.
    EXPECT_GT(img.generation, gen);
    gpu_hd_textures_release_image(&img);
    ASSERT_EQ(configure(dir / "p", 0, 1), 1);
    EXPECT_EQ(acquire(13, 2, 40, 20, &img), 0);
}

TEST_F(HdFront, IndexReplacementAndTextureWindow) {
    const auto words = v.fill(640, 0, 2, 8, 3);  // u 0..7 of 4-bit texels
    char name[40];
    // This name carries the texture hash alone, so the image applies whatever the palette holds.
    std::snprintf(name, sizeof name, "%x-index.png", hd_texture_crc32_words_le(words.data(), words.size()));
    write_png(dir / "p" / name, 8, 8);
    ASSERT_EQ(configure(dir / "p"), 1) << err;
    upload(640, 0, 2, 8, 3);
    GpuHdTextureImage img;
    EXPECT_EQ(acquire(0, 0, 255, 7, &img), 0);  // samples far beyond the upload
    // Window mask 0x1F, offset 0: u 0..255 samples u 0..7 only.
    ASSERT_EQ(acquire(0, 0, 255, 7, &img, 0x1F), 1);
    // A match by texture hash alone reports kind 5, where the full texture and palette name gives
    // kind 1.
    EXPECT_EQ(img.kind, 5);
    EXPECT_EQ(img.w, 8u);
    gpu_hd_textures_release_image(&img);
    uint8_t lo, hi;
    hd_front::window_range(0, 255, 0x1F, 0, lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 7);
    // Mask and offset count in steps of 8 texels. Mask 0x1E replaces the bits 0xF0 of u, and the
    // offset supplies (0x03 & 0x1E) * 8 = 16 for them. The low four bits stay free, which gives 16
    // to 31; the offset's lowest bit has no mask bit and drops out.
    hd_front::window_range(0, 255, 0x1E, 0x03, lo, hi);  // bits 4..7 from the offset
    EXPECT_EQ(lo, 16);
    EXPECT_EQ(hi, 31);
}

TEST_F(HdFront, UploadsWrapResetAndFeedTheRestageList) {
    const auto wrapped = v.fill(1020, 10, 8, 4, 2);
    const uint32_t tex = hd_texture_crc32_words_le(wrapped.data(), wrapped.size());
    write_png(dir / "p" / key_name(tex, 0), 2, 2);
    ASSERT_EQ(configure(dir / "p"), 1) << err;
    // The reference holds for the whole test because nothing here configures or reloads, which
    // would replace the session.
    hd_front::Session& s = *hd_front::session();
    upload(1020, 10, 8, 4, 2);  // columns 1020..1023 and 0..3
    ASSERT_EQ(tracked(), 1u);
    EXPECT_EQ(s.restage.size(), 1u);
    upload(1020, 10, 8, 4, 2);
    EXPECT_EQ(s.restage.size(), 1u);  // the same rectangle once
    // An upload of the whole 1024 x 512 VRAM counts as a reset and forgets the tracked uploads.
    // One row less, as in the 511 call below, is an ordinary upload.
    gpu_hd_textures_track_upload(0, 0, 1024, 512, nullptr);
    EXPECT_EQ(tracked(), 0u);
    EXPECT_EQ(s.restage.size(), 1u);  // kept across resets
    gpu_hd_textures_track_upload(0, 0, 1024, 511, nullptr);
    EXPECT_EQ(tracked(), 1u);
    // A width of 1025 cannot fit the VRAM, so everything is forgotten, not just the first row.
    gpu_hd_textures_invalidate(0, 0, 1025, 1);
    EXPECT_EQ(tracked(), 0u);

    // Same texels at 257 places: the oldest place leaves the list.
    s.restage.clear();
    // A grid of 100 places to a row, 8 words apart and starting at y 16, so the 8 x 4 rectangles
    // never overlap. The last, i = 256, lands at x 448, y 32.
    for (uint32_t i = 0; i < 257; ++i) {
        const uint32_t x = (i % 100) * 8, y = 16 + (i / 100) * 8;
        for (uint32_t k = 0; k < wrapped.size(); ++k) v.at(x + k % 8, y + k / 8) = wrapped[k];
        gpu_hd_textures_track_upload(int(x), int(y), 8, 4, nullptr);
    }
    ASSERT_EQ(s.restage.size(), 256u);
    // An entry packs x, y, width and height into 16 bits each, from the lowest up. This value is
    // the first place, (0, 16) with size 8 x 4.
    EXPECT_NE(s.restage.front(), uint64_t(0) | uint64_t(16) << 16 | uint64_t(8) << 32 | uint64_t(4) << 48);
    // Entries of exactly 524,288 words, then one more: the oldest (1024 x 511) goes.
    const uint64_t tall = uint64_t(1) | uint64_t(8) << 32 | uint64_t(128) << 48;
    // 1024 * 511 + 8 * 128 = 523,264 + 1,024 = 524,288 words, the size of the whole VRAM. The
    // upload below adds 32 words and goes over, and dropping the first entry leaves 1,056.
    s.restage = {uint64_t(1024) << 32 | uint64_t(511) << 48, tall};
    for (uint32_t k = 0; k < wrapped.size(); ++k) v.at(k % 8, 300 + k / 8) = wrapped[k];
    gpu_hd_textures_track_upload(0, 300, 8, 4, nullptr);
    ASSERT_EQ(s.restage.size(), 2u);
    EXPECT_EQ(s.restage[0], tall);
    EXPECT_EQ(s.restage[1], uint64_t(0) | uint64_t(300) << 16 | uint64_t(8) << 32 | uint64_t(4) << 48);
}

TEST_F(HdFront, CopiesNeverCarryNumberedUploads) {
    write_png(dir / "p/1-0.png", 2, 2);
    ASSERT_EQ(configure(dir / "p"), 1);
    // These texels have no image in the pack, and the upload is tracked all the same.
    upload(0, 0, 16, 16, 1);
    gpu_hd_textures_begin_copy(0, 0, 8, 8, 4, 4);  // the Hashed pack beside it follows the copy
    EXPECT_TRUE(hd_front::session()->copy_pending);
    // The 4 x 4 destination at (8, 8) is cut out of the 16 x 16 upload as soon as the copy begins,
    // leaving one piece on each of the hole's four sides. No upload is added for the destination.
    EXPECT_EQ(hd_front::session()->numbered->uploads[0].fragments.size(), 4u);
    gpu_hd_textures_end_copy();
    gpu_hd_textures_begin_copy(0, 0, 8, 8, 0, 4);  // invalid size: everything is forgotten
    EXPECT_EQ(tracked(), 0u);
}

TEST_F(HdFront, RestageAndResidencyRecogniseOnlyUnchangedVram) {
    const auto a = v.fill(0, 0, 16, 16, 1);
    const auto b = v.fill(64, 0, 16, 16, 2);
    const uint32_t ta = hd_texture_crc32_words_le(a.data(), a.size()), tb = hd_texture_crc32_words_le(b.data(), b.size());
    write_png(dir / "p" / key_name(ta, 0), 2, 2);
    write_png(dir / "p" / key_name(tb, 0), 2, 2);
    ASSERT_EQ(configure(dir / "p"), 1);
    upload(0, 0, 16, 16, 1);
    upload(64, 0, 16, 16, 2);
    ASSERT_EQ(tracked(), 2u);

    uint8_t* blob = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(gpu_hd_textures_residency_save(&blob, &size), 1);
    ASSERT_GE(size, 16u + 24);
    // The blob opens with 16 bytes: magic, version, VRAM checksum and pack identity, four bytes
    // each. The tracking state follows and is at least 24 bytes long.
    EXPECT_EQ(std::memcmp(blob, "PHDR", 4), 0);
    // Tracking is emptied first, so a later count of 2 can come from the blob alone.
    gpu_hd_textures_reset_tracking();
    // One byte short of the header must be refused before its fields are read.
    EXPECT_EQ(gpu_hd_textures_residency_load(blob, 15), 0);
    const struct {
        const char* name;
        size_t at;
        uint8_t value;
    } damage[] = {
        {"magic", 0, 'Q'},
        {"version 1", 4, 1},
        {"VRAM checksum", 8, uint8_t(blob[8] ^ 1)},
        {"pack identity", 12, uint8_t(blob[12] ^ 1)},
        {"tracking state", 16 + 20, 1},  // its reserved word
    };
    // Every pass damages a fresh copy, so each refusal has one cause. The count checks that a
    // refused blob leaves no part of its uploads behind.
    for (const auto& d : damage) {
        std::vector<uint8_t> bad(blob, blob + size);
        bad[d.at] = d.value;
        EXPECT_EQ(gpu_hd_textures_residency_load(bad.data(), bad.size()), 0) << d.name;
        EXPECT_EQ(tracked(), 0u) << d.name;
    }
    ASSERT_EQ(gpu_hd_textures_residency_load(blob, size), 1);
    EXPECT_EQ(tracked(), 2u);

    // The loaded state changed one upload's texels: restage finds only the other.
    v.at(70, 5) ^= 0x1111;
    EXPECT_EQ(gpu_hd_textures_residency_load(blob, size), 0);  // the VRAM is not the saved one
    std::free(blob);
    // Restaging hashes the remembered rectangles against the present VRAM. Word (70, 5) lies in
    // the second upload, whose hash no longer fits, so that one is left out.
    gpu_hd_textures_restage();
    ASSERT_EQ(tracked(), 1u);
    EXPECT_EQ(hd_front::session()->numbered->uploads[0].texture_hash, ta);

    // A Hashed-layout session keeps no residency.
    std::filesystem::create_directories(dir / "hashed");
    ASSERT_EQ(configure(dir / "hashed"), 1);
    EXPECT_EQ(gpu_hd_textures_residency_save(&blob, &size), 0);
    // The variable held the freed pointer until now, so null shows that the refused save wrote it.
    EXPECT_EQ(blob, nullptr);
}

TEST_F(HdFront, ReloadCarriesTrackingAndAnotherFolderStartsEmpty) {
    const auto a = v.fill(0, 0, 16, 16, 1);
    const std::string name = key_name(hd_texture_crc32_words_le(a.data(), a.size()), 0);
    write_png(dir / "p" / name, 2, 2);
    // Both packs hold the same image, so the empty tracking further down is due to the change of
    // folder and not to a missing replacement.
    write_png(dir / "q" / name, 2, 2);
    ASSERT_EQ(configure(dir / "p"), 1);
    upload(0, 0, 16, 16, 1);
    ASSERT_EQ(gpu_hd_textures_reload(err, sizeof err), 1) << err;
    EXPECT_EQ(tracked(), 1u);
    EXPECT_EQ(hd_front::session()->restage.size(), 1u);
    ASSERT_EQ(configure(dir / "q"), 1);
    EXPECT_EQ(tracked(), 0u);
    EXPECT_TRUE(hd_front::session()->restage.empty());
}

TEST_F(HdFront, DiagnosticTextsStayValid) {
    write_png(dir / "p/1-0.png", 2, 2);
    ASSERT_EQ(configure(dir / "p"), 1);
    GpuHdTextureDiag a, b;
    gpu_hd_textures_get_diag(&a);
    gpu_hd_textures_get_diag(&b);
    // Compares pointers, not text: while the message is unchanged, the same string is handed out
    // again.
    EXPECT_EQ(a.diagnostic, b.diagnostic);
    hd_front::session()->last_error = "disk full";
    gpu_hd_textures_get_diag(&b);
    EXPECT_STREQ(b.diagnostic, "disk full");
    // A new message gets new storage, so the pointer a caller fetched earlier keeps its old, empty
    // text.
    EXPECT_NE(a.diagnostic, b.diagnostic);
    EXPECT_STREQ(a.diagnostic, "");
    EXPECT_EQ(b.format, 1u);
    EXPECT_EQ(b.active, 1u);
}

// Command 0xA0 starts a transfer from CPU to VRAM, followed by position and size. Each data word
// carries two 16-bit pixels, so words must hold w * h / 2 entries: 32 for the 4 x 16 texture, 8
// for the 16 x 1 palette. With fewer, the GPU would take the next command as pixels.
void gp0_upload(const std::vector<uint32_t>& words, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0(y << 16 | x);
    gpu_write_gp0(h << 16 | w);
    for (uint32_t word : words) gpu_write_gp0(word);
}

// The first frame's 4-bit texture and palette (as tests/guest/programs/gpu_first_frame.c makes them)
// go up through GP0 into the software rasteriser's VRAM; the acquisition the renderer makes for its
// textured draws answers with the pack's (preloaded) image, and the tracking travels through a
// residency blob as save states keep it.
TEST_F(HdFront, FirstFrameTextureThroughTheCommandProcessor) {
    std::vector<uint32_t> texture(32), clut(8);
    for (unsigned i = 0; i < 32; ++i) {
        // Two words make a row of 16 texels. For i = 3, a is 6, b is 7 and row is 1, so the
        // nibbles are 7, 9, 8 and 14, giving 0xE897, which the next statement repeats in the upper
        // half.
        const unsigned a = (i * 2) & 15, b = (i * 2 + 1) & 15, row = i / 2;
        texture[i] = ((a + row) & 15) | (((a + 3) & 15) << 4) | (((b + row) & 15) << 8) | (((b + 7) & 15) << 12);
        texture[i] |= texture[i] << 16;
    }
    for (unsigned i = 0; i < 8; ++i) {
        // Entry n has red 2n, green 31 - 2n and blue 5n modulo 32. Entry 1 is 2, 29, 5, or 0x17A2.
        const unsigned c0 = (2 * i * 2) | ((31 - 2 * i * 2) << 5) | (((2 * i * 5) & 31) << 10);
        const unsigned c1 = ((2 * i + 1) * 2) | ((31 - (2 * i + 1) * 2) << 5) | ((((2 * i + 1) * 5) & 31) << 10);
        clut[i] = c0 | (c1 << 16);
    }
    // Entry 0 becomes 0x0000, the GPU's transparent colour. This must precede the hash, which
    // covers all sixteen entries.
    clut[0] &= 0xFFFF0000;
    // Lower half first, the order in which the GPU stores a data word's two pixels, so the hashes
    // match what lands in VRAM.
    const auto halves = [](const std::vector<uint32_t>& w) {
        std::vector<uint16_t> out;
        for (uint32_t x : w) out.push_back(uint16_t(x)), out.push_back(uint16_t(x >> 16));
        return out;
    };
    const auto tex16 = halves(texture), clut16 = halves(clut);
    const uint32_t tex_hash = hd_texture_crc32_words_le(tex16.data(), tex16.size());
    const uint32_t clut_hash = hd_texture_crc32_words_le(clut16.data(), clut16.size());

    write_png(dir / "pack" / key_name(tex_hash, clut_hash), 64, 64, 3);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    gpu_reset_state(1);
    // The session must exist before the uploads, since they are tracked as they pass through the
    // command processor.
    ASSERT_EQ(gpu_hd_textures_configure((dir / "pack").string().c_str(), 1, 0, err, sizeof err), 1) << err;
    gp0_upload(texture, 640, 0, 4, 16);
    gp0_upload(clut, 0, 480, 16, 1);

    const int rect[4] = {0, 0, 15, 15};
    GpuHdTextureImage img{};
    ASSERT_EQ(gpu_hd_textures_acquire_gl_draw(10, 0, 480, rect, 0, 0, &img), 1);
    EXPECT_EQ(img.kind, 1);
    EXPECT_EQ(img.width, 64u);
    // w counts texels, 4 words * 4, while width counts image pixels: the pack's image is at four
    // times the size.
    EXPECT_EQ(img.w, 16u);
    EXPECT_EQ(img.x0, 0);
    EXPECT_EQ(img.pixels[0], 3);
    gpu_hd_textures_release_image(&img);

    uint8_t* blob = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(gpu_hd_textures_residency_save(&blob, &size), 1);
    gpu_hd_textures_reset_tracking();
    // No image without tracking, although VRAM and pack are unchanged. That makes the success
    // after the load below the blob's doing.
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(10, 0, 480, rect, 0, 0, &img), 0);
    ASSERT_EQ(gpu_hd_textures_residency_load(blob, size), 1);
    std::free(blob);
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(10, 0, 480, rect, 0, 0, &img), 1);
    gpu_hd_textures_release_image(&img);
    // TearDown shuts down once more, so ending an already ended session has to be harmless.
    gpu_hd_textures_shutdown();
    gpu_reset_state(1);
}

}  // namespace

namespace {

TEST_F(HdFront, HashedPartsAreComposedOverTheGameTexels) {
    // Two 8 x 16 15-bit uploads side by side in the page at x 640, each with a 2x replacement; the
    // words right of them are the game's own (pure red).
    const auto a = v.fill(640, 0, 8, 16, 3), b = v.fill(648, 0, 8, 16, 4);
    // The game's part needs known texels, as the composed image is later compared with them.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 656; x < 664; ++x) v.at(x, y) = 0x001F;
    for (const auto& [words, seed] : {std::pair{a, uint8_t(50)}, std::pair{b, uint8_t(60)}}) {
        // Starts from zero, so the fields not set below, such as the region's offset, are zero in
        // the name too.
        HashedTextureKey k{};
        k.mode = 2;
        k.texture_hash = hashed_texture_hash_words_le(words.data(), words.size());
        k.source_width = k.width = 8;
        k.source_height = k.height = 16;
        char name[192];
        ASSERT_EQ(hashed_texture_format_name(&k, name, sizeof name), 1);
        write_png(dir / "hp" / "replacements" / (std::string(name) + ".png"), 16, 32, seed);
    }
    ASSERT_EQ(configure(dir / "hp"), 1) << err;  // preloads both images
    // The texels are already in VRAM from the fills above; this just reports the two rectangles.
    for (uint32_t x : {640u, 648u}) {
        gpu_hd_textures_begin_upload(int(x), 0, 8, 16);
        gpu_hd_textures_track_upload(int(x), 0, 8, 16, nullptr);
    }
    // Depth 2 means 15-bit texels, one to a word. u 0 to 7 is the first upload, 8 to 15 the second
    // and 16 to 23 the red words.
    const unsigned texpage = 10 | 2 << 7;
    const int rect[4] = {0, 0, 23, 15};
    GpuHdTextureImage img{};
    ASSERT_EQ(gpu_hd_textures_acquire_gl_draw(texpage, 0, 0, rect, 0, 0, &img), 1);
    EXPECT_EQ(img.kind, 4u);
    ASSERT_EQ(img.width, 48u);  // the parts' 2x scale over 24 x 16 texels
    ASSERT_EQ(img.height, 32u);
    // The top bit marks the identity of a composed image.
    EXPECT_NE(img.identity & (1ull << 63), 0u);
    auto at = [&](uint32_t x, uint32_t y) { return img.pixels + size_t(y) * img.stride + size_t(x) * 4; };
    // The fixture's pixels are (seed, x, y, 255) in each part's own image.
    EXPECT_EQ(at(0, 0)[0], 50);
    EXPECT_EQ(at(5, 7)[1], 5);
    EXPECT_EQ(at(5, 7)[2], 7);
    // Column 16 at 2x is texel 8, the first of the second part; column 17 below is therefore x 1
    // in that part's image.
    EXPECT_EQ(at(16, 0)[0], 60);
    EXPECT_EQ(at(17, 3)[1], 1);
    // Pixel (40, 10) is texel (20, 5), VRAM word 660, where no replacement lies. Its 5-bit red of
    // 31 widens to 255.
    const uint8_t* game = at(40, 10);
    EXPECT_EQ(game[0], 255);
    EXPECT_EQ(game[1], 0);
    EXPECT_EQ(game[3], 255);
    const uint64_t identity = img.identity;
    gpu_hd_textures_release_image(&img);
    // The same draw is answered from the cache.
    ASSERT_EQ(gpu_hd_textures_acquire_gl_draw(texpage, 0, 0, rect, 0, 0, &img), 1);
    EXPECT_EQ(img.identity, identity);
    gpu_hd_textures_release_image(&img);
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    // One build and one hit: the second draw did not compose again.
    EXPECT_EQ(d.composition_builds, 1u);
    EXPECT_EQ(d.composition_hits, 1u);
}

}  // namespace
