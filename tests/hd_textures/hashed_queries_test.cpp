// hashed_queries_test.cpp — the Hashed-layout pack's read side on packs whose record the tests fill
// directly: the summary and its diagnostic text, notes, options, revision, decoded images and their
// lifetime, the candidate test, the match order, source cloning and the text routines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/textures/hashed_pack_internal.h"
#include "tests/support/test_files.h"

using namespace hashed_pack;

namespace {

// Creates a real pack over a temporary folder, after which the tests write entries, sources,
// decodes and notes straight into its fields and call the queries on them. That way each state is
// set exactly, with no image files to find or decode. SetUp creates the pack and TearDown destroys
// it, so a test that destroys it early must set the pointer to null. Packs that a test creates
// besides this one are its own to destroy.
struct PackFixture : ::testing::Test {
    TempDir dir{"vessik-hashed"};
    HashedTexturePack* pack = nullptr;
    // A fatal failure here makes the test framework skip the test body, so no test runs with a
    // null pack by accident.
    void SetUp() override {
        char err[256];
        ASSERT_EQ(hashed_texture_pack_create(dir.path().string().c_str(), &pack, err, sizeof err), 1) << err;
    }
    void TearDown() override { hashed_texture_pack_destroy(pack); }

    // Copies the text into a string while info is still in scope. A null pointer becomes "(null)",
    // which shows up in the failure message, where building a string from null would be undefined.
    std::string diagnostic() {
        HashedTexturePackInfo info;
        hashed_texture_pack_get_info(pack, &info);
        return info.diagnostic ? info.diagnostic : "(null)";
    }
    // States are 0 queued, 1 decoding, 2 decoded and 3 failed; only a decoded one gets an image.
    // The worker's counters are left alone, so a test that checks them sets them itself.
    void add_decode(uint64_t entry, uint32_t state, uint32_t w = 0, uint32_t h = 0) {
        Decode d;
        d.state = state;
        if (state == 2) {
            d.image = std::make_shared<Image>();
            d.image->width = w;
            d.image->height = h;
            // Four bytes per texel. Widening w first keeps the product from being computed in 32
            // bits.
            d.image->pixels.assign(size_t(w) * h * 4, 0x5A);
        }
        pack->worker.decodes[entry] = d;
    }

