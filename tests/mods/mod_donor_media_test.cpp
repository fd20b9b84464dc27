// Donor media: discs and ROMs that the player supplies, normalised, sized and hashed, and files
// read out of a Mode 2 donor's volume, on discs built by the disc fixtures.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/mods/mod_donor_media.h"
#include "runtime/mods/mod_versions.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"

namespace {

using namespace VessikV4;
using Bytes = std::vector<uint8_t>;
using Media = std::shared_ptr<const std::vector<uint8_t>>;
namespace fs = std::filesystem;
namespace df = disc_fixtures;

std::string sha(const Bytes& b) {
    return fingerprint_text(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// What a "psx-mode2" donor of these raw sectors normalises to.
Bytes records_of(const Bytes& raw) {
    Bytes out;
    // Drops the 12 sync and 4 header bytes of each 2352-byte sector and keeps the other 2336, from
    // the subheader on. A partial sector at the end is left out.
    for (size_t at = 0; at + 2352 <= raw.size(); at += 2352) out.insert(out.end(), raw.begin() + at + 16, raw.begin() + at + 2352);
    return out;
}

std::string load_error(const fs::path& path, const std::string& format, uint64_t size, const std::string& digest) {
    // Both outputs start with leftovers: out must be reset to null on failure, and error must be
    // replaced, since callers compare the returned text exactly.
    Media out = std::make_shared<const Bytes>(1, 0);
    std::string error = "stale";
    EXPECT_FALSE(load_mod_media(path, format, size, digest, out, &error));
    EXPECT_EQ(out, nullptr);
    return error;
}

// A raw Mode 2 CUE/BIN of the fixture tree.
struct Mode2Donor {
    TempDir dir;
    Bytes raw = df::wrap_raw(df::iso_image(), df::RawMode::mode2_form1);
    fs::path cue;
    Mode2Donor() { write(); }
    void write() {
        dir.write_bytes("data.bin", raw);
        cue = dir.write("disc.cue", "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    }
    Media load() {
        // Taken from raw at call time, so size and digest follow edits, as long as write() has
        // brought data.bin up to date.
        const Bytes expect = records_of(raw);
        Media out;
        std::string error;
        EXPECT_TRUE(load_mod_media(cue, "psx-mode2", expect.size(), sha(expect), out, &error)) << error;
        if (out) {
            EXPECT_EQ(*out, expect);
        }
        return out;
    }
    // The volume space size at sector 16, both byte orders.
    void set_volume_sectors(uint32_t n) {
        // Sector 16 holds the primary volume descriptor; its user data starts after 16 sync and
        // header bytes and 8 subheader bytes.
        uint8_t* pvd = raw.data() + 16 * 2352 + 24;
        for (int i = 0; i < 4; ++i) {
            // For n = 300 (0x12C) bytes 80 and 81 become 2C 01, and bytes 86 and 87 become 01 2C.
            pvd[80 + i] = uint8_t(n >> (8 * i));
            pvd[84 + 3 - i] = uint8_t(n >> (8 * i));
        }
        write();
    }
};

TEST(DonorMedia, RawMode2DiscsBecomeSectorRecords) {
    Mode2Donor donor;
    const Media media = donor.load();
    ASSERT_NE(media, nullptr);
    const uint32_t n = uint32_t(donor.raw.size() / 2352);

    const Bytes expect = records_of(donor.raw);
    EXPECT_EQ(load_error(donor.cue, "psx-mode2", expect.size() - 2336, sha(expect)),
              "Mode-2 donor data-track size does not match");
    EXPECT_EQ(load_error(donor.cue, "psx-mode2", expect.size(), std::string(64, '0')), "donor SHA-256 does not match");

    // A descriptor that claims more sectors than the track holds is fine; fewer is a lie.
    donor.set_volume_sectors(n + 10);
    EXPECT_NE(donor.load(), nullptr);
    donor.set_volume_sectors(n - 1);
    // Computed after the edit, so size and digest both match the file and only the volume check is
    // left to fail.
    const Bytes lying = records_of(donor.raw);
    EXPECT_EQ(load_error(donor.cue, "psx-mode2", lying.size(), sha(lying)), "Mode-2 donor has an invalid ISO9660 volume");
}

TEST(DonorMedia, ACookedImageIsNoMode2Donor) {
    TempDir dir;
    const Bytes& iso = df::iso_image();
    const fs::path path = dir.write_bytes("disc.iso", iso);
    // The size that the records of a raw disc with as many sectors would have. The digest is
    // arbitrary, so the cooked layout has to be reported before a digest mismatch.
    const uint64_t records = iso.size() / 2048 * 2336;
    EXPECT_EQ(load_error(path, "psx-mode2", records, std::string(64, 'a')),
              "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");

    // The same image is a good "psx-disc" donor, and so is a CHD of it.
    Media out;
    std::string error;
    ASSERT_TRUE(load_mod_media(path, "psx-disc", iso.size(), sha(iso), out, &error)) << error;
    EXPECT_EQ(*out, iso);
    // The CHD stores raw Mode 1 sectors, but the loader gives back their 2048-byte user data, so
    // size and digest are those of the plain image.
    const fs::path chd =
        df::write_bytes(dir / "disc.chd", df::chd_build({{"MODE1_RAW", df::wrap_raw(iso, df::RawMode::mode1)}}, {}));
    ASSERT_TRUE(load_mod_media(chd, "psx-disc", iso.size(), sha(iso), out, &error)) << error;
    EXPECT_EQ(*out, iso);
    EXPECT_EQ(load_error(chd, "psx-disc", iso.size() + 2048, sha(iso)), "donor data-track size does not match");
    EXPECT_EQ(load_error(dir / "none.iso", "psx-disc", iso.size(), sha(iso)), "cannot open donor disc");
    // Forty zeroed sectors have the declared size but no volume descriptor; that is reported
    // although the digest is wrong too.
    EXPECT_EQ(load_error(dir.write("x.iso", std::string(40 * 2048, '\0')), "psx-disc", 40 * 2048, sha(iso)),
              "donor disc is not a 2048-byte ISO9660 volume");
}

TEST(DonorMedia, SizeDigestAndFormatAreCheckedFirst) {
    TempDir dir;
    // Never created, so an error about the arguments shows that they are checked before the file
    // is opened. The last case is the largest accepted Mode 2 size, 450000 records of 2336 bytes,
    // and gets as far as opening.
    const fs::path missing = dir / "missing.bin";
    const std::string good(64, 'a');
    struct Case {
        std::string format;
        uint64_t size;
        std::string digest;
        std::string error;
    };
    const Case cases[] = {
        {"file", 0, good, "invalid donor size or SHA-256"},
        {"file", 536870913, good, "invalid donor size or SHA-256"},
        {"psx-mode2", 1051200001, good, "invalid donor size or SHA-256"},
        {"file", 10, std::string(64, 'A'), "invalid donor size or SHA-256"},
        {"file", 10, std::string(63, 'a'), "invalid donor size or SHA-256"},
        {"tape", 10, good, "unsupported donor media format"},
        {"psx-mode2", 1051200000, good, "cannot open Mode-2 donor disc"},
    };
    for (const Case& c : cases) EXPECT_EQ(load_error(missing, c.format, c.size, c.digest), c.error) << c.format;

    const Bytes bytes(100, 7);
    const fs::path file = dir.write_bytes("f.bin", bytes);
    Media out;
    ASSERT_TRUE(load_mod_media(file, "file", 100, sha(bytes), out, nullptr));
    EXPECT_EQ(*out, bytes);
    EXPECT_EQ(load_error(file, "file", 99, sha(bytes)), "donor file size does not match");
}

TEST(DonorMedia, N64RomsOfEveryByteOrderGiveOneDigest) {
    Bytes big = {0x80, 0x37, 0x12, 0x40};
    // An odd factor makes i * 7 differ modulo 256 for each i, so from the second word on, no swap
    // of bytes can go unnoticed.
    for (int i = 4; i < 256; ++i) big.push_back(uint8_t(i * 7));
    Bytes swapped = big, little = big;
    for (size_t i = 0; i < big.size(); i += 4) {
        // The first word 80 37 12 40 becomes 37 80 40 12 in swapped and 40 12 37 80 in little.
        swapped[i] = big[i + 1], swapped[i + 1] = big[i], swapped[i + 2] = big[i + 3], swapped[i + 3] = big[i + 2];
        little[i] = big[i + 3], little[i + 1] = big[i + 2], little[i + 2] = big[i + 1], little[i + 3] = big[i];
    }
    TempDir dir;
    // All three use one file name, so the byte order has to be found from the content, and each
    // must come out as big.
    for (const Bytes* rom : {&big, &swapped, &little}) {
        Media out;
        std::string error;
        EXPECT_TRUE(load_mod_media(dir.write_bytes("rom.z64", *rom), "n64-rom", big.size(), sha(big), out, &error))
            << error;
        if (out) {
            EXPECT_EQ(*out, big);
        }
    }
    Bytes odd = big;
    odd[0] = 0x12;
    EXPECT_EQ(load_error(dir.write_bytes("odd.z64", odd), "n64-rom", odd.size(), sha(big)),
              "unrecognized N64 ROM byte order");
    const Bytes small(62, 0x80);
    EXPECT_EQ(load_error(dir.write_bytes("small.z64", small), "n64-rom", 62, sha(small)), "invalid N64 ROM size");
}

TEST(DonorMedia, FilesOfAMode2Donor) {
    Mode2Donor donor;
    const Media media = donor.load();
    ASSERT_NE(media, nullptr);
    const ModMode2Disc disc{media->data(), media->size()};
    const std::string cnf = df::kSystemCnf;
    Bytes out;
    ASSERT_TRUE(disc.read("SYSTEM.CNF", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), cnf);
    // Lookup accepts backslashes, a leading separator, lower case and the ;1 version suffix.
    ASSERT_TRUE(disc.read("\\data\\big.dat;1", out));
    EXPECT_EQ(out, df::span_file_bytes());
    uint32_t lba = 0, size = 0;
    EXPECT_TRUE(disc.find("/DATA//BIG.DAT", lba, size));
    EXPECT_EQ(size, df::kSpanBytes);
    for (const char* path : {"DATA", "", "/", "DATA/../SYSTEM.CNF", "./SYSTEM.CNF", "NOPE", "SYSTEM.CNF/X"}) {
        // Both start at 1 so the check below sees that a failed find sets them to 0.
        uint32_t l = 1, s = 1;
        EXPECT_FALSE(disc.find(path, l, s)) << path;
        EXPECT_EQ(l + s, 0u) << path;
    }

    // Damaged copies: a Form 2 sector inside the file, a directory record of 33 bytes, a record
    // that runs past the directory's bytes.
    Bytes form2(media->begin(), media->end());
    // Needs the lba found above, before later find calls overwrite it. Byte 2 of a record is the
    // submode, whose bit 0x20 marks Form 2. Hitting the file's second sector shows that more than
    // the first is checked.
    form2[(lba + 1) * 2336 + 2] |= 0x20;
    out = {1};
    EXPECT_FALSE((ModMode2Disc{form2.data(), form2.size()}.read("DATA/BIG.DAT", out)));
    EXPECT_TRUE(out.empty());

    const uint8_t* pvd = media->data() + 16 * 2336 + 8;
    // The root directory record sits at byte 156 of the descriptor, with its little-endian extent
    // at offset 2.
    const uint32_t root = pvd[158] | pvd[159] << 8 | pvd[160] << 16 | uint32_t(pvd[161]) << 24;
    Bytes short_record(media->begin(), media->end());
    // A directory record has 33 fixed bytes plus a name of at least one, so a length of 33 is
    // impossible.
    short_record[root * 2336 + 8] = 33;
    EXPECT_FALSE((ModMode2Disc{short_record.data(), short_record.size()}.find("SYSTEM.CNF", lba, size)));
    Bytes past(media->begin(), media->end());
    // Offset 10 of the root record is its data length. The first entry takes 34 bytes, which
    // leaves 6 of the 40.
    past[16 * 2336 + 8 + 166] = 40; // the root directory holds 40 bytes: its second record runs past them
    past[16 * 2336 + 8 + 167] = 0;
    EXPECT_FALSE((ModMode2Disc{past.data(), past.size()}.find("SYSTEM.CNF", lba, size)));
    // One byte short, so the data is no longer a whole number of 2336-byte records.
    EXPECT_FALSE((ModMode2Disc{media->data(), media->size() - 1}.find("SYSTEM.CNF", lba, size)));
}

} // namespace
