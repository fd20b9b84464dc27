// gpu_sw_transfer.cpp — moving pixels into, out of and within the software rasteriser's VRAM: raw
// fill, VRAM-to-VRAM copy, single-pixel write and read, block transfers in and out. Each keeps the
// high-resolution surface in step (a VRAM pixel is an s x s block there) and marks the VRAM rows it
// writes while dirty tracking is on. None touches a wide surface, and only the copy honours the
// mask bits: fills, writes and transfers store raw values (the command processor applies the mask
// bits to CPU-to-VRAM transfers itself).
#include <cstring>

#include "runtime/gpu/sw/gpu_sw_internal.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"

using namespace gpu_sw;

namespace {

constexpr int kMaxScale = 4;

// The copy's buffers: one VRAM row, and the s rows of w * s high-resolution pixels behind it; with
// the mask check on, which destination pixels keep theirs (0xFFFF) per VRAM and per
// high-resolution column.
uint16_t g_copy_row[kVramWidth];
uint16_t g_copy_block[kMaxScale * kMaxScale * kVramWidth];
uint16_t g_copy_keep[kVramWidth];
uint16_t g_copy_keep_hr[kMaxScale * kVramWidth];

inline uint16_t* vram_row(int y) { return g_sw.vram + (static_cast<ptrdiff_t>(y & 0x1FF) << 10); }
inline uint16_t* hr_row(int64_t y) { return g_sw.hr + (((y % g_sw.hr_h) + g_sw.hr_h) % g_sw.hr_h) * g_sw.hr_w; }

// Fills columns x .. x + w - 1 of one row of `width` pixels, wrapping at the row's end.
void fill_wrapped(uint16_t* row, int width, int64_t x, int64_t w, uint16_t colour) {
    if (w >= width) {
        fill_row(row, width, colour);
        return;
    }
    const int start = static_cast<int>(((x % width) + width) % width), n = static_cast<int>(w);
    const int first = std::min(n, width - start);
    fill_row(row + start, first, colour);
    fill_row(row, n - first, colour);
}

// Copies count pixels of a row of `width` pixels, starting at column start and wrapping at its end,
// into out; and the reverse. count <= width.
void read_wrapped(uint16_t* out, const uint16_t* row, int width, int start, int count) {
    if (count <= 0) return;
    const int first = std::min(count, width - start);
    std::memcpy(out, row + start, first * sizeof(uint16_t));
    std::memcpy(out + first, row, (count - first) * sizeof(uint16_t));
}

void write_wrapped(uint16_t* row, int width, int start, const uint16_t* in, int count) {
    if (count <= 0) return;
    const int first = std::min(count, width - start);
    std::memcpy(row + start, in, first * sizeof(uint16_t));
    std::memcpy(row, in + first, (count - first) * sizeof(uint16_t));
}

// count pixels moved from in to out (the runs may overlap), each OR set.
SW_WIDE_LANES void move_run(uint16_t* out, const uint16_t* in, int count, uint16_t set) {
    std::memmove(out, in, static_cast<size_t>(count) * sizeof(uint16_t));
    if (set)
        for (int j = 0; j < count; ++j) out[j] |= set;
}

// The masked copy of count pixels into a row of `width` pixels from column start on, wrapping at
// the row's end.
void masked_wrapped(uint16_t* row, int width, int start, const uint16_t* in, const uint16_t* keep, int count,
                    uint16_t set) {
    if (count <= 0) return;
    const int first = std::min(count, width - start);
    store_kept(row + start, in, keep, first, set);
    store_kept(row, in + first, keep + first, count - first, set);
}

// The s x s high-resolution block of VRAM pixel (x, y), x and y already inside VRAM.
void hr_block_fill(int x, int y, uint16_t value) {
    const int s = g_sw.scale;
    for (int r = 0; r < s; ++r) {
        settle(y * s + r, x * s, x * s + s);
        uint16_t* p = g_sw.hr + static_cast<ptrdiff_t>(y * s + r) * g_sw.hr_w + x * s;
        std::fill(p, p + s, value);
    }
}

// Rebuilds the whole high-resolution surface from the 1x VRAM: each VRAM row becomes one row with
// every pixel repeated kScale times, stored kScale times.
template <int kScale>
void replicate_vram() {
    forget_pending();
    const int hr_w = kVramWidth * kScale;
    for (int vy = 0; vy < kVramHeight; ++vy) {
        const uint16_t* in = vram_row(vy);
        uint16_t* first = g_sw.hr + static_cast<ptrdiff_t>(vy * kScale) * hr_w;
        for (int vx = 0; vx < kVramWidth; ++vx)
            for (int c = 0; c < kScale; ++c) first[vx * kScale + c] = in[vx];
        for (int r = 1; r < kScale; ++r)
            std::memcpy(first + static_cast<ptrdiff_t>(r) * hr_w, first, hr_w * sizeof(uint16_t));
    }
}

}  // namespace