    // One C16 draw over the page at (64, 0), for entries found through a source area.
    std::vector<uint16_t> vram = std::vector<uint16_t>(kVramWords);
    // Samples texels 10 to 40 across and 5 to 20 down, both ends included, in the 15-bit mode
    // where a texel is one VRAM word; page texel 0 is therefore VRAM column 64. The query points
    // into the fixture's vram, so that vector must not be resized while a query is in use.
    HdTextureDrawQuery draw() {
        HdTextureDrawQuery q{};
        q.texture_page_x = 64;
        q.depth = 2;
        q.u_min = 10;
        q.u_max = 40;
        q.v_min = 5;
        q.v_max = 20;
        q.vram = vram.data();
        q.vram_words = vram.size();
        return q;
    }
    // Returns the zero-based index that consider_candidate takes. A match reports the entry as
    // this index plus one.
    size_t add_entry(HashedTextureKey key, const char* file) {
        pack->entries.push_back(Entry{key, file, false});
        return pack->entries.size() - 1;
    }
};

using HashedQueries = PackFixture;

TEST_F(HashedQueries, InfoOfANullPackIsZero) {
    HashedTexturePackInfo info;
    // The fill proves that the call writes the zeros itself, over the whole struct, as the
    // comparison below covers all its bytes.
    std::memset(&info, 0xA5, sizeof info);
    hashed_texture_pack_get_info(nullptr, &info);
    const HashedTexturePackInfo zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    hashed_texture_pack_get_info(pack, nullptr);  // nothing to fill, nothing done
}

// The parts come in a fixed order, notes, then last_error, then the worker's error, joined by ";
// ". An empty part brings no separator, and with all three empty the text is "", not null.
TEST_F(HashedQueries, DiagnosticJoinsNotesAuthoringAndDumpErrors) {
    struct Case {
        std::vector<const char*> notes;
        const char* authoring;
        const char* dump;
        const char* expected;
    };
    const Case cases[] = {
        {{"a", "b"}, "", "", "a; b"},
        {{}, "", "cannot write texture dump PNG", "cannot write texture dump PNG"},
        {{"n"}, "", "cannot write texture dump PNG", "n; cannot write texture dump PNG"},
        {{}, "palette record budget exhausted", "", "palette record budget exhausted"},
        {{"a"}, "e", "w", "a; e; w"},
        {{}, "", "", ""},
    };
    for (const Case& c : cases) {
        // Only the text is reset between cases; note_count keeps growing, and the diagnostic does
        // not show it.
        pack->notes.clear();
        for (const char* n : c.notes) note(*pack, n);
        pack->last_error = c.authoring;
        pack->worker.error = c.dump;
        EXPECT_EQ(diagnostic(), c.expected);
    }
}

TEST_F(HashedQueries, InfoCountsAndPendingDumps) {
    HashedTexturePack* other = nullptr;
    std::filesystem::create_directories(dir.path() / "other");
    ASSERT_EQ(hashed_texture_pack_create((dir.path() / "other").string().c_str(), &other, nullptr, 0), 1);
    // The source is put in this pack's list whoever the owner is. The pack pointer stored in it is
    // what tells a foreign source apart.
    auto source = [&](HashedTexturePack* owner, bool pending, size_t usages) {
        auto s = std::make_shared<Source>();
        s->pack = owner;
        s->dump_pending = pending;
        s->usages.resize(usages);
        pack->sources.push_back(s);
    };
    source(pack, true, 3);
    source(pack, true, 2);
    source(pack, true, 0);   // pending with nothing to write
    source(pack, false, 4);  // not pending
    source(other, true, 5);  // another pack's
    pack->entries.resize(7);
    pack->ambiguous_count = 2;
    pack->dumps_queued = 11;
    pack->snapshot_bytes = 4096;
    pack->worker.decoded_count = 5;
    pack->worker.evicted_count = 1;
    pack->worker.decoded_bytes = 1234;
    note(*pack, "x");

    HashedTexturePackInfo info;
    hashed_texture_pack_get_info(pack, &info);
    EXPECT_EQ(std::string(info.root), pack->root);
    EXPECT_EQ(info.replacement_count, 7u);
    EXPECT_EQ(info.ambiguous_count, 2u);
    EXPECT_EQ(info.note_count, 1u);
    EXPECT_EQ(info.dumped_textures, 11u);
    // Only the first two sources count: they are pending, belong to this pack and have usages.
    // Their 3 + 2 usages make the 5 palette records checked next.
    EXPECT_EQ(info.pending_dump_sources, 2u);
    EXPECT_EQ(info.pending_palette_records, 5u);
    EXPECT_EQ(info.snapshot_bytes, 4096u);
    EXPECT_EQ(info.decoded_images, 5u);
    EXPECT_EQ(info.decode_evictions, 1u);
    EXPECT_EQ(info.decoded_bytes, 1234u);
    // One source still points at the other pack, so the list is emptied before that pack is
    // destroyed.
    pack->sources.clear();
    hashed_texture_pack_destroy(other);
}

TEST_F(HashedQueries, NotesStopGrowingPastTheLimitButKeepCounting) {
    // Sets the text directly, without note, so note_count stays 0 here and the three calls below
    // bring it to 3. The room is judged before the append, not after it: at 2047 characters a note
    // goes in whole and takes the text to 2053, and from there on nothing is added.
    pack->notes.assign(2047, 'x');
    note(*pack, "tail");
    EXPECT_EQ(pack->notes.size(), 2047u + 6u);  // "; tail" still goes in whole
    EXPECT_EQ(pack->notes.substr(2047), "; tail");
    const std::string full = pack->notes;
    note(*pack, "more");
    note(*pack, "and more");
    EXPECT_EQ(pack->notes, full);
    EXPECT_EQ(pack->note_count, 3u);
}

TEST_F(HashedQueries, CreationRootAndErrors) {
    char err[128];
    // A pointer value that is never followed. Finding null afterwards shows that a failed creation
    // clears the output and does not just leave it alone.
    HashedTexturePack* p = reinterpret_cast<HashedTexturePack*>(1);
    EXPECT_EQ(hashed_texture_pack_create("", &p, err, sizeof err), 0);
    EXPECT_STREQ(err, "texture pack root is unset");
    EXPECT_EQ(p, nullptr);
    // A file is no pack root.
    const std::string file = dir.write("file.txt", "x").string();
    for (const std::string& bad : {file}) {
        // Overwrites the earlier message, so the text checked below must come from this call.
        std::strcpy(err, "stale");
        p = reinterpret_cast<HashedTexturePack*>(1);
        EXPECT_EQ(hashed_texture_pack_create(bad.c_str(), &p, err, sizeof err), 0) << bad;
        EXPECT_STREQ(err, "texture pack root is not a directory") << bad;
        EXPECT_EQ(p, nullptr) << bad;
    }
    // A folder named replacements, in any case, stands for its parent; the root is made lexically
    // normal.
    std::filesystem::create_directories(dir.path() / "replacements");
    // This folder has a parent of its own, so it cannot clash with the lower-case one on a file
    // system that ignores case.
    std::filesystem::create_directories(dir.path() / "a" / "Replacements");
    struct Root {
        std::filesystem::path given, root;
    };
    // The first path has to be normalized before its last part is looked at: a/../replacements
    // becomes replacements, whose parent is the root. The second ends in a separator, so its file
    // name is empty and the folder name must still be recognized.
    const Root roots[] = {
        {dir.path() / "a" / ".." / "replacements", dir.path()},
        {dir.path() / "replacements" / "", dir.path()},
        {dir.path() / "a" / "Replacements", dir.path() / "a"},
    };
    for (const Root& r : roots) {
        ASSERT_EQ(hashed_texture_pack_create(r.given.string().c_str(), &p, err, sizeof err), 1) << r.given;
        EXPECT_EQ(p->root, r.root.string()) << r.given;
        hashed_texture_pack_destroy(p);
    }
}

TEST_F(HashedQueries, ConfigDefaultsAndLinearFilter) {
    HashedTexturePackConfig c;
    // With each byte at 0xFF, a default of 0 or false that is never written cannot pass.
    std::memset(&c, 0xFF, sizeof c);
    hashed_texture_pack_get_config(pack, &c);
    // Paired with want_numbers by position, and a failure prints only the index, so both lists
    // must keep the same order. The flags below work the same way.
    const uint16_t numbers[7] = {c.MaxVRAMWriteSplits,         c.MaxVRAMWriteCoalesceWidth,
                                 c.MaxVRAMWriteCoalesceHeight, c.DumpTextureWidthThreshold,
                                 c.DumpTextureHeightThreshold, c.DumpVRAMWriteWidthThreshold,
                                 c.DumpVRAMWriteHeightThreshold};
    const uint16_t want_numbers[7] = {0, 0, 0, 16, 16, 128, 128};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(numbers[i], want_numbers[i]) << i;
    const bool flags[8] = {c.DumpTexturePages,        c.DumpFullTexturePages,         c.DumpTextureForceAlphaChannel,
                           c.DumpVRAMWriteForceAlphaChannel, c.DumpC16Textures,        c.ReducePaletteRange,
                           c.ConvertCopiesToWrites,   c.ReplacementScaleLinearFilter};
    const bool want_flags[8] = {false, false, false, true, false, true, false, false};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(flags[i], want_flags[i]) << i;

    std::memset(&c, 0xFF, sizeof c);
    hashed_texture_pack_get_config(nullptr, &c);
    const HashedTexturePackConfig zero{};
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
    hashed_texture_pack_get_config(pack, nullptr);

    EXPECT_EQ(hashed_texture_pack_linear_filter(pack), 0);
    // Changed after creation, so the query has to read the current option and not a value saved
    // when the pack was made.
    pack->options.ReplacementScaleLinearFilter = true;
    EXPECT_EQ(hashed_texture_pack_linear_filter(pack), 1);
    EXPECT_EQ(hashed_texture_pack_linear_filter(nullptr), 0);
}

TEST_F(HashedQueries, RevisionStartsAtOne) {
    EXPECT_EQ(hashed_texture_pack_revision(pack), 1u);
    // No pack gives 0, which a newly created pack does not report.
    EXPECT_EQ(hashed_texture_pack_revision(nullptr), 0u);
}

TEST_F(HashedQueries, AcquireByDecodeState) {
    add_decode(2, 0);  // queued
    add_decode(3, 1);  // decoding
    add_decode(4, 3);  // failed
    add_decode(5, 2, 6, 3);
    struct Case {
        uint64_t entry;
        int result;
    };
    // Entry 1 has no decode record and gives the same 0 as a queued or decoding one: not ready
    // yet. Only a failed decode gives -1, so a caller can tell when waiting is pointless.
    for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{4, -1}}) {
        HashedTexturePixels px;
        std::memset(&px, 0x77, sizeof px);
        EXPECT_EQ(hashed_texture_pack_acquire_decoded(pack, c.entry, &px), c.result) << c.entry;
        const HashedTexturePixels zero{};
        EXPECT_EQ(std::memcmp(&px, &zero, sizeof px), 0) << c.entry;
    }
    // Read after the misses above, so the checks below measure one successful acquire: it moves
    // the clock by one and stamps the new value on the decode.
    const uint64_t clock = pack->worker.use_clock;
    HashedTexturePixels px{};
    ASSERT_EQ(hashed_texture_pack_acquire_decoded(pack, 5, &px), 1);
    EXPECT_EQ(px.width, 6u);
    EXPECT_EQ(px.height, 3u);
    // The stride is in bytes: 6 texels * 4 = 24.
    EXPECT_EQ(px.stride, 24u);
    // The pixels are those of the cached image, not a copy, which is why a holder has to keep that
    // image alive.
    EXPECT_EQ(px.pixels, pack->worker.decodes[5].image->pixels.data());
    EXPECT_NE(px.holder, nullptr);
    EXPECT_EQ(pack->worker.use_clock, clock + 1);
    EXPECT_EQ(pack->worker.decodes[5].last_use, clock + 1);
    hashed_texture_pixels_release(&px);

    // The entry is ready, so the -1 comes from the missing output alone.
    EXPECT_EQ(hashed_texture_pack_acquire_decoded(pack, 5, nullptr), -1);
    EXPECT_EQ(hashed_texture_pack_acquire_decoded(nullptr, 5, &px), -1);
}

