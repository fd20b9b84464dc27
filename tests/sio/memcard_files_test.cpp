// Memory-card files in temp folders: fresh cards, extension payloads kept or refused, files that
// exist but cannot be used left untouched, guest writes reaching the file (or failing and being
// retried whole), cards behind links or marked read-only, the leftovers of interrupted saves, the
// report of failed writes, the extension codec, rebinding, replay cards, and a writer killed at
// random moments.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "tests/support/file_faults.h"
#include "tests/support/forked_exit.h"
#include "tests/support/killed_writer.h"
#include "tests/support/test_files.h"
#include "tests/sio/sio_fixture.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes formatted() {
    Bytes image(MEMCARD_BYTES);
    memcard_format(image.data());
    return image;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes sector_of(const Bytes& image, uint32_t n) {
    return Bytes(image.begin() + n * 128, image.begin() + (n + 1) * 128);
}

// Files of the folder other than the cards themselves (leftover temporary files).
std::vector<std::string> strays(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != "card1.mcd" && name != "card2.mcd") out.push_back(name);
    }
    return out;
}

class MemcardFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        memcard_replay_end();
        memcard_set_extension_codec(nullptr, nullptr);
    }
    void TearDown() override {
        memcard_replay_end();
        memcard_set_extension_codec(nullptr, nullptr);
        memcard_init_slots(nullptr, nullptr);
    }
    int open_both() {
        const PsxMemcardSlots slots = {nullptr, 1, nullptr, 1};
        return memcard_init_slots(dir.path().c_str(), &slots);
    }
    Bytes file(const char* name) const { return bytes_of(read_file(dir / name)); }

    TempDir dir;
};

TEST_F(MemcardFiles, MissingFilesBecomeFormattedCards) {
    EXPECT_EQ(open_both(), 0);
    for (const char* name : {"card1.mcd", "card2.mcd"}) {
        const Bytes f = file(name);
        ASSERT_EQ(f.size(), MEMCARD_BYTES) << name;
        EXPECT_EQ(f, formatted()) << name;
        EXPECT_EQ(text_of(Bytes(f.begin(), f.begin() + 2)), "MC") << name;
        EXPECT_EQ(text_of(Bytes(f.begin() + 8064, f.begin() + 8066)), "MC") << name;
    }
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 1);
    EXPECT_TRUE(strays(dir.path()).empty());
    // The format itself: each directory and broken-sector frame ends with the XOR of its bytes.
    const Bytes image = formatted();
    for (uint32_t n = 0; n < 36; ++n) {
        uint8_t x = 0;
        for (int i = 0; i < 127; ++i) x ^= image[n * 128 + i];
        EXPECT_EQ(image[n * 128 + 127], x) << "frame " << n;
    }
    EXPECT_EQ(image[128], 0xA0);
    EXPECT_EQ(image[16 * 128], 0xFF);
    EXPECT_EQ(image[8192], 0xFF) << "blocks 1-15 stay erased";
}

// A payload behind the image is kept and written back unchanged; one too long to keep is never
// overwritten (the write is refused with -2).
TEST_F(MemcardFiles, ExtensionPayloadsAreKeptOrTheWriteIsRefused) {
    struct Case {
        uint32_t payload;
        int flush_result;
    };
    for (const Case c : {Case{8928, 0}, Case{MEMCARD_MAX_EXTENSION, 0}, Case{MEMCARD_MAX_EXTENSION + 1, -2},
                         Case{0, 0}}) {
        Bytes original = formatted();
        for (uint32_t i = 0; i < c.payload; ++i) original.push_back(uint8_t(i * 13 + 1));
        dir.write("card1.mcd", text_of(original));
        const PsxMemcardSlots slots = {nullptr, 1, nullptr, 0};
        ASSERT_EQ(memcard_init_slots(dir.path().c_str(), &slots), 0) << c.payload;
        ASSERT_EQ(memcard_is_present(0), 1) << c.payload;
        const Bytes data(128, 0x5A);
        ASSERT_EQ(memcard_write_sector(0, 200, data.data()), 0);
        memcard_flush(0);
        EXPECT_EQ(memcard_last_flush_result(0), c.flush_result) << c.payload;
        Bytes expected = original;
        if (c.flush_result == 0) std::copy(data.begin(), data.end(), expected.begin() + 200 * 128);
        EXPECT_EQ(file("card1.mcd"), expected) << c.payload;
    }
}

