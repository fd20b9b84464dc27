// Disc validation for a launch (the serial rule, roster membership, the wrong-disc sentences, the
// other program's discs) and the disc content digest with every reason of the required check.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/core/psx_sha256_file.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_boot.h"
#include "runtime/devices/disc_content.h"
#include "runtime/host/disc_launch.h"
#include "runtime/state/psx_sha256.h"
#include "runtime/state/savestate_store.h"
#include "tests/disc_identity/disc_test_discs.h"
#include "tests/disc_identity/game_disc_tables.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Takes a reference to an array of exactly 32 bytes, so a buffer of another size does not compile.
// The result always has 64 lower-case digits.
std::string hex(const uint8_t (&d)[32]) {
    std::string s;
    char b[3];
    // Three characters hold two digits and the terminator. %02x keeps the leading zero, so 0x0a
    // gives "0a". The comma makes the append part of the loop body.
    for (uint8_t x : d) std::snprintf(b, sizeof b, "%02x", x), s += b;
    return s;
}

TEST(DiscLaunch, SerialRuleAndWrongDiscSentences) {
    GameDiscTables t;
    TempDir d;
    const fs::path game = d.write_bytes("game.iso", disc_fixtures::iso_image());  // SLUS-00001
    const fs::path noserial = d.write_bytes("plain.iso", plain_image(20 * 2048, true));
    struct Case {
        const char* label;
        std::vector<std::string> serials;
        fs::path path;
        std::string expected;
        bool serial_ok;
        std::string wrong;
    };
    // Where an expected serial is given, it decides. Otherwise a disc outside the roster is
    // compared with the roster's serials. Both sides are brought to one form, so scus_943.00 is
    // printed as SCUS-94300 and slus_000.01 accepts the disc. One empty entry in the list switches
    // the judgement off, because the disc might be the one whose serial is not known.
    const Case cases[] = {
        {"no roster serials, no expectation", {}, game, "", true, ""},
        {"expected serial matches", {}, game, "SLUS-00001", true, ""},
        {"expected serial differs", {}, game, "scus_943.00", false,
         "This disc is SLUS-00001. This build needs SCUS-94300."},
        {"outside a full roster, its serial listed in another form", {"slus_000.01", "SLUS-00002"}, game, "", true, ""},
        {"outside a full roster, not listed", {"SLUS-00002", "SLUS-00003"}, game, "", false,
         "This disc is SLUS-00001. This build needs SLUS-00002, SLUS-00003."},
        {"no serial on the disc", {"SLUS-00002", "SLUS-00003"}, noserial, "", false,
         "No serial was found on this disc. This build needs SLUS-00002, SLUS-00003."},
        {"roster with an empty serial is not judged", {"SLUS-00002", ""}, game, "", true, ""},
    };
    for (const Case& c : cases) {
        // Two roster entries that are not the image under test, so the cases with no expected
        // serial are judged as discs from outside the roster. The serials belong to the roster
        // entries by position.
        g_disc_metadata_roster = {d / "disc1.cue", d / "disc2.cue"};
        g_disc_serials = c.serials;
        const DiscValidation v = validate_disc_image(c.path, c.expected);
        // A disc that is refused for its serial is still opened and has a volume. The wrong-disc
        // sentence is kept for such discs.
        EXPECT_TRUE(v.opened && v.has_filesystem) << c.label;
        EXPECT_EQ(v.serial_ok, c.serial_ok) << c.label;
        EXPECT_EQ(v.wrong_disc, c.wrong) << c.label;
    }
    // Without a roster or serials, the failure to open is the only thing left to report in the
    // next call.
    g_disc_metadata_roster.clear();
    g_disc_serials.clear();
    const DiscValidation missing = validate_disc_image(d / "gone.iso", "SLUS-00001");
    EXPECT_FALSE(missing.opened);
    // A file that cannot be opened is not called a wrong disc. Its reason goes into detail
    // instead.
    EXPECT_EQ(missing.wrong_disc, "");
    EXPECT_EQ(missing.detail, "Could not open the disc image or its CUE-referenced BIN file.");
}

