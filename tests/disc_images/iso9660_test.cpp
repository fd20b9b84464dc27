// ISO 9660 files on an image: listings, finding files by short paths, reading them, and directory
// extents that are malformed or reach past the image.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/disc_images/disc_test_util.h"

using namespace holvan_image;
using namespace disc_fixtures;

namespace {

// Stores v twice, little-endian in p[0] to p[3] and big-endian in p[4] to p[7], as ISO 9660 keeps
// its numbers. 0x12345678 becomes 78 56 34 12 12 34 56 78. The caller provides all eight bytes.
void put_both32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
        p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Builds one directory record: 33 fixed bytes, the identifier, and a pad byte where the total
// would be odd. "A.TXT;1" gives 40 bytes, "FILE.EXT;1" gives 43 padded to 44. The length must fit
// the single byte r[0], so an identifier can have at most 221 characters; 222 would make 256,
// stored as 0.
Bytes record(const std::string& id, uint32_t lba, uint32_t size, bool dir) {
    size_t len = 33 + id.size();
    len += len & 1;
    Bytes r(len, 0);
    r[0] = static_cast<uint8_t>(len);
    put_both32(&r[2], lba);
    put_both32(&r[10], size);
    r[25] = dir ? 2 : 0;
    r[32] = static_cast<uint8_t>(id.size());
    std::memcpy(&r[33], id.data(), id.size());
    return r;
}

// A small hand-made volume: the root directory at LBA 20 spans `root_sectors` sectors, and its
// records are placed at the given offsets.
struct Volume {
    Bytes image = Bytes(30 * 2048, 0);
    void set_root(uint32_t lba, uint32_t size) {
        uint8_t* pvd = &image[16 * 2048];
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        std::memcpy(pvd + 40, "HAND MADE                       ", 32);
        // The one-byte identifier 0 is how a directory names itself, so the root record is 34
        // bytes long and fills offsets 156 to 189 of the descriptor.
        const Bytes root = record(std::string(1, '\0'), lba, size, true);
        std::memcpy(pvd + 156, root.data(), root.size());
        image[17 * 2048] = 255;
    }
    // The caller must keep at plus the record's size within the 61440 bytes of image.
    void put(uint64_t at, const Bytes& rec) { std::memcpy(&image[at], rec.data(), rec.size()); }
};

std::vector<std::string> names(const std::vector<ISOFileEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

}  // namespace

TEST(Iso9660, FindFileByShortPaths) {
    struct Case {
        const char* path;
        bool found;
        const char* name;
        bool is_directory;
    };
    // Names match in either case and with either slash, but the version suffix must be left out
    // and the dot of "README." kept. Paths are followed from the root, so "BIG.DAT" alone is not
    // found inside DATA, and "DATA/BIG.DAT/X" fails because BIG.DAT is a file. The name returned
    // is the one on the disc.
    const Case cases[] = {
        {"SYSTEM.CNF", true, "SYSTEM.CNF", false},   {"system.cnf", true, "SYSTEM.CNF", false},
        {"/SYSTEM.CNF", true, "SYSTEM.CNF", false},  {"\\SYSTEM.CNF", true, "SYSTEM.CNF", false},
        {"SYSTEM.CNF;1", false, "", false},          {"DATA/BIG.DAT", true, "BIG.DAT", false},
        {"data\\big.dat", true, "BIG.DAT", false},   {"DATA", true, "DATA", true},
        {"DATA/NOTE.TXT", true, "NOTE.TXT", false},  {"DATA/BIG.DAT/X", false, "", false},
        {"DATA/SUB/BIG.DAT", false, "", false},      {"README", false, "", false},
        {"README.", true, "README.", false},         {"", false, "", false},
        {"BIG.DAT", false, "", false},
    };
    TempDir dir("vessik-iso");
    // User data starts 16 bytes into a Mode 1 sector and 24 bytes into a Mode 2 Form 1 sector, so
    // the same lookups run on both layouts.
    for (RawMode mode : {RawMode::mode1, RawMode::mode2_form1}) {
        ImageReader r;
        ASSERT_TRUE(r.Open(write_bytes(dir / "a.bin", wrap_raw(iso_image(), mode)).string()));
        for (const Case& c : cases) {
            ISOFileEntry e;
            ASSERT_EQ(r.FindFile(c.path, e), c.found) << c.path;
            if (!c.found) continue;
            EXPECT_EQ(e.name, c.name) << c.path;
            EXPECT_EQ(e.is_directory, c.is_directory) << c.path;
        }
    }
}

TEST(Iso9660, ReadFilesOnEveryStorage) {
    TempDir dir("vessik-iso");
    const Bytes span = span_file_bytes();
    const std::string cnf = kSystemCnf;
    for (const Bytes& content : {iso_image(), wrap_raw(iso_image(), RawMode::mode1), wrap_raw(iso_image(), RawMode::mode2_form1)}) {
        ImageReader r;
        ASSERT_TRUE(r.Open(write_bytes(dir / "a.img", content).string()));
        Bytes buf(8000, 0xEE);
        ASSERT_EQ(r.ReadFile("SYSTEM.CNF", buf.data(), buf.size()), cnf.size());
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + cnf.size()), cnf);
        EXPECT_EQ(r.GetFileSize("DATA/BIG.DAT"), kSpanBytes);
        EXPECT_EQ(r.GetFileSize("NOPE"), 0u);
        ASSERT_EQ(r.ReadFile("DATA/BIG.DAT", buf.data(), buf.size()), kSpanBytes);
        EXPECT_TRUE(std::equal(span.begin(), span.end(), buf.begin()));
        EXPECT_EQ(buf[kSpanBytes], 0xEE) << "nothing written past the file";
        ASSERT_EQ(r.ReadFile(kBootName, buf.data(), buf.size()), boot_exe_bytes().size());