// A file that exists but is not a usable card: the slot stays empty, the file keeps what it held,
// nothing is written there, and the reason is given.
TEST_F(MemcardFiles, FilesThatCannotBeUsedAreLeftUntouched) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a short file", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << std::string(100000, 'x'); }},
        {"a folder named card1.mcd",
         [](const fs::path& p) {
             fs::create_directory(p);
             std::ofstream(p / "inside.txt") << "keep";
         }},
        {"an empty file", [](const fs::path& p) { std::ofstream(p, std::ios::binary).flush(); }},
        {"a link that loops", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
    };
    for (const Case& c : cases) {
        TempDir d;
        const fs::path card = d / "card1.mcd";
        c.make(card);
        std::error_code ec;
        const bool was_dir = fs::is_directory(card, ec);
        const std::string before = was_dir ? read_file(card / "inside.txt") : read_file(card);
        const PsxMemcardSlots slots = {nullptr, 1, nullptr, 1};
        EXPECT_EQ(memcard_init_slots(d.path().c_str(), &slots), 1) << c.name;
        EXPECT_EQ(memcard_is_present(0), 0) << c.name;
        EXPECT_EQ(memcard_is_present(1), 1) << c.name << ": the other slot is not affected";
        EXPECT_NE(std::string(memcard_slot_problem(0)).find("card1.mcd"), std::string::npos) << c.name;
        EXPECT_STREQ(memcard_slot_problem(1), "");
        const Bytes data(128, 1);
        EXPECT_EQ(memcard_write_sector(0, 0, data.data()), -1) << c.name;
        memcard_flush_all();
        EXPECT_EQ(fs::is_directory(card, ec), was_dir) << c.name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(card))) << c.name;
        EXPECT_EQ(was_dir ? read_file(card / "inside.txt") : read_file(card), before) << c.name;
        std::vector<std::string> left = strays(d.path());
        EXPECT_TRUE(left.empty()) << c.name << ": " << (left.empty() ? "" : left[0]);
    }
}

// A card that is a pipe is refused at once, as a folder is (opening it would wait for a writer for
// ever and hold the start), and nothing is written there.
using NonRegularFiles = MemcardFiles;

TEST_F(NonRegularFiles, ACardThatIsAPipeIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((dir / "card1.mcd").c_str(), 0600), 0);
    fs::create_directories(dir / "card2.mcd");
    const fs::path problems = dir / "problems.txt";
    const int code = exit_code_of_forked(
        [&] {
            const PsxMemcardSlots slots = {nullptr, 1, nullptr, 1};
            const int failed = memcard_init_slots(dir.path().c_str(), &slots);
            std::FILE* f = std::fopen(problems.c_str(), "w");
            std::fprintf(f, "%s\n%s\n", memcard_slot_problem(0), memcard_slot_problem(1));
            std::fclose(f);
            std::_Exit(failed);
        },
        5000);
    EXPECT_EQ(code, 3) << "-1: the card was waited for";
    const std::string text = read_file(problems);
    EXPECT_NE(text.find("card1.mcd: cannot be read (not a regular file)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("card2.mcd: cannot be read (Is a directory)\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_fifo(dir / "card1.mcd"));
}

