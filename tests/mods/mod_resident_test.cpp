// Resident packs: built from a test ISO, cached and verified, refused when damaged, queried and
// reported; the pack file reader over every kind of damage.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_resident.h"
#include "runtime/mods/mod_resident_pack.h"
#include "runtime/mods/mod_runtime_record.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using disc_fixtures::Bytes;
using VessikV4::mod_runtime_state;
namespace resident = VessikV4::resident;

// The product i * 7 repeats modulo 256 after 256 bytes, so the i >> 8 term shifts each stretch by
// one more. With seed 1, byte 0 is 1 and byte 256 is 1 + 1792 + 1, which truncates to 2. Sectors
// of one file therefore differ, and a test that is handed the wrong sector notices.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7 + (i >> 8));
    return b;
}

// The held bytes of a file: its sectors' user data, the tail of the last one zero.
Bytes held(const Bytes& content) {
    Bytes b = content;
    // Rounds up to whole 2048-byte sectors: 3000 bytes become 4096 and 5000 become 6144, while an
    // exact multiple or an empty input keeps its length. resize fills only the added bytes with
    // zeros.
    b.resize((content.size() + 2047) / 2048 * 2048, 0);
    return b;
}

// Specs carry digests as this hex text. For the files of a pack the digest is taken over the held
// bytes, padding included, so callers pass held(a) and not a.
std::string digest_of(const Bytes& bytes) { return resident::hex(resident::sha(bytes.data(), bytes.size())); }

// Looks a counter up by name in a snapshot of at most 128 entries. A name that is not in the
// snapshot reads as 0, so a counter that has not been listed yet still works as a starting value.
uint64_t counter(const char* name) {
    const char* names[128];
    uint64_t values[128];
    const int n = psx_mod_counters_snapshot(names, values, nullptr, 128, nullptr);
    for (int i = 0; i < n; ++i)
        if (std::strcmp(names[i], name) == 0) return values[i];
    return 0;
}

// The counters keep running across the tests of a process, so tests take now() before a call and
// compare the difference after it. The expectations give bare numbers in field order: {0, 1, 0, 0,
// 1, 0} is one rejected cache file and one prepared pack.
struct Counters {
    uint64_t invalid, rejected, verified, write_failed, prepared, failed;
    static Counters now() {
        return {counter("resident.invalid_spec"), counter("resident.cache_rejected"), counter("resident.verified"),
                counter("resident.cache_write_failed"), counter("resident.prepared"), counter("resident.prepare_failed")};
    }
    // The fields are unsigned, so a counter that went down would wrap to a huge value and fail the
    // comparison rather than pass as a small difference.
    Counters operator-(const Counters& o) const {
        return {invalid - o.invalid,           rejected - o.rejected, verified - o.verified,
                write_failed - o.write_failed, prepared - o.prepared, failed - o.failed};
    }
    // Memberwise comparison: an expectation states not only which counter rose but also that the
    // other five stayed where they were.
    bool operator==(const Counters&) const = default;
};
// GoogleTest finds this operator through the type's namespace and prints the counters by name when
// a comparison fails.
std::ostream& operator<<(std::ostream& o, const Counters& c) {
    return o << "{invalid " << c.invalid << ", rejected " << c.rejected << ", verified " << c.verified
             << ", write_failed " << c.write_failed << ", prepared " << c.prepared << ", failed " << c.failed << "}";
}

// The report of the whole registry, which includes records left by earlier tests in the same
// process. It must fit 64 KiB with its NUL, or the expectation here fails.
std::string status() {
    std::vector<char> text(1 << 16);
    EXPECT_EQ(psx_resident_status_json(text.data(), uint32_t(text.size())), 1);
    return text.data();
}

// The status object of one (title, format) record.
std::string status_of(const std::string& title) {
    // The closing quote is part of the search text, so one title does not match another that
    // merely starts with it. The object is cut at the first closing brace, which requires that a
    // record contains no nested object and no brace in its texts. An unknown title gives an empty
    // string.
    const std::string all = status();
    const size_t at = all.find("{\"title\":\"" + title + "\"");
    if (at == std::string::npos) return "";
    return all.substr(at, all.find('}', at) - at + 1);
}

