// GP0 intake (command lengths, transfers, polylines, linked-list nodes, histories) and execution
// (drawing environment, fill, copy, statistics, the stops).
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "tests/gpu/gpu_core_fixture.h"

namespace gpu_test {
namespace {

using Gp0Intake = GpuCore;
using Gp0Exec = GpuCore;

// Feeds words to the GP0 port and checks how they are gathered into commands and what those
// commands then do. Results are read from four places: the registers in g_gpu, the running totals
// in g_gpu_counters, VRAM pixels through px, and the backend calls that calls_to returns by slot
// number. The helper here is an independent length table that the first test holds against
// gpu_gp0_command_word_count. Much of the state is global and outlives a test, so counters are
// compared with an earlier value, and the widescreen and census switches are put back by hand.
int expected_length(int b) {
    struct Range {
        int lo, hi, n;
    };
    // Bounds are inclusive and n counts the command word itself: 24h needs 7 words, one with the
    // colour and three pairs of vertex and texture words. A polyline has no fixed length and gets
    // -1; F0h-FEh get 0 because they are refused.
    static const Range kRanges[] = {
        {0x00, 0x01, 1}, {0x02, 0x02, 3}, {0x03, 0x1F, 1}, {0x20, 0x23, 4}, {0x24, 0x27, 7}, {0x28, 0x2B, 5},
        {0x2C, 0x2F, 9}, {0x30, 0x33, 6}, {0x34, 0x37, 9}, {0x38, 0x3B, 8}, {0x3C, 0x3F, 12}, {0x40, 0x47, 3},
        {0x48, 0x4F, -1}, {0x50, 0x57, 4}, {0x58, 0x5F, -1}, {0x60, 0x63, 3}, {0x64, 0x67, 4}, {0x68, 0x6B, 2},
        {0x6C, 0x6F, 3}, {0x70, 0x73, 2}, {0x74, 0x77, 3}, {0x78, 0x7B, 2}, {0x7C, 0x7F, 3}, {0x80, 0x9F, 4},
        {0xA0, 0xBF, 3}, {0xC0, 0xDF, 3}, {0xE0, 0xEF, 1}, {0xF0, 0xFE, 0}, {0xFF, 0xFF, 1},
    };
    for (const Range& r : kRanges)
        if (b >= r.lo && b <= r.hi) return r.n;
    // Differs from every n in the table, so a byte left out of the ranges fails the length
    // comparison instead of passing as a polyline or a refused command.
    return -99;
}

// Every command byte that the intake assembles executes exactly at its last word.
TEST_F(Gp0Intake, EveryCommandExecutesAtItsLastWord) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const int n = expected_length(b);
        ASSERT_EQ(gpu_gp0_command_word_count(uint32_t(b)), n);
        if (n <= 0 || b == 0x1F || (b >= 0xA0 && b <= 0xDF)) continue;  // stops, uploads and reads elsewhere
        use(kLogging);
        const uint32_t before = g_gpu_counters.gp0_opcode_count[b];
        gpu_write_gp0(uint32_t(b) << 24);
        // Starts at 1 because the command word has already gone in. For a one-word command the
        // loop does not run, so the count must have risen on that first write.
        for (int i = 1; i < n; ++i) {
            EXPECT_EQ(g_gpu_counters.gp0_opcode_count[b], before) << "executed early, at word " << i;
            gpu_write_gp0(0);
        }
        EXPECT_EQ(g_gpu_counters.gp0_opcode_count[b], before + 1);
        EXPECT_EQ(g_gpu.gp0_state, kGp0Idle);
    }
}

TEST_F(Gp0Intake, UploadOfOddPixelCountEndsAtItsLastPixel) {
    use(kSoftware);
    px(13, 4) = 0x7777;
    // Three pixels need (3 + 1) / 2 = 2 data words. The low half of a word is the left pixel, so
    // 0x22221111 fills x 10 and 11, and 0x3333 lands at x 12.
    gp0({0xA0000000, 10 | (4 << 16), 3 | (1 << 16), 0x22221111, 0x44443333});
    EXPECT_EQ(g_gpu.gp0_state, kGp0Idle);
    EXPECT_EQ(px(10, 4), 0x1111);
    EXPECT_EQ(px(11, 4), 0x2222);
    EXPECT_EQ(px(12, 4), 0x3333);
    EXPECT_EQ(px(13, 4), 0x7777) << "the high half of the last word is ignored";
    gpu_write_gp0(0xE1000005);  // the next word is a command
    EXPECT_EQ(g_gpu.texpage_x, 5);
}

