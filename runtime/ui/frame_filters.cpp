// frame_filters.cpp — frame blending and the flash guard (see frame_filters.h).
#include "runtime/ui/frame_filters.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kDefaultLimit = 12;
constexpr int kHoldFrames = 44;

// The stored frame of either filter: rows packed, grown only.
struct FrameStore {
    uint32_t* previous = nullptr;
    size_t capacity = 0;
    int width = 0, height = 0;

    ~FrameStore() { std::free(previous); }
    bool same_size(int w, int h) const { return previous && w == width && h == height; }
    // Makes room for w x h pixels and takes the size; false (nothing changed) when out of memory.
    bool resize(int w, int h) {
        const size_t need = size_t(w) * size_t(h);
        if (need > capacity) {
            void* grown = std::realloc(previous, need * 4);
            if (!grown) return false;
            previous = static_cast<uint32_t*>(grown);
            capacity = need;
        }
        width = w;
        height = h;
        return true;
    }
    void store(const uint8_t* frame, size_t pitch) {
        for (int y = 0; y < height; ++y)
            std::memcpy(previous + size_t(y) * size_t(width), frame + size_t(y) * pitch, size_t(width) * 4);
    }
};

bool frame_ok(const void* pixels, int w, int h, size_t pitch) {
    return pixels && w > 0 && h > 0 && pitch >= size_t(w) * 4;
}

// floor((a + b) / 2) in each of the four bytes.
inline uint32_t average(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

// The frame averaged with the stored one; `keep` leaves the stored frame as it is, otherwise it
// takes the frame as it arrived.
void blend_rows(FrameStore& s, uint32_t* pixels, size_t pitch, bool keep) {
    for (int y = 0; y < s.height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + size_t(y) * pitch);
        uint32_t* prev = s.previous + size_t(y) * size_t(s.width);
        for (int x = 0; x < s.width; ++x) {
            const uint32_t cur = row[x];
            row[x] = average(cur, prev[x]);
            if (!keep) prev[x] = cur;
        }
    }
}

// The mean of channels 0 to 2 over every 4th pixel of every 2nd row.
void measure(const uint8_t* frame, int w, int h, size_t pitch, int out[3]) {
    uint64_t sum[3] = {0, 0, 0};
    uint64_t n = 0;
    for (int y = 0; y < h; y += 2) {
        const uint8_t* row = frame + size_t(y) * pitch;
        for (int x = 0; x < w; x += 4) {
            sum[0] += row[4 * x];
            sum[1] += row[4 * x + 1];
            sum[2] += row[4 * x + 2];
        }
        n += uint64_t((w - 1) / 4 + 1);
    }
    for (int c = 0; c < 3; ++c) out[c] = int(sum[c] / n);
}

int iabs(int v) { return v < 0 ? -v : v; }

// prev + ((in - prev) * g >> 8) in bytes 0 to 2 of each pixel, alpha from `in`. Since prev * 256 is
// a multiple of 256 this equals (prev * (256 - g) + in * g) >> 8, which never goes negative, so
// channels 0 and 2 share one multiply in 16-bit lanes (a lane's sum stays below 255 * 256) and two
// pixels go through a 64-bit word at once.
inline uint64_t ease2(uint64_t prev, uint64_t in, uint64_t g) {
    constexpr uint64_t kRb = 0x00FF00FF00FF00FFull, kG = 0x0000FF000000FF00ull, kA = 0xFF000000FF000000ull;
    const uint64_t k = 256 - g;
    const uint64_t rb = (((prev & kRb) * k + (in & kRb) * g) >> 8) & kRb;
    const uint64_t gg = (((prev & kG) * k + (in & kG) * g) >> 8) & kG;
    return (in & kA) | rb | gg;
}

// The limited frame: every pixel eased from the stored output toward the input, written to both.
void ease_rows(uint8_t* pixels, size_t pitch, uint32_t* stored, int width, int height, int gain) {
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(y) * pitch;
        uint8_t* prev = reinterpret_cast<uint8_t*>(stored + size_t(y) * size_t(width));
        int x = 0;
        for (; x + 2 <= width; x += 2) {
            uint64_t in, pv;
            std::memcpy(&in, row + 4 * x, 8);
            std::memcpy(&pv, prev + 4 * x, 8);
            const uint64_t out = ease2(pv, in, uint64_t(gain));
            std::memcpy(row + 4 * x, &out, 8);
            std::memcpy(prev + 4 * x, &out, 8);
        }
        if (x < width) {
            uint32_t in, pv;
            std::memcpy(&in, row + 4 * x, 4);
            std::memcpy(&pv, prev + 4 * x, 4);
            const uint32_t out = uint32_t(ease2(pv, in, uint64_t(gain)));
            std::memcpy(row + 4 * x, &out, 4);
            std::memcpy(prev + 4 * x, &out, 4);
        }
    }
}

}  // namespace

struct HolvanFrameBlend {
    FrameStore store;
    bool valid = false;
};

struct HolvanFlashGuard {
    FrameStore store;
    bool valid = false;
    int limit = kDefaultLimit;
    int out_mean[3] = {0, 0, 0};
    int in_mean[3] = {0, 0, 0};
    int limited_run = 0;
    int last_dir = 0;
    int hold = 0;
    uint64_t frames = 0, limited_frames = 0, reversals = 0;
    int max_delta = 0;

