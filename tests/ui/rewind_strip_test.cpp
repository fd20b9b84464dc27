// The rewind strip over the fake machine's rewind history: the title row, the selected thumbnail
// larger and framed with its neighbours placed around it, entries clipped at the edges or skipped,
// the hint row, the empty history, and the strip hidden while the slide is not out.
#include <gtest/gtest.h>

#include <string>

#include "runtime/state/rewind.h"
#include "runtime/ui/host_keymap.h"
#include "runtime/ui/rewind_strip.h"
#include "tests/state/fake_machine.h"
#include "tests/state/fake_savestate.h"
#include "tests/ui/image_check.h"

namespace {

constexpr int kW = 640, kH = 176;
constexpr uint32_t kAccent = 0xFFFFD24Du, kOther = 0xFF3A3A3Au, kHint = 0xFFE2E5EBu;

class RewindStrip : public ::testing::Test {
protected:
    void SetUp() override {
        fake_savestate::install();
        fake_savestate::configure_rewind();
        cpu = fake_machine::sample_cpu();
    }
    void TearDown() override { psx_rewind_reset(); }
    void frames(int n) { fake_savestate::rewind_frames(cpu, n); }
    void open_fully() {
        ASSERT_EQ(psx_rewind_toggle(), 1);
        psx_rewind_present_tick(1000);
        psx_rewind_present_tick(1200);
        ASSERT_EQ(psx_rewind_slide(), 1.0f);
    }
    const uint32_t* image() { return provided_image(psx_rewind_overlay_image, kW, kH); }
    void expect_text(const char* name, int x, int y, const char* text, uint32_t colour) {
        expect_provided_text(psx_rewind_overlay_image, kW, kH, std::string("rewind_") + name, x, y, text, colour);
    }
    CPUState cpu{};
};

}  // namespace

TEST_F(RewindStrip, TwentyEntriesAroundSelectionTen) {
    frames(20);
    ASSERT_EQ(psx_rewind_snap_count(), 20);
    EXPECT_EQ(psx_rewind_overlay_image(nullptr, nullptr, nullptr), 0) << "hidden before the slide";
    open_fully();
    psx_rewind_move(-9);
    uint32_t frame = 0;
    ASSERT_EQ(psx_rewind_selection(&frame), 10);
    const uint32_t* px = image();

    expect_text("title", 12, 8, "REWIND", kAccent);
    expect_text("place", 120, 8, ("11 / 20   F" + std::to_string(frame)).c_str(), 0xFFE8E8E8u);
    // The selection at 120 x 90 from (260, 20) inside a 3-pixel frame.
    EXPECT_EQ(px[17 * kW + 257], kAccent);
    EXPECT_EQ(px[19 * kW + 259], kAccent);
    EXPECT_EQ(px[112 * kW + 382], kAccent);
    const uint32_t* t10 = psx_rewind_thumbnail(10);
    int wrong = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) wrong += px[(20 + y) * kW + 260 + x] != t10[(y * 96 / 90) * 128 + x * 128 / 120];
    EXPECT_EQ(wrong, 0);
    // Neighbours at 96 x 72 from row 28 in a 1-pixel frame: 106 apart, 24 more after the selection.
    struct Place {
        int entry, x;
    };
    for (const Place p : {Place{9, 154}, Place{11, 390}, Place{12, 496}, Place{13, 602}}) {
        EXPECT_EQ(px[27 * kW + p.x - 1], kOther) << p.entry;
        EXPECT_EQ(px[28 * kW + p.x], psx_rewind_thumbnail(p.entry)[0]) << p.entry;
    }
    // Entry 13 runs past the right edge and entry 7 (at x -58) past the left one: clipped.
    EXPECT_EQ(px[28 * kW + 639], psx_rewind_thumbnail(13)[37 * 128 / 96]);
    EXPECT_EQ(px[28 * kW + 0], psx_rewind_thumbnail(7)[58 * 128 / 96]);
    EXPECT_EQ(px[28 * kW + 37], psx_rewind_thumbnail(7)[95 * 128 / 96]);
    EXPECT_EQ(px[28 * kW + 38], kOther);
    // The hint row.
    expect_text("seek", 36, 159, "SEEK", kHint);
    expect_text("load", 140, 159, "LOAD", kHint);
    expect_text("close", 240, 159, "CLOSE", kHint);
    char label[64];
    host_keymap_label(HOST_KEY_REWIND, label, sizeof label);
    expect_text("menu", 512, 159, (std::string(label[0] ? label : "F8") + " MENU").c_str(), 0xFFAAAAAAu);
    EXPECT_EQ(px[163 * kW + 225 + 7], 0xFFFF6B6Bu);
    EXPECT_EQ(px[163 * kW + 225], 0xE0101218u);
    EXPECT_EQ(px[163 * kW + 21], 0xFFD7DCE6u);
    EXPECT_EQ(image_hash(px, kW, kH), 15997456984571120586ull) << image_write_png("rewind_hash", px, kW, kH);

    // Moving redraws.
    const uint64_t before = image_hash(image(), kW, kH);
    psx_rewind_move(1);
    EXPECT_NE(image_hash(image(), kW, kH), before);
}

TEST_F(RewindStrip, EmptyHistoryAndHidden) {
    open_fully();
    expect_text("empty", 120, 8, "NO SNAPSHOTS YET", 0xFF888888u);
    const uint32_t* px = image();
    for (int x = 0; x < kW; ++x) ASSERT_NE(px[20 * kW + x], kAccent) << x;
    // Closing: hidden once the slide is at 0.01 or less, even before the animation ends.
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_present_tick(5000);
    psx_rewind_present_tick(5170);
    EXPECT_GT(psx_rewind_slide(), 0.0f);
    EXPECT_LE(psx_rewind_slide(), 0.01f);
    const uint32_t* p = reinterpret_cast<const uint32_t*>(1);
    int w = 5, h = 5;
    EXPECT_EQ(psx_rewind_overlay_image(&p, &w, &h), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}