extern "C" {

void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (!g_sw.vram) return;
    // 1. The origin wraps into VRAM.
    x &= 0x3FF;
    y &= 0x1FF;
    if (w <= 0 || h <= 0) return;
    // 2. VRAM rows and columns wrap at the edges; nothing but the colour matters.
    const int rows = std::min(h, kVramHeight);
    for (int i = 0; i < rows; ++i) fill_wrapped(vram_row(y + i), kVramWidth, x, w, colour);
    // 3. Dirty rows.
    gpu_vram_dirty_mark_rect(x, y, w, h);
    // 4. The same rectangle of the high-resolution surface, wrapping modulo its size.
    if (g_sw.hr) {
        const int64_t s = g_sw.scale, hs = std::min<int64_t>(h * s, g_sw.hr_h);
        const int64_t ws = std::min<int64_t>(w * s, g_sw.hr_w), start = x * s;
        const int first = static_cast<int>(std::min<int64_t>(ws, g_sw.hr_w - start)), rest = static_cast<int>(ws - first);
        for (int64_t i = 0; i < hs; ++i) {
            const int r = static_cast<int>((y * s + i) % g_sw.hr_h);
            fill_hr_row(r, static_cast<int>(start), static_cast<int>(start) + first, colour);
            if (rest > 0) fill_hr_row(r, 0, rest, colour);
        }
    }
}

void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    if (!g_sw.vram) return;
    // Callers pass w <= 1024 and h <= 512; anything wider is clamped to the row buffer.
    w = std::min(w, kVramWidth);
    h = std::min(h, kVramHeight);
    const int s = g_sw.scale;
    const bool hr = g_sw.hr != nullptr;
    const uint16_t set = g_sw.mask_set_bit ? 0x8000 : 0;
    const bool check = g_sw.mask_check_bit != 0;
    src_x &= 0x3FF;
    src_y &= 0x1FF;
    dst_x &= 0x3FF;
    dst_y &= 0x1FF;
    const int ws = std::max(w, 0) * s;
    if (hr) {
        settle_wrapped(int64_t{src_x} * s, int64_t{src_y} * s, ws, int64_t{std::max(h, 0)} * s);
        settle_wrapped(int64_t{dst_x} * s, int64_t{dst_y} * s, ws, int64_t{std::max(h, 0)} * s);
    }
    // Row by row, top to bottom; each row (and its high-resolution rows) is read whole before it is
    // written, so a copy within one row moves it. When neither end wraps at the row's end and no
    // destination is kept, each row and each of its high-resolution rows is a single move, which
    // reads its whole run before writing it just as the buffers below do.
    const bool straight = !check && w > 0 && src_x + w <= kVramWidth && dst_x + w <= kVramWidth;
    for (int n = 0; n < h; ++n) {
        const int sy = (src_y + n) & 0x1FF, dy = (dst_y + n) & 0x1FF;
        uint16_t* dst = vram_row(dy);
        if (straight) {
            move_run(dst + dst_x, vram_row(sy) + src_x, w, set);
            if (hr)
                for (int r = 0; r < s; ++r)
                    move_run(hr_row(int64_t{dy} * s + r) + dst_x * s, hr_row(int64_t{sy} * s + r) + src_x * s, ws, set);
            if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(dy));
            continue;
        }
        read_wrapped(g_copy_row, vram_row(sy), kVramWidth, src_x, w);
        if (hr)
            for (int r = 0; r < s; ++r)
                read_wrapped(g_copy_block + r * ws, hr_row(int64_t{sy} * s + r), g_sw.hr_w, src_x * s, ws);
        if (!check) {
            // Every pixel is written: whole runs.
            if (set) {
                for (int k = 0; k < w; ++k) g_copy_row[k] |= set;
                if (hr)
                    for (int k = 0; k < ws * s; ++k) g_copy_block[k] |= set;
            }
            write_wrapped(dst, kVramWidth, dst_x, g_copy_row, w);
            if (hr)
                for (int r = 0; r < s; ++r)
                    write_wrapped(hr_row(int64_t{dy} * s + r), g_sw.hr_w, dst_x * s, g_copy_block + r * ws, ws);
        } else {
            // Destinations with bit 15 keep their pixel and its high-resolution block. Each
            // destination pixel is its own (w <= 1024), so which ones keep theirs can be read from
            // the row before any of it is written.
            read_wrapped(g_copy_keep, dst, kVramWidth, dst_x, w);
            for (int k = 0; k < w; ++k) g_copy_keep[k] = static_cast<uint16_t>(-(g_copy_keep[k] >> 15));
            masked_wrapped(dst, kVramWidth, dst_x, g_copy_row, g_copy_keep, w, set);
            if (hr) {
                for (int k = 0; k < w; ++k) std::fill_n(g_copy_keep_hr + k * s, s, g_copy_keep[k]);
                // The high-resolution columns of VRAM column x are x * s .. x * s + s - 1, so the
                // row wraps where the VRAM row does.
                for (int r = 0; r < s; ++r)
                    masked_wrapped(hr_row(int64_t{dy} * s + r), g_sw.hr_w, dst_x * s, g_copy_block + r * ws, g_copy_keep_hr,
                                   ws, set);
            }
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(dy));
    }
}

