// Subchannel Q frames made from the track table, the parity of raw sectors, and the identity of a
// whole image.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/devices/cd_sector.h"
#include "tests/disc_images/disc_test_util.h"

using namespace holvan_image;
using namespace disc_fixtures;

namespace {

// CRC-16/0x1021 from zero, most significant bit first, written out plainly for the check below.
uint16_t crc16_msb(const uint8_t* p, size_t n, uint16_t crc = 0) {
    for (size_t i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b) {
            // The bit leaving the register is combined with the next message bit, so the message
            // needs no extra zero bits behind it. A single byte 0x01 gives 0x1021.
            const bool top = ((crc >> 15) ^ (p[i] >> b)) & 1;
            crc = static_cast<uint16_t>(crc << 1);
            if (top) crc ^= 0x1021;
        }
    return crc;
}

// Multiplies in GF(2^8) by shift and add; 0x1D folds back the bit that leaves the byte, so 0x80
// times 2 is 0x1D.
uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

// Both syndromes of one Reed-Solomon vector: sum of the symbols, and sum of alpha^(n-1-i) * v_i.
bool syndromes_zero(const std::vector<uint8_t>& v) {
    uint8_t s0 = 0, s1 = 0;
    for (uint8_t x : v) {
        s0 ^= x;
        // Horner's scheme gives the last symbol the weight 1 and each earlier one twice the weight
        // of the next. The vector 1, 2, 3 sums to 0 but leaves 3 here, so the order of the symbols
        // counts too.
        s1 = static_cast<uint8_t>(gf_mul(s1, 2) ^ x);
    }
    return s0 == 0 && s1 == 0;
}

}  // namespace

TEST(SubchannelQ, FramesFollowTheTrackTable) {
    TempDir dir("vessik-q");
    sparse_raw_file(dir / "a.bin", 400);
    // Track 2: 150 frames of PREGAP, then INDEX 00 at 200, INDEX 01 at 230 in the file.
    const auto cue = write_text(dir / "a.cue",
                                "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 00 00:02:50\nINDEX 01 00:03:05\n");
    ImageReader r;
    ASSERT_TRUE(r.Open(cue.string()));
    // INDEX 01 at 230 plus the 150 PREGAP frames, which are not in the file, puts track 2 at 380.
    // Its pregap begins at 200, 150 + 30 frames earlier.
    ASSERT_EQ(track_table(r), (std::vector<TrackRow>{{1, false, 0, 0}, {2, true, 380, 200}}));
    struct Case {
        uint32_t lba;
        uint8_t control, track, index;
        uint32_t relative;
    };
    // Relative time counts down through the pregap, from 180 at LBA 200 to 1 at 379, then up from
    // 0 at the track's start. LBA 549 is the last sector, 400 in the file plus 150; the last case
    // lies far beyond it and still gets an answer for track 2.
    const Case cases[] = {
        {0, 0x41, 1, 1, 0},      {199, 0x41, 1, 1, 199}, {200, 0x01, 2, 0, 180}, {379, 0x01, 2, 0, 1},
        {380, 0x01, 2, 1, 0},    {381, 0x01, 2, 1, 1},   {549, 0x01, 2, 1, 169}, {4500 * 100, 0x01, 2, 1, 4500 * 100 - 380},
    };
    for (const Case& c : cases) {
        uint8_t q[12];
        bool valid = false;
        ASSERT_TRUE(r.ReadSubChannelQ(c.lba, q, &valid)) << c.lba;
        EXPECT_TRUE(valid);
        auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); };
        const uint32_t abs = c.lba + 150;
        const uint8_t want[10] = {c.control,          bcd(c.track),       c.index,
                                  bcd(c.relative / 4500), bcd(c.relative / 75 % 60), bcd(c.relative % 75),
                                  0,                  bcd(abs / 4500),    bcd(abs / 75 % 60),
                                  bcd(abs % 75)};
        EXPECT_EQ(Bytes(q, q + 10), Bytes(want, want + 10)) << c.lba;
        // The stored CRC is inverted: the CRC over all 12 bytes leaves the residue of two FF bytes.
        const uint8_t ff[2] = {0xFF, 0xFF};
        // From a zero start, leading zeros leave the CRC at zero, and the CRC of an XOR is the XOR
        // of the CRCs. With the plain CRC appended the result would be 0, so inverting those 16
        // bits leaves just the CRC of FF FF.
        EXPECT_EQ(crc16_msb(q, 12), crc16_msb(ff, 2)) << c.lba;
    }
}

