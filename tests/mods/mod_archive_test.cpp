// `.vudede` archives made with Python's zipfile, and the DEFLATE decoder against zlib.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "runtime/mods/mod_archive.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/state/crc32.h"
#include "tests/mods/mod_store_fixture.h"
#include "vessik_byte_order.h"

using namespace VessikV4;
using namespace mod_store;
namespace fs = std::filesystem;

namespace {

// Writes a ZIP with Python's zipfile from a list of entries (name, bytes, deflated) and a comment.
const char* k_make_zip = R"(import json, sys, zipfile
layout = json.load(open(sys.argv[1]))
with zipfile.ZipFile(layout["out"], "w") as z:
    for e in layout["entries"]:
        info = zipfile.ZipInfo(bytes.fromhex(e["name"]).decode("utf-8"))
        info.compress_type = zipfile.ZIP_DEFLATED if e["deflate"] else zipfile.ZIP_STORED
        z.writestr(info, bytes.fromhex(e["data"]))
    z.comment = b"c" * layout["comment"]
)";

// Each byte becomes two lowercase digits, high half first, so 'z' (0x7a) gives "7a". Names and
// contents holding quotes, backslashes or control bytes thus pass through the JSON layout
// unescaped, and the script's bytes.fromhex turns them back. The loop variable has to be unsigned:
// a negative char shifted right would index before the digit table.
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One member for make_zip, written in list order. A name ending in a slash makes a folder entry,
// and a test writes the third field out where it wants the bytes stored.
struct Entry {
    std::string name;
    std::string data;
    bool deflate = true;
};

// Writes the script and a JSON layout into `dir`, runs python3 on them and returns the path of the
// archive, `dir`/`file`. `comment` is the length of the archive comment in bytes. Entry names and
// data travel as hex, but the output path goes into the JSON as it is, so it must hold no quote or
// backslash. A further call in the same folder uses the same two helper file names, which is fine
// because the command has ended by then.
fs::path make_zip(const TempDir& dir, const std::string& file, const std::vector<Entry>& entries, int comment = 0) {
    const fs::path out = dir / file;
    std::string layout = "{\"out\": \"" + out.string() + "\", \"comment\": " + std::to_string(comment) +
                       ", \"entries\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) layout += ", ";
        layout += "{\"name\": \"" + hex(entries[i].name) + "\", \"data\": \"" + hex(entries[i].data) +
                "\", \"deflate\": " + (entries[i].deflate ? "true" : "false") + "}";
    }
    layout += "]}";
    const fs::path script = dir.write("make_zip.py", k_make_zip);
    const fs::path json = dir.write("layout.json", layout);
    const std::string command = "python3 " + shell_quoted(script.string()) + " " + shell_quoted(json.string());
    // A function that returns a value cannot use ASSERT, so a failed python3 run is recorded with
    // its command and the path is returned all the same.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

// The smallest manifest these tests install: a head with id and version and one feature "f" that
// is on by default.
std::string manifest(const std::string& id = "arch.pkg", const std::string& version = "1.0.0") {
    return head(id, version) + feature("f", true);
}

// Little-endian read without a bounds check: `at + 3` must lie inside `b`. The top byte is widened
// to unsigned before its shift, since a value of 0x80 or more moved up 24 bits does not fit an
// int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Offset of the central record of entry `index`.
size_t central_record(const std::vector<std::uint8_t>& b, int index) {
    // The ZIP end record is 22 bytes long without its comment, so this is the last place it can
    // start. The loop below steps back one byte at a time until the signature matches and has no
    // lower stop, so `b` must be an archive that still has its end record.
    size_t eocd = b.size() - 22;
    while (le32(b, eocd) != 0x06054b50u) --eocd;
    // Offset 16 of the end record holds where the central directory starts, counted from the start
    // of the file.
    size_t at = le32(b, eocd + 16);
    // A central record is 46 fixed bytes followed by name, extra field and comment, whose 16-bit
    // lengths sit at offsets 28, 30 and 32. With neither extra field nor comment, the record of
    // "manifest.toml" (13 bytes) takes 46 + 13 = 59 bytes, and the next one starts there.
    for (int i = 0; i < index; ++i)
        at += 46 + (b[at + 28] | (b[at + 29] << 8)) + (b[at + 30] | (b[at + 31] << 8)) + (b[at + 32] | (b[at + 33] << 8));
    return at;
}

// What one install call handed back. The strings start empty, so expect_refused can tell that a
// refused install wrote no id.
struct Install {
    bool ok = false;
    std::string id, version, error;
};

