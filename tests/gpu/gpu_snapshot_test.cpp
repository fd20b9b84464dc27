// The GPU register blob: its layout, its refusals, the co-simulation dump and the render-pass
// checkpoint.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/gpu_snapshot.h"
#include "tests/gpu/gpu_core_fixture.h"

namespace gpu_test {
namespace {

using GpuSnapshot = GpuCore;

// Offsets are in bytes and unchecked: off + 4 must lie within the blob. The copy avoids any
// alignment requirement.
uint32_t word_at(const std::vector<uint8_t>& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
void put_word(std::vector<uint8_t>& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }
void put_half(std::vector<uint8_t>& b, size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); }

// Also checks that the writer reports the full size as written.
std::vector<uint8_t> blob() {
    std::vector<uint8_t> b(gpu_snapshot_bytes());
    EXPECT_EQ(gpu_snapshot_write(b.data(), uint32_t(b.size())), b.size());
    return b;
}

TEST_F(GpuSnapshot, LayoutOfTheBlob) {
    // ASSERT, because the offsets below are fixed and the last word read, 296 + 60, ends exactly
    // at byte 360.
    ASSERT_EQ(gpu_snapshot_bytes(), 360u);
    // 0x7F8 is -8 in 11 bits, stored sign-extended as 0xFFFFFFF8.
    gp0({0xE5000000 | (0x7F8 & 0x7FF) | (3 << 11), 0xE3000000 | 17});
    g_gpu.s_d24_present_hold = 3;
    g_gpu.s_d24_present_skip = 1;
    g_gpu.s_d24_rows[0] = 1;
    // The 512 row flags pack into 16 words: row 511 is word 511 / 32 = 15, byte offset 60, bit 31.
    g_gpu.s_d24_rows[511] = 1;
    g_gpu.gpuread_data_last = 0xCAFE;
    // Must come before the command word, which takes this address as its source.
    gpu_set_gp0_source(0x80012340);
    // A flat triangle needs four words, so a single one leaves the GPU collecting.
    gp0({0x20000000});  // collecting, source noted
    const std::vector<uint8_t> b = blob();
    EXPECT_EQ(word_at(b, 48), 17u) << "draw_area_left";
    EXPECT_EQ(word_at(b, 64), 0xFFFFFFF8u) << "draw_offset_x";
    EXPECT_EQ(word_at(b, 68), 3u);
    EXPECT_EQ(word_at(b, 140), 1u) << "gp0_state";
    EXPECT_EQ(word_at(b, 144), 0x20000000u) << "gp0_cmd_buf[0]";
    EXPECT_EQ(word_at(b, 220), 0x80012340u) << "gp0_cmd_source_addr";
    // Hold sits in the low byte, skip is 0x100 and the mark is 0x200: 3 + 0x100 + 0x200.
    EXPECT_EQ(word_at(b, 280), 0x303u) << "present word: hold 3, skip, mark";
    EXPECT_EQ(word_at(b, 288), 0xCAFEu);
    EXPECT_EQ(word_at(b, 296), 0x00000001u) << "row 0";
    EXPECT_EQ(word_at(b, 296 + 60), 0x80000000u) << "row 511";
}

TEST_F(GpuSnapshot, ReadsBackAndDecodesThePresentWord) {
    struct Case {
        uint32_t word;
        int hold, skip;
    };
    // With the mark 0x200, bit 8 alone decides the skip: 0x205 gives 0. Without it a nonzero hold
    // also counts: 0x005 gives 1. The last row carries the mark because the blob is compared byte
    // for byte with a fresh one after the loop, and the writer sets the mark.
    const Case cases[] = {{0x303, 3, 1}, {0x100, 0, 1}, {0, 0, 0}, {0x005, 5, 1}, {0x205, 5, 0}};
    std::vector<uint8_t> b = blob();
    put_word(b, 64, uint32_t(-8));
    for (const Case& c : cases) {
        put_word(b, 280, c.word);
        ASSERT_TRUE(gpu_snapshot_read(b.data(), uint32_t(b.size())));
        EXPECT_EQ(g_gpu.s_d24_present_hold, c.hold) << std::hex << c.word;
        EXPECT_EQ(g_gpu.s_d24_present_skip, c.skip) << std::hex << c.word;
    }
    EXPECT_EQ(g_gpu.draw_offset_x, -8);
    EXPECT_EQ(blob(), b) << "what was read writes back the same";
}

// Another length, or fields that would index past the command buffer, the staging rectangle or the
// read rectangle, leave the GPU as it was.
TEST_F(GpuSnapshot, RefusedBlobsChangeNothing) {
    // Gives draw_area_left a known value, 9, that a refused blob must leave in place.
    gp0({0xE3000000 | 9});
    const std::vector<uint8_t> good = blob();
    struct Case {
        const char* name;
        size_t length;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*spoil)(std::vector<uint8_t>&);
    };
    // The words changed are the state at 140, the collected and needed counts at 208 and 212, the
    // upload size at 248 and 250 with its row at 254, and the read at 260 with its size at 268 and
    // 270. State 2 is a VRAM upload; the upload rows set it so that the rectangle matters.
    const Case cases[] = {
        {"359 bytes", 359, [](std::vector<uint8_t>&) {}},
        {"361 bytes", 361, [](std::vector<uint8_t>&) {}},
        {"gp0_state 5", 360, [](std::vector<uint8_t>& b) { put_word(b, 140, 5); }},
        {"13 words needed", 360, [](std::vector<uint8_t>& b) { put_word(b, 212, 13); }},
        {"collected past needed", 360, [](std::vector<uint8_t>& b) { put_word(b, 208, 4), put_word(b, 212, 3); }},
        {"upload 0 wide", 360,
         [](std::vector<uint8_t>& b) { put_word(b, 140, 2), put_half(b, 248, 0), put_half(b, 250, 4); }},
        {"upload 1025 wide", 360,
         [](std::vector<uint8_t>& b) { put_word(b, 140, 2), put_half(b, 248, 1025), put_half(b, 250, 4); }},
        {"upload cursor past its row", 360,
         [](std::vector<uint8_t>& b) {
             // An 8 x 4 upload has rows 0 to 3, so row 4 is refused; row 3 is the one accepted at
             // the end of the test.
             put_word(b, 140, 2), put_half(b, 248, 8), put_half(b, 250, 4), put_half(b, 254, 4);
         }},
        {"read 513 high", 360,
         [](std::vector<uint8_t>& b) { put_word(b, 260, 1), put_half(b, 268, 8), put_half(b, 270, 513); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        b.resize(c.length);
        c.spoil(b);
        // A valid change added to every bad blob: a reader that stored fields before finishing its
        // checks would leave 300 here instead of 9.
        put_word(b, 48, 300);  // would change draw_area_left
        EXPECT_EQ(gpu_snapshot_read(b.data(), uint32_t(b.size())), 0);
        EXPECT_EQ(g_gpu.draw_area_left, 9);
    }
    std::vector<uint8_t> upload = good;
    // The accepted counterpart, which shows that the refusals above come from the bad values and
    // not from state 2 itself.
    put_word(upload, 140, 2), put_half(upload, 248, 8), put_half(upload, 250, 4), put_half(upload, 254, 3);
    EXPECT_EQ(gpu_snapshot_read(upload.data(), 360), 1) << "an open upload inside its rectangle loads";
    EXPECT_EQ(g_gpu.gp0_state, kGp0VramWrite);
    EXPECT_EQ(calls_to(43).back().args, (std::vector<int64_t>{1})) << "and is opened on the backend";
}

TEST_F(GpuSnapshot, CosimDump) {
    gp0({0xE5000000 | (0x7F8 & 0x7FF)});
    // Entry 15 is the last of the command buffer, so finding it shows that the dump covers the
    // whole array.
    g_gpu.gp0_cmd_buf[15] = 0xABCDEF01;
    std::vector<char> text(4096);
    gpu_cosim_dump(text.data(), int(text.size()));
    const std::string s(text.data());
    // rfind() with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(s.rfind(" texpage_x 0 texpage_y 0", 0), 0u);
    EXPECT_NE(s.find(" draw_offset_x fffffff8 "), std::string::npos);
    EXPECT_NE(s.find(" gp0_cmd_buf15 abcdef01 "), std::string::npos);
    EXPECT_NE(s.find(" vram_read_row 0\n"), std::string::npos);
    // These fields are in the blob but must stay out of the dump.
    EXPECT_EQ(s.find("gpuread_data_last"), std::string::npos);
    EXPECT_EQ(s.find("s_d24"), std::string::npos);
    // 12 bytes hold the 11 characters of " texpage_x " and the terminator, so the cut falls right
    // before the value.
    char small[12];
    gpu_cosim_dump(small, int(sizeof small));
    EXPECT_STREQ(small, " texpage_x ") << "a short buffer stops at its end";
}

TEST_F(GpuSnapshot, PassCheckpointRestoresOnceAndTheHashAgrees) {
    gp0({0xE3000000 | 4, 0xE2000123, 0xE5000000 | 6});
    (void)gpu_read_gpustat();
    const uint64_t before = gpu_pass_state_hash();
    // Run before any save, to show that a restore without a checkpoint is harmless.
    gpu_pass_checkpoint_restore();  // nothing held: nothing happens
    EXPECT_EQ(gpu_pass_state_hash(), before);
    ASSERT_TRUE(gpu_pass_checkpoint_save());
    // Changes each of the three settings made above, so the restore has something to undo in all
    // of them.
    gp0({0xE3000000 | 99, 0xE2000000, 0xE5000000 | 1});
    (void)gpu_read_gpustat();
    EXPECT_NE(gpu_pass_state_hash(), before);
    // Leaves only the calls made by the restore itself for the two slot checks below.
    g_slot_log.clear();
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(gpu_pass_state_hash(), before);
    EXPECT_EQ(g_gpu.draw_area_left, 4);
    EXPECT_EQ(calls_to(8).back().args, (std::vector<int64_t>{0x123})) << "re-applied to the front";
    EXPECT_EQ(calls_to(32).back().args, (std::vector<int64_t>{6, 0}));
    // The first restore used up the checkpoint, so this new value has to survive the next one.
    gp0({0xE3000000 | 99});
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(g_gpu.draw_area_left, 99) << "a second restore does nothing";
}

}  // namespace
}  // namespace gpu_test
