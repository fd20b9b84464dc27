// The PlayStation host's card service over real card files: what it reads from a card (saves, chains,
// titles, icons), the refusals for cards and single saves it cannot trust, the draft commands, and
// the saves that write the card file only after verified backups, through every file-step failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "launcher/host_bridge/card_service.h"
#include "tests/launcher/cards/card_image_writer.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace cardtest;

// A handle on the service with the request plumbing.
struct Svc {
    const HolvanCardService* api = psx_card_service();
    void* h = api->create();
    std::string error;
    ~Svc() { api->destroy(h); }
    bool run(int op, int slot, const fs::path& path = {}, uint64_t index = 0, int target = 0, int64_t revision = -1) {
        const std::string p = path.string();
        HolvanCardRequest r{};
        r.op = op;
        r.slot = slot;
        r.target = target;
        r.confirmed = 1;
        r.index = index;
        r.revision = revision < 0 ? card(slot)->revision : uint64_t(revision);
        r.path = p.c_str();
        char buf[HOLVAN_CARD_ERROR_SIZE] = {};
        const int ok = api->run(h, &r, buf, sizeof buf);
        error = buf;
        if (!ok) {
            EXPECT_FALSE(error.empty()) << "a failure without a message";
        }
        return ok != 0;
    }
    const HolvanCardSnapshot* card(int slot) { return api->card(h, slot); }
    // Opens `file` in slot 0 with the backup folders "b1" and "b2" of `dir` set, ready to save.
    void open_for_saving(const TempDir& dir, const fs::path& file) {
        fs::create_directories(dir / "b1");
        fs::create_directories(dir / "b2");
        ASSERT_TRUE(run(HOLVAN_CARD_OPEN, 0, file)) << error;
        ASSERT_TRUE(run(HOLVAN_CARD_SET_PRIMARY_BACKUP, 0, dir / "b1")) << error;
        ASSERT_TRUE(run(HOLVAN_CARD_SET_SECONDARY_BACKUP, 0, dir / "b2")) << error;
    }
};

const std::string kSjisTitle = "\x82\x60\x82\x61\x82\x62 KART";  // "ＡＢＣ KART"

std::vector<uint8_t> sample_card() {
    std::vector<uint8_t> card = blank_card();
    add_save(card, {"BASCUS-94228KART", kSjisTitle, 1, 1});
    add_save(card, {"BESLES-01234GHOST", "GHOSTS", 3, 2, 0x7C00});
    return card;
}

std::vector<uint8_t> bytes_of(const fs::path& p) {
    const std::string s = read_file(p);
    return {s.begin(), s.end()};
}

TEST(CardService, OpensSavesWithChainsTitlesAndIcons) {
    TempDir dir("card-svc");
    const fs::path path = dir.write_bytes("card1.mcd", sample_card());
    Svc s;
    ASSERT_TRUE(s.run(HOLVAN_CARD_OPEN, 0, path)) << s.error;
    const HolvanCardSnapshot* c = s.card(0);
    ASSERT_TRUE(c->loaded && c->formatted && c->supported && c->writable);
    EXPECT_FALSE(c->dirty);
    EXPECT_EQ(c->used_mask, 0x000F);
    EXPECT_EQ(c->free_blocks, 11u);
    ASSERT_EQ(c->entry_count, 2u);
    const HolvanCardEntry& one = c->entries[0];
    EXPECT_STREQ(one.file, "BASCUS-94228KART");
    EXPECT_STREQ(one.title, "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3 KART");
    EXPECT_EQ(std::string(one.raw_title), kSjisTitle);
    EXPECT_STREQ(one.region, "North America");
    EXPECT_STREQ(one.game_id, "SCUS-94228");
    EXPECT_EQ(one.block_count, 1u);
    EXPECT_EQ(one.bytes, 8192u);
    EXPECT_EQ(one.frame_count, 1u);
    EXPECT_EQ(one.icon[0][2 * 16 + 2], 0xFF0000F8u);  // palette 1: red, opaque
    EXPECT_EQ(one.icon[0][2 * 16 + 3], 0xFF0000F8u);  // the high nibble of the same byte
    EXPECT_EQ(one.icon[0][0], 0u);                    // palette 0: transparent
    const HolvanCardEntry& ghost = c->entries[1];
    EXPECT_EQ(ghost.block_count, 3u);
    EXPECT_EQ(ghost.frame_count, 2u);
    EXPECT_STREQ(ghost.region, "Europe");
    EXPECT_EQ(ghost.icon[0][2 * 16 + 2], 0xFFF80000u);  // palette 1: blue
    EXPECT_NE(std::memcmp(ghost.icon[0], ghost.icon[1], sizeof ghost.icon[0]), 0) << "the two frames differ";
    // The other slot has no card.
    EXPECT_FALSE(s.run(HOLVAN_CARD_OPEN, 1, {}));
    EXPECT_FALSE(s.card(1)->loaded);
}