// Gathers the result and the three output strings of install_archive in one value, so a test can
// compare them after the call.
Install install(ModPackageManager& m, const fs::path& archive) {
    Install r;
    r.ok = m.install_archive(archive, &r.id, &r.version, &r.error);
    return r;
}

// True when a refused install left no trace. A staging parent that is there but empty is accepted,
// while `installed` must not exist at all, not even as an empty folder.
bool nothing_left(const fs::path& mods) {
    std::error_code ec;
    // The existence test comes first because is_empty reports an error for a path that does not
    // exist. Its error goes to `ec` and yields false, so a staging folder that cannot be read
    // counts as not empty.
    const bool staging_empty = !fs::exists(mods / ".staging") || fs::is_empty(mods / ".staging", ec);
    return staging_empty && !fs::exists(mods / "installed");
}

// Installs each archive into a fresh manager on <dir>/mods: each must fail with its text, hand
// back no id, leave no staging folder or installed tree and keep the catalog empty.
void expect_refused(const TempDir& dir, const std::vector<std::pair<std::vector<std::uint8_t>, std::string>>& cases) {
    for (const auto& [archive, text] : cases) {
        const fs::path file = dir.write_bytes("case.vudede", archive);
        // The manager is new for each case but the folder is shared, so whatever one refused
        // archive left behind would also show up in the cases after it.
        ModPackageManager m(dir / "mods");
        const Install r = install(m, file);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_EQ(r.error, text);
        EXPECT_TRUE(r.id.empty()) << text;
        EXPECT_TRUE(nothing_left(dir / "mods")) << text;
        EXPECT_TRUE(m.catalog.empty()) << text;
    }
}

} // namespace

TEST(ModArchive, InstallsStoredAndDeflatedEntries) {
    TempDir dir("mod-arch");
    // A long run of one byte packs into back-references, so nearly all of this file's bytes come
    // from matches the decoder copies and few from literals.
    const std::string big(100000, 'z');
    // The entries cover a folder entry, a stored file, backslashes as separators, a ".." that
    // stays inside the archive and an empty file. The comment has the largest length its 16-bit
    // field can hold, which puts the end record 22 + 65535 = 65557 bytes before the end of the
    // file, the furthest back a search has to reach.
    const fs::path zip = make_zip(dir, "p.vudede",
                                  {{"manifest.toml", manifest(), true},
                                   {"data/", "", false},
                                   {"data/stored.bin", "stored bytes", false},
                                   {"data\\win\\deep.bin", big, true},
                                   {"folder/../top.bin", "top", true},
                                   {"empty.bin", "", true}},
                                  65535);
    ModPackageManager m(dir / "mods");
    const Install r = install(m, zip);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.id, "arch.pkg");
    EXPECT_EQ(r.version, "1.0.0");
    // The installed tree is laid out as id, then version. Below it "data\win\deep.bin" has become
    // data/win/deep.bin, and "folder/../top.bin" has become top.bin at the root.
    const fs::path root = dir / "mods/installed/arch.pkg/1.0.0";
    EXPECT_EQ(read_file(root / "data/stored.bin"), "stored bytes");
    EXPECT_EQ(read_file(root / "data/win/deep.bin"), big);
    EXPECT_EQ(read_file(root / "top.bin"), "top");
    EXPECT_TRUE(fs::exists(root / "empty.bin"));
    EXPECT_EQ(fs::file_size(root / "empty.bin"), 0u);
    ASSERT_EQ(m.catalog.at("arch.pkg").count("1.0.0"), 1u);
    EXPECT_EQ(m.catalog.at("arch.pkg").at("1.0.0").root, root);
    EXPECT_TRUE(m.selections.empty()); // installing selects nothing
    EXPECT_TRUE(fs::is_empty(dir / "mods/.staging"));

    // The same version again is refused and leaves no staging folder; another version sits beside it.
    const Install again = install(m, zip);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, "package version is already installed");
    EXPECT_TRUE(fs::is_empty(dir / "mods/.staging"));
    // The archive differs from the first in the manifest's version alone, so the id is shared and
    // the refusal above is shown to depend on id and version together.
    const Install other = install(m, make_zip(dir, "q.vudede", {{"manifest.toml", manifest("arch.pkg", "1.1.0")}}));
    ASSERT_TRUE(other.ok) << other.error;
    EXPECT_EQ(m.catalog.at("arch.pkg").size(), 2u);
}