TEST_F(HashedQueries, PixelsOutliveEvictionAndThePack) {
    add_decode(1, 2, 4, 4);
    // A weak pointer watches the image without owning it, so expired() turns true once the last
    // real owner lets go.
    std::weak_ptr<Image> image = pack->worker.decodes[1].image;
    HashedTexturePixels first{}, second{};
    ASSERT_EQ(hashed_texture_pack_acquire_decoded(pack, 1, &first), 1);
    ASSERT_EQ(hashed_texture_pack_acquire_decoded(pack, 1, &second), 1);
    // Each acquire has its own hold: giving up the first must not take the pixels from the second.
    hashed_texture_pixels_release(&first);
    const HashedTexturePixels zero{};
    EXPECT_EQ(std::memcmp(&first, &zero, sizeof first), 0);

    pack->worker.decodes.clear();  // evicted
    hashed_texture_pack_destroy(pack);
    // Keeps TearDown from destroying the pack a second time.
    pack = nullptr;
    ASSERT_FALSE(image.expired());
    // The last byte of the first row, as 4 texels * 4 bytes = 16. By now the second holder is the
    // only owner left.
    EXPECT_EQ(second.pixels[15], 0x5A);  // still readable
    hashed_texture_pixels_release(&second);
    EXPECT_TRUE(image.expired());
    hashed_texture_pixels_release(&first);  // released twice: harmless
    hashed_texture_pixels_release(nullptr);
}

