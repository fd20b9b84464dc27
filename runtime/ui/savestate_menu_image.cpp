// savestate_menu_image.cpp — the save-state menu's state and picture (see savestate_menu_image.h).
#include "runtime/ui/savestate_menu_image.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "runtime/platform/local_time.h"
#include "runtime/state/savestate_store.h"
#include "runtime/ui/host_keymap.h"
#include "runtime/ui/overlay_draw.h"

namespace {

// Keeps the save-state menu's open flag, selected slot and optional "unavailable" message, and
// paints them into one static 640 x 480 picture. The setters only mark the picture dirty when
// something really changes; the painting waits until the overlay image is requested while the menu
// is open. A repaint reloads the thumbnails from the store, then draws the header, three slot
// cards and the footer. Slot contents are not watched, so whoever changes them must report it for
// an open menu to show the new state.
constexpr int kW = 640, kH = 480;
constexpr int kSlots = 12, kVisible = 3;
constexpr int kThumbW = 128, kThumbH = 96;
// Longest message in bytes, without the terminator; longer ones are cut.
constexpr int kReasonMax = 95;

constexpr uint32_t kBackground = 0xFF0F1118u, kBand = 0xFF171B25u, kAccent = 0xFFFFD24Du;
constexpr uint32_t kKeyLabel = 0xFFB8BDC8u, kRange = 0xFF7F8796u;
constexpr uint32_t kCardSelected = 0xFF2B2830u, kCard = 0xFF191D27u, kCardBorder = 0xFF303746u;
constexpr uint32_t kSlotName = 0xFFE2E5EBu, kDateSelected = 0xFFFFFFFFu, kDate = 0xFFB2B8C2u;
constexpr uint32_t kEmptyFill = 0xFF242A35u, kEmptyFrame = 0xFF3A4352u, kGrey = 0xFF707887u;
constexpr uint32_t kHint = 0xFFE2E5EBu, kDpad = 0xFFD7DCE6u, kCross = 0xFF5FA8FFu, kSquare = 0xFFFF7EB6u;
constexpr uint32_t kCircle = 0xFFFF6B6Bu;

bool s_open;
int s_selected;
char s_unavailable[kReasonMax + 1];
// Starts true so that the first request paints the panel instead of handing out zeroed pixels.
bool s_dirty = true;
uint32_t s_panel[kW * kH];
uint32_t s_thumbs[kSlots][kThumbW * kThumbH];
// Tells whether the matching thumbnail buffer was filled by the last repaint; when false, its
// pixels must not be shown.
bool s_have_thumb[kSlots];

void text(const OverlayCanvas& c, const char* t, int x, int y, uint32_t colour) {
    overlay_text(c, t, -1, x, y, 1, colour, true);
}

// The footer's controller glyphs and their labels.
void draw_hints(const OverlayCanvas& c) {
    // Any message greys LOAD and SAVE, while SLOT and BACK keep their normal colour.
    const bool greyed = s_unavailable[0] != '\0';
    overlay_plus(c, 34, 426, 15, 5, kDpad);
    text(c, "SLOT", 56, 428, kHint);
    for (int i = 0; i < 14; ++i)  // two diagonals three pixels wide, kept inside columns 135..148
        for (int d = -1; d <= 1; ++d)
            for (const int x : {135 + i + d, 148 - i + d})
                if (x >= 135 && x <= 148) overlay_fill(c, x, 427 + i, 1, 1, kCross);
    text(c, "LOAD", 156, 428, greyed ? kGrey : kHint);
    // Two nested one-pixel frames, the second inset by one pixel on each side, make an outline two
    // pixels thick.
    overlay_frame(c, 233, 427, 13, 13, 1, kSquare);
    overlay_frame(c, 234, 428, 11, 11, 1, kSquare);
    text(c, "SAVE", 254, 428, greyed ? kGrey : kHint);
    overlay_disc(c, 337, 433, 64, kCircle);
    // The smaller disc has the footer's own colour and turns the first into a ring, so it must be
    // drawn second.
    overlay_disc(c, 337, 433, 25, kBand);
    text(c, "BACK", 352, 428, kHint);
}

// k is the position on screen, 0 to 2, and slot the zero-based slot shown there. Cards are 108
// high at a pitch of 114, so their tops lie at 58, 172 and 286 and the last ends at 394, above the
// footer at 410.
void draw_card(const OverlayCanvas& c, int k, int slot) {
    const int g = 114 * k;
    const bool sel = slot == s_selected;
    overlay_fill(c, 28, g + 58, 584, 108, sel ? kCardSelected : kCard);
    overlay_frame(c, 28, g + 58, 584, 108, 1, sel ? kAccent : kCardBorder);
    char buf[64];
    std::snprintf(buf, sizeof buf, "SLOT %02d", slot + 1);
    text(c, buf, 46, g + 76, sel ? kAccent : kSlotName);
    if (s_have_thumb[slot]) {
        overlay_blit_scaled(c, s_thumbs[slot], kThumbW, kThumbH, 146, g + 61, 136, 102, 0xFF000000u);
    } else {
        overlay_fill(c, 146, g + 61, 136, 102, kEmptyFill);
        overlay_frame(c, 146, g + 61, 136, 102, 1, kEmptyFrame);
        text(c, "NEW", 197, g + 104, kGrey);
    }
    const uint32_t date_colour = sel ? kDateSelected : kDate;
    int64_t mtime = 0;
    // This text stands unless a positive time is found and converted to local time, so a failed
    // lookup also reads as a new slot.
    std::snprintf(buf, sizeof buf, "NEW SLOT");
    if (savestate_slot_mtime(slot, &mtime) && mtime > 0) {
        std::tm local{};
        if (platform_local_time(mtime, &local)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    }
    text(c, buf, 306, g + 100, date_colour);
    const int disc = savestate_slot_disc(slot);
    // The disc number appears only when it is known and differs from the current scope.
    if (disc > 0 && disc != savestate_disc_scope()) {
        std::snprintf(buf, sizeof buf, "DISC %d", disc);
        text(c, buf, 306, g + 120, date_colour);
    }
    if (sel) text(c, "SELECT", 524, g + 140, kAccent);
}

void redraw() {
    const OverlayCanvas c{s_panel, kW, kH};
    overlay_fill(c, 0, 0, kW, kH, kBackground);
    overlay_fill(c, 0, 0, kW, 46, kBand);
    overlay_text(c, "SAVE STATES", -1, 24, 14, 2, kAccent, true);
    char label[64], buf[96];
    host_keymap_label(HOST_KEY_SAVE_STATE_MENU, label, sizeof label);
    std::snprintf(buf, sizeof buf, "%s MENU", label[0] ? label : "F7");
    text(c, buf, 432, 18, kKeyLabel);
    // Must come before the cards, which read these buffers. All twelve slots are read on each
    // repaint, which is why repaints are limited to real changes.
    for (int slot = 0; slot < kSlots; ++slot)
        s_have_thumb[slot] = savestate_read_thumb(slot, s_thumbs[slot], kThumbW, kThumbH) != 0;
    // Keeps the selection on the middle card except at the ends of the list. Selected 5 gives
    // first 4 and the label "05-07 / 12"; selected 0 gives first 0; selected 11 would give 10 but
    // is held at 9, so slot 12 sits on the last card.
    const int first = s_selected - 1 < 0 ? 0 : s_selected - 1 > kSlots - kVisible ? kSlots - kVisible : s_selected - 1;
    std::snprintf(buf, sizeof buf, "%02d-%02d / %02d", first + 1, first + 3, kSlots);
    text(c, buf, 24, 42, kRange);
    for (int k = 0; k < kVisible; ++k) draw_card(c, k, first + k);
    overlay_fill(c, 0, 410, kW, kH - 410, kBand);
    draw_hints(c);
    if (s_unavailable[0]) text(c, s_unavailable, 32, 454, kAccent);
    else text(c, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", 32, 454, kKeyLabel);
    s_dirty = false;
}

}  // namespace

extern "C" {

// Out-of-range selections are clamped, -1 to 0 and 12 to 11, which keeps later array indexing in
// bounds. Opening or closing also marks the picture dirty, so a reopened menu reads the slots
// afresh.
int psx_savestate_menu_set_state(int open, int selected) {
    const bool o = open != 0;
    const int sel = selected < 0 ? 0 : selected >= kSlots ? kSlots - 1 : selected;
    if (o != s_open || sel != s_selected) s_dirty = true;
    s_open = o;
    s_selected = sel;
    return o ? 1 : 0;
}

int psx_savestate_menu_set_unavailable(const char* reason) {
    char cut[kReasonMax + 1];
    // The message is cut before the comparison, so repeating an overlong one still counts as
    // unchanged. Null and an empty string both clear it.
    std::snprintf(cut, sizeof cut, "%s", reason ? reason : "");
    if (!std::strcmp(cut, s_unavailable)) return 0;
    std::memcpy(s_unavailable, cut, sizeof cut);
    s_dirty = true;
    // Clearing a message returns 0, the same as no change, although the picture is marked dirty.
    return int(std::strlen(s_unavailable));
}

void psx_savestate_menu_get_state(int* open, int* selected, int* unavailable) {
    if (open) *open = s_open ? 1 : 0;
    if (selected) *selected = s_selected;
    if (unavailable) *unavailable = s_unavailable[0] ? 1 : 0;
}

void psx_savestate_menu_note_slots_changed(void) { s_dirty = true; }

int psx_savestate_menu_needs_present(void) { return s_open ? 1 : 0; }

// The caller receives the static panel itself, and a later repaint overwrites it in place.
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (!s_open) return overlay_image_none(pixels, width, height);
    if (s_dirty) redraw();
    return overlay_image_give(s_panel, kW, kH, pixels, width, height);
}

}  // extern "C"