// Derive callback of the tests: for file 0 a blob equal to C's held bytes and a small tagged one.
struct DeriveLog {
    // One entry is added to files and to stock per callback, so the two vectors run in parallel
    // and also show the order and number of the calls.
    std::vector<uint32_t> files;
    std::vector<int> stock;
    Bytes c_held;
    int mode = 0;  // 1: emit for another file; 2: emit too much, then fail
};
// A nonzero result means success. The user pointer must be a DeriveLog that outlives the prepare
// call. The length check holds for each file because the callback is given whole sectors, not the
// file's own length.
int derive(PSXResidentSink* sink, uint32_t file, const uint8_t* data, uint32_t length, int stock, void* user) {
    auto& log = *static_cast<DeriveLog*>(user);
    log.files.push_back(file);
    log.stock.push_back(stock);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(length % 2048, 0u);
    // Names file 1 while file 0 is being derived, and file 0 otherwise, so the blob never belongs
    // to the file in hand.
    if (log.mode == 1) return psx_resident_emit(sink, file == 0 ? 1 : 0, 1, nullptr, data, 4);
    // Both emits are expected to be refused by their arguments alone, and the final 0 then reports
    // a failed derive whatever they returned.
    if (log.mode == 2) {
        EXPECT_EQ(psx_resident_emit(sink, 3, 1, nullptr, data, 4), 0) << "no such file";
        EXPECT_EQ(psx_resident_emit(sink, file, 1, nullptr, nullptr, 4), 0) << "no bytes";
        return 0;
    }
    // Files after the first succeed without emitting anything, so a pack has exactly two derived
    // blobs however many files it lists.
    if (file != 0) return 1;
    // The 13 bytes not listed are zero, which lets a test read the returned tag as a C string.
    const uint8_t tag[16] = {'t', 'a', 'g'};
    const uint8_t small[5] = {1, 2, 3, 4, 5};
    // The emission order is the order in which psx_resident_derived later numbers the blobs: kind
    // 7 is index 0 and kind 8 is index 1. If the first emit fails, the second is not tried and the
    // failure is returned.
    return psx_resident_emit(sink, 0, 7, tag, small, sizeof small) &&
           psx_resident_emit(sink, 0, 8, nullptr, log.c_held.data(), uint32_t(log.c_held.size()));
}

// Each test gets its own folder and disc, but the disc path, the plan and the environment switches
// belong to the process. SetUp and TearDown therefore put them into a known state, and a test that
// sets anything else there has to undo it itself.
class ResidentPack : public ::testing::Test {
protected:
    void SetUp() override {
        // The sizes are not multiples of 2048, so the padding of the last sector is exercised: A
        // holds 4096 bytes for 3000, C holds 6144 for 5000. A.BIN and B.BIN get the same content
        // so that sharing of blobs can be seen.
        a = pattern(3000, 1);
        c = pattern(5000, 9);
        disc = dir.write_bytes("disc.iso", disc_fixtures::iso_from_files({{"A.BIN", a}, {"B.BIN", a}, {"C.BIN", c}},
                                                                        "RESIDENT"));
        mod_runtime_state().stock_disc_path = disc;
        // With both switches cleared no cache folder can be found, whatever the machine running
        // the tests has set. A test that wants a cache asks for it with use_cache.
        set_switch("PSX_RESIDENT_CACHE", nullptr);
        set_switch("LOCALAPPDATA", nullptr);
    }
    void TearDown() override {
        mod_runtime_state().stock_disc_path.clear();
        no_plan();
        set_switch("PSX_RESIDENT_CACHE", nullptr);
    }
    // Stands in for a resolved mod plan. Without one, packs are prepared uncached. The fingerprint
    // takes part in the cache key, so two different texts here lead to two cache files for the
    // same spec.
    void plan(const std::string& fingerprint) {
        mod_runtime_state().plan.ok = true;
        mod_runtime_state().plan.fingerprint = fingerprint;
        mod_runtime_state().plan.packages = {std::make_shared<VessikV4::ModPackage>()};
    }
    static void no_plan() { mod_runtime_state().plan = VessikV4::ModResolution(); }
    // Only names the folder. Packs land one level deeper, in a folder called after the spec's
    // title, which is where cache_files looks.
    void use_cache() { set_switch("PSX_RESIDENT_CACHE", (dir / "cache").c_str()); }

    // The result borrows both arguments: title and the vector's storage must stay alive, and the
    // vector must not grow, while the spec is in use. Fields not set here stay zero, which means
    // no derive callback, mode 0 and no size limit of its own.
    PSXResidentSpec spec(const char* title, std::vector<PSXResidentFileSpec>& files) {
        PSXResidentSpec s{};
        s.struct_size = sizeof s;
        s.title = title;
        s.format = "seam.v1";
        s.files = files.data();
        s.file_count = uint32_t(files.size());
        return s;
    }
    // The error_code overload makes a missing folder an empty list instead of an exception.
    // Directory order is unspecified, so callers index the result only when they expect a single
    // file.
    std::vector<fs::path> cache_files(const char* title) {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir / "cache" / title, ec)) out.push_back(e.path());
        return out;
    }

    // The cache file of a two-file pack with two derived blobs, read back into `bytes` and `key`.
    void make_pack_file() {
        plan("plan-file");
        use_cache();
        files = {{"A.BIN", 0, nullptr}, {"C.BIN", 0, nullptr}};
        file_spec = spec("file", files);
        // These 100 bytes match no file, so the blob that derive emits for c_held gets storage of
        // its own. Together with A, C and the 5-byte blob the file has four blobs, the number
        // resealed counts on.
        log.c_held = pattern(100, 5);
        file_spec.derive = derive;
        file_spec.user = &log;
        ASSERT_NE(psx_resident_prepare(&file_spec), nullptr);
        // at(0) throws if no cache file was written, which ends the test here instead of reading
        // from an empty list.
        bytes = disc_fixtures::read_all(cache_files("file").at(0));
        // The header keeps the cache key in bytes 24 to 55. Taking it from the file spares the
        // tests from working it out, and read_pack must be given this same key to accept the file.
        std::memcpy(key.data(), bytes.data() + 24, 32);
    }
    // Runs the file reader over a buffer in memory, so a damaged copy needs no file on disk. The
    // key is always the fixture's, so make_pack_file has to run first.
    std::unique_ptr<PSXResidentPack> read(const Bytes& b, uint32_t files_expected = 2) {
        return resident::read_pack(
            b.size(),
            [&](uint64_t offset, void* dst, uint64_t n) {
                // The subtraction form cannot overflow. With offset + n, a huge offset taken from
                // a damaged table could wrap round and pass the check.
                if (offset > b.size() || n > b.size() - offset) return false;
                std::memcpy(dst, b.data() + offset, n);
                return true;
            },
            files_expected, key);
    }
    // Rewrites the table digest after a change to the tables, so that the later checks are reached.
    static Bytes resealed(Bytes b) {
        // Header 64, two file entries of 20, two derived entries of 28 and four blob entries of 48
        // give 352. The digest of those bytes lies at 352 to 383 and the blob data starts at 384.
        // The counts are fixed, so this fits only the file that make_pack_file builds.
        const size_t head = 64 + 20 * 2 + 28 * 2 + 48 * 4;
        const ResidentDigest d = resident::sha(b.data(), head);
        std::memcpy(b.data() + head, d.data(), 32);
        return b;
    }
    // Copies in the host's byte order, and through memcpy, so the offset need not be aligned for a
    // 32-bit value.
    static void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

    TempDir dir{"resident"};
    fs::path disc;
    Bytes a, c;
    // file_spec points into files and at log. All three are members so that these pointers stay
    // valid after make_pack_file has returned.
    std::vector<PSXResidentFileSpec> files;
    PSXResidentSpec file_spec{};
    DeriveLog log;
    Bytes bytes;
    ResidentDigest key{};
};