// A path that does not fit the card table is refused, never cut short.
TEST_F(MemcardFiles, APathTooLongIsRefusedWhole) {
    const std::string deep = (dir / std::string(600, 'd')).string();
    const std::string card = deep + "/card1.mcd";
    const PsxMemcardSlots slots = {card.c_str(), 1, nullptr, 0};
    EXPECT_EQ(memcard_init_slots(nullptr, &slots), 1);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(memcard_rebind_path(1, (deep + "/x.mcd").c_str()), -1);
    EXPECT_EQ(memcard_rebind_dir(deep.c_str()), -1);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A guest write reaches the file at once; a failed write answers 0x4E, leaves the card dirty, and
// the next successful write stores the whole card, the earlier sector included.
TEST_F(MemcardFiles, GuestWritesReachTheFileOrFailAndAreRetriedWhole) {
    const fs::path sub = dir / "saves";
    fs::create_directory(sub);
    const std::string card = (sub / "card1.mcd").string();
    const PsxMemcardSlots slots = {card.c_str(), 1, nullptr, 0};
    ASSERT_EQ(memcard_init_slots(nullptr, &slots), 0);
    const Bytes a(128, 0xA1), b(128, 0xB2);
    ASSERT_EQ(memcard_write_sector(0, 10, a.data()), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(sector_of(bytes_of(read_file(card)), 10), a);

    fs::remove_all(sub);
    ASSERT_EQ(memcard_write_sector(0, 11, b.data()), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), -1);
    int present = 0, dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, &present, &dirty);
    EXPECT_EQ(dirty, 1);

    fs::create_directory(sub);
    ASSERT_EQ(memcard_write_sector(0, 12, a.data()), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    const Bytes f = bytes_of(read_file(card));
    ASSERT_EQ(f.size(), MEMCARD_BYTES);
    EXPECT_EQ(sector_of(f, 10), a);
    EXPECT_EQ(sector_of(f, 11), b);
    EXPECT_EQ(sector_of(f, 12), a);
}

// The guest sees a failed file write as end byte 0x4E.
class MemcardFilesThroughThePort : public sio_test::SioFixture {
  protected:
    void TearDown() override { memcard_init_slots(nullptr, nullptr); }
    TempDir dir;
};

TEST_F(MemcardFilesThroughThePort, EndByteTellsWhetherTheFileWasWritten) {
    const fs::path sub = dir / "saves";
    fs::create_directory(sub);
    const std::string card = (sub / "card1.mcd").string();
    const PsxMemcardSlots slots = {card.c_str(), 1, nullptr, 0};
    ASSERT_EQ(memcard_init_slots(nullptr, &slots), 0);
    auto write = [&](uint16_t sector, uint8_t fill) {
        std::vector<uint8_t> tx = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
        uint8_t x = uint8_t(sector >> 8) ^ uint8_t(sector);
        for (int i = 0; i < 128; ++i) {
            tx.push_back(fill);
            x ^= fill;
        }
        tx.insert(tx.end(), {x, 0x00, 0x00, 0x00});
        return exchange(tx).back();
    };
    EXPECT_EQ(write(0x40, 0x33), 0x47);
    EXPECT_EQ(sector_of(bytes_of(read_file(card)), 0x40), Bytes(128, 0x33));
    fs::remove_all(sub);
    EXPECT_EQ(write(0x41, 0x44), 0x4E);
}

int g_codec_loads = 0;
int codec_load(int, const uint8_t*, const uint8_t* payload, uint32_t length) {
    ++g_codec_loads;
    return length == 4 && payload && payload[0] == 'E' ? 0 : -1;
}
uint32_t codec_save(int, const uint8_t*, uint8_t* buffer, uint32_t capacity) {
    if (capacity < 4) return capacity + 1;
    std::memcpy(buffer, "EXT2", 4);
    return 4;
}

// Installing a codec marks the cards already loaded (their payloads were not decoded by it): no write
// until a reload, or until the codec is removed again.
TEST_F(MemcardFiles, ExtensionCodecGatesWritesUntilAReload) {
    dir.write("card1.mcd", text_of(formatted()) + "EXT1");
    const PsxMemcardSlots slots = {nullptr, 1, nullptr, 0};
    ASSERT_EQ(memcard_init_slots(dir.path().c_str(), &slots), 0);
    memcard_set_extension_codec(codec_load, codec_save);
    const Bytes data(128, 7);
    memcard_write_sector(0, 300, data.data());
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    EXPECT_EQ(file("card1.mcd"), bytes_of(text_of(formatted()) + "EXT1"));

    g_codec_loads = 0;
    memcard_reload_bound();
    EXPECT_EQ(g_codec_loads, 1);
    memcard_write_sector(0, 300, data.data());
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    const Bytes f = file("card1.mcd");
    EXPECT_EQ(text_of(Bytes(f.begin() + MEMCARD_BYTES, f.end())), "EXT2") << "the codec's payload is written";
    EXPECT_EQ(sector_of(f, 300), data);

    // Removed again: the stored payload goes back to the file as it is.
    memcard_set_extension_codec(nullptr, nullptr);
    memcard_write_sector(0, 301, data.data());
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    const Bytes g = file("card1.mcd");
    EXPECT_EQ(text_of(Bytes(g.begin() + MEMCARD_BYTES, g.end())), "EXT2");
}

TEST_F(MemcardFiles, RebindFormatImportAndSummary) {
    ASSERT_EQ(open_both(), 0);
    // Unbinding removes the card.
    EXPECT_EQ(memcard_rebind_path(1, ""), 0);
    EXPECT_EQ(memcard_is_present(1), 0);
    // A new folder receives the cards that are in.
    const fs::path other = dir / "elsewhere";
    EXPECT_EQ(memcard_rebind_dir(other.string().c_str()), 0);
    EXPECT_EQ(bytes_of(read_file(other / "card1.mcd")), formatted());
    EXPECT_FALSE(fs::exists(other / "card2.mcd"));
    // Import writes at once; export gives the image back.
    Bytes image = formatted();
    image[128] = 0x51;  // a used directory entry
    EXPECT_EQ(memcard_import_raw(0, image.data()), 0);
    Bytes out(MEMCARD_BYTES);
    EXPECT_EQ(memcard_export_raw(0, out.data()), 0);
    EXPECT_EQ(out, image);
    MemcardSummary sum{};
    EXPECT_EQ(memcard_summary_path((other / "card1.mcd").string().c_str(), &sum), 0);
    EXPECT_EQ(sum.exists, 1u);
    EXPECT_EQ(sum.formatted, 1u);
    EXPECT_EQ(sum.used_entries, 1u);
    EXPECT_EQ(sum.used[0], 1);
    EXPECT_EQ(sum.capacity, 15u);
    EXPECT_EQ(sum.size, int64_t(MEMCARD_BYTES));
    EXPECT_GT(sum.modified, 0);
    EXPECT_EQ(memcard_summary_path((dir / "none.mcd").string().c_str(), &sum), 0);
    EXPECT_EQ(sum.exists, 0u);
    EXPECT_EQ(memcard_summary_path("x", nullptr), -1);
    // Formatting a file replaces what it held.
    dir.write("old.mcd", "not a card");
    EXPECT_EQ(memcard_format_file((dir / "old.mcd").string().c_str()), 0);
    EXPECT_EQ(file("old.mcd"), formatted());
    EXPECT_EQ(memcard_format_file((dir / "missing" / "x.mcd").string().c_str()), -1);
}

TEST_F(MemcardFiles, ReplayCardsLiveInMemoryAndThePlayersCardsComeBack) {
    ASSERT_EQ(open_both(), 0);
    Bytes images(2 * MEMCARD_BYTES, 0);
    memcard_format(images.data() + MEMCARD_BYTES);
    images[MEMCARD_BYTES + 5000] = 0x77;
    ASSERT_EQ(memcard_replay_begin(images.data(), 2), 0);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_is_present(1), 1);
    uint8_t b[2];
    EXPECT_EQ(memcard_debug_read_buffer(1, 5000, 1, b), 1u);
    EXPECT_EQ(b[0], 0x77);
    const Bytes data(128, 9);
    EXPECT_EQ(memcard_write_sector(1, 3, data.data()), 0);
    memcard_flush_all();
    EXPECT_EQ(memcard_rebind_dir(dir.path().c_str()), -1) << "refused during a replay";
    memcard_replay_end();
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(file("card2.mcd"), formatted()) << "the player's card is untouched";
    Bytes sector(128);
    memcard_read_sector(1, 3, sector.data());
    EXPECT_EQ(sector, sector_of(formatted(), 3));
    EXPECT_EQ(memcard_replay_begin(images.data(), 4), -1);
}

