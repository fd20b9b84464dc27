// The save-state menu picture over the fake machine's save-state store: the window of three slots
// around the selection with its range text, cards with thumbnails, dates and other discs, the empty
// "NEW" box and "NEW SLOT", the reason line greying LOAD and SAVE, and redrawing only on a change.
#include <gtest/gtest.h>

#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/state/savestate_store.h"
#include "runtime/ui/savestate_menu_image.h"
#include "tests/state/fake_machine.h"
#include "tests/state/fake_savestate.h"
#include "tests/support/test_files.h"
#include "tests/ui/image_check.h"

namespace {

namespace fs = std::filesystem;
constexpr int kW = 640, kH = 480;
constexpr uint32_t kAccent = 0xFFFFD24Du, kRange = 0xFF7F8796u, kSlotName = 0xFFE2E5EBu, kGrey = 0xFF707887u;
constexpr uint32_t kDateSel = 0xFFFFFFFFu, kDate = 0xFFB2B8C2u, kKeys = 0xFFB8BDC8u;

class SaveStateMenuImage : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        fake_savestate::install();
        savestate_configure(root.path().string().c_str(), fake_machine::kBios, fake_machine::kEntry, "vesbios", 0);
        const int roster[] = {1, 2};
        savestate_set_disc_roster(roster, 2);
        savestate_set_cross_disc(1);
        savestate_set_disc_scope(1);
        psx_savestate_menu_set_unavailable(nullptr);
        psx_savestate_menu_set_state(0, 0);
        psx_savestate_menu_note_slots_changed();
    }
    void TearDown() override {
        psx_savestate_menu_set_state(0, 0);
        savestate_set_disc_scope(0);
        savestate_set_disc_roster(nullptr, 0);
    }
    // A state file for the slot on `disc`, last written at `when` (seconds since 1970).
    void put_state(int slot, int disc, time_t when) {
        savestate_set_disc_scope(disc);
        char p[700];
        ASSERT_EQ(savestate_slot_path(slot, p, sizeof p), 1);
        savestate_set_disc_scope(1);
        root.write(fs::relative(p, root.path()), "state");
        const utimbuf t{when, when};
        utime(p, &t);
    }
    const uint32_t* image() { return provided_image(psx_savestate_menu_overlay_image, kW, kH); }
    void expect_text(const char* name, int x, int y, const char* text, uint32_t colour) {
        expect_provided_text(psx_savestate_menu_overlay_image, kW, kH, std::string("ssmenu_") + name, x, y, text, colour);
    }

    TempDir root{"vessik-ssmenu"};
};

}  // namespace

TEST_F(SaveStateMenuImage, WindowAroundTheSelection) {
    struct Case {
        int selected, want, first;
        const char* range;
    };
    for (const Case c : {Case{0, 0, 0, "01-03 / 12"}, Case{5, 5, 4, "05-07 / 12"}, Case{11, 11, 9, "10-12 / 12"},
                         Case{20, 11, 9, "10-12 / 12"}, Case{-3, 0, 0, "01-03 / 12"}}) {
        EXPECT_EQ(psx_savestate_menu_set_state(7, c.selected), 1);
        int open = 0, sel = -1, unavailable = -1;
        psx_savestate_menu_get_state(&open, &sel, &unavailable);
        EXPECT_EQ(open, 1);
        EXPECT_EQ(sel, c.want);
        EXPECT_EQ(unavailable, 0);
        expect_text("range", 24, 42, c.range, kRange);
        for (int k = 0; k < 3; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "SLOT %02d", c.first + k + 1);
            const bool is_sel = c.first + k == c.want;
            expect_text("slot_name", 46, 114 * k + 76, name, is_sel ? kAccent : kSlotName);
            // The selected card's border and "SELECT".
            EXPECT_EQ(image()[(114 * k + 58) * kW + 28], is_sel ? kAccent : 0xFF303746u) << c.selected << " " << k;
            if (is_sel) expect_text("select", 524, 114 * k + 140, "SELECT", kAccent);
        }
        EXPECT_EQ(image()[14 * kW + 26], kAccent);  // "S" of the title at twice the size
    }
    EXPECT_EQ(psx_savestate_menu_set_state(0, 4), 0);
    EXPECT_EQ(psx_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
}

