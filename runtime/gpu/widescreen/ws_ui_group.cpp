// ws_ui_group.cpp — interface groups, the auto-UI transforms and the analysis report (see
// ws_ui_group.h).
#include "runtime/gpu/widescreen/ws_ui_group.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hud.h"
#include "runtime/gpu/widescreen/ws_tags.h"
#include "runtime/gpu/widescreen/ws_ui_prepass.h"

extern "C" {

uint32_t ws_auto_ui_squash = 0, ws_auto_ui_in_place = 0, ws_auto_ui_proportional = 0;
uint64_t ws_auto_ui_candidate_count = 0, ws_auto_ui_transform_count = 0;
int32_t ws_shared_ui_copy = -1;

}  // extern "C"

namespace {

// Union-find over record indices, a fixed array of the item cap: the draw path allocates nothing.
uint32_t s_parent[kWsUiItemCap];
uint32_t find_root(uint32_t i) {
    while (s_parent[i] != i) i = s_parent[i] = s_parent[s_parent[i]];
    return i;
}

int32_t gap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return std::max({0, b0 - a1, a0 - b1}); }

// The edge rule: s against 2W and 4W, s = 3 (left + right).
int32_t edge_anchor(int64_t s, int32_t w) { return s < 2 * int64_t(w) ? 0 : s > 4 * int64_t(w) ? w : w >> 1; }

// Auto-UI acts in scaled pictures that are not presented at 4:3.
bool ui_active() { return ws_xnum != ws_xden && (ws_mode == 0 || !ws_frame_native_43()); }

int32_t visible_height() {
    GpuDisplayInfo d;
    ws_display_info(&d);
    return d.height != 0 ? d.height : 240;
}

// The shared-copy move: the element lands at the centre of the left or right half.
int32_t shared_move() {
    if (ws_shared_ui_copy != 0 && ws_shared_ui_copy != 1) return 0;
    const int32_t w = ws_disp_w();
    return (ws_shared_ui_copy == 1 ? 3 * w / 4 : w / 4) - w / 2;
}

int32_t proportional(int32_t v, int32_t a, double f, bool x) {
    const double scale = x ? double(ws_xnum) / ws_xden * f : f;
    return a + int32_t(std::lround(double(int64_t(v) - a) * scale));
}

// Every primitive asks, so the common case answers first: at 1:1 outside native-wide mode no rule
// moves anything (native-wide mode still looks up explicit anchors, which counts them).
bool nothing_to_place() { return ws_xnum == ws_xden && ws_mode != 2; }

// The preamble of the three transforms: an explicit HUD anchor moves the element about the display
// edge or centre of its side (kMoved, with `about` and whether it is drawn projected), or, in
// native-wide mode, leaves it to native-wide drawing; screen-packet tags are not interface.
enum class Pre { kGo, kMoved, kStop };
Pre preamble(int32_t* about, bool* projected) {
    int32_t side = 0, proj = 0;
    if (ui_active() && ws_explicit_hud_anchor_ex(&side, &proj)) {
        const int32_t dx = ws_disp_x(), w = ws_disp_w();
        *about = side < 0 ? dx : side == 0 ? dx + w / 2 : dx + w;
        *projected = proj != 0;
        return Pre::kMoved;
    }
    if (ws_mode == 2 && !gpu_ws_present_native_43() && ws_explicit_hud_anchor_ex(nullptr, nullptr)) return Pre::kStop;
    if (ws_mode != 0 && psx_ws_prim_is_tagged()) return Pre::kStop;
    return Pre::kGo;
}

// Vertices of an explicitly anchored element: one shift when projected, else the plain rule.
void move_explicit(int32_t* xs, int n, int32_t about, bool projected) {
    const int32_t shift = projected ? ws_projected_hud_shift(about) : 0;
    for (int i = 0; i < n; ++i) xs[i] = projected ? xs[i] + shift : ws_scale_about(xs[i], about);
}

// True for a box that cannot be interface: it covers the display, or is wider than half and taller
// than a quarter of it.
bool not_interface(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t dx = ws_disp_x(), dw = ws_disp_w(), sh = visible_height();
    if (x <= dx && x + w >= dx + dw && y <= 0 && y + h >= sh) return true;
    return w > dw / 2 && h > sh / 4;
}