        ISOFileEntry e;
        ASSERT_TRUE(r.FindFile("DATA/BIG.DAT", e));
        struct Piece {
            uint32_t offset;
            uint64_t len;
            uint64_t expect;
        };
        // BIG.DAT has 5000 bytes: two full sectors and 904 bytes of a third. Offset 2047 with
        // length 2 takes one byte from each side of a sector boundary, 100 + 4000 touches all
        // three sectors, and 4097 + 5000 is cut to the 903 bytes that remain. Offset 5000 is just
        // past the last byte and returns 0.
        const Piece pieces[] = {
            {0, 10, 10},          {2047, 2, 2},       {100, 4000, 4000},   {4097, 5000, 5000 - 4097},
            {4999, 1, 1},         {5000, 1, 0},       {10, 0, 0},          {4096, 904, 904},
        };
        for (const Piece& p : pieces) {
            // Without the refill, bytes left by an earlier read could make a later comparison
            // pass.
            std::fill(buf.begin(), buf.end(), 0xEE);
            ASSERT_EQ(r.ReadFile(e, p.offset, buf.data(), p.len), p.expect) << p.offset << "+" << p.len;
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + p.expect, span.begin() + p.offset)) << p.offset;
        }
        ISOFileEntry data;
        ASSERT_TRUE(r.FindFile("DATA", data));
        EXPECT_EQ(r.ReadFile(data, 0, buf.data(), buf.size()), 0u) << "a directory is not read as a file";
        EXPECT_EQ(r.ReadFile(e, 0, nullptr, 10), 0u);
        EXPECT_EQ(r.ReadFile("SYSTEM.CNF", nullptr, 10), 0u);
    }
}

TEST(Iso9660, Listings) {
    TempDir dir("vessik-iso");
    ImageReader r;
    ASSERT_TRUE(r.Open(write_bytes(dir / "a.iso", iso_image()).string()));
    const auto root = names(r.ListFiles(""));
    for (const char* n : {"DATA", "README.", "SLUS_000.01", "SYSTEM.CNF"})
        EXPECT_NE(std::find(root.begin(), root.end(), n), root.end()) << n;
    EXPECT_EQ(std::find(root.begin(), root.end(), "."), root.end());
    EXPECT_EQ(names(r.ListFiles("data")), (std::vector<std::string>{"BIG.DAT", "NOTE.TXT"}));
    // A trailing slash is not ignored: "data" lists the directory, "DATA/" lists nothing.
    EXPECT_TRUE(r.ListFiles("DATA/").empty());
    EXPECT_TRUE(r.ListFiles("SYSTEM.CNF").empty()) << "a file is not a directory";
    EXPECT_TRUE(r.ListFiles("NOPE").empty());

    // A bad extent gives an empty list rather than a partial one. LBA 0 and size 0 are not
    // accepted, and 4096 bytes from total - 1 would need sector total, one past the last.
    const uint32_t total = r.GetSectorCount();
    EXPECT_TRUE(r.ListFilesByLBA(0, 2048).empty());
    EXPECT_TRUE(r.ListFilesByLBA(20, 0).empty());
    EXPECT_TRUE(r.ListFilesByLBA(total - 1, 4096).empty()) << "reaches past the last sector";
    EXPECT_TRUE(r.ListFilesByLBA(total, 2048).empty());
    EXPECT_TRUE(r.ListFilesByLBA(20, 0x4000001).empty()) << "more than 64 MiB";
}