TEST(CardService, TitlesThatAreNotShiftJisShowTheBytesThatDecode) {
    TempDir dir("card-svc");
    std::vector<uint8_t> card = blank_card();
    add_save(card, {"BISLPS-00001", std::string("AB\x85\xFF" "CD"), 1, 1});
    Svc s;
    ASSERT_TRUE(s.run(HOLVAN_CARD_OPEN, 0, dir.write_bytes("c.mcd", card)));
    EXPECT_STREQ(s.card(0)->entries[0].title, "ABCD");
    EXPECT_STREQ(s.card(0)->entries[0].region, "Japan");
}

// Cards the service cannot trust open for viewing only: nothing can be changed or written.
TEST(CardService, BrokenCardsOpenUnsupportedAndRefuseEveryEdit) {
    struct Case {
        const char* name;
        void (*bend)(std::vector<uint8_t>&);
        bool formatted;
    };
    const Case cases[] = {
        {"short file", [](std::vector<uint8_t>& c) { c.resize(131000); }, false},
        {"long file", [](std::vector<uint8_t>& c) { c.resize(131072 + 128); }, false},
        {"no MC", [](std::vector<uint8_t>& c) { c[0] = 'X'; }, false},
        {"chain to a free block",
         [](std::vector<uint8_t>& c) {
             set_entry(c, 2, kMiddle, 0, 9, "");  // the ghost save's middle block links to a free one
         },
         true},
        {"loop",
         [](std::vector<uint8_t>& c) { set_entry(c, 3, kMiddle, 0, 2, ""); },  // the last block links back
         true},
        {"size that does not match",
         [](std::vector<uint8_t>& c) { set_entry(c, 0, kFirst, 16384, 0xFFFF, "BASCUS-94228KART"); }, true},
        {"block of no save", [](std::vector<uint8_t>& c) { set_entry(c, 8, kLast, 0, 0xFFFF, ""); }, true},
        {"bad checksum", [](std::vector<uint8_t>& c) { frame(c, 5)[127] ^= 1; }, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir("card-svc");
        std::vector<uint8_t> bad = sample_card();
        k.bend(bad);
        const fs::path path = dir.write_bytes("card1.mcd", bad);
        const fs::path other = dir.write_bytes("card2.mcd", sample_card());
        Svc s;
        ASSERT_TRUE(s.run(HOLVAN_CARD_OPEN, 0, path)) << s.error;
        ASSERT_TRUE(s.run(HOLVAN_CARD_OPEN, 1, other));
        const HolvanCardSnapshot* c = s.card(0);
        EXPECT_TRUE(c->loaded);
        EXPECT_EQ(c->formatted != 0, k.formatted);
        EXPECT_FALSE(c->supported);
        EXPECT_NE(std::string(c->error), "");
        ASSERT_TRUE(s.run(HOLVAN_CARD_SET_PRIMARY_BACKUP, 0, dir.path()));
        ASSERT_TRUE(s.run(HOLVAN_CARD_SET_SECONDARY_BACKUP, 0, dir.path() / ".."));
        EXPECT_FALSE(s.run(HOLVAN_CARD_COPY, 1, {}, 0, 0));
        EXPECT_FALSE(s.run(HOLVAN_CARD_DELETE, 0, {}, 0));
        EXPECT_FALSE(s.run(HOLVAN_CARD_EXPORT, 0, dir / "x.mcs", 0));
        EXPECT_FALSE(s.run(HOLVAN_CARD_SAVE, 0));
        EXPECT_FALSE(s.run(HOLVAN_CARD_SAVE_AS, 0, dir / "new.mcd"));
        EXPECT_EQ(bytes_of(path), bad);
        EXPECT_FALSE(fs::exists(dir / "new.mcd"));
        EXPECT_FALSE(fs::exists(dir / "x.mcs"));
    }
}

TEST(CardService, CopyDeleteExportAndImportRoundTripInTheDrafts) {
    TempDir dir("card-svc");
    const std::vector<uint8_t> original = sample_card();
    const fs::path p1 = dir.write_bytes("card1.mcd", original);
    const fs::path p2 = dir.write_bytes("card2.mcd", blank_card());
    Svc s;
    ASSERT_TRUE(s.run(HOLVAN_CARD_OPEN, 0, p1));
    ASSERT_TRUE(s.run(HOLVAN_CARD_OPEN, 1, p2));
    const uint64_t before = s.card(1)->revision;
    ASSERT_TRUE(s.run(HOLVAN_CARD_COPY, 0, {}, 1, 1)) << s.error;  // the three-block save
    ASSERT_EQ(s.card(1)->entry_count, 1u);
    EXPECT_STREQ(s.card(1)->entries[0].title, "GHOSTS");
    EXPECT_EQ(s.card(1)->entries[0].block_count, 3u);
    EXPECT_EQ(s.card(1)->used_mask, 0x0007);
    EXPECT_TRUE(s.card(1)->dirty);
    EXPECT_NE(s.card(1)->revision, before);
    // The same name twice on one card is refused.
    EXPECT_FALSE(s.run(HOLVAN_CARD_COPY, 0, {}, 1, 1));
    EXPECT_NE(s.error.find("already holds"), std::string::npos) << s.error;
    // Drafts only: both files stay as they were.
    EXPECT_EQ(bytes_of(p1), original);
    EXPECT_EQ(bytes_of(p2), blank_card());

    ASSERT_TRUE(s.run(HOLVAN_CARD_EXPORT, 1, dir / "ghost.mcs", 0)) << s.error;
    EXPECT_EQ(fs::file_size(dir / "ghost.mcs"), 128u + 3 * 8192);
    ASSERT_TRUE(s.run(HOLVAN_CARD_DELETE, 0, {}, 1));
    EXPECT_EQ(s.card(0)->entry_count, 1u);
    EXPECT_EQ(s.card(0)->used_mask, 0x0001);
    ASSERT_TRUE(s.run(HOLVAN_CARD_IMPORT, 0, dir / "ghost.mcs")) << s.error;
    ASSERT_EQ(s.card(0)->entry_count, 2u);
    // The save came back whole: same title, blocks and icon as on the original card.
    const HolvanCardEntry& back = s.card(0)->entries[1];
    EXPECT_STREQ(back.title, "GHOSTS");
    EXPECT_EQ(back.block_count, 3u);
    EXPECT_EQ(s.card(0)->used_mask, 0x000F);
    // Discard returns the draft to the file.
    ASSERT_TRUE(s.run(HOLVAN_CARD_DISCARD, 1));
    EXPECT_EQ(s.card(1)->entry_count, 0u);
    EXPECT_FALSE(s.card(1)->dirty);
}

TEST(CardService, RefusalsOfTheDraftCommands) {
    TempDir dir("card-svc");
    std::vector<uint8_t> full = blank_card();
    for (int i = 0; i < 15; ++i) add_save(full, {"BASLUS-0000" + std::to_string(i % 10) + char('A' + i), "S", 1, 1});
    const fs::path p1 = dir.write_bytes("card1.mcd", sample_card());
    const fs::path p2 = dir.write_bytes("card2.mcd", full);
    Svc s;
    ASSERT_TRUE(s.run(HOLVAN_CARD_OPEN, 0, p1));
    ASSERT_TRUE(s.run(HOLVAN_CARD_OPEN, 1, p2));
    EXPECT_EQ(s.card(1)->free_blocks, 0u);
    EXPECT_FALSE(s.run(HOLVAN_CARD_COPY, 0, {}, 0, 1));
    EXPECT_NE(s.error.find("Not enough free blocks"), std::string::npos) << s.error;
    // A revision the draft has moved past.
    const uint64_t seen = s.card(0)->revision;
    ASSERT_TRUE(s.run(HOLVAN_CARD_DELETE, 0, {}, 0));
    EXPECT_FALSE(s.run(HOLVAN_CARD_DELETE, 0, {}, 0, 0, int64_t(seen)));
    EXPECT_FALSE(s.run(HOLVAN_CARD_EXPORT, 0, dir / "late.mcs", 0, 0, int64_t(seen)));
    EXPECT_FALSE(fs::exists(dir / "late.mcs"));
    // Single saves that are not whole or whose directory frame is wrong.
    ASSERT_TRUE(s.run(HOLVAN_CARD_EXPORT, 0, dir / "good.mcs", 0));
    const std::vector<uint8_t> good = bytes_of(dir / "good.mcs");
    std::vector<uint8_t> short_file(good.begin(), good.end() - 1);
    std::vector<uint8_t> bad_frame = good;
    bad_frame[127] ^= 0x55;
    std::vector<uint8_t> bad_size = good;
    vessik_put_le32(bad_size.data() + 4, 3 * 8192);
    bad_size[127] = 0;
    for (int k = 0; k < 127; ++k) bad_size[127] ^= bad_size[size_t(k)];
    for (const auto& [name, bytes] : {std::pair{"short.mcs", short_file}, {"frame.mcs", bad_frame}, {"size.mcs", bad_size}}) {
        SCOPED_TRACE(name);
        const uint64_t rev = s.card(0)->revision;
        EXPECT_FALSE(s.run(HOLVAN_CARD_IMPORT, 0, dir.write_bytes(name, bytes)));
        EXPECT_EQ(s.card(0)->revision, rev);
    }
    EXPECT_FALSE(s.run(HOLVAN_CARD_IMPORT, 1, dir / "good.mcs"));
    EXPECT_NE(s.error.find("Not enough free blocks"), std::string::npos) << s.error;
    EXPECT_FALSE(s.run(HOLVAN_CARD_IMPORT, 0, dir / "missing.mcs"));
}

TEST(CardService, SaveWritesTheDraftAfterBackupsAndSaveAsNeverReplaces) {
    TempDir dir("card-svc");
    const std::vector<uint8_t> original = sample_card();
    const fs::path p1 = dir.write_bytes("cards/card1.mcd", original);
    fs::create_directories(dir / "b1");
    fs::create_directories(dir / "b2");
    Svc s;
    ASSERT_TRUE(s.run(HOLVAN_CARD_OPEN, 0, p1));
    ASSERT_TRUE(s.run(HOLVAN_CARD_DELETE, 0, {}, 0));
    EXPECT_FALSE(s.run(HOLVAN_CARD_SAVE, 0));
    EXPECT_NE(s.error.find("backup"), std::string::npos) << s.error;
    ASSERT_TRUE(s.run(HOLVAN_CARD_SET_PRIMARY_BACKUP, 0, dir / "b1"));
    EXPECT_FALSE(s.run(HOLVAN_CARD_SET_SECONDARY_BACKUP, 0, dir / "nowhere"));
    ASSERT_TRUE(s.run(HOLVAN_CARD_SET_SECONDARY_BACKUP, 0, dir / "b2"));
    EXPECT_STREQ(s.api->backup_location(s.h, 0), (dir / "b1").c_str());
    EXPECT_EQ(bytes_of(p1), original);
    ASSERT_TRUE(s.run(HOLVAN_CARD_SAVE, 0)) << s.error;
    EXPECT_FALSE(s.card(0)->dirty);
    EXPECT_EQ(s.card(0)->entry_count, 1u);
    EXPECT_NE(bytes_of(p1), original);
    // Each backup folder holds the file as it was before the save.
    for (const char* folder : {"b1", "b2"}) {
        int copies = 0;
        for (const auto& e : fs::directory_iterator(dir / folder)) {
            EXPECT_EQ(bytes_of(e.path()), original);
            ++copies;
        }
        EXPECT_EQ(copies, 1) << folder;
    }
    // Save As onto an existing file is refused and the file stays; onto a new name it is written.
    const fs::path taken = dir.write_bytes("taken.mcd", blank_card());
    EXPECT_FALSE(s.run(HOLVAN_CARD_SAVE_AS, 0, taken));
    EXPECT_NE(s.error.find("never replaces"), std::string::npos) << s.error;
    EXPECT_EQ(bytes_of(taken), blank_card());
    ASSERT_TRUE(s.run(HOLVAN_CARD_SAVE_AS, 0, dir / "copy.mcd")) << s.error;
    EXPECT_EQ(bytes_of(dir / "copy.mcd"), bytes_of(p1));
    EXPECT_STREQ(s.card(0)->path, (dir / "copy.mcd").c_str());
}

// A card file that another program wrote after it was opened is not replaced by the older draft.
TEST(CardService, SaveRefusesACardThatChangedOnDiskSinceItOpened) {
    TempDir dir("card-svc");
    const fs::path p1 = dir.write_bytes("card1.mcd", sample_card());
    Svc s;
    ASSERT_NO_FATAL_FAILURE(s.open_for_saving(dir, p1));
    ASSERT_TRUE(s.run(HOLVAN_CARD_DELETE, 0, {}, 0));
    std::vector<uint8_t> elsewhere = sample_card();
    add_save(elsewhere, {"BASLUS-00001NEW", "NEW", 1, 1});
    dir.write_bytes("card1.mcd", elsewhere);
    EXPECT_FALSE(s.run(HOLVAN_CARD_SAVE, 0));
    EXPECT_NE(s.error.find("changed on disk"), std::string::npos) << s.error;
    EXPECT_EQ(bytes_of(p1), elsewhere);
    EXPECT_TRUE(s.card(0)->dirty);
    // Save As still writes the draft to a new file.
    ASSERT_TRUE(s.run(HOLVAN_CARD_SAVE_AS, 0, dir / "draft.mcd")) << s.error;
    EXPECT_EQ(bytes_of(p1), elsewhere);
}

// A failure at any file step of a save leaves the card file byte for byte as it was, and the draft
// still unsaved; once no step fails the draft is on disk.
TEST(CardService, AFailureAtAnyWriteStepLeavesTheCardAsItWas) {
    for (PlatformFileOp op : {PLATFORM_FILE_OPEN, PLATFORM_FILE_WRITE, PLATFORM_FILE_SYNC, PLATFORM_FILE_CLOSE,
                              PLATFORM_FILE_RENAME}) {
        bool reached_success = false;
        for (int nth = 0; nth < 40 && !reached_success; ++nth) {
            SCOPED_TRACE("op " + std::to_string(int(op)) + " call " + std::to_string(nth));
            TempDir dir("card-svc");
            const std::vector<uint8_t> original = sample_card();
            const fs::path p1 = dir.write_bytes("card1.mcd", original);
            Svc s;
            ASSERT_NO_FATAL_FAILURE(s.open_for_saving(dir, p1));
            ASSERT_TRUE(s.run(HOLVAN_CARD_DELETE, 0, {}, 1));
            bool saved;
            {
                FileFault fault(op, EIO, nth);
                saved = s.run(HOLVAN_CARD_SAVE, 0);
                reached_success = saved && fault.seen() <= nth;
            }
            const std::vector<uint8_t> now = bytes_of(p1);
            if (saved) {
                EXPECT_FALSE(s.card(0)->dirty);
                EXPECT_NE(now, original);
                EXPECT_EQ(s.card(0)->entry_count, 1u);
            } else {
                EXPECT_TRUE(s.card(0)->dirty);
                // A failing read-back may come after the card was replaced whole; never half.
                if (now != original) {
                    EXPECT_EQ(op, PLATFORM_FILE_OPEN) << "only a read-back fails after the card was replaced";
                    Svc check;
                    ASSERT_TRUE(check.run(HOLVAN_CARD_OPEN, 0, p1)) << check.error;
                    EXPECT_TRUE(check.card(0)->supported);
                    EXPECT_EQ(check.card(0)->entry_count, 1u) << "the whole draft, or the card as it was";
                }
                // Once the fault is gone the same draft saves.
                ASSERT_TRUE(s.run(HOLVAN_CARD_SAVE, 0)) << s.error;
                EXPECT_FALSE(s.card(0)->dirty);
            }
        }
        EXPECT_TRUE(reached_success) << "op " << int(op);
    }
}

}  // namespace
