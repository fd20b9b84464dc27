// CHD images from the test-side writer, read back against the CUE/BIN of the same disc, and CHD
// files that are damaged or use what the reader does not support.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/devices/chd_file.h"
#include "tests/disc_images/disc_test_util.h"

using namespace holvan_image;
using namespace disc_fixtures;
namespace fs = std::filesystem;

namespace {

// The uncompressed and stored forms differ: the first has a plain map of hunk offsets, the second
// keeps raw hunks under the compressed map, which gives each hunk a CRC.
const ChdCodec kAllForms[] = {ChdCodec::uncompressed, ChdCodec::stored, ChdCodec::cdzl,
                              ChdCodec::cdlz,         ChdCodec::cdzs,   ChdCodec::cdfl};

// Failure is returned as an empty vector, so two failed readers would compare equal. A caller that
// compares identities should first check that one of them has 32 bytes, as the test below does.
Bytes identity_of(ImageReader& r) {
    Bytes id(32);
    return r.Identity(id.data()) ? id : Bytes{};
}

// Changes the first match in place. The lengths must be equal so that the offsets and metadata
// lengths in the file stay right. The ASSERTs leave only this helper, not the test that called it.
void replace_text(Bytes& b, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    auto it = std::search(b.begin(), b.end(), from.begin(), from.end());
    ASSERT_NE(it, b.end()) << from;
    std::copy(to.begin(), to.end(), it);
}

// Writes the low n bytes of v, most significant first, working back from the last byte: 0x10000
// with n = 4 gives 00 01 00 00. Higher bits are dropped, and at + n must lie within b.
void put_be(Bytes& b, size_t at, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) b[at + i] = static_cast<uint8_t>(v);
}

}  // namespace

// The CUE/BIN reader serves as the reference, and its own track table is pinned first. Without
// that, both readers could be wrong in the same way and still agree.
TEST(ChdImage, EveryHunkFormGivesTheSectorsOfTheCueBin) {
    TempDir dir("vessik-chd");
    const DiscSet d = write_disc_set(dir.path());
    ImageReader cue;
    ASSERT_TRUE(cue.Open(d.cue.string()));
    const Bytes cue_id = identity_of(cue);
    ASSERT_EQ(cue_id.size(), 32u);
    const uint32_t n = static_cast<uint32_t>(d.data.size() / 2352);
    // The last two numbers of a row are where the track starts and where its pregap begins. Track
    // 2 has a pregap of 30 sectors, from n + 2 to n + 32, and track 3 one of 150, from n + 52 to n
    // + 202. Another 64 sectors after that give the total checked below.
    EXPECT_EQ(track_table(cue),
              (std::vector<TrackRow>{{1, false, 0, 0}, {2, true, n + 32, n + 2}, {3, true, n + 202, n + 52}}));
    EXPECT_EQ(cue.GetSectorCount(), n + 2 + 50 + 150 + 64);
    for (ChdCodec codec : kAllForms) {
        // Tracks begin on multiples of four frames in the file. With three frames to a hunk, those
        // starts need not fall on hunk edges, so a hunk can hold the end of one track and the
        // start of the next.
        for (uint32_t fph : {8u, 3u}) {
            ChdOptions o;
            o.codec = codec;
            o.frames_per_hunk = fph;
            const auto p = write_bytes(dir / "disc.chd", chd_build(d.chd_tracks, o));
            const std::string what = std::string(chd_codec_name(codec)) + " x" + std::to_string(fph);
            ImageReader r;
            ASSERT_TRUE(r.Open(p.string())) << what;
            EXPECT_EQ(r.GetBinPath(), p.string());
            EXPECT_EQ(r.GetSectorCount(), cue.GetSectorCount()) << what;
            EXPECT_EQ(track_table(r), track_table(cue)) << what;
            EXPECT_EQ(r.GetVolumeID(), "WHIRLKART") << what;
            EXPECT_EQ(r.GetRootDirectory(), cue.GetRootDirectory()) << what;
            // No span is given for a CHD sector, so code that asks for one also needs a path that
            // reads the sector.
            EXPECT_EQ(r.SpanForLBA(0), nullptr);
            for (uint32_t lba = 0; lba < cue.GetSectorCount(); ++lba) {
                // ASSERT stops at the first sector that differs, where EXPECT could print a
                // failure for every sector of the disc.
                ASSERT_EQ(sector_of(r, lba, true), sector_of(cue, lba, true)) << what << " raw " << lba;
                // Audio user data is taken by the mode byte from a BIN but by the track type from a
                // CHD, so only data sectors are compared as user data.
                if (lba < n + 2) {
                    ASSERT_EQ(sector_of(r, lba, false), sector_of(cue, lba, false)) << what << " user " << lba;
                }
            }
            // The identity must depend on the disc's content alone, whatever the container, codec
            // or hunk size.
            EXPECT_EQ(identity_of(r), cue_id) << what;
            ISOFileEntry e;
            EXPECT_TRUE(r.FindFile("DATA/BIG.DAT", e)) << what;
        }
    }
}