TEST(Iso9660, RecordsGoOnInTheNextSectorAndStopAtABadOne) {
    TempDir dir("vessik-iso");
    Volume v;
    // The size covers LBA 20 to 22, so C.TXT in the third sector is missing from the listing
    // because the walk stops at the bad record, not because the directory ends.
    v.set_root(20, 3 * 2048);
    uint64_t at = 20 * 2048;
    for (const Bytes& rec : {record(std::string(1, '\0'), 20, 6144, true), record(std::string(1, '\1'), 20, 6144, true),
                             record("A.TXT;1", 25, 10, false)}) {
        v.put(at, rec);
        at += rec.size();
    }
    // Zeros fill the rest of sector 20; sector 21 goes on with B, then a record too short to be one.
    v.put(21 * 2048, record("B.TXT;1", 26, 5, false));
    // A length of 20 is less than the 33 fixed bytes of a record and ends the walk. A length of 0
    // only moves it to the next sector, as happens after A.TXT at offset 108 of sector 20.
    v.put(21 * 2048 + record("B.TXT;1", 26, 5, false).size(), Bytes{20, 0, 0, 0});
    v.put(22 * 2048, record("C.TXT;1", 27, 5, false));
    std::memcpy(&v.image[25 * 2048], "0123456789", 10);
    ImageReader r;
    ASSERT_TRUE(r.Open(write_bytes(dir / "hand.iso", v.image).string()));
    EXPECT_EQ(r.GetVolumeID(), "HANDMADE");
    EXPECT_EQ(names(r.ListFiles("")), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    uint8_t buf[16] = {};
    EXPECT_EQ(r.ReadFile("a.txt", buf, sizeof buf), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "0123456789");
}

TEST(Iso9660, RecordThatWouldCrossItsSectorEndsTheWalk) {
    TempDir dir("vessik-iso");
    Volume v;
    v.set_root(20, 2 * 2048);
    const Bytes a = record("A.TXT;1", 25, 10, false);
    v.put(20 * 2048, a);
    // A record whose length runs over the end of sector 20.
    Bytes crossing = record("B.TXT;1", 26, 5, false);
    const uint64_t at = 21 * 2048 - 20;
    std::memcpy(&v.image[at], crossing.data(), 20);
    v.image[at] = static_cast<uint8_t>(crossing.size());
    ImageReader r;
    ASSERT_TRUE(r.Open(write_bytes(dir / "hand.iso", v.image).string()));
    EXPECT_EQ(names(r.ListFiles("")), (std::vector<std::string>{"A.TXT"}));
}

// The parser gets only a pointer and no image, so it has to take the record's end from the length
// byte at offset 0.
TEST(Iso9660, DirectoryRecordParsing) {
    ISOFileEntry e;
    EXPECT_TRUE(ImageReader::ParseDirectoryRecord(record("FILE.EXT;1", 7, 99, false).data(), e));
    EXPECT_EQ(e.name, "FILE.EXT");
    EXPECT_EQ(e.lba, 7u);
    EXPECT_EQ(e.size, 99u);
    EXPECT_TRUE(ImageReader::ParseDirectoryRecord(record(std::string(1, '\1'), 3, 2048, true).data(), e));
    EXPECT_EQ(e.name, "..");
    EXPECT_TRUE(e.is_directory);
    Bytes bad = record("X", 1, 1, false);
    // The record has 34 bytes, so this claims an identifier of 2 bytes where only 1 fits: 33 + 2
    // is 35.
    bad[32] = static_cast<uint8_t>(bad[0] - 32);  // identifier as long as the record's tail
    EXPECT_FALSE(ImageReader::ParseDirectoryRecord(bad.data(), e));
    Bytes empty_id = record("X", 11, 12, true);
    empty_id[32] = 0;
    // Clears what the earlier calls left, so the 11 found below must come from the call that
    // fails. A caller can't take an unchanged entry as the sign of failure.
    e = {};
    EXPECT_FALSE(ImageReader::ParseDirectoryRecord(empty_id.data(), e));
    EXPECT_EQ(e.lba, 11u) << "the fixed fields are stored before the identifier is checked";
    const uint8_t field[8] = {0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(ImageReader::Read733(field), 0x12345678u);
}

TEST(Iso9660, NoVolumeMeansNoFiles) {
    TempDir dir("vessik-iso");
    ImageReader r;
    // Open accepts an image without a volume; the calls that need one then find nothing, and do
    // the same once the image is closed.
    ASSERT_TRUE(r.Open(write_bytes(dir / "audio.bin", cdda_track(40, 2)).string()));
    ISOFileEntry e;
    EXPECT_TRUE(r.ListFiles("").empty());
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
    r.Close();
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
    EXPECT_TRUE(r.ListFiles("").empty());
}
