// The save-state store over the fake machine: slot names with and without disc and mod scope, the
// disc roster and the choice of another disc's state, thumbnails sampled from the display, the
// migration of states from before the BIOS folders, and the content scope that refuses requests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/state/savestate_requests.h"
#include "runtime/state/savestate_store.h"
#include "tests/state/fake_machine.h"
#include "tests/state/fake_savestate.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using fake_machine::kBios;
using fake_machine::kEntry;
using fake_savestate::calls;

// Sixty-four lower-case a's are the shape savestate_set_content_scope accepts; the scope test gets
// its bad ones by dropping a character or using upper case.
const std::string kScope(64, 'a');

// The store's settings sit behind free functions and outlive a test, so the fixture puts each
// setting it relies on back before a test starts and gives that test its own root directory.
class SaveStateStore : public ::testing::Test {
protected:
    void SetUp() override {
        fake_savestate::install();
        // These resets come before configure(), because configuring looks at the root under the
        // current disc scope and may print a report; a scope left by an earlier test would also
        // change each file name.
        savestate_set_disc_scope(0);
        savestate_set_disc_roster(nullptr, 0);
        savestate_set_cross_disc(1);
        savestate_set_content_scope(nullptr);
        savestate_set_title_blocked(0);
        cancel_pending_states();
        configure();
    }
    // Clears the scope so that a later test in the same process does not start with names or
    // refusals that belong to this one.
    void TearDown() override { savestate_set_content_scope(nullptr); }

    // The token names the folder below the root that holds the slot files. The last argument is
    // the BIOS value the migration compares with the one stored in an old state.
    void configure(const char* token = "vesbios") {
        savestate_configure(root.path().string().c_str(), kBios, kEntry, token, 0x1234);
    }
    // The result of savestate_slot_path is not needed here: a refused name leaves an empty string
    // in the buffer, and the tests compare with that.
    std::string path(int slot) {
        char p[700];
        savestate_slot_path(slot, p, sizeof p);
        return p;
    }
    // The slot's image file for `disc` (0: none), written with `bytes` and the given age.
    void put_state(int slot, int disc, int age_seconds = 0) {
        // The disc is part of the file name and the scope is global, so the scope is switched just
        // long enough to get the path and then restored. A test can therefore plant files for
        // other discs without changing its current one.
        const int was = savestate_disc_scope();
        savestate_set_disc_scope(disc);
        const fs::path p = path(slot);
        savestate_set_disc_scope(was);
        root.write(fs::relative(p, root.path()), "state");
        // Must follow the write, which would otherwise set the time to now.
        fs::last_write_time(p, base - std::chrono::seconds(age_seconds));
    }

    TempDir root{"vessik-states"};
    // One fixed reference for the whole test, so two files given the same age get exactly equal
    // times and a tie can be tested.
    const fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::seconds(1000);
};

