// The diagnostics' PNG writer: a standard decoder (stb_image) reads back what it wrote at 1 x 1 and
// at a size whose image data spans several stored blocks, only the last flagged final; and the
// present-shot staging, which the emulation thread fills while the presenter's thread takes it.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gpu/png_writer.h"
#include "runtime/gpu/present_shot.h"

namespace {

std::vector<uint8_t> encode(const std::vector<uint8_t>& rgb, unsigned w, unsigned h) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(png_write_channels(f, rgb.data(), w, h), 1);
    std::vector<uint8_t> bytes(size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

void expect_decodes_to(const std::vector<uint8_t>& png, const std::vector<uint8_t>& rgb, int w, int h) {
    int dw = 0, dh = 0, ch = 0;
    uint8_t* px = stbi_load_from_memory(png.data(), int(png.size()), &dw, &dh, &ch, 3);
    ASSERT_NE(px, nullptr) << stbi_failure_reason();
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(ch, 3);
    EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), px));
    stbi_image_free(px);
}

}  // namespace

TEST(DebugPng, OnePixelDecodesInAStandardReader) {
    const std::vector<uint8_t> rgb = {0x12, 0x34, 0x56};
    const std::vector<uint8_t> png = encode(rgb, 1, 1);
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png[0], 0x89);
    EXPECT_EQ(png[1], 'P');
    expect_decodes_to(png, rgb, 1, 1);
}

TEST(DebugPng, ImageDataOver65535BytesIsSplitIntoStoredBlocks) {
    const unsigned w = 300, h = 100;  // 100 rows of 901 bytes: 90,100 bytes, two blocks
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + i / 901);
    const std::vector<uint8_t> png = encode(rgb, w, h);
    expect_decodes_to(png, rgb, int(w), int(h));
    // IDAT data starts after the signature (8), IHDR (25) and the IDAT length and type (8): the zlib
    // header, then the first block's header: not final, 65,535 bytes.
    const size_t z = 8 + 25 + 8;
    ASSERT_GT(png.size(), z + 7 + 65535 + 5);
    EXPECT_EQ(png[z], 0x78);
    EXPECT_EQ(png[z + 2], 0);
    EXPECT_EQ(png[z + 3] | png[z + 4] << 8, 65535);
    const size_t second = z + 2 + 5 + 65535;
    EXPECT_EQ(png[second], 1) << "the last block is flagged final";
    EXPECT_EQ(png[second + 1] | png[second + 2] << 8, int((w * 3 + 1) * h - 65535));
}

TEST(DebugPng, PresentShotsStagedOnOneThreadAreTakenWholeOnAnother) {
    EXPECT_EQ(present_shot_request(nullptr), 0);
    EXPECT_EQ(present_shot_request(""), 0);
    char out[512];
    while (present_shot_take(out, sizeof out)) {
    }
    const unsigned seq = present_shot_seq();
    // Two paths of one length: a take that raced a request would show a mix of both.
    const std::string a(300, 'a'), b(300, 'b');
    std::atomic<bool> stop{false};
    std::thread stager([&] {
        for (int i = 0; !stop.load(); ++i) present_shot_request((i & 1 ? b : a).c_str());
    });
    int taken = 0, torn = 0;
    for (long i = 0; i < 100000000 && taken < 20000; ++i) {
        if (!present_shot_take(out, sizeof out)) continue;
        ++taken;
        if (out != a && out != b) ++torn;
        present_shot_done(1);
    }
    stop = true;
    stager.join();
    EXPECT_EQ(torn, 0) << "of " << taken;
    EXPECT_GT(taken, 0);
    EXPECT_EQ(present_shot_seq(), seq + unsigned(taken));
    EXPECT_EQ(present_shot_ok(), 1u);
}