// ---- Build and queries ------------------------------------------------------------------------------

TEST_F(ResidentPack, BuiltPackHoldsTheFilesOnceAndAnswersQueries) {
    const std::string a_digest = digest_of(held(a)), c_digest = digest_of(held(c));
    std::string upper = a_digest;
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // Three ways for the comparison with the disc to go: exact size and digest, the right digest
    // in uppercase, and the right digest beside a size that is one too small. Only the first
    // counts as stock. The second entry also finds B.BIN through a lowercase path with a version
    // suffix and size 0, which sets no expected size.
    std::vector<PSXResidentFileSpec> files = {
        {"A.BIN", 3000, a_digest.c_str()}, {"b.bin;1", 0, upper.c_str()}, {"C.BIN", 4999, c_digest.c_str()}};
    DeriveLog log;
    log.c_held = held(c);
    PSXResidentSpec s = spec("built", files);
    s.derive = derive;
    s.user = &log;
    const Counters before = Counters::now();
    const PSXResidentPack* pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr) << status_of("built");
    // No plan is set in this test, so nothing is written to a cache and that does not count as a
    // failed write. Compare PacksWithoutACacheStayInMemory, where a plan is set.
    EXPECT_EQ(Counters::now() - before, (Counters{0, 0, 0, 0, 1, 0}));
    // The callback runs once per listed file, in spec order. B.BIN gets its call although its
    // content is the same as A.BIN's.
    EXPECT_EQ(log.files, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(log.stock, (std::vector<int>{1, 0, 0})) << "uppercase never matches; a wrong size is not compared";

    ASSERT_EQ(psx_resident_file_count(pack), 3u);
    uint32_t size = 0, data_size = 0;
    const uint8_t* bytes = psx_resident_file(pack, 0, &size, &data_size);
    ASSERT_NE(bytes, nullptr);
    // size is the file's own length on the disc and data_size the padded length that is readable
    // at the pointer.
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(data_size, 4096u);
    EXPECT_EQ(Bytes(bytes, bytes + data_size), held(a));
    EXPECT_EQ(psx_resident_file(pack, 1, nullptr, nullptr), bytes) << "identical content is stored once";
    // Counts the files whose stock flag is 0, here the second and the third.
    EXPECT_EQ(psx_resident_modified_files(pack), 2u);
    EXPECT_EQ(psx_resident_file(pack, 3, &size, nullptr), nullptr);
    EXPECT_EQ(size, 3000u) << "outputs untouched out of range";
    EXPECT_EQ(psx_resident_file_lba(pack, 3), 0u);
    EXPECT_EQ(psx_resident_file_stock(pack, 0), 1u);

    // Derived blobs: a tagged one, and one equal to C's bytes that reuses C's blob.
    ASSERT_EQ(psx_resident_derived_count(pack), 2u);
    // Starting from 9 shows that the 0 expected below was written by the call.
    uint32_t file = 9, kind = 0;
    uint8_t tag[16];
    const uint8_t* d = psx_resident_derived(pack, 0, &file, &kind, tag, &size);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(file, 0u);
    EXPECT_EQ(kind, 7u);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag)), "tag");
    // The two pointers are equal only if both entries refer to one blob. The tag buffer still
    // holds "tag" from the call before, so the zeros checked next must come from this call.
    EXPECT_EQ(psx_resident_derived(pack, 1, nullptr, nullptr, tag, nullptr), psx_resident_file(pack, 2, nullptr, nullptr));
    EXPECT_EQ(tag[0], 0) << "no tag gives zeros";
    EXPECT_EQ(psx_resident_derived(pack, 2, nullptr, nullptr, nullptr, nullptr), nullptr);
    // Blobs: A (4096 at 0), the small one (at 4096), C (6144 at 4112): 10256 bytes, not rounded.
    EXPECT_EQ(status_of("built").substr(0, status_of("built").find(",\"ms\":")),
              "{\"title\":\"built\",\"format\":\"seam.v1\",\"state\":\"prepared (uncached: no mod plan)\",\"error\":\"\","
              "\"path\":\"\",\"files\":3,\"modified\":2,\"derived\":2,\"blobs\":3,\"bytes\":10256");

    // Finding held bytes by LBA.
    const uint32_t la = psx_resident_file_lba(pack, 0), lb = psx_resident_file_lba(pack, 1),
                   lc = psx_resident_file_lba(pack, 2);
    struct Case {
        uint32_t lba, bytes;
        const uint8_t* expected;
        uint32_t file;
    };
    const uint8_t* cbytes = psx_resident_file(pack, 2, nullptr, nullptr);
    // A lies at la and la + 1, C at lc to lc + 2. A request must fit inside one file's held bytes:
    // from lc + 2 the offset is 4096, so 2048 bytes end exactly at 6144 and 2049 do not fit.
    // Asking for 0 bytes at lc + 4 fails because that sector is outside C. At lb the bytes are
    // those of A, but the file reported is 1.
    for (const Case& k : {Case{la, 4096, bytes, 0}, Case{la, 4097, nullptr, 0}, Case{la + 1, 2048, bytes + 2048, 0},
                          Case{la - 1, 1, nullptr, 0}, Case{lb, 2048, bytes, 1}, Case{lc + 2, 2048, cbytes + 4096, 2},
                          Case{lc + 2, 2049, nullptr, 0}, Case{lc + 4, 0, nullptr, 0}}) {
        uint32_t found = 99;
        const uint8_t* p = psx_resident_find_lba(pack, k.lba, k.bytes, &found);
        EXPECT_EQ(p, k.expected) << "lba " << k.lba << " bytes " << k.bytes;
        if (k.expected) {
            EXPECT_EQ(found, k.file);
        }
    }
    EXPECT_EQ(psx_resident_find_lba(nullptr, la, 1, nullptr), nullptr);
}