void sw_vram_write(int x, int y, uint16_t value) {
    if (!g_sw.vram) return;
    x &= 0x3FF;
    y &= 0x1FF;
    vram_row(y)[x] = value;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(y));
    if (g_sw.hr) hr_block_fill(x, y, value);
}

uint16_t sw_vram_read(int x, int y) { return g_sw.vram ? vram_row(y)[x & 0x3FF] : 0; }

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (!src || !g_sw.vram || w <= 0 || h <= 0) return;
    const int s = g_sw.scale;
    // 1. The whole VRAM: one block copy, and the high-resolution surface rebuilt by replication
    //    (one row built per VRAM row, then copied to the block's other rows).
    if (x == 0 && y == 0 && w == kVramWidth && h == kVramHeight) {
        std::memcpy(g_sw.vram, src, kVramPixels * sizeof(uint16_t));
        gpu_vram_dirty_mark_all();
        switch (g_sw.hr ? s : 1) {
        case 2: replicate_vram<2>(); break;
        case 3: replicate_vram<3>(); break;
        case 4: replicate_vram<4>(); break;
        default: break;
        }
        return;
    }
    const int mx = x & 0x3FF, my = y & 0x1FF;
    // 2. No high-resolution surface and no wrap: whole rows at once.
    if (!g_sw.hr && mx + int64_t{w} <= kVramWidth && my + int64_t{h} <= kVramHeight) {
        for (int i = 0; i < h; ++i)
            std::memcpy(vram_row(my + i) + mx, src + static_cast<ptrdiff_t>(i) * w, w * sizeof(uint16_t));
        gpu_vram_dirty_mark_rect(mx, my, w, h);
        return;
    }
    // 3. General case, wrapping at the VRAM edges.
    for (int i = 0; i < h; ++i) {
        const int ry = (my + i) & 0x1FF;
        uint16_t* row = vram_row(ry);
        const uint16_t* in = src + static_cast<ptrdiff_t>(i) * w;
        for (int j = 0; j < w; ++j) {
            const int rx = (mx + j) & 0x3FF;
            row[rx] = in[j];
            if (g_sw.hr) hr_block_fill(rx, ry, in[j]);
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(ry));
    }
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    if (!dst || !g_sw.vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == kVramWidth && h == kVramHeight) {
        std::memcpy(dst, g_sw.vram, kVramPixels * sizeof(uint16_t));
        return;
    }
    const int mx = x & 0x3FF, my = y & 0x1FF;
    if (mx + int64_t{w} > kVramWidth || my + int64_t{h} > kVramHeight) {
        for (int i = 0; i < h; ++i) {
            const uint16_t* row = vram_row(my + i);
            uint16_t* out = dst + static_cast<ptrdiff_t>(i) * w;
            for (int j = 0; j < w; ++j) out[j] = row[(mx + j) & 0x3FF];
        }
        return;
    }
    for (int i = 0; i < h; ++i)
        std::memcpy(dst + static_cast<ptrdiff_t>(i) * w, vram_row(my + i) + mx, w * sizeof(uint16_t));
}

}  // extern "C"
