// The disc image reader over CUE sheets and plain images: the LBA layout, the open refusals, sector
// reads and views, the volume descriptor, and files that must never be opened (FIFOs, folders).
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/devices/cd_sector.h"
#include "tests/disc_images/disc_test_util.h"

using namespace holvan_image;
using namespace disc_fixtures;
namespace fs = std::filesystem;

namespace {

// One run of consecutive disc sectors. `file` is the position of the FILE in the sheet, or -1 for
// a gap that is stored nowhere; `file_sector` is where the run starts inside that file. The
// defaulted comparison lets whole vectors be checked with one EXPECT_EQ.
struct Span {
    uint32_t lba, count;
    int32_t file;
    uint32_t file_sector;
    bool operator==(const Span&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Span.
// Without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& os, const Span& s) {
    return os << "{" << s.lba << ", " << s.count << ", " << s.file << ", " << s.file_sector << "}";
}

// The segments of an open CUE or plain image, walked through SpanForLBA.
std::vector<Span> spans(const ImageReader& r) {
    std::vector<Span> out;
    // The next LBA comes from the end of the segment that was returned, so the walk advances as
    // long as that segment contains `lba`. A null segment ends it early, and a hole in the layout
    // then shows up as missing spans.
    for (uint32_t lba = 0; lba < r.GetSectorCount();) {
        const BinSegment* s = r.SpanForLBA(lba);
        if (!s) break;
        out.push_back({s->lba, s->count, s->file, s->file_sector});
        lba = s->lba + s->count;
    }
    return out;
}

// `sector` must lie wholly inside `raw`: the end iterator is formed from sector + 1 without a
// check.
Bytes raw_slice(const Bytes& raw, uint32_t sector) {
    return Bytes(raw.begin() + sector * 2352, raw.begin() + (sector + 1) * 2352);
}

}  // namespace

TEST(DiscImage, TwoTrackSheetIsLaidOutExactly) {
    TempDir dir("vessik-disc");
    // INDEX 01 at 10:00:00 is 10 * 60 * 75 = sector 45000, so 45100 sectors leave 100 for the
    // second track.
    const uint32_t N = 45100;
    sparse_raw_file(dir / "disc.bin", N);
    const auto cue = write_text(dir / "disc.cue",
                                "FILE \"disc.bin\" BINARY\n"
                                "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 10:00:00\n");
    ImageReader r;
    ASSERT_TRUE(r.Open(cue.string()));
    // The two-second PREGAP is 150 sectors that no file holds. It moves track 2 on the disc to LBA
    // 45150, while its data still starts at sector 45000 of the file.
    EXPECT_EQ(spans(r), (std::vector<Span>{{0, 45000, 0, 0}, {45000, 150, -1, 0}, {45150, N - 45000, 0, 45000}}));
    // The last two numbers of a row are the LBA where the track starts and the LBA where its
    // pregap starts; they are equal when there is no pregap.
    EXPECT_EQ(track_table(r), (std::vector<TrackRow>{{1, false, 0, 0}, {2, true, 45150, 45000}}));
    EXPECT_EQ(r.GetSectorCount(), N + 150);
    EXPECT_EQ(r.GetBinPath(), (dir / "disc.bin").string());
}

TEST(DiscImage, SheetLayouts) {
    struct Case {
        const char* name;
        const char* sheet;
        // Counted in 2352-byte sectors, whatever sector size the reader ends up choosing for the
        // file.
        std::vector<uint32_t> file_sectors;  // sizes of a.bin, b.bin
        std::vector<Span> spans;
        std::vector<TrackRow> tracks;
    };
    // INDEX 00 marks a pregap that is stored: the file is split at sector 20 but no sector is
    // added, and track 2 starts at 30 with its pregap at 20. PREGAP and POSTGAP do add sectors: a
    // POSTGAP of 5 after sector 30 moves track 2 to LBA 35 while it still reads from file sector
    // 30. Sectors ahead of a late first track keep their place on the disc, so that track starts
    // at LBA 10. The unclaimed b.bin holds 20 * 2352 = 47040 bytes, which makes 22 whole sectors
    // of 2048.
    const Case cases[] = {
        {"index 00 pregap read from the file",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:00:20\nINDEX 01 00:00:30\n",
         {50},
         {{0, 20, 0, 0}, {20, 30, 0, 20}},
         {{1, false, 0, 0}, {2, true, 30, 20}}},
        {"first track late without index 00",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:10\n",
         {40},
         {{0, 10, 0, 0}, {10, 30, 0, 10}},
         {{1, false, 10, 10}}},
        {"postgap and the next track's sectors",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:05\nTRACK 02 AUDIO\nINDEX 01 00:00:30\n",
         {50},
         {{0, 30, 0, 0}, {30, 5, -1, 0}, {35, 20, 0, 30}},
         {{1, false, 0, 0}, {2, true, 35, 35}}},
        {"two files with a pregap between",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
         "FILE b.bin BINARY\nTRACK 02 AUDIO\nPREGAP 00:00:10\nINDEX 01 00:00:00\n",
         {30, 20},
         {{0, 30, 0, 0}, {30, 10, -1, 0}, {40, 20, 1, 0}},
         {{1, false, 0, 0}, {2, true, 40, 30}}},
        // b.bin has no track to give its sector size and no sync pattern: 2048-byte sectors.
        {"a file that no track claims is laid out too",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE b.bin BINARY\n",
         {30, 20},
         {{0, 30, 0, 0}, {30, 20 * 2352 / 2048, 1, 0}},
         {{1, false, 0, 0}}},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that a b.bin from one case cannot be found by the next.
        TempDir dir("vessik-disc");
        const char* names[] = {"a.bin", "b.bin"};
        for (size_t i = 0; i < c.file_sectors.size(); ++i) sparse_raw_file(dir / names[i], c.file_sectors[i]);
        const auto cue = write_text(dir / "x.cue", c.sheet);
        ImageReader r;
        ASSERT_TRUE(r.Open(cue.string())) << c.name;
        EXPECT_EQ(spans(r), c.spans) << c.name;
        EXPECT_EQ(track_table(r), c.tracks) << c.name;
        // The spans must account for the whole disc, so their counts have to add up to the sector
        // count that the reader reports.
        uint32_t total = 0;
        for (const Span& s : c.spans) total += s.count;
        EXPECT_EQ(r.GetSectorCount(), total) << c.name;
    }
}

TEST(DiscImage, SheetsThatDoNotOpen) {
    struct Case {
        const char* name;
        const char* sheet;
    };
    // The parser accepts several of these sheets; it is the reader that refuses them. It wants a
    // supported sector size, one size per file, track numbers that run from 1 without a hole, and
    // indexes that do not go backwards. With 10 sectors in a.bin the last valid index is 00:00:09,
    // so 00:00:10 is the first one past the end.
    const Case cases[] = {
        {"type without a size", "FILE a.bin BINARY\nTRACK 01 MODE1\nINDEX 01 00:00:00\n"},
        {"2336-byte sectors", "FILE a.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n"},
        {"two sizes in one file",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:02\n"},
        {"first track not 1", "FILE a.bin BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n"},
        {"gap in the numbers",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:00:02\n"},
        {"index 01 past the file", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:10\n"},
        {"index 01 before index 00", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:05\nINDEX 01 00:00:02\n"},
        {"missing data file", "FILE b.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"},
        {"wave file", "FILE a.bin WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"no tracks", "FILE a.bin BINARY\n"},
        {"track 100", "FILE a.bin BINARY\nTRACK 100 MODE1/2352\nINDEX 01 00:00:00\n"},
    };
    TempDir dir("vessik-disc");
    // Ten sectors keep the 00:00:02 indexes inside the file, so those cases fail for the reason in
    // their name and not because the file is too short.
    sparse_raw_file(dir / "a.bin", 10);
    for (const Case& c : cases) {
        const auto cue = write_text(dir / "x.cue", c.sheet);
        ImageReader r;
        EXPECT_FALSE(r.Open(cue.string())) << c.name;
        // A refused sheet must leave nothing half built: the reader is closed and reports no
        // sectors.
        EXPECT_FALSE(r.IsOpen()) << c.name;
        EXPECT_EQ(r.GetSectorCount(), 0u) << c.name;
    }
}

TEST(DiscImage, NinetyNineTracksOpenAndAHundredDoNot) {
    TempDir dir("vessik-disc");
    // A hundred tracks of one sector each need 100 sectors. With 200 there, the longer sheet
    // cannot fail for lack of data.
    sparse_raw_file(dir / "a.bin", 200);
    for (int count : {99, 100}) {
        std::string sheet = "FILE a.bin BINARY\n";
        for (int t = 1; t <= count; ++t) {
            char line[96];
            // Track t starts at frame t - 1, split into seconds and frames because a frame value
            // of 75 is malformed. Track 76 gets 00:01:00 and track 100 gets 00:01:24.
            std::snprintf(line, sizeof line, "TRACK %02d AUDIO\nINDEX 01 00:%02d:%02d\n", t, (t - 1) / 75, (t - 1) % 75);
            sheet += line;
        }
        const auto cue = write_text(dir / "x.cue", sheet);
        ImageReader r;
        EXPECT_EQ(r.Open(cue.string()), count == 99) << count;
    }
}

TEST(DiscImage, PlainImagesAreRawOrCookedByContent) {
    struct Case {
        const char* name;
        Bytes content;
        // `opens` and `raw` are separate answers: a file that begins with the sync pattern counts
        // as raw even when it is too short to open.
        bool opens;
        bool raw;
        uint32_t sectors;
    };
    const Bytes& iso = iso_image();
    const Bytes raw = wrap_raw(iso, RawMode::mode1);
    Bytes raw_tail = raw;
    raw_tail.resize(raw.size() + 1000, 0xAB);  // a trailing partial sector
    // 2000 bytes fall short of a sector in both sizes, so the sync pattern is what decides the raw
    // answer here.
    Bytes sync_short(2000, 0);
    std::memcpy(sync_short.data(), kCdSync, 12);
    // The content decides, not the file name. A partial sector at the end is dropped from the
    // count. Audio has no sync pattern, so 8 * 2352 = 18816 bytes are taken as 9 whole sectors of
    // 2048.
    const Case cases[] = {
        {"cooked iso", iso, true, false, uint32_t(iso.size() / 2048)},
        {"raw mode 1", raw, true, true, uint32_t(raw.size() / 2352)},
        {"raw with a partial sector at the end", raw_tail, true, true, uint32_t(raw.size() / 2352)},
        {"audio only: no sync, so 2048-byte sectors", cdda_track(8, 3), true, false, 8 * 2352 / 2048},
        {"shorter than one cooked sector", Bytes(2047, 1), false, false, 0},
        {"sync but shorter than one raw sector", sync_short, false, true, 0},
        {"empty", Bytes{}, false, false, 0},
    };
    TempDir dir("vessik-disc");
    for (const Case& c : cases) {
        const auto p = write_bytes(dir / "disc.img", c.content);
        ImageReader r;
        ASSERT_EQ(r.Open(p.string()), c.opens) << c.name;
        // Starts as the opposite of the expected answer, so a call that returns true without
        // writing the flag is caught.
        bool is_raw = !c.raw;
        EXPECT_EQ(ImageReader::FirstFileIsRaw(p.string(), &is_raw), !c.content.empty()) << c.name;
        if (!c.content.empty()) {
            EXPECT_EQ(is_raw, c.raw) << c.name;
        }
        if (!c.opens) continue;
        EXPECT_EQ(r.GetSectorCount(), c.sectors) << c.name;
        // A plain image has no sheet to describe tracks, so it becomes a single data track at LBA
        // 0, even when its content is audio.
        EXPECT_EQ(track_table(r), (std::vector<TrackRow>{{1, false, 0, 0}})) << c.name;
        EXPECT_EQ(spans(r), (std::vector<Span>{{0, c.sectors, 0, 0}})) << c.name;
        uint8_t buf[2352];
        EXPECT_EQ(r.ReadRawSector(0, buf), c.raw) << c.name;
        // The sector count is itself the first LBA past the end.
        EXPECT_FALSE(r.ReadSector(c.sectors, buf)) << c.name;
    }
}

TEST(DiscImage, SectorViews) {
    const Bytes& iso = iso_image();
    Bytes form2 = wrap_raw(iso, RawMode::mode2_form1);
    // Sector 20 made Form 2: submode bit 0x20, 2324 bytes of payload.
    form2[20 * 2352 + 18] |= 0x20;
    // A Mode 2 sector carries its four-byte subheader twice, at offsets 16 and 20, with the
    // submode as the third byte. Both copies are changed so that they still agree.
    form2[20 * 2352 + 22] |= 0x20;
    TempDir dir("vessik-disc");
    struct Image {
        const char* name;
        Bytes content;
        bool raw;
        uint32_t user_offset;  // where ReadSector's bytes start in the raw sector
        bool mode2;
    };
    const Image images[] = {
        {"cooked", iso, false, 0, false},
        {"mode 1", wrap_raw(iso, RawMode::mode1), true, 16, false},
        {"mode 2", form2, true, 24, true},
    };
    for (const Image& im : images) {
        const auto p = write_bytes(dir / "disc.bin", im.content);
        ImageReader r;
        ASSERT_TRUE(r.Open(p.string())) << im.name;
        const uint32_t lba = 20;
        // Larger than the largest view, so the sizes passed below are only claims about the space.
        // A read that ignored a claim such as 2047 would fail the test without running past the
        // buffer.
        Bytes buf(4000, 0xEE);
        // User data is 2048 bytes in each kind of image. In the Mode 2 image sector 20 is Form 2,
        // and this view still gives the first 2048 bytes of its payload.
        ASSERT_TRUE(r.ReadView(lba, VIEW_USER_DATA, buf.data(), 2048)) << im.name;
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 2048, iso.begin() + lba * 2048)) << im.name;
        EXPECT_FALSE(r.ReadView(lba, VIEW_USER_DATA, buf.data(), 2047)) << im.name;
        // A cooked image does not hold the sync, header and error correction bytes, so the raw
        // view is refused there, not made up.
        EXPECT_EQ(r.ReadView(lba, VIEW_RAW, buf.data(), 2352), im.raw) << im.name;
        if (im.raw) {
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 2352, im.content.begin() + lba * 2352));
        }
        EXPECT_FALSE(r.ReadView(lba, VIEW_RAW, buf.data(), 2351)) << im.name;
        EXPECT_EQ(r.ReadView(lba, VIEW_MODE2, buf.data(), 2336), im.mode2) << im.name;
        if (im.mode2) {
            // The 2336-byte view starts after 12 bytes of sync and 4 of header, so it includes the
            // subheader.
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 2336, im.content.begin() + lba * 2352 + 16));
        }
        EXPECT_EQ(r.ReadView(lba, VIEW_MODE2_FORM2, buf.data(), 2324), im.mode2) << im.name;
        if (im.mode2) {
            // The Form 2 payload starts after the subheader as well: 16 + 8 = 24, and 24 + 2324
            // stays inside the 2352 bytes.
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 2324, im.content.begin() + lba * 2352 + 24));
            // Sector 21 is Mode 2 too but was left as Form 1, so the reader has to look at the
            // submode of the sector it is asked for, not at the image as a whole.
            EXPECT_FALSE(r.ReadView(lba + 1, VIEW_MODE2_FORM2, buf.data(), 2324)) << "form 1 sector";
        }
        EXPECT_FALSE(r.ReadView(lba, static_cast<holvan_image_view>(4), buf.data(), buf.size())) << im.name;
        // The buffer is large enough for this view, so the refusal can come only from the LBA.
        EXPECT_FALSE(r.ReadView(r.GetSectorCount(), VIEW_USER_DATA, buf.data(), buf.size())) << im.name;
        EXPECT_FALSE(r.ReadView(lba, VIEW_USER_DATA, nullptr, buf.size())) << im.name;
    }
}

