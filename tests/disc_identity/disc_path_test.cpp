// Disc path resolution in temp layouts: the cue sheet preferred over its track files, an unusable
// sheet replaced by its data file, and the notes that tell the player.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/devices/disc_path.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using VessikV4::resolve_disc_path;

namespace {

// Both tracks must be present for the sheet to be usable. Tests that write only Game.bin rely on
// the second file being missing.
const std::string kTwoTrackCue =
    "FILE \"Game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
    "FILE \"Game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";

// The track file shares no stem with the game's sheet, so the sheet can only be found by reading
// what it lists.
const std::string kOneTrackCue = "FILE \"Track 01.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";

TEST(DiscPath, TrackFileIsReplacedByTheCueThatListsIt) {
    TempDir d;
    // Four raw sectors of zeros. There is no volume in them, so the paths are resolved from file
    // names, sizes and the sheet, without a disc check.
    d.write("Game.bin", std::string(2352 * 4, '\0'));
    d.write("Game (Track 2).bin", std::string(2352 * 4, '\0'));
    d.write("Game.cue", kTwoTrackCue);
    const auto r = resolve_disc_path(d / "Game.bin");
    EXPECT_EQ(r.mount_path, d / "Game.cue");
    EXPECT_EQ(r.data_path, d / "Game.bin");
    EXPECT_TRUE(r.uses_cue);
    EXPECT_TRUE(r.redirected_to_cue);
    EXPECT_FALSE(r.cue_fallback);
    EXPECT_EQ(r.note,
              "Mounting \"Game.cue\" instead of \"Game.bin\" so the disc's 2 tracks (including CD audio) are available.");
    // The sheet itself is usable as it is.
    const auto c = resolve_disc_path(d / "Game.cue");
    EXPECT_TRUE(c.uses_cue);
    // Asking for the sheet and getting it is not a redirect, so there is nothing to tell the
    // player.
    EXPECT_FALSE(c.redirected_to_cue);
    EXPECT_EQ(c.data_path, d / "Game.bin");
    EXPECT_EQ(c.note, "");
}

TEST(DiscPath, CueOfAnotherStemIsFoundByListingAndOneTrackIsSilent) {
    TempDir d;
    d.write("Track 01.bin", std::string(2352 * 4, '\0'));
    // A same-stem sheet that lists another file does not own the track.
    d.write("Track 01.cue", "FILE \"other.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // The other file exists, so the same-stem sheet is usable in itself. It is passed over only
    // because it does not list the requested track.
    d.write("other.bin", std::string(2352, '\0'));
    d.write("Game (Disc).cue", kOneTrackCue);
    const auto r = resolve_disc_path(d / "Track 01.bin");
    EXPECT_EQ(r.mount_path, d / "Game (Disc).cue");
    EXPECT_TRUE(r.redirected_to_cue);
    EXPECT_TRUE(r.uses_cue);
    // The redirect happened, but a disc of one track gains no audio from it, so no note is given.
    EXPECT_EQ(r.note, "");
}

TEST(DiscPath, MissingAudioFileFallsBackToTheDataFile) {
    TempDir d;
    d.write("Game.bin", std::string(2352 * 4, '\0'));
    d.write("Game.cue", kTwoTrackCue);  // the audio file is missing
    // One missing audio file makes the whole sheet unusable. The data file is mounted alone, and
    // uses_cue and cue_fallback are never true together here.
    const auto r = resolve_disc_path(d / "Game.cue");
    EXPECT_EQ(r.mount_path, d / "Game.bin");
    EXPECT_EQ(r.data_path, d / "Game.bin");
    EXPECT_TRUE(r.cue_fallback);
    EXPECT_FALSE(r.uses_cue);
    EXPECT_EQ(r.note,
              "The cue sheet \"Game.cue\" does not resolve to a usable BINARY payload; falling back to \"Game.bin\". "
              "CD audio tracks described by the cue will not be available. The sheet references files that are not "
              "next to it: \"Game (Track 2).bin\".");
}

// Whenever another file is mounted in the place of a cue sheet, the note names that file and says
// what is wrong with the sheet.
TEST(CueFallback, TheNoteNamesTheFileMountedAndWhy) {
    struct Case {
        const char* label;
        // Writes the files of one case into a folder of its own, so no image left from another
        // case can be picked as the replacement.
        std::function<void(TempDir&)> make;
        const char* mounted;
        std::string why;
    };
    const std::string data = std::string(2352 * 4, '\0');
    const Case cases[] = {
        {"a FILE that is missing, a sibling of the same stem",
         [&](TempDir& d) {
             // The sheet names a file that does not exist, so the replacement is chosen by the
             // stem it shares with the sheet. Game.img is found although its name is nowhere in
             // the sheet.
             d.write("Game.cue", "FILE \"Game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
             d.write("Game.img", data);
         },
         "Game.img", " references files that are not next to it: \"Game (Track 1).bin\"."},
        {"a sheet that does not parse",
         [&](TempDir& d) {
             // A second has 75 frames, numbered 0 to 74, so 00:00:75 is out of range and the sheet
             // is rejected as a whole.
             d.write("Game.cue", "FILE \"Game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:75\n");
             d.write("Game.bin", data);
         },
         "Game.bin", " does not parse: a FILE, TRACK, INDEX, PREGAP or POSTGAP line in it breaks the cue sheet rules."},
        {"a sheet with no track",
         [&](TempDir& d) {
             // A TRACK with no INDEX 01 has no start. The sheet breaks no rule of syntax, which is
             // why its reason differs from the one above.
             d.write("Game.cue", "FILE \"Game.bin\" BINARY\n  TRACK 01 MODE2/2352\n");
             d.write("Game.bin", data);
         },
         "Game.bin", " describes no track (no TRACK with an INDEX 01 line)."},
        {"a WAVE audio track",
         [&](TempDir& d) {
             d.write("Game.cue", "FILE \"Game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                 "FILE \"Game.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
             d.write("Game.bin", data);
             // The audio file is there, so its WAVE type is the only reason left for the refusal.
             d.write("Game.wav", data);
         },
         "Game.bin",
         " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be "
         "mounted."},
        {"a sheet that cannot be read",
         [&](TempDir& d) {
             // A folder with the name of the sheet exists but cannot be read as a file, and this
             // works whatever rights the test's user has.
             fs::create_directory(d / "Game.cue");
             d.write("Game.iso", data);
         },
         "Game.iso", " could not be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir d;
        c.make(d);
        const auto r = resolve_disc_path(d / "Game.cue");
        EXPECT_TRUE(r.cue_fallback);
        EXPECT_EQ(r.mount_path, d / c.mounted);
        // The first part of the note is the same for every cause. Only the mounted file and the
        // last sentence change, so each why text begins with a space.
        EXPECT_EQ(r.note, std::string("The cue sheet \"Game.cue\" does not resolve to a usable BINARY payload; falling "
                                      "back to \"") + c.mounted + "\". CD audio tracks described by the cue will not "
                                      "be available. The sheet" + c.why);
    }
}

TEST(DiscPath, SiblingImageOfOtherExtensionCaseIsFoundByListing) {
    TempDir d;
    // On a file system that tells upper from lower case, trying Game.bin would miss this file. The
    // folder has to be listed and the names compared without regard to case.
    d.write("Game.BIN", std::string(2352 * 4, '\0'));
    d.write("Game.cue", "FILE \"Game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const auto r = resolve_disc_path(d / "Game.cue");
    EXPECT_EQ(r.mount_path, d / "Game.BIN");
    EXPECT_TRUE(r.cue_fallback);
}

TEST(DiscPath, UnmountableSheetsSayWhy) {
    struct Case {
        const char* label;
        std::string sheet;  // empty: the sheet file is not there
        std::string ending;
    };
    // No image lies next to the sheet in any of these cases, so nothing can be mounted instead.
    // With several missing files, the note names all of them in the order of the sheet.
    const Case cases[] = {
        {"non-BINARY", "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
         " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be mounted."},
        {"no FILE", "REM nothing here\n", " names no FILE."},
        {"missing files",
         "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
         "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
         " references files that are not next to it: \"a.bin\", \"b.bin\"."},
        {"unreadable", "", " could not be read."},
    };
    for (const Case& c : cases) {
        TempDir d;
        if (!c.sheet.empty()) d.write("Game.cue", c.sheet);
        const auto r = resolve_disc_path(d / "Game.cue");
        EXPECT_EQ(r.note, "The cue sheet \"Game.cue\"" + c.ending) << c.label;
        // The requested path is handed back although it cannot be mounted, so the note is what
        // tells the caller why.
        EXPECT_EQ(r.mount_path, d / "Game.cue") << c.label;
        EXPECT_FALSE(r.uses_cue || r.cue_fallback) << c.label;
    }
}

TEST(DiscPath, OtherPathsComeBackUnchanged) {
    TempDir d;
    // The names below are relative, so the working folder has to be the temp folder before they
    // are resolved.
    WorkingFolder here(d.path());
    d.write("disc.chd", "x");
    // Only disc.chd exists, and its content is no CHD image. Existence and content are not judged
    // at this stage: the paths come back absolute and without a note.
    for (const char* name : {"disc.chd", "notes.txt", "plain.iso"}) {
        const auto r = resolve_disc_path(name);
        EXPECT_EQ(r.mount_path, d / name) << name;  // made absolute against the working folder
        EXPECT_EQ(r.note, "") << name;
        EXPECT_FALSE(r.uses_cue || r.redirected_to_cue || r.cue_fallback) << name;
    }
    EXPECT_TRUE(resolve_disc_path("").mount_path.empty());
    // The two leading slashes name a network share and must both survive. Reduced to one, the path
    // would point into the local file system.
    EXPECT_EQ(resolve_disc_path("//server/share/x.iso").mount_path, fs::path("//server/share/x.iso"));
}

}  // namespace
