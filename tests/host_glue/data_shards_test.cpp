// Data shards over the real bus and clock: a "routine" is the test itself making guest accesses
// between psx_datashard_enter and psx_datashard_ret. Files go to a temporary cache folder.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/data_shards.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "tests/memory/bios_image.h"
#include "tests/support/test_files.h"
#include "vessik_byte_order.h"

namespace fs = std::filesystem;

namespace {

// One numeric field of the statistics fragment.
unsigned long long stat(const char* name) {
    char buf[1024];
    ds_stats_json(buf, sizeof buf);
    const std::string text(buf);
    const std::string key = std::string("\"") + name + "\":";
    const size_t at = text.find(key);
    if (at == std::string::npos) return ~0ull;
    return std::strtoull(text.c_str() + at + key.size() + (text[at + key.size()] == '"' ? 1 : 0), nullptr, 0);
}

void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

constexpr uint32_t kSrc = 0x80010000;  // input buffer
constexpr uint32_t kDst = 0x80020000;  // output buffer
constexpr uint32_t kSp = 0x801FFF00;
constexpr uint32_t kRa = 0x80030010;

class DataShards : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("vessik_ds_" + std::to_string(getpid()));
        fs::remove_all(root);
        const fs::path bios = root / "bios.bin";
        fs::create_directories(root);
        write_test_bios(bios, PSX_BIOS_ROM_SIZE);
        memory_init(bios.c_str());
        psx_cycles_reset_for_boot();
        ds_init(root.c_str(), "WHIRL");
        ds_set_enabled(1);
    }
    static void TearDownTestSuite() {
        ds_set_enabled(0);
        fs::remove_all(root);
    }
    void SetUp() override {
        ctx = CPUState{};
        ctx.gpr[29] = kSp;
        ctx.gpr[31] = kRa;
        ctx.gpr[4] = kSrc;
        ctx.gpr[5] = kDst;
        ctx.gpr[6] = 16;
    }
    static fs::path folder() { return root / "WHIRL" / "datashards"; }
    static fs::path file_of(uint32_t key) {
        for (const auto& e : fs::directory_iterator(folder())) {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "%08X_", key);
            if (e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == ".dss") return e.path();
        }
        return {};
    }
    // The routine: copies 16 bytes doubled from src to dst, reads one byte after writing it, sets
    // return registers, takes `cycles` guest cycles.
    void run_body(uint32_t cycles) {
        for (uint32_t i = 0; i < 16; ++i) psx_write_byte(kDst + i, uint8_t(psx_read_byte(kSrc + i) * 2));
        (void)psx_read_byte(kDst + 3);  // written first: not an input
        psx_write_word(0x1F800010, 0xFEEDFACE);  // scratchpad output
        ctx.gpr[2] = 0x1234;
        ctx.gpr[25] = 0x77;
        ctx.hi = 5;
        ctx.lo = 6;
        psx_advance_cycles(cycles);
    }
    static void fill_source(uint8_t seed) {
        for (uint32_t i = 0; i < 16; ++i) psx_host_write_byte(kSrc + i, uint8_t(seed + i));
    }
    static void clear_outputs() {
        for (uint32_t i = 0; i < 16; ++i) psx_host_write_byte(kDst + i, 0);
        psx_host_write_word(0x1F800010, 0);
    }
    void record(uint32_t key, uint32_t cycles) {
        ASSERT_EQ(psx_datashard_enter(&ctx, key), 0);
        ASSERT_EQ(g_ds_recording, 1);
        run_body(cycles);
        psx_datashard_ret(&ctx);
        ASSERT_EQ(g_ds_recording, 0);
    }
    void expect_replayed_outputs(uint8_t seed) {
        for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(psx_read_byte(kDst + i), uint8_t((seed + i) * 2)) << i;
        EXPECT_EQ(psx_read_word(0x1F800010), 0xFEEDFACEu);
        EXPECT_EQ(ctx.gpr[2], 0x1234u);
        EXPECT_EQ(ctx.gpr[25], 0x77u);
        EXPECT_EQ(ctx.hi, 5u);
        EXPECT_EQ(ctx.lo, 6u);
        EXPECT_EQ(ctx.next_pc, kRa);
    }
    // Copies the recorded file of `from` under the key `to`, changed by `edit`.
    template <typename Edit> void clone_file(uint32_t from, uint32_t to, Edit edit) {
        std::vector<uint8_t> bytes = read_bytes(file_of(from));
        ASSERT_GE(bytes.size(), 124u);
        vessik_put_le32(&bytes[4], to);
        edit(bytes);
        std::string name = file_of(from).filename().string();
        char head[10];
        std::snprintf(head, sizeof head, "%08X", to);
        name.replace(0, 8, head);
        write_file(folder() / name, bytes);
    }

    // A process keeps every shard it recorded or loaded, so a test that records runs in a fresh
    // one (threadsafe style re-executes the binary), which removes its own cache folder at the end.
    template <typename Body> void in_fresh_process(Body body) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                body();
                const int code = HasFailure() ? 1 : 0;
                std::error_code ec;
                fs::remove_all(root, ec);
                std::_Exit(code);
            },
            ::testing::ExitedWithCode(0), "");
    }

    static fs::path root;
    CPUState ctx{};
};
fs::path DataShards::root;

