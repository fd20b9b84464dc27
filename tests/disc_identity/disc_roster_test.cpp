// The disc roster of multi-disc games: roster keys and indexes, serial keys and lists, the program
// subset and the serial an image must carry.
#include <gtest/gtest.h>

#include "runtime/host/disc_roster.h"

namespace fs = std::filesystem;
using namespace VessikV4;

namespace {

TEST(DiscRosterKeys, IndexByKeyThenByUniqueStem) {
    const DiscRoster roster = {"/games/Disc 1/game.cue", "/games/Disc 2/game.cue", "/games/extra/Bonus.cue"};
    struct Case {
        fs::path path;
        int index;
    };
    const Case cases[] = {
        {"/games/Disc 2/game.bin", 1},     // another extension
        {"/GAMES/disc 1/GAME.CUE", 0},     // letter case
        {"/games/Disc 1/../Disc 1/game.cue", 0},
        {"/elsewhere/game.bin", -1},       // two entries share the stem
        {"/elsewhere/bonus.iso", 2},       // one entry has it
        {"/elsewhere/other.cue", -1},
        {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(disc_roster_index(roster, c.path), c.index) << c.path;
    EXPECT_EQ(disc_roster_key("/a/b/Disc1.cue"), disc_roster_key("/A/B/DISC1.bin"));
}

TEST(DiscRosterKeys, SerialKeys) {
    struct Case {
        const char* serial;
        const char* key;
    };
    const Case cases[] = {
        {"SCES_123.45", "SCES-12345"}, {"sces-12345", "SCES-12345"}, {"SCES12345", "SCES-12345"},
        {"SCES_123.45;1", "SCES-12345"}, {"SLPS_987.65", "SLPS-98765"}, {"SCUSX12345", "SCUS-12345"},
        {"ABCDX12345", "ABCDX12345"},  // no known prefix: the letter stays, so no serial form
        {"ABCD-12", "ABCD-12"},        {"abcd_123.45", "ABCD-12345"},
    };
    for (const Case& c : cases) EXPECT_EQ(disc_roster_serial_key(c.serial), c.key) << c.serial;
}

TEST(DiscRosterKeys, SerialListSubsetAndExpectedSerial) {
    EXPECT_EQ(disc_roster_serial_list({"sces_123.45", "", "custom-id"}), "SCES-12345, custom-id");
    EXPECT_EQ(disc_roster_serial_list({}), "");

    const DiscRoster roster = {"/g/d1.cue", "/g/d2.cue", "/g/d3.cue"};
    EXPECT_EQ(disc_roster_program_subset(roster, {2, 5}), DiscRoster({"/g/d2.cue"}));
    EXPECT_EQ(disc_roster_program_subset(roster, {}), roster);
    EXPECT_EQ(disc_roster_program_subset(roster, {3, 1}), DiscRoster({"/g/d3.cue", "/g/d1.cue"}));

    const std::vector<std::string> serials = {"SLUS-00001", "", "SLUS-00003"};
    struct Case {
        std::vector<std::string> serials;
        std::vector<int32_t> program;
        fs::path path;
        const char* want;
    };
    const Case cases[] = {
        {{}, {}, "/g/d1.cue", "FALLBACK"},                 // no serials
        {serials, {2}, "/g/d1.cue", "FALLBACK"},           // a disc of another program
        {serials, {1}, "/g/d1.cue", "SLUS-00001"},
        {serials, {}, "/g/d2.cue", ""},                    // no serial known for the disc
        {serials, {}, "/x/unlisted.iso", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(disc_roster_expected_serial(roster, c.serials, c.program, c.path, "FALLBACK"), c.want) << c.path;
}

}  // namespace
