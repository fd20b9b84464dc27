// The screenshot PNG writer: stored deflate blocks of at most 65,535 bytes, chunk CRCs, the
// Adler-32 trailer, and a picture that a PNG decoder (stb_image) reads back as written.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/host/sw_present.h"
#include "vessik_byte_order.h"

namespace {

// Bitwise CRC-32 as PNG defines it, independent of the writer's table.
uint32_t crc_bitwise(const uint8_t* p, size_t n) {
    // The register starts at all ones and line by line takes in the bytes; the final complement is
    // also part of the definition, so leaving out either end step gives another sum.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in just for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// A fixed pattern that varies from byte to byte (0, 187, 119, ...), so swapped channels or a
// shifted row show up when the pixels are compared.
std::vector<uint8_t> picture(int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i * 2654435761u) >> 13);
    return rgb;
}

TEST(PresentPng, ShotOf800x600Holds22StoredBlocksAndDecodesToItsPixels) {
    const int w = 800, h = 600;
    const auto rgb = picture(w, h);
    const auto png = png_encode_rgb(rgb.data(), w, h);
    const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_EQ(std::memcmp(png.data(), sig, 8), 0);
    // Walk the chunks, checking each CRC; collect IDAT.
    std::vector<uint8_t> idat;
    std::vector<std::string> types;
    // A chunk is length, type, data and CRC: 12 bytes besides its data. The condition keeps the
    // length readable, and the assertion below keeps the data and CRC inside the buffer before
    // they are read.
    for (size_t p = 8; p + 12 <= png.size();) {
        const uint32_t len = vessik_be32(&png[p]);
        ASSERT_LE(p + 12 + len, png.size());
        types.emplace_back(reinterpret_cast<const char*>(&png[p + 4]), 4);
        // The CRC covers the type and the data but not the length, hence the start at p + 4 and 4
        // + len bytes.
        EXPECT_EQ(vessik_be32(&png[p + 8 + len]), crc_bitwise(&png[p + 4], 4 + len)) << types.back();
        if (types.back() == "IHDR") {
            EXPECT_EQ(len, 13u);
            EXPECT_EQ(vessik_be32(&png[p + 8]), uint32_t(w));
            EXPECT_EQ(vessik_be32(&png[p + 12]), uint32_t(h));
            EXPECT_EQ(png[p + 16], 8);  // bit depth
            EXPECT_EQ(png[p + 17], 2);  // RGB
        }
        if (types.back() == "IDAT") idat.assign(png.begin() + long(p + 8), png.begin() + long(p + 8 + len));
        p += 12 + len;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Two bytes of zlib header and four of Adler-32 are the least a stream can have.
    ASSERT_GE(idat.size(), 6u);
    EXPECT_EQ(idat[0], 0x78);
    EXPECT_EQ(idat[1], 0x01);
    std::vector<uint32_t> blocks;
    size_t q = 2;
    bool final_seen = false;
    // Stored blocks start on byte boundaries, so the walk can step by the 5 header bytes plus the
    // length. If no block is marked final, the bound check ends it.
    while (!final_seen) {
        ASSERT_LE(q + 5, idat.size());
        final_seen = idat[q] & 1;
        EXPECT_EQ(idat[q] & 6, 0);  // stored
        const uint32_t len = idat[q + 1] | uint32_t(idat[q + 2]) << 8, nlen = idat[q + 3] | uint32_t(idat[q + 4]) << 8;
        EXPECT_EQ(len ^ 0xFFFF, nlen);
        blocks.push_back(len);
        q += 5 + len;
    }
    ASSERT_EQ(blocks.size(), 22u);
    for (size_t i = 0; i < 21; ++i) EXPECT_EQ(blocks[i], 65535u);
    // 600 × 2401 = 1,440,600, as each row has a filter byte before its 2400 colour bytes; less 21
    // × 65,535 = 1,376,235 that leaves 64,365.
    EXPECT_EQ(blocks[21], 64365u);  // 600 × 2401 raw bytes in all
    EXPECT_EQ(q + 4, idat.size());  // then the Adler-32

    int dw = 0, dh = 0, ch = 0;
    stbi_uc* decoded = stbi_load_from_memory(png.data(), int(png.size()), &dw, &dh, &ch, 3);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(std::memcmp(decoded, rgb.data(), rgb.size()), 0);
    stbi_image_free(decoded);
}

TEST(PresentPng, WriteFailuresSayNoAndLeaveNoFile) {
    const auto rgb = picture(4, 4);
    const auto dir = std::filesystem::temp_directory_path() / "vessik_png_missing_dir_for_test";
    // The folder must be missing, even after an earlier run, for the open to fail.
    std::filesystem::remove_all(dir);
    EXPECT_FALSE(png_write_rgb((dir / "shot.png").c_str(), rgb.data(), 4, 4));
    EXPECT_FALSE(std::filesystem::exists(dir / "shot.png"));
    EXPECT_FALSE(png_write_rgb("", rgb.data(), 4, 4));
    EXPECT_FALSE(png_write_rgb((dir / "x.png").c_str(), nullptr, 4, 4));
    // A small picture fits one final block.
    const auto png = png_encode_rgb(rgb.data(), 4, 4);
    // Four rows of 1 + 12 bytes make 52 raw bytes, far below the block limit.
    int w = 0, h = 0, c = 0;
    stbi_uc* d = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &c, 3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::memcmp(d, rgb.data(), rgb.size()), 0);
    stbi_image_free(d);
}

}  // namespace
