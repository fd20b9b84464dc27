// The bus's rare modes: lockstep record and replay, data-shard notes, the overlay flush hook and
// render-pass stores. Recording stand-ins replace the lockstep and data-shard objects at link time.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "runtime/core/data_shards.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/native/overlay_loader.h"
#include "tests/memory/bios_image.h"

namespace {

struct Note {
    std::string fn;
    uint32_t address, width, value;
    bool operator==(const Note&) const = default;
};
std::vector<Note> notes;
// What a replayed load returns. SetUp does not reset it, so a test that uses mode 2 sets it
// itself.
uint32_t replay_value = 0;

}  // namespace

extern "C" {
// The tests use 0 for off, 1 for recording and 2 for replay.
int g_ls_mode = 0;
int g_ls_replay_active = 0;
int g_ls_suppress_record = 0;
// In mode 2 the result ignores `value`; in any other mode it passes `value` through, so recording
// must not change what the load returns.
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value) {
    notes.push_back({"ls_read_hook", address, width, value});
    return g_ls_mode == 2 ? replay_value : value;
}
// Only notes the call and never touches RAM, so whether a store lands is decided by the bus alone.
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value) {
    notes.push_back({"ls_write_hook", address, width, value});
}
void ls_shadow_record_unreplayable(void) { notes.push_back({"ls_shadow_record_unreplayable", 0, 0, 0}); }
// A depth rather than a flag, so suppressed sections can nest.
void ls_suppress_begin(void) { ++g_ls_suppress_record; }
void ls_suppress_end(void) { --g_ls_suppress_record; }
void ls_suppress_reset(void) { g_ls_suppress_record = 0; }
// The overlay dispatcher's shadow comparison asks for the trace too; here it never can begin.
int ls_shadow_record_begin(void) { return 0; }
int ls_shadow_record_end(uint32_t*, int*) { return 0; }
int ls_shadow_replay_begin(void) { return 0; }
int ls_shadow_replay_end(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return 0; }
void ls_shadow_abort(void) {}

int g_ds_recording = 0;
void ds_note_read(uint32_t address, uint32_t width) { notes.push_back({"ds_note_read", address, width, 0}); }
void ds_note_write(uint32_t address, uint32_t width) { notes.push_back({"ds_note_write", address, width, 0}); }
void ds_note_dma_write(uint32_t address, uint32_t width) { notes.push_back({"ds_note_dma_write", address, width, 0}); }
}  // extern "C"

namespace {

int flushes = 0;
void count_flush() { ++flushes; }

class BusModesTest : public ::testing::Test {
protected:
    // The process id in the file name keeps test processes running at the same time from sharing
    // an image. The file is removed straight after memory_init, so nothing later in a test may
    // open it by path.
    void SetUp() override {
        const auto path = std::filesystem::temp_directory_path() / ("vessik_modes_" + std::to_string(::getpid()));
        write_test_bios(path, PSX_BIOS_ROM_SIZE);
        memory_init(path.c_str());
        std::filesystem::remove(path);
        // Cleared after memory_init, so a test sees only the notes of its own accesses.
        notes.clear();
        g_ls_mode = 0;
        g_ls_suppress_record = 0;
        g_ds_recording = 0;
        g_dma_exec_depth = 0;
        flushes = 0;
    }
    // These globals outlive the fixture. The status register pointer matters most: tests aim it at
    // a local variable that is gone once the test body returns.
    void TearDown() override {
        g_ls_mode = 0;
        g_ds_recording = 0;
        g_dma_exec_depth = 0;
        g_psx_render_pass_active = 0;
        g_overlay_flush_pending_cycles = nullptr;
        memory_set_sr_ptr(nullptr);
    }
    // Reads the backing RAM directly, so the check adds no note and cannot be answered by the
    // replay hook. The offset is the address without its segment: 0x80000100 is offset 0x100.
    static uint32_t ram_word(uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, memory_get_ram_ptr() + offset, 4);
        return v;
    }
};

}  // namespace

