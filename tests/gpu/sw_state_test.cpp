// The software rasteriser's state, setters, scale and backend table, and its state image.
#include <cmath>
#include <functional>

#include "tests/gpu/sw_fixture.h"

using namespace sw_test;

namespace {

// Header offsets of the state image fields the setters write.
constexpr uint64_t kOffScale = 8, kOffClip = 12, kOffSemiMode = 40, kOffWindow = 52, kOffMod = 56,
                   kOffFilter = 64, kOffFilterReq = 68, kOffFaithful = 72, kOffPreciseValid = 76, kOffPreciseX = 80,
                   kOffPerspValid = 104, kOffPerspQ = 108, kOffUvLim = 120, kOffView = 136;
// 152 bytes of header and 1024 * 512 * 2 = 1048576 bytes of VRAM.
constexpr uint64_t kImage1 = 1048728;  // header and 1x VRAM

using SwState = SwTest;
using SwStateImage = SwTest;

TEST_F(SwState, BackendTableNamesTheSoftwareRasteriserAndLeavesItsUnsupportedSlotsEmpty) {
    EXPECT_STREQ(SW_BACKEND.name, "software");
    // Reads the table as an array of pointers, so a slot number here is a position in the struct.
    // Inserting or moving a member changes the numbers of the empty slots listed below.
    const void* const* slots = reinterpret_cast<const void* const*>(&SW_BACKEND);
    for (int slot = 1; slot < kGpuBackendDrawingSlots; ++slot) {
        const bool empty = slot == 12 || slot == 41 || slot == 42 || slot == 43 || slot == 45;
        EXPECT_EQ(slots[slot] == nullptr, empty) << "slot " << slot;
    }
    // Each slot holds the gpu_entry wrapper made for one direct function, so comparing addresses
    // proves which function it leads to.
    EXPECT_EQ(SW_BACKEND.fill_rect, gpu_entry<sw_fill_rect>);
    EXPECT_EQ(SW_BACKEND.render_display, gpu_entry<sw_render_display>);
    EXPECT_EQ(SW_BACKEND.wide_feedback_rect, gpu_entry<sw_wide_feedback_rect>);
    EXPECT_EQ(SW_BACKEND.caps, uintptr_t(GPU_CAP_RECORDABLE)) << "the GPU call recorder takes it";
    // The wide target slot hands back the surface the direct call selects.
    sw_wide_configure(400, 40);
    EXPECT_EQ(SW_BACKEND.wide_set_target(SW_BACKEND.state, 0), reinterpret_cast<uintptr_t>(sw_wide_set_target(0)));
    // Without this check the comparison above would also pass if both calls returned null.
    EXPECT_NE(SW_BACKEND.wide_set_target(SW_BACKEND.state, 0), 0u);
}

TEST_F(SwState, ScaleIsClampedAndSizesTheHighResolutionSurface) {
    struct Case {
        int requested, scale;
        uint64_t image;
    };
    // Scale 1 adds no second surface to the image. Scale 2 adds 2048 * 1024 * 2 = 4194304 bytes to
    // the 1048728, which gives 5243032; scale 4 adds 4096 * 2048 * 2 = 16777216 and gives
    // 17825944.
    const Case cases[] = {
        {0, 1, kImage1},
        {-3, 1, kImage1},
        {1, 1, kImage1},
        {2, 2, 5243032},
        {3, 3, kImage1 + 2ull * 3072 * 1536},
        {9, 4, 17825944},  // sized from the clamped scale: 4096 x 2048
    };
    for (const Case& c : cases) {
        sw_renderer_set_scale(c.requested);
        EXPECT_EQ(sw_renderer_scale(), c.scale) << c.requested;
        EXPECT_EQ(sw_state_size(), c.image) << c.requested;
    }
}

TEST_F(SwState, NewHighResolutionSurfaceStartsBlackAndFollowsOnlyLaterDrawing) {
    sw_fill_rect(0, 0, 16, 1, rgb(31, 0, 0));
    sw_renderer_set_scale(2);
    std::vector<uint16_t> hr = hires();
    EXPECT_EQ(hr[0], 0) << "not copied from the 1x VRAM";
    sw_fill_rect(0, 0, 16, 1, rgb(0, 31, 0));
    hr = hires();
    EXPECT_EQ(hr[0], rgb(0, 31, 0));
    // Row 1, column 31 is the lower right pixel of the block of VRAM pixel (15, 0), the last one
    // of the 16 pixel fill.
    EXPECT_EQ(hr[2048 + 31], rgb(0, 31, 0));  // second row of the 2 x 2 blocks
}

TEST_F(SwState, FaithfulAuthorityHoldsFilterPreciseAndPerspectiveOff) {
    sw_set_faithful_authority(1);
    sw_set_texture_filter(1);
    EXPECT_EQ(sw_texture_filter(), 0);
    const uint32_t before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 2.0f, 3.0f);
    // The positions alternate x and y for each vertex, while the image keeps the three x values
    // together. The second x is therefore the third number, 3, four bytes after the first.
    sw_set_precise_triangle(1, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1) << "accepted weights still count";
    std::vector<uint8_t> img = image();
    EXPECT_EQ(field(img, kOffPerspValid), 0);
    EXPECT_EQ(field(img, kOffPreciseValid), 0);
    EXPECT_EQ(field(img, kOffPreciseX + 4), 3) << "positions are recorded";
    // The filter has a stored request apart from its effective value, so giving up authority
    // brings it back. Perspective has no such request: its valid flag stays 0 until the next
    // triangle sets it.
    sw_set_faithful_authority(0);
    EXPECT_EQ(sw_texture_filter(), 1) << "the request comes back";
    EXPECT_EQ(field(image(), kOffPerspValid), 0) << "per-triangle state is not restored";
}

