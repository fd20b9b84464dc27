// The capture store's records and settings, and the snapshot file: the byte-exact golden file of a
// small RAM fixture, and a guest program run by the interpreter, captured after a DMA.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_preserve.h"
#include "tests/guest/guest_machine.h"
#include "tests/overlay_capture/capture_fixture.h"

namespace {

using namespace capture_test;
using nlohmann::json;

// Checks what the overlay capture keeps in memory and what it writes to disk. The store tests
// plant execution and dispatch marks, then look at page selection, at the copies a snapshot takes
// and at the paths and ids that come from the settings. The file tests plant or run evidence,
// write the snapshot once capture is active, and read it back from latest(). RAM, the evidence
// maps, the region floor and the configured paths are shared globals, so a test has to set or
// clear what it depends on before it acts.
class OverlayCaptureStore : public CaptureTest {};
class OverlayCaptureFile : public CaptureTest {};

TEST_F(OverlayCaptureStore, ExecutedPagesLookAtTheirRangeAndOneNeighbourEachSide) {
    clear_evidence();
    for (uint32_t page : {0u, 5u, 7u, 9u, 511u}) mark_executed(page * 4096 + 8);
    struct Case {
        uint32_t first, end;
        int widen;
        std::set<uint32_t> pages;
    } cases[] = {
        {6 * 4096, 9 * 4096, 0, {7}},
        {6 * 4096, 9 * 4096, 1, {5, 7, 9}},
        {0, 4096, 1, {0}},                          // no page before the first
        {511 * 4096, 0xFFFFFFFF, 1, {511}},         // the end is clipped to RAM, no page after the last
        {8 * 4096, 8 * 4096, 1, {}},                // an empty range looks at nothing
        {0x300000, 0x400000, 1, {}},                // beyond RAM
    };
    for (const Case& c : cases) {
        uint32_t pages[16];
        // The output starts with every bit set, so a bit the function leaves untouched shows up as
        // an unexpected page. Sixteen words of 32 bits cover the 512 pages of 4096 bytes in 2 MB.
        std::memset(pages, 0xFF, sizeof pages);
        capture_executed_pages(pages, 16, g_dirty_ram_exec_pc_bitmap, c.first, c.end, c.widen);
        std::set<uint32_t> got;
        for (uint32_t p = 0; p < 512; ++p)
            if ((pages[p >> 5] >> (p & 31)) & 1) got.insert(p);
        EXPECT_EQ(got, c.pages) << std::hex << c.first << "-" << c.end << " widen " << c.widen;
    }
}

TEST_F(OverlayCaptureStore, SnapshotCopiesRamAndMapsAndTakesTheNextSequence) {
    memory_get_ram_ptr()[0x12345] = 0xAB;
    mark_executed(0x12000);
    mark_dispatched(0x12004, 2);
    CaptureSnapshot* a = capture_snapshot_create(0x12000, 0x13000);
    ASSERT_NE(a, nullptr);
    memory_get_ram_ptr()[0x12345] = 0;
    clear_evidence();
    EXPECT_EQ(a->ram[0x12345], 0xAB);
    // A map word covers 32 instructions, or 128 bytes, hence the shift by 7. 0x12000 is the first
    // instruction of its word and gives bit 0 (value 1); 0x12004 is the second and gives bit 1
    // (value 2).
    EXPECT_EQ(a->exec_pcs[0x12000 >> 7], 1u);
    EXPECT_EQ(a->dispatch_pcs[0x12004 >> 7], 2u);
    // A dispatch mark is held in the joint map and in a map per segment. The segment maps lie end
    // to end, kCaptureMapWords words each, so segment 2 starts at twice that.
    EXPECT_EQ(a->dispatch_segs[2 * kCaptureMapWords + (0x12004 >> 7)], 2u);
    EXPECT_EQ(a->word_count, dirty_ram_get_bitmap_word_count());
    EXPECT_EQ(a->exec_pages[0], 1u << 0x12);
    EXPECT_EQ(a->signature, 0u);
    CaptureSnapshot* b = capture_snapshot_create(0, g_psx_ram_size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->sequence, a->sequence + 1);
    EXPECT_EQ(b->exec_pages[0], 0u) << "taken after the maps were cleared";
    capture_snapshot_free(a);
    capture_snapshot_free(b);
}

TEST_F(OverlayCaptureStore, PathsOverTheLimitAreRefused) {
    // The one taken off is the separator that operator/ puts in, so the whole path comes to 767
    // characters; one more makes the 768 of the message below.
    const std::string at_limit = (dir / std::string(767 - dir.path().string().size() - 1, 'p')).string();
    ASSERT_EQ(at_limit.size(), 767u);
    EXPECT_EQ(overlay_capture_set_path(at_limit.c_str()), 1);
    EXPECT_EQ(overlay_capture_path(), at_limit);
    testing::internal::CaptureStderr();
    EXPECT_EQ(overlay_capture_set_path((at_limit + "q").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vessik: overlay capture path is too long (768 bytes)\n");
    EXPECT_EQ(overlay_capture_path(), at_limit) << "a refused path changes nothing";
    EXPECT_EQ(overlay_capture_set_path(nullptr), 1);
    EXPECT_STREQ(overlay_capture_path(), "overlay_captures.json");
    overlay_capture_set_out_dir(dir.path().c_str());
    EXPECT_EQ(overlay_capture_path(), (dir / "overlay_captures.json").string());
    EXPECT_EQ(preserve_writer_running(), 1) << "a store path starts the preserve writer";
}

TEST_F(OverlayCaptureStore, HistorySettingsNameTheGameTheSessionAndTheAddendum) {
    struct Case {
        const char* latest;
        const char* game;
        const char* game_id;
        const char* addendum;
    } cases[] = {
        {"/data/caps/overlay_captures.json", "SLUS-012_34", "SLUS-012_34", "/data/caps/overlay_captures.addendum.jsonl"},
        {"C:\\caps\\latest.json", "AB C/\xC3\xA9!", "AB_C____", "C:\\caps/overlay_captures.addendum.jsonl"},
        {"latest.json", nullptr, "UNKNOWN", "./overlay_captures.addendum.jsonl"},
        {"latest.json", "", "UNKNOWN", "./overlay_captures.addendum.jsonl"},
    };
    for (const Case& c : cases) {
        // The path is set first because the addendum's folder comes from it: either kind of slash
        // ends the folder, a forward slash joins the fixed name to it, and a bare name gives "./".
        // The id is replaced byte by byte, so the two bytes of the accented letter become two
        // underscores.
        overlay_capture_set_path(c.latest);
        testing::internal::CaptureStdout();
        overlay_capture_configure_history(1, nullptr, c.game);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("vessik: durable overlay capture history enabled (") + c.addendum + ")\n");
        EXPECT_STREQ(overlay_capture_game_id(), c.game_id);
        EXPECT_STREQ(overlay_capture_addendum_path(), c.addendum);
    }
    const std::string long_id(80, 'x');
    overlay_capture_configure_history(0, nullptr, long_id.c_str());
    EXPECT_EQ(overlay_capture_game_id(), std::string(63, 'x'));
    EXPECT_TRUE(std::regex_match(overlay_capture_session_id(), std::regex(R"(\d{8}T\d{6}Z-p\d+)")))
        << overlay_capture_session_id();
    testing::internal::CaptureStdout();
    // The path is still latest.json from the last case, so the addendum stays in "./"; the folder
    // given here does not move it.
    overlay_capture_configure_history(1, "/keep/here", "G");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vessik: durable overlay capture history enabled (./overlay_captures.addendum.jsonl; immutable "
              "dir=/keep/here)\n");
}

// The RAM fixture of golden_snapshot.json: a byte pattern over all of RAM, executed words in pages
// 15 and 16 (either side of page 16), 31 and 32 (either side of the overlay floor at 0x20000) and
// 511 (the end of RAM: no guard bytes), dispatch entries in three segments, one without execution.
void plant_golden_fixture() {
    uint8_t* ram = memory_get_ram_ptr();
    // The shifted term keeps the pattern from repeating in each 256-byte block: offset 0 holds 0,
    // offset 0x100 holds 1. Neighbouring pages differ by 16 in each byte, so data taken from the
    // page next door cannot match.
    for (uint32_t i = 0; i < g_psx_ram_size; ++i) ram[i] = uint8_t(i * 131 + (i >> 8));
    for (uint32_t a : {0xFFF8u, 0x10000u, 0x10004u, 0x1F000u, 0x20000u, 0x1FFFFCu}) mark_executed(a);
    mark_dispatched(0x10000, 1);
    mark_dispatched(0x10008, 1);
    mark_dispatched(0x20008, 0);
    mark_dispatched(0x20008, 2);
    mark_dispatched(0x1FF000, 1);
    g_overlay_region_floor = 0x20000;
}

TEST_F(OverlayCaptureFile, GoldenSnapshotIsByteExact) {
    ASSERT_EQ(g_psx_ram_size, 0x200000u);
    activate();
    plant_golden_fixture();
    overlay_capture_write_json();
    const std::string text = read_file(latest());
    const std::string golden = read_file(OVERLAY_CAPTURE_GOLDEN);
    // An empty golden text would equal an empty snapshot and let the comparison pass.
    ASSERT_FALSE(golden.empty());
    EXPECT_TRUE(text == golden) << "the snapshot differs from " << OVERLAY_CAPTURE_GOLDEN;

    const json regions = json::parse(text);
    ASSERT_EQ(regions.size(), 5u);
    for (const json& r : regions) {
        // The mask drops the segment bits to leave a RAM offset: 0x80010000 becomes 0x10000.
        const uint32_t start = uint32_t(std::stoul(r["load_addr"].get<std::string>(), nullptr, 16)) & 0x7FFFFF;
        const std::vector<uint8_t> bytes = base64_decode(r["bytes_b64"].get<std::string>());
        ASSERT_EQ(bytes.size(), r["size"].get<size_t>());
        EXPECT_EQ(std::memcmp(bytes.data(), memory_get_ram_ptr() + start, bytes.size()), 0) << std::hex << start;
        EXPECT_EQ(r["seeds"], r["dispatch_entry_pcs"]);
        EXPECT_TRUE(r["function_entry_pcs"].empty());
    }
    EXPECT_EQ(regions[4]["guard_bytes"], 0);
    // The history entry is named after a hash of its text, and this single write leaves exactly
    // one entry.
    EXPECT_EQ(history_files(), std::vector<std::string>{hex16(fnv64(golden)) + ".json"});
}

TEST_F(OverlayCaptureFile, NothingIsWrittenBeforeCaptureIsActiveAndAnEmptyStoreIsAnEmptyList) {
    plant_golden_fixture();
    overlay_capture_set_enabled(1);
    overlay_capture_write_json();
    EXPECT_FALSE(std::filesystem::exists(latest()));
    activate();
    clear_evidence();
    overlay_capture_write_json();
    EXPECT_EQ(read_file(latest()), "[\n\n]\n");
}

// The guest program runs in the interpreter; the snapshot lists exactly its executed words (all of
// the start-up code, and the program's words but those its branches skip, which it reports) and
// holds its image at its load address.
TEST_F(OverlayCaptureFile, GuestProgramListsWhatTheInterpreterRan) {
    guest_test::GuestMachine m;
    clear_evidence();
    // The program loads where the overlay region begins: the game's start keeps it interpreted.
    g_overlay_region_floor = 0x10000;
    ASSERT_TRUE(m.load_file(GUEST_CAPTURE_TRACE_BIN));
    overlay_capture_set_enabled(1);
    fntrace_set_game_range(guest_test::kGuestLoadAddress);
    const uint32_t table = m.run(guest_test::kGuestLoadAddress, 0);
    ASSERT_EQ(fntrace_is_game_started(), 1) << "the first dispatch at the entry marks the game's start";
    const uint32_t note = 0x00C0FFEE;
    // The notice comes after the game's start and before the write, which leaves nothing behind
    // until capture is active.
    overlay_capture_on_dma(0x100000, 4, &note);
    ASSERT_EQ(overlay_capture_is_active(), 1);
    overlay_capture_write_json();

    // The program's table: the start-up code's bounds, then the executed ranges [from, to) of its own.
    std::set<uint32_t> expected;
    const uint32_t ranges = m.read_word(table);
    // The count includes the start-up pair, so 2 or more means that the program reported a range
    // of its own; the upper bound stops a garbage count from driving the loop.
    ASSERT_GT(ranges, 1u);
    ASSERT_LT(ranges, 16u);
    // Range i has its start at table + 4 + 8 * i and its end 4 bytes further on: range 1 is at
    // offsets 12 and 16.
    for (uint32_t i = 0; i < ranges; ++i)
        for (uint32_t a = m.read_word(table + 4 + 8 * i); a < m.read_word(table + 8 + 8 * i); a += 4) expected.insert(a);

    const json regions = json::parse(read_file(latest()));
    std::set<uint32_t> listed;
    bool image_checked = false;
    const std::vector<uint8_t> image = read_bytes(GUEST_CAPTURE_TRACE_BIN);
    for (const json& r : regions) {
        for (const json& pc : r["executed_pcs"]) listed.insert(uint32_t(std::stoul(pc.get<std::string>(), nullptr, 16)));
        if (r["load_addr"] != "0x80010000") continue;
        const std::vector<uint8_t> bytes = base64_decode(r["bytes_b64"].get<std::string>());
        // The guard bytes at the region's end are left out, and image and region may differ in
        // length, so only the shared part is compared. The check that follows keeps a nearly empty
        // overlap from passing.
        const size_t code = std::min(image.size(), bytes.size() - r["guard_bytes"].get<size_t>());
        ASSERT_GT(code, 256u);
        EXPECT_EQ(std::memcmp(bytes.data(), image.data(), code), 0);
        image_checked = true;
    }
    // Without this, a snapshot with no region at the load address would skip the image comparison
    // unnoticed.
    EXPECT_TRUE(image_checked);
    EXPECT_EQ(listed, expected);
}

}  // namespace