TEST(SubchannelQ, LbaZeroOfAPlainImage) {
    TempDir dir("vessik-q");
    ImageReader r;
    ASSERT_TRUE(r.Open(write_bytes(dir / "a.iso", iso_image()).string()));
    uint8_t q[12];
    bool valid = false;
    ASSERT_TRUE(r.ReadSubChannelQ(0, q, &valid));
    // Absolute time is 150 frames, or two seconds, ahead of the LBA, so LBA 0 reads 00:02:00.
    const uint8_t want[10] = {0x41, 0x01, 0x01, 0, 0, 0, 0, 0x00, 0x02, 0x00};
    EXPECT_EQ(Bytes(q, q + 10), Bytes(want, want + 10));
    EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &valid));
    EXPECT_FALSE(r.ReadSubChannelQ(0, q, nullptr));
    r.Close();
    EXPECT_FALSE(r.ReadSubChannelQ(0, q, &valid));
}

TEST(SubchannelQ, RebuiltParitySatisfiesTheCode) {
    const Bytes& iso = iso_image();
    for (RawMode mode : {RawMode::mode1, RawMode::mode2_form1}) {
        uint8_t s[2352];
        make_raw_sector(s, 16, iso.data() + 16 * 2048, mode);
        if (mode == RawMode::mode2_form1) std::memset(s + 12, 0, 4);  // Form 1 parity skips the header
        for (int plane = 0; plane < 2; ++plane) {
            for (int n = 0; n < 43; ++n) {  // P: word columns
                std::vector<uint8_t> v;
                // The words from byte 12 on form 26 rows of 43, and the last two rows are the P
                // parity. The two bytes of a word belong to separate codes, hence the plane
                // offset.
                for (int m = 0; m < 26; ++m) v.push_back(s[12 + 2 * (n + 43 * m) + plane]);
                ASSERT_TRUE(syndromes_zero(v)) << "P " << n;
            }
            for (int n = 0; n < 26; ++n) {  // Q: diagonals, then the two parity words
                std::vector<uint8_t> v;
                // A step of 44 goes one row down and one column right, 43 * n picks the starting
                // row, and the modulo wraps from the bottom to the top. The 1118 words include the
                // P parity, so Q covers it too.
                for (int m = 0; m < 43; ++m) v.push_back(s[12 + 2 * ((44 * m + 43 * n) % 1118) + plane]);
                v.push_back(s[12 + 2 * (1118 + n) + plane]);
                v.push_back(s[12 + 2 * (1144 + n) + plane]);
                ASSERT_TRUE(syndromes_zero(v)) << "Q " << n;
            }
        }
    }
}

TEST(SubchannelQ, IdentityDependsOnSectorsNotOnStorage) {
    TempDir dir("vessik-q");
    const Bytes raw = wrap_raw(iso_image(), RawMode::mode1);
    const auto bin = write_bytes(dir / "disc.bin", raw);
    const auto cue = write_text(dir / "disc.cue", "FILE disc.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    const auto iso = write_bytes(dir / "disc.iso", iso_image());
    Bytes changed = raw;
    changed[100 * 2352 + 500] ^= 1;
    const auto other = write_bytes(dir / "other.bin", changed);

    auto identity = [](const std::filesystem::path& p) {
        ImageReader r;
        // EXPECT is needed because ASSERT returns without a value, which a lambda returning Bytes
        // does not allow.
        EXPECT_TRUE(r.Open(p.string())) << p;
        Bytes id(32);
        EXPECT_TRUE(r.Identity(id.data())) << p;
        return id;
    };
    EXPECT_EQ(identity(bin), identity(cue));
    EXPECT_NE(identity(bin), identity(iso)) << "raw and cooked images of one disc differ";
    EXPECT_NE(identity(bin), identity(other));
    EXPECT_EQ(identity(iso), identity(iso));

    ImageReader closed;
    Bytes out(32, 0x5A);
    EXPECT_FALSE(closed.Identity(out.data()));
    EXPECT_EQ(out, Bytes(32, 0x5A));
    EXPECT_FALSE(closed.Identity(nullptr));
}
