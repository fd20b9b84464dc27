// The CUE sheet parser: keywords in any case, quoted names, track types, times, gaps, several
// files, name resolution, and files that must not be opened (FIFOs, folders).
#include <gtest/gtest.h>

#include <thread>

#include "runtime/devices/cue_sheet.h"
#include "tests/disc_images/disc_test_util.h"

using namespace holvan_image;
namespace fs = std::filesystem;

namespace {

// The text goes through a real file because the parser takes a path and looks for the FILE names
// next to the sheet. Calls that keep the default name write to the same path, so a loop of cases
// runs against the same neighbours in `dir`.
CueSheet parse_text(const TempDir& dir, const std::string& text, const char* name = "disc.cue") {
    return parse_cue_sheet(disc_fixtures::write_text(dir / name, text));
}

}  // namespace

TEST(CueSheet, LowerCaseCrLfAndQuotedNamesWithSpaces) {
    TempDir dir("vessik-cue");
    // One raw sector of zeros is enough: `exists` and `usable()` below depend on the file being
    // there, not on what it holds.
    disc_fixtures::write_bytes(dir / "My Disc (Track 1).bin", Bytes(2352, 0));
    const CueSheet s = parse_text(dir,
                                  "file \"My Disc (Track 1).bin\" binary\r\n"
                                  "  track 01 mode2/2352\r\n"
                                  "    index 01 00:00:00\r\n");
    ASSERT_TRUE(s.opened);
    EXPECT_TRUE(s.well_formed);
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "My Disc (Track 1).bin");
    EXPECT_TRUE(s.files[0].binary);
    EXPECT_TRUE(s.files[0].exists);
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].number, 1);
    EXPECT_FALSE(s.tracks[0].audio);
    EXPECT_EQ(s.tracks[0].sector_size, 2352u);
    EXPECT_TRUE(s.usable());
}

TEST(CueSheet, TrackTypesGiveSectorSizes) {
    struct Case {
        const char* type;
        bool audio;
        uint32_t size;
    };
    // A type whose size is not accepted, or is left out, still yields a track, with sector size 0:
    // MODE2/2324 and a bare MODE1 both do. Audio is 2352 whatever follows the slash, so AUDIO/2048
    // does not become 2048.
    const Case cases[] = {
        {"MODE1/2352", false, 2352}, {"MODE1/2048", false, 2048}, {"MODE2/2352", false, 2352},
        {"MODE2/2336", false, 2336}, {"MODE2/2324", false, 0},    {"MODE1", false, 0},
        {"AUDIO", true, 2352},       {"AUDIO/2048", true, 2352},  {"audio", true, 2352},
    };
    TempDir dir("vessik-cue");
    for (const Case& c : cases) {
        // No a.bin is written here: a track and its sector size come from the sheet text alone,
        // even when the file it names is absent.
        const CueSheet s = parse_text(dir, std::string("FILE a.bin BINARY\nTRACK 01 ") + c.type + "\nINDEX 01 00:00:00\n");
        ASSERT_EQ(s.tracks.size(), 1u) << c.type;
        EXPECT_EQ(s.tracks[0].audio, c.audio) << c.type;
        EXPECT_EQ(s.tracks[0].sector_size, c.size) << c.type;
    }
}