// Each case copies the good archive and changes as little as it can, so that the text it expects
// has one cause.
TEST(ModArchive, StructuralRefusals) {
    TempDir dir("mod-arch");
    const fs::path good = make_zip(dir, "good.vudede", {{"manifest.toml", manifest()}});
    const std::vector<std::uint8_t> bytes = read_bytes(good);
    std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases;
    // One byte less than the 22 bytes an end record needs, so the input is too short to be any ZIP
    // file.
    cases.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 21), "not a ZIP archive"});
    {
        std::vector<std::uint8_t> far = bytes;
        // After 65536 extra bytes the real end record lies one byte further back than the longest
        // comment (65535) could explain, so it must not be found. The comment test above covers
        // the distance that still counts.
        far.insert(far.end(), 65536, 0);
        cases.push_back({far, "ZIP end record is missing"});
    }
    {
        std::vector<std::uint8_t> many = bytes;
        // make_zip wrote no comment here, so the end record starts exactly 22 bytes before the
        // end.
        size_t eocd = many.size() - 22;
        // These are the low two bytes of the little-endian offset field. With the upper two at
        // zero it now reads 65535, far more than this small archive's size.
        many[eocd + 16] = 0xFF;  // the directory's offset past the end
        many[eocd + 17] = 0xFF;
        cases.push_back({many, "ZIP central directory is invalid"});
    }
    {
        std::vector<std::uint8_t> enc = bytes;
        // Offset 8 of the central record holds the flags, and bit 0 marks an encrypted entry. The
        // data stays as it was, so the refusal comes from the flag.
        enc[central_record(enc, 0) + 8] |= 1;
        cases.push_back({enc, "encrypted ZIP entries are not supported"});
        // This starts again from the good bytes, because the encryption flag would otherwise still
        // be set and could be reported first.
        std::vector<std::uint8_t> method = bytes;
        // Offset 10 holds the compression method. 12 is neither 0 (stored) nor 8 (DEFLATE), the
        // two methods make_zip produces.
        method[central_record(method, 0) + 10] = 12;
        cases.push_back({method, "ZIP compression method is not supported"});
    }
    // Neither a manifest in a subfolder nor a folder entry named "manifest.toml/" counts as the
    // manifest at the root.
    cases.push_back({read_bytes(make_zip(dir, "none.vudede", {{"sub/manifest.toml", manifest()}, {"manifest.toml/", ""}})),
                     "archive root does not contain manifest.toml"});
    expect_refused(dir, cases);
}

// A name of `size` bytes in folders short enough for any file system.
std::string long_name(size_t size) {
    std::string name = std::string(200, 'n') + "/" + std::string(200, 'n') + "/";
    return name + std::string(size - name.size(), 'n');
}

TEST(ModArchive, UnsafeNamesAreRefused) {
    TempDir dir("mod-arch");
    // Each pair is the name in the archive and the name as the error shows it. Backslashes come
    // back as slashes, but ".." parts stay: "a\..\..\x" is shown as "a/../../x". "a/.." climbs no
    // higher than the root yet is refused, since it names the root itself and leaves no file name.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"../evil", "../evil"},   {"/abs", "/abs"},      {"\\abs", "/abs"},          {"C:x", "C:x"},
        {".", "."},               {"a/..", "a/.."},      {"a\\..\\..\\x", "a/../../x"}, {long_name(513), long_name(513)},
    };
    for (const auto& [name, shown] : names) {
        ModPackageManager m(dir / "mods");
        // The manifest is good and comes first, so the second entry is the one that stops the
        // install.
        const Install r = install(m, make_zip(dir, "u.vudede", {{"manifest.toml", manifest()}, {name, "x"}}));
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(r.error, "unsafe ZIP path: " + shown);
        EXPECT_TRUE(nothing_left(dir / "mods")) << name;
    }
    ModPackageManager m(dir / "mods");
    // 512 bytes is the longest name accepted, one less than the refused 513 in the table.
    const Install ok = install(m, make_zip(dir, "ok.vudede", {{"manifest.toml", manifest()}, {long_name(512), "x"}}));
    EXPECT_TRUE(ok.ok) << ok.error;
}

