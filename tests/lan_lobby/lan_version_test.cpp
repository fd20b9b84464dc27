// Tests of the join checks: the version and game lines read out of untrusted datagrams, and the
// tolerance of the comparisons.
#include <gtest/gtest.h>

#include <string>

#include "runtime/netplay/netplay_lan_join.h"

namespace {

std::string version_of(const char* message, uint64_t size = 64) {
    char out[64] = "junk";
    netplay_lan_join_version(message, out, size);
    return out;
}

std::string game_of(const char* message) {
    char out[64] = "junk";
    netplay_lan_join_game(message, out, sizeof out);
    return out;
}

TEST(LanVersion, ExtractsTheSeventhAndEighthLines) {
    const char* full = "vesbios\n1\n0\n1\n1\n\n0.3.0\r\nWhirl Kart\n";
    EXPECT_EQ(version_of(full), "0.3.0");
    EXPECT_EQ(game_of(full), "Whirl Kart");
    EXPECT_EQ(game_of("a\nb\nc\nd\ne\nf\n0.3.0"), "");       // only seven lines
    EXPECT_EQ(version_of("a\nb\nc\nd\ne\nf"), "");            // only six lines
    EXPECT_EQ(version_of(nullptr), "");
    EXPECT_EQ(version_of("a\nb\nc\nd\ne\nf\n0.3\t0\n"), "0.3?0");
    EXPECT_EQ(version_of("a\nb\nc\nd\ne\nf\n0.3.0-long\n", 4), "0.3");
    // UTF-8 passes in the game, not in the version; control bytes never pass.
    EXPECT_EQ(game_of("a\nb\nc\nd\ne\nf\nv\nK\xc3\xa4rt\x7f\n"), "K\xc3\xa4rt?");
    EXPECT_EQ(version_of("a\nb\nc\nd\ne\nf\nv\xc3\xa4\n"), "v??");
}

TEST(LanVersion, NothingWrittenWithoutABuffer) {
    char out[4] = "xyz";
    netplay_lan_join_version("a\nb\nc\nd\ne\nf\n1\n", out, 0);
    EXPECT_STREQ(out, "xyz");
    netplay_lan_join_game("a\n", nullptr, 4);
}

TEST(LanVersion, ComparesTrimmedVersionsAndGames) {
    struct Case { const char* local; const char* remote; int version_ok; int game_ok; };
    const Case cases[] = {
        {" 0.3.0 ", "0.3.0", 1, 1},
        {"\t0.3.0\r\n", "0.3.0", 1, 1},
        {"0.3.0", "0.3.1", 0, 0},
        {"", "dev", 1, 0},
        {"", "", 1, 0},
        {nullptr, "dev", 1, 0},
        {"K\xc3\xa4rt", "K\xc3\xa4rt", 1, 1},
        {"Kart", "kart", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(netplay_lan_version_ok(c.local, c.remote), c.version_ok) << (c.local ? c.local : "(null)");
        EXPECT_EQ(netplay_lan_game_ok(c.local, c.remote), c.game_ok) << (c.local ? c.local : "(null)");
    }
}

}  // namespace