// The first track has 1001 frames and takes up 1004 in the file. The padding must not show in disc
// addresses: track 2 starts at LBA 1001, and the disc has 1001 + 9 = 1010 sectors.
TEST(ChdImage, TracksArePaddedToFourFrames) {
    TempDir dir("vessik-chd");
    const Bytes one = wrap_raw(Bytes(1001 * 2048, 0x33), RawMode::mode1);
    const Bytes two = cdda_track(9, 5);
    // Both metadata forms are tried, since the padding has to be worked out from either.
    for (bool chtr : {false, true}) {
        ChdOptions o;
        o.codec = ChdCodec::cdzs;
        o.chtr = chtr;
        const auto p = write_bytes(dir / "pad.chd", chd_build({{"MODE1_RAW", one}, {"AUDIO", two}}, o));
        ImageReader r;
        ASSERT_TRUE(r.Open(p.string()));
        EXPECT_EQ(r.GetSectorCount(), 1010u);
        EXPECT_EQ(track_table(r), (std::vector<TrackRow>{{1, false, 0, 0}, {2, true, 1001, 1001}}));
        // Track 2's first frame is frame 1004 of the file; frames 1001-1003 are padding.
        EXPECT_EQ(sector_of(r, 1001, true), Bytes(two.begin(), two.begin() + 2352)) << chtr;
        EXPECT_EQ(sector_of(r, 1000, true), Bytes(one.end() - 2352, one.end())) << chtr;
        // 1010 is one past the last sector, so the read must fail and not return the padding
        // behind track 2.
        EXPECT_TRUE(sector_of(r, 1010, true).empty());
    }
}

// Reads the first hunk directly through the chd_ functions, then the same sector through
// ImageReader, to show where the byte order changes: the file holds the samples swapped, and the
// reader swaps them back.
TEST(ChdImage, AudioComesOutByteSwappedFromTheHunk) {
    TempDir dir("vessik-chd");
    const Bytes audio = cdda_track(8, 9);
    ChdOptions o;
    o.codec = ChdCodec::uncompressed;
    const auto p = write_bytes(dir / "audio.chd", chd_build({{"AUDIO", audio}}, o));
    ChdFile* f = nullptr;
    ASSERT_EQ(chd_open(p, &f), CHD_OK);
    const ChdHeader* h = chd_get_header(f);
    ASSERT_NE(h, nullptr);
    // A frame takes 2448 bytes in a hunk: 2352 of sector data and 96 of subcode.
    EXPECT_EQ(h->hunk_bytes, 8u * 2448);
    Bytes hunk(h->hunk_bytes);
    ASSERT_EQ(chd_read(f, 0, hunk.data()), CHD_OK);
    // Hunks count from 0, so hunk_count is the first index out of range.
    EXPECT_EQ(chd_read(f, h->hunk_count, hunk.data()), CHD_ERR_HUNK_OUT_OF_RANGE);
    char meta[256] = {};
    uint32_t len = 0;
    // Asking for at most 255 bytes leaves the last byte of the zeroed buffer alone, so the text is
    // terminated when it becomes a string below.
    EXPECT_EQ(chd_get_metadata(f, kChdTagCht2, 0, meta, 255, &len), CHD_OK);
    EXPECT_EQ(std::string(meta).substr(0, 19), "TRACK:1 TYPE:AUDIO ");
    // The index counts entries with the same tag. The only track is entry 0, so entry 1 is not
    // found, and the older CHTR tag is absent because the writer was not asked for it.
    EXPECT_EQ(chd_get_metadata(f, kChdTagCht2, 1, meta, 255, &len), CHD_ERR_METADATA_NOT_FOUND);
    EXPECT_EQ(chd_get_metadata(f, kChdTagChtr, 0, meta, 255, &len), CHD_ERR_METADATA_NOT_FOUND);
    chd_close(f);

    ImageReader r;
    ASSERT_TRUE(r.Open(p.string()));
    const Bytes got = sector_of(r, 0, true);
    ASSERT_EQ(got, Bytes(audio.begin(), audio.begin() + 2352));
    // Sector 0 is the first frame of hunk 0, so the two buffers line up without an offset. Bytes
    // swap within each 16-bit sample: got[0] is hunk[1] and got[1] is hunk[0].
    for (size_t i = 0; i < 2352; i += 2) {
        ASSERT_EQ(got[i], hunk[i + 1]) << i;
        ASSERT_EQ(got[i + 1], hunk[i]) << i;
    }
    // Audio user data starts at byte 24, as for every mode but Mode 1.
    EXPECT_EQ(sector_of(r, 0, false), Bytes(audio.begin() + 24, audio.begin() + 24 + 2048));
}

