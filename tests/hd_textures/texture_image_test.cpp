// texture_image_test.cpp — probe and decode of replacement images: the three formats, the header
// checks in their order, and headers that lie about their size.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <webp/encode.h>

#include "runtime/gpu/textures/texture_image.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/test_files.h"
#include "vessik_byte_order.h"

namespace {

std::vector<uint8_t> read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> png(int w, int h, uint8_t seed = 1) {
    TempDir dir{"vessik-teximg"};
    return read_all(hd_test::write_png(dir / "a.png", w, h, seed));
}

std::vector<uint8_t> webp(int w, int h, std::vector<uint8_t>* rgba_out = nullptr) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7 + 3);
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
    std::vector<uint8_t> bytes(out, out + n);
    WebPFree(out);
    if (rgba_out) *rgba_out = rgba;
    return bytes;
}

struct Outcome {
    bool ok;
    std::string error;
};

Outcome probe(const std::vector<uint8_t>& b, uint64_t budget = 64ull << 20, TextureImageProbe* p = nullptr) {
    TextureImageProbe local;
    std::string error = "stale";
    const bool ok = texture_image_probe(b.data(), b.size(), budget, p ? p : &local, &error);
    return {ok, error};
}

Outcome decode(const std::vector<uint8_t>& b, uint64_t budget = 64ull << 20, DecodedTextureImage* img = nullptr) {
    DecodedTextureImage local;
    std::string error = "stale";
    const bool ok = texture_image_decode(b.data(), b.size(), budget, img ? img : &local, &error);
    return {ok, error};
}

TEST(TextureImage, DecodesTheThreeFormats) {
    DecodedTextureImage img;
    ASSERT_TRUE(decode(png(5, 3, 9), 1 << 20, &img).ok);
    ASSERT_EQ(img.width, 5);
    ASSERT_EQ(img.height, 3);
    ASSERT_EQ(img.pixels.size(), 60u);
    // The fixture's pixels are (seed, x, y, 255).
    EXPECT_EQ(img.pixels[(2 * 5 + 4) * 4 + 0], 9);
    EXPECT_EQ(img.pixels[(2 * 5 + 4) * 4 + 1], 4);
    EXPECT_EQ(img.pixels[(2 * 5 + 4) * 4 + 2], 2);
    EXPECT_EQ(img.pixels[(2 * 5 + 4) * 4 + 3], 255);

    std::vector<uint8_t> rgba;
    const std::vector<uint8_t> w = webp(7, 4, &rgba);
    TextureImageProbe p;
    ASSERT_TRUE(probe(w, 1 << 20, &p).ok);
    EXPECT_EQ(p.format, 2);
    ASSERT_TRUE(decode(w, 1 << 20, &img).ok);
    EXPECT_EQ(img.width, 7);
    EXPECT_EQ(img.pixels, rgba);  // lossless, straight alpha

    TempDir dir{"vessik-teximg"};
    const std::vector<uint8_t> j = read_all(hd_test::write_jpg(dir / "a.jpg", 8, 8, 200, 10, 10));
    ASSERT_TRUE(probe(j, 1 << 20, &p).ok);
    EXPECT_EQ(p.format, 1);
    ASSERT_TRUE(decode(j, 1 << 20, &img).ok);
    EXPECT_EQ(img.pixels.size(), 256u);
    EXPECT_NEAR(img.pixels[0], 200, 8);
    EXPECT_EQ(img.pixels[3], 255);
}