TEST_F(SaveStateStore, SlotNamesCarryTheEntryPcDiscAndModScope) {
    struct Case {
        int slot, disc;
        bool mods;
        std::string name;
    };
    const std::string mods = "_mods_" + kScope;
    // The parts follow one order: entry PC, disc, mod scope, slot. Disc 0 and an empty scope add
    // nothing, and slot 12 is written as quick instead of a number.
    const Case cases[] = {
        {3, 0, false, "state_80010000_slot03.pst"},
        {12, 0, false, "state_80010000_quick.pst"},
        {3, 2, false, "state_80010000_disc2_slot03.pst"},
        {12, 2, true, "state_80010000_disc2" + mods + "_quick.pst"},
        {3, 0, true, "state_80010000" + mods + "_slot03.pst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        savestate_set_disc_scope(c.disc);
        // An empty scope is valid and returns 1; it means no mod part, unlike a scope of the wrong
        // length, which leaves the store without names.
        ASSERT_EQ(savestate_set_content_scope(c.mods ? kScope.c_str() : ""), 1);
        EXPECT_EQ(path(c.slot), (root.path() / "vesbios" / c.name).string());
    }
    savestate_set_content_scope("");
    // The buffer starts non-empty so that the check for an empty string proves a refused slot
    // clears it. Slot 13 is the first past the quick slot.
    char p[700] = "x";
    EXPECT_EQ(savestate_slot_path(13, p, sizeof p), 0);
    EXPECT_STREQ(p, "");
    EXPECT_EQ(savestate_slot_path(-1, p, sizeof p), 0);
    // The plain name alone has 25 characters, so ten bytes cannot hold it; the call refuses
    // instead of cutting it short.
    EXPECT_EQ(savestate_slot_path(3, p, 10), 0) << "a name that does not fit is no name";

    // Without a root the names are relative; without a token the root holds them.
    savestate_configure("", kBios, kEntry, "vesbios", 0);
    EXPECT_EQ(path(0), "state_80010000_slot00.pst");
    // Both trailing slashes are dropped, in the names and in the root directory the store reports.
    savestate_configure((root.path().string() + "//").c_str(), kBios, kEntry, nullptr, 0);
    EXPECT_EQ(path(0), (root.path() / "state_80010000_slot00.pst").string());
    EXPECT_EQ(std::string(savestate_root_dir()), root.path().string());
    // A root that leaves no room for a name with the mod scope: no names at all.
    const std::string deep = root.path().string() + "/" + std::string(500, 'd');
    savestate_configure(deep.c_str(), kBios, kEntry, "vesbios", 0);
    // The two checks differ only in the mod scope, which lengthens the name by 6 + 64 = 70
    // characters. The first name must still fit, so that the second one fails for its length and
    // nothing else.
    EXPECT_NE(path(0), "");
    savestate_set_content_scope(kScope.c_str());
    EXPECT_EQ(path(0), "");
}

TEST_F(SaveStateStore, BiosTokens) {
    struct Case {
        const char* image;
        int vesbios;
        const char* token;
    };
    // Letters and digits are kept in lower case and the rest is dropped, so PS One (v4.4) gives
    // psonev44. If nothing is left the token is scph1001. The vesbios folder comes from the flag
    // alone: the image name VesBIOS without it also gives scph1001.
    const Case cases[] = {{"SCPH-1001.BIN", 0, "scph1001bin"}, {"VesBIOS", 0, "scph1001"}, {"", 0, "scph1001"},
                          {"--", 0, "scph1001"},                {"anything", 1, "vesbios"}, {"PS One (v4.4)", 0, "psonev44"}};
    for (const Case& c : cases) {
        char token[32];
        savestate_bios_token_for_image(c.image, c.vesbios, token, sizeof token);
        EXPECT_STREQ(token, c.token) << c.image;
    }
    // Room for four characters and the terminator: a token is cut to fit, where a slot name would
    // be refused.
    char small[5];
    savestate_bios_token_for_image("SCPH7502", 0, small, sizeof small);
    EXPECT_STREQ(small, "scph");
}

// The roster keeps positive discs, the first eight; a slot resolves to the current disc's state, else
// to the newest other roster disc's (the earlier disc on equal times), unless that is switched off
// or netplay runs.
TEST_F(SaveStateStore, ASlotOffersTheNewestStateOfAnotherDisc) {
    const int roster[] = {1, 0, -3, 2};
    savestate_set_disc_roster(roster, 4);
    put_state(1, 3, 0);  // newest, but disc 3 is not in the roster
    put_state(1, 2, 50);
    put_state(1, 1, 100);
    // Disc 5 has no state in slot 1 yet, so the lookup goes on to the roster, where disc 2 at 50
    // seconds beats disc 1 at 100.
    savestate_set_disc_scope(5);
    EXPECT_EQ(savestate_slot_disc(1), 2) << "roster {1, 2}: disc 2 is the newer";
    EXPECT_EQ(savestate_slot_exists(1), 1);

    // Rewrites disc 1's file at the same age as disc 2's, which makes the two times identical.
    put_state(1, 1, 50);
    EXPECT_EQ(savestate_slot_disc(1), 1) << "equal times: the earlier in the roster";
    int64_t mtime = 0;
    EXPECT_EQ(savestate_slot_mtime(1, &mtime), 1);
    EXPECT_GT(mtime, 0);

    // The files stay on disk; with the switch off the slot still counts as empty, because
    // existence follows the disc the slot resolves to.
    savestate_set_cross_disc(0);
    EXPECT_EQ(savestate_slot_disc(1), 0);
    EXPECT_EQ(savestate_slot_exists(1), 0);
    savestate_set_cross_disc(1);
    calls().netplay = 1;
    EXPECT_EQ(savestate_slot_disc(1), 0) << "no other disc's state during netplay";
    calls().netplay = 0;

    put_state(1, 5);
    EXPECT_EQ(savestate_slot_disc(1), 5) << "the current disc's own state first";
    // Discs 1 and 2 are still in the roster and on disk, but a scope of 0 does not fall back to
    // them.
    savestate_set_disc_scope(0);
    EXPECT_EQ(savestate_slot_disc(1), 0);
    EXPECT_EQ(savestate_slot_exists(1), 0) << "no disc scope: the name without a disc part";

    // Nine discs: the ninth is not kept.
    const int nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    savestate_set_disc_roster(nine, 9);
    // Slot 2 is unused so far, so disc 9's file is the only one that could be offered, and a
    // result of 0 shows that disc 9 was dropped from the roster.
    put_state(2, 9);
    savestate_set_disc_scope(4);
    EXPECT_EQ(savestate_slot_disc(2), 0);
    // An empty file is no state.
    root.write(fs::relative(path(2), root.path()), "");
    // The scope is still 4, so the empty file was written under the current disc's own name and is
    // the first one the lookup meets.
    EXPECT_EQ(savestate_slot_exists(2), 0);
}

TEST_F(SaveStateStore, ThumbnailsSampleTheDisplay) {
    // Column c, row r samples x = c * W / 128, y = r * H / 96 (320 x 240 for an unknown size).
    const MachineImageDisplay displays[] = {{640, 480, 0}, {0, 0, 0}, {368, 240, 0}};
    std::vector<uint32_t> pixels(128 * 96);
    for (const MachineImageDisplay& d : displays) {
        SCOPED_TRACE(std::to_string(d.width) + "x" + std::to_string(d.height));
        calls().display = d;
        ASSERT_EQ(savestate_capture_thumb(4), 1);
        ASSERT_EQ(savestate_read_thumb(4, pixels.data(), 128, 96), 1);
        const uint32_t w = d.width ? d.width : 320, h = d.height ? d.height : 240;
        for (uint32_t r = 0; r < 96; r += 7)
            for (uint32_t col = 0; col < 128; col += 9)
                ASSERT_EQ(pixels[r * 128 + col], 0xFF000000u | fake_savestate::pixel_at(col * w / 128, r * h / 96))
                    << "column " << col << " row " << r;
    }
    // 640 x 480: every fifth column and row.
    calls().display = {640, 480, 0};
    savestate_capture_thumb(4);
    savestate_read_thumb(4, pixels.data(), 128, 96);
    // Worked by hand, apart from the formula in the loop: column 7 is x = 7 * 5 = 35 and row 3 is
    // y = 3 * 5 = 15.
    EXPECT_EQ(pixels[3 * 128 + 7], 0xFF000000u | fake_savestate::pixel_at(35, 15));

    // Only the flag changes; the size stays 640 x 480, and the capture must still succeed and
    // write a file.
    calls().display.disabled = 1;
    ASSERT_EQ(savestate_capture_thumb(4), 1);
    ASSERT_EQ(savestate_read_thumb(4, pixels.data(), 128, 96), 1);
    for (uint32_t p : pixels) ASSERT_EQ(p, 0xFF000000u) << "a blanked display is opaque black";

    const fs::path file = root.path() / "vesbios" / "state_80010000_slot04.thumb";
    // 128 * 96 pixels of 4 bytes are 49152, and a 12-byte header makes 49164.
    EXPECT_EQ(fs::file_size(file), 49164u);
    std::vector<uint32_t> untouched(128 * 96, 7);
    // A size other than the stored one is refused, not scaled. The value 7 in the buffer shows
    // later that no refused read touched it.
    EXPECT_EQ(savestate_read_thumb(4, untouched.data(), 160, 120), 0);
    std::vector<uint8_t> bytes = read_bytes(file);
    // The file keeps its full length, so the header is the only thing that can give the mismatch
    // away.
    bytes[4] = 127;  // width
    root.write_bytes(fs::relative(file, root.path()), bytes);
    EXPECT_EQ(savestate_read_thumb(4, untouched.data(), 128, 96), 0) << "a wrong header reads as absent";
    EXPECT_EQ(untouched[0], 7u);
    EXPECT_EQ(savestate_read_thumb(5, untouched.data(), 128, 96), 0) << "no file";
}

TEST_F(SaveStateStore, LegacyStatesMoveIntoTheirBiosFolderOnce) {
    TempDir legacy("vessik-legacy");
    // Builds a 40-byte head: a fixed first word, the version and the BIOS value, then zeros. The
    // migration picks the folder from these words and not from the file name.
    auto image_head = [](uint32_t version, uint32_t bios) {
        std::vector<uint8_t> b(40, 0);
        const uint32_t words[3] = {0x50535842, version, bios};
        std::memcpy(b.data(), words, sizeof words);
        return b;
    };
    // Version 13 with the configured BIOS value goes to vesbios, and version 14 with another value
    // to scph1001. Version 12 also goes to scph1001 although its BIOS value matches, because the
    // version is not one the migration knows.
    legacy.write_bytes("state_1234_slot00.pst", image_head(13, 0x1234));  // VesBIOS
    legacy.write_bytes("state_ABCD_slot01.pst", image_head(14, 0x9999));  // another BIOS
    legacy.write_bytes("state_1_slot02.pst", image_head(12, 0x1234));     // unknown version
    legacy.write("state_1234_disc1_slot00.pst", "disc");
    legacy.write("state_1234_quick.pst", "quick");
    legacy.write("state_123456789_slot00.pst", "nine digits");
    // The same name exists in the target folder, so the root's copy is not moved over it. Its four
    // bytes hold no head, which is why scph1001 is the target.
    legacy.write("scph1001/state_ABCD_slot03.pst", "already there");
    legacy.write("state_ABCD_slot03.pst", "kept");

    testing::internal::CaptureStdout();
    savestate_configure(legacy.path().string().c_str(), kBios, kEntry, "vesbios", 0x1234);
    const std::string out = testing::internal::GetCapturedStdout();
    // The three moved are the files with a head, and the one skipped is the name already taken.
    // The disc, quick and nine-digit names do not have the old shape and count as neither.
    EXPECT_NE(out.find("migrated 3 legacy .pst (skipped 1) under " + legacy.path().string()), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(legacy / "vesbios/state_1234_slot00.pst"));
    EXPECT_TRUE(fs::exists(legacy / "scph1001/state_ABCD_slot01.pst"));
    EXPECT_TRUE(fs::exists(legacy / "scph1001/state_1_slot02.pst"));
    for (const char* stays : {"state_1234_disc1_slot00.pst", "state_1234_quick.pst", "state_123456789_slot00.pst",
                              "state_ABCD_slot03.pst"})
        EXPECT_TRUE(fs::exists(legacy / stays)) << stays;
    EXPECT_EQ(read_file(legacy / "scph1001/state_ABCD_slot03.pst"), "already there");
    // The marker file repeats the counts of the printed line, so both must change together.
    EXPECT_EQ(read_file(legacy / ".pst_bios_isolated"), "vessik-pst-bios-isolated-v1\nmoved=3\nskipped=1\n");

    legacy.write("state_5678_slot04.pst", "later");
    savestate_configure(legacy.path().string().c_str(), kBios, kEntry, "vesbios", 0x1234);
    EXPECT_TRUE(fs::exists(legacy / "state_5678_slot04.pst")) << "the migration runs once per root";
}

TEST_F(SaveStateStore, StatesWithoutADiscPartAreReportedUnderADiscScope) {
    root.write("vesbios/state_80010000_slot00.pst", "old");
    root.write("vesbios/state_80010000_disc1_slot00.pst", "new");
    // The scope has to be set before configure(), since the report is made while configuring. Only
    // the name without a disc part is counted, hence 1 of the 2 files.
    savestate_set_disc_scope(1);
    testing::internal::CaptureStdout();
    configure();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vessik: 1 savestate(s) in " + (root.path() / "vesbios").string() + " predate per-disc naming"),
              std::string::npos)
        << out;
}

