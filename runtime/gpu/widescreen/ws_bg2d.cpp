// ws_bg2d.cpp — background column hooks, per-layer views, the host arena and the sibling title's
// column refill (see ws_bg2d.h).
#include "runtime/gpu/widescreen/ws_bg2d.h"

#include <algorithm>

#include "runtime/core/frame_count.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_native_wide.h"

extern "C" {

// Widens a game's ring of 16-pixel background columns for a wider screen, and works out how far
// each layer may be revealed on either side. A column hook first runs the per-frame step, which
// samples the camera view and may refill the ring from the map, then answers from the current
// layer's margins. Begin and end calls bracket a layer's drawing: in between, ws_view_layer makes
// the hooks use that layer's own view, and outside they get the frame's base view. A nonzero
// g_bg2d_host_size switches the hooks and the refill off, because the game module then builds its
// own packets.
uint32_t g_bg2d_layer_base = 0x800971F8, g_bg2d_ring_base = 0x800A21B8, g_bg2d_map_size_addr = 0x800CD338,
         g_bg2d_layer_stride_addr = 0x8008EC10;
uint32_t g_bg2d_ring_cols = 64, g_bg2d_layer_count = 3, g_bg2d_layer_struct_stride = 84, g_bg2d_packet_cap = 1000;
uint32_t g_bg2d_parent_links = 0, g_bg2d_native_cols = 0;
uint32_t g_bg2d_host_base = 0, g_bg2d_host_size = 0, g_bg2d_host_generation = 0;
int32_t ws_view_layer = -1;
uint32_t ws_view_independent_mask = 0;
// The refill frame starts at a value no early frame count equals, so the first hook call of a run
// is not mistaken for a repeat within the same frame.
uint32_t g_tolq_freshfix = 0, g_tolq_refill_frame = 0xFFFFFFFF, g_tolq_void_generation = 0;
int32_t g_tolq_refill_cols = 0;

}  // extern "C"

