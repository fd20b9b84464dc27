// gpu_gl_raster_setup.cpp — the software rasteriser's triangle setup bound for the OpenGL programs,
// so that Gouraud colours and the texel coordinates of textured triangles come out as the software copy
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
// are set up on the CPU instead, with the rasteriser's own arithmetic (gpu_sw_row_setup.h): per
// row of the triangle the span's left end and width and the attributes at its two ends (texel
// coordinates, and vertex colours when shaded). The fragment stage reads its row and does only the rasteriser's step across the span,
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

bool tex_rows_make(const TexRowsSource& src, int32_t head[4]) {
    if (!gpu_sw::tex_rows_make(src, s_tb_rows + size_t(s_tb_row_n) * kTexRowWords, kTexRowCap - s_tb_row_n,
                               s_tb_row_n, head))
        return false;
    s_tb_row_n += head[2];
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

void tex_rows_put(const int32_t (*heads)[4], int triangles, const int32_t* rows, int row_n) {
    row_buffer_put(0, heads, sizeof heads[0] * size_t(triangles));
    row_buffer_put(1, rows, sizeof(int32_t) * kTexRowWords * size_t(row_n));
    p_glActiveTexture(GL_TEXTURE0);
}

void tex_rows_bind(int triangles) { tex_rows_put(s_tb_head, triangles, s_tb_rows, s_tb_row_n); }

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