TEST(ModArchive, DamagedEntriesLeaveNothingBehind) {
    TempDir dir("mod-arch");
    const fs::path good = make_zip(dir, "good.vudede",
                                   {{"manifest.toml", manifest()}, {"data.bin", std::string(5000, 'd') + "tail", true},
                                    {"stored.bin", "stored", false}});
    // All edits below are made in the central records. The packed data stays intact, so each case
    // is a disagreement between what the directory states and what the data holds.
    const std::vector<std::uint8_t> bytes = read_bytes(good);
    std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases;
    {
        std::vector<std::uint8_t> crc = bytes;
        // Offset 16 of the central record is the CRC-32 of the unpacked data. Entry 1 is data.bin,
        // and flipping the lowest bit is enough to make the sums differ although the data unpacks
        // well.
        const size_t at = central_record(crc, 1) + 16;
        vessik_put_le32(&crc[at], le32(crc, at) ^ 1);
        cases.push_back({crc, "ZIP entry checksum failed: data.bin"});
    }
    // Offset 24 is the unpacked size, truly 5000 + 4 = 5004. 5003 and 5005 must both fail in the
    // decoder, before any checksum error: the stream has to produce exactly the stated number of
    // bytes, neither more nor fewer.
    for (const int delta : {-1, 1}) {
        std::vector<std::uint8_t> size = bytes;
        const size_t at = central_record(size, 1) + 24;
        // Adding -1 to an unsigned value wraps round to one less, so the same line serves both
        // directions.
        vessik_put_le32(&size[at], le32(size, at) + delta);
        cases.push_back({size, "cannot inflate ZIP entry: data.bin"});
    }
    {
        std::vector<std::uint8_t> stored = bytes;
        // A stored entry is not packed, so its two sizes must be equal. Here the unpacked size
        // becomes 5 while the packed size stays 6.
        const size_t at = central_record(stored, 2) + 24;
        vessik_put_le32(&stored[at], le32(stored, at) - 1);
        cases.push_back({stored, "stored ZIP entry has inconsistent size"});
    }
    {
        std::vector<std::uint8_t> local = bytes;
        // Offset 42 says where the entry's local header starts. Position 3 is inside the first
        // local header, so the bytes found there do not begin with a local header's signature.
        vessik_put_le32(&local[central_record(local, 1) + 42], 3);
        cases.push_back({local, "ZIP local entry is invalid"});
    }
    expect_refused(dir, cases);
}

TEST(ModArchive, StagingCollisionAndUnsafeVersion) {
    TempDir dir("mod-arch");
    const fs::path zip = make_zip(dir, "p.vudede", {{"manifest.toml", manifest()}});
    const std::vector<std::uint8_t> bytes = read_bytes(zip);
    // The staging folder is named after the CRC-32 of the whole archive in decimal, so a test that
    // holds the bytes can work out the path before the install runs.
    const fs::path staging = dir / "mods/.staging" / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())));
    // An install of the same archive at work (here: this process's) keeps its folder.
    fs::create_directories(staging);
    dir.write(staging.string() + ".owner", std::to_string(::getpid()) + "\n");
    ModPackageManager m(dir / "mods");
    Install r = install(m, zip);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "install staging path already exists; remove " + staging.string());
    EXPECT_TRUE(fs::exists(staging));
    // Removing a folder this way throws if it has contents, so this also shows that the refused
    // install put nothing into the folder it found.
    fs::remove(staging);
    fs::remove(staging.string() + ".owner");
    r = install(m, zip);
    EXPECT_TRUE(r.ok) << r.error;

    // Both versions start like a valid one and carry separators in the part after the hyphen. As
    // folder names the first would climb out of the package's folder through "..", and the second
    // holds a backslash.
    for (const char* version : {"1.0.0-../../../escape", "1.0.0-a\\b"}) {
        ModPackageManager n(dir / "mods2");
        const Install bad = install(n, make_zip(dir, "v.vudede", {{"manifest.toml", manifest("arch.pkg", version)}}));
        EXPECT_FALSE(bad.ok) << version;
        EXPECT_EQ(bad.error, "package version is not a safe folder name");
        EXPECT_FALSE(fs::exists(dir / "escape"));
        EXPECT_FALSE(fs::exists(dir / "mods2/installed"));
        // is_empty throws for a folder that does not exist, so this also needs `.staging` to have
        // been made and then emptied by the refused install.
        EXPECT_TRUE(fs::is_empty(dir / "mods2/.staging"));
    }
}