TEST(DiscLaunch, ValidationForLaunchRecordsTheWrongDisc) {
    GameDiscTables t;
    TempDir d;
    const fs::path game = d.write_bytes("game.iso", disc_fixtures::iso_image());
    // The capture covers all the calls below, so the text checked at the end holds the messages of
    // every refusal in this test.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(validate_disc_for_launch(game, "SCUS-94300"));
    EXPECT_EQ(s_wrong_disc_sentence, "This disc is SLUS-00001. This build needs SCUS-94300.");
    // An accepted disc must clear the sentence left by the refusal before it, or a later report
    // would name a disc that is no longer chosen.
    EXPECT_TRUE(validate_disc_for_launch(game, "SLUS-00001"));
    EXPECT_EQ(s_wrong_disc_sentence, "");
    // No volume: refused, as the launcher refuses it, with the reason and what to choose instead.
    const fs::path zeros = d.write_bytes("zeros.iso", Bytes(20 * 2048, 0));
    EXPECT_FALSE(validate_disc_for_launch(zeros, "SLUS-00001"));
    EXPECT_FALSE(validate_disc_for_launch(d / "gone.iso", ""));
    // Ends the capture, so it has to come after the last validation call and before the text is
    // searched.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Not a PlayStation Disc: No ISO9660 CD001 header"), std::string::npos) << err;
    EXPECT_NE(err.find("so the game cannot start.\n\nSelected path:\n" + zeros.string() +
                       "\n\nChoose the disc's .cue, .bin, .iso or .chd image"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Disc Image Not Found: There is no disc image at\n" + (d / "gone.iso").string() +
                       "\n\nChoose the disc's .cue, .bin, .iso or .chd image"),
              std::string::npos)
        << err;
}

TEST(DiscLaunch, OtherProgramsDiscs) {
    GameDiscTables t;
    TempDir d;
    const fs::path game = d.write_bytes("game.iso", disc_fixtures::iso_image());  // SLUS-00001
    // The numbers in g_program_discs count from one into this roster: disc 1 is one.cue with
    // SLUS-00002, disc 2 is two.cue with SLUS-00001. The image under test is on neither path, so
    // it can only be placed by its serial.
    g_disc_metadata_roster = {d / "one.cue", d / "two.cue"};
    g_disc_serials = {"SLUS-00002", "SLUS-00001"};
    EXPECT_FALSE(disc_belongs_to_other_program(game));  // every disc is this program's
    g_program_discs = {1};
    EXPECT_TRUE(disc_belongs_to_other_program(game));   // it carries disc 2's serial
    // Neither .bin file exists here. They are placed by path: two.bin counts as the roster's
    // two.cue, although the extension differs.
    EXPECT_TRUE(disc_belongs_to_other_program(d / "two.bin"));
    EXPECT_FALSE(disc_belongs_to_other_program(d / "one.bin"));
    g_program_discs = {2};
    // The same image now carries the serial of the program's own disc, so only the program's list
    // has changed the answer.
    EXPECT_FALSE(disc_belongs_to_other_program(game));
    // A roster disc of another program is judged by the caller's serial when named.
    g_program_discs = {1};
    // The image is now itself disc 2 of the roster, while the program has only disc 1. Being
    // listed neither accepts nor refuses it: the expected serial decides both checks below.
    g_disc_metadata_roster = {d / "one.cue", d / "game.iso"};
    EXPECT_TRUE(validate_disc_image(game, "SLUS-00001").serial_ok);
    EXPECT_FALSE(validate_disc_image(game, "SLUS-00009").serial_ok);
}

TEST(DiscLaunch, RegionLabelsPathsAndNetplayExpectation) {
    GameDiscTables t;
    struct Case {
        const char* serial;
        const char* label;
    };
    // The label follows a rule of its own, not the one behind the region in DiscIdentity: SCED
    // gets no label here, although region_from_serial calls it PAL. The three letters LSP are
    // enough for (USA), while "SL" is too short for any label.
    for (const Case c : {Case{"SCUS-94300", "(USA)"}, Case{"slus_000.01", "(USA)"}, Case{"LSP-123", "(USA)"},
                         Case{"SLES-00001", "(Europe)"}, Case{"SLPM-86000", "(Japan)"}, Case{"SCED-1", ""},
                         Case{"SL", ""}})
        EXPECT_EQ(region_label_from_serial(c.serial), c.label) << c.serial;
    TempDir d;
    // An empty stored path stays empty. If it were joined to the base folder, the folder itself
    // would look like a chosen disc.
    EXPECT_EQ(resolve_persisted_disc_path("", d.path()), fs::path());
    EXPECT_EQ(resolve_persisted_disc_path("discs/x.iso", d.path()), d / "discs/x.iso");
    EXPECT_EQ(session_disc_path(d / "x.iso"), (d / "x.iso").string());
    g_netplay_disc_expect.track_count = 3;
    g_netplay_disc_expect.toc_fingerprint = "default";
    g_disc_metadata_roster = {d / "a.cue", d / "b.cue"};
    // One fingerprint for each roster entry, by position. The empty one for a.cue means the
    // default is used.
    g_disc_netplay_fps = {"", "fp-b"};
    EXPECT_EQ(netplay_expect_for_disc(d / "a.cue").toc_fingerprint, "default");
    EXPECT_EQ(netplay_expect_for_disc(d / "b.bin").toc_fingerprint, "fp-b");
    // Only the fingerprint is replaced for a listed disc. The other demands, such as the track
    // count, are carried over from the default.
    EXPECT_EQ(netplay_expect_for_disc(d / "b.bin").track_count, 3);
}