TEST_F(SaveStateMenuImage, CardsThumbnailsDatesAndDiscs) {
    // Slot 6 (index 5): a thumbnail and a state of this disc; slot 7: a state of disc 2 only;
    // slot 5: nothing.
    ASSERT_EQ(savestate_capture_thumb(5), 1);
    put_state(5, 1, 1767323040);  // 2026-01-02 03:04 UTC
    put_state(6, 2, 1767323040);
    psx_savestate_menu_set_state(1, 5);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
    const uint32_t* px = image();

    // Slot 5: the empty box, "NEW" and "NEW SLOT".
    EXPECT_EQ(px[61 * kW + 146], 0xFF3A4352u);
    EXPECT_EQ(px[62 * kW + 147], 0xFF242A35u);
    expect_text("new", 197, 104, "NEW", kGrey);
    expect_text("new_slot", 306, 100, "NEW SLOT", kDate);
    // Slot 6: the thumbnail scaled to 136 x 102 by nearest sampling, made opaque.
    std::vector<uint32_t> thumb(128 * 96);
    ASSERT_EQ(savestate_read_thumb(5, thumb.data(), 128, 96), 1);
    int wrong = 0;
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 136; ++x)
            wrong += px[(114 + 61 + y) * kW + 146 + x] != (thumb[(y * 96 / 102) * 128 + x * 128 / 136] | 0xFF000000u);
    EXPECT_EQ(wrong, 0);
    expect_text("date", 306, 214, "2026-01-02 03:04", kDateSel);
    // Slot 7's file is disc 2's: its disc is shown.
    expect_text("disc", 306, 348, "DISC 2", kDate);
    // The hints and the key line.
    expect_text("load", 156, 428, "LOAD", kSlotName);
    expect_text("save", 254, 428, "SAVE", kSlotName);
    expect_text("keys", 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kKeys);
    EXPECT_EQ(px[433 * kW + 337 + 7], 0xFFFF6B6Bu);  // the circle's ring
    EXPECT_EQ(px[433 * kW + 337], 0xFF171B25u);      // and its hole
    EXPECT_EQ(image_hash(image(), kW, kH), 8244952819435932100ull) << image_write_png("ssmenu_hash", image(), kW, kH);
}

TEST_F(SaveStateMenuImage, ReasonGreysLoadAndSaveAndRedrawsOnlyOnChange) {
    psx_savestate_menu_set_state(1, 2);
    EXPECT_EQ(psx_savestate_menu_set_unavailable("Save states are off during netplay"), 34);
    expect_text("reason", 32, 454, "SAVE STATES ARE OFF DURING NETPLAY", kAccent);
    expect_text("load_grey", 156, 428, "LOAD", kGrey);
    expect_text("save_grey", 254, 428, "SAVE", kGrey);
    expect_text("slot_hint", 56, 428, "SLOT", kSlotName);
    expect_text("back_hint", 352, 428, "BACK", kSlotName);
    int unavailable = 0;
    psx_savestate_menu_get_state(nullptr, nullptr, &unavailable);
    EXPECT_EQ(unavailable, 1);

    // A thumbnail written meanwhile shows only after a change is noted.
    const uint64_t before = image_hash(image(), kW, kH);
    ASSERT_EQ(savestate_capture_thumb(2), 1);
    EXPECT_EQ(psx_savestate_menu_set_unavailable("Save states are off during netplay"), 0);
    EXPECT_EQ(psx_savestate_menu_set_state(1, 2), 1);
    EXPECT_EQ(image_hash(image(), kW, kH), before);
    psx_savestate_menu_note_slots_changed();
    EXPECT_NE(image_hash(image(), kW, kH), before);

    const std::string long_reason(200, 'x');
    EXPECT_EQ(psx_savestate_menu_set_unavailable(long_reason.c_str()), 95);
    EXPECT_EQ(psx_savestate_menu_set_unavailable(""), 0);
    expect_text("keys_back", 32, 454, "KEYS:", kKeys);
}
