// The boot executable from the disc: the candidate names in order, the 65-character cut, and the
// executables that give nothing (header only, a size claim larger than the console's RAM).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "runtime/devices/disc_boot_image.h"
#include "tests/disc_identity/disc_test_discs.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

Bytes exe_of(uint8_t fill, size_t size = 4096) {
    Bytes b(size, fill);
    std::memcpy(b.data(), "PS-X EXE", 8);
    return b;
}

Bytes cnf(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Read {
    bool ok = false;
    Bytes body;
    std::string name;
};

Read read_boot(const std::string& local, const fs::path& disc) {
    uint32_t size = 0xDEAD;
    std::string name = "untouched";
    uint8_t* p = psx_read_disc_boot_image(local, disc.string(), &size, &name);
    Read r;
    if (!p) {
        EXPECT_EQ(size, 0xDEADu);  // outputs untouched on failure
        EXPECT_EQ(name, "untouched");
        return r;
    }
    r.ok = true;
    r.body.assign(p, p + size);
    r.name = name;
    std::free(p);
    return r;
}

TEST(BootImage, CandidatesInOrder) {
    TempDir d;
    const fs::path disc = d.write_bytes(
        "disc.iso", disc_fixtures::iso_from_files({{"SYSTEM.CNF", cnf("BOOT = cdrom:\\EXE\\MAIN.EXE;1\r\n")},
                                                   {"EXE/MAIN.EXE", exe_of(0xA1)},
                                                   {"MAIN.EXE", exe_of(0xB2)},
                                                   {"LOCAL.EXE", exe_of(0xC3, 6000)}},
                                                  "BOOT"));
    struct Case {
        std::string local;
        std::string name;
        uint8_t fill;
        size_t size;
    };
    const Case cases[] = {
        {"", "EXE/MAIN.EXE", 0xA1, 2048},           // SYSTEM.CNF's path first
        {"/games/title/LOCAL.EXE", "LOCAL.EXE", 0xC3, 6000 - 2048},
        {"C:\\games\\EXE\\NOPE.EXE", "EXE/MAIN.EXE", 0xA1, 2048},  // local names missing on the disc
        {"/games/EXE/MAIN.EXE", "MAIN.EXE", 0xB2, 2048},           // the local file name wins
    };
    for (const Case& c : cases) {
        const Read r = read_boot(c.local, disc);
        ASSERT_TRUE(r.ok) << c.local;
        EXPECT_EQ(r.name, c.name) << c.local;
        EXPECT_EQ(r.body, Bytes(c.size, c.fill)) << c.local;
    }
}

TEST(BootImage, BootPathIsCutAt65Characters) {
    TempDir d;
    // 56 + 1 + 8 = 65 characters, then more without a terminator: only the cut finds BOOT.EXE.
    const std::string path = std::string(56, 'D') + "/BOOT.EXE" + "ZZZ";
    const fs::path disc = d.write_bytes(
        "disc.iso", disc_fixtures::iso_from_files({{"SYSTEM.CNF", cnf("BOOT=cdrom:" + path)}, {"BOOT.EXE", exe_of(7)}},
                                                  "CUT"));
    const Read r = read_boot("", disc);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.name, "BOOT.EXE");
    // Without SYSTEM.CNF only the local names are tried.
    const fs::path bare = d.write_bytes("bare.iso", disc_fixtures::iso_from_files({{"BOOT.EXE", exe_of(7)}}, "BARE"));
    EXPECT_FALSE(read_boot("", bare).ok);
    EXPECT_TRUE(read_boot("/x/BOOT.EXE", bare).ok);
}

// Sets the size fields of the directory record of `name` (";1" version included) in an ISO image.
void claim_size(Bytes& iso, const std::string& name, uint32_t size) {
    const std::string id = name + ";1";
    auto at = std::search(iso.begin(), iso.end(), id.begin(), id.end());
    ASSERT_NE(at, iso.end());
    uint8_t* rec = &*at - 33;
    for (int i = 0; i < 4; ++i) {
        rec[10 + i] = uint8_t(size >> (8 * i));
        rec[17 - i] = uint8_t(size >> (8 * i));
    }
}

TEST(BootImage, ExecutablesThatGiveNothing) {
    TempDir d;
    struct Case {
        const char* label;
        size_t real_size;
        uint32_t claimed;  // 0: the real size
    };
    const Case cases[] = {
        {"header only", 2048, 0},
        {"claims 4 GiB", 4096, 0xFFFFFFF0u},
        {"claims more than RAM", 4096, 2048 + 0x800000 + 1},
    };
    for (const Case& c : cases) {
        Bytes iso = disc_fixtures::iso_from_files(
            {{"SYSTEM.CNF", cnf("BOOT = cdrom:\\GAME.EXE;1\n")}, {"GAME.EXE", exe_of(1, c.real_size)}}, "NONE");
        if (c.claimed) claim_size(iso, "GAME.EXE", c.claimed);
        const fs::path disc = d.write_bytes("disc.iso", iso);
        EXPECT_FALSE(read_boot("", disc).ok) << c.label;
    }
    EXPECT_FALSE(read_boot("", "").ok);
    EXPECT_FALSE(read_boot("", d / "missing.iso").ok);
}

}  // namespace