TEST(DiscLaunch, RosterHandedToTheDrive) {
    GameDiscTables t;
    TempDir d;
    g_disc_metadata_roster = {d / "d1.cue"};
    // The second argument is the session's disc number, and the result is the number that holds
    // after the roster has been consulted.
    EXPECT_EQ(hand_disc_roster_to_drive(d / "d1.cue", 1), 1);
    EXPECT_EQ(cdrom_disc_roster_count(), 0);  // one disc: no roster
    g_disc_metadata_roster = {d / "d1.cue", d / "d2.cue", d / "d3.cue"};  // one program boots them all
    // The session says disc 2, but the path is matched to d3.cue despite its extension, so place 3
    // wins over the number passed in.
    EXPECT_EQ(hand_disc_roster_to_drive(d / "d3.bin", 2), 3);  // found in the roster
    EXPECT_EQ(cdrom_disc_roster_count(), 3);
    EXPECT_EQ(cdrom_disc_selected(), 3);
    EXPECT_STREQ(cdrom_disc_roster_path(1), (d / "d1.cue").c_str());
    EXPECT_EQ(hand_disc_roster_to_drive(d / "elsewhere.iso", 2), 2);  // not listed: the session's number
    EXPECT_EQ(cdrom_disc_selected(), 2);
}

// A set of four discs split between two programs (discs 1 and 2; discs 4 and 3, in that order):
// each program's drive holds its own two discs in the program's order, the mounted one selected by
// its place there, and a disc changed from the drive's roster is the program's other disc, filed
// under its number in the set. A disc outside the roster keeps the session's number, selected when
// that number is one of the program's.
TEST(DiscRoster, EachProgramHandsTheDriveItsOwnDiscs) {
    GameDiscTables t;
    TempDir d;
    std::vector<fs::path> set;
    // All four images have the same content and the same serial, so nothing but their paths can
    // tell the discs apart.
    for (int n = 1; n <= 4; ++n) set.push_back(d.write_bytes("disc" + std::to_string(n) + ".iso", disc_fixtures::iso_image()));
    g_disc_metadata_roster = set;
    struct Program {
        std::vector<int32_t> discs;  // set numbers, in the program's order
        int mounted, other;          // set numbers
    };
    // The second program lists its discs as 4, 3. Its mounted disc 3 therefore has place 2 in the
    // drive, which exposes any mix-up of set numbers and drive places.
    for (const Program& p : {Program{{1, 2}, 2, 1}, Program{{4, 3}, 3, 4}}) {
        SCOPED_TRACE("discs " + std::to_string(p.discs[0]) + ", " + std::to_string(p.discs[1]));
        g_program_discs = p.discs;
        // Turns a set number into the place in the program's own list, counting from one. For the
        // list 4, 3 it gives 1 for disc 4 and 2 for disc 3. The number must be in the list:
        // otherwise the result is one past its end.
        const auto place = [&](int number) { return int(std::find(p.discs.begin(), p.discs.end(), number) - p.discs.begin()) + 1; };
        // The drive gets the mounted image before the roster is handed over, as the disc change
        // further down starts from a mounted disc.
        cdrom_init(set[size_t(p.mounted - 1)].c_str());
        // Zero is passed as the session's number, so the returned set number must have been found
        // through the path.
        EXPECT_EQ(hand_disc_roster_to_drive(set[size_t(p.mounted - 1)], 0), p.mounted);
        ASSERT_EQ(cdrom_disc_roster_count(), 2);
        // Converts back from place to set number to path: for the list 4, 3 the first place must
        // hold set[3], which is disc 4.
        for (int k = 1; k <= 2; ++k) EXPECT_EQ(fs::path(cdrom_disc_roster_path(k)), set[size_t(p.discs[size_t(k - 1)] - 1)]) << k;
        EXPECT_EQ(cdrom_disc_selected(), place(p.mounted));
        // Selection takes the place in the drive, while the savestate scope two lines on is
        // checked against the number in the set.
        ASSERT_EQ(cdrom_disc_select(place(p.other)), 1);
        EXPECT_EQ(fs::path(cdrom_disc_roster_path(cdrom_disc_selected())), set[size_t(p.other - 1)]);
        EXPECT_EQ(savestate_disc_scope(), p.other) << "filed under its number in the set";

        // The path is in no roster, so the number passed in is returned. Since it is one of the
        // program's discs, its place is selected too.
        EXPECT_EQ(hand_disc_roster_to_drive(d / "elsewhere.iso", p.other), p.other);
        EXPECT_EQ(cdrom_disc_selected(), place(p.other));
        // Picks a disc that the current program does not have: 3 for the program with discs 1 and
        // 2, and 1 for the one with 4 and 3.
        const int foreign = p.discs[0] == 1 ? 3 : 1;  // a disc of the other program
        EXPECT_EQ(hand_disc_roster_to_drive(d / "elsewhere.iso", foreign), foreign);
        EXPECT_EQ(cdrom_disc_selected(), 0) << "none of the drive's discs";
    }
    cdrom_init("");
}