TEST(DiscImage, GapsNotStoredReadAsZeros) {
    TempDir dir("vessik-disc");
    const MixedDisc disc = mixed_disc(20);
    write_bytes(dir / "data.bin", disc.data);
    write_bytes(dir / "audio.bin", disc.audio);
    const auto cue = write_text(dir / "d.cue",
                                "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:10\n"
                                "FILE audio.bin BINARY\nTRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n");
    ImageReader r;
    ASSERT_TRUE(r.Open(cue.string()));
    const uint32_t data_sectors = uint32_t(disc.data.size() / 2352);
    // The disc runs: stored data, 10 sectors of postgap, 150 of pregap, then 20 stored audio
    // sectors.
    EXPECT_EQ(r.GetSectorCount(), data_sectors + 10 + 150 + 20);
    // The first and last sector of each gap, where an error of one in the layout would return
    // stored data.
    for (uint32_t lba : {data_sectors, data_sectors + 9, data_sectors + 10, data_sectors + 159}) {
        EXPECT_EQ(sector_of(r, lba, true), Bytes(2352, 0)) << lba;
        EXPECT_EQ(sector_of(r, lba, false), Bytes(2048, 0)) << lba;
    }
    // The sectors on either side of the gaps must come from the files, which shows that the gaps
    // neither swallow nor shift any stored data.
    EXPECT_EQ(sector_of(r, data_sectors + 160, true), raw_slice(disc.audio, 0));
    EXPECT_EQ(sector_of(r, data_sectors - 1, true), raw_slice(disc.data, data_sectors - 1));
    EXPECT_EQ(r.TrackStartLBA(2), data_sectors + 160);
    // The postgap stays with track 1, so the pregap of track 2 starts only after those 10 sectors.
    EXPECT_EQ(r.TrackPregapLBA(2), data_sectors + 10);
}