TEST_F(Gp0Intake, ZeroSizeUploadIsTheWholeVram) {
    gp0({0xA0000000, 0, 0});
    EXPECT_EQ(g_gpu.vram_write_w, 1024);
    EXPECT_EQ(g_gpu.vram_write_h, 512);
    // The remaining count is in words, not pixels: 1024 * 512 = 524288 pixels, two to a word,
    // gives 262144.
    EXPECT_EQ(g_gpu.vram_write_remaining, 262144);
    // Stops one word short, to show that the upload is still open and that nothing has been
    // committed to the backend before the last word.
    for (int i = 0; i < 262143; ++i) gpu_write_gp0(0x80018001);
    EXPECT_EQ(g_gpu.gp0_state, kGp0VramWrite);
    EXPECT_TRUE(calls_to(28).empty());
    gpu_write_gp0(0x80018001);
    EXPECT_EQ(g_gpu.gp0_state, kGp0Idle);
    const std::vector<SlotCall> commits = calls_to(28);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(std::vector<int64_t>(commits[0].args.begin(), commits[0].args.begin() + 4),
              (std::vector<int64_t>{0, 0, 1024, 512}));
    EXPECT_EQ(px(1023, 511), 0x8001);
}

TEST_F(Gp0Intake, UploadWrapsAndHonoursTheMaskBits) {
    px(1023, 0) = 0x8000;  // protected once the check bit is on
    // E6h with both bits set forces bit 15 on in written pixels and protects those that already
    // have it. The 2 x 2 rectangle at (1022, 511) takes 1 and 2 on row 511, then 3 and 4 on row 0,
    // so the 4 meets the protected pixel.
    gp0({0xE6000003, 0xA0000000, 1022 | (511u << 16), 2 | (2 << 16), 0x00020001, 0x00040003});
    EXPECT_EQ(px(1022, 511), 0x8001);
    EXPECT_EQ(px(1023, 511), 0x8002);
    EXPECT_EQ(px(1022, 0), 0x8003);
    EXPECT_EQ(px(1023, 0), 0x8000) << "a pixel with bit 15 set is kept, the cursor still moves";
    // Wrapping past the bottom does not split the commit: the backend gets one call with the full
    // width of 2.
    ASSERT_EQ(calls_to(28).size(), 1u);
    EXPECT_EQ(calls_to(28)[0].args[2], 2);
}

TEST_F(Gp0Intake, PolylineTerminators) {
    // Monochrome: the pattern is a vertex in the first two positions and ends the line after that.
    gp0({0x48000010, 0x55555555, 0x55555555, 0x05600560});
    EXPECT_EQ(g_gpu.gp0_state, kGp0PolylineFlat);
    // Only the top four bits of each half make a terminator: 0x50005000 ends the line as
    // 0x55555555 would, while 0x05600560 was taken as a vertex.
    gpu_write_gp0(0x50005000);
    EXPECT_EQ(g_gpu.gp0_state, kGp0Idle);
    ASSERT_EQ(calls_to(22).size(), 2u);
    // A coordinate is the low 11 bits, sign-extended: 0x5555 keeps 0x555 = 1365, and 1365 - 2048 =
    // -683. Likewise 0x560 gives -672. The last argument is the 15-bit colour, where red 0x10
    // becomes 0x10 >> 3 = 2.
    EXPECT_EQ(calls_to(22)[0].args, (std::vector<int64_t>{-683, -683, -683, -683, 2}));
    EXPECT_EQ(calls_to(22)[1].args, (std::vector<int64_t>{-683, -683, -672, -672, 2}));

    // Shaded: a terminator in the first colour position is a colour; after a segment it ends the line.
    g_slot_log.clear();
    // The words after E5h alternate colour and vertex, so 0x55555555 arrives where the second
    // colour is due, before any segment exists. The drawing offset (10, 20) moves (0, 0) and (4,
    // 4) to (10, 20) and (14, 24).
    gp0({0xE5000000 | 10 | (20 << 11), 0x58FF0000, 0x00000000, 0x55555555, 0x00040004});
    EXPECT_EQ(g_gpu.gp0_state, kGp0PolylineShaded);
    gpu_write_gp0(0x55555555);
    EXPECT_EQ(g_gpu.gp0_state, kGp0Idle);
    ASSERT_EQ(calls_to(23).size(), 1u);
    EXPECT_EQ(calls_to(23)[0].args, (std::vector<int64_t>{10, 20, 0x7C00, 14, 24, gpu_color15(0x55555555)}));
}