TEST(ModArchive, EntryCountLimit) {
    TempDir dir("mod-arch");
    std::vector<Entry> entries = {{"manifest.toml", manifest()}};
    // Counting from 1 adds 4095 files to the manifest, 4096 in all: exactly the number that is
    // still accepted. The refusal of one more is tested in ArchiveEntryLimit.
    for (int i = 1; i < 4096; ++i) entries.push_back({"f/" + std::to_string(i), "", false});
    ModPackageManager m(dir / "mods");
    const Install r = install(m, make_zip(dir, "many.vudede", entries));
    EXPECT_TRUE(r.ok) << r.error;
}

// There is nothing to compare here for most rounds: the test passes when no damaged input crashes
// the process or makes a call throw.
TEST(ModArchive, TruncatedAndFlippedArchivesFailCleanly) {
    TempDir dir("mod-arch");
    const fs::path zip = make_zip(dir, "p.vudede",
                                  {{"manifest.toml", manifest()}, {"data.bin", std::string(3000, 'q') + "end", true}});
    const std::vector<std::uint8_t> bytes = read_bytes(zip);
    // The seed is fixed, so each run makes the same 300 damaged archives and a failing round can
    // be repeated.
    std::mt19937 rng(102);
    for (int i = 0; i < 300; ++i) {
        std::vector<std::uint8_t> damaged = bytes;
        // Even rounds cut the archive to a length from 0 to one less than its size; odd rounds
        // flip a single bit at a random place.
        if (i % 2 == 0) damaged.resize(rng() % bytes.size());
        else damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        std::vector<ZipEntry> entries;
        std::string error;
        // When the directory still parses, the decoder is also called directly. It starts at the
        // local header and not at the packed data, so it reads bytes that are not meant as a
        // stream and has to come back without overrunning them.
        if (parse_zip(damaged, entries, &error)) {
            std::vector<std::uint8_t> out;
            for (const ZipEntry& e : entries) {
                const size_t at = e.local_header_offset;
                // The offset check keeps the subtraction in the call from wrapping when a flipped
                // bit moved the offset past the end. The remainder keeps the requested output
                // below 100000 bytes, since a damaged size field could otherwise ask for up to 4
                // GiB.
                if (e.method == 8 && at + 30 <= damaged.size() && e.compressed_size < damaged.size())
                    inflate_deflate(damaged.data() + at, damaged.size() - at, e.uncompressed_size % 100000, out);
            }
        }
        // Some flips do no harm, and such an archive may install. With a folder for each round,
        // the next archive is not turned away early as already installed.
        ModPackageManager m(dir / ("mods" + std::to_string(i)));
        install(m, dir.write_bytes("d.vudede", damaged));
    }
}

// ---- The decoder against zlib -------------------------------------------------------------------

namespace {

// Packs `in` as a bare DEFLATE stream, the form ZIP entries hold: the negative window bits tell
// zlib to leave out its own header and checksum.
std::vector<std::uint8_t> zlib_raw(const std::vector<std::uint8_t>& in, int level, int strategy) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // With a buffer of at least deflateBound bytes, one call with Z_FINISH can take all input and
    // end the stream, so no loop is needed.
    std::vector<std::uint8_t> out(deflateBound(&s, in.size()) + 64);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Bits least-significant first; Huffman codes most-significant bit first.
struct BitWriter {
    // The last byte may be partly filled; its unused high bits stay zero and serve as padding.
    std::vector<std::uint8_t> bytes;
    // Number of bits taken in the last byte. At 0 the next bit starts a new byte, which also holds
    // for the empty writer.
    int used = 0;
    // Writes the low `n` bits of a plain number, lowest first: put(2, 2) writes 0, then 1.
    void put(std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            if (used == 0) bytes.push_back(0);
            bytes.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << used);
            used = (used + 1) % 8;
        }
    }
    // Writes a Huffman code of `n` bits from its highest bit down, one put call for each: code(2,
    // 2) writes 1, then 0, the reverse of put.
    void code(std::uint32_t code, int n) {
        for (int i = n - 1; i >= 0; --i) put((code >> i) & 1, 1);
    }
};

} // namespace