TEST(DiscContent, DigestForms) {
    GameDiscTables t;
    TempDir d;
    const disc_fixtures::DiscSet set = disc_fixtures::write_disc_set(d.path());
    std::string digest;
    ASSERT_TRUE(VessikV4::disc_content_sha256(set.cue, digest));
    uint8_t want[32];
    // The expected value is the hash of data.bin alone, so audio files or the text of the sheet
    // entering the digest would show here.
    ASSERT_EQ(psx_sha256_file(d / "data.bin", want), PSX_FILE_HASH_OK);
    EXPECT_EQ(digest, hex(want));  // a cue sheet: its data track's file only
    // Built from the tracks of the same disc set, so the different digest below comes from what is
    // hashed, not from another disc.
    const fs::path chd = d.write_bytes("disc.chd", disc_fixtures::chd_build(set.chd_tracks, {}));
    std::string chd_digest;
    ASSERT_TRUE(VessikV4::disc_content_sha256(chd, chd_digest));
    EXPECT_EQ(chd_digest.size(), 64u);
    EXPECT_NE(chd_digest, digest);  // a CHD: the raw sectors of every track
    // An empty path succeeds with an empty digest. The string still holds the digest of the cue
    // sheet at this point, so the call has to overwrite it.
    EXPECT_TRUE(VessikV4::disc_content_sha256("", digest));
    EXPECT_EQ(digest, "");
    std::string reason;
    EXPECT_FALSE(VessikV4::disc_content_sha256(d / "gone.iso", digest, &reason));
    EXPECT_EQ(reason, "cannot fingerprint image: " + (d / "gone.iso").string());
    d.write("broken.chd", "no");
    EXPECT_FALSE(VessikV4::disc_content_sha256(d / "broken.chd", digest, &reason));
    EXPECT_EQ(reason, "cannot decode image fingerprint: " + (d / "broken.chd").string());
}

TEST(DiscContent, RequiredCheckReasons) {
    GameDiscTables t;
    TempDir d;
    const fs::path iso = d.write_bytes("game.iso", disc_fixtures::iso_image());
    const fs::path zeros = d.write_bytes("zeros.iso", Bytes(20 * 2048, 0));
    std::string digest, fp;
    // The digest and the layout fingerprint are both taken from the image itself, so the matching
    // cases keep working if the fixture changes.
    ASSERT_TRUE(VessikV4::disc_content_sha256(iso, digest));
    fp = VessikV4::identify_disc(iso, "", 0, false, false, nullptr).toc_fingerprint;
    const std::string other(64, '0');
    struct Case {
        const char* label;
        fs::path path;
        std::vector<std::string> digests, fps;
        std::string reason;  // empty: passes
    };
    // Content and layout are judged only where their lists hold something. With both lists empty,
    // even a missing file passes. The layout of an image without a volume cannot be verified,
    // which gives a different text from a layout that was read and differs.
    const Case cases[] = {
        {"nothing required, missing file", d / "gone.iso", {}, {}, ""},
        {"nothing required, empty path", "", {}, {}, ""},
        {"layout only, matching", iso, {}, {fp}, ""},
        {"layout only, other layout", iso, {}, {other},
         "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods."},
        {"layout of an image without volume", zeros, {}, {fp},
         "Cannot verify the required original disc layout. Select the original supported disc image."},
        {"content matching", iso, {digest}, {}, ""},
        {"both matching", iso, {digest}, {fp}, ""},
        {"content of another image", zeros, {digest}, {},
         "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: "},
        {"content of an empty path", "", {digest}, {},
         "Cannot verify the required original disc. Select the original supported disc image."},
        {"image missing", d / "gone.iso", {digest}, {},
         "Cannot verify the required original disc. cannot fingerprint image: " + (d / "gone.iso").string()},
    };
    for (const Case& c : cases) {
        std::string reason;
        const bool ok = VessikV4::required_disc_content_matches(c.path, c.digests, &reason, c.fps);
        // The expected reason also serves as the verdict: a case without one must pass.
        EXPECT_EQ(ok, c.reason.empty()) << c.label;
        if (!c.reason.empty()) {
            // Compares only the beginning, because the text for another image goes on with the
            // digest of that image.
            EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.label;
        }
    }
    // The accessor returns a reference to the program's own list, which is replaced here.
    // required_original_disc_matches takes its demand from that list, not from an argument.
    VessikV4::required_disc_sha256() = {other};
    EXPECT_FALSE(VessikV4::required_original_disc_matches(iso));
}

}  // namespace