TEST(TextureImage, HeaderChecksInOrder) {
    const std::vector<uint8_t> good = png(2, 2);
    std::vector<uint8_t> wide = good;
    vessik_put_be32(&wide[16], 8193);  // IHDR width: refused before any pixel is read
    std::vector<uint8_t> big = good;
    vessik_put_be32(&big[16], 8192);
    vessik_put_be32(&big[20], 2048);  // exactly 64 MiB of RGBA
    std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 0, 0};
    // A VP8X header with the animation flag.
    std::vector<uint8_t> animated = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X',
                                     10,  0,   0,   0,   0x02, 0, 0, 0, 3, 0, 0, 3, 0, 0};
    struct Case {
        std::vector<uint8_t> bytes;
        uint64_t budget;
        const char* error;  // null: passes the probe
    };
    const Case cases[] = {
        {{}, 1 << 20, "texture image is empty"},
        {{0x89}, 1 << 20, "texture image must be PNG, JPEG, or WebP"},
        {{0xFF, 0xD8}, 1 << 20, "malformed JPEG texture image header"},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, 1 << 20, "malformed PNG texture image header"},
        {riff, 1 << 20, "malformed WebP texture image header"},
        {animated, 1 << 20, "animated WebP texture images are unsupported"},
        {{'G', 'I', 'F', '8', '9', 'a'}, 1 << 20, "texture image must be PNG, JPEG, or WebP"},
        {wide, 64ull << 20, "texture image dimensions exceed 8192 pixels per side"},
        {big, 64ull << 20, nullptr},
        {big, 1ull << 40, nullptr},
        {big, 32ull << 20, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {good, 15, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {good, 16, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TextureImageProbe p;
        const Outcome o = probe(c.bytes, c.budget, &p);
        if (c.error) {
            EXPECT_FALSE(o.ok) << i;
            EXPECT_EQ(o.error, c.error) << i;
            EXPECT_EQ(p.width, 0) << i;
            // Decoding applies the same checks with the same messages.
            const Outcome d = decode(c.bytes, c.budget);
            EXPECT_EQ(d.error, c.error) << i;
        } else {
            EXPECT_TRUE(o.ok) << i << " " << o.error;
            EXPECT_TRUE(o.error.empty()) << i;
        }
    }
    // A null pointer with a count is empty input, not a read.
    std::string error;
    EXPECT_FALSE(texture_image_probe(nullptr, 10, 1 << 20, nullptr, &error));
    EXPECT_EQ(error, "texture image is empty");
}

TEST(TextureImage, EncodedSizeLimit) {
    // Past the PNG signature the bytes do not matter for the size check, which comes first.
    std::vector<uint8_t> at_limit(kTextureImageMaxEncoded, 0);
    EXPECT_NE(probe(at_limit).error, "texture image exceeds 64 MiB encoded limit");
    at_limit.push_back(0);
    EXPECT_EQ(probe(at_limit).error, "texture image exceeds 64 MiB encoded limit");
}

TEST(TextureImage, DamagedPayloadsFailAndLeaveTheImageEmpty) {
    std::vector<uint8_t> p = png(16, 16);
    p.resize(p.size() / 2);  // header intact, picture cut
    DecodedTextureImage img;
    img.width = 3;
    img.pixels.assign(10, 1);
    Outcome o = decode(p, 1 << 20, &img);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "malformed PNG/JPEG texture image payload");
    EXPECT_EQ(img.width, 0);
    EXPECT_TRUE(img.pixels.empty());
    // A chunk claiming far more bytes than the file holds is refused before the decoder reserves them.
    p = png(4, 4);
    vessik_put_be32(&p[33], 0x7FFFFFF0);  // the chunk after IHDR
    o = decode(p, 1 << 20, &img);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "malformed PNG/JPEG texture image payload");
    // A Huffman table claiming more than 256 codes is refused before the decoder builds it (which it
    // does while reading the header).
    TempDir dir{"vessik-teximg"};
    std::vector<uint8_t> j = read_all(hd_test::write_jpg(dir / "a.jpg", 8, 8, 1, 2, 3));
    bool patched = false;
    for (size_t i = 2; i + 21 < j.size() && !patched; ++i)
        if (j[i] == 0xFF && j[i + 1] == 0xC4) {
            for (size_t k = 0; k < 16; ++k) j[i + 5 + k] = 0x20;  // 16 x 32 = 512 codes
            patched = true;
        }
    ASSERT_TRUE(patched);
    o = decode(j, 1 << 20, &img);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "malformed JPEG texture image header");
    EXPECT_EQ(probe(j).error, "malformed JPEG texture image header");
    // Counts that run past a segment too short for them are read by the decoder all the same.
    const std::vector<uint8_t> short_table = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x04, 0x00, 0xFF, 0x00,
                                              0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(probe(short_table).error, "malformed JPEG texture image header");
    std::vector<uint8_t> w = webp(16, 16);
    w.resize(w.size() - 8);
    o = decode(w, 1 << 20, &img);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "malformed WebP texture image payload");
    EXPECT_TRUE(img.pixels.empty());
}

TEST(TextureImage, ReadFileBounds) {
    TempDir dir{"vessik-teximg"};
    std::vector<uint8_t> bytes = {1};
    EXPECT_FALSE(texture_image_read_file((dir / "none.png").string(), bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(texture_image_read_file(dir.write("empty.png", "").string(), bytes));
    EXPECT_TRUE(texture_image_read_file(dir.write("one.png", "x").string(), bytes));
    EXPECT_EQ(bytes.size(), 1u);
}

}  // namespace