TEST_F(DataShards, RecordsThenReplaysFromMemoryAndFile) {
    in_fresh_process([&] {
        fill_source(10);
        const uint64_t before = psx_get_cycle_count();
        record(0x80040000, 5000);
        EXPECT_EQ(psx_get_cycle_count() - before, 5000u);
        const fs::path file = file_of(0x80040000);
        ASSERT_FALSE(file.empty());
        // Layout: 16 input bytes in one span; outputs: 16 bytes and 4 scratchpad bytes in two spans.
        const std::vector<uint8_t> bytes = read_bytes(file);
        ASSERT_EQ(bytes.size(), 124u + 8 + 16 + 2 * 8 + 20);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "PDS1");
        EXPECT_EQ(bytes[8] | bytes[9] << 8, 5000);
        EXPECT_EQ(bytes[16], 1);   // read spans
        EXPECT_EQ(bytes[20], 2);   // write spans
        EXPECT_EQ(bytes[24], 16);  // input bytes
        EXPECT_EQ(bytes[28], 20);  // output bytes

        clear_outputs();
        ctx.gpr[2] = ctx.gpr[25] = ctx.hi = ctx.lo = 0;
        const unsigned long long replays = stat("replays");
        const uint64_t clock = psx_get_cycle_count();
        // Nothing is pending, so each check takes the fast path and counts one fast maintenance turn.
        const uint32_t checks = psx_interrupt_fast_maintenance();
        ASSERT_EQ(psx_datashard_enter(&ctx, 0x80040000), 1);
        // 5000 cycles are charged as 0x800 + 0x800 + 0x388, with an interrupt check after each chunk.
        EXPECT_EQ(psx_interrupt_fast_maintenance() - checks, 3u);
        EXPECT_EQ(g_ds_recording, 0);
        expect_replayed_outputs(10);
        EXPECT_EQ(psx_get_cycle_count() - clock, 5000u);
        EXPECT_EQ(stat("replays"), replays + 1);
        EXPECT_EQ(stat("bytes_replayed") >= 20, true);

        // The same file under a key this process has not seen: loaded from disk and replayed.
        clone_file(0x80040000, 0x80040100, [](std::vector<uint8_t>&) {});
        clear_outputs();
        ctx.next_pc = 0;
        ASSERT_EQ(psx_datashard_enter(&ctx, 0x80040100), 1);
        expect_replayed_outputs(10);
    });
}

TEST_F(DataShards, ChangedInputOrArgumentsRecordAnew) {
    in_fresh_process([&] {
        fill_source(40);
        record(0x80041000, 100);
        fill_source(40);
        psx_host_write_byte(kSrc + 7, 0xEE);  // one input byte differs
        const unsigned long long mismatches = stat("verify_fail");
        ASSERT_EQ(psx_datashard_enter(&ctx, 0x80041000), 0);
        EXPECT_EQ(stat("verify_fail"), mismatches + 1);
        EXPECT_EQ(g_ds_recording, 1);  // armed a new recording instead
        run_body(100);
        psx_datashard_ret(&ctx);

        ctx.gpr[6] = 17;  // other arguments: no shard is even compared
        ASSERT_EQ(psx_datashard_enter(&ctx, 0x80041000), 0);
        EXPECT_EQ(stat("verify_fail"), mismatches + 1);
        run_body(100);
        psx_datashard_ret(&ctx);
    });
}

