// osd.cpp — the on-screen display and the host volume (see osd.h, host_volume.h).
//
// Sections: state · time and expiry · setters · layout of the notice box · images · SDL path.
#include "runtime/ui/osd.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/state/rewind.h"
#include "runtime/ui/rewind_strip.h"
#include "runtime/ui/font8x8.h"
#include "runtime/ui/host_volume.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/overlay_draw.h"
#include "runtime/ui/savestate_menu_image.h"

namespace {

// ---- State ----------------------------------------------------------------------------------------
constexpr uint32_t kBackground = 0xFF202020u, kText = 0xFFFFFFFFu, kVolumeFrame = 0xFFE0E0E0u;
// Used when a caller passes a duration of zero or less.
constexpr int kDefaultMs = 2000;
constexpr int kTextMax = 255, kDiagMax = 63;
// The limits follow from the two layouts. The widest diagnostic line is 64 characters at 16 pixels
// plus 8, which is 1032. The tallest notice is 3 lines at 20 pixels plus 4, which is 64. Raising
// kLineChars, kLines or kDiagMax means checking these again, because s_img is sized from them.
constexpr int kImgMaxW = 1032, kImgMaxH = 64;
constexpr int kVolW = 32, kVolH = 240;
constexpr int kLineChars = 38, kLines = 3;

char s_msg[kTextMax + 1];
uint32_t s_expire_ms;
bool s_active;
char s_status_msg[kTextMax + 1];
bool s_status_active;
char s_diagnostic_msg[2][kDiagMax + 1];
bool s_diagnostic_active;
// The level the bar draws. It is separate from s_volume, so host_osd_show_volume can show a
// percentage without changing the volume.
int s_vol_pct = 100;
uint32_t s_vol_expire_ms;
bool s_vol_active;
int s_volume = 100;
// Asks for one more frame after an overlay has vanished, so the presenter can erase it. Setters
// that show something drop it, because the new overlay asks for frames itself.
bool s_needs_clear;
// The first three flags guard the one shared s_img and are cleared together. The last guards
// s_vol_img alone.
bool s_img_dirty = true, s_status_dirty = true, s_diagnostic_dirty = true, s_vol_dirty = true;
uint32_t s_img[kImgMaxW * kImgMaxH];
int s_img_w, s_img_h;
uint32_t s_vol_img[kVolW * kVolH];

// Kept after the notice expires, unlike s_msg, so the newest push can still be read back.
char s_last_notice[kTextMax + 1];
int s_last_notice_ms;
uint32_t (*s_clock)(void);

// The SDL path: one streaming texture per overlay.
struct SdlCache {
    SDL_Texture* tex = nullptr;
    // Also tells sdl_blit_argb whether it may destroy the texture, and host_osd_release_sdl which
    // caches belong to the renderer.
    SDL_Renderer* owner = nullptr;  // the renderer the texture was made on
    int w = 0, h = 0;
};
SdlCache s_sdl_osd, s_sdl_vol, s_sdl_rewind, s_sdl_menu;

int clamp_percent(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }
// Copies at most `max` bytes and a terminator, so `dst` needs room for max + 1. A null source
// gives an empty string.
void copy_cut(char* dst, const char* src, int max) {
    std::snprintf(dst, size_t(max) + 1, "%s", src ? src : "");
}
// ---- Time and expiry ------------------------------------------------------------------------------
uint32_t now_ms() { return s_clock ? s_clock() : uint32_t(SDL_GetTicks()); }
// Still showing while now - expiry is negative as a signed 32-bit number.
bool due(uint32_t expiry) { return int32_t(now_ms() - expiry) >= 0; }

// Marks the image dirty because the box may now have to show the status or diagnostic text in
// place of the notice.
void expire_message() {
    s_active = false;
    s_msg[0] = '\0';
    s_needs_clear = true;
    s_img_dirty = true;
}
// The notice is active and not yet due (expiring it when due).
bool message_live() {
    if (!s_active) return false;
    if (!due(s_expire_ms)) return true;
    expire_message();
    return false;
}
// Like message_live, this changes state: the first call at or after the expiry time hides the bar
// and requests the erasing frame.
bool volume_live() {
    if (!s_vol_active) return false;
    if (!due(s_vol_expire_ms)) return true;
    s_vol_active = false;
    s_needs_clear = true;
    s_vol_dirty = true;
    return false;
}
// Reads the flags without looking at the clock, so a notice or bar past its time still counts
// until message_live or volume_live has expired it.
bool any_active() { return s_active || s_status_active || s_diagnostic_active || s_vol_active; }

// ---- Layout of the notice box ---------------------------------------------------------------------
struct Line {
    char text[kLineChars + 1];
    int len;
};

// Word-wraps `s` into up to `max_lines` lines of 38 characters: blanks separate words and collapse,
// a word longer than a line is split hard. Returns the lines made; *rest points after them.
int wrap(const char* s, Line* lines, int max_lines, const char** rest) {
    int n = 0;
    while (*s == ' ') ++s;
    // Blanks are skipped before each test, so every pass starts on a word and consumes at least
    // one character. The loop therefore ends even for words longer than a line.
    while (*s && n < max_lines) {
        Line& l = lines[n];
        l.len = 0;
        for (;;) {
            while (*s == ' ') ++s;
            if (!*s) break;
            int wl = 0;
            while (s[wl] && s[wl] != ' ') ++wl;
            if (l.len == 0) {
                // Only the first word on a line may be split. A word of 40 characters puts 38
                // here, and the other 2 open the next line, where further words can join them.
                const int take = std::min(wl, kLineChars);
                std::memcpy(l.text, s, size_t(take));
                l.len = take;
                s += take;
                if (take < wl) break;  // the rest of a long word starts the next line
            } else if (l.len + 1 + wl <= kLineChars) {
                l.text[l.len] = ' ';
                std::memcpy(l.text + l.len + 1, s, size_t(wl));
                l.len += 1 + wl;
                s += wl;
            } else {
                // The word does not fit after the blank. `s` still points at it, so it becomes the
                // first word of the next line.
                break;
            }
        }
        l.text[l.len] = '\0';
        ++n;
        while (*s == ' ') ++s;
    }
    while (*s == ' ') ++s;
    *rest = s;
    return n;
}

void set_line(Line& l, const char* s, int n) {
    l.len = std::min(n, kLineChars);
    std::memcpy(l.text, s, size_t(l.len));
    l.text[l.len] = '\0';
}

// Lays `text` out as the wrapped notice; the number of lines (0 for an empty text).
int layout_message(const char* text, Line lines[kLines]) {
    const int len = int(std::strlen(text));
    if (len == 0) return 0;
    if (len < kLineChars + 1) {
        set_line(lines[0], text, len);
        return 1;
    }
    const char* label = std::strstr(text, ": ");
    // The colon may be at index 37 at most, so that the label with its colon fits in 38
    // characters. Something must also follow the ": ".
    if (label && label - text <= kLineChars - 1 && label[2]) {
        const int colon = int(label - text);
        set_line(lines[0], text, colon + 1);
        const char* rest = label + 2;
        while (*rest == ' ') ++rest;
        if (!*rest) return 1;
        const char* left = nullptr;
        const int n = wrap(rest, lines + 1, kLines - 1, &left);
        // If the rest needs more than two lines, the label form is dropped and the wrapping below
        // overwrites these lines, which gains the space left beside the label.
        if (!*left) return 1 + n;
    }
    const char* left = nullptr;
    const int n = wrap(text, lines, kLines, &left);
    if (*left && n == kLines) {
        Line& last = lines[kLines - 1];
        // Cuts the last line to 35 characters at most, so that with the three dots it is at most
        // 38. The copy of 4 bytes brings the terminator along.
        last.len = std::min(last.len, kLineChars - 3);
        std::memcpy(last.text + last.len, "...", 4);
        last.len += 3;
    }
    return n;
}

// Must run before draw_line, which takes the row length of s_img from the size stored here. Rows
// are packed to the current width, not to kImgMaxW.
void fill_image(int w, int h) {
    s_img_w = w;
    s_img_h = h;
    overlay_fill(OverlayCanvas{s_img, w, h}, 0, 0, w, h, kBackground);
}
void draw_line(const char* text, int n, int y) {
    overlay_text(OverlayCanvas{s_img, s_img_w, s_img_h}, text, n, 4, y, 2, kText, false);
}

// Each character is 16 pixels wide, with a margin of 4 at both sides. Lines are 20 pixels apart:
// 16 of glyph and 4 of gap. Two lines with a longest of 10 characters give a box of 168 x 44, with
// text at y = 4 and y = 24.
void render_message(const char* text) {
    Line lines[kLines];
    const int n = layout_message(text, lines);
    if (n == 0) {
        // The same size as one line of no characters, so the image never has a zero width.
        fill_image(8, 24);
        return;
    }
    int longest = 0;
    for (int k = 0; k < n; ++k) longest = std::max(longest, lines[k].len);
    fill_image(16 * longest + 8, 20 * n + 4);
    for (int k = 0; k < n; ++k) draw_line(lines[k].text, lines[k].len, 4 + 20 * k);
}

// The text over the two diagnostic lines, one line each, glyph rows touching.
void render_diagnostics(const char* text) {
    // Room for three parts of 63 bytes, two line breaks and the terminator, 192 in all. The zero
    // fill supplies the terminator, since `add` copies none.
    char composite[kDiagMax * 3 + 3] = {};
    size_t at = 0;
    auto add = [&](const char* part, size_t max) {
        const size_t n = std::min(std::strlen(part), max);
        // An empty part adds no line break either, so it leaves no blank row in the box.
        if (n == 0) return;
        if (at) composite[at++] = '\n';
        std::memcpy(composite + at, part, n);
        at += n;
    };
    add(text, kDiagMax);
    add(s_diagnostic_msg[0], kDiagMax);
    add(s_diagnostic_msg[1], kDiagMax);
    if (at == 0) {
        fill_image(8, 24);
        return;
    }
    const char* starts[kLines];
    int lens[kLines];
    int n = 0, longest = 0;
    for (const char* p = composite; n < kLines;) {
        const char* e = std::strchr(p, '\n');
        const int l = e ? int(e - p) : int(std::strlen(p));
        starts[n] = p;
        // Bounds the width to 64 characters, the most that s_img can hold.
        lens[n] = std::min(l, 64);
        longest = std::max(longest, lens[n]);
        ++n;
        if (!e) break;
        p = e + 1;
    }
    fill_image(std::min(16 * longest + 8, kImgMaxW), 16 * n + 8);
    for (int k = 0; k < n; ++k) draw_line(starts[k], lens[k], 4 + 16 * k);
}

void render_volume() {
    const OverlayCanvas c{s_vol_img, kVolW, kVolH};
    overlay_fill(c, 0, 0, kVolW, kVolH, kBackground);
    overlay_frame(c, 0, 0, kVolW, kVolH, 4, kVolumeFrame);
    // The level fills the 24 x 232 interior upward from its bottom row.
    const int n = (s_vol_pct * 232 + 50) / 100;
    // The interior ends above row 236, so the fill starts n rows higher. At 50 percent n is 116
    // and the fill runs from y = 120 to 235; at 0 percent n is 0 and overlay_fill paints nothing.
    overlay_fill(c, 4, 236 - n, 24, n, kText);
}

// ---- SDL path -------------------------------------------------------------------------------------
// Uploads the image into the cache's streaming texture (made again for a new size or renderer) and
// draws it at (x, y), stretched to dw x dh (the image's own size when <= 0).
void sdl_blit_argb(SDL_Renderer* r, SdlCache& c, const uint32_t* px, int w, int h, int x, int y, int dw, int dh) {
    if (!c.tex || c.w != w || c.h != h || c.owner != r) {
        // A texture of another renderer went with that renderer when it was destroyed, so only one
        // made on this renderer is destroyed here.
        if (c.tex && c.owner == r) SDL_DestroyTexture(c.tex);
        // Emptied before the new texture is created, so a failed creation leaves no stale pointer
        // and the next call tries again.
        c = SdlCache{};
        SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!t) return;
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        c = SdlCache{t, r, w, h};
    }
    void* dst = nullptr;
    int pitch = 0;
    // The texture's pitch may be larger than w * 4, so rows are copied one at a time. If the lock
    // fails, the texture is still drawn with what it held before.
    if (SDL_LockTexture(c.tex, nullptr, &dst, &pitch) == 0) {
        for (int row = 0; row < h; ++row)
            std::memcpy(static_cast<uint8_t*>(dst) + size_t(row) * size_t(pitch), px + size_t(row) * size_t(w),
                        size_t(w) * 4);
        SDL_UnlockTexture(c.tex);
    }
    const SDL_FRect dest{float(x), float(y), float(dw > 0 ? dw : w), float(dh > 0 ? dh : h)};
    SDL_RenderCopyF(r, c.tex, nullptr, &dest);
}