TEST_F(Gp0Intake, PolylineDropsLongSegmentsAndKeepsGoing) {
    gp0({0x4A000000, 0x00000000 | 0x3FF, 0x00000000 | 0x400, 0x00100400, 0x55555555});
    // 1023 -> -1024 spans 2047: dropped; -1024,0 -> -1024,16 drawn.
    ASSERT_EQ(calls_to(22).size(), 1u);
    // A dropped segment still moves the start of the line: its end point (-1024, 0) is where the
    // drawn one begins.
    EXPECT_EQ(calls_to(22)[0].args, (std::vector<int64_t>{-1024, 0, -1024, 16, 0}));
    EXPECT_EQ(calls_to(6).back().args, (std::vector<int64_t>{1, 0})) << "bit 25 sets semi-transparency";
}

TEST_F(Gp0Intake, LinkedListNodesKeepSourceAddresses) {
    // A node address is that of its header, so data word i sits at node + 4 + 4 * i. The expected
    // source addresses below follow from this.
    const uint32_t node = 0x80012000;
    const uint32_t first[] = {0x02FFFFFF, 0x00100020};
    const uint32_t second[] = {0x00200040, 0xE1000003};
    gpu_submit_gp0_node(node, 2, first);
    EXPECT_TRUE(calls_to(13).empty()) << "the fill is split over two nodes";
    gpu_submit_gp0_node(node + 0x100, 2, second);
    ASSERT_EQ(calls_to(13).size(), 1u);
    // Position and size hold x or width in the low half: 0x00100020 is (32, 16) and 0x00200040 is
    // 64 x 32. The second pair of values came from the second node, so a half-gathered command
    // survives the change of node.
    EXPECT_EQ(calls_to(13)[0].args, (std::vector<int64_t>{32, 16, 64, 32, 0x7FFF}));
    EXPECT_EQ(g_gpu.texpage_x, 3);
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, psx_mod_gpu_dma_resolve_address(node + 0x100 + 8)) << "E1h, word 1 of node 2";

    // A whole command in one node takes the fast path with the same addresses and counters.
    const uint64_t words = g_gpu_counters.gp0_write_count;
    const uint32_t whole[] = {0xE1000001, 0x02000000, 0, 0x00010010};
    gpu_submit_gp0_node(node + 0x200, 4, whole);
    EXPECT_EQ(g_gpu_counters.gp0_write_count, words + 4);
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, psx_mod_gpu_dma_resolve_address(node + 0x200 + 8));
    // Offset 16 is word 3, the last of the four, at 4 + 4 * 3. After a node this field therefore
    // holds the address of the last word taken, not the one after it.
    EXPECT_EQ(g_gpu.gp0_next_source_addr, psx_mod_gpu_dma_resolve_address(node + 0x200 + 16));
    EXPECT_EQ(calls_to(13).size(), 2u);

    // The CPU port: each command remembers where its first word came from.
    gpu_set_gp0_source(0x1F801810);
    gpu_write_gp0(0x02000000);
    gpu_set_gp0_source(0x12345678);
    gp0({0, 0});
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x1F801810u);
}

TEST_F(Gp0Intake, UploadHistoryStopsAt128) {
    // Continues from whatever count earlier uploads left, so the test does not depend on the order
    // in which tests run.
    while (g_gpu_counters.a0_history_count < 128) {
        const int32_t slot = g_gpu_counters.a0_history_count;
        gp0({0xA0000000, 0, 0x00010001, 0xCAFE0000u + uint32_t(slot)});
        ASSERT_EQ(g_gpu_counters.a0_capture_slot, slot);
        EXPECT_EQ(g_gpu_counters.a0_history[slot].fw[0], 0xCAFE0000u + uint32_t(slot));
        EXPECT_EQ(g_gpu_counters.a0_history[slot].words, 1u);
    }
    gp0({0xA0000000, 0, 0x00010001, 0xBEEF});
    EXPECT_EQ(g_gpu_counters.a0_history_count, 128);
    // A full history refuses the new upload instead of overwriting an old entry; -1 means that no
    // slot is capturing.
    EXPECT_EQ(g_gpu_counters.a0_capture_slot, -1);
}