namespace {

uint32_t frame() { return uint32_t(s_frame_count); }
bool view_addresses() {
    return ws_view_camera_addr != 0 && ws_view_min_addr != 0 && ws_view_max_addr != 0 && ws_view_active_addr != 0;
}
bool narrow_wide() { return ws_native_wide_active() && ws_disp_w() <= 384; }
// The hooks widen only while no host arena is built and the display is narrow enough.
bool widening() { return g_bg2d_host_size == 0 && narrow_wide(); }

// Guest data read a byte at a time: layer records and maps need not be aligned.
uint32_t byte_at(uint32_t a) { return psx_read_byte(a); }
uint32_t half_at(uint32_t a) { return byte_at(a) | (byte_at(a + 1) << 8); }
int32_t s16_at(uint32_t a) { return int16_t(half_at(a)); }
uint32_t word_at(uint32_t a) { return half_at(a) | (half_at(a + 2) << 16); }

// Fields read from a record: signed 16-bit scroll x at 10 and y at 14, first and last map cell
// column at 77 and 78, and the parent link at 82, whose bit 7 means no parent.
uint32_t layer_record(uint32_t layer) { return g_bg2d_layer_base + layer * g_bg2d_layer_struct_stride; }

// A layer's scroll, with its parent's added when parent links are on.
void layer_scroll(uint32_t layer, int32_t* sx, int32_t* sy) {
    const uint32_t rec = layer_record(layer);
    *sx = s16_at(rec + 10);
    *sy = s16_at(rec + 14);
    const uint32_t link = byte_at(rec + 82);
    if (g_bg2d_parent_links && !(link & 0x80) && link < g_bg2d_layer_count) {
        *sx += s16_at(layer_record(link) + 10);
        *sy += s16_at(layer_record(link) + 14);
    }
}

struct Margins {
    int32_t l, r, lc, rc;
};
// Pixels are rounded up to whole 16-pixel columns so a partly revealed column is still drawn: a
// reveal of 53 gives 4 columns.
Margins margins_of(const WsView& v) {
    const int32_t l = v.reveal_left, r = v.reveal_right;
    return {l, r, l > 0 ? (l + 15) / 16 : 0, (r + 15) / 16};
}
Margins current_margins() {
    WsView v;
    ws_bg2d_layer_view(&v, ws_view_layer);
    return margins_of(v);
}

// The map the sibling title streams its ring from.
struct Map {
    uint32_t cells, tiles, row_len, layer_bytes;
    bool usable() const { return cells != 0 && tiles != 0 && row_len != 0; }
};
// Read afresh for each refill or validation, since the pointers live in guest scratchpad memory
// and the game may change them.
Map read_map() {
    return {word_at(0x1F800004), word_at(0x1F800008), byte_at(g_bg2d_map_size_addr), half_at(g_bg2d_layer_stride_addr)};
}

// The map column of pixel x in the layer's cell range [a, b] (-1: outside, wraps past b).
int32_t map_column(int32_t x, int32_t sx, uint32_t a, uint32_t b) {
    // Cells are 256 pixels wide. With a = 2 and b = 4, x = 1290 lies in cell 5, one past the end,
    // and wraps to cell 2.
    if (x < int32_t(256 * a)) return -1;
    int32_t m = x >> 8;
    if (m > int32_t(b)) {
        // Wrapping is allowed only while the scroll itself is still inside the range.
        if (sx >= int32_t(256 * (b + 1))) return -1;
        m = int32_t(a) + (m - 1 - int32_t(b));
    }
    return m;
}

// Walks the 17 or 18 rows of one column at pixel x: fn(ring address, expected tile entry).
template <typename Fn>
void walk_column(const Map& map, uint32_t layer, int32_t x, int32_t m, int32_t sy, Fn fn) {
    // The walk starts one tile above the scroll position. Within the first 16 pixels of the map
    // there is no such row, so it starts at row 0 and covers one row fewer.
    const int32_t ty = sy - 16, t = std::max(ty, 0), rows = ty < 0 ? 17 : 18;
    const uint32_t ring = g_bg2d_ring_base + layer * g_bg2d_ring_cols * 64, stride = g_bg2d_ring_cols * 2;
    // The ring holds 32 rows per layer and wraps every 512 pixels. For sy = 300, t is 284: ring
    // row 17, tile row 1 of map cell row 1. The modulo needs x to be zero or more, which both
    // callers check first.
    const uint32_t first = uint32_t(t & 0x1FF) >> 4, col = uint32_t(x % int32_t(g_bg2d_ring_cols * 16)) / 16;
    uint32_t cr = uint32_t(t) >> 8, k = first & 15;
    const uint32_t q = uint32_t(x >> 4) & 15;
    for (int32_t j = 0; j < rows; ++j) {
        // One byte names the cell; its tile block is 512 bytes, 16 rows of 16 two-byte entries,
        // indexed by k and q.
        const uint32_t cell = byte_at(map.cells + map.row_len * cr + map.layer_bytes * layer + uint32_t(m));
        const uint16_t entry = uint16_t(half_at(map.tiles + cell * 512 + k * 32 + q * 2));
        fn(ring + ((first + uint32_t(j)) & 31) * stride + col * 2, entry);
        // Past a cell's last tile row the walk moves to the next map row, while the ring row wraps
        // separately through the mask by 31.
        if (++k == 16) {
            k = 0;
            ++cr;
        }
    }
}

// Rewrites the native columns as well as both margins, for every layer. It depends on
// g_bg2d_native_cols from the column hook and on a view sampled beforehand.
void refill() {
    g_tolq_refill_cols = 0;
    if (g_bg2d_ring_cols == 0) return;
    const Map map = read_map();
    for (uint32_t layer = 0; layer < g_bg2d_layer_count; ++layer) {
        int32_t sx, sy;
        layer_scroll(layer, &sx, &sy);
        const uint32_t rec = layer_record(layer), a = byte_at(rec + 77), b = byte_at(rec + 78);
        WsView v;
        ws_bg2d_layer_view(&v, int(layer));
        const Margins mg = margins_of(v);
        const int32_t lc = (v.reveal_left + 15) / 16;
        const uint32_t ring = g_bg2d_ring_base + layer * g_bg2d_ring_cols * 64, stride = g_bg2d_ring_cols * 2;
        for (int32_t c = -lc; c < int32_t(g_bg2d_native_cols) + mg.rc; ++c) {
            const int32_t x = sx + 16 * c;
            if (x < 0) {
                // Left of the map's origin: the ring column is blanked.
                const int32_t ty = sy - 16, rows = ty < 0 ? 17 : 18;
                const uint32_t start = ty < 0 ? 0 : uint32_t(ty & 0x1FF) >> 4;
                // A mask replaces the modulo here because the column is negative: sx = 8 and c =
                // -1 give -1, which becomes 63 in a 64-column ring. This needs a power-of-two
                // column count.
                const uint32_t col = uint32_t(sx / 16 + c) & (g_bg2d_ring_cols - 1);
                for (int32_t j = 0; j < rows; ++j) psx_host_write_half(ring + ((start + uint32_t(j)) & 31) * stride + col * 2, 0);
                continue;
            }
            const int32_t m = map_column(x, sx, a, b);
            // Without a usable map the ring keeps what the game wrote. A column outside the cell
            // range is also left alone, but is still counted below.
            if (m >= 0 && !map.usable()) continue;
            if (m >= 0) walk_column(map, layer, x, m, sy, [](uint32_t at, uint16_t e) { psx_host_write_half(at, e); });
            ++g_tolq_refill_cols;
        }
    }
}

// Runs once per frame, on whichever column hook comes first; later calls return at once. The view
// is sampled before the refill because the refill takes its margins from it. A manually set view
// is never overwritten.
void frame_step(bool startcol) {
    const uint32_t f = frame();
    if (f == g_tolq_refill_frame) return;
    g_tolq_refill_frame = f;
    if (!ws_view_manual && (startcol ? view_addresses() && narrow_wide() : ws_view_enabled() != 0)) ws_view_sample();
    if (g_bg2d_host_size == 0 && g_tolq_freshfix && narrow_wide() && ws_nw_offset() > 0) refill();
}

// The layer limit matters because the number indexes ws_view_layers and selects a bit of the
// independent mask.
bool bracketing(int layer) { return (ws_view_manual || view_addresses()) && narrow_wide() && layer >= 0 && layer <= 7; }

int32_t cols(int32_t n) {
    // Stored before the frame step, so a refill started from there uses this call's count.
    g_bg2d_native_cols = uint32_t(n);
    frame_step(false);
    if (!widening()) return n;
    const Margins m = current_margins();
    return n + m.lc + m.rc;
}
int32_t left_edge(int32_t x) {
    if (!widening()) return x;
    const Margins m = current_margins();
    // Moves left by whole columns to agree with the count added in cols: a reveal of 53 moves the
    // edge by 64 pixels, 4 columns.
    return m.l > 0 ? x - ((m.l + 15) & ~15) : x;
}
int32_t right_edge(int32_t x) {
    if (!widening()) return x;
    return x + current_margins().rc * 16;
}
// The larger packet limit applies only when a margin is actually revealed; otherwise the game's
// own cap stands.
int32_t undercap(int32_t count, int32_t cap) {
    if (!widening()) return count < cap;
    const Margins m = current_margins();
    return count < (m.l > 0 || m.rc > 0 ? int32_t(g_bg2d_packet_cap) : cap);
}

}  // namespace