TEST(ChdImage, TrackMetadataForms) {
    TempDir dir("vessik-chd");
    // Ten frames pad to twelve and fill two hunks of eight, so the file has room for 16. That is
    // why a frame count changed to 16 still opens, while 17 is refused.
    const Bytes data = wrap_raw(Bytes(10 * 2048, 0x44), RawMode::mode1);
    const Bytes audio = cdda_track(12, 1);
    struct Case {
        const char* name;
        std::vector<ChdTrack> tracks;
        bool chtr;
        const char* from;  // text replaced in the metadata
        const char* to;
        bool opens;
        std::vector<TrackRow> table;
    };
    // With CHTR the pregap of 150 is lost, so track 2 starts at 10. A stored pregap of 20 in a
    // track of ten frames is cut to the track's length, giving a start of 10. A pregap of 5 that
    // is not stored still takes up disc addresses: it begins at 10 and the track starts at 15.
    const Case cases[] = {
        {"CHTR has no gaps", {{"MODE1_RAW", data}, {"AUDIO", audio, 150, false}}, true, nullptr, nullptr, true,
         {{1, false, 0, 0}, {2, true, 10, 10}}},
        {"stored pregap longer than the track", {{"MODE1_RAW", data, 20, true}}, false, nullptr, nullptr, true,
         {{1, false, 10, 0}}},
        {"pregap not stored", {{"MODE1_RAW", data}, {"AUDIO", audio, 5, false}}, false, nullptr, nullptr, true,
         {{1, false, 0, 0}, {2, true, 15, 10}}},
        {"MODE2_RAW", {{"MODE2_RAW", data}}, false, nullptr, nullptr, true, {{1, false, 0, 0}}},
        {"lower-case type", {{"mode1_raw", data}}, false, nullptr, nullptr, false, {}},
        {"CDI type", {{"CDI", data}}, false, nullptr, nullptr, false, {}},
        {"tracks out of order", {{"MODE1_RAW", data}, {"AUDIO", audio}}, false, "TRACK:2", "TRACK:3", false, {}},
        {"no frames", {{"MODE1_RAW", data}}, false, "FRAMES:10", "FRAMES:00", false, {}},
        {"negative pregap", {{"MODE1_RAW", data, 5}}, false, "PREGAP:5", "PREGAP:-", false, {}},
        {"fields missing", {{"MODE1_RAW", data}}, false, "POSTGAP:", "POSTGAQ:", false, {}},
        {"CHTR fields missing", {{"MODE1_RAW", data}}, true, "FRAMES:", "FRAMEZ:", false, {}},
        {"frames past the file's hunks", {{"MODE1_RAW", data}}, false, "FRAMES:10 ", "FRAMES:17 ", false, {}},
        {"frames filling the last hunk", {{"MODE1_RAW", data}}, false, "FRAMES:10 ", "FRAMES:16 ", true,
         {{1, false, 0, 0}}},
    };
    for (const Case& c : cases) {
        ChdOptions o;
        o.codec = ChdCodec::cdzl;
        o.chtr = c.chtr;
        Bytes file = chd_build(c.tracks, o);
        // Cases with no replacement text test what the writer itself produced; the others change
        // the finished file.
        if (c.from) replace_text(file, c.from, c.to);
        ImageReader r;
        // ASSERT is used so that the track table is not read from a reader whose open went the
        // wrong way.
        ASSERT_EQ(r.Open(write_bytes(dir / "m.chd", file).string()), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(track_table(r), c.table) << c.name;
        }
    }
}

