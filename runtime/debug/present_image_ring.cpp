// present_image_ring.cpp — the presented-image ring (see present_image_ring.h).
#include "runtime/debug/present_image_ring.h"

#include "runtime/config/env/env_record.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// Stores presented images as small RGB565 pictures in a fixed ring and returns them as RGB888
// copies. Both push functions ask present_image_ring_accepting first, which settles whether the
// ring is on and allocates the pixels; take_slot then stamps a slot and the push fills its block.
// Lookups scan the slots by frame key or by sequence number and convert through widen. The shared
// state is plain statics without a lock, so pushes and lookups must stay on one thread.
constexpr int kSlotWords = kPresentImageRingMaxWidth * kPresentImageRingHeight;

// The valid flag separates an unused, zeroed slot from a stored image with frame key 0.
struct Slot {
    uint32_t frame, sequence;
    uint16_t width;
    uint8_t valid;
};

Slot s_slots[kPresentImageRingSlots];
uint16_t* s_pixels;  // kPresentImageRingSlots × kSlotWords
int s_next;
// Raised before use, so the first image gets 1 and 0 can stand for "none".
uint32_t s_last_sequence;
int s_frozen;
int s_enabled = -1;  // -1 undecided

// The setting is read once and the answer kept in s_enabled; the storage follows on the first call
// that finds the ring on.
bool ready() {
    if (s_enabled < 0) s_enabled = vessik_env_record().debug.present_image_ring.value_or(true) ? 1 : 0;
    if (s_enabled && !s_pixels) {
        s_pixels = static_cast<uint16_t*>(std::calloc(size_t(kPresentImageRingSlots) * kSlotWords, sizeof(uint16_t)));
        if (!s_pixels) s_enabled = 0;  // for good: the lookups then find nothing
    }
    return s_enabled && s_pixels;
}

// Example: (255, 128, 8) becomes 31, 32 and 1, packed as 0xFC01.
uint16_t pack565(unsigned r, unsigned g, unsigned b) { return uint16_t((r / 8) << 11 | (g / 4) << 5 | (b / 8)); }

// The next slot, stamped; its pixel block.
uint16_t* take_slot(uint32_t frame, int width) {
    // Once the ring has wrapped, this is the oldest image, which is overwritten. The width must
    // already be within the maximum, or the pixels would run into the next block.
    Slot& s = s_slots[s_next];
    uint16_t* px = s_pixels + size_t(s_next) * kSlotWords;
    s_next = (s_next + 1) % kPresentImageRingSlots;
    s.frame = frame;
    s.sequence = ++s_last_sequence;
    s.width = uint16_t(width);
    s.valid = 1;
    return px;
}

// Needs a valid slot and allocated pixels. Rows lie width words apart inside the block, so one
// running index covers the image. *rgb stays untouched when the allocation fails.
int widen(int slot, uint8_t** rgb, int* width, int* height) {
    const int w = s_slots[slot].width;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(w) * kPresentImageRingHeight * 3));
    if (!out) return 0;
    const uint16_t* px = s_pixels + size_t(slot) * kSlotWords;
    for (int i = 0; i < w * kPresentImageRingHeight; ++i) {
        // The dropped low bits come back as 0, so full red 255 returns as 248.
        out[i * 3 + 0] = uint8_t((px[i] >> 11) << 3);
        out[i * 3 + 1] = uint8_t(((px[i] >> 5) & 0x3F) << 2);
        out[i * 3 + 2] = uint8_t((px[i] & 0x1F) << 3);
    }
    *rgb = out;
    if (width) *width = w;
    if (height) *height = kPresentImageRingHeight;
    return 1;
}

}  // namespace

