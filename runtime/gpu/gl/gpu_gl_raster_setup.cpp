// gpu_gl_raster_setup.cpp — the software rasteriser's triangle setup for the OpenGL programs, so
// that Gouraud colours and the texel coordinates of textured triangles come out as the software copy
// has them.
//
// The software rasteriser steps its edges in 32.32 fixed point and interpolates attributes along
// the edges per row and across the span per pixel, truncating at each step; GL would interpolate
// them at pixel centres instead, which differs on a large share of a slanted triangle's pixels.
//
// Gouraud triangles: each batched one carries a record (its vertices sorted as the rasteriser sorts
// them, the fixed-point steps of its three edges and the vertices' colours) in a small integer
// texture; the geometry program's vertex stage reads its triangle's record as flat inputs and the
// fragment stage repeats the rasteriser's arithmetic for the pixel's VRAM coordinate.
//
// Textured triangles: the per-pixel edge walk would cost the textured program too much, so the rows
// are set up here instead, with the rasteriser's own arithmetic: per row of the triangle the span's
// left end and width and the attributes at its two ends (texel coordinates, and vertex colours when
// shaded). The fragment stage reads its row and does only the rasteriser's step across the span,
// one division and a multiply-add per attribute. Coverage stays GL's.
#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

GLuint s_rec_tex = 0;
TriRecord s_fb_rec[kBatchVerts / 3];
int32_t s_tb_head[kBatchVerts / 3][4];
int32_t s_tb_rows[kTexRowCap * kTexRowWords];
int s_tb_row_n = 0;
GLuint s_row_buf[2] = {0, 0}, s_row_tex[2] = {0, 0};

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

}  // namespace

bool tex_rows_make(const TexRowsSource& src, int32_t head[4]) {
    const int *x = src.x, *y = src.y, attrs = src.attrs;
    const float* const* attr = src.attr;
    head[0] = head[1] = head[2] = head[3] = 0;
    int top = 0, mid = 1, bot = 2;
    if (y[mid] < y[top]) std::swap(mid, top);
    if (y[bot] < y[mid]) std::swap(bot, mid);
    if (y[mid] < y[top]) std::swap(mid, top);
    const int y0 = std::max(y[top], src.y_lo), y1 = std::min(y[bot], src.y_hi);
    if (y0 >= y1 || s_tb_row_n > kTexRowCap - (y1 - y0)) return false;
    const RowEdge lng = row_edge(x, y, top, bot), upper = row_edge(x, y, top, mid), lower = row_edge(x, y, mid, bot);
    head[0] = s_tb_row_n;
    head[1] = y0;
    head[2] = y1 - y0;
    head[3] = attrs > 2 ? 2 : 1;
    // The ends' attributes as the rasteriser lerps them along an edge: start + (end - start) * t.
    const auto end_of = [&](const RowEdge& e, int row, float* out) {
        const float te = static_cast<float>(row - e.ys) / e.dy;
        for (int k = 0; k < attrs; ++k) out[k] = attr[k][e.a] + (attr[k][e.b] - attr[k][e.a]) * te;
    };
    for (int row = y0; row < y1; ++row) {
        const RowEdge& s = row < y[mid] ? upper : lower;
        const int xl = row_edge_x(lng, row), xs = row_edge_x(s, row);
        const bool long_left = xl < xs;
        float l[5], r[5];
        end_of(long_left ? lng : s, row, l);
        end_of(long_left ? s : lng, row, r);
        // Words: left, width, the left end's u and v, their steps across the span, then (shaded) the
        // left end's colours and theirs.
        int32_t* w = s_tb_rows + size_t(s_tb_row_n++) * kTexRowWords;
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

namespace {

// Buffer texture `which` (0 heads, 1 rows) on texture unit 4 + which, its store orphaned and filled.
void row_buffer_put(int which, const void* data, size_t bytes) {
    if (!s_row_buf[which]) {
        p_glGenBuffers(1, &s_row_buf[which]);
        glGenTextures(1, &s_row_tex[which]);
    }
    p_glActiveTexture(GLenum(GL_TEXTURE4 + which));
    p_glBindBuffer(GL_TEXTURE_BUFFER, s_row_buf[which]);
    p_glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(std::max<size_t>(bytes, 16)), data, GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_BUFFER, s_row_tex[which]);
    p_glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32I, s_row_buf[which]);
    p_glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

}  // namespace

void tex_rows_bind(int triangles) {
    row_buffer_put(0, s_tb_head, sizeof s_tb_head[0] * size_t(triangles));
    row_buffer_put(1, s_tb_rows, sizeof(int32_t) * kTexRowWords * size_t(s_tb_row_n));
    p_glActiveTexture(GL_TEXTURE0);
}

void tri_record_make(const int* x, const int* y, const int* attr, TriRecord* out) {
    int top = 0, mid = 1, bot = 2;
    if (y[mid] < y[top]) std::swap(mid, top);
    if (y[bot] < y[mid]) std::swap(bot, mid);
    if (y[mid] < y[top]) std::swap(mid, top);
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

void tri_records_bind(const TriRecord* rec, int count) {
    // Unit 3 throughout: the units below hold the batch's VRAM and palette.
    p_glActiveTexture(GL_TEXTURE3);
    if (!s_rec_tex) {
        glGenTextures(1, &s_rec_tex);
        glBindTexture(GL_TEXTURE_2D, s_rec_tex);
        nearest_clamp_params();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32I, kRecordTexels, kBatchVerts / 3, 0, GL_RGBA_INTEGER, GL_INT,
                     nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, s_rec_tex);
    if (count > 0)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kRecordTexels, count, GL_RGBA_INTEGER, GL_INT, rec);
    p_glActiveTexture(GL_TEXTURE0);
}

}  // namespace gpu_gl
