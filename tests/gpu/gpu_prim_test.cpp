// GP0 polygons, lines and rectangles: the drawing-front calls each command makes, in order, over the
// logging backend, and the pixels they leave through the software rasteriser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "tests/gpu/gpu_core_fixture.h"

namespace gpu_test {
namespace {

// Slots of the drawing calls and the state set before them.
enum : int {
    // These values are compared with SlotCall::slot in g_slot_log, so they must equal the numbers
    // the logging backend reports; a renumbered slot makes the expected sequences below fail.
    kSemi = 6,
    kModulate = 9,
    kPrecise = 10,
    kPerspective = 11,
    kFlatTri = 15,
    kGouraudTri = 16,
    kTexturedTri = 17,
    kShadedTexturedTri = 18,
    kFlatRect = 19,
    kTexturedRect = 20,
    kScaledRect = 21,
    kLine = 22,
    kShadedLine = 23,
};

// Each test starts from the same environment, so an expected coordinate can be written as the
// vertex plus (5, 7).
class GpuPrim : public GpuCore {
protected:
    void SetUp() override {
        GpuCore::SetUp();
        open_area();
    }
    // A fresh environment: the whole of VRAM drawable, the drawing offset (5, 7), the logs empty.
    static void open_area() {
        // The order matters: the environment words are applied on top of the reset state, and the
        // log is cleared last so that calls made by either step do not show up in slots().
        gpu_reset_state(0);
        // 0xE3 puts the top left corner at (0, 0) and 0xE4 the inclusive bottom right corner at
        // (1023, 511), with y from bit 10. 0xE5 packs signed 11-bit values with y from bit 11,
        // which is why the two shifts differ.
        gp0({0xE3000000, 0xE4000000 | 1023 | (511 << 10), 0xE5000000 | 5 | (7 << 11)});
        g_slot_log.clear();
    }
    // Reduces the log to slot numbers in call order; arguments are checked separately through
    // last_args().
    static std::vector<int> slots() {
        std::vector<int> out;
        for (const SlotCall& c : g_slot_log) out.push_back(c.slot);
        return out;
    }
    // A slot that was not called gives an empty vector, so a missing draw shows as a failed
    // comparison instead of a back() on an empty list.
    static std::vector<int64_t> last_args(int slot) {
        const std::vector<SlotCall> calls = calls_to(slot);
        return calls.empty() ? std::vector<int64_t>{} : calls.back().args;
    }
};

// Packs x into bits 0-10 and y into bits 16-26, both cut to 11-bit two's complement: V(-4, 3)
// gives 0x000307FC. Values outside -1024..1023 wrap, so V(1024, 0) equals V(-1024, 0), and a shape
// 1024 wide needs two vertices such as -512 and 512.
constexpr uint32_t V(int x, int y) { return (uint32_t(x) & 0x7FF) | ((uint32_t(y) & 0x7FF) << 16); }
// UV word with a CLUT at (32, 3) (first) or a 15-bit texture page 0x105 (second).
constexpr uint32_t UV(int u, int v, uint32_t high = 0) { return uint32_t(u) | (uint32_t(v) << 8) | (high << 16); }
// CLUT x is stored in steps of 16 and y from bit 6, so this is 2 * 16 = 32 and 3, the pair that
// appears in the expected draw arguments.
constexpr uint32_t kClut = 2 | (3 << 6);
// The low four bits select page column 5, bit 4 is clear for page row 0, and bits 7-8 hold 2, the
// 15-bit format.
constexpr uint32_t kPage = 0x105;
constexpr uint32_t kSwPage = 8 | (2 << 7);  // page x 512, 15-bit

struct Case {
    const char* name;
    std::vector<uint32_t> words;
    // Left empty when the command must be dropped before it sets any backend state.
    std::vector<int> calls;          // slots in order
    // With 0 only the call sequence is tested; that serves the dropped commands and the rows where
    // acceptance alone matters.
    int draw_slot;                   // whose arguments are checked, 0 none
    // For a quad drawn as two triangles these belong to the second half, whose vertices come in
    // the order 2, 1, 3.
    std::vector<int64_t> draw_args;  // of its last call
};

// Per triangle: blending or modulation, the perspective reset, the precise setting, (textured: the
// perspective weights), the draw. Coordinates carry the drawing offset (5, 7).
TEST_F(GpuPrim, EachFamilyCallsTheFrontInItsOrder) {
    // Textured rows list P twice per triangle: the first call is the reset and the second carries
    // the weights, both through the same slot.
    const int P = kPerspective, Q = kPrecise;
    // Flat and gouraud colours arrive as 15-bit values with red lowest: 0x0000FF becomes 0x1F,
    // 0x00FF00 becomes 0x3E0 and 0xFF0000 becomes 0x7C00. Shaded textured triangles keep 24-bit
    // colours and take the raw-texture bit, bit 24 of the command, as last argument: 1 for 0x35, 0
    // for 0x3C. Quad halves are size tested separately: with x at -512, 0, 512, 0 half A (0, 1, 2)
    // spans 1024 and is dropped, while half B (2, 1, 3) spans 512 and is drawn.
    const std::vector<Case> cases = {
        {"mono triangle", {0x200000FF, V(0, 0), V(10, 0), V(0, 10)}, {kSemi, P, Q, kFlatTri}, kFlatTri,
         {5, 7, 15, 7, 5, 17, 0x1F}},
        {"semi mono triangle", {0x220000FF, V(0, 0), V(10, 0), V(0, 10)}, {kSemi, P, Q, kFlatTri}, kSemi, {1, 0}},
        {"textured triangle",
         {0x24808080, V(0, 0), UV(1, 2, kClut), V(10, 0), UV(11, 2, kPage), V(0, 10), UV(1, 12)},
         {kModulate, kSemi, P, Q, P, kTexturedTri}, kTexturedTri,
         {5, 7, 1, 2, 15, 7, 11, 2, 5, 17, 1, 12, 32, 3, kPage}},
        {"shaded triangle", {0x300000FF, V(0, 0), 0x0000FF00, V(10, 0), 0x00FF0000, V(0, 10)},
         {kSemi, P, Q, kGouraudTri}, kGouraudTri, {5, 7, 0x1F, 15, 7, 0x3E0, 5, 17, 0x7C00}},
        {"shaded textured triangle",
         {0x35000010, V(0, 0), UV(1, 2, kClut), 0x20, V(10, 0), UV(11, 2, kPage), 0x30, V(0, 10), UV(1, 12)},
         {kSemi, P, Q, P, kShadedTexturedTri}, kShadedTexturedTri,
         {5, 7, 1, 2, 0x10, 15, 7, 11, 2, 0x20, 5, 17, 1, 12, 0x30, 32, 3, kPage, 1}},
        {"opaque mono quad: two triangles", {0x280000FF, V(10, 10), V(20, 10), V(10, 20), V(20, 20)},
         {kSemi, P, Q, kFlatTri, P, Q, kFlatTri}, kFlatTri, {15, 27, 25, 17, 25, 27, 0x1F}},
        {"full-screen mono quad: one rectangle", {0x280000FF, V(0, 0), V(256, 0), V(0, 240), V(256, 240)},
         {kSemi, kFlatRect}, kFlatRect, {5, 7, 256, 240, 0x1F}},
        {"semi mono quad: one rectangle", {0x2A0000FF, V(10, 10), V(20, 10), V(10, 20), V(20, 20)},
         {kSemi, kFlatRect}, kFlatRect, {15, 17, 10, 10, 0x1F}},
        {"textured quad as a rectangle",
         {0x2C808080, V(10, 10), UV(0, 0, kClut), V(26, 10), UV(16, 0, kPage), V(10, 26), UV(0, 16), V(26, 26),
          UV(16, 16)},
         {kModulate, kSemi, kTexturedRect}, kTexturedRect, {15, 17, 16, 16, 0, 0, 32, 3, kPage}},
        {"mirrored textured quad: scaled with uL > uR",
         {0x2C808080, V(26, 10), UV(0, 0, kClut), V(10, 10), UV(16, 0, kPage), V(26, 26), UV(0, 16), V(10, 26),
          UV(16, 16)},
         {kModulate, kSemi, kScaledRect}, kScaledRect, {15, 17, 16, 16, 16, 0, 0, 16, 32, 3, kPage}},
        {"textured quad, not a rectangle",
         {0x2C808080, V(10, 10), UV(0, 0, kClut), V(26, 12), UV(16, 0, kPage), V(10, 26), UV(0, 16), V(26, 26),
          UV(16, 16)},
         {kModulate, kSemi, P, Q, P, kTexturedTri, P, Q, P, kTexturedTri}, kTexturedTri,
         {15, 33, 0, 16, 31, 19, 16, 0, 31, 33, 16, 16, 32, 3, kPage}},
        {"shaded quad", {0x380000FF, V(0, 0), 0xFF00, V(8, 0), 0xFF0000, V(0, 8), 0xFFFFFF, V(8, 8)},
         {kSemi, P, Q, kGouraudTri, P, Q, kGouraudTri}, kGouraudTri, {5, 15, 0x7C00, 13, 7, 0x3E0, 13, 15, 0x7FFF}},
        {"shaded textured quad",
         {0x3C000010, V(0, 0), UV(0, 0, kClut), 0x20, V(8, 0), UV(8, 0, kPage), 0x30, V(0, 8), UV(0, 8), 0x40, V(8, 8),
          UV(8, 8)},
         {kSemi, P, Q, P, kShadedTexturedTri, P, Q, P, kShadedTexturedTri}, kShadedTexturedTri,
         {5, 15, 0, 8, 0x30, 13, 7, 8, 0, 0x20, 13, 15, 8, 8, 0x40, 32, 3, kPage, 0}},
        {"quad whose half A spans 1024 draws half B", {0x280000FF, V(-512, 0), V(0, 0), V(512, 10), V(0, 10)},
         {kSemi, P, Q, kFlatTri}, kFlatTri, {517, 17, 5, 7, 5, 17, 0x1F}},
        {"triangle 1024 wide is dropped", {0x200000FF, V(-512, 0), V(0, 5), V(512, 0)}, {}, 0, {}},
        {"triangle 1023 wide is drawn", {0x200000FF, V(-512, 0), V(0, 5), V(511, 0)}, {kSemi, P, Q, kFlatTri}, 0, {}},
        {"triangle 512 high is dropped", {0x200000FF, V(0, -256), V(5, 0), V(0, 256)}, {}, 0, {}},
        {"triangle outside the drawing area: no state set", {0x200000FF, V(-100, 0), V(-50, 0), V(-100, 10)}, {}, 0, {}},
        {"the area test runs after the offset: triangle", {0x200000FF, V(-4, 0), V(-1, 0), V(-4, 3)},
         {kSemi, P, Q, kFlatTri}, kFlatTri, {1, 7, 4, 7, 1, 10, 0x1F}},
        {"the area test runs after the offset: shaded quad",
         {0x380000FF, V(-4, 0), 0xFF, V(-1, 0), 0xFF, V(-4, 3), 0xFF, V(-1, 3)},
         {kSemi, P, Q, kGouraudTri, P, Q, kGouraudTri}, kGouraudTri, {1, 10, 0x1F, 4, 7, 0x1F, 4, 10, 0x1F}},
        {"line 1023 wide", {0x40000000 | 0xFF, V(-512, 0), V(511, 0)}, {kSemi, kLine}, kLine, {-507, 7, 516, 7, 0x1F}},
        {"line 1024 wide is dropped", {0x400000FF, V(-512, 0), V(512, 0)}, {}, 0, {}},
        {"line 512 high is dropped", {0x400000FF, V(0, -256), V(0, 256)}, {}, 0, {}},
        {"shaded line", {0x500000FF, V(0, 0), 0xFF00, V(9, 9)}, {kSemi, kShadedLine}, kShadedLine,
         {5, 7, 0x1F, 14, 16, 0x3E0}},
        {"rectangle 0x60 limits 1024 -> 1023, 600 -> 511", {0x600000FF, V(0, 0), 1024 | (600u << 16)},
         {kSemi, kFlatRect}, kFlatRect, {5, 7, 1023, 511, 0x1F}},
        {"rectangle 0x64 masks 1024 -> 0: nothing drawn", {0x64808080, V(0, 0), UV(0, 0, kClut), 1024 | (16u << 16)},
         {}, 0, {}},
        {"rectangle 0x64 height 512 -> 0", {0x64808080, V(0, 0), UV(0, 0, kClut), 16 | (512u << 16)}, {}, 0, {}},
        {"textured rectangle", {0x65808080, V(1, 2), UV(3, 4, kClut), 20 | (10u << 16)},
         {kModulate, kSemi, kTexturedRect}, kTexturedRect, {6, 9, 20, 10, 3, 4, 32, 3, 0}},
        {"dot", {0x680000FF, V(1, 2)}, {kSemi, kFlatRect}, kFlatRect, {6, 9, 1, 1, 0x1F}},
        {"8 x 8", {0x700000FF, V(1, 2)}, {kSemi, kFlatRect}, kFlatRect, {6, 9, 8, 8, 0x1F}},
        {"16 x 16", {0x780000FF, V(1, 2)}, {kSemi, kFlatRect}, kFlatRect, {6, 9, 16, 16, 0x1F}},
        {"textured dot", {0x6D808080, V(1, 2), UV(3, 4, kClut)}, {kModulate, kSemi, kTexturedRect}, kTexturedRect,
         {6, 9, 1, 1, 3, 4, 32, 3, 0}},
        {"textured 8 x 8", {0x74808080, V(1, 2), UV(3, 4, kClut)}, {kModulate, kSemi, kTexturedRect}, kTexturedRect,
         {6, 9, 8, 8, 3, 4, 32, 3, 0}},
        {"textured 16 x 16", {0x7C808080, V(1, 2), UV(3, 4, kClut)}, {kModulate, kSemi, kTexturedRect},
         kTexturedRect, {6, 9, 16, 16, 3, 4, 32, 3, 0}},
        {"8 x 8 outside the drawing area", {0x700000FF, V(-20, 0)}, {}, 0, {}},
        {"flat polyline", {0x480000FF, V(0, 0), V(10, 0), V(10, 10), 0x55555555}, {kSemi, kLine, kLine}, kLine,
         {15, 7, 15, 17, 0x1F}},
        {"shaded polyline", {0x580000FF, V(0, 0), 0xFF00, V(10, 0), 0xFF0000, V(10, 10), 0x50005000},
         {kSemi, kShadedLine, kShadedLine}, kShadedLine, {15, 7, 0x3E0, 15, 17, 0x7C00}},
    };
    // Rectangle sizes are limited in two ways in the rows above. 0x60 clamps 1024 x 600 to 1023 x
    // 511, while 0x64 masks the width with 0x3FF and the height with 0x1FF, so a width of 1024 or
    // a height of 512 becomes 0 and no call is made.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting for each case drops the texture page that an earlier textured polygon left in
        // the environment; the textured rectangle rows expect page 0 as their last argument.
        open_area();
        // A polyline has no fixed length: it runs until a terminator word, here 0x55555555 or
        // 0x50005000, and each further vertex draws a segment from the previous one.
        for (uint32_t w : c.words) gpu_write_gp0(w);
        // The whole sequence is compared, so an extra state call or a changed order fails just as
        // a missing draw does.
        EXPECT_EQ(slots(), c.calls);
        if (c.draw_slot) {
            EXPECT_EQ(last_args(c.draw_slot), c.draw_args);
        }
    }
}

// Vertex x takes 16 bits for packets of the host background arena whose tag word (at packet + 0x1C,
// low 31 bits) names the arena; every other packet keeps 11 bits. y is always 11 bits.
TEST_F(GpuPrim, HostBackgroundPacketsDecodeSixteenBitX) {
    // A physical address. The cases reach the arena through 0x80100000, so the two match only once
    // the segment bits are masked off.
    g_bg2d_host_base = 0x00100000;
    struct Case {
        const char* name;
        uint32_t size;    // of the arena
        uint32_t source;  // address of the command's first word
        uint32_t tag;
        int32_t x;
    };
    // Packets are 32 bytes and the command's first word sits at packet + 4: 0x80100004 is in the
    // first and 0x80100024 in the second, 0x80100008 fits neither, and 0x80100044 would be in a
    // third, past the 64-byte arena. Tags ending in 50 and 51 are accepted, 52 is not, and bit 31
    // is ignored.
    const Case cases[] = {
        {"tagged packet", 64, 0x80100004, 0x514D4850, -2000},
        {"banked tag, mirror bit set", 64, 0x80100024, 0xD14D4851, -2000},
        {"other tag", 64, 0x80100004, 0x514D4852, 48},
        {"not on a packet boundary", 64, 0x80100008, 0x514D4850, 48},
        {"past the arena", 64, 0x80100044, 0x514D4850, 48},
        {"unknown source", 64, 0xFFFFFFFF, 0x514D4850, 48},
        {"arena smaller than a packet", 16, 0x80100004, 0x514D4850, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_bg2d_host_size = c.size;
        // The first word is at packet + 4, so 0x18 more reaches the tag at packet + 0x1C. The mask
        // turns 0x80100004 into 0x00100004. An unknown source names no packet, so there is nothing
        // to tag.
        if (c.source != 0xFFFFFFFF) psx_write_word((c.source & 0x1FFFFFFF) + 0x18, c.tag);
        // parse_vertex() is handed only the vertex word; the command's address reaches it through
        // this field.
        g_gpu.gp0_cmd_source_addr = c.source;
        int32_t x = 0, y = 0;
        // As 16 bits 0xF830 is 63536 - 65536 = -2000; its low 11 bits are 0x030, which is 48. For
        // y, 0x0C00 keeps 0x400, the sign bit, so it reads -1024 in each case, where 16 bits would
        // give 3072.
        parse_vertex(0x0C00F830, &x, &y);  // x bits 0xF830, y bits 0x0C00
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, -1024);
    }
    // Both globals outlive the test, and an arena left in place could change how later tests
    // decode x. The checks above are EXPECT, so a failed one still reaches this point.
    g_bg2d_host_size = 0;
    g_bg2d_host_base = 0;
}

// Vertex words keep 11 bits of each coordinate; the size rule takes a triangle of vertices a, 1, b
// of the arrays and refuses an extent above 1023 x 511 (1024 cannot come from one vertex word, so
// the arrays are given directly).
TEST_F(GpuPrim, VertexDecodingAndTheSizeRule) {
    struct Decode {
        uint32_t word;
        int32_t x, y;
    };
    // Bit 10 is the sign: 0x400 gives -1024 and 0x7FF gives -1, while 0xF801 loses its upper five
    // bits and gives 1.
    const Decode decodes[] = {
        {0x04000400, -1024, -1024},
        {0x03FF03FF, 1023, 1023},
        {0xF801F801, 1, 1},  // bits 11-15 and 27-31 ignored
        {0x07FF07FF, -1, -1},
    };
    for (const Decode& d : decodes) {
        int32_t x = 0, y = 0;
        parse_vertex(d.word, &x, &y);
        EXPECT_EQ(x, d.x) << std::hex << d.word;
        EXPECT_EQ(y, d.y) << std::hex << d.word;
    }
    struct Size {
        const char* name;
        int32_t xs[4], ys[4];
        // 0 and 2 name a single triangle or half A of a quad, 2 and 3 name half B; vertex 1
        // belongs to both halves.
        int a, b;
        int rejected;
    };
    // Both limits are tested on either side. In the row that ignores vertex 0, half B has x at
    // 500, 0 and 600, an extent of 600; counting vertex 0 at -1024 would make it 1624 and refuse
    // it. The decoded extremes span 2047.
    const Size sizes[] = {
        {"x extent 1024", {0, 5, 1024, 0}, {0, 5, 0, 0}, 0, 2, 1},
        {"x extent 1023", {0, 5, 1023, 0}, {0, 5, 0, 0}, 0, 2, 0},
        {"y extent 512", {0, 5, 0, 0}, {0, 5, 512, 0}, 0, 2, 1},
        {"y extent 511", {0, 5, 0, 0}, {0, 5, 511, 0}, 0, 2, 0},
        {"decoded extremes -1024 .. 1023", {-1024, 0, 1023, 0}, {0, 0, 0, 0}, 0, 2, 1},
        {"half B (2, 1, 3) ignores vertex 0", {-1024, 0, 500, 600}, {0, 0, 0, 0}, 2, 3, 0},
        {"half B spans 1024 through vertex 3", {0, 0, 0, 1024}, {0, 0, 0, 0}, 2, 3, 1},
    };
    for (const Size& c : sizes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gpu_triangle_rejected(c.xs, c.ys, c.a, c.b), c.rejected);
    }
}