TEST(ModInflate, MatchesZlibOnRandomInputs) {
    std::mt19937 rng(1951);
    // The strategies make zlib emit different streams: Z_FIXED keeps to the fixed Huffman codes,
    // Z_HUFFMAN_ONLY makes no matches, and Z_RLE makes matches at distance 1 alone.
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED};
    for (int i = 0; i < 200; ++i) {
        // The first five rounds have 0 to 4 bytes, so the empty input and the shortest ones are
        // tested on each run. The others go up to 149999 bytes, well past the 32 KiB window.
        const size_t size = i < 5 ? static_cast<size_t>(i) : rng() % 150000;
        std::vector<std::uint8_t> data(size);
        const int kind = i % 4;
        for (size_t k = 0; k < size; ++k) {
            // Kind 0 is noise that hardly packs. Kind 1 is text with a jitter of up to two
            // letters, kind 2 has values from 0 to 7, and kind 3 repeats bytes from 39994 to 40000
            // places back, which is beyond the 32768 bytes a match can reach.
            if (kind == 0) data[k] = static_cast<std::uint8_t>(rng());
            else if (kind == 1) data[k] = static_cast<std::uint8_t>("the quick brown fox "[(k + rng() % 3) % 20]);
            else if (kind == 2) data[k] = static_cast<std::uint8_t>((k / (1 + rng() % 300)) & 7);
            else data[k] = k > 40000 ? data[k - 40000 + rng() % 7] : static_cast<std::uint8_t>(rng() % 16);
        }
        // Level 0 makes zlib store the data unpacked, so the random levels cover stored blocks as
        // well as packed ones.
        const int level = static_cast<int>(rng() % 10);
        const int strategy = strategies[rng() % 5];
        const std::vector<std::uint8_t> packed = zlib_raw(data, level, strategy);
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(inflate_deflate(packed.data(), packed.size(), data.size(), out))
            << "case " << i << " level " << level << " strategy " << strategy;
        ASSERT_TRUE(out == data) << "case " << i;
        // The size asked for is exact. One byte more must fail although the stream is whole,
        // because it ends before the output is full.
        EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), data.size() + 1, out)) << "case " << i;
        // Empty data is left out, since size() - 1 would wrap round to a huge number.
        if (!data.empty()) {
            EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), data.size() - 1, out)) << "case " << i;
            // Half of the packed bytes cannot give the whole output, so the decoder has to stop at
            // the end of its input and report failure.
            EXPECT_FALSE(inflate_deflate(packed.data(), packed.size() / 2, data.size(), out)) << "case " << i;
        }
    }
}