TEST_F(HashedQueries, CandidateCoversTheIntersection) {
    const HdTextureDrawQuery q = draw();
    HashedTextureKey k{};
    k.mode = 2;
    k.source_width = 32;
    k.source_height = 16;
    k.offset_x = 4;
    k.offset_y = 2;
    k.width = 20;
    k.height = 10;
    const size_t i = add_entry(k, "a.png");
    // An upload at (80, 3) of 32 x 16: the entry's part starts at page texel 16 + 4, row 3 + 2.
    const Rect upload{80, 3, 32, 16};
    MatchList list;
    // The two numbers after the index are where the entry begins in page texels: 4 + (80 - 64) =
    // 20 across and 3 + 2 = 5 down.
    consider_candidate(*pack, q, i, k.offset_x + (upload.x - 64), upload.y + k.offset_y, upload, list);
    ASSERT_EQ(list.matches.size(), 1u);
    const HashedTextureMatch& m = list.matches[0];
    EXPECT_EQ(m.entry, i + 1);
    EXPECT_STREQ(m.path, "a.png");
    EXPECT_EQ(m.origin_x, 20);
    EXPECT_EQ(m.origin_y, 5);
    EXPECT_EQ(m.full_width, 20);
    EXPECT_EQ(m.full_height, 10);
    EXPECT_EQ(m.covered_x, 20);  // the entry begins right of u min 10
    EXPECT_EQ(m.covered_y, 5);
    // The three ends are the upload's, 16 + 32 = 48, the entry's, 20 + 20 = 40, and the draw's, 40
    // + 1 = 41, because u_max is included. The smallest less the start gives 40 - 20 = 20. Down
    // the page the ends are 19, 15 and 21, so 15 - 5 = 10.
    EXPECT_EQ(m.covered_width, 20);   // up to texel 40 = min(48, 40, 41)
    EXPECT_EQ(m.covered_height, 10);  // rows 5..14
    EXPECT_FALSE(list.overflow);

    // Signed geometry: an area left of the page still clips to the sampled texels.
    MatchList left;
    // The area spans texels -4 to 15 and the entry -6 to 13, so the start is the largest of -4, -6
    // and the draw's 10. In unsigned arithmetic the negative starts would wrap to huge values and
    // the match would be lost.
    consider_candidate(*pack, q, i, -6, 0, Rect{60, 0, 20, 30}, left);
    ASSERT_EQ(left.matches.size(), 1u);
    EXPECT_EQ(left.matches[0].covered_x, 10);
    EXPECT_EQ(left.matches[0].covered_width, 4);  // texels 10..13: min(16, 14, 41)

    MatchList none;
    // Texel 41 is the first one after u_max, so the overlap is empty by exactly one texel. In the
    // next call the area has rows 0 to 4, while v_min is 5.
    consider_candidate(*pack, q, i, 41, 5, upload, none);  // starts past u max
    consider_candidate(*pack, q, i, 0, 0, Rect{64, 0, 32, 5}, none);  // rows above v min
    EXPECT_TRUE(none.matches.empty());

    // A palette hash on a 15-bit key never matches.
    k.palette_hash = 9;
    // The entry list holds a copy of the key, so the first entry keeps its zero palette hash. The
    // geometry in the next call is the one that matched above, which leaves the hash as the reason
    // for refusal.
    const size_t j = add_entry(k, "b.png");
    consider_candidate(*pack, q, j, 20, 5, upload, none);
    EXPECT_TRUE(none.matches.empty());
}