// Textured polygons take their texture page into the environment before the size test.
TEST_F(GpuPrim, DroppedTexturedTriangleStillSetsTheTexturePage) {
    // x runs from -512 to 512, an extent of 1024, so the triangle is dropped. Its page word
    // travels with the second vertex's UV, the CLUT with the first. 0x1F5 splits into column 5,
    // row 1, blending 3 and colour format 3.
    gp0({0x24808080, V(-512, 0), UV(0, 0, kClut), V(512, 0), UV(0, 0, 0x1F5), V(0, 5), UV(0, 0)});
    EXPECT_TRUE(calls_to(kTexturedTri).empty());
    EXPECT_EQ(g_gpu.texpage_x, 5);
    EXPECT_EQ(g_gpu.texpage_y, 1);
    EXPECT_EQ(g_gpu.semi_transparency, 3);
    EXPECT_EQ(g_gpu.texpage_colors, 3);
    // Rectangles then draw with that page.
    gp0({0x7C808080, V(0, 0), UV(0, 0, kClut)});
    // The rectangle's own words carry no page, so its last argument shows what the dropped
    // triangle left behind.
    EXPECT_EQ(last_args(kTexturedRect).back(), 0x1F5 & 0x1FF);
}

// The shaded-quad capture keeps the offset vertices and 24-bit colours of 32 quads, then stops.
TEST_F(GpuPrim, ShadedQuadCaptureStopsAt32) {
    // The capture state is global: the count has to start from 0 here, and disarming at the end
    // keeps quads of other tests out of the buffer.
    sq_cap_armed = 1;
    sq_cap_count = 0;
    // All 34 quads are 8 x 8 and inside the drawing area, so none is lost to the size or area
    // test. Each starts one pixel further right, which ties entry i to x[0] = i + 5.
    for (int i = 0; i < 34; ++i) gp0({0x38000001, V(i, 0), 0x2, V(i + 8, 0), 0x3, V(i, 8), 0x4, V(i + 8, 8)});
    EXPECT_EQ(sq_cap_count, 32);
    EXPECT_EQ(sq_cap_buf[31].x[0], 31 + 5);
    EXPECT_EQ(sq_cap_buf[31].y[3], 8 + 7);
    // 0x4 would vanish in a 5-bit channel, as 4 >> 3 is 0, so this value shows that the colour is
    // stored unreduced.
    EXPECT_EQ(sq_cap_buf[0].colour[3], 0x4u);
    sq_cap_armed = 0;
}