void sdl_output_size(SDL_Renderer* r, int& w, int& h) {
    w = h = 0;
    // With a logical size set, SDL takes drawing coordinates in that size, so it comes first. SDL
    // reports 0 x 0 when none is set, and the real output size is used then.
    SDL_RenderGetLogicalSize(r, &w, &h);
    if (w <= 0 || h <= 0) {
        w = h = 0;
        SDL_GetRendererOutputSize(r, &w, &h);
    }
    if (w <= 0) w = 640;
    if (h <= 0) h = 480;
}

}  // namespace

extern "C" {

// ---- Setters --------------------------------------------------------------------------------------
void host_osd_push(const char* text, int ms) {
    if (!text || !*text) return;
    const int duration = ms <= 0 ? kDefaultMs : ms;
    // Stored as the 8 x 8 font draws it, so its width is measured as drawn.
    const std::string shown = font8x8_fold(text);
    copy_cut(s_msg, shown.c_str(), kTextMax);
    copy_cut(s_last_notice, shown.c_str(), kTextMax);
    s_last_notice_ms = ms;
    // The unsigned sum may wrap past zero; `due` compares by signed difference and still gives the
    // right answer.
    s_expire_ms = now_ms() + uint32_t(duration);
    s_active = true;
    // Any pending erase is covered by the frames this notice asks for, and expire_message requests
    // a new one when it ends.
    s_needs_clear = false;
    s_img_dirty = true;
}

int host_osd_set_status(const char* text) {
    if (text && *text) {
        copy_cut(s_status_msg, font8x8_fold(text).c_str(), kTextMax);
        s_status_active = true;
        s_status_dirty = true;
        s_needs_clear = false;
        // The length after folding and cutting, which may differ from that of the argument.
        return int(std::strlen(s_status_msg));
    }
    const int was = s_status_active ? 1 : 0;
    if (s_status_active) s_needs_clear = true;
    s_status_msg[0] = '\0';
    s_status_active = false;
    s_status_dirty = true;
    return was;
}

int host_osd_set_diagnostics(const char* line1, const char* line2) {
    char a[kDiagMax + 1], b[kDiagMax + 1];
    copy_cut(a, line1, kDiagMax);
    copy_cut(b, line2, kDiagMax);
    // Compares the copies after cutting, so a change beyond the 63rd character counts as none.
    // Setting the same lines again returns 0 here and causes no redraw.
    if (!std::strcmp(a, s_diagnostic_msg[0]) && !std::strcmp(b, s_diagnostic_msg[1])) return 0;
    std::memcpy(s_diagnostic_msg[0], a, sizeof a);
    std::memcpy(s_diagnostic_msg[1], b, sizeof b);
    s_diagnostic_dirty = true;
    const bool any = a[0] || b[0];
    if (!any && s_diagnostic_active) s_needs_clear = true;
    s_diagnostic_active = any;
    return any ? 1 : 0;
}

void host_osd_show_volume(int percent, int ms) {
    s_vol_pct = clamp_percent(percent);
    s_vol_expire_ms = now_ms() + uint32_t(ms <= 0 ? kDefaultMs : ms);
    s_vol_active = true;
    s_vol_dirty = true;
    s_needs_clear = false;
}

int host_volume_get(void) { return s_volume; }
void host_volume_set(int percent) { s_volume = clamp_percent(percent); }
// Shows the bar even when the volume is already at its limit, so the user still sees a response.
// host_volume_set changes the volume without showing it.
int host_volume_adjust(int delta) {
    s_volume = clamp_percent(s_volume + delta);
    host_osd_show_volume(s_volume, kDefaultMs);
    return s_volume;
}

// ---- Images ---------------------------------------------------------------------------------------
int host_osd_needs_present(void) {
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
    if (message_live()) return 1;
    if (s_status_active || s_diagnostic_active) return 1;
    if (!s_vol_active) return s_needs_clear ? 1 : 0;
    // Called for its side effect. Either the bar still shows or it has just expired and needs its
    // erasing frame, so the answer is 1 in both cases.
    volume_live();
    return 1;
}

// A live notice hides the status line, and diagnostics are drawn under whichever text is chosen.
// When the notice expires, message_live marks the image dirty, so the status text replaces it in
// this same call.
int host_osd_image(const uint32_t** pixels, int* w, int* h) {
    const char* text;
    if (message_live()) text = s_msg;
    else if (s_status_active) text = s_status_msg;
    else if (s_diagnostic_active) text = "";
    else return overlay_image_none(pixels, w, h);
    if (s_img_dirty || s_status_dirty || s_diagnostic_dirty) {
        if (s_diagnostic_active) render_diagnostics(text);
        else render_message(text);
        s_img_dirty = s_status_dirty = s_diagnostic_dirty = false;
    }
    return overlay_image_give(s_img, s_img_w, s_img_h, pixels, w, h);
}

int host_osd_volume_image(const uint32_t** pixels, int* w, int* h) {
    if (!volume_live()) return overlay_image_none(pixels, w, h);
    if (s_vol_dirty) {
        render_volume();
        s_vol_dirty = false;
    }
    return overlay_image_give(s_vol_img, kVolW, kVolH, pixels, w, h);
}

int host_osd_present_done(void) {
    // The erase request is dropped only when nothing is active, so a presenter must call this
    // after showing the frame, not before.
    if (!any_active()) s_needs_clear = false;
    return any_active() ? 1 : 0;
}

void host_osd_draw_sdl(SDL_Renderer* r) {
    if (!r) return;
    int W = 0, H = 0;
    sdl_output_size(r, W, H);
    // Whole-number scaling keeps the pixels even. A height of 1080 gives a scale of 2 and a margin
    // of 16; below 480 the division would give 0, so 1 is used, and 8 is the upper limit.
    const int s = H < 480 ? 1 : std::min(H / 480, 8);
    const int m = H < 480 ? 8 : 8 * s;
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (host_osd_image(&px, &w, &h)) sdl_blit_argb(r, s_sdl_osd, px, w, h, m, m, s * w, s * h);
    if (host_osd_volume_image(&px, &w, &h)) {
        // Right-aligned and centred vertically. In a 1920 x 1080 output the bar is 64 x 480 and
        // lands at x = 1840, y = 300. If it does not fit, it starts at the margin instead.
        const int x = s * w + m < W ? W - s * w - m : m;
        const int y = s * h < H ? (H - s * h) / 2 : m;
        sdl_blit_argb(r, s_sdl_vol, px, w, h, x, y, s * w, s * h);
    }
    // The same step as host_osd_present_done, taken here for the SDL path.
    if (!any_active()) s_needs_clear = false;
    if (psx_rewind_overlay_image(&px, &w, &h)) {
        sdl_output_size(r, W, H);
        // Scales the strip with the output height, but only when the result is at least 8 pixels
        // (3840 / 480); otherwise it keeps its own height. A strip of 32 rows becomes 72 at a
        // height of 1080.
        const int hh = h * H >= 3840 ? h * H / 480 : h;
        // The slide moves the strip up from the bottom edge: at 0 it lies just below the picture,
        // at 1 it is fully in view. Adding 0.5 rounds to the nearest pixel.
        const int y = H - int(float(hh) * psx_rewind_slide() + 0.5f);
        sdl_blit_argb(r, s_sdl_rewind, px, w, h, 0, y, W, hh);
    }
    // Drawn last and stretched over the whole output, so it lies on top of the other overlays.
    if (psx_host_menu_overlay_image(&px, &w, &h)) sdl_blit_argb(r, s_sdl_menu, px, w, h, 0, 0, W, H);
}

void host_osd_release_sdl(SDL_Renderer* r) {
    if (!r) return;
    for (SdlCache* c : {&s_sdl_osd, &s_sdl_vol, &s_sdl_rewind, &s_sdl_menu}) {
        if (c->owner != r) continue;
        if (c->tex) SDL_DestroyTexture(c->tex);
        *c = SdlCache{};
    }
}

const char* host_osd_last_notice(int* ms) {
    if (ms) *ms = s_last_notice_ms;
    return s_last_notice;
}

void host_osd_set_clock(uint32_t (*now)(void)) { s_clock = now; }

// The clock set by host_osd_set_clock and the cached SDL textures are left as they are. All dirty
// flags are set, so nothing drawn earlier is given out again.
void host_osd_reset(void) {
    s_msg[0] = s_status_msg[0] = s_diagnostic_msg[0][0] = s_diagnostic_msg[1][0] = s_last_notice[0] = '\0';
    s_active = s_status_active = s_diagnostic_active = s_vol_active = s_needs_clear = false;
    s_expire_ms = s_vol_expire_ms = 0;
    s_vol_pct = s_volume = 100;
    s_last_notice_ms = 0;
    s_img_dirty = s_status_dirty = s_diagnostic_dirty = s_vol_dirty = true;
    s_img_w = s_img_h = 0;
}

}  // extern "C"