TEST_F(Gp0Exec, EnvironmentCommands) {
    // The pointers are taken once, before the loop, and are read only after the write, so g_gpu
    // has to stay the same object when use() is called.
    struct Case {
        uint32_t word;
        const int32_t* field;
        int32_t value;
    };
    const GpuState& g = g_gpu;
    const Case cases[] = {
        {0xE100000F, &g.texpage_x, 15},       {0xE1000010, &g.texpage_y, 1},
        {0xE1000060, &g.semi_transparency, 3}, {0xE1000180, &g.texpage_colors, 3},
        {0xE1000200, &g.dither_enabled, 1},   {0xE1000400, &g.draw_to_display, 1},
        {0xE2FFFFFF, &g.texture_window_value, 0xFFFFF},
        {0xE30FFFFF, &g.draw_area_left, 1023}, {0xE30FFFFF, &g.draw_area_top, 1023},
        {0xE40FFFFF, &g.draw_area_right, 1023}, {0xE40FFFFF, &g.draw_area_bottom, 1023},
        {0xE5000400, &g.draw_offset_x, -1024}, {0xE50003FF, &g.draw_offset_x, 1023},
        {0xE5200000, &g.draw_offset_y, -1024}, {0xE51FF800, &g.draw_offset_y, 1023},
        {0xE6000001, &g.set_mask_bit, 1},     {0xE6000002, &g.check_mask_bit, 1},
    };
    // Offsets are two signed 11-bit fields: 0xE5200000 has 0x200000 >> 11 = 0x400 in y, which is
    // -1024. Drawing-area fields are unsigned and 10 bits wide, so y also reaches 1023 here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        use(kLogging);
        gpu_write_gp0(c.word);
        EXPECT_EQ(*c.field, c.value);
    }
    use(kLogging);
    gp0({0xE3000000 | 8 | (16 << 10), 0xE4000000 | 300 | (200 << 10), 0xE5000000 | 0x7FF, 0xE6000002, 0xE2000123,
         0xE1000200});
    // The last call must carry both corners, though E3h and E4h each supply only one of them.
    EXPECT_EQ(calls_to(30).back().args, (std::vector<int64_t>{8, 16, 300, 200}));
    EXPECT_EQ(calls_to(32).back().args, (std::vector<int64_t>{-1, 0}));
    EXPECT_EQ(calls_to(7).back().args, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(calls_to(8).back().args, (std::vector<int64_t>{0x123}));
    EXPECT_EQ(calls_to(12).back().args, (std::vector<int64_t>{1}));
}

