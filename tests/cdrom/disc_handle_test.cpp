// The drive's image handle layer over the disc image reader: forwarding of the track table and the
// sectors, the CD audio view without mod audio tracks, and the answers of a null handle and of bad
// arguments.
#include <gtest/gtest.h>

#include "runtime/devices/image_reader.h"
#include "runtime/devices/iso_reader_c.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"

namespace {

using disc_fixtures::Bytes;

// Owns the image handle for one test and closes it on every exit, including a failed ASSERT. A
// failed open leaves h null, so tests check it before use.
struct Handle {
    iso_image* h;
    explicit Handle(const std::filesystem::path& p) : h(iso_open(p.c_str())) {}
    ~Handle() { iso_close(h); }
};

// A CUE sheet of the mixed disc: the data track, then an audio track.
std::filesystem::path mixed_cue(const TempDir& dir) {
    // The second file opens with ten sectors of pregap: INDEX 00 at frame 0, INDEX 01 at frame 10.
    // That keeps track 2's pregap and start addresses apart, so a mix-up of the two shows. The
    // sheet names its files without a directory, so all three belong in dir, which has to outlive
    // the returned path.
    const disc_fixtures::MixedDisc disc = disc_fixtures::mixed_disc(40);
    disc_fixtures::write_bytes(dir / "data.bin", disc.data);
    disc_fixtures::write_bytes(dir / "audio.bin", disc.audio);
    return disc_fixtures::write_text(dir / "mixed.cue",
                                     "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                     "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                                     "    INDEX 01 00:00:10\n");
}

TEST(DiscHandle, ForwardsTheReaderWithoutMods) {
    TempDir dir;
    const auto cue = mixed_cue(dir);
    // A second, independent reader on the same sheet supplies the expected values, so the test
    // checks the forwarding and not the parsing.
    holvan_image::ImageReader reader;
    ASSERT_TRUE(reader.Open(cue.string()));
    Handle d(cue);
    ASSERT_NE(d.h, nullptr);
    EXPECT_EQ(iso_track_count(d.h), reader.TrackCount());
    // The literal count guards against both sides agreeing on a wrong table.
    EXPECT_EQ(iso_track_count(d.h), 2);
    EXPECT_EQ(iso_sector_count(d.h), reader.GetSectorCount());
    EXPECT_EQ(iso_cdda_track_count(d.h), 2);
    EXPECT_EQ(iso_cdda_sector_count(d.h), reader.GetSectorCount());
    // Track numbers start at 1.
    for (int t = 1; t <= 2; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(iso_track_start_lba(d.h, t), reader.TrackStartLBA(t));
        EXPECT_EQ(iso_track_pregap_lba(d.h, t), reader.TrackPregapLBA(t));
        EXPECT_EQ(iso_track_is_audio(d.h, t), reader.TrackIsAudio(t) ? 1 : 0);
        EXPECT_EQ(iso_cdda_track_start_lba(d.h, t), reader.TrackStartLBA(t));
        EXPECT_EQ(iso_cdda_track_pregap_lba(d.h, t), reader.TrackPregapLBA(t));
        EXPECT_EQ(iso_cdda_track_is_audio(d.h, t), reader.TrackIsAudio(t) ? 1 : 0);
    }
    EXPECT_EQ(iso_track_is_audio(d.h, 2), 1);
    EXPECT_LT(iso_track_pregap_lba(d.h, 2), iso_track_start_lba(d.h, 2));

    const uint32_t audio_lba = iso_track_start_lba(d.h, 2);
    Bytes want(2352), got(2352);
    // One sector from each track: 16 lies in the data track, audio_lba + 3 past the start of the
    // audio.
    for (uint32_t lba : {16u, audio_lba + 3}) {
        SCOPED_TRACE(lba);
        ASSERT_TRUE(reader.ReadRawSector(lba, want.data()));
        ASSERT_EQ(iso_read_raw_sector(d.h, int(lba), reinterpret_cast<char*>(got.data()), 2352), 1);
        EXPECT_EQ(got, want);
        ASSERT_EQ(iso_read_cdda_sector(d.h, int(lba), reinterpret_cast<char*>(got.data()), 2352), 1);
        EXPECT_EQ(got, want) << "without mod audio tracks CD audio reads the image raw";
    }
    // ISO 9660 puts a volume descriptor at sector 16, with a type byte and then "CD001" in bytes 1
    // to 5. In a 2352-byte sector these follow 16 bytes of sync and header, so the text is found
    // here only if the 2048-byte read strips them.
    Bytes user(2048);
    ASSERT_EQ(iso_read_sector(d.h, 16, reinterpret_cast<char*>(user.data()), 2048), 1);
    EXPECT_EQ(std::string(user.begin() + 1, user.begin() + 6), "CD001");

    uint8_t q[12], rq[12];
    // Starts at a value that is neither 0 nor 1, so the comparison below fails unless the call
    // writes it.
    int valid = -1;
    bool rvalid = false;
    ASSERT_EQ(iso_read_subq(d.h, audio_lba + 3, q, 12, &valid), 1);
    ASSERT_TRUE(reader.ReadSubChannelQ(audio_lba + 3, rq, &rvalid));
    EXPECT_EQ(Bytes(q, q + 12), Bytes(rq, rq + 12));
    EXPECT_EQ(valid, rvalid ? 1 : 0);
}

TEST(DiscHandle, BadArgumentsAndNullHandle) {
    TempDir dir;
    const auto iso = disc_fixtures::write_bytes(dir / "disc.iso", disc_fixtures::iso_image());
    Handle d(iso);
    ASSERT_NE(d.h, nullptr);
    char buf[2352] = {};
    uint8_t q[12];
    int valid = 0;
    // The result is filled in while the table is built, so every call has run before the first
    // check; the name tells the rows apart in a failure.
    struct Case {
        const char* name;
        int result;
    };
    // The size rows miss the needed length by one byte, and buf holds a full raw sector, so a
    // refusal comes from the size passed and not from the real buffer. 1 << 20 is sector 1048576,
    // far beyond the small image.
    const Case cases[] = {
        {"user data into 2047 bytes", iso_read_sector(d.h, 16, buf, 2047)},
        {"raw into 2351 bytes", iso_read_raw_sector(d.h, 16, buf, 2351)},
        {"user data to null", iso_read_sector(d.h, 16, nullptr, 2048)},
        {"negative LBA", iso_read_sector(d.h, -1, buf, 2048)},
        {"past the end", iso_read_sector(d.h, 1 << 20, buf, 2048)},
        {"raw from a 2048-byte image", iso_read_raw_sector(d.h, 16, buf, 2352)},
        {"CD audio into 2351 bytes", iso_read_cdda_sector(d.h, 16, buf, 2351)},
        {"Q into 11 bytes", iso_read_subq(d.h, 16, q, 11, &valid)},
        {"Q without valid", iso_read_subq(d.h, 16, q, 12, nullptr)},
        {"null: user data", iso_read_sector(nullptr, 16, buf, 2048)},
        {"null: raw", iso_read_raw_sector(nullptr, 16, buf, 2352)},
        {"null: Q", iso_read_subq(nullptr, 16, q, 12, &valid)},
        {"null: CD audio", iso_read_cdda_sector(nullptr, 16, buf, 2352)},
        {"null: sectors", int(iso_sector_count(nullptr))},
        {"null: track start", int(iso_track_start_lba(nullptr, 1))},
        {"null: pregap", int(iso_track_pregap_lba(nullptr, 1))},
        {"null: audio", iso_track_is_audio(nullptr, 1)},
        {"null: CD audio start", int(iso_cdda_track_start_lba(nullptr, 1))},
        {"null: CD audio sectors", int(iso_cdda_sector_count(nullptr))},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, 0) << c.name;
    // Unlike the other queries, the track counts answer 1 and not 0 for a null handle.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_cdda_track_count(nullptr), 1);
    EXPECT_EQ(iso_open((dir / "missing.cue").c_str()), nullptr);
    EXPECT_EQ(iso_open(nullptr), nullptr);
    // Nothing to compare: the test passes if the call returns.
    iso_close(nullptr);
}

}  // namespace