TEST(ModInflate, HandMadeBlocks) {
    std::vector<std::uint8_t> out;
    // A dynamic block of literals only, with every distance length zero: "AAA".
    BitWriter w;
    // The first bit marks the last block; the two bits after it are the block type, 2 for dynamic
    // codes.
    w.put(1, 1);
    w.put(2, 2);
    w.put(0, 5);  // HLIT: 257
    w.put(0, 5);  // HDIST: 1
    w.put(14, 4); // HCLEN: 18
    // DEFLATE sends these lengths in the order 16, 17, 18, 0, 8, and so on, with 1 in the 18th
    // place. So the 2s belong to 17, 18, 0 and 1. Four codes of two bits fill the code space,
    // numbered in the order of their symbols.
    const int order_lengths[18] = {0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (int l : order_lengths) w.put(l, 3);
    // Code-length codes: 0 -> 00, 1 -> 01, 17 -> 10, 18 -> 11.
    w.code(3, 2), w.put(65 - 11, 7);  // 65 zeros
    w.code(1, 2);                      // 'A' has length 1
    // Symbol 18 covers 11 to 138 zeros, given as count minus 11 in seven bits. Between 'A' (65)
    // and the end symbol (256) lie 190 zeros, so they take two steps, 138 + 52. In total 65 + 1 +
    // 190 + 1 = 257 lengths, as HLIT announced.
    w.code(3, 2), w.put(138 - 11, 7); // 138 zeros
    w.code(3, 2), w.put(52 - 11, 7);  // 52 zeros
    w.code(1, 2);                      // 256 has length 1
    w.code(0, 2);                      // the one distance length: 0
    // 'A' and 256 both have length 1, so the lower symbol gets code 0 and the end symbol gets 1:
    // three 0 bits, then a 1.
    for (int k = 0; k < 3; ++k) w.code(0, 1);
    w.code(1, 1);
    ASSERT_TRUE(inflate_deflate(w.bytes.data(), w.bytes.size(), 3, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "AAA");

    // Block type 3, a stored block whose NLEN is wrong, and a match reaching before the start.
    const std::uint8_t type3[] = {0x07};
    // 0x07 sets the last-block bit and both type bits, which is the reserved type 3.
    EXPECT_FALSE(inflate_deflate(type3, 1, 0, out));
    // After the header byte come the length 2 and its complement, which should be FD FF. One bit
    // of the second complement byte is off.
    const std::uint8_t stored_bad[] = {0x01, 0x02, 0x00, 0xFD, 0xFE, 'h', 'i'};
    EXPECT_FALSE(inflate_deflate(stored_bad, sizeof stored_bad, 2, out));
    // The same block with the right complement is accepted, so the failure above is due to the
    // complement and not to the layout.
    const std::uint8_t stored_ok[] = {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'};
    EXPECT_TRUE(inflate_deflate(stored_ok, sizeof stored_ok, 2, out));
    // A last block with the fixed codes: literals up to 143 have eight bits counted from 0x30,
    // lengths from 256 on have seven, distances have five.
    BitWriter far;
    far.put(1, 1);
    far.put(1, 2);
    far.code(0x30 + 'a', 8); // literal 'a'
    far.code(1, 7);          // length 3 (symbol 257)
    far.code(1, 5);          // distance 2: one byte back too far
    far.code(0, 7);
    // One literal and a match of three would give exactly the 4 bytes asked for, so the size is no
    // reason to fail. The distance is: one byte has been written and the match wants to start two
    // back.
    EXPECT_FALSE(inflate_deflate(far.bytes.data(), far.bytes.size(), 4, out));
}

// An archive of more files than the limit is refused as such, and so is one with two members of
// one name (the second would silently take the first's place).
TEST(ArchiveEntryLimit, TooManyFilesAndTwoMembersOfOneName) {
    // The limit is passed by one here: the manifest and 4096 files make 4097 entries.
    TempDir dir("mod-arch");
    std::vector<Entry> many = {{"manifest.toml", manifest(), false}};
    for (int i = 0; i < 4096; ++i) many.push_back({"f/" + std::to_string(i), "", false});
    const std::vector<std::uint8_t> too_many = read_bytes(make_zip(dir, "many.vudede", many));
    // zipfile merely warns about a repeated name and writes both members, so the archive really
    // holds two.
    const std::vector<std::uint8_t> twice = read_bytes(make_zip(
        dir, "twice.vudede", {{"manifest.toml", manifest()}, {"twice.bin", "first", false}, {"twice.bin", "second"}}));
    // Without its closing slash the folder "data/" has the same path as the file "data". The two
    // clash although the names in the archive differ.
    const std::vector<std::uint8_t> folder_and_file = read_bytes(
        make_zip(dir, "kinds.vudede", {{"manifest.toml", manifest()}, {"data/", "", false}, {"data", "x", false}}));
    expect_refused(dir, {{too_many, "too many files (limit 4096)"},
                         {twice, "duplicate ZIP path: twice.bin"},
                         {folder_and_file, "duplicate ZIP path: data"}});
}

// What a killed install left (its staging folder, with or without the owner file naming a process
// that is gone) is swept, and the install goes on; the swept folder's files are gone with it.
TEST(StagingSweep, AnInterruptedInstallsFolderIsSweptAndTheInstallGoesOn) {
    // The child leaves at once through _Exit, which skips exit handlers and so keeps the test
    // program's own from running twice. Waiting for it matters too: until it is reaped, an ended
    // child still has its process id and can look alive.
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    for (const bool with_owner : {true, false}) {
        TempDir dir("mod-arch");
        const fs::path zip = make_zip(dir, "p.vudede", {{"manifest.toml", manifest()}, {"data.bin", "new"}});
        const std::vector<std::uint8_t> bytes = read_bytes(zip);
        // The leftover takes the very path this archive's install will use, so the install cannot
        // avoid it by choosing another name.
        const fs::path staging =
            dir / "mods/.staging" / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())));
        // data.bin is also in the archive with other contents and must be replaced; left/over.bin
        // is not in it and must not reach the installed tree.
        dir.write((staging / "data.bin").string(), "half");
        dir.write((staging / "left/over.bin").string(), "x");
        if (with_owner) dir.write(staging.string() + ".owner", std::to_string(child) + "\n");
        ModPackageManager m(dir / "mods");
        const Install r = install(m, zip);
        ASSERT_TRUE(r.ok) << with_owner << ": " << r.error;
        const fs::path root = dir / "mods/installed/arch.pkg/1.0.0";
        EXPECT_EQ(read_file(root / "data.bin"), "new");
        EXPECT_FALSE(fs::exists(root / "left")) << "the leftover's files came along";
        EXPECT_TRUE(fs::is_empty(dir / "mods/.staging")) << with_owner;
    }
}

namespace {

// The pid of a process that has ended (a child that exited and was reaped).
pid_t gone_process() {
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(0);
    EXPECT_GT(child, 0);
    EXPECT_EQ(::waitpid(child, nullptr, 0), child);
    return child;
}

}  // namespace