TEST_F(ResidentPack, BuildFailuresNameTheirReason) {
    struct Case {
        std::vector<PSXResidentFileSpec> files;
        uint32_t mode, limit;
        int derive_mode;
        std::string error;
    };
    // A well-formed digest that matches neither file used here. A malformed one would be refused
    // as an invalid spec before the disc is read, which is a different counter.
    const std::string wrong(64, '0');
    // Mode 1 demands that files match their digests. In the second case A.BIN gives no digest, so
    // its wrong size is not held against it and the error names C.BIN. The case with derive mode 1
    // lists two files, so index 1 exists and the blob is refused for belonging to another file,
    // not for being out of range.
    const std::vector<Case> cases = {
        {{{"A.BIN", 0, wrong.c_str()}}, 1, 0, 0, "A.BIN: differs from the original disc"},
        {{{"A.BIN", 2999, nullptr}, {"C.BIN", 4000, wrong.c_str()}}, 1, 0, 0, "C.BIN: differs from the original disc"},
        {{{"C.BIN", 0, nullptr}}, 0, 4096, 0, "C.BIN: unsupported size 5000"},
        {{{"NONE.BIN", 0, nullptr}}, 0, 0, 0, "NONE.BIN: not found on the disc"},
        {{{"A.BIN", 0, nullptr}, {"C.BIN", 0, nullptr}}, 0, 0, 1, "A.BIN: derived blob names another file"},
        {{{"A.BIN", 0, nullptr}}, 0, 0, 2, "A.BIN: derive failed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.error);
        std::vector<PSXResidentFileSpec> files = k.files;
        PSXResidentSpec s = spec("failing", files);
        s.mode = k.mode;
        s.max_file_bytes = k.limit;
        DeriveLog log;
        log.mode = k.derive_mode;
        if (k.derive_mode) {
            s.derive = derive;
            s.user = &log;
        }
        const Counters before = Counters::now();
        EXPECT_EQ(psx_resident_prepare(&s), nullptr);
        // The specs themselves are valid, so only the failed counter moves and the invalid one
        // does not.
        EXPECT_EQ(Counters::now() - before, (Counters{0, 0, 0, 0, 0, 1}));
        // The cases share one title, so finding the current error here also shows that the record
        // takes on the result of the latest attempt, with no files left in it.
        const std::string st = status_of("failing");
        EXPECT_NE(st.find("\"state\":\"failed\",\"error\":\"" + k.error + "\""), std::string::npos) << st;
        EXPECT_NE(st.find("\"files\":0,"), std::string::npos);
    }
}

TEST_F(ResidentPack, RefusedSpecsChangeNothing) {
    std::vector<PSXResidentFileSpec> files = {{"A.BIN", 0, nullptr}};
    PSXResidentSpec good = spec("refusals", files);
    const PSXResidentPack* pack = psx_resident_prepare(&good);
    ASSERT_NE(pack, nullptr);
    // Taken after the successful prepare, so the later comparison covers a real record with its
    // state and counts.
    const std::string before_status = status();

    // Both vectors live until the end of the test because the stored specs point into them.
    std::vector<PSXResidentFileSpec> no_path = {{"", 0, nullptr}}, short_digest = {{"A.BIN", 0, "abc"}};
    struct Case {
        const char* why;
        PSXResidentSpec s;
    };
    std::vector<Case> cases;
    // Starts from the accepted spec and changes one thing, so each refusal has a single possible
    // cause.
    auto with = [&](const char* why, auto change) {
        PSXResidentSpec s = good;
        change(s);
        cases.push_back({why, s});
    };
    with("small struct", [](PSXResidentSpec& s) { s.struct_size = sizeof s - 1; });
    // The title becomes a folder name in the cache and the format the start of a file name, so
    // neither may contain a path separator. A dot is refused in a title, yet allowed in a format
    // such as seam.v1.
    with("title with a dot", [](PSXResidentSpec& s) { s.title = "../x"; });
    with("title with a backslash", [](PSXResidentSpec& s) { s.title = "a\\b"; });
    with("empty title", [](PSXResidentSpec& s) { s.title = ""; });
    with("format with a space", [](PSXResidentSpec& s) { s.format = "seam v1"; });
    with("format with a slash", [](PSXResidentSpec& s) { s.format = "a/b"; });
    with("no files", [](PSXResidentSpec& s) { s.file_count = 0; });
    with("mode 2", [](PSXResidentSpec& s) { s.mode = 2; });
    with("empty path", [&](PSXResidentSpec& s) { s.files = no_path.data(); });
    with("short digest", [&](PSXResidentSpec& s) { s.files = short_digest.data(); });
    EXPECT_EQ(psx_resident_prepare(nullptr), nullptr);
    for (const Case& k : cases) {
        const Counters before = Counters::now();
        EXPECT_EQ(psx_resident_prepare(&k.s), nullptr) << k.why;
        EXPECT_EQ(Counters::now() - before, (Counters{1, 0, 0, 0, 0, 0})) << k.why;
    }
    EXPECT_EQ(status(), before_status) << "the registry is untouched";
    EXPECT_EQ(psx_resident_file_count(pack), 1u) << "the earlier pack stays valid";
}

// ---- Cache -----------------------------------------------------------------------------------------

TEST_F(ResidentPack, CachedPackIsVerifiedRebuiltWhenDamagedAndPruned) {
    plan("plan-a");
    use_cache();
    std::vector<PSXResidentFileSpec> files = {{"A.BIN", 3000, nullptr}, {"C.BIN", 0, nullptr}};
    PSXResidentSpec s = spec("cached", files);
    // Lets one older cache file stay beside the one in use, so two files may exist before pruning
    // begins.
    s.keep = 1;

    Counters before = Counters::now();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    // A cache file that does not exist yet is no rejection: only the prepared counter rises.
    EXPECT_EQ(Counters::now() - before, (Counters{0, 0, 0, 0, 1, 0}));
    ASSERT_EQ(cache_files("cached").size(), 1u);
    const fs::path file = cache_files("cached")[0];
    EXPECT_EQ(file.filename().string().substr(0, 8), "seam.v1-");
    // The name is the 8-character prefix, 32 more characters and the 5 of ".pack", 45 in all.
    EXPECT_EQ(file.filename().string().size(), 8 + 32 + 5u);
    // 96 + 20 x 2 files + 48 x 2 blobs + data (4096, then 6144 at 4096).
    EXPECT_EQ(fs::file_size(file), 96u + 40 + 96 + 10240);
    EXPECT_NE(status_of("cached").find("\"state\":\"prepared\",\"error\":\"\",\"path\":\"" + file.string() + "\""),
              std::string::npos);

    before = Counters::now();
    const PSXResidentPack* verified = psx_resident_prepare(&s);
    ASSERT_NE(verified, nullptr);
    // The second call takes the pack from the cache. It counts as verified and not as prepared, so
    // the two counters tell which way a pack came.
    EXPECT_EQ(Counters::now() - before, (Counters{0, 0, 1, 0, 0, 0}));
    EXPECT_NE(status_of("cached").find("\"state\":\"verified\""), std::string::npos);
    EXPECT_EQ(Bytes(psx_resident_file(verified, 1, nullptr, nullptr), psx_resident_file(verified, 1, nullptr, nullptr) + 6144),
              held(c));

    // A byte of the data section altered under the same name: rejected, rebuilt, overwritten.
    Bytes bytes = disc_fixtures::read_all(file);
    const Bytes good = bytes;
    // C's content ends at 5000 of its 6144 bytes, so ten bytes from the end lies in the zero
    // padding. Padding inside a blob is covered by the blob's digest just as content is.
    bytes[bytes.size() - 10] ^= 0x40;
    disc_fixtures::write_bytes(file, bytes);
    before = Counters::now();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(Counters::now() - before, (Counters{0, 1, 0, 0, 1, 0}));
    // Equality of the whole file shows that building is repeatable: nothing in it depends on the
    // time or on the run.
    EXPECT_EQ(disc_fixtures::read_all(file), good);

    // Another plan: another key and file; keep = 1 leaves the old one beside it, a third removes it.
    plan("plan-b");
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(cache_files("cached").size(), 2u);
    // Files written in quick succession can carry the same time, which would leave open which one
    // is older. Setting the first back an hour makes it the one to go when plan-c adds a third.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    plan("plan-c");
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(cache_files("cached").size(), 2u);
    EXPECT_FALSE(fs::exists(file)) << "the least recently used file went";
    for (const fs::path& p : cache_files("cached")) EXPECT_EQ(p.extension(), ".pack") << "no temporary file is left";
}

TEST_F(ResidentPack, AMovedFileFailsTheExtentCheck) {
    plan("plan-a");
    use_cache();
    std::vector<PSXResidentFileSpec> files = {{"C.BIN", 0, nullptr}};
    PSXResidentSpec s = spec("moved", files);
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    // The second prepare call is answered from the cache, so the LBA compared below is the one
    // held in the cache file.
    const uint32_t old_lba = psx_resident_file_lba(psx_resident_prepare(&s), 0);
    // The same file behind a larger one on a new disc: same bytes, another LBA.
    disc_fixtures::write_bytes(disc, disc_fixtures::iso_from_files({{"A.BIN", pattern(40000, 3)}, {"C.BIN", c}},
                                                                    "RESIDENT"));
    const Counters before = Counters::now();
    const PSXResidentPack* pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr);
    // The rejection shows that the old cache file was found under the same key. The move was
    // noticed by comparing the extent, not by a changed name.
    EXPECT_EQ(Counters::now() - before, (Counters{0, 1, 0, 0, 1, 0}));
    EXPECT_NE(psx_resident_file_lba(pack, 0), old_lba);
}