TEST_F(Gp0Exec, FillSnapsToSixteenPixels) {
    struct Case {
        uint32_t pos, size;
        std::vector<int64_t> args;
    };
    // The left edge rounds down to a multiple of 16 and the width rounds up: x 0x3FF becomes 1008,
    // width 0x3F1 becomes (1009 + 15) & ~15 = 1024. A width or height of 0 stays 0, unlike in a
    // copy, where it means the full size.
    const Case cases[] = {
        {0x0000000F, 0x00010001, {0, 0, 16, 1, 0x7C1F}},
        {0x01FF0010, 0x01FF0000, {16, 511, 0, 511, 0x7C1F}},
        {0x00000000, 0x000203F1, {0, 0, 1024, 2, 0x7C1F}},
        {0x000003FF, 0x00000010, {1008, 0, 16, 0, 0x7C1F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        // Each case expects exactly one fill in the log, so the log has to start empty every time.
        use(kLogging);
        gp0({0x02FF00FF, c.pos, c.size});
        ASSERT_EQ(calls_to(13).size(), 1u);
        EXPECT_EQ(calls_to(13)[0].args, c.args);
    }
}

TEST_F(Gp0Exec, CopyOfZeroSizeIsTheWholeVram) {
    // The two copies are sent back to back: the size word 0 completes the first, and the next
    // 0x80000000 must be taken as a new command. Only the zero size is expanded; 0x00050003 stays
    // 3 x 5.
    gp0({0x80000000, 0x01FF03FF, 0x00100020, 0x00000000, 0x80000000, 0, 0, 0x00050003});
    ASSERT_EQ(calls_to(14).size(), 2u);
    EXPECT_EQ(calls_to(14)[0].args, (std::vector<int64_t>{1023, 511, 32, 16, 1024, 512}));
    EXPECT_EQ(calls_to(14)[1].args, (std::vector<int64_t>{0, 0, 0, 0, 3, 5}));
}

TEST_F(Gp0Exec, ClassCounters) {
    const GpuCounters before = g_gpu_counters;
    // Only two of these six raise gp0_nop_count, but 03h and E7h still show up in the per-opcode
    // counts.
    gp0({0x00000000, 0x01000000, 0x03000000, 0xFF000000, 0xE0000000, 0xE7000000});  // no-ops
    gp0({0x02000000, 0, 0});                                                    // fill
    // The upload brings its single data word, so it is finished before C0h arrives. The read is
    // never drained through GPUREAD, yet the commands after it must still be taken and counted.
    gp0({0x80000000, 0, 0, 0x00010001, 0xA0000000, 0, 0x00010001, 0, 0xC0000000, 0, 0x00010001});
    gp0({0xE1000000, 0xE6000000});                                              // environment
    gp0({0x20000000, 0, 0, 0, 0x40000000, 0, 0, 0x60000000, 0, 0, 0x48000000, 0, 0, 0x55555555});
    const GpuCounters& c = g_gpu_counters;
    EXPECT_EQ(c.gp0_nop_count - before.gp0_nop_count, 2u);
    EXPECT_EQ(c.gp0_fill_count - before.gp0_fill_count, 1u);
    EXPECT_EQ(c.gp0_copy_count - before.gp0_copy_count, 3u) << "copies and both transfer set-ups";
    EXPECT_EQ(c.gp0_env_count - before.gp0_env_count, 2u);
    EXPECT_EQ(c.gp0_draw_count - before.gp0_draw_count, 4u) << "three primitives and a polyline";
    EXPECT_EQ(c.gp0_opcode_count[0x03] - before.gp0_opcode_count[0x03], 1u);
    EXPECT_EQ(c.gp0_opcode_count[0xE7] - before.gp0_opcode_count[0xE7], 1u);
    EXPECT_EQ(c.gp0_opcode_count[0x48] - before.gp0_opcode_count[0x48], 1u);
}

// With a view source configured every command hands the packet's view to the front first.
TEST_F(Gp0Exec, WidescreenViewOnlyWithAViewSource) {
    gp0({0xE1000000, 0x00000000});
    EXPECT_TRUE(calls_to(34).empty());
    ws_view_manual = 1;
    gp0({0xE1000000, 0x00000000, 0x02000000, 0, 0});
    // Cleared before the assertions, since a failing ASSERT leaves the test at once and would
    // leave the switch on for later tests.
    ws_view_manual = 0;
    ASSERT_EQ(calls_to(34).size(), 3u);
    EXPECT_EQ(calls_to(34)[0].args, (std::vector<int64_t>{0, 0, 0, 0}));
    EXPECT_TRUE(calls_to(38).empty()) << "no enabled view: no margin clear";
}

TEST_F(Gp0Exec, CensusRecordsDrawingCommandsWhileOn) {
    gp0({0x20000000, 0, 0, 0});
    EXPECT_EQ(ws_census_seq, 0u);
    ws_census_on = 1;
    // Neither word is recorded as a drawing command, but the drawing area's left edge of 64 is
    // stored with the quadrilateral. The offset of 100 is not added: its x stays 16.
    gp0({0xE3000000 | 64, 0xE5000000 | 100});
    gpu_set_gp0_source(0x80040000);
    // The vertices are every second word. In 0x002007F0 the x field 0x7F0 = 2032 is negative, 2032
    // - 2048 = -16, so the smallest x comes from the second vertex while x and y describe the
    // first.
    gp0({0x2C000000, 0x00200010, 0, 0x002007F0, 0, 0x00300010, 0, 0x00300030, 0});  // x 16, -16, 16, 48
    gpu_set_gp0_source(0x80040100);
    gp0({0x64000000, 0x00050007, 0, 0x00100010, 0xE1000000});
    ws_census_on = 0;
    ASSERT_EQ(ws_census_seq, 2u);
    const WsCensusRecord& quad = ws_census[0];
    EXPECT_EQ(quad.source, 0x80040000u);
    EXPECT_EQ(quad.x, 16);
    EXPECT_EQ(quad.y, 32);
    EXPECT_EQ(quad.min_x, -16);
    EXPECT_EQ(quad.max_x, 48);
    EXPECT_EQ(quad.draw_area_left, 64);
    EXPECT_EQ(quad.command, 0x2C);
    const WsCensusRecord& rect = ws_census[1];
    EXPECT_EQ(rect.command, 0x64);
    EXPECT_EQ(rect.x, 7);
    EXPECT_EQ(rect.min_x, 7);
    // The rectangle is 16 wide, but its extent is taken from the position alone, so the minimum
    // and maximum are both 7.
    EXPECT_EQ(rect.max_x, 7);
    // The two references above point into this buffer, so it may be freed only after their last
    // use. The pointer and the sequence number are then cleared together, so neither describes
    // freed records.
    std::free(ws_census);
    ws_census = nullptr;
    ws_census_seq = 0;
}

// In native-wide mode the textured rectangles opening a frame mark the backdrop grid: 8-pixel
// columns from -margin, bands of (height + 31) / 32 rows centred on their edges; the first polygon
// ends the watch, and monochrome rectangles never count.
TEST_F(Gp0Exec, BackdropDetectorMarksOpeningTexturedRectangles) {
    gp0({0x7C000000, 0, 0});
    EXPECT_EQ(ws_bdx.active, 0) << "widescreen off: no detector";
    gpu_ws_configure(28, 15, 0, 0, 2);  // 28:15 on 320 pixels: a margin of 64
    gpu_write_gp1(0x08000001);                           // 320 pixels
    // The range is 0xC60 - 0x260 = 2560 video clocks; at 8 clocks per pixel in this mode that is
    // 320 pixels.
    gpu_write_gp1(0x06000000 | 0x260 | (0xC60 << 12));  // 320 wide
    gpu_write_gp1(0x07000000 | 16 | (256 << 10));        // 240 high
    gp0({0x7C000000, 0x00000000, 0});                    // 16 x 16 at (0, 0)
    gp0({0x64000000, 0x00640020, 0, 0x00040030});         // 48 x 4 at (32, 100)
    gp0({0x60000000, 0x00000100, 0x00100010});            // monochrome: ignored
    // A reference to the live detector, not a copy, so the checks after the polygon see its later
    // state.
    const WsBackdropDetector& d = ws_bdx;
    // The grid spans the picture and both margins: (320 + 2 * 64) / 8 = 56 columns. The bands are
    // (240 + 31) / 32 = 8 rows high, and 240 / 8 = 30 of them fit.
    EXPECT_EQ(d.columns, 56);
    EXPECT_EQ(d.origin_x, -64);
    EXPECT_EQ(d.band_h, 8);
    EXPECT_EQ(d.bands, 30);
    EXPECT_EQ(d.rects, 2);
    EXPECT_EQ(d.min_x, 0);
    // The right edge is exclusive: the second rectangle ends at 32 + 48 = 80.
    EXPECT_EQ(d.max_x, 80);
    EXPECT_EQ(d.column_bands[7], 0);
    // Columns count from the left margin: x 0 is (0 + 64) / 8 = 8, and 16 pixels cover columns 8
    // and 9. The rectangle at x 32 starts in column 12 and covers six, up to 17.
    EXPECT_EQ(d.column_bands[8], 0x3) << "rows 0..15 cover bands 0 and 1";
    EXPECT_EQ(d.column_bands[9], 0x3);
    EXPECT_EQ(d.column_bands[10], 0);
    EXPECT_EQ(d.column_bands[12], 1 << 12) << "rows 100..103 cover band 12 only";
    EXPECT_EQ(d.column_bands[17], 1 << 12);
    EXPECT_EQ(d.column_bands[18], 0);
    EXPECT_EQ(d.column_bands[32], 0) << "the monochrome rectangle marks nothing";
    EXPECT_EQ(d.pending, 1);
    gp0({0x20000000, 0, 0, 0});
    EXPECT_EQ(d.pending, 0) << "the first polygon ends the frame's watch";
    gp0({0x7C000000, 0x01000100, 0});
    EXPECT_EQ(d.rects, 2);
    // Goes back to 4:3 and an empty detector, because both are global and would otherwise affect
    // the tests that follow.
    gpu_ws_configure(4, 3, 0, 0, 0);
    ws_bdx = WsBackdropDetector{};
}

TEST_F(Gp0Exec, RefusedCommandsStop) {
    struct Case {
        uint32_t word;
        const char* text;
    };
    const Case cases[] = {
        {0x1F123456, "GPU GP0 unimplemented command 0x1F \\(word 0x1F123456\\)"},
        {0xF0000000, "GPU GP0 unknown command 0xF0 \\(word 0xF0000000\\)"},
        {0xFEABCDEF, "GPU GP0 unknown command 0xFE \\(word 0xFEABCDEF\\)"},
    };
    // The stop ends the process, so each write runs in a child process and the parent's GPU state
    // is untouched. The expected text is a regular expression, which is why its parentheses are
    // escaped. One word is enough to stop, with no parameters awaited.
    for (const Case& c : cases) EXPECT_EXIT(gpu_write_gp0(c.word), ::testing::ExitedWithCode(1), c.text);
}

}  // namespace
}  // namespace gpu_test