// Pixels of each family in the software rasteriser, with a 15-bit texture at (512, 0).
TEST_F(GpuPrim, SoftwarePixelsOfEachFamily) {
    struct PixelCase {
        const char* name;
        std::vector<uint32_t> words;
        int x, y;
        uint16_t inside;  // pixel (x, y)
        // Often placed just past an edge: a quad 8 wide starting at x 5 covers 5 to 12 and leaves
        // 13 alone, while a line from 0 to 10 includes its end point and leaves 11 alone.
        int ox, oy;       // a pixel left alone
    };
    // The textured rows are raw (bit 24 set), so the command colour 0 does not darken the texel.
    // The textured polygons give every vertex the UV (1, 0), so interpolation stays on one texel,
    // and the shaded rows repeat one colour for the same reason.
    const std::vector<PixelCase> cases = {
        {"flat triangle", {0x200000FF, V(0, 0), V(20, 0), V(0, 20)}, 5 + 2, 7 + 2, 0x1F, 5 + 18, 7 + 18},
        {"gouraud triangle, one colour", {0x3000FF00, V(0, 0), 0xFF00, V(20, 0), 0xFF00, V(0, 20)}, 7, 9, 0x3E0, 24, 26},
        {"opaque quad", {0x28FF0000, V(0, 0), V(8, 0), V(0, 8), V(8, 8)}, 5 + 7, 7 + 7, 0x7C00, 5 + 8, 7 + 8},
        {"rectangle", {0x60FFFFFF, V(0, 0), 4 | (3u << 16)}, 5 + 3, 7 + 2, 0x7FFF, 5 + 4, 7},
        {"16 x 16", {0x780000FF, V(0, 0)}, 5 + 15, 7 + 15, 0x1F, 5 + 16, 7},
        {"line", {0x400000FF, V(0, 0), V(10, 0)}, 5 + 10, 7, 0x1F, 5 + 11, 7},
        {"textured sprite, raw", {0x7D000000, V(0, 0), UV(1, 0)}, 5, 7, 0x1234, 5 + 16, 7},
        {"textured triangle, raw",
         {0x25000000, V(0, 0), UV(1, 0, kClut), V(20, 0), UV(1, 0, kSwPage), V(0, 20), UV(1, 0)}, 7, 9, 0x1234, 24, 26},
        {"textured quad, raw",
         {0x2D000000, V(0, 0), UV(1, 0, kClut), V(20, 2), UV(1, 0, kSwPage), V(0, 20), UV(1, 0), V(20, 20), UV(1, 0)},
         5 + 15, 7 + 15, 0x1234, 5 + 21, 7 + 21},
        {"shaded textured triangle, raw",
         {0x35000000, V(0, 0), UV(1, 0, kClut), 0, V(20, 0), UV(1, 0, kSwPage), 0, V(0, 20), UV(1, 0)}, 7, 9, 0x1234,
         24, 26},
        {"shaded textured quad, raw",
         {0x3D000000, V(0, 0), UV(1, 0, kClut), 0, V(8, 0), UV(1, 0, kSwPage), 0, V(0, 8), UV(1, 0), 0, V(8, 8),
          UV(1, 0)},
         5 + 7, 7 + 7, 0x1234, 5 + 8, 7 + 8},
        {"shaded quad, one colour", {0x3800FF00, V(0, 0), 0xFF00, V(8, 0), 0xFF00, V(0, 8), 0xFF00, V(8, 8)}, 5 + 7,
         7 + 7, 0x3E0, 5 + 8, 7 + 8},
        {"shaded line, one colour", {0x500000FF, V(0, 0), 0xFF, V(10, 0)}, 5 + 10, 7, 0x1F, 5 + 11, 7},
    };
    // Selected before the loop, so the resets, the environment words and the draws of each case go
    // to the rasteriser whose pixels are read.
    use(kSoftware);
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases overlap around (5, 7) and the pixel left alone must read 0, so nothing of the
        // previous case may remain. The texel is written after both resets so that it survives
        // them.
        gpu_reset_state(1);
        open_area();
        px(513, 0) = 0x1234;
        // Polygons bring their page in a UV word but the sprite does not, so it is set here, after
        // open_area() has reset the environment. Column 8 * 64 is x 512, and u 1 then reads the
        // texel at 513.
        gp0({0xE1000000 | 8 | (2 << 7)});  // page x 512, 15-bit
        for (uint32_t w : c.words) gpu_write_gp0(w);
        EXPECT_EQ(px(c.x, c.y), c.inside);
        EXPECT_EQ(px(c.ox, c.oy), 0);
    }
}

}  // namespace
}  // namespace gpu_test