TEST_F(SwState, PerspectiveWeightsAreTakenOnlyWhenAllArePositive) {
    struct Case {
        int enable;
        float q0, q1, q2;
        bool valid;
    };
    // A NaN fails every comparison and so counts as not positive. It is placed in q0 because q1 is
    // compared for equality below, and a NaN would never equal itself.
    const Case cases[] = {
        {1, 1.0f, 0.0f, 1.0f, false},
        {1, 1.0f, 1.0f, -2.0f, false},
        {1, NAN, 1.0f, 1.0f, false},
        {0, 1.0f, 1.0f, 1.0f, false},
        {1, 0.5f, 1.0f, 2.0f, true},
    };
    for (const Case& c : cases) {
        const uint32_t before = sw_perspective_triangle_count();
        sw_set_perspective_triangle(c.enable, c.q0, c.q1, c.q2);
        const std::vector<uint8_t> img = image();
        EXPECT_EQ(field(img, kOffPerspValid), c.valid ? 1 : 0) << c.q0 << " " << c.q1 << " " << c.q2;
        // The counter moves only for accepted weights. It is compared with its value just before
        // the call, since it carries on across cases.
        EXPECT_EQ(sw_perspective_triangle_count(), before + (c.valid ? 1 : 0));
        float q1;
        std::memcpy(&q1, img.data() + kOffPerspQ + 4, 4);
        EXPECT_EQ(q1, c.q1) << "weights are stored in every case";
    }
}

// Each case calls one setter on a fresh state and reads the result back from the state image.
// Width tells whether the values there are single bytes or 32-bit integers.
TEST_F(SwState, SettersStoreTheirFieldsAsTheConsoleWordsSay) {
    struct Case {
        const char* what;
        std::function<void()> set;
        uint64_t offset;
        int width;  // bytes per value
        std::vector<int> expected;
    };
    // Each drawing area edge is clamped by itself and the order of the edges is not corrected.
    // Modulation drops the low three bits, so 128 is stored as 16 and 8 as 1. The texture window
    // word holds four fields of five bits: mask x, mask y, offset x, offset y. Blend mode 6 keeps
    // its low two bits and becomes 2.
    const Case cases[] = {
        {"draw area clamped into VRAM", [] { sw_set_draw_area(-5, 600, 2000, -1); }, kOffClip, 4, {0, 511, 1023, 0}},
        {"draw area x1 > x2 kept", [] { sw_set_draw_area(300, 10, 200, 20); }, kOffClip, 4, {300, 10, 200, 20}},
        {"neutral modulation", [] { sw_set_color_modulation(128, 128, 128, 0); }, kOffMod, 1, {16, 16, 16}},
        {"full modulation", [] { sw_set_color_modulation(255, 8, 0, 0); }, kOffMod, 1, {31, 1, 0}},
        {"texture window, bits above 19 ignored", [] { sw_set_texture_window(0xFFF00000u | 0xFFFFFu); }, kOffWindow, 1,
         {31, 31, 31, 31}},
        {"texture window fields", [] { sw_set_texture_window(1 | (2 << 5) | (3 << 10) | (4 << 15)); }, kOffWindow, 1,
         {1, 2, 3, 4}},
        {"blend mode masked", [] { sw_set_semi_transparency(1, 6); }, kOffSemiMode, 4, {2}},
        {"view off stores zeros", [] { sw_wide_set_view(0, 7, 3, 4); }, kOffView, 4, {0, 0, 0, 0}},
        {"view on stores its fields", [] { sw_wide_set_view(1, 7, 3, 4); }, kOffView, 4, {1, 7, 3, 4}},
    };
    for (const Case& c : cases) {
        // Back to defaults for each case, so that no value can be left over from the setter before
        // it.
        reset(1);
        c.set();
        const std::vector<uint8_t> img = image();
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const int got = c.width == 1 ? img[c.offset + i] : field(img, c.offset + 4 * i);
            EXPECT_EQ(got, c.expected[i]) << c.what << " [" << i << "]";
        }
    }
    // Switching the view off stores a shift of 0, so the 7 passed in does not come back.
    EXPECT_EQ(sw_wide_set_view(0, 7, 0, 0), 0) << "the stored shift is returned";
}