// The vertices of an item moved by the plain or proportional rule, then the shared-copy move.
void place_vertices(const WsUiItem& it, int32_t* xs, int32_t* ys, int n) {
    const double f = ws_auto_ui_size();
    const int32_t m = shared_move();
    for (int i = 0; i < n; ++i) {
        if (f < 1.0) {
            xs[i] = proportional(xs[i], it.anchor_x, f, true);
            ys[i] = proportional(ys[i], it.anchor_y, f, false);
        } else {
            xs[i] = ws_scale_about(xs[i], it.anchor_x);
        }
        xs[i] += m;
    }
    ++ws_auto_ui_transform_count;
}

void box_of(const int32_t* xs, const int32_t* ys, int n, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    const int32_t lx = *std::min_element(xs, xs + n), hx = *std::max_element(xs, xs + n);
    const int32_t ly = *std::min_element(ys, ys + n), hy = *std::max_element(ys, ys + n);
    *x = lx;
    *y = ly;
    *w = hx - lx;
    *h = hy - ly;
}

// Appends to the report; keeps count of what would have been written, like snprintf.
struct Out {
    char* buf;
    uint64_t size, len;
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const uint64_t room = len < size ? size - len : 0;
        const int n = std::vsnprintf(room ? buf + len : nullptr, room, fmt, ap);
        va_end(ap);
        if (n > 0) len += uint64_t(n) < room ? uint64_t(n) : (room ? room - 1 : 0);
    }
    uint64_t left() const { return len < size ? size - len : 0; }
};

}  // namespace

extern "C" {

void gpu_ws_set_auto_ui_squash(int on) {
    ws_auto_ui_squash = on != 0;
    ws_ui_prepass_discard();
    ws_auto_ui_candidate_count = 0;
    ws_auto_ui_transform_count = 0;
}
void gpu_ws_set_auto_ui_in_place(int on) { ws_auto_ui_in_place = on != 0; }
void gpu_ws_set_auto_ui_proportional(int on) { ws_auto_ui_proportional = on != 0; }

void ws_ui_group_assign(WsUiDraw* d, uint64_t count, int32_t w, uint32_t dense, uint32_t in_place) {
    if (!d || count == 0 || w <= 0) return;
    if (dense) {
        for (uint64_t i = 0; i < count; ++i) {
            d[i].anchor = w >> 1;
            d[i].root = uint32_t(i);
        }
        return;
    }
    if (count > kWsUiItemCap) {
        // More records than the fixed union-find holds: every record is its own group.
        for (uint64_t i = 0; i < count; ++i) {
            d[i].anchor = in_place ? d[i].x + d[i].width / 2 : edge_anchor(6 * int64_t(d[i].x) + 3 * int64_t(d[i].width), w);
            d[i].root = uint32_t(i);
        }
        return;
    }
    const uint32_t n = uint32_t(count);
    for (uint32_t i = 0; i < n; ++i) s_parent[i] = i;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            const WsUiDraw &a = d[i], &b = d[j];
            const bool across = a.x < b.x + b.width && b.x < a.x + a.width;
            const int32_t gy = gap(a.y, a.y + a.height, b.y, b.y + b.height);
            const int32_t gx = gap(a.x, a.x + a.width, b.x, b.x + b.width);
            const bool same = a.group_key == b.group_key;
            bool join;
            if (across) join = gy <= 4 || same;
            else if (same) join = gx <= kWsUiJoinGap;
            else join = j == i + 1 && gx <= kWsUiJoinGap && gy <= 4;
            if (!join) continue;
            const uint32_t ri = find_root(i), rj = find_root(j);
            if (ri == rj) continue;
            // The later root goes under the earlier one.
            if (ri < rj) s_parent[rj] = ri;
            else s_parent[ri] = rj;
        }
    }
    // Roots are each group's first record, so one pass in order sees every group's box complete
    // only after all its members: gather the boxes first.
    static int32_t lo[kWsUiItemCap], hi[kWsUiItemCap];
    for (uint32_t i = 0; i < n; ++i) {
        lo[i] = INT32_MAX;
        hi[i] = INT32_MIN;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = find_root(i);
        lo[r] = std::min(lo[r], d[i].x);
        hi[r] = std::max(hi[r], d[i].x + d[i].width);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = find_root(i);
        const int32_t left = lo[r], right = hi[r];
        d[i].anchor = in_place ? left + (right - left) / 2 : edge_anchor(3 * (int64_t(left) + right), w);
        d[i].root = r;
    }
}