TEST_F(BusModesTest, LockstepReplayServesAccessesFromTheTrace) {
    // Stored while the mode is still off, so RAM holds a value different from replay_value and the
    // store leaves no note.
    psx_write_word(0x80000100, 0x1111);
    g_ls_mode = 2;
    replay_value = 0xABCD;
    EXPECT_EQ(psx_read_word(0x80000100), 0xABCDu);
    psx_write_half(0x80000100, 0x2222);
    EXPECT_EQ(ram_word(0x100), 0x1111u) << "replayed stores are not applied";
    // The load's note carries 0, not the 0x1111 in RAM: in replay the bus hands the hook no memory
    // value.
    const std::vector<Note> expected = {{"ls_read_hook", 0x80000100, 4, 0}, {"ls_write_hook", 0x80000100, 2, 0x2222}};
    EXPECT_EQ(notes, expected);

    notes.clear();
    // The mode stays 2, yet the load now returns RAM's 0x1111 instead of 0xABCD and the store
    // lands. SetUp of the next test zeroes the depth raised here.
    ls_suppress_begin();  // debug-server accesses bypass the trace
    EXPECT_EQ(psx_read_word(0x80000100), 0x1111u);
    psx_write_word(0x80000100, 0x3333);
    EXPECT_EQ(ram_word(0x100), 0x3333u);
    EXPECT_TRUE(notes.empty());
}

TEST_F(BusModesTest, LockstepRecordTracesGuestAccessesButNotDma) {
    g_ls_mode = 1;
    psx_write_word(0x80000200, 0x5555);
    EXPECT_EQ(psx_read_byte(0x80000201), 0x55u);
    EXPECT_EQ(ram_word(0x200), 0x5555u);
    // The word 0x00005555 lies in memory as 55 55 00 00, so the byte at offset 0x201 is 0x55. The
    // notes keep program order, store first.
    const std::vector<Note> expected = {{"ls_write_hook", 0x80000200, 4, 0x5555}, {"ls_read_hook", 0x80000201, 1, 0x55}};
    EXPECT_EQ(notes, expected);

    notes.clear();
    // A nonzero depth marks the accesses that follow as DMA, while recording stays on.
    g_dma_exec_depth = 1;
    psx_write_word(0x80000200, 1);
    psx_read_word(0x80000200);
    EXPECT_TRUE(notes.empty());
}

TEST_F(BusModesTest, IsolatedStoreMakesTheRecordedRunUnreplayable) {
    // Bit 16 of the status register isolates the cache, so the store must not reach RAM.
    uint32_t sr = 1u << 16;
    memory_set_sr_ptr(&sr);
    g_ls_mode = 1;
    psx_write_word(0x80000300, 9);
    // An assertion that stops the test, because the next line indexes notes[1].
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].fn, "ls_shadow_record_unreplayable");
    EXPECT_EQ(ram_word(0x300), 0u);
}

TEST_F(BusModesTest, DataShardRecordingNotesLoadsAndStores) {
    g_ds_recording = 1;
    psx_read_half(0x80000400);
    psx_write_byte(0x80000401, 1);
    g_dma_exec_depth = 1;
    psx_write_word(0x80000404, 2);
    psx_read_word(0x80000404);  // DMA reads are not inputs of a shard
    // Three notes for four accesses: the DMA store has a hook of its own and the DMA load leaves
    // nothing.
    const std::vector<Note> expected = {
        {"ds_note_read", 0x80000400, 2, 0}, {"ds_note_write", 0x80000401, 1, 0}, {"ds_note_dma_write", 0x80000404, 4, 0}};
    EXPECT_EQ(notes, expected);
}

TEST_F(BusModesTest, OverlayFlushHookRunsBeforeEveryStore) {
    g_overlay_flush_pending_cycles = count_flush;
    psx_write_word(0x80000000, 1);
    psx_write_half(0x1F801070, 0);
    psx_host_write_byte(0x80000000, 2);
    psx_read_word(0x80000000);
    // One flush each for the RAM store, the I/O store and the host store; the load adds none.
    EXPECT_EQ(flushes, 3);
}