TEST_F(ResidentPack, PacksWithoutACacheStayInMemory) {
    std::vector<PSXResidentFileSpec> files = {{"A.BIN", 0, nullptr}};
    PSXResidentSpec s = spec("memory", files);
    // With a plan set the pack is meant to be cached, so the lack of a folder counts as a failed
    // write although the prepare succeeds.
    plan("plan-a");
    Counters before = Counters::now();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(Counters::now() - before, (Counters{0, 0, 0, 1, 1, 0}));
    EXPECT_NE(status_of("memory").find("\"state\":\"prepared (memory only: no cache directory)\",\"error\":\"\",\"path\":\"\""),
              std::string::npos);

    // A cache folder that cannot be made: the file system's reason.
    dir.write("blocker", "a file where the folder would be");
    // A regular file stands where the folder is needed, so no title folder can be made under it.
    // The pack must still be delivered from memory.
    set_switch("PSX_RESIDENT_CACHE", (dir / "blocker").c_str());
    before = Counters::now();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(Counters::now() - before, (Counters{0, 0, 0, 1, 1, 0}));
    // The rest of the message comes from the operating system and differs between platforms, so
    // only its start is compared.
    EXPECT_NE(status_of("memory").find("prepared (memory only: "), std::string::npos);

    // LOCALAPPDATA names the folder when PSX_RESIDENT_CACHE is empty.
    set_switch("PSX_RESIDENT_CACHE", "");
    set_switch("LOCALAPPDATA", (dir / "local").c_str());
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    // Here the pack lands in memory/seamless below the named folder, whereas PSX_RESIDENT_CACHE
    // has the title's folder directly inside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "local" / "memory" / "seamless"), fs::directory_iterator()), 1);
    // TearDown does not clear this switch, so the test does.
    set_switch("LOCALAPPDATA", nullptr);
}