// The data track fills LBA 0 to 7 and the pregap 8 to 27, so the audio starts at 28. The two
// addresses tested are the first and last of the pregap, for which the file holds no frames.
TEST(ChdImage, PregapNotStoredReadsAsZeros) {
    TempDir dir("vessik-chd");
    const Bytes audio = cdda_track(12, 1);
    ChdOptions o;
    const auto p = write_bytes(dir / "a.CHD", chd_build({{"MODE1_RAW", wrap_raw(Bytes(8 * 2048, 1), RawMode::mode1)},
                                                         {"AUDIO", audio, 20, false}},
                                                        o));
    ImageReader r;
    ASSERT_TRUE(r.Open(p.string())) << "upper-case extension";
    for (uint32_t lba : {8u, 27u}) {
        EXPECT_EQ(sector_of(r, lba, true), Bytes(2352, 0)) << lba;
        EXPECT_EQ(sector_of(r, lba, false), Bytes(2048, 0)) << lba;
    }
    uint8_t q[12];
    bool valid = false;
    ASSERT_TRUE(r.ReadSubChannelQ(27, q, &valid));
    // Control bits 0 mark an audio track and the low 1 is the position mode. In a pregap the
    // relative time counts down to the track's start, and LBA 27 is one frame before 28.
    EXPECT_EQ(q[0], 0x01);
    EXPECT_EQ(q[1], 0x02);
    EXPECT_EQ(q[2], 0x00) << "index 00 inside the pregap";
    EXPECT_EQ(q[5], 0x01) << "one frame to go";
}