TEST_F(BusModesTest, RenderPassStoresGoThroughThePassAndCountDrops) {
    g_psx_render_pass_active = 1;
    // The drop counters are not reset between tests, so the checks below compare differences.
    const uint64_t timers_drops = g_render_pass_dropped_writes[2];
    const uint64_t kseg2_drops = g_render_pass_dropped_writes[5];
    psx_write_word(0x80000500, 0x77);
    EXPECT_EQ(ram_word(0x500), 0x77u) << "the pass's store routine applied it";
    psx_write_word(0x1F801100, 1);
    psx_write_word(0xFFFE0130, 0x804);
    EXPECT_EQ(g_render_pass_dropped_writes[2] - timers_drops, 1u);
    EXPECT_EQ(g_render_pass_dropped_writes[5] - kseg2_drops, 1u);
    EXPECT_NE(cache_ctrl, 0x804u);

    uint32_t sr = 1u << 16;  // isolated: the bus does the scratchpad side, the pass writes nothing
    memory_set_sr_ptr(&sr);
    cache_ctrl = 0x80;
    g_ls_mode = 1;  // a pass's stores are not part of a recorded run
    notes.clear();
    psx_write_word(0x80000504, 0x99);
    EXPECT_TRUE(notes.empty());
    g_ls_mode = 0;
    EXPECT_EQ(ram_word(0x504), 0u);
    // The scratchpad is 1 KiB, so the isolated store's offset 0x504 wraps to 0x504 - 0x400 =
    // 0x104.
    EXPECT_EQ(psx_read_word(0x1F800104), 0x99u);
    // TearDown does not restore cache_ctrl, so the test does.
    cache_ctrl = 0;
}

// The loads' I/O entries (which generated code's I/O loads reach) keep every mode of the loads:
// lockstep replay and recording and data-shard recording see the same accesses and give the same
// values, from each address form of an I/O register.
TEST_F(BusModesTest, IoEntriesKeepTheModesOfTheLoads) {
    psx_write_word(0x1F801074, 0x0000055A);  // I_MASK, something to read back
    struct Mode {
        const char* what;
        int ls_mode, ds_recording;
    };
    const Mode modes[] = {{"lockstep replay", 2, 0}, {"lockstep recording", 1, 0}, {"data-shard recording", 0, 1}};
    using Load = uint32_t (*)(uint32_t);
    // The lambdas widen the byte and halfword results, giving all three loads one pointer type.
    // Index w stands for a width of 1 << w bytes, in both tables.
    const Load bus[3] = {[](uint32_t a) -> uint32_t { return psx_read_byte(a); },
                         [](uint32_t a) -> uint32_t { return psx_read_half(a); }, psx_read_word};
    const Load io[3] = {[](uint32_t a) -> uint32_t { return psx_read_io_byte(a); },
                        [](uint32_t a) -> uint32_t { return psx_read_io_half(a); }, psx_read_io_word};
    replay_value = 0xA5A5A5A5;
    for (const Mode& m : modes)
        for (const uint32_t a : {0xBF801074u, 0x9F801074u, 0x1F801074u})
            for (int w = 0; w < 3; ++w) {
                SCOPED_TRACE(testing::Message() << m.what << " width " << (1 << w) << " 0x" << std::hex << a);
                g_ls_mode = m.ls_mode;
                g_ds_recording = m.ds_recording;
                notes.clear();
                const uint32_t want = bus[w](a);
                // The bus load is the reference: its notes are copied before the I/O entry runs
                // with an empty list.
                const std::vector<Note> seen = notes;
                notes.clear();
                EXPECT_EQ(io[w](a), want);
                EXPECT_EQ(notes, seen);
                // Without this, two empty lists would compare equal and the check would pass with
                // the mode never reached.
                EXPECT_EQ(seen.size(), 1u) << "the mode saw the load";
            }
}