// ---- The pack file reader ----------------------------------------------------------------------------

TEST_F(ResidentPack, FileReaderAcceptsItsOwnFileAndRefusesEveryDamage) {
    // An ASSERT inside the helper only leaves the helper. This wrapper stops the test as well, so
    // that nothing below works on an empty buffer.
    ASSERT_NO_FATAL_FAILURE(make_pack_file());
    // Two files and two derived blobs; blobs A (4096 at 0), the small one (5 at 4096), the 100-byte
    // one (at 4112) and C (6144 at 4224).
    const size_t head = 64 + 40 + 56 + 192 + 32;
    // 384 + 4224 + 6144 is 10752: the data ends with the last blob and has no padding after it.
    ASSERT_EQ(bytes.size(), head + 4224 + 6144);
    auto pack = read(bytes);
    ASSERT_NE(pack, nullptr);
    EXPECT_FALSE(pack->owns_blobs);
    EXPECT_EQ(psx_resident_file_count(pack.get()), 2u);
    EXPECT_EQ(psx_resident_derived_count(pack.get()), 2u);

    // Every byte of the header and tables is guarded by the table digest (or by a check of its own).
    for (size_t i = 0; i < head; ++i) {
        Bytes b = bytes;
        b[i] ^= 0x01;
        ASSERT_EQ(read(b), nullptr) << "byte " << i;
    }
    Bytes b = bytes;
    // Byte 5 of A's blob. The tables are intact, so it is the blob's own digest that catches this.
    b[head + 5] ^= 0x01;
    EXPECT_EQ(read(b), nullptr) << "a blob's bytes";
    b = bytes;
    b[head + 4096 + 6] = 0xAA;  // the padding after the small blob (5 bytes at 4096)
    EXPECT_NE(read(b), nullptr) << "the zeros between blobs are not checked";

    struct Case {
        const char* why;
        Bytes file;
        uint32_t files_expected;
    };
    Bytes longer = bytes, shorter = bytes;
    // The tables still match their digest in both copies. What no longer agrees is the length of
    // the file and the data size given in the header.
    longer.push_back(0);
    shorter.pop_back();
    // Start of the file entries, and start of the blob entries behind the two file entries and the
    // two derived ones.
    const size_t file0 = 64, blob0 = 64 + 40 + 56;
    std::vector<Case> cases = {
        {"one byte longer", longer, 2},
        {"one byte shorter", shorter, 2},
        {"another file count", bytes, 3},
        {"too short for a header", Bytes(bytes.begin(), bytes.begin() + 63), 2},
    };
    // Seals the table digest again after the change. Without that the digest would refuse each of
    // these cases and the check named in the case would not be reached.
    auto table = [&](const char* why, auto change) {
        Bytes t = bytes;
        change(t);
        cases.push_back({why, resealed(t), 2});
    };
    // A file entry has its size at offset 4, the held size at 8 and the blob index at 16. A holds
    // 4096 bytes, so 4097 is the smallest size that is too large.
    table("size above data_size", [&](Bytes& t) { put32(t, file0 + 4, 4097); });
    table("data_size not its blob's", [&](Bytes& t) { put32(t, file0 + 8, 6144); });
    table("tail above 2047", [&](Bytes& t) {
        // 6144 - 4000 leaves a tail of 2144 bytes, more than a sector can have unused. A file of
        // 4000 bytes would be held in 4096.
        put32(t, file0 + 20 + 4, 4000);  // C: 4000 held in 6144
    });
    // The blobs are numbered 0 to 3, so 4 is the first index out of range. The derived entry below
    // is tested at the same limit, and its file number at 2 because there are two files.
    table("file blob out of range", [&](Bytes& t) { put32(t, file0 + 16, 4); });
    table("derived blob out of range", [&](Bytes& t) { put32(t, 64 + 40 + 24, 4); });
    table("derived file out of range", [&](Bytes& t) { put32(t, 64 + 40, 2); });
    // This length is close to 2 to the power of 32, where an offset and length added in 32 bits
    // could wrap back into the 10368 bytes of data.
    table("blob past the data", [&](Bytes& t) { put32(t, blob0 + 8, 0xFFFFFFF0u); });
    table("blob offset past the data", [&](Bytes& t) {
        const uint64_t far = 1ull << 40;
        std::memcpy(t.data() + blob0, &far, 8);
    });
    table("data size wrong", [&](Bytes& t) {
        const uint64_t size = bytes.size() - head + 1;
        std::memcpy(t.data() + 56, &size, 8);
    });
    // Claims 2147483647 entries, far more than the 10752 bytes of the file could hold, so the
    // count must be refused before anything is read or allocated by it.
    table("huge counts", [&](Bytes& t) { put32(t, 20, 0x7FFFFFFF); });
    for (const Case& k : cases) EXPECT_EQ(read(k.file, k.files_expected), nullptr) << k.why;
    // The file is undamaged and only one bit of the expected key differs. The reader is called
    // directly because the read helper passes the fixture's own key.
    ResidentDigest other = key;
    other[31] ^= 1;
    EXPECT_EQ(resident::read_pack(bytes.size(), [&](uint64_t o, void* d, uint64_t n) {
                  std::memcpy(d, bytes.data() + o, n);
                  return o + n <= bytes.size();
              }, 2, other),
              nullptr)
        << "another key";
}

