// The drawing front: backend selection and its texts, optional slots, the texture-replacement notes
// and the texel rectangles that textured draws report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "tests/gpu/gpu_core_fixture.h"

namespace gpu_test {
namespace {

using GpuFront = GpuCore;

// Selecting a backend reports on standard output, so the capture must be open before the switch
// and closed right after it; the returned text is exactly what that one call printed.
std::string select_and_capture(int kind) {
    ::testing::internal::CaptureStdout();
    gr_set_backend(kind);
    return ::testing::internal::GetCapturedStdout();
}

TEST_F(GpuFront, SelectionFallsBackToSoftwareWithItsLine) {
    struct Case {
        int kind;
        const GpuBackendOps* gl;
        int effective;
        std::string text;
    };
    // Only the two known kinds print a line when they are unavailable; 3 and -1 fall back
    // silently, and 0 is the software renderer itself. The escaped bytes are the UTF-8 form of a
    // long dash. The Vulkan lookup has no table here, so kind 2 cannot succeed.
    const Case cases[] = {
        {1, nullptr, 0, "vessik: renderer = opengl requested but unavailable \xE2\x80\x94 falling back to software\n"},
        {2, nullptr, 0, "vessik: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n"},
        {3, nullptr, 0, ""},
        {-1, nullptr, 0, ""},
        {0, nullptr, 0, ""},
        {1, logging_backend(true), 1, "vessik: renderer = opengl (logging)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        g_standins.gl_table = c.gl;
        EXPECT_EQ(select_and_capture(c.kind), c.text);
        EXPECT_EQ(gr_backend(), c.effective);
        EXPECT_EQ(gr_backend_is_software(), c.effective == 0);
        // Falling back must install the real software table, not merely report kind 0.
        EXPECT_EQ(gr_backend_table(), c.effective ? c.gl : &SW_BACKEND);
    }
}

TEST_F(GpuFront, RecorderStopsBeforeASwitchAndKeepsTheKind) {
    // Static, so that the lambda can use it without a capture and still convert to a plain
    // function pointer. -99 is no backend kind and shows that the hook has not run.
    static int stopped_with = -99;
    gr_record_set_stop_hook([](int kind) { stopped_with = kind; });
    // Replacing the table swaps the functions only; the reported kind stays 0.
    gr_backend_table_replace(logging_backend(false));
    EXPECT_EQ(gr_backend(), 0);
    // No Vulkan table is set, so the switch ends on software, yet the hook must have heard the
    // requested kind 2 and not the resulting 0.
    gr_set_backend(2);
    // The hook is global and is removed here, so later switches do not call it.
    gr_record_set_stop_hook(nullptr);
    EXPECT_EQ(stopped_with, 2);
    EXPECT_EQ(gr_backend_table(), &SW_BACKEND);
}

TEST_F(GpuFront, EmptyOptionalSlotsAreSkippedAndAnswerZero) {
    // With the slots empty, calls without a result do nothing and queries answer 0. The empty log
    // also shows that no other slot is used in their place.
    use(kLoggingBare);
    uint32_t dst[4];
    int w = 0, h = 0;
    gr_set_dither(1);
    gr_wide_set_view(1, 2, 3, 4);
    gr_display_mode_changed();
    gr_vram_upload_set_open(1);
    EXPECT_EQ(gr_wide_supported(), 0);
    EXPECT_EQ(gr_render_wide_display(dst, 16, 0, 0, 1), 0);
    EXPECT_EQ(gr_wide_dump_full(dst, 4, &w, &h, 0), 0);
    EXPECT_TRUE(g_slot_log.empty());

    use(kLogging);
    gr_set_dither(1);
    gr_wide_set_view(1, 2, 3, 4);
    EXPECT_EQ(gr_wide_supported(), 1);
    // Slot 12 receives the dither setting and slot 34 the wide view, whose four arguments arrive
    // unchanged and in order.
    EXPECT_EQ(calls_to(12).size(), 1u);
    ASSERT_EQ(calls_to(34).size(), 1u);
    EXPECT_EQ(calls_to(34)[0].args, (std::vector<int64_t>{1, 2, 3, 4}));
}

// What the replacement front hears, with the backend's own note slot empty or filled.
TEST_F(GpuFront, ReplacementNotesGoToTheFrontOrToTheNoteSlot) {
    const uint16_t pixels[4] = {};
    // One pass through the operations that change VRAM, run against three set-ups. The drawing
    // area ends at 99, which matters for the clipped rectangle. The empty rectangle must leave no
    // note.
    auto drive = [&] {
        gr_set_draw_area(0, 0, 99, 99);
        gr_fill_rect(16, 16, 32, 8, 0x1F);
        gr_draw_flat_rect(90, 90, 20, 20, 1);  // clipped to the drawing area
        gr_draw_flat_rect(5, 5, 0, 4, 1);      // empty: drawn, never invalidated
        gr_draw_line(10, 20, 5, 30, 1);
        gr_vram_upload_begin(1, 2, 2, 2);
        gr_vram_upload_commit(1, 2, 2, 2, pixels);
        gr_copy_rect(0, 0, 64, 0, 8, 8);
    };
    use(kLoggingBare);
    g_standins.hd_active = 1;
    drive();
    std::vector<std::string> fns;
    for (const HdCall& c : g_standins.hd_calls) fns.push_back(c.fn);
    // The three invalidations come from the fill, the clipped rectangle and the line; the
    // zero-width rectangle adds none.
    EXPECT_EQ(fns, (std::vector<std::string>{"invalidate", "invalidate", "invalidate", "begin_upload",
                                             "track_upload", "begin_copy", "end_copy"}));
    // A 20 by 20 rectangle at (90, 90) inside an area that ends at 99 keeps 10 by 10 pixels.
    EXPECT_EQ(g_standins.hd_calls[1].args, (std::vector<int64_t>{90, 90, 10, 10}));
    // The line from (10, 20) to (5, 30) is noted as its bounding box. Both ends count, so 5..10 is
    // 6 wide and 20..30 is 11 high, and the corner is the smaller of each coordinate.
    EXPECT_EQ(g_standins.hd_calls[2].args, (std::vector<int64_t>{5, 20, 6, 11}));
    EXPECT_EQ(g_standins.hd_calls[5].args, (std::vector<int64_t>{0, 0, 64, 0, 8, 8}));

    use(kLogging);
    g_standins.hd_active = 1;
    drive();
    EXPECT_TRUE(g_standins.hd_calls.empty()) << "a note slot takes every note";
    std::vector<int64_t> kinds;
    for (const SlotCall& c : calls_to(42)) kinds.push_back(c.args[0]);
    // The first argument is the kind of note: 0 invalidates, 2 begins an upload, 1 tracks it, 3
    // and 4 stand on either side of a copy.
    EXPECT_EQ(kinds, (std::vector<int64_t>{0, 0, 0, 2, 1, 3, 4}));
    // The slot gets the destination and size first and the source last, unlike the replacement
    // front, which gets source, destination, size.
    EXPECT_EQ(calls_to(42)[5].args, (std::vector<int64_t>{3, 64, 0, 8, 8, 0, 0}));
    std::vector<int64_t> opens;
    for (const SlotCall& c : calls_to(43)) opens.push_back(c.args[0]);
    // Slot 43 is told 1 when the upload begins and 0 when it is committed.
    EXPECT_EQ(opens, (std::vector<int64_t>{1, 0}));

    use(kLoggingBare);
    drive();
    EXPECT_TRUE(g_standins.hd_calls.empty()) << "replacement off: no notes";
}

// The texel rectangle {first column, first row, last column, last row} a textured draw samples.
TEST_F(GpuFront, ObservedTexelRectangles) {
    struct Case {
        const char* what;
        void (*draw)();
        std::vector<int64_t> rect;
    };
    // Triangle calls list x, y, u, v for each vertex, then the palette position and the texture
    // page. Far edges are not sampled, so 16 pixels over u 0..16 end at texel 15, and a rectangle
    // from u 32, 16 wide, ends at 47. A span from 250 to 260 wraps within 256 columns, so all of
    // 0..255 is reported. Mirrored from 31 towards 15, the samples are 31 down to 16, given in
    // rising order.
    const Case cases[] = {
        {"u 250..260 crosses a 256 span",
         [] { gr_draw_textured_triangle(0, 0, 250, 0, 10, 0, 260, 0, 0, 10, 250, 10, 0, 0, 0); },
         {0, 0, 255, 9}},
        {"right-angled triangle tightens its far texels",
         [] { gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0); },
         {0, 0, 15, 15}},
        {"collinear vertices stay untightened",
         [] { gr_draw_textured_triangle(0, 0, 0, 0, 8, 8, 16, 16, 16, 16, 32, 32, 0, 0, 0); },
         {0, 0, 32, 32}},
        {"perspective triangle stays untightened",
         [] {
             // Three non-zero weights turn on perspective for the next triangle, and the rectangle
             // then keeps its outer texel 16.
             gr_set_perspective_triangle(1, 1.0f, 2.0f, 3.0f);
             gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
         },
         {0, 0, 16, 16}},
        {"the perspective flag lasts one triangle",
         [] {
             // The untextured triangle uses up the weights, so the textured one after it is
             // tightened as usual.
             gr_set_perspective_triangle(1, 1.0f, 2.0f, 3.0f);
             gr_draw_flat_triangle(0, 0, 1, 0, 0, 1, 0);
             gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
         },
         {0, 0, 15, 15}},
        {"a zero weight is no perspective",
         [] {
             // A single zero among the weights is enough to make the triangle count as affine.
             gr_set_perspective_triangle(1, 0.0f, 2.0f, 3.0f);
             gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
         },
         {0, 0, 15, 15}},
        {"rectangle", [] { gr_draw_textured_rect(0, 0, 16, 8, 32, 40, 0, 0, 0); }, {32, 40, 47, 47}},
        {"mirrored scaled rectangle u 31 -> 15",
         [] { gr_draw_textured_rect_scaled(0, 0, 16, 16, 31, 0, 15, 16, 0, 0, 0); },
         {16, 0, 31, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use(kLogging);
        // Dumping alone makes draws report their texels; active replacement is not needed, and
        // leaving it off keeps invalidations out of the record.
        g_standins.hd_dump = 1;
        c.draw();
        ASSERT_EQ(g_standins.hd_calls.size(), 1u);
        const std::vector<int64_t>& a = g_standins.hd_calls[0].args;
        // Arguments 3 to 6 hold the rectangle; the texture page and palette position come before
        // it, the texture window and the semi-transparency flag after it.
        EXPECT_EQ(std::vector<int64_t>(a.begin() + 3, a.begin() + 7), c.rect);
    }
}

TEST_F(GpuFront, ObservationCarriesWindowAndSemiAndSkipsOpenGl) {
    g_standins.hd_dump = 1;
    gr_set_texture_window(0x12345);
    gr_set_semi_transparency(1, 2);
    gr_draw_textured_rect(0, 0, 4, 4, 0, 0, 48, 7, 0x1A5);
    ASSERT_EQ(g_standins.hd_calls.size(), 1u);
    // 4 by 4 texels from (0, 0) end at (3, 3). Only the semi-transparency flag 1 is passed on, not
    // the blend mode 2.
    EXPECT_EQ(g_standins.hd_calls[0].args, (std::vector<int64_t>{0x1A5, 48, 7, 0, 0, 3, 3, 0x12345, 1}));

    // A renderer that finds its replacement textures itself (OpenGL) is not observed.
    GpuBackendOps own = *logging_backend(true);
    // The capability alone decides: dumping is still on, but a backend with this bit gets no
    // observation.
    own.caps = GPU_CAP_REPLACES_TEXTURES;
    g_standins.gl_table = &own;
    gr_set_backend(1);
    g_standins.hd_calls.clear();
    gr_draw_textured_rect(0, 0, 4, 4, 0, 0, 48, 7, 0x1A5);
    EXPECT_TRUE(g_standins.hd_calls.empty());
    // The selected table is a local of this test, so software is selected again before it goes out
    // of scope.
    gr_set_backend(0);
}

// A renderer whose CPU copy lags its GPU copy (Vulkan) is read once before the replacement front
// looks at that copy: before an observation, and on both sides of a tracked copy.
TEST_F(GpuFront, ALaggingCpuCopyIsReadBeforeTheReplacementFrontLooks) {
    struct Case {
        const char* what;
        uintptr_t caps;
        std::vector<size_t> reads_before;  // slot-27 reads before observe, begin_copy, end_copy
    };
    // The counts are cumulative: 1, 2, 3 means exactly one further read before each of the three
    // calls.
    const Case cases[] = {
        {"lagging copy", GPU_CAP_READ_SYNCS_CPU_VRAM, {1, 2, 3}},
        {"exact copy", 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GpuBackendOps table = *logging_backend(false);
        table.caps = c.caps;
        gr_backend_table_replace(&table);
        g_slot_log.clear();
        g_standins.hd_calls.clear();
        g_standins.hd_dump = 1;
        g_standins.hd_active = 1;
        gr_draw_textured_rect(0, 0, 4, 4, 0, 0, 48, 7, 0x1A5);
        gr_copy_rect(0, 0, 64, 0, 8, 8);
        std::vector<std::string> fns;
        std::vector<size_t> reads;
        for (const HdCall& h : g_standins.hd_calls) {
            // The invalidations are not among the three calls whose reads are counted.
            if (h.fn == "invalidate") continue;
            fns.push_back(h.fn);
            // Each front call noted how long the slot log was at that moment, so counting slot 27
            // within that prefix gives the reads made before it.
            reads.push_back(size_t(std::count_if(g_slot_log.begin(), g_slot_log.begin() + long(h.slot_calls_before),
                                                 [](const SlotCall& s) { return s.slot == 27; })));
        }
        EXPECT_EQ(fns, (std::vector<std::string>{"observe", "begin_copy", "end_copy"}));
        EXPECT_EQ(reads, c.reads_before);
        // The read is only of pixel (0, 0): it serves to bring the CPU copy up to date, not to
        // fetch a value.
        for (const SlotCall& r : calls_to(27)) EXPECT_EQ(r.args, (std::vector<int64_t>{0, 0}));
        // The table lives for one round of the loop, so it must not stay selected beyond it.
        gr_set_backend(0);
    }
}

// Options and the geometry provider reach every renderer, selected or not; a read is answered by
// the first renderer that has the option. The selected renderer's own queries answer "none" when it
// has no such slot.
struct OptionLog {
    std::vector<std::string> seen;
};
OptionLog g_options;

template <int Tag>
int tagged_set_option(void*, int option, int value, int* result) {
    g_options.seen.push_back("set" + std::to_string(Tag) + ":" + std::to_string(option) + "=" + std::to_string(value));
    if (result) *result = 10 * Tag + value;
    return option == 7;
}
// A refused option leaves the value untouched. Reads are not logged, so the log shows settings and
// provider calls only.
template <int Tag>
int tagged_get_option(void*, int option, int* value) {
    if (option != 7) return 0;
    *value = Tag;
    return 1;
}
// Only whether the user pointer arrived is logged, as its address differs from run to run.
template <int Tag>
void tagged_provider(void*, GpuGeometryProvider, void* user) {
    g_options.seen.push_back("provider" + std::to_string(Tag) + ":" + (user ? "user" : "none"));
}

TEST_F(GpuFront, OptionsAndTheProviderReachEveryRendererSelectedOrNot) {
    GpuBackendOps gl = *logging_backend(false), vk = *logging_backend(false);
    // The first renderer gets no provider slot of its own, so a single provider entry is expected
    // in the log.
    gl.set_option = tagged_set_option<1>;
    gl.get_option = tagged_get_option<1>;
    vk.set_option = tagged_set_option<2>;
    vk.get_option = tagged_get_option<2>;
    vk.geometry_set_provider = tagged_provider<2>;
    g_standins.gl_table = &gl;
    g_standins.vk_table = &vk;
    g_options = OptionLog{};
    int user = 0;
    // The software renderer is selected; neither of the others is.
    EXPECT_EQ(gr_set_option(7, 3), 23) << "the last renderer that has the option answers";
    EXPECT_EQ(gr_set_option(8, 3), 0) << "no renderer has it";
    EXPECT_EQ(gr_option(7, -1), 1) << "the first renderer that has it answers";
    // With no renderer to answer, the fallback value passed by the caller comes back.
    EXPECT_EQ(gr_option(8, -1), -1);
    gr_geometry_set_provider(nullptr, &user);
    // The log also fixes the order: the OpenGL table is visited before the Vulkan one. That is why
    // the last setter's 2 * 10 + 3 = 23 is the answer above.
    EXPECT_EQ(g_options.seen,
              (std::vector<std::string>{"set1:7=3", "set2:7=3", "set1:8=3", "set2:8=3", "provider2:user"}));

    struct Case {
        const char* what;
        int value;
    };
    // The queries run while this array is being built, so they are answered with the software
    // renderer selected; they must stay ahead of the switch to Vulkan below.
    const Case empty[] = {
        {"texture bank", gr_select_texture_bank(5, 0)},
        {"banks supported", gr_texture_banks_supported()},
        {"projective", gr_projective_ready()},
        {"geometry served", gr_geometry_served()},
        {"geometry snapshot", int(gr_geometry_snapshot())},
        {"geometry render", gr_geometry_render(nullptr, 0, nullptr, 0)},
    };
    for (const Case& c : empty) EXPECT_EQ(c.value, 0) << c.what << " of the software renderer";
    gr_set_backend(2);
    EXPECT_EQ(gr_backend_table(), &vk);
    EXPECT_EQ(gr_geometry_served(), 0) << "the Vulkan stand-in has no snapshot slot";
    // Both tables are locals, so neither may stay selected once the test returns.
    gr_set_backend(0);
}

}  // namespace
}  // namespace gpu_test
