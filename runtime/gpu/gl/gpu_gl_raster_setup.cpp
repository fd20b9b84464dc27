// gpu_gl_raster_setup.cpp — the software rasteriser's triangle setup for the OpenGL geometry
// program, so that Gouraud colours come out as the software copy has them.
//
// The software rasteriser steps its edges in 32.32 fixed point and interpolates 5-bit colours
// along the edges per row and across the span per pixel, truncating at each step; GL would
// interpolate them at pixel centres instead, which differs on a large share of a Gouraud
// triangle's pixels. Each batched Gouraud triangle therefore carries a record: its vertices sorted
// as the rasteriser sorts them, the fixed-point steps of its three edges and the vertices' colours.
// The flat batch uploads the records into a small integer texture; the vertex stage reads its
// triangle's record as flat inputs and the fragment stage repeats the rasteriser's arithmetic for
// the pixel's VRAM coordinate. Coverage stays GL's.
#include <cstring>
#include <utility>

#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

GLuint s_rec_tex = 0;
TriRecord s_fb_rec[kBatchVerts / 3];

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

}  // namespace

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