extern "C" {

// Example: 1920 × 1080 gives (230400 + 540) / 1080 = 213. The 64-bit product keeps large widths
// from overflowing.
int present_image_ring_thumb_w(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const int64_t w = (int64_t(width) * kPresentImageRingHeight + height / 2) / height;
    return int(std::clamp<int64_t>(w, 1, kPresentImageRingMaxWidth));
}

// Frozen is tested first, so a frozen ring does not trigger the allocation.
int present_image_ring_accepting(void) { return s_frozen ? 0 : ready() ? 1 : 0; }

void present_image_ring_push(uint32_t frame, const uint8_t* rgba, int width, int stride_bytes, int flip_rows) {
    if (!rgba || width < 1 || width > kPresentImageRingMaxWidth || !present_image_ring_accepting()) return;
    uint16_t* px = take_slot(frame, width);
    for (int r = 0; r < kPresentImageRingHeight; ++r) {
        // With flip_rows, thumbnail row 0 reads source row 119. The fourth byte of each pixel is
        // ignored.
        const uint8_t* row = rgba + size_t(flip_rows ? kPresentImageRingHeight - 1 - r : r) * size_t(stride_bytes);
        for (int c = 0; c < width; ++c) px[r * width + c] = pack565(row[c * 4], row[c * 4 + 1], row[c * 4 + 2]);
    }
}

void present_image_ring_push_argb(uint32_t frame, const uint32_t* pixels, int width, int height, int stride_pixels) {
    if (!pixels || width <= 0 || height <= 0 || !present_image_ring_accepting()) return;
    const int tw = present_image_ring_thumb_w(width, height);
    uint16_t* px = take_slot(frame, tw);
    for (int r = 0; r < kPresentImageRingHeight; ++r) {
        // Each thumbnail row averages its share of source rows: at height 1080, row 1 covers rows
        // 9 to 17. For sources under 120 rows the limits still leave one row, so rows repeat.
        const int y0 = int(int64_t(r) * height / kPresentImageRingHeight);
        const int y1 = std::min(std::max(int(int64_t(r + 1) * height / kPresentImageRingHeight), y0 + 1), height);
        for (int c = 0; c < tw; ++c) {
            const int x0 = int(int64_t(c) * width / tw);
            const int x1 = std::min(std::max(int(int64_t(c + 1) * width / tw), x0 + 1), width);
            uint64_t sr = 0, sg = 0, sb = 0, n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const uint32_t p = pixels[size_t(y) * size_t(stride_pixels) + size_t(x)];
                    sr += (p >> 16) & 0xFF, sg += (p >> 8) & 0xFF, sb += p & 0xFF, ++n;
                }
            px[r * tw + c] = n ? pack565(unsigned(sr / n), unsigned(sg / n), unsigned(sb / n)) : 0;
        }
    }
}

// Stops new pushes only; stored images can still be looked up.
int present_image_ring_set_frozen(int frozen) { return s_frozen = frozen != 0; }
int present_image_ring_frozen(void) { return s_frozen; }

void present_image_ring_span(uint32_t* oldest_frame, uint32_t* newest_frame, int* count) {
    // These are the extremes of the caller's keys, not the first and last push. An empty ring
    // reports 0 for all three values.
    uint32_t lo = UINT32_MAX, hi = 0;
    int n = 0;
    for (const Slot& s : s_slots)
        if (s.valid) lo = std::min(lo, s.frame), hi = std::max(hi, s.frame), ++n;
    if (oldest_frame) *oldest_frame = n ? lo : 0;
    if (newest_frame) *newest_frame = hi;
    if (count) *count = n;
}

void present_image_ring_sequence_span(uint32_t* oldest_seq, uint32_t* newest_seq) {
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const Slot& s : s_slots)
        if (s.valid) lo = std::min(lo, s.sequence), hi = std::max(hi, s.sequence);
    if (oldest_seq) *oldest_seq = hi ? lo : 0;
    if (newest_seq) *newest_seq = hi;
}

// Tests the storage directly instead of calling ready(), so a lookup never allocates it.
int present_image_ring_get_rgb(uint32_t frame, uint8_t** rgb, int* width, int* height) {
    if (!rgb || !s_pixels) return 0;
    for (int i = 0; i < kPresentImageRingSlots; ++i)
        if (s_slots[i].valid && s_slots[i].frame == frame) return widen(i, rgb, width, height);
    return 0;
}

int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t** rgb, int* width, int* height, uint32_t* frame) {
    if (!rgb || !s_pixels) return 0;
    for (int i = 0; i < kPresentImageRingSlots; ++i)
        if (s_slots[i].valid && s_slots[i].sequence == sequence) {
            // Set before the conversion, so the frame key is filled in even if widen fails.
            if (frame) *frame = s_slots[i].frame;
            return widen(i, rgb, width, height);
        }
    return 0;
}

void present_image_ring_reset_for_tests(void) {
    std::free(s_pixels);
    s_pixels = nullptr;
    std::fill(std::begin(s_slots), std::end(s_slots), Slot{});
    s_next = 0;
    s_last_sequence = 0;
    s_frozen = 0;
    // Makes the next push or accepting call consult the setting again.
    s_enabled = -1;
}

}  // extern "C"
