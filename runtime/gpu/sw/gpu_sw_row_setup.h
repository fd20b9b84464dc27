// gpu_sw_row_setup.h — the software rasteriser's set-up of triangles and lines, handed to GPU
// renderers so that their shaders give Gouraud colours, line pixels and the texels and colours of
// textured triangles as the software copy has them: the rasteriser's own 32.32 edges and float
// lerps, in its order of operations (compiled, like the rasteriser, without fused multiply-adds).
//
// Gouraud triangles and lines: one record of 20 words per triangle, which a fragment stage
// evaluates for its VRAM pixel. Textured triangles: per row of the triangle the span's left end and
// width and its attributes at the left end with their change across the span, which a fragment
// stage steps across the span.
//
// Called by the OpenGL renderer (gpu_gl_raster_setup.cpp, gpu_gl_prims.cpp) and the Vulkan renderer
// (gpu_vk_prims.cpp); any thread, no state.
#pragma once

#include <cstdint>

namespace gpu_sw {

// One triangle as the rasteriser sets it up, five groups of four words: (kind, y top, y mid,
// y bottom), (x top, x mid, x bottom, 0), (long edge step whole, fraction, upper edge whole,
// fraction), (lower edge whole, fraction, attribute top, mid), (attribute bottom, 0, 0, 0), the
// vertices sorted as the rasteriser sorts them. Kind 0: the renderer interpolates the primitive
// itself; 1 a Gouraud triangle (attributes 15-bit colours); 3 a line: (3, x0, y0, x1), (y1,
// colour 0, colour 1, 0), then zeros.
struct TriRecord {
    int32_t w[20];
};
inline constexpr int kTriRecordKindLine = 3;

// The record of the triangle (x, y) with one attribute word per vertex.
void tri_record_make(const int* x, const int* y, const int* attr, TriRecord* out);
// The record of a line from (x0, y0) to (x1, y1), both ends drawn, with 15-bit end colours.
void line_record_make(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, TriRecord* out);
// The quad that covers every pixel the console's stepping of that line reaches (at most half a
// pixel off the ideal line): three pixels wide and a pixel past both ends' centres, as two
// triangles of VRAM positions xy[i] (pixel centres at .5) taking the colour of end[i] (0 or 1). A
// fragment stage keeps only the line's own pixels (the record's).
void line_cover_quad(float x0, float y0, float x1, float y1, float xy[6][2], int end[6]);

// A textured triangle (x, y) to set rows up for: rows y_lo <= y < y_hi, `attrs` attributes per
// vertex (u, v, then r, g, b as 5-bit values).
struct TexRowsSource {
    const int *x, *y;
    const float* attr[5];
    int attrs, y_lo, y_hi;
};
// Words per row: left end, width, the left end's u and v, their changes across the span, then the
// left end's r, g, b and theirs (float bits; zero without colours).
inline constexpr int kTexRowWords = 12;
// Writes the triangle's rows from `rows` on (at most `room` of them) and its head: (first_index,
// y of the first row, row count, 1 texel coordinates or 2 with colours). False, with a zero head,
// when it gets no rows or they would not fit.
bool tex_rows_make(const TexRowsSource& src, int32_t* rows, int room, int first_index, int32_t head[4]);

}  // namespace gpu_sw