// The lines of `text` that contain `needle`.
int lines_with(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.substr(at, end - at).find(needle) != std::string::npos) ++n;
        at = end + 1;
    }
    return n;
}

using CardFiles = MemcardFiles;

// A card path that is a symbolic link: the save goes to the file the link leads to (written beside
// it, in its own folder), and the link stays a link. A link to a missing file gets a new card there.
TEST_F(CardFiles, ALinkedCardSavesThroughTheLink) {
    struct Case {
        const char* label;
        const char* link_to;  // the link's text, relative to the cards folder or absolute
        bool target_exists;
    };
    const std::string absolute = (dir / "elsewhere" / "saved.mcd").string();
    const Case cases[] = {
        {"relative link", "../elsewhere/saved.mcd", true},
        {"absolute link", absolute.c_str(), true},
        {"link to a link", "hop.mcd", true},
        {"link to a missing file", "../elsewhere/saved.mcd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir / "cards");
        fs::remove_all(dir / "elsewhere");
        fs::create_directories(dir / "cards");
        fs::create_directories(dir / "elsewhere");
        const fs::path target = dir / "elsewhere" / "saved.mcd";
        Bytes original = formatted();
        original[5000] = 0x77;
        if (c.target_exists) dir.write_bytes("elsewhere/saved.mcd", original);
        if (std::string(c.link_to) == "hop.mcd")
            fs::create_symlink("../elsewhere/saved.mcd", dir / "cards" / "hop.mcd");
        fs::create_symlink(c.link_to, dir / "cards" / "card1.mcd");

        const PsxMemcardSlots slots = {nullptr, 1, nullptr, 0};
        ASSERT_EQ(memcard_init_slots((dir / "cards").c_str(), &slots), 0);
        ASSERT_EQ(memcard_is_present(0), 1);
        const Bytes data(128, 0xC3);
        ASSERT_EQ(memcard_write_sector(0, 300, data.data()), 0);
        memcard_flush(0);
        EXPECT_EQ(memcard_last_flush_result(0), 0);

        EXPECT_TRUE(fs::is_symlink(dir / "cards" / "card1.mcd"));
        EXPECT_EQ(fs::read_symlink(dir / "cards" / "card1.mcd"), fs::path(c.link_to));
        const Bytes saved = bytes_of(read_file(target));
        ASSERT_EQ(saved.size(), MEMCARD_BYTES);
        EXPECT_EQ(sector_of(saved, 300), data);
        if (c.target_exists) {
            EXPECT_EQ(saved[5000], 0x77) << "the card that was there was loaded";
        }
        EXPECT_FALSE(fs::is_symlink(target));
        size_t in_elsewhere = std::distance(fs::directory_iterator(dir / "elsewhere"), {});
        EXPECT_EQ(in_elsewhere, 1u) << "no temporary file is left beside the target";
    }
}

// A card file marked read-only is used read-only: it loads, one line says so, the guest's saves
// fail, and the file keeps its bytes, its mark and its identity (it is never replaced). A payload
// over the limit is kept the same way, said once at start.
TEST_F(CardFiles, AReadOnlyCardIsNeverReplaced) {
    struct Case {
        const char* label;
        uint32_t payload;
        bool mark_read_only;
        const char* told;
        int flush_result;
    };
    const Case cases[] = {
        {"marked read-only", 0, true, "is marked read-only; the card is used read-only", -1},
        {"payload over the limit", MEMCARD_MAX_EXTENSION + 1, false,
         "holds more data after the card image than the 131072 bytes this program keeps; the card is used read-only",
         -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir d;
        Bytes original = formatted();
        original[4000] = 0x42;
        original.resize(MEMCARD_BYTES + c.payload, 0x99);
        const fs::path card = d.write_bytes("card1.mcd", original);
        if (c.mark_read_only)
            fs::permissions(card, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        struct stat before {};
        ASSERT_EQ(stat(card.c_str(), &before), 0);

        const PsxMemcardSlots slots = {nullptr, 1, nullptr, 0};
        testing::internal::CaptureStderr();
        const int failed = memcard_init_slots(d.path().c_str(), &slots);
        const Bytes data(128, 0x11);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(memcard_write_sector(0, 400 + i, data.data()), 0);
            memcard_flush(0);
            EXPECT_EQ(memcard_last_flush_result(0), c.flush_result);
        }
        memcard_flush_all();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(memcard_is_present(0), 1);
        uint8_t sector[128];
        ASSERT_EQ(memcard_read_sector(0, 31, sector), 0);
        EXPECT_EQ(sector[32], 0x42) << "the card's own contents are loaded";
        EXPECT_EQ(lines_with(err, c.told), 1) << err;
        EXPECT_EQ(lines_with(err, "memory card 1"), 1) << err;

        struct stat after {};
        ASSERT_EQ(stat(card.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(bytes_of(read_file(card)), original);
        EXPECT_TRUE(strays(d.path()).empty());
    }
    // A card moved onto a file marked read-only does not replace it either.
    const PsxMemcardSlots slots = {nullptr, 1, nullptr, 0};
    ASSERT_EQ(memcard_init_slots(dir.path().c_str(), &slots), 0);
    const fs::path locked = dir.write("locked.mcd", "the player's own");
    fs::permissions(locked, fs::perms::owner_read);
    testing::internal::CaptureStderr();
    ASSERT_EQ(memcard_rebind_path(0, locked.c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_with(err, "locked.mcd is marked read-only"), 1) << err;
    const Bytes data(128, 0x22);
    ASSERT_EQ(memcard_write_sector(0, 3, data.data()), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), -1);
    EXPECT_EQ(read_file(locked), "the player's own");
}

// Formatting a card file follows the same rules as a save: through a link to where it leads, never
// over a file marked read-only; and a loop of links is written nowhere (the links stay links).
TEST_F(CardFiles, FormattingAndLoopsKeepLinksAndReadOnlyFiles) {
    const fs::path kept = dir.write_bytes("kept/saved.mcd", Bytes(MEMCARD_BYTES, 0x5A));
    const fs::path link = dir / "card1.mcd";
    fs::create_symlink("kept/saved.mcd", link);
    ASSERT_EQ(memcard_format_file(link.c_str()), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(bytes_of(read_file(kept)) == formatted()) << "the file the link leads to is formatted";

    const fs::path locked = dir.write("locked.mcd", "the player's own");
    fs::permissions(locked, fs::perms::owner_read);
    EXPECT_EQ(memcard_format_file(locked.c_str()), -1);
    EXPECT_EQ(read_file(locked), "the player's own");

    fs::create_symlink("loop-b.mcd", dir / "loop-a.mcd");
    fs::create_symlink("loop-a.mcd", dir / "loop-b.mcd");
    ASSERT_EQ(memcard_rebind_path(0, (dir / "loop-a.mcd").c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(memcard_import_raw(0, formatted().data()), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_with(err, "Too many levels of symbolic links"), 1) << err;
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a.mcd"));
    EXPECT_TRUE(fs::is_symlink(dir / "loop-b.mcd"));
}

// The temporary files an interrupted save left beside a card go at the next start (one line says
// how many); other files, whatever their names look like, stay. The interrupted writer is a process
// that has ended (a running one's temporary stays: it may be writing it).
TEST_F(CardFiles, StaleTemporariesAreRemovedAndForeignFilesLeftAlone) {
    dir.write_bytes("card1.mcd", formatted());
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(ended, &status, 0), ended);
    const std::string writer = std::to_string(ended);
    const std::vector<std::string> ours = {"card1.mcd.tmp-" + writer + "-0x55d0c0ffee10-0",
                                           "card1.mcd.tmp-" + writer + "-0x1-15",
                                           "card2.mcd.tmp-" + writer + "-0x7ffc12-3"};
    const std::vector<std::string> foreign = {"card1.mcd.tmp",         "card1.mcd.tmp-",
                                              "card1.mcd.tmp-notours", "card1.mcd.tmp-1-0x1-0.bak",
                                              "card1.mcd.tmp-1-0x1",   "card1.mcd.tmp-a-0x1-0",
                                              "xcard1.mcd.tmp-1-0x1-0", "card3.mcd.tmp-1-0x1-0",
                                              "notes.txt"};
    for (const std::string& name : ours) dir.write(name, "half a save");
    for (const std::string& name : foreign) dir.write(name, "keep");
    fs::create_directory(dir / "card1.mcd.tmp-1-0x2-0");  // a folder is nobody's temporary file

    testing::internal::CaptureStderr();
    EXPECT_EQ(open_both(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    for (const std::string& name : ours) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const std::string& name : foreign) EXPECT_EQ(read_file(dir / name), "keep") << name;
    EXPECT_TRUE(fs::is_directory(dir / "card1.mcd.tmp-1-0x2-0"));
    EXPECT_EQ(lines_with(err, "memory card 1: removed 2 temporary files of an interrupted save"), 1) << err;
    EXPECT_EQ(lines_with(err, "memory card 2: removed 1 temporary file of an interrupted save"), 1) << err;
}

using CardFlushReport = MemcardFiles;

// A guest saving to a full disk fails at every sector: the first failure is told in full, the
// rest are counted (told when the session's cards are flushed), and a later success is told too.
TEST_F(CardFlushReport, AFullDiskGivesOneLineAndACount) {
    const PsxMemcardSlots slots = {nullptr, 1, nullptr, 0};
    ASSERT_EQ(memcard_init_slots(dir.path().c_str(), &slots), 0);
    const Bytes before = file("card1.mcd");
    const Bytes data(128, 0x6D);
    std::string during, at_end, after;
    {
        FileFault full(PLATFORM_FILE_WRITE, ENOSPC, -1);
        testing::internal::CaptureStderr();
        for (uint32_t i = 0; i < 213; ++i) {
            ASSERT_EQ(memcard_write_sector(0, i, data.data()), 0);
            memcard_flush(0);
            ASSERT_EQ(memcard_last_flush_result(0), -1);
        }
        during = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        memcard_flush_all();
        at_end = testing::internal::GetCapturedStderr();
        EXPECT_GT(full.seen(), 213);
    }
    EXPECT_EQ(lines_with(during, "memory card 1"), 1) << during;
    EXPECT_EQ(lines_with(during, "could not write " + (dir / "card1.mcd").string() +
                                     " (No space left on device); the card stays unsaved"), 1) << during;
    EXPECT_EQ(lines_with(at_end, "memory card 1: 213 more writes of " + (dir / "card1.mcd").string() +
                                     " failed (No space left on device)"), 1) << at_end;
    EXPECT_EQ(lines_with(at_end, "memory card"), 1) << at_end;
    EXPECT_EQ(file("card1.mcd"), before);
    EXPECT_TRUE(strays(dir.path()).empty());

    testing::internal::CaptureStderr();
    ASSERT_EQ(memcard_write_sector(0, 500, data.data()), 0);
    memcard_flush(0);
    memcard_flush_all();
    after = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(lines_with(after, "memory card 1: " + (dir / "card1.mcd").string() + " saved again"), 1) << after;
    EXPECT_EQ(lines_with(after, "memory card"), 1) << after;
    const Bytes saved = file("card1.mcd");
    EXPECT_EQ(sector_of(saved, 0), data) << "the whole card is written, the failed sectors included";
    EXPECT_EQ(sector_of(saved, 500), data);
}

// While the failures go on, the count is told at most once a second.
TEST_F(CardFlushReport, TheCountIsToldAtMostOnceASecond) {
    const PsxMemcardSlots slots = {nullptr, 1, nullptr, 0};
    ASSERT_EQ(memcard_init_slots(dir.path().c_str(), &slots), 0);
    const Bytes data(128, 0x2B);
    FileFault full(PLATFORM_FILE_WRITE, ENOSPC, -1);
    auto fail_once = [&] {
        memcard_write_sector(0, 1, data.data());
        memcard_flush(0);
    };
    testing::internal::CaptureStderr();
    fail_once();
    fail_once();
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    fail_once();
    fail_once();
    fail_once();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_with(err, "memory card 1"), 2) << err;
    EXPECT_EQ(lines_with(err, "memory card 1: 2 more writes of "), 1) << err;
}

// A child writing sectors, killed at random moments: the card file is always a whole card from one
// of the child's writes.
TEST_F(MemcardFiles, AWriterKilledAtAnyMomentLeavesAWholeCard) {
    const std::string card = (dir / "card1.mcd").string();
    std::mt19937 rng(std::random_device{}());
    for (int round = 0; round < 6; ++round) {
        // At least the first write (which also opens the card) is over before the kill.
        ASSERT_TRUE(run_writer_killed_at_random(rng, 2, 9, 0, [&](int n) {
            if (n == 0) {
                const PsxMemcardSlots slots = {card.c_str(), 1, nullptr, 0};
                memcard_init_slots(nullptr, &slots);
            }
            const Bytes data(128, uint8_t(n + 1));
            memcard_write_sector(0, 100, data.data());
            memcard_write_sector(0, 900, data.data());
            memcard_flush(0);
            return true;
        })) << "round " << round;

        const Bytes f = bytes_of(read_file(card));
        ASSERT_EQ(f.size(), MEMCARD_BYTES) << "round " << round;
        const Bytes s100 = sector_of(f, 100), s900 = sector_of(f, 900);
        EXPECT_EQ(s100, s900) << "round " << round << ": both sectors come from one write";
        EXPECT_EQ(s100, Bytes(128, s100[0])) << "round " << round;
        EXPECT_EQ(text_of(Bytes(f.begin(), f.begin() + 2)), "MC") << "round " << round;
    }
}

}  // namespace