// Every staging folder a killed install left, of whatever archive, goes at the next install of any
// archive and at the next catalog load; what an install still at work (here, or in another process
// that runs) keeps, and what no install made, stays.
TEST(StagingSweepAll, AnyInstallAndTheCatalogLoadSweepEveryDeadStagingFolder) {
    const pid_t gone = gone_process();
    struct Case {
        const char* when;
        // Chooses which of the two sweeping calls is tested; the leftovers and the expected result
        // are the same for both.
        bool install;  // another archive is installed, else the catalog is loaded
    };
    for (const Case c : {Case{"another archive's install", true}, Case{"the catalog load", false}}) {
        SCOPED_TRACE(c.when);
        TempDir dir("mod-sweep");
        const fs::path staging = dir / "mods/.staging";
        // Makes a leftover folder with one file in it. The owner file stands beside the folder,
        // not inside, and an empty `owner` means that none is written.
        const auto left = [&](const std::string& name, const std::string& owner) {
            dir.write((staging / name / "data.bin").string(), std::string(4096, 'x'));
            if (!owner.empty()) dir.write(staging.string() + "/" + name + ".owner", owner);
        };
        left("install-11", std::to_string(gone) + "\n");          // killed mid-way
        left("install-12", "");                                     // killed before its owner file
        left("install-13", "not a number\n");                      // no owner it names
        left("install-14", std::to_string(::getpid()) + "\n");     // at work in this process
        left("install-15", std::to_string(::getppid()) + "\n");    // at work in a process that runs
        dir.write((staging / "install-16.owner").string(), std::to_string(gone) + "\n");  // its folder went
        dir.write((staging / "notes/keep.txt").string(), "not an install's");
        // A named pipe stands where the owner file should be. Opening one for reading normally
        // waits for a writer, and none comes here, so a sweep that did so would hang the test.
        ASSERT_EQ(::mkfifo((staging / "install-17.owner").c_str(), 0600), 0);  // never waited for
        // The empty owner makes `left` create just the folder, so the pipe above stays the owner
        // entry for it.
        left("install-17", "");

        ModPackageManager m(dir / "mods");
        if (c.install) {
            const Install r = install(m, make_zip(dir, "other.vudede", {{"manifest.toml", manifest()}}));
            ASSERT_TRUE(r.ok) << r.error;
        } else {
            std::string error;
            ASSERT_TRUE(m.scan(&error)) << error;
        }
        // symlink_status looks at the name itself without following links, so nothing at all may
        // remain under these names.
        for (const char* swept : {"install-11", "install-11.owner", "install-12", "install-13", "install-13.owner",
                                  "install-16.owner", "install-17"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(staging / swept))) << swept;
        for (const char* kept : {"install-14", "install-14.owner", "install-15", "install-15.owner", "notes/keep.txt"})
            EXPECT_TRUE(fs::exists(staging / kept)) << kept;
    }
}

// A write that fails while the archive is extracted keeps the fixed text as the install's error and
// says the system's reason on standard error beside it (here a file-size limit stands in for a full
// disk: both fail the write with the system's own error).
TEST(ModArchive, AFailedWriteSaysTheSystemsReason) {
    TempDir dir("mod-arch");
    // 65536 bytes of one letter pack very small, so the archive itself is short; it is the
    // unpacked file that passes the limit of 16384 bytes set below.
    const fs::path zip = make_zip(dir, "p.vudede", {{"manifest.toml", manifest()}, {"big.bin", std::string(65536, 'b')}});
    ModPackageManager m(dir / "mods");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the file-size limit raises SIGXFSZ, which by default ends the process. When the
    // signal is ignored, the write returns EFBIG instead, and that is the error under test.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The hard limit stays as it was, because an ordinary process may raise its soft limit again
    // up to the hard one but may not raise the hard one.
    small.rlim_cur = 16384;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    const Install r = install(m, zip);
    const std::string said = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the signal action hold for the whole process, so both are put back before the
    // checks, and later tests run with the usual settings.
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "cannot extract archive entry: big.bin");
    // The system's reason is looked for on standard error, since r.error holds the fixed text
    // without it. The line is searched for and not compared whole, so other output may stand
    // around it.
    EXPECT_NE(said.find("mods: cannot extract archive entry: big.bin: " + std::string(std::strerror(EFBIG)) + "\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(nothing_left(dir / "mods"));
}