TEST(DiscImage, VolumeDescriptorAndRoot) {
    TempDir dir("vessik-disc");
    ImageReader r;
    ASSERT_TRUE(r.Open(write_bytes(dir / "a.iso", iso_image()).string()));
    EXPECT_EQ(r.GetVolumeID(), "WHIRLKART");  // interior space dropped
    const uint64_t root = r.GetRootDirectory();
    // The low 32 bits are the LBA of the root directory and the high 32 bits its size in bytes.
    // The LBA must lie past 16, where the volume descriptor sits.
    EXPECT_GT(uint32_t(root), 16u);
    EXPECT_EQ(root >> 32, 2048u);

    Bytes no_pvd = iso_image();
    // The first byte of a volume descriptor is its type, and 1 marks the primary one. The image
    // still opens without it; just the lookups that depend on it come back empty. The same reader
    // is used again, so the name from a.iso must not survive.
    no_pvd[16 * 2048] = 2;  // a supplementary descriptor where the primary one should be
    ASSERT_TRUE(r.Open(write_bytes(dir / "b.iso", no_pvd).string()));
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.GetRootDirectory(), 0u);
    // 30 * 2352 bytes make 34 cooked sectors, so sector 16 can be read and the lookup has to
    // reject it by its content.
    ASSERT_TRUE(r.Open(write_bytes(dir / "c.bin", cdda_track(30, 1)).string()));
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.GetRootDirectory(), 0u);
}