// Each case damages one thing in a fresh copy of a good file, so a refusal can be traced to that
// change.
TEST(ChdImage, DamagedOrUnsupportedFilesFailToOpen) {
    TempDir dir("vessik-chd");
    const Bytes data = wrap_raw(Bytes(40 * 2048, 0x55), RawMode::mode1);
    ChdOptions map_first;
    map_first.map_first = true;
    ChdOptions map_last;
    ChdOptions flat;
    flat.codec = ChdCodec::uncompressed;
    // The place of the map decides what a cut at the end of the file removes: with the map first
    // it hits the last hunk, with the map last it hits the map itself. The uncompressed file has a
    // different kind of map and needs its own cases.
    const Bytes a = chd_build({{"MODE1_RAW", data}}, map_first);
    const Bytes b = chd_build({{"MODE1_RAW", data}}, map_last);
    const Bytes u = chd_build({{"MODE1_RAW", data}}, flat);
    const ChdLayout la = chd_layout(a), lb = chd_layout(b), lu = chd_layout(u);
    // The first metadata entry follows directly after the 124-byte header. Within an entry the tag
    // is at 0, the three-byte length at 5 and the offset of the next entry at 8.
    const uint64_t meta = 124;
    struct Case {
        const char* name;
        const Bytes* base;
        std::function<void(Bytes&)> damage;
    };
    // The header offsets used are 11 and 15 for the low bytes of length and version, 16 for the
    // codecs, 32 for the logical size, 40 for the map, 48 for the metadata and 56 for the hunk
    // size. 6854 frames of 2448 bytes make 16778592, the first whole number of frames above 16 MiB
    // (16777216). The looping entry names itself as the next one, so the reader has to notice and
    // give up.
    const Case cases[] = {
        {"not a CHD", &a, [](Bytes& f) { f[0] = 'X'; }},
        {"header cut short", &a, [](Bytes& f) { f.resize(100); }},
        {"version 4", &a, [](Bytes& f) { f[15] = 4; }},
        {"version 6", &a, [](Bytes& f) { f[15] = 6; }},
        {"header length", &a, [](Bytes& f) { f[11] = 123; }},
        {"needs a parent", &a, [](Bytes& f) { f[110] = 1; }},
        {"unknown codec", &a, [](Bytes& f) { std::memcpy(&f[16], "zlib", 4); }},
        {"unknown second codec", &a, [](Bytes& f) { std::memcpy(&f[20], "huff", 4); }},
        {"hunk size 0", &a, [](Bytes& f) { put_be(f, 56, 0, 4); }},
        {"hunk size not whole frames", &a, [](Bytes& f) { put_be(f, 56, 8 * 2448 + 1, 4); }},
        {"hunk size over 16 MiB", &u, [](Bytes& f) { put_be(f, 56, 6854 * 2448, 4); }},
        {"uncompressed hunk size not whole frames", &u, [](Bytes& f) { put_be(f, 56, 4096, 4); }},
        {"too many hunks", &a, [](Bytes& f) { put_be(f, 32, uint64_t(kChdMaxHunks + 1) * 8 * 2448, 8); }},
        {"no logical bytes", &a, [](Bytes& f) { put_be(f, 32, 0, 8); }},
        {"map past the end", &a, [](Bytes& f) { put_be(f, 40, f.size() - 8, 8); }},
        {"map length past the end", &a, [&](Bytes& f) { put_be(f, la.map_offset, 0x7FFFFFFF, 4); }},
        {"map CRC", &a, [&](Bytes& f) { f[la.map_offset + 11] ^= 1; }},
        {"map bits", &a, [&](Bytes& f) { f[la.map_offset + 17] ^= 0x40; }},
        {"map first offset", &b, [&](Bytes& f) { put_be(f, lb.map_offset + 4, lb.first_hunk_offset + 1, 6); }},
        {"map length bits", &b, [&](Bytes& f) { f[lb.map_offset + 12] = 40; }},
        {"map self-reference bits", &b, [&](Bytes& f) { f[lb.map_offset + 13] = 33; }},
        {"last hunk past the end", &a, [](Bytes& f) { f.resize(f.size() - 10); }},
        {"map cut short", &b, [](Bytes& f) { f.resize(f.size() - 1); }},
        {"uncompressed hunk past the end", &u, [&](Bytes& f) { put_be(f, lu.map_offset, 0x10000, 4); }},
        {"uncompressed map cut short", &u, [&](Bytes& f) { f.resize(lu.map_offset + 2); }},
        {"metadata chain loops", &a, [&](Bytes& f) { put_be(f, meta + 8, meta, 8); }},
        {"metadata past the end", &a, [&](Bytes& f) { put_be(f, meta + 5, 0xFFFFFF, 3); }},
        {"no track metadata", &a, [](Bytes& f) { put_be(f, 48, 0, 8); }},
        {"other metadata only", &a, [&](Bytes& f) { std::memcpy(&f[meta], "GDRM", 4); }},
    };
    for (const Case& c : cases) {
        Bytes f = *c.base;
        c.damage(f);
        ImageReader r;
        EXPECT_FALSE(r.Open(write_bytes(dir / "bad.chd", f).string())) << c.name;
        // A failed open must also leave the reader closed, with nothing half set up.
        EXPECT_FALSE(r.IsOpen()) << c.name;
    }
    // The undamaged files open, and so does one whose map header's reserved last byte is set: the
    // map's CRC sits at bytes 10-11 and its bit widths at 12-14, as CHD writers lay them out.
    const Bytes reserved = [&] {
        Bytes f = b;
        f[lb.map_offset + 15] = 0xA5;
        return f;
    }();
    // These files show that the refusals above come from the damage and not from the options the
    // files were built with.
    for (const Bytes* f : {&a, &b, &u, &reserved}) {
        ImageReader r;
        EXPECT_TRUE(r.Open(write_bytes(dir / "good.chd", *f).string()));
    }
}