// Sets every piece of drawing state away from its default first, so that a field which init
// forgets would show up in the image.
TEST_F(SwState, InitResetsTheDrawingStateButKeepsScaleAndAuthority) {
    sw_renderer_set_scale(2);
    sw_set_faithful_authority(1);
    sw_set_draw_area(5, 6, 7, 8);
    sw_set_semi_transparency(1, 3);
    sw_set_color_modulation(0, 0, 0, 1);
    sw_set_texture_window(0xFFFFF);
    std::vector<uint16_t> other(kW * kH);
    EXPECT_EQ(sw_renderer_init(other.data()), 1);
    const std::vector<uint8_t> img = image();
    EXPECT_EQ(field(img, kOffScale), 2);
    EXPECT_EQ(field(img, kOffFaithful), 1);
    // The lower right corner of the drawing area is back at the last pixel of VRAM, (1023, 511).
    EXPECT_EQ(field(img, kOffClip + 8), 1023);
    EXPECT_EQ(field(img, kOffClip + 12), 511);
    EXPECT_EQ(field(img, 36), 0);
    // 16 is the stored form of the neutral factor 128.
    EXPECT_EQ(img[kOffMod], 16);
    EXPECT_EQ(img[kOffWindow + 3], 0);
    EXPECT_EQ(field(img, 60), 0);
    sw_vram_write(3, 4, 0x1234);
    EXPECT_EQ(other[4 * kW + 3], 0x1234) << "the new buffer is bound";
    EXPECT_EQ(at(3, 4), 0);
}

TEST_F(SwState, RebindSwapsOnlyTheBuffer) {
    sw_set_semi_transparency(1, 1);
    std::vector<uint16_t> other(kW * kH, rgb(4, 0, 0));
    sw_renderer_rebind_vram(other.data());
    // The new buffer is filled with red 4, so additive blending gives 4 + 3 = 7. Had the rebind
    // reset the drawing state as init does, the result would be a plain 3.
    sw_draw_flat_rect(0, 0, 1, 1, rgb(3, 0, 0));
    EXPECT_EQ(other[0], rgb(7, 0, 0)) << "drawing state kept: additive blend";
    EXPECT_EQ(at(0, 0), 0);
}

// --- State image -----------------------------------------------------------------------------------

TEST_F(SwStateImage, SavedImageHoldsHeaderVramAndHighResolutionSurface) {
    at(0, 0) = 0x1234;
    at(1023, 511) = 0xBEEF;
    std::vector<uint8_t> img = image();
    ASSERT_EQ(img.size(), kImage1);
    // Eight bytes are compared, so the zero that ends the magic is part of it.
    EXPECT_EQ(std::memcmp(img.data(), "PSXSWS1\0", 8), 0);
    EXPECT_EQ(field(img, kOffScale), 1);
    uint16_t p;
    std::memcpy(&p, img.data() + kHeader, 2);
    EXPECT_EQ(p, 0x1234);
    // VRAM follows the header row by row, so at scale 1 pixel (1023, 511) is the last two bytes of
    // the image.
    std::memcpy(&p, img.data() + kImage1 - 2, 2);
    EXPECT_EQ(p, 0xBEEF);

    sw_renderer_set_scale(2);
    // Written through the renderer, because a write with at() would not reach the high-resolution
    // surface that is checked here.
    sw_vram_write(1023, 511, 0x0421);
    img = image();
    ASSERT_EQ(img.size(), 5243032u);
    std::memcpy(&p, img.data() + img.size() - 2, 2);
    EXPECT_EQ(p, 0x0421) << "the last high-resolution pixel";
    EXPECT_EQ(sw_state_save(img.data(), img.size() - 1), 0) << "one byte short";
}