// ---- Reports and the CD functions -------------------------------------------------------------------

TEST_F(ResidentPack, EventRingAndItsReport) {
    char small[8];
    EXPECT_EQ(psx_resident_events_json(small, sizeof small, 0, ~0ull, 10), 0) << "does not fit: nothing written";
    // The last argument is handed back, which lets a caller record and return its result in one
    // statement. The report turns it into a flag: the 5 recorded here appears as served 1.
    EXPECT_EQ(psx_resident_record("serve", 3, 100, 2048, 5), 5);
    EXPECT_EQ(psx_resident_record(nullptr, -1, 7, 1, 0), 0);
    EXPECT_EQ(psx_resident_record("a \"q\"\nline \xC3\xA9", 1, 2, 3, 1), 1);
    // Two MiB leave 256 bytes for each of the 8192 entries that the second half of the test asks
    // for.
    std::vector<char> text(1 << 21);
    ASSERT_EQ(psx_resident_events_json(text.data(), uint32_t(text.size()), 0, ~0ull, 3), 1);
    std::string json = text.data();
    // The text starts with {"total": which is nine characters long, so the number runs from there
    // to the first comma.
    const std::string total = json.substr(9, json.find(',') - 9);
    // The ring belongs to the process and may already hold events, so the expectations below are
    // relative to this total.
    const uint64_t n = std::stoull(total);
    EXPECT_NE(json.find("\"op\":\"serve\",\"file\":3,\"lba\":100,\"bytes\":2048,\"served\":1},"), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"op\":\"?\",\"file\":-1,"), std::string::npos);
    EXPECT_NE(json.find("\"op\":\"a \\\"q\\\"\\u000aline \xC3\xA9\",\"file\":1,\"lba\":2,\"bytes\":3,\"served\":1}]}"),
              std::string::npos)
        << "the newest is last";
    // Sequence numbers start at 0, so with n events recorded the newest three are n - 3 to n - 1,
    // and the limit of 3 begins at the first of them.
    EXPECT_NE(json.find("{\"seq\":" + std::to_string(n - 3) + ","), std::string::npos);

    // Five more than the ring holds, so each older event is overwritten, and so are the first five
    // of these.
    for (int i = 0; i < 8192 + 5; ++i) psx_resident_record("fill", i, 0, 0, 1);
    ASSERT_EQ(psx_resident_events_json(text.data(), uint32_t(text.size()), 0, ~0ull, 100000), 1);
    json = text.data();
    EXPECT_EQ(json.substr(0, json.find("\"entries\"")),
              "{\"total\":" + std::to_string(n + 8197) + ",\"capacity\":8192,");
    size_t entries = 0;
    for (size_t at = json.find("{\"seq\":"); at != std::string::npos; at = json.find("{\"seq\":", at + 1)) ++entries;
    EXPECT_EQ(entries, 8192u);
    // Of n + 8197 events the last 8192 remain, so the first entry listed has number n + 5.
    EXPECT_EQ(json.find("{\"seq\":"), json.find("{\"seq\":" + std::to_string(n + 8197 - 8192) + ",")) << "oldest first";
    // The lower bound lies above the upper one. That is an empty selection and not an error: the
    // call still returns 1 with a complete report.
    ASSERT_EQ(psx_resident_events_json(text.data(), uint32_t(text.size()), 5, 4, 10), 1);
    EXPECT_EQ(std::string(text.data()), "{\"total\":" + std::to_string(n + 8197) + ",\"capacity\":8192,\"entries\":[]}");
    ASSERT_EQ(psx_resident_events_json(text.data(), uint32_t(text.size()), 0, ~0ull, 0), 1);
    EXPECT_NE(std::string(text.data()).find("\"entries\":[]}"), std::string::npos) << "a limit of 0 keeps none";
}