// A scope that is not 64 lower-case hexadecimal characters is invalid: no names, every request
// refused; a change of scope cancels what was pending.
TEST_F(SaveStateStore, AContentScopeOfTheWrongShapeRefusesRequests) {
    // Puts a save in the queue first, so that the change of scope has something to cancel.
    ASSERT_EQ(savestate_request_save(0), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_set_content_scope(std::string(63, 'a').c_str()), 0);
    EXPECT_EQ(savestate_pending(), 0) << "the change cancelled the save";
    // A cancelled save is reported as a failed one, so whoever asked for it learns that no file
    // was written.
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(path(0), "");
    EXPECT_EQ(savestate_request_load(0), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(calls().refusals.empty());
    EXPECT_EQ(calls().refusals.back().text, "Save states require a verified content plan");
    EXPECT_EQ(savestate_set_content_scope(std::string(64, 'A').c_str()), 0) << "upper case";
    // A valid scope lifts the refusal at once, with no new configure().
    EXPECT_EQ(savestate_set_content_scope(kScope.c_str()), 1);
    EXPECT_EQ(savestate_request_save(0), 1);
}

TEST_F(SaveStateStore, SlotFilesAreCheckedReadAndWritten) {
    char reason[160];
    // The root is new, so slot 0 has no file yet and the reason says so.
    EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing");

    CPUState cpu = fake_machine::sample_cpu();
    const std::vector<uint8_t> image = fake_machine::compressed_image(cpu);
    ASSERT_EQ(savestate_write_slot(0, image.data(), image.size()), 1);
    EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 1);
    uint8_t* data = nullptr;
    size_t length = 0;
    ASSERT_EQ(savestate_read_slot(0, &data, &length), 1);
    EXPECT_EQ(std::vector<uint8_t>(data, data + length), image);
    // The buffer a successful read hands out belongs to the caller and is released with std::free.
    std::free(data);

    // The entry PC is part of the file name, so another PC looks for a different file.
    savestate_configure(root.path().string().c_str(), kBios, kEntry + 4, "vesbios", 0);
    EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 0) << "no file under the other entry PC";
    configure();
    // The BIOS value is not in the name: the same file is found, and the check fails on what the
    // image holds, with a reason that names the BIOS.
    savestate_configure(root.path().string().c_str(), kBios ^ 1, kEntry, "vesbios", 0);
    EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 0);
    EXPECT_NE(std::string(reason).find("bios="), std::string::npos) << reason;
    configure();

    // Reads take 1 byte to 16 MiB.
    fs::resize_file(path(0), (16u << 20) + 1);
    // The file is now 16777217 bytes, one over the limit. The pointer still has its old value
    // before the call, so the null check shows that a failed read resets it.
    EXPECT_EQ(savestate_read_slot(0, &data, &length), 0);
    EXPECT_EQ(data, nullptr);

    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_write_slot(13, image.data(), image.size()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("write_slot=13 failed (not configured / bad slot)"),
              std::string::npos);
}

}  // namespace