TEST_F(SwStateImage, SaveRefusesWhileWideSurfacesAreConfigured) {
    // The buffer is larger than needed, so a lack of room cannot be the reason for the refusal.
    // The 0xAA filling shows whether any byte was written.
    std::vector<uint8_t> img(sw_state_size() + 4096, 0xAA);
    sw_wide_configure(426, 53);
    EXPECT_EQ(sw_state_save(img.data(), img.size()), 0);
    EXPECT_EQ(img[0], 0xAA) << "nothing written";
    EXPECT_EQ(sw_state_save(nullptr, img.size()), 0);
}

TEST_F(SwStateImage, RoundTripRestoresEveryFieldButKeepsThePerspectiveCounter) {
    sw_set_draw_area(10, 20, 300, 200);
    sw_set_draw_offset(-7, 9);
    sw_set_semi_transparency(1, 2);
    sw_set_mask_bits(1, 1);
    sw_set_texture_window(0x12345);
    sw_set_color_modulation(64, 96, 200, 1);
    sw_set_texture_filter(1);
    // A filtered rectangle leaves its clamp window in the state.
    sw_draw_textured_rect(0, 0, 16, 4, 240, 8, 0, 0, 0x100);
    sw_set_precise_triangle(1, 0x10000, -0x8000, 3, 4, 5, 6);
    sw_set_perspective_triangle(1, 0.25f, 2.0f, 8.0f);
    sw_wide_set_view(1, -3, 4, 5);
    // The scale is changed before the pixel write so that the pixel is present in both surfaces
    // when the image is taken.
    sw_renderer_set_scale(2);
    sw_vram_write(100, 100, 0x7C1F);
    const std::vector<uint8_t> saved = image();
    const uint32_t counter = sw_perspective_triangle_count();

    reset(1);
    // Raises the counter by one after the image was taken. A load that restored the counter, or
    // reset it, would not leave it at counter + 1.
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    ASSERT_EQ(sw_state_load(saved.data(), saved.size()), 1);
    EXPECT_EQ(sw_renderer_scale(), 2);
    EXPECT_EQ(sw_perspective_triangle_count(), counter + 1);
    // Saving again and comparing all bytes covers every header field and both surfaces at once, so
    // a new field in the image is tested here as soon as it is set above.
    EXPECT_EQ(image(), saved);
    EXPECT_EQ(at(100, 100), 0x7C1F);
    EXPECT_EQ(sw_texture_filter(), 1);

    // Faithful authority travels too.
    sw_set_faithful_authority(1);
    const std::vector<uint8_t> faithful = image();
    // Clears the authority again, so the 1 read below can come only from the image. The filter
    // reads 0 although its request is set, because the restored authority holds it off.
    reset(2);
    ASSERT_EQ(sw_state_load(faithful.data(), faithful.size()), 1);
    EXPECT_EQ(sw_faithful_authority(), 1);
    EXPECT_EQ(sw_texture_filter(), 0);
}

TEST_F(SwStateImage, LoadSwitchesToTheStoredScaleAndRequiresItsExactSize) {
    sw_renderer_set_scale(3);
    sw_vram_write(5, 5, 0x0001);
    const std::vector<uint8_t> img = image();
    ASSERT_EQ(img.size(), kImage1 + 2ull * 3072 * 1536);
    reset(1);
    // The size fits a scale-1 image, but the header says 3. The expected size follows from the
    // stored scale and not from the current one, and the refusal leaves the current scale alone.
    EXPECT_EQ(sw_state_load(img.data(), kImage1), 0) << "a scale-1 size for a scale-3 image";
    EXPECT_EQ(sw_renderer_scale(), 1);
    ASSERT_EQ(sw_state_load(img.data(), img.size()), 1);
    EXPECT_EQ(sw_renderer_scale(), 3);
    // VRAM pixel (5, 5) is the block 15..17 by 15..17 at scale 3, and this is its upper right
    // pixel.
    EXPECT_EQ(hires()[static_cast<size_t>(15) * 3072 + 17], 0x0001);
}