// `well_formed` and the counts answer different questions. TRACK 100 marks the sheet as malformed
// yet leaves a track, while a track without INDEX 01 leaves none in a sheet that still counts as
// well formed.
TEST(CueSheet, MalformedLinesAndWhatTheyLeave) {
    struct Case {
        const char* name;
        // A std::string rather than a char pointer, because the two long-line rows are built at
        // run time and the struct must own the result.
        std::string text;
        bool well_formed;
        size_t files;
        size_t tracks;
    };
    // Numbers must not wrap: 4294967297 is 2^32 + 1 and would pass as track 1 in 32 bits, and
    // 999999 minutes are 4499995500 frames, also past 32 bits. A bad PREGAP time leaves the track
    // in place, but a bad INDEX 01 time loses it, since a track is kept once its INDEX 01 is
    // accepted. The byte-order mark hides the FILE keyword, so the TRACK after it has no file to
    // belong to. Its literal is split because the F of FILE would otherwise extend the last hex
    // escape.
    const Case cases[] = {
        {"track 00", "FILE a.bin BINARY\nTRACK 00 MODE1/2352\nINDEX 01 00:00:00\n", false, 1, 0},
        {"track 100", "FILE a.bin BINARY\nTRACK 100 MODE1/2352\nINDEX 01 00:00:00\n", false, 1, 1},
        {"huge track number", "FILE a.bin BINARY\nTRACK 4294967297 MODE1/2352\nINDEX 01 00:00:00\n", false, 1, 1},
        {"seconds 60", "FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 00:60:00\nINDEX 01 00:00:00\n", false, 1, 1},
        {"frame 75", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", false, 1, 0},
        {"time past 32 bits", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 999999:00:00\n", false, 1, 0},
        {"empty quotes", "FILE \"\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", false, 0, 0},
        {"unclosed quote", "FILE \"a.bin BINARY\n", false, 0, 0},
        {"quote at the end", "FILE \"", false, 0, 0},
        {"no name", "FILE\n", false, 0, 0},
        {"track without a type", "FILE a.bin BINARY\nTRACK 01\nINDEX 01 00:00:00\n", true, 1, 0},
        {"no index 01", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:00\n", true, 1, 0},
        {"index before any file", "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE a.bin BINARY\n", true, 1, 0},
        {"byte-order mark", "\xEF\xBB\xBF" "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", true, 0, 0},
        {"unknown commands", "REM hi\nCATALOG 1\nFLAGS DCP\nFILE a.bin BINARY\nTRACK 01 AUDIO\nISRC X\nINDEX 01 00:00:00\n", true, 1, 1},
        // A line too long for any sheet is refused, not held whole in memory; parsing goes on.
        {"over-long line", "FILE a.bin BINARY\nREM " + std::string(70000, 'x') + "\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", false, 1, 1},
        {"long line", "FILE a.bin BINARY\nREM " + std::string(60000, 'x') + "\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", true, 1, 1},
        {"no line feed at the end", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00", true, 1, 1},
    };
    TempDir dir("vessik-cue");
    for (const Case& c : cases) {
        const CueSheet s = parse_text(dir, c.text);
        EXPECT_EQ(s.well_formed, c.well_formed) << c.name;
        EXPECT_EQ(s.files.size(), c.files) << c.name;
        EXPECT_EQ(s.tracks.size(), c.tracks) << c.name;
    }
}

TEST(CueSheet, IndexesGapsAndSeveralFiles) {
    TempDir dir("vessik-cue");
    // Times become frames at 75 to the second. A gap command counts only on the right side of
    // INDEX 01: PREGAP before it, while the track is pending, and POSTGAP after it, once the track
    // is complete.
    const CueSheet s = parse_text(dir,
                                  "FILE \"one.bin\" BINARY\n"
                                  "  PREGAP 00:09:00\n"  // before any TRACK: ignored
                                  "  TRACK 01 MODE1/2352\n"
                                  "    INDEX 01 00:00:00\n"
                                  "    PREGAP 00:03:00\n"  // after INDEX 01: no track pending, ignored
                                  "    POSTGAP 00:01:00\n"
                                  "  TRACK 02 AUDIO\n"
                                  "    POSTGAP 00:04:00\n"  // before its INDEX 01: ignored
                                  "    PREGAP 00:02:00\n"
                                  "    INDEX 00 01:00:00\n"
                                  "    INDEX 01 01:02:00\n"
                                  "    INDEX 02 01:03:00\n"
                                  "FILE two.bin BINARY\n"
                                  "  TRACK 03 AUDIO\n"
                                  "    INDEX 01 00:00:10\n");
    ASSERT_EQ(s.tracks.size(), 3u);
    ASSERT_EQ(s.files.size(), 2u);
    const CueTrack& t1 = s.tracks[0];
    EXPECT_EQ(t1.pregap, 0u);
    // One second is 75 frames. The value also shows that the four-second POSTGAP under TRACK 02,
    // which would be 300, was not credited to the track before it.
    EXPECT_EQ(t1.postgap, 75u);
    EXPECT_EQ(t1.file_index, 0u);
    const CueTrack& t2 = s.tracks[1];
    EXPECT_TRUE(t2.audio);
    EXPECT_EQ(t2.pregap, 150u);
    EXPECT_EQ(t2.postgap, 0u);
    EXPECT_TRUE(t2.has_index0);
    EXPECT_EQ(t2.index0, 4500u);
    // 01:02:00 is (60 + 2) * 75 = 4650. INDEX 02 at 4725 must leave this value alone.
    EXPECT_EQ(t2.index1, 4650u);
    const CueTrack& t3 = s.tracks[2];
    EXPECT_EQ(t3.file_index, 1u);
    // Index times count from the start of the track's own file, so 00:00:10 stays 10 and nothing
    // is added for one.bin.
    EXPECT_EQ(t3.index1, 10u);
    // Track 2 had an INDEX 00. The flag must start afresh with each TRACK line, or it would leak
    // into this one.
    EXPECT_FALSE(t3.has_index0);
    EXPECT_EQ(s.data_file_index(), 0u);
}

TEST(CueSheet, FileTypesAndPresence) {
    TempDir dir("vessik-cue");
    disc_fixtures::write_bytes(dir / "TRACK01.BIN", Bytes(2352, 0));
    disc_fixtures::write_bytes(dir / "sub" / "a.bin", Bytes(2352, 0));
    // The folder and the FIFO have names that can be found on disk, yet both must report `exists`
    // as false: only a regular file will do.
    fs::create_directories(dir / "folder.bin");
    make_fifo(dir / "pipe.bin");
    struct Case {
        const char* line;
        bool binary, exists;
        const char* resolved;  // file name the path ends in
    };
    // MOTOROLA is refused as a binary type even though its data is raw too. The backslash in
    // sub\a.bin has to work as a folder separator on this platform as well.
    const Case cases[] = {
        {"FILE \"track01.bin\" BINARY", true, true, "TRACK01.BIN"},  // letter case differs on disk
        {"FILE sub\\a.bin BINARY", true, true, "a.bin"},
        {"FILE song.wav WAVE", false, false, "song.wav"},
        {"FILE a.bin MOTOROLA", false, false, "a.bin"},
        {"FILE missing.bin BINARY", true, false, "missing.bin"},
        {"FILE folder.bin BINARY", true, false, "folder.bin"},
        {"FILE pipe.bin BINARY", true, false, "pipe.bin"},
    };
    for (const Case& c : cases) {
        // The track is the same valid data track each time, so `usable()` can change only with the
        // FILE line.
        const CueSheet s = parse_text(dir, std::string(c.line) + "\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
        ASSERT_EQ(s.files.size(), 1u) << c.line;
        EXPECT_EQ(s.files[0].binary, c.binary) << c.line;
        EXPECT_EQ(s.files[0].exists, c.exists) << c.line;
        // For a match that differs in letter case the path carries the spelling found on disk; for
        // a name with no match it keeps the one from the sheet.
        EXPECT_EQ(s.files[0].path.filename().string(), c.resolved) << c.line;
        EXPECT_EQ(s.usable(), c.binary && c.exists) << c.line;
        EXPECT_EQ(s.has_non_binary_file(), !c.binary) << c.line;
    }
}

TEST(CueSheet, SheetThatIsNotARegularFileIsNotOpened) {
    TempDir dir("vessik-cue");
    fs::create_directories(dir / "folder.cue");
    // A FIFO with no writer would block an open for reading forever; the parser must not open it.
    const CueSheet from_fifo = parse_cue_sheet(make_fifo(dir / "pipe.cue"));
    EXPECT_FALSE(from_fifo.opened);
    EXPECT_FALSE(parse_cue_sheet(dir / "folder.cue").opened);
    // `well_formed` stays true when no line was read, so it says nothing on its own; callers have
    // to look at `opened` or `usable()`.
    const CueSheet missing = parse_cue_sheet(dir / "missing.cue");
    EXPECT_FALSE(missing.opened);
    EXPECT_TRUE(missing.well_formed);
    EXPECT_FALSE(missing.usable());
}

TEST(CueSheet, ExtensionTestIgnoresLetterCase) {
    struct Case {
        const char* path;
        const char* ext;
        bool match;
    };
    // The last extension must match as a whole: disc.cue2 fails and disc.tar.CHD passes. Either
    // argument may differ in case. A name that is just .cue has no extension, which is also how
    // std::filesystem splits it.
    const Case cases[] = {
        {"a/disc.cue", ".cue", true}, {"disc.CUE", ".cue", true}, {"disc.Cue", ".CUE", true},
        {"disc.chd", ".cue", false},  {"disc.cue2", ".cue", false}, {".cue", ".cue", false},
        {"disc", ".cue", false},      {"disc.tar.CHD", ".chd", true},
    };
    for (const Case& c : cases) EXPECT_EQ(path_has_extension_ci(c.path, c.ext), c.match) << c.path;
}

TEST(CueSheet, DataFileIndexSkipsAudioAndDanglingTracks) {
    TempDir dir("vessik-cue");
    const CueSheet s = parse_text(dir,
                                  "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                  "FILE b.bin BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n");
    // The first file holds audio only, so the answer is the file of the first data track, b.bin at
    // index 1.
    EXPECT_EQ(s.data_file_index(), 1u);
    const CueSheet audio_only = parse_text(dir, "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    // With no data track the answer falls back to 0, so a 0 does not prove that the first file
    // holds data.
    EXPECT_EQ(audio_only.data_file_index(), 0u);
}