TEST_F(ResidentPack, CdFunctionsRefuseBadArgumentsAndGuestRangesHash) {
    const uint8_t data[2048] = {};
    EXPECT_EQ(psx_mod_resident_cd_read(0x80010000, data, 20, 0), 0);
    // 2097152 sectors of 2048 bytes are exactly 2 to the power of 32, a byte count that becomes 0
    // in 32 bits.
    EXPECT_EQ(psx_mod_resident_cd_read(0x80010000, data, 20, 2097152), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(0x80010000, nullptr, 20, 1), 0);
    // The guest address is not a multiple of 4.
    EXPECT_EQ(psx_mod_resident_cd_read(0x80010002, data, 20, 1), 0);
    EXPECT_EQ(psx_mod_resident_cd_sector(20, nullptr), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(0x80010000, data, 20, 1), 0) << "no read in progress";

    // Start and end are equal, and the end is exclusive, so the range covers no bytes and the
    // digest expected is that of empty input.
    PSXResidentGuestRange none[1] = {{0x80010000, 0x80010000}};
    const std::string empty_digest = digest_of({});
    EXPECT_EQ(psx_resident_guest_ranges_match(none, 1, empty_digest.c_str()), 1) << "an empty range adds nothing";
    std::string upper = empty_digest;
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // Digests are compared as exact text, so the same value in uppercase does not match, as with
    // the digests in a spec.
    EXPECT_EQ(psx_resident_guest_ranges_match(none, 1, upper.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(none, 0, empty_digest.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(nullptr, 1, empty_digest.c_str()), 0);
    PSXResidentGuestRange backwards[1] = {{0x80010004, 0x80010000}};
    EXPECT_EQ(psx_resident_guest_ranges_match(backwards, 1, empty_digest.c_str()), 0);

    // Guest bytes of two ranges, one longer than a read piece, hash as one text in range order.
    memory_init(dir.write("bios.bin", std::string(512 * 1024, '\0')).c_str());
    const Bytes first = pattern(600, 3), second = pattern(40, 90);
    for (uint32_t i = 0; i < first.size(); ++i) psx_host_write_byte(0x80020000 + i, first[i]);
    for (uint32_t i = 0; i < second.size(); ++i) psx_host_write_byte(0x80030000 + i, second[i]);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    PSXResidentGuestRange ranges[2] = {{0x80020000, 0x80020000 + 600}, {0x80030000, 0x80030000 + 40}};
    EXPECT_EQ(psx_resident_guest_ranges_match(ranges, 2, digest_of(both).c_str()), 1);
    // The same bytes in the other order give another digest, so the order of the ranges is part of
    // what a caller promises.
    PSXResidentGuestRange swapped[2] = {ranges[1], ranges[0]};
    EXPECT_EQ(psx_resident_guest_ranges_match(swapped, 2, digest_of(both).c_str()), 0);
    // XOR with 1 is certain to change the byte, whatever its value. This step comes last because
    // the byte is not restored.
    psx_host_write_byte(0x80020000 + 300, uint8_t(first[300] ^ 1));
    EXPECT_EQ(psx_resident_guest_ranges_match(ranges, 2, digest_of(both).c_str()), 0) << "a changed byte";
}

TEST_F(ResidentPack, EmptyRegistryReportsAnEmptyArray) {
    // Only meaningful alone in its process, as CTest runs it; otherwise earlier records are listed.
    if (status() != "[]") GTEST_SKIP() << "records of other tests in this process";
    // The report is two characters long and needs a third byte for its terminator, so 3 is the
    // smallest size that works.
    char two[2];
    EXPECT_EQ(psx_resident_status_json(two, 2), 0) << "no room for the NUL";
    char three[3];
    EXPECT_EQ(psx_resident_status_json(three, 3), 1);
    EXPECT_STREQ(three, "[]");
}

}  // namespace