TEST_F(SwStateImage, RefusedLoadChangesNothing) {
    sw_renderer_set_scale(2);
    sw_set_draw_area(1, 2, 3, 4);
    sw_vram_write(7, 7, 0x1111);
    const std::vector<uint8_t> good = image();
    const std::vector<uint8_t> before = good;

    // Returns a copy of the good image with one 32-bit header field replaced, so each case differs
    // from a loadable image in one way only.
    auto with = [&](uint64_t offset, int32_t value) {
        std::vector<uint8_t> v = good;
        std::memcpy(v.data() + offset, &value, 4);
        return v;
    };
    std::vector<uint8_t> no_zero = good;
    no_zero[7] = 'X';
    struct Case {
        const char* what;
        std::vector<uint8_t> img;
        uint64_t size;
    };
    // 151 is one byte less than the header. The sizes are passed apart from the buffers, since
    // several cases are a good image with a wrong length.
    const Case cases[] = {
        {"151 bytes", good, 151},
        {"magic without its zero byte", no_zero, no_zero.size()},
        {"scale 0", with(kOffScale, 0), good.size()},
        {"scale 5", with(kOffScale, 5), good.size()},
        {"scale 1 with a scale-2 size", with(kOffScale, 1), good.size()},
        {"one byte short", good, good.size() - 1},
        {"one byte long", good, good.size() + 1},
    };
    // Wide surfaces survive a refused load too.
    sw_wide_configure(400, 40);
    // Kept for comparison after the refused loads: the same address shows that the wide surfaces
    // were neither released nor allocated anew.
    uint16_t* surface = sw_wide_set_target(0);
    ASSERT_NE(surface, nullptr);
    for (const Case& c : cases) {
        std::vector<uint8_t> buf = c.img;
        // Makes the buffer at least as long as the size passed in, so the case that is one byte
        // too long stays inside its allocation. Buffers are never shortened.
        buf.resize(std::max<uint64_t>(c.size, buf.size()));
        EXPECT_EQ(sw_state_load(buf.data(), c.size), 0) << c.what;
    }
    EXPECT_EQ(sw_state_load(nullptr, good.size()), 0);
    EXPECT_EQ(sw_wide_set_target(0), surface);
    // The wide surfaces have to go first, because saving refuses while they are configured.
    sw_wide_configure(0, 0);
    EXPECT_EQ(image(), before);
}

TEST_F(SwStateImage, LoadHoldsRestoredFieldsToWhatTheSettersAllow) {
    std::vector<uint8_t> img = image();
    // Overwrites one 32-bit field in place. Unlike a bad magic, scale or size, values out of range
    // do not make the load fail: it succeeds and brings each field into its range.
    auto put = [&](uint64_t offset, int32_t v) { std::memcpy(img.data() + offset, &v, 4); };
    put(kOffClip + 0, -40);
    put(kOffClip + 4, 9000);
    put(kOffClip + 8, 5000);
    put(kOffClip + 12, -1);
    put(kOffSemiMode, 7);
    for (int i = 0; i < 4; ++i) img[kOffWindow + i] = 0xFF;
    img[kOffMod] = 200;
    put(kOffUvLim + 0, -5);
    put(kOffUvLim + 12, 300);
    put(kOffFaithful, 5);
    put(kOffFilter, 1);
    put(kOffFilterReq, 3);
    put(kOffPerspValid, 1);  // with the stored weights still 0
    ASSERT_EQ(sw_state_load(img.data(), img.size()), 1);
    // The load result is read by saving again. Coordinates are clamped, so 9000 becomes 511 and -1
    // becomes 0. Window and modulation bytes end at 31, the clamp window stays within 0..255, and
    // the flags 5 and 3 become 1.
    const std::vector<uint8_t> back = image();
    EXPECT_EQ(field(back, kOffClip + 0), 0);
    EXPECT_EQ(field(back, kOffClip + 4), 511);
    EXPECT_EQ(field(back, kOffClip + 8), 1023);
    EXPECT_EQ(field(back, kOffClip + 12), 0);
    EXPECT_EQ(field(back, kOffSemiMode), 3);
    EXPECT_EQ(back[kOffWindow], 31);
    EXPECT_EQ(back[kOffMod], 31);
    EXPECT_EQ(field(back, kOffUvLim + 0), 0);
    EXPECT_EQ(field(back, kOffUvLim + 12), 255);
    EXPECT_EQ(field(back, kOffFaithful), 1);
    EXPECT_EQ(field(back, kOffFilter), 0) << "held off by faithful authority";
    EXPECT_EQ(field(back, kOffFilterReq), 1);
    EXPECT_EQ(field(back, kOffPerspValid), 0) << "weights that are not positive";
}

}  // namespace