extern "C" {

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap) {
    g_bg2d_layer_base = layer_base;
    g_bg2d_ring_base = ring_base;
    g_bg2d_map_size_addr = map_size_addr;
    g_bg2d_layer_stride_addr = layer_stride_addr;
    g_bg2d_ring_cols = ring_cols;
    g_bg2d_layer_count = layer_count;
    g_bg2d_layer_struct_stride = layer_struct_stride;
    g_bg2d_packet_cap = packet_cap;
}

int32_t psx_ws_bg2d_cols(int32_t n) { return cols(n); }
int32_t psx_ws_tolq_bg_cols(int32_t n) { return cols(n); }
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask) {
    frame_step(true);
    // The mask wraps a start left of column 0 to the ring's end: column 2 less 4 gives 62 with a
    // mask of 63.
    return widening() ? (col - current_margins().lc) & mask : col;
}
int32_t psx_ws_tolq_bg_startcol(int32_t col) {
    frame_step(true);
    return widening() ? (col - current_margins().lc) & 0x3F : col;
}
int32_t psx_ws_bg2d_startx(int32_t x) { return left_edge(x); }
int32_t psx_ws_tolq_bg_startx(int32_t x) { return left_edge(x); }
int32_t psx_ws_bg2d_stream_left(int32_t x) { return left_edge(x); }
int32_t psx_ws_tolq_bg_stream_left(int32_t x) { return left_edge(x); }
int32_t psx_ws_bg2d_stream_right(int32_t x) { return right_edge(x); }
int32_t psx_ws_tolq_bg_stream_right(int32_t x) { return right_edge(x); }
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap) { return undercap(count, cap); }
int32_t psx_ws_tolq_bg_undercap(int32_t count) { return undercap(count, 1000); }
uint32_t psx_ws_tolq_bg_bufbase(uint32_t address) { return address; }

// Same conditions as the refill in the frame step, but without the once-per-frame guard and
// without sampling the view.
void psx_ws_tolq_bg_refill_all(void) {
    if (g_bg2d_host_size == 0 && g_tolq_freshfix && narrow_wide() && ws_nw_offset() > 0) refill();
}

