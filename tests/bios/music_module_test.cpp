// The intro music's tool and module: SPU-ADPCM that decodes close to what was encoded and ends in
// a quiet loop, descriptions the tool refuses (with their line), and the module in the built
// image, checked against what the shell's player needs (channels, periods of its table, sample
// lengths in whole blocks, no speed 0, all within its room).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "tests/bios/bios_fixture.h"
#include "tools/music_module/music_module.h"

namespace {

// The round trip is lossy, so closeness is judged by a signal-to-noise ratio over the whole sound,
// while the block layout and the closing silence are checked exactly.
TEST(MusicModuleTool, AdpcmDecodesCloseToTheInput) {
    std::vector<int16_t> pcm;
    // 2000 samples are 71 blocks of 28 plus 12 more, so the encoder also has to fill up a partial
    // block.
    for (int i = 0; i < 2000; ++i)
        pcm.push_back(int16_t(std::lround(20000.0 * std::sin(i * 0.2) * std::exp(-i / 1500.0))));
    const auto adpcm = mm_adpcm_encode(pcm);
    ASSERT_EQ(adpcm.size() % 16, 0u);
    // Each 16-byte block holds 28 samples: 2027 / 28 rounds down to 72 blocks, plus the silence
    // block makes 73, or 1168 bytes.
    EXPECT_EQ(adpcm.size(), ((2000 + 27) / 28 + 1) * 16u) << "one silence block after the sound";
    const size_t last = adpcm.size() - 16;
    EXPECT_EQ(adpcm[last + 1], 0x07) << "the silence block loops on itself";
    // The flags are the second byte of each block; the bound stops the walk one block early,
    // because the last block carries the loop flags.
    for (size_t i = 1; i + 16 < adpcm.size(); i += 16) ASSERT_EQ(adpcm[i], 0) << "no flag before the end";
    const auto back = mm_adpcm_decode(adpcm);
    // Decoding gives whole blocks, so the result may be longer than the input but never shorter;
    // the loop below indexes it by the input's size.
    ASSERT_GE(back.size(), pcm.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        signal += double(pcm[i]) * pcm[i];
        noise += double(back[i] - pcm[i]) * (back[i] - pcm[i]);
    }
    // 30 dB means the signal's energy is more than 1000 times that of the error.
    EXPECT_GT(10 * std::log10(signal / noise), 30.0);
    for (size_t i = back.size() - 28; i < back.size(); ++i) ASSERT_EQ(back[i], 0) << "the silence block";
}

TEST(MusicModuleTool, RefusesWhatThePlayerCannotPlay) {
    const std::string head = "channels 2\nsample 1 bell 0.1 40\norder 0\npattern 0\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {head + "00 C-2:1 | .\n01 ---/F00 | .\n", "line 6: a speed of 0"},
        {head + "00 ---/E90 | .\n", "line 5: a retrigger every 0 ticks"},
        {head + "00 C-4:1 | .\n", "line 5: a bad note"},
        {head + "00 B-3:1 | .\n", "line 5: a bad note"},
        {head + "00 C-2:2 | .\n", "line 5: an undefined sample"},
        {head + "00 C-2:1\n", "line 5: a row needs one cell per channel"},
        {head + "64 C-2:1 | .\n", "line 5: a row number"},
        {"channels 10\n", "line 1: channels must be 1 to 9"},
        {"channels 1\norder 1\npattern 0\n", "the order names pattern 1"},
        {"channels 1\nsample 1 drum 0.1 40\n", "line 2: unknown instrument drum"},
        {"channels 1\nsample 1 bell 0.1 65\n", "line 2: a length of 0 to 3 seconds and a volume of 0 to 64"},
        {"channels 9\nsample 1 pad 3 40\nsample 2 pad 3 40\nsample 3 pad 3 40\nsample 4 pad 3 40\norder 0\npattern 0\n",
         "more than its room"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> module;
        std::string err;
        EXPECT_FALSE(mm_build(c.text, module, err)) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(MusicModuleTool, WritesTheCellsAndHeaders) {
    std::vector<uint8_t> m;
    std::string err;
    // Position 0 and 1 both play pattern 0: the song length is 2, but the pattern is stored once,
    // as the size check below expects.
    ASSERT_TRUE(mm_build("title T\nchannels 2\nsample 17 hat 0.05 33\norder 0 0\npattern 0\n"
                         "# a comment\n03 C#2:17/A4F | ---/B01\n",
                         m, err))
        << err;
    EXPECT_EQ(m[950], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[1080]), 4), "HIT2");
    // Sample headers are 30 bytes each behind the 20-byte title, so sample 17 starts at 500.
    const size_t h = 20 + 30 * 16;
    EXPECT_EQ(m[h + 25], 33);
    // The length is big-endian and counts bytes here, not the 16-bit words of an ordinary MOD
    // file.
    const size_t length = size_t(m[h + 22]) << 8 | m[h + 23];
    EXPECT_EQ(m.size(), 1084 + 64 * 2 * 4 + length);
    // Cells are 4 bytes, stored row by row: row 3 of two channels starts 24 bytes into the
    // pattern.
    const uint8_t* cell = &m[1084 + (3 * 2) * 4];
    // The sample number is split over two high nibbles: 17 is 0x11, a 1 in each. The low nibble of
    // the first byte tops the period, so 404 (0x194) is stored as 1 and 0x94.
    EXPECT_EQ((cell[0] & 0xF0) | (cell[2] >> 4), 17) << "sample number";
    EXPECT_EQ((cell[0] & 15) << 8 | cell[1], 404) << "C#2";
    EXPECT_EQ(cell[2] & 15, 0xA);
    EXPECT_EQ(cell[3], 0x4F);
    EXPECT_EQ(cell[4 + 2] & 15, 0xB);
}

// The module in the built image at the shell's 0x80033B6C, as the player reads it.
TEST(MusicModuleTool, TheIntroModuleFitsThePlayer) {
    const auto image = bios_test::built_image();
    // Image offsets here are the RAM address less 0x80025B00, which also takes the period table's
    // 0x800437D4 to 0x1DCD4.
    const uint8_t* m = image.data() + 0xE06C;
    ASSERT_EQ(std::memcmp(m + 1080, "HIT", 3), 0);
    const int channels = m[1083] - '0';
    EXPECT_GE(channels, 1);
    EXPECT_LE(channels, 24);
    const int song = m[950];
    ASSERT_GE(song, 5) << "the intro asks for order positions up to 4";
    int patterns = 0;
    // The header stores no pattern count; the highest number in all 128 order entries plus one
    // gives it, and with it where the sample data starts.
    for (int i = 0; i < 128; ++i) patterns = std::max(patterns, m[952 + i] + 1);
    // The BIOS's period table at 0x800437D4 (finetune 0 first) must hold every note.
    std::set<int> table;
    // The entries are little-endian, unlike the module's own fields. The 36th period is left out
    // of the set, so a cell using it fails, just as the tool refuses B-3.
    for (int k = 0; k < 35; ++k) table.insert(image[0x1DCD4 + 2 * k] | image[0x1DCD4 + 2 * k + 1] << 8);
    EXPECT_EQ(table.count(428), 1u);
    for (int k = 0; k < 36; ++k) EXPECT_EQ(image[0x1DCD4 + 2 * k] | image[0x1DCD4 + 2 * k + 1] << 8, kMmPeriods[k]);
    for (int p = 0; p < patterns; ++p) {
        for (int c = 0; c < 64 * channels; ++c) {
            const uint8_t* cell = m + 1084 + (p * 64 * channels + c) * 4;
            const int period = (cell[0] & 15) << 8 | cell[1], effect = cell[2] & 15, param = cell[3];
            // A period of 0 is a cell without a note.
            if (period) {
                EXPECT_EQ(table.count(period), 1u) << p << " " << c;
            }
            if (effect == 15) {
                EXPECT_NE(param, 0) << "speed 0";
            }
            if (effect == 14) {
                EXPECT_NE(param, 0x90) << "retrigger every 0 ticks";
            }
        }
    }
    size_t samples = 0;
    for (int i = 0; i < 31; ++i) {
        const size_t length = size_t(m[42 + 30 * i]) << 8 | m[43 + 30 * i];
        EXPECT_EQ(length % 16, 0u) << i;
        EXPECT_LE(m[45 + 30 * i], 64) << i;
        samples += length;
    }
    EXPECT_GT(samples, 0u);
    // Header, patterns and samples together may take up to 63868 bytes (0xF97C).
    EXPECT_LE(1084 + size_t(patterns) * 64 * channels * 4 + samples, size_t(0x800434E8 - 0x80033B6C));
}

}  // namespace