TEST_F(HashedQueries, FullMatchListOnlySetsTheOverflow) {
    const HdTextureDrawQuery q = draw();
    HashedTextureKey k{};
    k.mode = 2;
    k.width = 8;
    k.height = 8;
    const size_t i = add_entry(k, "a.png");
    MatchList list;
    list.matches.resize(kMaxMatches);
    // Fullness is checked before geometry: the entry starts at (200, 200), far outside the draw,
    // and the flag is set all the same. Overflow therefore says that a candidate went unexamined,
    // not that a real match was lost.
    consider_candidate(*pack, q, i, 200, 200, Rect{64, 0, 1, 1}, list);  // would not match anyway
    EXPECT_TRUE(list.overflow);
    EXPECT_EQ(list.matches.size(), kMaxMatches);
    list.matches.resize(kMaxMatches - 1);
    list.overflow = false;
    // Takes the last free slot. A list that is exactly full has not overflowed, since nothing was
    // turned away.
    consider_candidate(*pack, q, i, 10, 5, Rect{64, 0, 64, 64}, list);
    EXPECT_EQ(list.matches.size(), kMaxMatches);
    EXPECT_FALSE(list.overflow);
}

// Sets only what the tests of the order need and leaves the rest zero. The path is stored as a
// bare pointer, so callers pass literals or static strings that outlive the match.
HashedTextureMatch match(uint8_t page, uint16_t w, uint16_t h, uint64_t entry, int32_t cx, int32_t cy,
                         const char* path = "") {
    HashedTextureMatch m{};
    m.key.texture_page = page;
    m.full_width = w;
    m.full_height = h;
    m.entry = entry;
    m.covered_x = cx;
    m.covered_y = cy;
    m.path = path;
    return m;
}