    void restart() {
        valid = false;
        limited_run = 0;
        last_dir = 0;
        hold = 0;
    }
    void count_hold_down() {
        if (hold > 0) --hold;
    }
};

extern "C" {

HolvanFrameBlend* holvan_frame_blend_create(void) { return new (std::nothrow) HolvanFrameBlend; }
void holvan_frame_blend_destroy(HolvanFrameBlend* blend) { delete blend; }
void holvan_frame_blend_reset(HolvanFrameBlend* blend) {
    if (blend) blend->valid = false;
}

int holvan_frame_blend_apply(HolvanFrameBlend* b, uint32_t* pixels, int width, int height, size_t pitch) {
    if (!b || !frame_ok(pixels, width, height, pitch)) return 0;
    if (b->store.same_size(width, height) && b->valid) {
        blend_rows(b->store, pixels, pitch, false);
        return 1;
    }
    if (!b->store.same_size(width, height) && !b->store.resize(width, height)) return 0;
    b->store.store(reinterpret_cast<const uint8_t*>(pixels), pitch);
    b->valid = true;
    return 0;
}

int holvan_frame_blend_apply_holding(HolvanFrameBlend* b, uint32_t* pixels, int width, int height, size_t pitch) {
    if (!b || !frame_ok(pixels, width, height, pitch)) return 0;
    if (!b->store.same_size(width, height)) {
        if (b->store.resize(width, height)) b->valid = false;
        return 0;
    }
    if (!b->valid) return 0;
    blend_rows(b->store, pixels, pitch, true);
    return 1;
}

HolvanFlashGuard* holvan_flash_guard_create(void) { return new (std::nothrow) HolvanFlashGuard; }
void holvan_flash_guard_destroy(HolvanFlashGuard* guard) { delete guard; }

void holvan_flash_guard_set_limit(HolvanFlashGuard* guard, int limit) {
    if (guard) guard->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}
int holvan_flash_guard_get_limit(const HolvanFlashGuard* guard) { return guard ? guard->limit : 0; }

void holvan_flash_guard_reset(HolvanFlashGuard* guard) {
    if (guard) guard->restart();
}

int holvan_flash_guard_apply(HolvanFlashGuard* g, uint8_t* pixels, int width, int height, size_t pitch) {
    if (!g || !frame_ok(pixels, width, height, pitch) || g->limit == 0) return 0;
    if (!g->store.same_size(width, height)) {
        if (!g->store.resize(width, height)) return 0;
        g->restart();
    }
    ++g->frames;
    int mean[3];
    measure(pixels, width, height, pitch, mean);
    if (!g->valid) {
        std::memcpy(g->in_mean, mean, sizeof mean);
        std::memcpy(g->out_mean, mean, sizeof mean);
        g->store.store(pixels, pitch);
        g->valid = true;
        g->limited_run = 0;
        g->count_hold_down();
        return 0;
    }

    // How far the input moved, and which way: a large move against the last one is a reversal.
    int delta = 0, sum = 0;
    for (int c = 0; c < 3; ++c) {
        const int d = mean[c] - g->in_mean[c];
        delta = delta > iabs(d) ? delta : iabs(d);
        sum += d;
    }
    const int dir = sum > 0 ? 1 : sum < 0 ? -1 : 0;
    if (delta > g->max_delta) g->max_delta = delta;
    const bool large = delta >= g->limit && dir != 0;
    if (large && g->last_dir != 0 && g->last_dir != dir) {
        if (g->hold == 0) ++g->reversals;
        g->last_dir = dir;
        g->hold = kHoldFrames;
    } else if (large) {
        g->last_dir = dir;
        g->count_hold_down();
    } else {
        g->count_hold_down();
    }
    std::memcpy(g->in_mean, mean, sizeof mean);

    // How far the output would move.
    int e = 0;
    for (int c = 0; c < 3; ++c) e = e > iabs(mean[c] - g->out_mean[c]) ? e : iabs(mean[c] - g->out_mean[c]);
    if (e <= g->limit || (g->limited_run >= 2 && g->hold == 0)) {
        g->store.store(pixels, pitch);
        std::memcpy(g->out_mean, mean, sizeof mean);
        g->limited_run = 0;
        return 0;
    }

    int gain = g->limit * 256 / e;
    gain = gain < 1 ? 1 : gain > 255 ? 255 : gain;
    ease_rows(pixels, pitch, g->store.previous, width, height, gain);
    ++g->limited_run;
    ++g->limited_frames;
    measure(pixels, width, height, pitch, g->out_mean);
    return 1;
}

void holvan_flash_guard_get_stats(const HolvanFlashGuard* g, HolvanFlashGuardStats* out) {
    if (!out) return;
    *out = HolvanFlashGuardStats{};
    if (!g) return;
    out->frames = g->frames;
    out->limited_frames = g->limited_frames;
    out->reversals = g->reversals;
    out->max_delta = uint32_t(g->max_delta);
    out->holding = g->hold > 0 ? 1 : 0;
}

}  // extern "C"