int32_t ws_ui_anchor_for_bounds(uint32_t x, uint32_t width, int32_t w) {
    const int64_t s = 6 * int64_t(x) + 3 * int64_t(width);
    return s < 2 * int64_t(w) ? 0 : s > 4 * int64_t(w) ? w : w / 2;
}

const void* ws_auto_ui_item(void) {
    if (!ws_auto_ui_squash || !ui_active()) return nullptr;
    const GpuState& g = g_gpu;
    if (g.gp0_cmd_source_addr == kNoSourceAddress) return nullptr;
    const uint32_t key = psx_gpu_packet_key(g.gp0_cmd_source_addr);
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) {
        const WsUiItem& it = ws_ui_prepass[i];
        if (it.source_key != key) continue;
        if (it.words == uint32_t(g.gp0_words_needed) && it.hash == ws_packet_hash(g.gp0_cmd_buf, it.words)) {
            ++ws_auto_ui_candidate_count;
            return &it;
        }
        // The list changed since the prepass: nothing more of it is moved.
        ws_ui_prepass_stale(kWsUiStaleItemWords, key);
        return nullptr;
    }
    return nullptr;
}

double ws_auto_ui_size(void) {
    if (!ws_auto_ui_proportional || ws_mode == 2 || ws_xden <= 0) return 1.0;
    const double r = ws_xnum * 1.3333333333333333 / ws_xden;
    return r >= 1.0 ? r : std::sqrt(r);
}

int ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (nothing_to_place()) return 0;
    int32_t about = 0;
    bool projected = false;
    switch (preamble(&about, &projected)) {
    case Pre::kMoved:
        if (projected) {
            *x += ws_projected_hud_shift(about);
        } else {
            *x = ws_scale_about(*x, about);
            *w = ws_scale_width(*w);
        }
        return 1;
    case Pre::kStop:
        return 0;
    case Pre::kGo:
        break;
    }
    // Without auto-UI there is no item to find: skip the box test every primitive would pay.
    if (!ws_auto_ui_squash || !ui_active() || not_interface(*x, *y, *w, *h)) return 0;
    const WsUiItem* it = static_cast<const WsUiItem*>(ws_auto_ui_item());
    if (!it) return 0;
    const double f = ws_auto_ui_size();
    if (f < 1.0) {
        const int32_t l = proportional(*x, it->anchor_x, f, true), r = proportional(*x + *w, it->anchor_x, f, true);
        const int32_t t = proportional(*y, it->anchor_y, f, false), b = proportional(*y + *h, it->anchor_y, f, false);
        *x = l;
        *w = std::max(1, r - l);
        *y = t;
        *h = std::max(1, b - t);
    } else {
        *x = ws_scale_about(*x, it->anchor_x);
        *w = ws_scale_width(*w);
    }
    *x += shared_move();
    ++ws_auto_ui_transform_count;
    return 1;
}

// Quads and triangles alike; only axis-aligned quads are tested against the interface size rule.
static void transform_vertices(int32_t* xs, int32_t* ys, int n) {
    if (nothing_to_place()) return;
    int32_t about = 0;
    bool projected = false;
    switch (preamble(&about, &projected)) {
    case Pre::kMoved:
        move_explicit(xs, n, about, projected);
        return;
    case Pre::kStop:
        return;
    case Pre::kGo:
        break;
    }
    if (!ws_auto_ui_squash || !ui_active()) return;
    if (n == 4 && ws_axis_aligned_quad(xs, ys)) {
        int32_t x, y, w, h;
        box_of(xs, ys, 4, &x, &y, &w, &h);
        if (not_interface(x, y, w, h)) return;
    }
    if (const WsUiItem* it = static_cast<const WsUiItem*>(ws_auto_ui_item())) place_vertices(*it, xs, ys, n);
}

void ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4]) { transform_vertices(xs, ys, 4); }
void ws_auto_ui_transform_part(int32_t xs[3], int32_t ys[3]) { transform_vertices(xs, ys, 3); }

int gpu_ws_copy_presented_ui(uint32_t packet, const uint32_t* words, uint32_t word_count, int32_t* xs, int32_t* ys,
                             uint32_t n, uint32_t rectangle) {
    if (!words || !xs || !ys || (n != 3 && n != 4) || !ws_auto_ui_squash || ws_xnum == ws_xden ||
        gpu_ws_present_native_43())
        return 0;
    const uint32_t key = psx_gpu_packet_key(packet);
    const WsUiItem* it = nullptr;
    for (uint32_t i = 0; i < ws_ui_prepass_count && !it; ++i)
        if (ws_ui_prepass[i].source_key == key) it = &ws_ui_prepass[i];
    if (!it || it->words != word_count || it->hash != ws_packet_hash(words, word_count)) return 0;
    int32_t bx, by, bw, bh;
    box_of(xs, ys, int(n), &bx, &by, &bw, &bh);
    if (not_interface(bx, by, bw, bh)) return 0;
    const double f = ws_auto_ui_size();
    const int32_t m = ws_shared_ui_copy < 0 ? 0 : shared_move();
    const int32_t a = it->anchor_x;
    if (rectangle && f >= 1.0) {
        const int32_t left = bx, right = bx + bw;
        const int32_t nl = m + ws_scale_about(left, a);
        const int32_t nw = std::max<int32_t>(1, int32_t((ws_xden / 2 + int64_t(right - left) * ws_xnum) / ws_xden));
        for (uint32_t i = 0; i < n; ++i) xs[i] = xs[i] == right ? nl + nw : nl;
    } else if (f >= 1.0) {
        for (uint32_t i = 0; i < n; ++i) xs[i] = ws_scale_about(xs[i], a) + m;
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            xs[i] = proportional(xs[i], a, f, true) + m;
            ys[i] = proportional(ys[i], it->anchor_y, f, false);
        }
    }
    return 1;
}

int psx_ws_ui_groups_json(char* buffer, uint64_t size) {
    if (!buffer || size == 0) return 0;
    Out o{buffer, size, 0};
    GpuDisplayInfo info;
    ws_display_info(&info);
    o.put("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,",
          ui_active() ? 1 : 0, int(ws_auto_ui_squash), int(ws_auto_ui_dense),
          ws_ui_prepass_rank == kWsUiNoRank ? -1 : int(ws_ui_prepass_rank), ws_disp_x(), ws_disp_w(), kWsUiJoinGap);
    const uint32_t* r = ws_ui_reject;
    o.put("\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
          "\"stale\":%u},",
          r[0], r[1], r[2], r[3], r[4], r[5], r[6]);
    o.put("\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",", ws_ui_stale_why[1], ws_ui_stale_why[2],
          ws_ui_stale_why[3], ws_ui_stale_why[4], ws_ui_stale_why[5], ws_ui_stale_addr);
    o.put("\"backing_panels\":%u,\"enclosed_parts\":%u,\"n\":%u,\"rank_dropped\":[", r[kWsUiBackingPanels],
          r[kWsUiEnclosedParts], ws_ui_prepass_count);
    for (uint32_t i = 0; i < ws_ui_rankdrop_count && o.left() >= 120; ++i) {
        const WsUiDrop& d = ws_ui_rankdrop[i];
        o.put("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", unsigned(d.command),
              unsigned(d.rank), d.x, d.width, d.y, d.height);
    }
    o.put("],\"items\":[");
    for (uint32_t i = 0; i < ws_ui_prepass_count && o.left() >= 220; ++i) {
        const WsUiItem& it = ws_ui_prepass[i];
        const int32_t c = it.y2 + it.height2 / 2;
        const unsigned band = c < 0 ? 0u : unsigned(c / 24) & 0x1F;
        o.put("%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
              "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
              i ? "," : "", i, unsigned(it.command), it.group_key, it.root, it.x, it.width, it.y2, it.height2, band,
              it.command < 0x60 ? 1u : 2u, it.anchor_x, it.source_key);
    }
    o.put("]");
    return int(o.len);
}

}  // extern "C"