// Opening does not check the hunks, so the damage may appear only when a sector in the first hunk,
// 0 to 7, is read.
TEST(ChdImage, DamagedHunkFailsOnlyItsOwnReads) {
    TempDir dir("vessik-chd");
    const Bytes data = wrap_raw(Bytes(40 * 2048, 0x66), RawMode::mode1);
    struct Case {
        ChdCodec codec;
        uint64_t byte;  // offset into the first hunk's stored bytes
    };
    // A stored hunk has only its CRC to tell; a compressed one fails in its codec or its CRC.
    const Case cases[] = {{ChdCodec::stored, 500}, {ChdCodec::cdzl, 40}, {ChdCodec::cdlz, 40},
                          {ChdCodec::cdzs, 40},    {ChdCodec::cdfl, 40}, {ChdCodec::cdzl, 0}};
    for (const Case& c : cases) {
        ChdOptions o;
        o.codec = c.codec;
        // With self-references on, a later hunk could point back to the damaged one and fail with
        // it, and sector 8 would no longer prove anything.
        o.self_refs = false;
        Bytes f = chd_build({{"MODE1_RAW", data}}, o);
        f[chd_layout(f).first_hunk_offset + c.byte] ^= 0x10;
        ImageReader r;
        ASSERT_TRUE(r.Open(write_bytes(dir / "hunk.chd", f).string())) << chd_codec_name(c.codec);
        uint8_t buf[2352];
        // The order of the reads matters. Sectors 0 and 7 fail at both ends of the damaged hunk,
        // sector 8 then loads the good one, and sector 1 must fail again instead of being served
        // from whatever the reader still holds.
        EXPECT_FALSE(r.ReadRawSector(0, buf)) << chd_codec_name(c.codec);
        EXPECT_FALSE(r.ReadSector(7, buf)) << chd_codec_name(c.codec);
        EXPECT_EQ(sector_of(r, 8, true), Bytes(data.begin() + 8 * 2352, data.begin() + 9 * 2352))
            << chd_codec_name(c.codec) << ": the next hunk is intact";
        EXPECT_FALSE(r.ReadRawSector(1, buf)) << chd_codec_name(c.codec) << ": no stale hunk is served";
        Bytes id(32);
        // The identity has to fail as a whole rather than be computed from the sectors that can
        // still be read.
        EXPECT_FALSE(r.Identity(id.data()));
    }
}

TEST(ChdImage, TruncatedFilesNeverOpenHalfway) {
    TempDir dir("vessik-chd");
    const DiscSet d = write_disc_set(dir.path());
    for (ChdCodec codec : kAllForms) {
        ChdOptions o;
        o.codec = codec;
        const Bytes full = chd_build(d.chd_tracks, o);
        // The lengths include an empty file, a cut before the codec list at 16, the bare header at
        // 124, and a file that lacks only its last byte. That last one must fail too, for every
        // codec.
        for (size_t keep : {size_t(0), size_t(16), size_t(124), size_t(200), full.size() / 3, full.size() / 2,
                            full.size() - 17, full.size() - 1}) {
            Bytes cut(full.begin(), full.begin() + keep);
            ImageReader r;
            EXPECT_FALSE(r.Open(write_bytes(dir / "cut.chd", cut).string())) << chd_codec_name(codec) << " " << keep;
        }
    }
}

TEST(ChdImage, Crc16IsTheCcittFormOfMapsAndHunks) {
    // The catalogue check value of CRC-16 (0x1021, initial 0xFFFF, not reflected), and agreement of
    // the eight-bytes-a-step form with a bit-by-bit one at every length and alignment up to 40.
    const char* check = "123456789";
    EXPECT_EQ(chd_crc16(reinterpret_cast<const uint8_t*>(check), 9), 0x29B1);
    // The highest start is 7 and the longest run 40, so at most 47 of the 48 bytes are read.
    uint8_t data[48];
    for (int i = 0; i < 48; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    for (int start = 0; start < 8; ++start)
        for (int n = 0; n <= 40; ++n) {
            // With n = 0 the loop does nothing, so the expected value for an empty input is the
            // initial 0xFFFF.
            uint16_t crc = 0xFFFF;
            for (int i = 0; i < n; ++i)
                for (int b = 7; b >= 0; --b) {
                    // The top bit of the register is combined with the next input bit, highest bit
                    // first. The polynomial is applied after the shift only when the two differ.
                    const bool top = ((crc >> 15) ^ (data[start + i] >> b)) & 1;
                    crc = static_cast<uint16_t>(crc << 1);
                    if (top) crc ^= 0x1021;
                }
            ASSERT_EQ(chd_crc16(data + start, n), crc) << start << "+" << n;
        }
}
