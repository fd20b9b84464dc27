// CHD images from the test-side writer, read back against the CUE/BIN of the same disc.
#include <gtest/gtest.h>

#include "tests/disc_images/disc_test_util.h"

using namespace disc_fixtures;

TEST(ChdImageSmoke, RoundTrip) {
    TempDir dir("vessik-chd");
    const MixedDisc disc = mixed_disc(20);
    for (ChdCodec c : {ChdCodec::uncompressed, ChdCodec::stored, ChdCodec::cdzl, ChdCodec::cdlz, ChdCodec::cdzs, ChdCodec::cdfl}) {
        ChdOptions o;
        o.codec = c;
        const auto p = write_bytes(dir / "a.chd", chd_build({{"MODE1_RAW", disc.data}, {"AUDIO", disc.audio, 150, false, 0}}, o));
        holvan_image::ImageReader r;
        ASSERT_TRUE(r.Open(p.string())) << chd_codec_name(c);
        EXPECT_EQ(r.GetVolumeID(), "WHIRLKART");
        const uint32_t n = disc.data.size() / 2352;
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(sector_of(r, i, true), Bytes(disc.data.begin() + i * 2352, disc.data.begin() + (i + 1) * 2352)) << chd_codec_name(c) << i;
    }
}
