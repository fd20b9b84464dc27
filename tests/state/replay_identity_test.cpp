// The replay identity: the BIOS name from a path, the disc digest of an image and of a cue sheet
// with its tracks, the comparison of a recorded identity with the player's, and the digest of the
// PSX_* environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/state/psx_sha256.h"
#include "runtime/state/replay_identity.h"
#include "tests/state/hex.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

// Calls the identity functions directly on small files in a temporary directory and compares exact
// names, digests and messages. The product set with replay_identity_set_product() is state that
// replay_identity_current() reads later, so a case sets it before asking. Expected disc digests
// are worked out again here from their parts, while the comparison test needs no files and builds
// both sides with identity(). The configuration test changes the environment of the whole process
// and has to clear its variables again.
std::string bios_name_of(const char* path) {
    replay_identity_set_product("SLUS-00001", "", path);
    ReplayIdentity id{};
    char msg[128];
    if (!replay_identity_current(&id, 1, 1, msg, sizeof msg)) return std::string("refused: ") + msg;
    return id.bios;
}

TEST(ReplayIdentity, BiosNameIsTheFileNameWithoutItsLastExtension) {
    TempDir dir;
    const std::string disc = dir.write("disc.iso", "disc").string();
    struct Case {
        const char* path;
        const char* name;
    };
    // The rows fix the rule: both slash kinds separate folders, the cut is at the last dot
    // ("v1.0.rom" gives "v1.0"), and a dot that starts the name does not begin an extension.
    const Case cases[] = {
        {"/roms/bios/bios7.bin", "bios7"},
        {"C:\\roms\\SCPH1001.BIN", "SCPH1001"},
        {"/roms/.bios", ".bios"},
        {"/roms/v1.0.rom", "v1.0"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        replay_identity_set_product("SLUS-00001", disc.c_str(), c.path);
        ReplayIdentity id{};
        char msg[128];
        // The flags 1, 0 give "hle-calls"; the other three pairs are put to
        // replay_identity_boot_mode() at the end of the test.
        ASSERT_EQ(replay_identity_current(&id, 1, 0, msg, sizeof msg), 1) << msg;
        EXPECT_STREQ(id.bios, c.name) << c.path;
        EXPECT_STREQ(id.boot_mode, "hle-calls");
        EXPECT_EQ(std::strlen(id.build), 40u);
    }
    EXPECT_EQ(bios_name_of("/roms/bios7.bin"), "refused: no disc is mounted");
    // Here the disc exists but the serial is empty, which is refused as well, with a message that
    // names both requirements.
    replay_identity_set_product("", disc.c_str(), "/roms/bios7.bin");
    ReplayIdentity id{};
    char msg[128];
    EXPECT_EQ(replay_identity_current(&id, 0, 0, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "a disc with a boot serial and a BIOS file are required");
    EXPECT_STREQ(replay_identity_boot_mode(0, 0), "lle");
    EXPECT_STREQ(replay_identity_boot_mode(0, 1), "hle-boot");
    EXPECT_STREQ(replay_identity_boot_mode(1, 1), "hle");
}

TEST(ReplayIdentity, DiscDigestOfAnImageAndOfACueSheetWithItsTracks) {
    TempDir dir;
    // At 70000 bytes the track is larger than 64 KiB, so reading it in pieces of that size would
    // take more than one.
    dir.write("t1.bin", std::string(70000, 'a'));
    dir.write("t2.bin", "second track");
    uint32_t kind = 0;
    uint8_t d_lf[32], d_crlf[32], d_image[32];
    const std::string image = (dir / "t1.bin").string();
    ASSERT_EQ(replay_identity_disc_digest(image.c_str(), &kind, d_image), nullptr);
    EXPECT_EQ(kind, 2u);
    uint8_t expect[32];
    const std::string a(70000, 'a');
    psx_sha256_compute(a.data(), a.size(), expect);
    EXPECT_EQ(hex(d_image), hex(expect));

    const std::string lf = (dir.write("lf.cue", "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\nFILE \"t2.bin\" BINARY\n")).string();
    // The literal is split after the byte-order mark because a hex escape takes in every hex digit
    // that follows: joined up, the F of FILE would become part of \xBF. The upper-case extension
    // must be taken for a cue sheet too.
    const std::string crlf = (dir.write("crlf.CUE", "\xEF\xBB\xBF" "FILE \"t1.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n"
                                                    "FILE \"t2.bin\" BINARY\r\n")).string();
    ASSERT_EQ(replay_identity_disc_digest(lf.c_str(), &kind, d_lf), nullptr);
    EXPECT_EQ(kind, 1u);
    // The cue file's own bytes differ, so the two digests differ only through that first part.
    ASSERT_EQ(replay_identity_disc_digest(crlf.c_str(), &kind, d_crlf), nullptr);
    EXPECT_EQ(kind, 1u);

    // The same sheet with CRLF ends and a byte-order mark is the same disc: the sheet's own part is
    // its text with LF ends, then a newline and each track's digest.
    EXPECT_EQ(hex(d_lf), hex(d_crlf));
    // Rebuilds a sheet's digest: the hex digests of the sheet text, t1.bin and t2.bin in that
    // order, with a newline between them and none at the end, hashed once more.
    auto expected_sheet = [&](const std::string& sheet) {
        uint8_t own[32], t2[32], out[32];
        psx_sha256_compute(sheet.data(), sheet.size(), own);
        psx_sha256_compute("second track", 12, t2);
        const std::string text = hex(own) + "\n" + hex(expect) + "\n" + hex(t2);
        psx_sha256_compute(text.data(), text.size(), out);
        return hex(out);
    };
    EXPECT_EQ(hex(d_lf), expected_sheet("FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\nFILE \"t2.bin\" BINARY\n"));

    struct Case {
        const char* sheet;
        const char* message;
    };
    // A null message means that a digest is expected. FILENAME is not the FILE keyword, so that
    // line is passed over and its WAVE refuses nothing, while lower case, a tab and trailing
    // spaces are accepted.
    const Case cases[] = {
        {"FILE \"t1.bin\" WAVE\n", "cue FILE line is not a quoted BINARY track"},
        {"FILE t1.bin BINARY\n", "cue FILE line is not a quoted BINARY track"},
        {"FILE \"t1.bin\" BINARY extra\n", "cue FILE line is not a quoted BINARY track"},
        {"FILE\"t1.bin\" BINARY\n", "cue FILE line is not a quoted BINARY track"},
        {"FILENAME \"t1.bin\" WAVE\nFILE \"t2.bin\" BINARY\n", nullptr},
        {"  file \"t2.bin\"\tbinary  \n", nullptr},
        {"REM nothing\n", "cue sheet has no tracks"},
        {"FILE \"missing.bin\" BINARY\n", "cannot read a cue track"},
    };
    for (const Case& c : cases) {
        const std::string cue = dir.write("case.cue", c.sheet).string();
        uint8_t d[32];
        const char* bad = replay_identity_disc_digest(cue.c_str(), &kind, d);
        EXPECT_STREQ(bad ? bad : "(digest)", c.message ? c.message : "(digest)") << c.sheet;
    }
    EXPECT_STREQ(replay_identity_disc_digest((dir / "nothing.iso").c_str(), &kind, d_lf), "cannot read the disc image");
    EXPECT_STREQ(replay_identity_disc_digest("", &kind, d_lf), "no disc is mounted");
}

// The texts must fit the fixed arrays of ReplayIdentity, as strcpy does not check. The disc byte
// fills the whole digest, so discs 1 and 2 differ in each byte.
ReplayIdentity identity(const char* build, const char* bios, const char* mode, uint8_t disc) {
    ReplayIdentity id{};
    std::strcpy(id.build, build);
    std::strcpy(id.serial, "SLUS-00001");
    std::strcpy(id.bios, bios);
    std::strcpy(id.boot_mode, mode);
    id.disc_digest_kind = 2;
    std::memset(id.disc_digest, disc, 32);
    return id;
}

TEST(ReplayIdentity, CheckRefusesAnotherGameBiosOrModeAndWarnsOnAnotherBuild) {
    const char* b1 = "1111111111111111111111111111111111111111";
    const char* b2 = "2222222222222222222222222222222222222222";
    struct Case {
        const char* what;
        ReplayIdentity rec, player;
        const char *rec_product, *player_product;
        int result;
        const char* message;
    };
    // Result 0 refuses with a message, 1 accepts, and 2 accepts but reports another build or
    // executable. BIOS names and CRCs compare without regard to case. A CRC or executable digest
    // counts only when both products carry one; with one CRC missing the names decide.
    const Case cases[] = {
        {"same", identity(b1, "bios7", "hle", 1), identity(b1, "BIOS7", "hle", 1), "", "", 1, ""},
        {"other disc", identity(b1, "bios7", "hle", 1), identity(b1, "bios7", "hle", 2), "", "", 0,
         "it was recorded on a different game or disc image"},
        {"other BIOS name", identity(b1, "bios7", "hle", 1), identity(b1, "bios8", "hle", 1), "", "", 0,
         "it was recorded with a different BIOS"},
        {"equal CRCs beat the names", identity(b1, "bios7", "hle", 1), identity(b1, "bios8", "hle", 1),
         "bios_crc32=abcd0123\n", "bios_crc32=ABCD0123\n", 1, ""},
        {"other CRCs", identity(b1, "bios7", "hle", 1), identity(b1, "bios7", "hle", 1), "bios_crc32=abcd0123\n",
         "bios_crc32=abcd0124\n", 0, "it was recorded with a different BIOS"},
        {"one CRC: names decide", identity(b1, "bios7", "hle", 1), identity(b1, "bios7", "hle", 1),
         "bios_crc32=abcd0123\n", "", 1, ""},
        {"other mode", identity(b1, "bios7", "hle", 1), identity(b1, "bios7", "lle", 1), "", "", 0,
         "it was recorded with a different boot mode"},
        {"other build", identity(b1, "bios7", "hle", 1), identity(b2, "bios7", "hle", 1), "", "", 2, ""},
        {"other exe", identity(b1, "bios7", "hle", 1), identity(b1, "bios7", "hle", 1), "x=1\nexe_sha256=aa\n",
         "exe_sha256=bb\n", 2, ""},
        {"one exe missing", identity(b1, "bios7", "hle", 1), identity(b1, "bios7", "hle", 1), "exe_sha256=aa\n", "",
         1, ""},
    };
    for (const Case& c : cases) {
        // The old text shows that the message is cleared on acceptance and not just left alone.
        char msg[128] = "stale";
        EXPECT_EQ(replay_identity_check(&c.rec, c.rec_product, &c.player, c.player_product, msg, sizeof msg), c.result)
            << c.what;
        EXPECT_STREQ(msg, c.message) << c.what;
    }
    char v[8];
    // Eight bytes hold seven characters and the terminator, so "longvalue" is cut to "longval".
    // The first line with the key wins over the later key=2.
    replay_identity_line_value("a=1\nkey=longvalue\nkey=2\n", "key", v, sizeof v);
    EXPECT_STREQ(v, "longval");
    // A key has to match from the start of its line, so akey is not key; a missing key gives an
    // empty text.
    replay_identity_line_value("akey=1\n", "key", v, sizeof v);
    EXPECT_STREQ(v, "");
}

TEST(ReplayIdentity, ConfigDigestTakesAtMost512PsxVariables) {
    // Start from an environment without PSX_ variables of its own.
    std::vector<std::string> names;
    char hex_a[65], hex_b[65];
    ASSERT_EQ(source_stateio_config_digest_hex(hex_a), 1);
    set_switch("PSX_LOAD_SLOT", "3");  // excluded
    ASSERT_EQ(source_stateio_config_digest_hex(hex_b), 1);
    EXPECT_STREQ(hex_a, hex_b);
    EXPECT_TRUE(source_stateio_config_digest_accepts(hex_a));
    set_switch("PSX_REPLAY_TEST_VALUE", "1");
    ASSERT_EQ(source_stateio_config_digest_hex(hex_b), 1);
    EXPECT_STRNE(hex_a, hex_b);
    // The digest taken earlier is accepted while the counted variables stay the same and refused
    // once one is added.
    EXPECT_FALSE(source_stateio_config_digest_accepts(hex_a));
    set_switch("PSX_REPLAY_TEST_VALUE", nullptr);
    set_switch("PSX_LOAD_SLOT", nullptr);

    int present = 0;
    for (char** e = environ; *e; ++e) present += std::strncmp(*e, "PSX_", 4) == 0;
    // Starting at the count already present brings the total to exactly 512: with 2 present, i
    // runs from 2 to 511 and adds 510.
    for (int i = present; i < 512; ++i) {
        names.push_back("PSX_REPLAY_FILL_" + std::to_string(i));
        set_switch(names.back().c_str(), "x");
    }
    EXPECT_EQ(source_stateio_config_digest_hex(hex_b), 1);
    names.push_back("PSX_REPLAY_FILL_LAST");
    set_switch(names.back().c_str(), "x");
    // The 513th variable makes the call fail and empties the text, which held a digest from the
    // call before.
    EXPECT_EQ(source_stateio_config_digest_hex(hex_b), 0);
    EXPECT_STREQ(hex_b, "");
    // The environment is shared by the tests of this process, so the fill variables must not stay
    // behind.
    for (const std::string& n : names) set_switch(n.c_str(), nullptr);
}

TEST(ReplayIdentity, FileDigests) {
    TempDir dir;
    const std::string f = dir.write("f.bin", "abc").string();
    char out[65];
    ASSERT_EQ(source_stateio_file_sha256(f.c_str(), out), 1);
    EXPECT_STREQ(out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The buffer still holds the digest of "abc" here, so the empty text afterwards shows that a
    // failure clears it.
    EXPECT_EQ(source_stateio_file_sha256((dir / "none").c_str(), out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(source_stateio_file_sha256(nullptr, out), 0);
    EXPECT_EQ(source_stateio_exe_sha256(out), 1);
    EXPECT_EQ(std::strlen(out), 64u);
}

}  // namespace