// The order is pages before uploads, then larger full area, smaller entry, smaller covered y and
// smaller covered x, each deciding only when the ones before it are equal.
TEST_F(HashedQueries, MatchOrder) {
    struct Case {
        const char* what;
        HashedTextureMatch first, second;  // the order expected
    };
    // 65535 * 65535 = 4294836225 fits in 32 unsigned bits but would turn negative in signed ones,
    // and the largest entry would then sort behind the 2 x 2 one. In the equal-area case 16 * 64
    // and 32 * 32 are both 1024.
    const Case cases[] = {
        {"page area 64 before upload area 4096", match(1, 8, 8, 9, 0, 0), match(0, 64, 64, 1, 0, 0)},
        {"larger area first", match(0, 64, 64, 9, 0, 0), match(0, 32, 32, 1, 0, 0)},
        {"areas as unsigned products", match(0, 65535, 65535, 9, 0, 0), match(0, 2, 2, 1, 0, 0)},
        {"equal area, smaller entry", match(0, 16, 64, 2, 0, 0), match(0, 32, 32, 3, 0, 0)},
        {"(8, 0) before (0, 4)", match(0, 32, 32, 3, 8, 0), match(0, 32, 32, 3, 0, 4)},
        {"smaller covered x", match(0, 32, 32, 3, -2, 4), match(0, 32, 32, 3, 0, 4)},
        {"signed covered y", match(0, 32, 32, 3, 0, -1), match(0, 32, 32, 3, 0, 0)},
    };
    for (const Case& c : cases) {
        // Each pair is sorted from both starting orders; a sort that did nothing, or a comparison
        // that called the two equal, would fail one of them.
        std::vector<HashedTextureMatch> a = {c.second, c.first};
        sort_matches(a);
        EXPECT_EQ(std::memcmp(&a[0], &c.first, sizeof c.first), 0) << c.what;
        std::vector<HashedTextureMatch> b = {c.first, c.second};
        sort_matches(b);
        EXPECT_EQ(std::memcmp(&b[0], &c.first, sizeof c.first), 0) << c.what;
    }
}

TEST_F(HashedQueries, MatchTiesKeepTheOrderFound) {
    // Enough equal matches that an unstable sort would move some; each told apart by its path.
    static const char* const names[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9",
                                        "ta", "tb", "tc", "td", "te", "tf", "tg", "th", "ti", "tj"};
    std::vector<HashedTextureMatch> list;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 20; ++i) {
            list.push_back(match(0, 16, 16, 4, 0, 0, names[i]));
            // These differ in page, entry and covered x, so the sort has real work to do around
            // the ties: the page ones must move ahead of them and the upload ones, with area 64
            // against 256, behind.
            list.push_back(match(round & 1, 8, 8, 1 + uint64_t(i % 3), i, 0, "other"));
        }
    sort_matches(list);
    std::vector<std::string> ties;
    for (const HashedTextureMatch& m : list)
        if (std::string(m.path) != "other") ties.push_back(m.path);
    ASSERT_EQ(ties.size(), 60u);
    // Three rounds add the same twenty names, so a stable sort yields the sequence t0 to tj three
    // times over.
    for (size_t i = 0; i < ties.size(); ++i) EXPECT_EQ(ties[i], names[i % 20]) << i;
}

