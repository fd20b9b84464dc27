// rewind_strip.cpp — the rewind strip image (see rewind_strip.h).
#include "runtime/ui/rewind_strip.h"

#include <cstdio>
#include <cstring>

#include "runtime/state/rewind.h"
#include "runtime/ui/host_keymap.h"
#include "runtime/ui/overlay_draw.h"

namespace {

constexpr int kW = 640, kH = 176;
constexpr int kThumbW = 128, kThumbH = 96;
constexpr uint32_t kFill = 0xE0101218u, kAccent = 0xFFFFD24Du, kInfo = 0xFFE8E8E8u, kEmpty = 0xFF888888u;
constexpr uint32_t kOtherFrame = 0xFF3A3A3Au, kPad = 0xFFD7DCE6u, kCross = 0xFF5FA8FFu, kCircle = 0xFFFF6B6Bu;
constexpr uint32_t kHint = 0xFFE2E5EBu, kMenu = 0xFFAAAAAAu;

uint32_t s_panel[kW * kH];
char s_label[64];  // the rewind hotkey's label the panel was drawn with
bool s_drawn;

void text(const OverlayCanvas& c, const char* t, int x, int y, uint32_t colour) {
    overlay_text(c, t, -1, x, y, 1, colour, true);
}

// One entry at column x: its thumbnail at w x h from row y inside a frame of `t` pixels.
void draw_entry(const OverlayCanvas& c, const uint32_t* thumb, int x, int y, int w, int h, int t, uint32_t frame) {
    // The frame reaches t pixels beyond the thumbnail on both sides, so the test uses x - t and x
    // + w + t. An entry partly off the strip is still drawn, and the overlay calls clip it.
    if (x + w + t <= 0 || x - t >= kW) return;  // entirely outside
    overlay_frame(c, x - t, y - t, w + 2 * t, h + 2 * t, t, frame);
    overlay_blit_scaled(c, thumb, kThumbW, kThumbH, x, y, w, h, 0);
}

void redraw(const char* label) {
    const OverlayCanvas c{s_panel, kW, kH};
    overlay_fill(c, 0, 0, kW, kH, kFill);
    text(c, "REWIND", 12, 8, kAccent);
    uint32_t frame = 0;
    // The call also fills `frame`. A negative selection or an empty history leaves the strip with
    // its title and hints and no thumbnails.
    const int sel = psx_rewind_selection(&frame);
    const int count = psx_rewind_snap_count();
    char buf[96];
    if (sel < 0 || count <= 0) {
        text(c, "NO SNAPSHOTS YET", 120, 8, kEmpty);
    } else {
        // The selection counts from 0 and the display from 1: sel 2 of 5 entries at frame 900
        // reads "3 / 5   F900".
        std::snprintf(buf, sizeof buf, "%d / %u   F%u", sel + 1, unsigned(count), unsigned(frame));
        text(c, buf, 120, 8, kInfo);
        for (int i = 0; i < count; ++i) {
            // The selected thumbnail is 120 wide at x 260, so it is centred on 320, and the others
            // are 96 wide at a pitch of 106. Entries after it need 24 more to clear the extra
            // width. The next one starts at 390 and the previous one ends at 250, which leaves 6
            // pixels between the frames on both sides.
            const int x = 260 + (i - sel) * 106 + (i > sel ? 24 : 0);
            if (i == sel) draw_entry(c, psx_rewind_thumbnail(i), x, 20, 120, 90, 3, kAccent);
            else draw_entry(c, psx_rewind_thumbnail(i), x, 28, 96, 72, 1, kOtherFrame);
        }
    }
    overlay_plus(c, 14, 156, 15, 5, kPad);
    text(c, "SEEK", 36, 159, kHint);
    for (int i = 0; i <= 10; ++i) {  // two strokes two pixels thick
        overlay_fill(c, 120 + i, 158 + i, 2, 1, kCross);
        overlay_fill(c, 130 - i - 1, 158 + i, 2, 1, kCross);
    }
    text(c, "LOAD", 140, 159, kHint);
    overlay_disc(c, 225, 163, 64, kCircle);
    // Painting the smaller disc in the panel colour turns the first disc into a ring from radius 5
    // to 8, so the order of these two calls matters.
    overlay_disc(c, 225, 163, 25, kFill);
    text(c, "CLOSE", 240, 159, kHint);
    std::snprintf(buf, sizeof buf, "%s MENU", label[0] ? label : "F8");
    text(c, buf, 512, 159, kMenu);
}

}  // namespace

extern "C" int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (psx_rewind_slide() <= 0.01f) return overlay_image_none(pixels, width, height);
    char label[sizeof s_label];
    host_keymap_label(HOST_KEY_REWIND, label, sizeof label);
    // Taken only once the strip is visible, so a change made while it is hidden stays pending
    // until it next shows.
    const bool dirty = psx_rewind_take_panel_dirty() != 0;
    if (dirty || !s_drawn || std::strcmp(label, s_label) != 0) {
        std::memcpy(s_label, label, sizeof label);
        redraw(label);
        s_drawn = true;
    }
    return overlay_image_give(s_panel, kW, kH, pixels, width, height);
}