void ws_bg2d_layer_view(WsView* out, int layer) {
    if (out == nullptr) return;
    *out = WsView{};
    if (!ws_native_wide_active()) return;
    const int32_t off = ws_nw_configured_offset(), W = ws_disp_w();
    const WsView plain{off, off, 0, 0, 0};
    if (!(ws_view_manual || view_addresses())) {
        *out = plain;
        return;
    }
    *out = W <= 384 && frame() - ws_view_frame <= 1 ? ws_view : plain;
    if (W > 384 || layer < 0 || layer > 7 || !((ws_view_independent_mask >> layer) & 1)) return;
    const uint32_t rec = layer_record(uint32_t(layer));
    // A layer that follows a parent keeps the base view; only layers without one are fitted to
    // their own map range.
    if (!(byte_at(rec + 82) & 0x80)) return;
    const int32_t sx = s16_at(rec + 10), a = int32_t(byte_at(rec + 77)), b = int32_t(byte_at(rec + 78));
    const int32_t A = 256 * a, B = 256 * (b + 1), o = ws_nw_offset(), wide = W + 2 * o;
    if (B - A < wide && g_bg2d_host_size != 0 && a <= b) {
        // A map narrower than the wide view: padded on both sides.
        const int32_t d = wide - (B - A);
        // With W = 320, o = 53 and a 256-pixel map, the wide view is 426, so 170 pixels are
        // padded, 85 on each side. An odd pixel goes to the right.
        out->fill_left = d >> 1;
        out->fill_right = d - out->fill_left;
        out->reveal_left = sx > A ? sx - A : 0;
        out->reveal_right = sx + W < B ? B - sx - W : 0;
        out->shift = out->fill_left + (sx - A) - o;
    } else if (B - A >= wide && A <= sx && sx + W <= B) {
        // Neither margin shows map area left of A or right of B.
        out->reveal_left = std::max(std::min(out->shift + o, sx - A), wide - (B - sx));
        out->reveal_right = 2 * o - out->reveal_left;
        out->shift = out->reveal_left - o;
    }
}

void gpu_ws_bg2d_begin_view_layer(int layer, uint32_t packet_addr, uint32_t independent_mask) {
    // Done ahead of the bracketing test, so the generation advances at layer 0 even when no
    // bracket is opened.
    if (g_bg2d_host_size != 0) {
        if (!ws_view_manual && ws_view_enabled()) ws_view_sample();
        if (layer == 0) ++g_bg2d_host_generation;
    }
    if (!bracketing(layer)) return;
    ws_view_layer = layer;
    ws_view_independent_mask = independent_mask;
    WsViewLayer& e = ws_view_layers[layer];
    // Segment bits are stripped so addresses compare as physical ones. Start and end are equal
    // until the end call closes the range.
    e.start = e.end = packet_addr & 0x1FFFFFFF;
    e.frame = frame();
}

void gpu_ws_bg2d_end_view_layer(int layer, uint32_t last_packet_addr) {
    if (!bracketing(layer)) return;
    WsViewLayer& e = ws_view_layers[layer];
    e.end = last_packet_addr & 0x1FFFFFFF;
    // The view is recorded at the end of the bracket, from the scroll values as they stand then.
    ws_bg2d_layer_view(&e.view, layer);
    ws_view_layer = -1;
}

int gpu_ws_bg2d_get_view(int layer, WsView* out) {
    if (out == nullptr || !narrow_wide()) return 0;
    ws_bg2d_layer_view(out, layer);
    return ws_disp_w();
}

void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size) {
    g_bg2d_host_base = base & 0x1FFFFFFF;
    // A size of zero is the off switch tested throughout, so a rejected arena brings the column
    // hooks back into play.
    g_bg2d_host_size = size >= 32 && (g_bg2d_host_base & 31) == 0 ? size : 0;
}
int gpu_ws_bg2d_set_parent_links(int on) { return int(g_bg2d_parent_links = on != 0); }
int gpu_ws_tolq_set_freshfix(int on) { return int(g_tolq_freshfix = on != 0); }
int gpu_ws_tolq_freshfix_get(void) { return int(g_tolq_freshfix); }
int gpu_ws_tolq_refill_cols(void) { return g_tolq_refill_cols; }

// Writes nothing to guest memory. It returns 0 until the column hook has stored a native count, or
// while the map is unusable, so zero mismatches mean something only beside a nonzero result.
int gpu_ws_tolq_validate(int* mismatches) {
    int compared = 0, differ = 0;
    const Map map = read_map();
    if (g_bg2d_ring_cols != 0 && map.usable()) {
        for (uint32_t layer = 0; layer < g_bg2d_layer_count; ++layer) {
            int32_t sx, sy;
            layer_scroll(layer, &sx, &sy);
            const uint32_t rec = layer_record(layer), a = byte_at(rec + 77), b = byte_at(rec + 78);
            for (int32_t c = 0; c < int32_t(g_bg2d_native_cols); ++c) {
                const int32_t x = sx + 16 * c, m = x >= 0 ? map_column(x, sx, a, b) : -1;
                if (m < 0) continue;
                walk_column(map, layer, x, m, sy, [&](uint32_t at, uint16_t e) {
                    ++compared;
                    differ += half_at(at) != e;
                });
            }
        }
    }
    if (mismatches != nullptr) *mismatches = differ;
    return compared;
}

}  // extern "C"