TEST_F(HashedQueries, CloneOncePerSourceAndPendingOnAnotherRoot) {
    auto old_source = std::make_shared<Source>();
    old_source->pack = pack;
    old_source->x = 5;
    old_source->width = 4;
    old_source->height = 2;
    old_source->hash = 77;
    old_source->pixels.assign(8, 3);
    old_source->usages.resize(2);
    old_source->drawn = 1;

    HashedTexturePack* same_root = nullptr;
    ASSERT_EQ(hashed_texture_pack_create(dir.path().string().c_str(), &same_root, nullptr, 0), 1);
    // The memo links an old source to its clone, so uploads that shared a source go on sharing
    // one. Without it the second call would make another clone and count its bytes and records
    // again.
    CloneMemo memo;
    uint64_t bytes = 0, records = 0;
    // Two tracked uploads over one source: one clone, counted once.
    const auto a = clone_source(old_source, *same_root, memo, bytes, records);
    const auto b = clone_source(old_source, *same_root, memo, bytes, records);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, old_source);
    EXPECT_EQ(same_root->sources.size(), 1u);
    // Pixels are 16-bit words: 8 * 2 = 16 bytes. The 2 records are the usages of the source.
    EXPECT_EQ(bytes, 16u);
    EXPECT_EQ(records, 2u);
    EXPECT_EQ(a->pack, same_root);
    EXPECT_EQ(a->hash, 77u);
    EXPECT_EQ(a->x, 5u);
    EXPECT_EQ(a->pixels, old_source->pixels);
    EXPECT_EQ(a->drawn, 1);
    EXPECT_EQ(a->dump_pending, 0);  // same folder: the dumps were already written there

    HashedTexturePack* elsewhere = nullptr;
    std::filesystem::create_directories(dir.path() / "b");
    ASSERT_EQ(hashed_texture_pack_create((dir.path() / "b").string().c_str(), &elsewhere, nullptr, 0), 1);
    // A new memo for each target. Reusing the first one would hand back the clone that belongs to
    // same_root.
    CloneMemo memo2;
    const auto c = clone_source(old_source, *elsewhere, memo2, bytes, records);
    EXPECT_EQ(c->dump_pending, 1);
    old_source->usages.clear();
    // Also new, although the target is the same; the memo2 clone was made while the source had
    // usages and is still pending.
    CloneMemo memo3;
    EXPECT_EQ(clone_source(old_source, *elsewhere, memo3, bytes, records)->dump_pending, 0);  // nothing to write
    hashed_texture_pack_destroy(same_root);
    hashed_texture_pack_destroy(elsewhere);
}

TEST_F(HashedQueries, TrimUnquoteAndNumber) {
    struct Text {
        const char* in;
        const char* trimmed;
        const char* unquoted;
    };
    // trim strips spaces, tabs, CR and LF, but not vertical tab or form feed. unquote first looks
    // for one matching pair of quotes around the whole trimmed text, and then keeps everything
    // inside, so 'a # b' retains its hash. Otherwise it cuts a comment, where the hash must follow
    // a space: "a#b" stays whole. As it does not look for quotes again after the cut, 'x' # c
    // keeps them. A lone quote is no pair.
    const Text texts[] = {
        {"  'x'  ", "'x'", "x"},
        {"a # b", "a # b", "a"},
        {"a#b", "a#b", "a#b"},
        {"'", "'", "'"},
        {"'a # b'", "'a # b'", "a # b"},
        {"'x' # c", "'x' # c", "'x'"},
        {"\"q\"", "\"q\"", "q"},
        {"'mixed\"", "'mixed\"", "'mixed\""},
        {" \t\r\n ", "", ""},
        {"\vv\f", "\vv\f", "\vv\f"},
        {"  64   # MiB", "64   # MiB", "64"},
    };
    for (const Text& t : texts) {
        EXPECT_EQ(trim(t.in), t.trimmed) << t.in;
        EXPECT_EQ(unquote(t.in), t.unquoted) << t.in;
    }

    struct Number {
        const char* in;
        bool ok;
        uint64_t value;
    };
    // Without a base the text is read as hexadecimal, and all of it must be digits: no 0x, sign or
    // trailing space. Sixteen digits with leading zeros are fine, while a 1 with sixteen zeros is
    // 2^64, one more than fits.
    const Number numbers[] = {
        {"0000000000000000ff", true, 255},
        {"10000000000000000", false, 0},
        {"", false, 0},
        {"0x10", false, 0},
        {"ABCdef", true, 0xABCDEF},
        {"FFFFFFFFFFFFFFFF", true, ~0ull},
        {"-1", false, 0},
        {"+1", false, 0},
        {"12 ", false, 0},
        {"g", false, 0},
    };
    for (const Number& n : numbers) {
        uint64_t v = 0;
        EXPECT_EQ(number(n.in, v), n.ok) << n.in;
        // The value is compared on success only; the test makes no demand on what a refused text
        // leaves in it.
        if (n.ok) {
            EXPECT_EQ(v, n.value) << n.in;
        }
    }
    uint64_t v = 0;
    // The largest 64-bit value in decimal is accepted and the next one refused, so an overflow is
    // reported and does not wrap to 0.
    EXPECT_TRUE(number("18446744073709551615", v, 10));
    EXPECT_EQ(v, ~0ull);
    EXPECT_FALSE(number("18446744073709551616", v, 10));
    EXPECT_FALSE(number("1f", v, 10));
}

}  // namespace