TEST(DiscImage, NonRegularFilesFailAtOnce) {
    TempDir dir("vessik-disc");
    write_bytes(dir / "a.bin", wrap_raw(iso_image(), RawMode::mode1));
    fs::create_directories(dir / "folder.bin");
    fs::create_directories(dir / "folder.cue");
    fs::create_directories(dir / "folder.chd");
    make_fifo(dir / "pipe.bin");
    make_fifo(dir / "pipe.cue");
    make_fifo(dir / "pipe.chd");
    // A link to a regular file has to open: the check on the file type applies to the target, not
    // to the link.
    fs::create_symlink(dir / "a.bin", dir / "link.bin");
    // These two sheets are regular files themselves; the FIFO or folder is met one step later,
    // when the reader goes to the file they name.
    write_text(dir / "names_pipe.cue", "FILE pipe.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    write_text(dir / "names_folder.cue", "FILE folder.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    struct Case {
        const char* name;
        bool opens;
    };
    // A FIFO with no writer blocks any open for reading: a test that hangs here has found the fault.
    const Case cases[] = {
        {"pipe.bin", false}, {"pipe.cue", false}, {"pipe.chd", false}, {"folder.bin", false},
        {"folder.cue", false}, {"folder.chd", false}, {"names_pipe.cue", false}, {"names_folder.cue", false},
        {"missing.bin", false}, {"link.bin", true},
    };
    for (const Case& c : cases) {
        ImageReader r;
        EXPECT_EQ(r.Open((dir / c.name).string()), c.opens) << c.name;
        bool raw = false;
        // The static query looks into files without going through Open on a reader, so it has to
        // turn down the same paths by itself.
        EXPECT_EQ(ImageReader::FirstFileIsRaw((dir / c.name).string(), &raw), c.opens) << c.name;
    }
}

TEST(DiscImage, ClosedReaderAndBadArguments) {
    TempDir dir("vessik-disc");
    ImageReader r;
    uint8_t buf[2352];
    // These calls come before any Open: a new reader must answer them with a failure or zero.
    EXPECT_FALSE(r.ReadSector(0, buf));
    EXPECT_FALSE(r.ReadRawSector(0, buf));
    EXPECT_EQ(r.GetSectorCount(), 0u);
    EXPECT_EQ(r.TrackCount(), 0);
    const auto p = write_bytes(dir / "a.bin", wrap_raw(iso_image(), RawMode::mode1));
    ASSERT_TRUE(r.Open(p.string()));
    EXPECT_FALSE(r.ReadSector(0, nullptr));
    EXPECT_FALSE(r.ReadRawSector(r.GetSectorCount(), buf));
    // An unknown track gives 0, which is also where track 1 starts. A caller must check the number
    // against TrackCount first. Track numbers begin at 1, so 0 is unknown as well.
    EXPECT_EQ(r.TrackStartLBA(2), 0u);
    EXPECT_EQ(r.TrackPregapLBA(0), 0u);
    EXPECT_FALSE(r.TrackIsAudio(7));
    EXPECT_EQ(r.SpanForLBA(r.GetSectorCount()), nullptr);
    // A failed open of an open reader leaves it closed.
    EXPECT_FALSE(r.Open((dir / "missing.cue").string()));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_FALSE(r.ReadSector(0, buf));
    EXPECT_EQ(r.GetVolumeID(), "");
    // The image at `p` is valid, so the null output pointer is the reason for the failure.
    EXPECT_FALSE(ImageReader::FirstFileIsRaw(p.string(), nullptr));
}

TEST(DiscImage, CookedImagesHaveNoRawSectors) {
    TempDir dir("vessik-disc");
    // The mixed-case extension is part of the test: if x.Cue were not recognised as a sheet, its
    // text would be opened as a plain image.
    const auto cue = write_text(dir / "x.Cue", "FILE a.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    write_bytes(dir / "a.iso", iso_image());
    ImageReader r;
    ASSERT_TRUE(r.Open(cue.string()));
    uint8_t buf[2352];
    for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) ASSERT_FALSE(r.ReadRawSector(lba, buf)) << lba;
    // Set to true first, so that the false below must have been written by the call.
    bool raw = true;
    ASSERT_TRUE(ImageReader::FirstFileIsRaw(cue.string(), &raw));
    EXPECT_FALSE(raw);
}

TEST(DiscImage, FirstFileIsRawOfASheet) {
    TempDir dir("vessik-disc");
    write_bytes(dir / "raw.bin", wrap_raw(Bytes(4 * 2048, 0), RawMode::mode1));
    // Its size is a whole number of raw sectors, but the missing sync pattern makes it cooked when
    // the content has to decide.
    write_bytes(dir / "plain.bin", Bytes(8 * 2352, 0));  // no sync pattern
    struct Case {
        const char* name;
        const char* sheet;
        bool answers;
        bool raw;
    };
    // A usable size in the sheet wins over the content, so the first two rows name files whose
    // content says the opposite. The sync pattern is consulted when the type has no size or the
    // file has no track. A size of 2336, or two sizes in one file, gives no answer at all. TRACK
    // 05 as the first track would stop Open, but the question here concerns just the first file.
    const Case cases[] = {
        {"raw by the sheet", "FILE plain.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", true, true},
        {"cooked by the sheet", "FILE raw.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", true, false},
        {"no size: by the sync pattern", "FILE raw.bin BINARY\nTRACK 01 MODE1\nINDEX 01 00:00:00\n", true, true},
        {"no track: by the content", "FILE plain.bin BINARY\n", true, false},
        {"only the first file counts",
         "FILE raw.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE plain.bin BINARY\nTRACK 02 MODE1/2048\nINDEX 01 00:00:00\n",
         true, true},
        {"unusable sheet still answers", "FILE raw.bin BINARY\nTRACK 05 MODE1/2352\nINDEX 01 00:00:00\n", true, true},
        {"two sizes", "FILE raw.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\nINDEX 01 00:00:01\n",
         false, false},
        {"2336 bytes", "FILE raw.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n", false, false},
        {"no FILE", "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false, false},
        {"missing file", "FILE none.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false, false},
    };
    for (const Case& c : cases) {
        const auto cue = write_text(dir / "x.cue", c.sheet);
        bool raw = !c.raw;
        ASSERT_EQ(ImageReader::FirstFileIsRaw(cue.string(), &raw), c.answers) << c.name;
        // When there is no answer the value of `raw` is left unchecked, so callers must not rely
        // on it after a false return.
        if (c.answers) {
            EXPECT_EQ(raw, c.raw) << c.name;
        }
    }
}
