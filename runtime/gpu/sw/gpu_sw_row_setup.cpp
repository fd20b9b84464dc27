// gpu_sw_row_setup.cpp — the rasteriser's triangle and line set-up for GPU renderers (see the
// header). The edge arithmetic is that of gpu_sw_triangle.cpp.
#include "runtime/gpu/sw/gpu_sw_row_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace gpu_sw {

namespace {

// The step of an edge as the rasteriser rounds it: dx / dy in 32.32, away from zero.
int64_t edge_step(int dx, int dy) {
    if (dy <= 0) return 0;
    const int64_t num = int64_t{dx} << 32;
    int64_t step = num / dy;
    if (num % dy != 0) step += dx >= 0 ? 1 : -1;
    return step;
}

// Whole part (floor) and fraction of a step, the fraction as its 32 bits.
void put_step(int64_t step, int32_t* out) {
    out[0] = int32_t(step >> 32);
    out[1] = int32_t(uint32_t(uint64_t(step) & 0xFFFFFFFFu));
}

int32_t bits_of(float f) {
    int32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The rasteriser's edge: start and end vertex, the start, the 32.32 step and the height in float.
struct RowEdge {
    int a, b, xs, ys;
    int64_t step;
    float dy;
};

RowEdge row_edge(const int* x, const int* y, int a, int b) {
    return RowEdge{a, b, x[a], y[a], edge_step(x[b] - x[a], y[b] - y[a]), static_cast<float>(y[b] - y[a])};
}

// 2^32 - 2048: a crossing exactly at an integer x yields that integer, any other the next above.
int row_edge_x(const RowEdge& e, int y) {
    return static_cast<int>((int64_t{e.xs} * (int64_t{1} << 32) + 0xFFFFF800LL + e.step * (y - e.ys)) >> 32);
}

// The vertices top, mid, bottom as the rasteriser sorts them.
void sort_vertices(const int* y, int* top, int* mid, int* bot) {
    *top = 0;
    *mid = 1;
    *bot = 2;
    if (y[*mid] < y[*top]) std::swap(*mid, *top);
    if (y[*bot] < y[*mid]) std::swap(*bot, *mid);
    if (y[*mid] < y[*top]) std::swap(*mid, *top);
}

}  // namespace

bool tex_rows_make(const TexRowsSource& src, int32_t* rows, int room, int first_index, int32_t head[4]) {
    const int *x = src.x, *y = src.y, attrs = src.attrs;
    const float* const* attr = src.attr;
    head[0] = head[1] = head[2] = head[3] = 0;
    int top, mid, bot;
    sort_vertices(y, &top, &mid, &bot);
    const int y0 = std::max(y[top], src.y_lo), y1 = std::min(y[bot], src.y_hi);
    if (y0 >= y1 || room < y1 - y0) return false;
    const RowEdge lng = row_edge(x, y, top, bot), upper = row_edge(x, y, top, mid), lower = row_edge(x, y, mid, bot);
    head[0] = first_index;
    head[1] = y0;
    head[2] = y1 - y0;
    head[3] = attrs > 2 ? 2 : 1;
    // The ends' attributes as the rasteriser lerps them along an edge: start + (end - start) * t.
    const auto end_of = [&](const RowEdge& e, int row, float* out) {
        const float te = static_cast<float>(row - e.ys) / e.dy;
        for (int k = 0; k < attrs; ++k) out[k] = attr[k][e.a] + (attr[k][e.b] - attr[k][e.a]) * te;
    };
    int32_t* w = rows;
    for (int row = y0; row < y1; ++row, w += kTexRowWords) {
        const RowEdge& s = row < y[mid] ? upper : lower;
        const int xl = row_edge_x(lng, row), xs = row_edge_x(s, row);
        const bool long_left = xl < xs;
        float l[5], r[5];
        end_of(long_left ? lng : s, row, l);
        end_of(long_left ? s : lng, row, r);
        w[0] = std::min(xl, xs);
        w[1] = std::max(std::max(xl, xs) - w[0], 1);
        w[2] = bits_of(l[0]);
        w[3] = bits_of(l[1]);
        w[4] = bits_of(r[0] - l[0]);
        w[5] = bits_of(r[1] - l[1]);
        for (int k = 2; k < 8; ++k) w[k + 4] = 0;
        for (int k = 2; k < attrs; ++k) {
            w[4 + k] = bits_of(l[k]);
            w[7 + k] = bits_of(r[k] - l[k]);
        }
    }
    return true;
}

void tri_record_make(const int* x, const int* y, const int* attr, TriRecord* out) {
    int top, mid, bot;
    sort_vertices(y, &top, &mid, &bot);
    int32_t* w = out->w;
    std::memset(w, 0, sizeof out->w);
    w[0] = 1;
    w[1] = y[top];
    w[2] = y[mid];
    w[3] = y[bot];
    w[4] = x[top];
    w[5] = x[mid];
    w[6] = x[bot];
    put_step(edge_step(x[bot] - x[top], y[bot] - y[top]), w + 8);
    put_step(edge_step(x[mid] - x[top], y[mid] - y[top]), w + 10);
    put_step(edge_step(x[bot] - x[mid], y[bot] - y[mid]), w + 12);
    w[14] = attr[top];
    w[15] = attr[mid];
    w[16] = attr[bot];
}

void line_record_make(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, TriRecord* out) {
    std::fill(out->w, out->w + 20, 0);
    const int32_t head[8] = {kTriRecordKindLine, x0, y0, x1, y1, c0 & 0x7FFF, c1 & 0x7FFF, 0};
    std::copy(head, head + 8, out->w);
}

void line_cover_quad(float x0, float y0, float x1, float y1, float xy[6][2], int end[6]) {
    const float X0 = x0 + 0.5f, Y0 = y0 + 0.5f, X1 = x1 + 0.5f, Y1 = y1 + 0.5f;
    const float dx = X1 - X0, dy = Y1 - Y0;
    // e: one pixel along the major axis; w: half the quad's width across it.
    float ex, ey, wx, wy;
    if (dx == 0.0f && dy == 0.0f) {
        ex = 1.0f;
        ey = 0.0f;
        wx = 0.0f;
        wy = 1.5f;
    } else if (std::fabs(dx) >= std::fabs(dy)) {
        const float s = dx > 0.0f ? 1.0f : -1.0f;
        ex = s;
        ey = dy * s / dx;
        wx = 0.0f;
        wy = 1.5f;
    } else {
        const float s = dy >= 0.0f ? 1.0f : -1.0f;
        ex = dx * s / dy;
        ey = s;
        wx = 1.5f;
        wy = 0.0f;
    }
    const float sx = X0 - ex, sy = Y0 - ey, fx = X1 + ex, fy = Y1 + ey;
    const float corners[6][2] = {{sx - wx, sy - wy}, {fx - wx, fy - wy}, {sx + wx, sy + wy},
                                 {fx - wx, fy - wy}, {sx + wx, sy + wy}, {fx + wx, fy + wy}};
    const int ends[6] = {0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 6; ++i) {
        xy[i][0] = corners[i][0];
        xy[i][1] = corners[i][1];
        end[i] = ends[i];
    }
}

}  // namespace gpu_sw