TEST_F(DataShards, PoisonedRecordingsAreDropped) {
    struct Case {
        const char* counter;
        void (*during)(CPUState& ctx);
    };
    const Case cases[] = {
        {"poison_mmio", [](CPUState&) { (void)psx_read_byte(0x1F801800); }},  // a CD-ROM register
        {"poison_dma", [](CPUState&) { ds_note_dma_write(0x80020000, 4); }},
        {"poison_thread", [](CPUState&) { ds_note_thread_switch(0x100, 0x1C0); }},
        {"poison_stale", [](CPUState& c) { EXPECT_EQ(psx_datashard_enter(&c, 0x80042000), 0); }},  // re-entry
    };
    for (const Case& c : cases) {
        fill_source(70);
        const unsigned long long poisoned = stat(c.counter), shards = stat("shards");
        ASSERT_EQ(psx_datashard_enter(&ctx, 0x80042000), 0);
        c.during(ctx);
        run_body(10);
        psx_datashard_ret(&ctx);
        EXPECT_EQ(g_ds_recording, 0) << c.counter;
        EXPECT_EQ(stat(c.counter), poisoned + 1) << c.counter;
        EXPECT_EQ(stat("shards"), shards) << c.counter;
        EXPECT_EQ(stat("last_poison_key"), 0x80042000u) << c.counter;
    }
    EXPECT_TRUE(file_of(0x80042000).empty());
}

TEST_F(DataShards, OnlyTheMatchingReturnEndsTheRecording) {
    in_fresh_process([&] {
        fill_source(90);
        ASSERT_EQ(psx_datashard_enter(&ctx, 0x80043000), 0);
        // A nested routine: another key from the same context neither replays nor disturbs the recording.
        EXPECT_EQ(psx_datashard_enter(&ctx, 0x80043100), 0);
        // A recursive call returns to the same ra from a deeper stack: not the end.
        ctx.gpr[29] = kSp - 0x20;
        psx_datashard_ret(&ctx);
        EXPECT_EQ(g_ds_recording, 1);
        ctx.gpr[29] = kSp;
        CPUState other = ctx;
        psx_datashard_ret(&other);  // another context
        EXPECT_EQ(g_ds_recording, 1);
        run_body(10);
        psx_datashard_ret(&ctx);
        EXPECT_EQ(g_ds_recording, 0);
        EXPECT_FALSE(file_of(0x80043000).empty());
    });
}

TEST_F(DataShards, CorruptedFilesAreRefusedWithAMessage) {
    in_fresh_process([&] {
        fill_source(120);
        record(0x80044000, 64);
        struct Case {
            uint32_t key;
            void (*edit)(std::vector<uint8_t>&);
            const char* reason;
        };
        const Case cases[] = {
            {0x80044100, [](std::vector<uint8_t>& b) { b[124 + 8 + 3] ^= 0x40; }, "checksum"},  // an input byte
            {0x80044200, [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }, "length"},
            {0x80044300, [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "magic"},
            {0x80044400, [](std::vector<uint8_t>& b) { vessik_put_le32(&b[124], 0x7FFFFFF0); }, "read spans"},  // outside memory
            {0x80044500, [](std::vector<uint8_t>& b) { vessik_put_le32(&b[20], 0xFFFFFFFF); }, "counts"},
            {0x80044600, [](std::vector<uint8_t>& b) { b.resize(60); }, "header"},
        };
        for (const Case& c : cases) {
            clone_file(0x80044000, c.key, c.edit);
            clear_outputs();
            fill_source(120);
            testing::internal::CaptureStderr();
            const int replayed = psx_datashard_enter(&ctx, c.key);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(replayed, 0) << c.reason;
            EXPECT_NE(err.find("vessik: data shard "), std::string::npos) << c.reason;
            EXPECT_NE(err.find(c.reason), std::string::npos) << err;
            EXPECT_EQ(psx_read_word(0x1F800010), 0u) << c.reason;  // nothing was written
            psx_datashard_ret(&ctx);                               // end the recording it armed instead
        }
    });
}

TEST_F(DataShards, OffDoesNothing) {
    ds_set_enabled(0);
    const unsigned long long enters = stat("enters");
    EXPECT_EQ(psx_datashard_enter(&ctx, 0x80040000), 0);
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_EQ(stat("enters"), enters);
    EXPECT_EQ(stat("enabled"), 0u);
    ds_set_enabled(1);
}

}  // namespace
