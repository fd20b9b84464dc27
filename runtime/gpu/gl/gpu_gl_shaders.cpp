// gpu_gl_shaders.cpp — the stage texts of the OpenGL renderer's seven programs (GLSL 330).
//
// Index: full-screen and presentation; geometry (untextured primitives); textured (texture pages
// sampled straight from the 16-bit VRAM image, with palettes, texture windows, filters, replacement
// textures, modulation, dithering and the dual-source blend factor); blit and high-resolution blit
// (uploads and copies with mask-bit control); pack (surface to 16-bit words); stencil (mask bit to
// stencil). Coordinates are native VRAM pixels; framebuffer rows run with VRAM rows, so no stage
// flips y.
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

// --- Full-screen and presentation --------------------------------------------------------------
// Vertex i of a three-vertex draw: (0,0), (2,0), (0,2) in p, a triangle covering the viewport.
const char* const kFullscreenVs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)";

// The draw needs no vertex attributes, only gl_VertexID 0 to 2. p reaches 1 at the viewport's
// right and top edges and 2 beyond them, so mix() extrapolates at the outer vertices and the
// visible part covers exactly u_uv_rect. With x = 0 and z = 0.5, vertex 1 gets u = 1.0 at clip x =
// 3, and interpolation gives 0.5 at the right edge. The 1.0 - p.y puts u_uv_rect.y at the top of
// the viewport and u_uv_rect.w at the bottom. A rectangle with swapped corners mirrors the
// picture, which rect_lo and rect_hi in the fragment stage allow for.
const char* const kPresentVs = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

const char* const kPresentFsBody = R"(
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform int u_sharp;
uniform float u_gamma;
uniform int u_chroma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
in vec2 v_uv;
out vec4 frag;

vec2 rect_lo() { return min(u_uv_rect.xy, u_uv_rect.zw); }
vec2 rect_hi() { return max(u_uv_rect.xy, u_uv_rect.zw); }
vec4 fetch(vec2 uv) { return texture(u_tex, clamp(uv, rect_lo(), rect_hi())); }

vec4 sharp_bilinear() {
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 t = v_uv * u_tex_size;
    vec2 tf = floor(t);
    vec2 cd = (t - tf) - 0.5;
    vec2 band = 0.5 - 0.5 / scale;
    vec2 f = (cd - clamp(cd, -band, band)) * scale + 0.5;
    return fetch((tf + f) / u_tex_size);
}

// Catmull-Rom over 4 x 4 texels as nine bilinear fetches (the middle taps merged).
vec4 bicubic() {
    vec2 t = v_uv * u_tex_size;
    vec2 t1 = floor(t - 0.5) + 0.5;
    vec2 f = t - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 p0 = (t1 - 1.0) / u_tex_size;
    vec2 p12 = (t1 + w2 / w12) / u_tex_size;
    vec2 p3 = (t1 + 2.0) / u_tex_size;
    vec4 c = vec4(0.0);
    c += fetch(vec2(p0.x, p0.y)) * w0.x * w0.y;
    c += fetch(vec2(p12.x, p0.y)) * w12.x * w0.y;
    c += fetch(vec2(p3.x, p0.y)) * w3.x * w0.y;
    c += fetch(vec2(p0.x, p12.y)) * w0.x * w12.y;
    c += fetch(vec2(p12.x, p12.y)) * w12.x * w12.y;
    c += fetch(vec2(p3.x, p12.y)) * w3.x * w12.y;
    c += fetch(vec2(p0.x, p3.y)) * w0.x * w3.y;
    c += fetch(vec2(p12.x, p3.y)) * w12.x * w3.y;
    c += fetch(vec2(p3.x, p3.y)) * w3.x * w3.y;
    return c;
}

// Equal taps over the footprint of one output pixel when downscaling.
vec4 area_resolve() {
    vec2 fp = 1.0 / max(u_sharp_scale, vec2(1e-6));
    ivec2 n = ivec2(clamp(ceil(fp / 2.0), vec2(1.0), vec2(8.0)));
    vec2 st = fp / vec2(n);
    vec2 start = v_uv * u_tex_size - fp / 2.0 + st / 2.0;
    vec4 c = vec4(0.0);
    for (int j = 0; j < n.y; ++j)
        for (int i = 0; i < n.x; ++i) c += fetch((start + vec2(float(i), float(j)) * st) / u_tex_size);
    return c / float(n.x * n.y);
}

vec3 chroma_smooth(vec3 rgb) {
    const vec3 kY = vec3(0.299, 0.587, 0.114);
    const vec3 kCb = vec3(-0.168736, -0.331264, 0.5);
    const vec3 kCr = vec3(0.5, -0.418688, -0.081312);
    float y = dot(rgb, kY);
    vec2 base = floor(v_uv * u_tex_size);
    float cb = 0.0, cr = 0.0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            float w = float((2 - abs(i)) * (2 - abs(j)));
            vec3 c = fetch((base + vec2(float(i), float(j)) + 0.5) / u_tex_size).rgb;
            cb += w * dot(c, kCb);
            cr += w * dot(c, kCr);
        }
    cb /= 16.0;
    cr /= 16.0;
    return clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);
}

void main() {
    vec4 c;
#if PRESENT_SAMPLE == 1
    c = sharp_bilinear();
#elif PRESENT_SAMPLE == 2
    c = bicubic();
#elif PRESENT_SAMPLE == 3
    c = area_resolve();
#else
    c = texture(u_tex, v_uv);
#endif
#if PRESENT_EXTRAS
    if (u_chroma != 0) c.rgb = chroma_smooth(c.rgb);
    if (u_scanline != 0) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        float beam = sin(3.14159265 * fract(v_uv.y * u_scanline_lines));
        c.rgb *= 1.0 - u_scanline_strength * gate * (1.0 - beam);
    }
    if (u_gamma > 0.0 && u_gamma != 1.0) c.rgb = pow(max(c.rgb, 0.0), vec3(1.0 / u_gamma));
#endif
    frag = c;
}
)";

// The software rasteriser's setup of a primitive (a record per triangle, see gpu_gl_raster_setup.cpp):
// the vertex stage loads its triangle's record as flat inputs, the fragment stage repeats the
// rasteriser's edge walk for the pixel's VRAM coordinate (the internal scale divided out), so that
// colours take the software copy's values. Kind 0: none, GL interpolates; 1 a Gouraud triangle, 3 a
// line.
#define GPU_GL_RECORD_VS_GLSL                                                                        \
    "uniform int u_exact;\n"                                                                         \
    "uniform isampler2D u_records;\n"                                                                \
    "flat out ivec4 v_rec0, v_rec1, v_rec2, v_rec3, v_rec4;\n"                                       \
    "void load_record() {\n"                                                                         \
    "    v_rec0 = v_rec1 = v_rec2 = v_rec3 = v_rec4 = ivec4(0);\n"                                   \
    "    if (u_exact == 0) return;\n"                                                                \
    "    int row = gl_VertexID / 3;\n"                                                               \
    "    v_rec0 = texelFetch(u_records, ivec2(0, row), 0);\n"                                        \
    "    v_rec1 = texelFetch(u_records, ivec2(1, row), 0);\n"                                        \
    "    v_rec2 = texelFetch(u_records, ivec2(2, row), 0);\n"                                        \
    "    v_rec3 = texelFetch(u_records, ivec2(3, row), 0);\n"                                        \
    "    v_rec4 = texelFetch(u_records, ivec2(4, row), 0);\n"                                        \
    "}\n"

// Edge crossings as the rasteriser rounds them: ((x << 32) + 2^32 - 2048 + step * k) >> 32 for k
// rows below the edge's start, with the step's fraction multiplied in 16-bit halves (k < 4096).
// Attributes: along the edges per row, then across the span from the left end, in the
// rasteriser's order of operations and its truncations toward zero.
#define GPU_GL_RECORD_FS_GLSL                                                                        \
    "uniform int u_exact;\n"                                                                         \
    "uniform int u_scale;\n"                                                                         \
    "uniform int u_rec_x0;\n"                                                                        \
    "flat in ivec4 v_rec0, v_rec1, v_rec2, v_rec3, v_rec4;\n"                                        \
    "int rec_edge_x(int xs, int ys, int whole, int frac, int y) {\n"                                 \
    "    uint k = uint(clamp(y - ys, 0, 4095));\n"                                                   \
    "    uint f = uint(frac);\n"                                                                     \
    "    uint lo = (f & 0xFFFFu) * k + 0xF800u;\n"                                                   \
    "    uint hi = (f >> 16) * k + 0xFFFFu + (lo >> 16);\n"                                          \
    "    return xs + whole * int(k) + int(hi >> 16);\n"                                              \
    "}\n"                                                                                            \
    "struct RecSpan { int x, left, width; bool long_left, upper; float tl, ts; };\n"                 \
    "ivec2 rec_pixel() { return ivec2(floor(gl_FragCoord.xy / float(u_scale))) + ivec2(u_rec_x0, 0); }\n" \
    "RecSpan rec_span() {\n"                                                                         \
    "    ivec2 p = rec_pixel();\n"                                                                   \
    "    RecSpan s;\n"                                                                               \
    "    s.x = p.x;\n"                                                                               \
    "    s.upper = p.y < v_rec0.z;\n"                                                                \
    "    int xl = rec_edge_x(v_rec1.x, v_rec0.y, v_rec2.x, v_rec2.y, p.y);\n"                        \
    "    int sx = s.upper ? v_rec1.x : v_rec1.y, sy = s.upper ? v_rec0.y : v_rec0.z;\n"              \
    "    int ey = s.upper ? v_rec0.z : v_rec0.w;\n"                                                  \
    "    int xs = rec_edge_x(sx, sy, s.upper ? v_rec2.z : v_rec3.x, s.upper ? v_rec2.w : v_rec3.y, p.y);\n" \
    "    s.long_left = xl < xs;\n"                                                                   \
    "    s.left = min(xl, xs);\n"                                                                    \
    "    s.width = max(xl, xs) - s.left;\n"                                                          \
    "    s.tl = float(p.y - v_rec0.y) / float(v_rec0.w - v_rec0.y);\n"                               \
    "    s.ts = float(p.y - sy) / float(ey - sy);\n"                                                 \
    "    return s;\n"                                                                                \
    "}\n"                                                                                            \
    "float rec_t(RecSpan s) { return float(s.x - s.left) / float(max(s.width, 1)); }\n"

// --- Geometry -------------------------------------------------------------------------------------
// The target mapping shared by the geometry and textured vertex stages: the grid shift, the target
// offset and half width, the depth bias, and the backdrop stretch of x about u_xcenter (a negative
// scale keeps the band of half width u_xhalf / s unchanged and stretches what lies outside it).
#define GPU_GL_TARGET_MAP_GLSL                                                                       \
    "uniform float u_shift;\n"                                                                       \
    "uniform float u_xoff;\n"                                                                        \
    "uniform float u_xhalf;\n"                                                                       \
    "uniform float u_xscale;\n"                                                                      \
    "uniform float u_xcenter;\n"                                                                     \
    "uniform float u_zbias;\n"                                                                       \
    "float stretch_x(float x) {\n"                                                                   \
    "    if (u_xscale < 0.0) {\n"                                                                    \
    "        float s = -u_xscale;\n"                                                                 \
    "        float h = u_xhalf / s;\n"                                                               \
    "        float lo = u_xcenter - h, hi = u_xcenter + h;\n"                                        \
    "        if (x < lo) return lo - (lo - x) * s;\n"                                                \
    "        if (x > hi) return hi + (x - hi) * s;\n"                                                \
    "        return x;\n"                                                                            \
    "    }\n"                                                                                        \
    "    return (x - u_xcenter) * u_xscale + u_xcenter;\n"                                           \
    "}\n"

// The alpha slot of a_col is a code word: mask bit, perspective-correct colour, dither eligibility
// and the vertex's GTE depth (or a depth-clear vertex), see the batch's vertex writer.
const char* const kGeoVs = "#version 330 core\n" GPU_GL_TARGET_MAP_GLSL GPU_GL_RECORD_VS_GLSL R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
noperspective out vec4 v_col;
out vec3 v_col_p;
flat out int v_cp;
flat out int v_dith;
out float v_b3d;
noperspective out vec2 v_npos;

void main() {
    float a = a_col.a;
    float m = 0.0, sz = 0.0;
    int cp = 0, dith = 0;
    bool clear_vertex = false, depth_code = false;
    if (a >= 0.0) {
        float code = floor(a / 2.0);
        m = a - 2.0 * code;
        if (code >= 131072.0) { dith = 1; code -= 131072.0; }
        if (code >= 65536.0) { cp = 1; code -= 65536.0; }
        sz = code;
        depth_code = true;
    } else if (a < -1.5) {
        uint bits = floatBitsToUint(-a);
        m = float(bits & 1u);
        cp = int((bits >> 1) & 1u);
        dith = int((bits >> 2) & 1u);
        sz = uintBitsToFloat(bits & ~7u) - 2.0;
        depth_code = true;
    } else {
        clear_vertex = true;
    }
    float zn = 0.0, w = 1.0;
    if (clear_vertex) {
        zn = 1.0;
        cp = 0;
    } else if (sz > 0.5) {
        zn = 1.0 - 512.0 / (max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0) + 256.0);
        if (cp != 0) w = sz / 1024.0;
    }
    v_col = vec4(a_col.rgb, m);
    v_col_p = a_col.rgb;
    v_cp = cp;
    v_dith = dith;
    v_b3d = (depth_code && sz > 0.5) ? 1.0 : 0.0;
    v_npos = a_pos;
    load_record();
    float x = stretch_x(a_pos.x);
    gl_Position = vec4(((x + u_shift + u_xoff) / u_xhalf - 1.0) * w, ((a_pos.y + u_shift) / 256.0 - 1.0) * w,
                       zn * w, w);
}
)";

// The console's 4 x 4 dither offsets, added before the colour is cut to 5 bits:
//   -4  0 -3  1
//    2 -2  3 -1
//   -3  1 -4  0
//    3 -1  2 -2
// taken from the cell's bits (an ordered-dither matrix less 4) rather than from a table, which a
// fragment stage run on the CPU would look up lane by lane. Undithered colour takes the same cut with
// offset 0, toward zero as the console does (texel x modulation >> 7, Gouraud steps): the surface
// would round it to the nearest 8-bit level instead, one level too bright wherever the product's
// fraction rounds up, and blending would start from that. One cut with a selected offset, not two
// branches: the eligibility is per primitive, so a fragment stage on the CPU would run both.
// Levels scale by products with reciprocals, not divisions (several times dearer there): the
// surface rounds each to the nearest 8-bit level and the cut's 1/32 guard absorbs the last bit.
#define GPU_GL_DITHER_GLSL                                                                           \
    "uniform int u_dither;\n"                                                                        \
    "uniform int u_accurate;\n"                                                                      \
    "vec3 psx_dither(vec3 c, int eligible, vec2 npos) {\n"                                           \
    "    ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(npos))) & 3;\n"             \
    "    int d = p.x ^ p.y;\n"                                                                       \
    "    float off = float(((d & 1) << 2) | ((p.y & 1) << 1) | ((d >> 1) & 1)) - 4.0;\n"             \
    "    bool on = u_dither != 0 && eligible != 0;\n"                                                \
    "    vec3 x = on ? c * 255.0 + off : c * (u_accurate != 0 ? 255.0 : 248.0);\n"                   \
    "    vec3 k = clamp(floor((x + 1.0 / 32.0) * 0.125), 0.0, 31.0);\n"                              \
    "    return k * (u_accurate != 0 ? 8.0 / 255.0 : 1.0 / 31.0);\n"                                 \
    "}\n"

// Built twice (the first lines of each build define RECORDS): with the records' evaluation for
// batches that carry records, and without it for the rest (a fragment stage run on the CPU pays
// for every block it contains, taken or not).
const char* const kGeoFsBody = GPU_GL_DITHER_GLSL GPU_GL_RECORD_FS_GLSL R"(
uniform int u_bcls;
uniform int u_badd;
noperspective in vec4 v_col;
in vec3 v_col_p;
flat in int v_cp;
flat in int v_dith;
in float v_b3d;
noperspective in vec2 v_npos;
out vec4 frag;

ivec3 rgb_of(int c) { return ivec3(c & 31, (c >> 5) & 31, (c >> 10) & 31); }

// The record's colours per vertex are 15-bit words; the result is in the vertices' scale (c << 3) / 255.
vec3 gouraud_of_record() {
    RecSpan s = rec_span();
    ivec3 ct = rgb_of(v_rec3.z), cb = rgb_of(v_rec4.x);
    ivec3 ss = rgb_of(s.upper ? v_rec3.z : v_rec3.w), se = rgb_of(s.upper ? v_rec3.w : v_rec4.x);
    ivec3 el = ct + ivec3(vec3(cb - ct) * s.tl);
    ivec3 es = ss + ivec3(vec3(se - ss) * s.ts);
    ivec3 l = s.long_left ? el : es, r = s.long_left ? es : el;
    ivec3 c = clamp(l + ivec3(vec3(r - l) * rec_t(s)), 0, 31);
    return vec3(c * 8) * (1.0 / 255.0);
}

// A line's record: whether the pixel is one the console's line stepping visits from (x0, y0) to
// (x1, y1), both ends included, and its colour there. Along the major axis the k-th point lies
// round-half-down(k * minor / major) over on the minor axis (the integer stepping in closed form);
// colours step as c0 + k * (c1 - c0) / max(major, 1), truncated toward zero.
bool line_of_record(out vec3 colour) {
    ivec2 p = rec_pixel();
    int x0 = v_rec0.y, y0 = v_rec0.z, x1 = v_rec0.w, y1 = v_rec1.x;
    int a = abs(x1 - x0), b = abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    bool xmajor = a >= b;
    int major = max(a, b), minor = min(a, b);
    int k = xmajor ? (p.x - x0) * sx : (p.y - y0) * sy;
    int kk = clamp(k, 0, major);
    int j = major == 0 ? 0 : (2 * minor * kk + major) / (2 * major);
    bool on = k == kk && (xmajor ? p.y == y0 + sy * j : p.x == x0 + sx * j);
    ivec3 c0 = rgb_of(v_rec1.y), d = rgb_of(v_rec1.z) - c0;
    ivec3 c = c0 + sign(d) * ((kk * abs(d)) / max(major, 1));
    colour = vec3(c * 8) * (1.0 / 255.0);
    return on;
}

void main() {
    vec4 c = v_cp != 0 ? vec4(v_col_p, v_col.a) : v_col;
#if RECORDS
    {
        if (v_rec0.x == 3) {
            vec3 line_colour;
            if (!line_of_record(line_colour)) discard;
            if (u_dither == 0 || v_dith == 0) c.rgb = line_colour;
        }
        // Gouraud colours as the software rasteriser steps them in 5 bits; a dithered primitive
        // keeps GL's finer colours, which the dither needs.
        if (v_rec0.x == 1 && (u_dither == 0 || v_dith == 0)) c.rgb = gouraud_of_record();
    }
#endif
    if (u_bcls != 0) {
        if (u_bcls == 1 && !(v_b3d > 0.999 || u_badd != 0)) discard;
        frag = vec4(0.0);
        return;
    }
    frag = vec4(psx_dither(c.rgb, v_dith, v_npos), c.a);
}
)";

// --- Textured -------------------------------------------------------------------------------------
// Built with TEX_ROWS 0 and with the rows of textured triangles (1, 2): their head, per triangle
// (gl_VertexID / 3), comes as a flat input.
const char* const kTexVsBody = GPU_GL_TARGET_MAP_GLSL R"(
#if TEX_ROWS
uniform isamplerBuffer u_row_heads;
flat out ivec4 v_rows;
#endif
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec2 a_tpage;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_depth;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_limits;
layout(location = 8) in float a_semi;
layout(location = 9) in float a_q;
layout(location = 10) in float a_twin;
layout(location = 11) in vec4 a_hd_source;
layout(location = 12) in float a_hd_mode;
layout(location = 13) in float a_filter;
noperspective out vec2 v_uv;
out vec2 v_uv_p;
noperspective out vec4 v_col;
out vec3 v_col_p;
flat out int v_cp;
flat out int v_persp;
flat out ivec2 v_tpage;
flat out ivec2 v_clut;
flat out int v_depth;
flat out int v_raw;
flat out ivec4 v_limits;
flat out int v_semi;
flat out int v_dith;
flat out int v_twin;
flat out ivec4 v_wrap;
flat out ivec4 v_unpack;
flat out vec4 v_hd_source;
flat out int v_hd_mode;
flat out int v_filter;
out float v_b3d;
noperspective out vec2 v_npos;

int round_int(float v) { return int(v + 0.5); }

void main() {
    v_uv = a_uv;
    v_uv_p = a_uv;
    v_persp = a_q > 0.0 ? 1 : 0;
    v_tpage = ivec2(round_int(a_tpage.x), round_int(a_tpage.y));
    v_clut = ivec2(round_int(a_clut.x), round_int(a_clut.y));
    v_depth = round_int(a_depth);
    v_raw = round_int(a_raw);
    v_twin = round_int(a_twin);
    v_filter = round_int(a_filter);
    v_hd_mode = round_int(a_hd_mode);
    v_hd_source = a_hd_source;
    v_limits = ivec4(floor(a_limits + 0.5));
    // The window (kept bits and set bits per axis) or, without one, the limits alone; and the
    // page's unpacking: texels per word as a shift, bits per texel, and their masks.
    int mx = v_twin & 31, my = (v_twin >> 5) & 31, ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;
    bool window = mx != 0 || my != 0;
    v_wrap = window ? ivec4(255 & ~(mx * 8), (ox & mx) * 8, 255 & ~(my * 8), (oy & my) * 8) : ivec4(255, 0, 255, 0);
    v_limits = window ? ivec4(0, 0, 255, 255) : v_limits;
    int shift = 2 - min(v_depth, 2);
    v_unpack = ivec4(shift, 16 >> shift, (1 << shift) - 1, (1 << (16 >> shift)) - 1);
    int semi = round_int(a_semi);
    v_dith = semi >> 3;
    v_semi = semi & 7;
    // The alpha slot carries the depth code.
    float a = a_col.a, sz = 0.0;
    int cp = 0;
    if (a < 0.0) {
        float pz = -a;
        if (pz >= 65536.0) { cp = 1; pz -= 65536.0; }
        sz = pz;
    } else if (a > 1.5) {
        uint bits = floatBitsToUint(a);
        cp = int((bits >> 1) & 1u);
        sz = uintBitsToFloat(bits & ~7u) - 2.0;
    }
    float zn = 0.0;
    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
    if (sz > 0.5) {
        zn = 1.0 - 512.0 / (max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0) + 256.0);
        if (a_q <= 0.0 && cp != 0) w = sz / 1024.0;
    }
    v_cp = cp;
    v_b3d = sz > 0.5 ? 1.0 : 0.0;
    v_col = vec4(a_col.rgb, 1.0);
    v_col_p = a_col.rgb;
    v_npos = a_pos;
#if TEX_ROWS
    v_rows = texelFetch(u_row_heads, gl_VertexID / 3);
#endif
    float x = stretch_x(a_pos.x);
    vec2 ndc = vec2((x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0);
    gl_Position = vec4(ndc * w, zn * w, w);
}
)";

// Built in full and with the nearest texel of VRAM as the only sampler, for batches that need no
// more (the first lines of each build define TEX_FULL), the nearest one also with the rows of
// textured triangles (TEX_ROWS 1 texel coordinates, 2 also vertex colours; see
// gpu_gl_raster_setup.cpp), and the nearest and texel-coordinate ones also as TEX_PLAIN, which
// writes the texel unmodulated. TEX_FETCH_SAMPLED chooses how VRAM words are read (vram_word).
const char* const kTexFsBody = GPU_GL_DITHER_GLSL R"(
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform sampler2D u_hd_texture;
uniform int u_semipass;
uniform int u_semimode;
uniform int u_maskset;
uniform int u_aniso;
uniform int u_bcls;
uniform float u_shift;
// Per-vertex in this program; declared so that a lookup finds them.
uniform ivec2 u_tpage;
uniform ivec2 u_clut;
uniform int u_depth;
uniform int u_raw;
uniform ivec4 u_limits;
noperspective in vec2 v_uv;
in vec2 v_uv_p;
noperspective in vec4 v_col;
in vec3 v_col_p;
flat in int v_cp;
flat in int v_persp;
flat in ivec2 v_tpage;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in ivec4 v_limits;
flat in int v_semi;
flat in int v_dith;
flat in int v_twin;
flat in ivec4 v_wrap;    // u kept, u set, v kept, v set (the window; 255, 0 without one)
flat in ivec4 v_unpack;  // the page's texels per word as a shift, bits per texel, their masks
flat in vec4 v_hd_source;
flat in int v_hd_mode;
flat in int v_filter;
in float v_b3d;
noperspective in vec2 v_npos;
out vec4 frag;
out vec4 blend_factor;
ivec4 g_limits;  // the fragment's sampling limits (v_limits, or the whole page for a row's texel)

bool window_active() { return (v_twin & 0x3FF) != 0; }

// Selects instead of branches throughout: a fragment stage run on the CPU (llvmpipe) evaluates
// both sides of every branch, so one fetch of each kind costs less than three guarded ones.
// The word is read by nearest sampling at the texel's centre (TEX_FETCH_SAMPLED), which with a
// power-of-two image size lands exactly on it: the VRAM image has no mipmaps, so llvmpipe's nearest
// path selects no level, where its texelFetch works out the level and its size lane by lane (a
// quarter of a textured fragment's time). Built with texelFetch otherwise.
// A mod's texture bank may stand in for VRAM with its own size: words outside it read 0.
uint vram_word(usampler2D s, int x, int y) {
    ivec2 size = textureSize(s, 0);
    ivec2 p = ivec2(x & 1023, y & 511);
#if TEX_FETCH_SAMPLED
    uint w = textureLod(s, (vec2(p) + 0.5) / vec2(size), 0.0).r;
#else
    uint w = texelFetch(s, min(p, size - 1), 0).r;
#endif
    return p.x < size.x && p.y < size.y ? w : 0u;
}

// The texel word at page coordinates t: window or limits, then the page's depth and palette. A
// 4-bit page holds four indices per VRAM word, an 8-bit page two, a 15-bit page the texel itself.
// The window and the page's unpacking come decoded per vertex (v_wrap, v_unpack); a window's limits
// are the whole page.
uint fetch_texel(ivec2 t) {
    int u = clamp((t.x & v_wrap.x) | v_wrap.y, g_limits.x, g_limits.z);
    int v = clamp((t.y & v_wrap.z) | v_wrap.w, g_limits.y, g_limits.w);
    int shift = v_unpack.x;
    uint w = vram_word(u_vram, v_tpage.x + (u >> shift), v_tpage.y + v);
    uint index = (w >> uint((u & v_unpack.z) * v_unpack.y)) & uint(v_unpack.w);
    uint entry = vram_word(u_palette, v_clut.x + int(index), v_clut.y);
    return shift == 0 ? w : entry;
}

vec3 col5(uint t) {
    vec3 c = vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u));
    return c * (u_accurate != 0 ? 8.0 / 255.0 : 1.0 / 31.0);
}
float stp_of(uint t) { return (t & 0x8000u) != 0u ? 1.0 : 0.0; }

// Neighbour coordinate held to the primitive's limits inside the base texel's 256-texel page.
ivec2 clamp_in_page(ivec2 n, ivec2 base) {
    if (window_active()) return n;
    ivec2 page = base - (base & 255);
    return page + clamp(n - page, v_limits.xy, v_limits.zw);
}

// Bilinear over the four texels around p, zero texels weighing nothing; the base decides cutout.
vec4 filter_bilinear(vec2 p) {
    vec2 q = p + vec2(u_shift);
    ivec2 b = ivec2(floor(q));
    uint tb = fetch_texel(b);
    if (tb == 0u) discard;
    vec2 f = q - vec2(b) - 0.5;
    ivec2 d = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
    vec2 a = abs(f);
    uint t1 = fetch_texel(clamp_in_page(b + ivec2(d.x, 0), b));
    uint t2 = fetch_texel(clamp_in_page(b + ivec2(0, d.y), b));
    uint t3 = fetch_texel(clamp_in_page(b + d, b));
    float w0 = (1.0 - a.x) * (1.0 - a.y);
    float w1 = t1 != 0u ? a.x * (1.0 - a.y) : 0.0;
    float w2 = t2 != 0u ? (1.0 - a.x) * a.y : 0.0;
    float w3 = t3 != 0u ? a.x * a.y : 0.0;
    float sum = w0 + w1 + w2 + w3;
    vec3 c = (col5(tb) * w0 + col5(t1) * w1 + col5(t2) * w2 + col5(t3) * w3) / sum;
    float s = (stp_of(tb) * w0 + stp_of(t1) * w1 + stp_of(t2) * w2 + stp_of(t3) * w3) / sum;
    return vec4(c, s >= 0.5 ? 1.0 : 0.0);
}

// Bilinear at sp - 0.5 counting only non-zero texels whose STP is the base's.
void stable_tap(vec2 sp, float base_stp, inout vec3 acc, inout float wsum) {
    vec2 q = sp - 0.5;
    ivec2 i0 = ivec2(floor(q));
    vec2 f = q - vec2(i0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            uint t = fetch_texel(i0 + ivec2(i, j));
            if (t == 0u || stp_of(t) != base_stp) continue;
            float w = (i == 0 ? 1.0 - f.x : f.x) * (j == 0 ? 1.0 - f.y : f.y);
            acc += col5(t) * w;
            wsum += w;
        }
}

vec4 filter_stable(vec2 p) {
    vec2 q = p + vec2(u_shift);
    uint tb = fetch_texel(ivec2(floor(q)));
    if (tb == 0u) discard;
    float base_stp = stp_of(tb);
    vec2 dx = dFdx(p), dy = dFdy(p);
    float lx = length(dx), ly = length(dy);
    if (lx > 8.0) dx *= 8.0 / lx;
    if (ly > 8.0) dy *= 8.0 / ly;
    int nx = int(clamp(ceil(lx), 1.0, 4.0)), ny = int(clamp(ceil(ly), 1.0, 4.0));
    vec3 acc = vec3(0.0);
    float wsum = 0.0;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            vec2 sp = q + dx * ((float(x) + 0.5) / float(nx) - 0.5) + dy * ((float(y) + 0.5) / float(ny) - 0.5);
            stable_tap(sp, base_stp, acc, wsum);
        }
    return vec4(wsum > 0.00001 ? acc / wsum : col5(tb), base_stp);
}

// Edge-directed: distances in a luma/chroma space, with a penalty between a transparent texel and
// an opaque one.
float xbr_d(uint a, uint b) {
    vec3 ca = col5(a), cb = col5(b);
    vec3 dc = ca - cb;
    float d = 48.0 * abs(dot(dc, vec3(0.299, 0.587, 0.114))) + 7.0 * abs(dot(dc, vec3(-0.169, -0.331, 0.5))) +
              6.0 * abs(dot(dc, vec3(0.5, -0.419, -0.081)));
    if ((a == 0u) != (b == 0u)) d += 64.0;
    return d;
}

vec4 filter_xbr(vec2 p) {
    ivec2 e = ivec2(floor(p));
    uint E = fetch_texel(e);
    if (E == 0u) discard;
    vec4 base = vec4(col5(E), stp_of(E));
    vec2 fw = abs(dFdx(p)) + abs(dFdy(p));
    if (fw.x >= 0.5 || fw.y >= 0.5) return base;
    vec2 fr = p - vec2(e);
    int sx = fr.x < 0.5 ? -1 : 1, sy = fr.y < 0.5 ? -1 : 1;
    vec2 l = vec2(sx < 0 ? 1.0 - fr.x : fr.x, sy < 0 ? 1.0 - fr.y : fr.y);
    uint F = fetch_texel(e + ivec2(sx, 0)), H = fetch_texel(e + ivec2(0, sy));
    if (E == F || E == H) return base;
    uint I = fetch_texel(e + ivec2(sx, sy)), B = fetch_texel(e + ivec2(0, -sy));
    uint C = fetch_texel(e + ivec2(sx, -sy)), D = fetch_texel(e + ivec2(-sx, 0));
    uint G = fetch_texel(e + ivec2(-sx, sy)), F4 = fetch_texel(e + ivec2(2 * sx, 0));
    uint I4 = fetch_texel(e + ivec2(2 * sx, sy)), H5 = fetch_texel(e + ivec2(0, 2 * sy));
    uint I5 = fetch_texel(e + ivec2(sx, 2 * sy));
    float we = xbr_d(E, C) + xbr_d(E, G) + xbr_d(I, H5) + xbr_d(I, F4) + 4.0 * xbr_d(H, F);
    float wi = xbr_d(H, D) + xbr_d(H, I5) + xbr_d(F, I4) + xbr_d(F, B) + 4.0 * xbr_d(E, I);
    if (!(we < wi)) return base;
    uint P = xbr_d(E, F) <= xbr_d(E, H) ? F : H;
    if (P == 0u) return base;
    float t = clamp((l.x + l.y - 1.5) / max(fw.x + fw.y, 0.001) + 0.5, 0.0, 1.0);
    return vec4(mix(col5(E), col5(P), t), base.a);
}

// Anisotropic box average along the longer derivative, at the unshifted point.
vec4 lod_sample(vec2 p, vec4 c) {
    vec2 dx = dFdx(p), dy = dFdy(p);
    float lx = length(dx), ly = length(dy);
    float major = max(lx, ly), minor = max(min(lx, ly), 1.0);
    if (major <= 1.0) return c;
    vec2 along = lx >= ly ? dx : dy;
    int n = int(clamp(ceil(major / minor), 1.0, float(max(u_aniso, 1))));
    float box = max(minor, major / float(n));
    int k = int(clamp(ceil(box), 1.0, 8.0));
    while (k > 1 && n * k * k > 64) --k;
    vec2 ax = lx < 1e-6 ? vec2(1.0, 0.0) : dx / lx;
    vec2 ay = ly < 1e-6 ? vec2(0.0, 1.0) : dy / ly;
    vec3 acc = vec3(0.0);
    float cnt = 0.0;
    for (int t = 0; t < n; ++t) {
        vec2 centre = p + along * ((float(t) + 0.5) / float(n) - 0.5);
        for (int j = 0; j < k; ++j)
            for (int i = 0; i < k; ++i) {
                vec2 sp = centre + ax * box * ((float(i) + 0.5) / float(k) - 0.5) +
                          ay * box * ((float(j) + 0.5) / float(k) - 0.5);
                uint tx = fetch_texel(ivec2(floor(sp)));
                if (tx == 0u || stp_of(tx) != c.a) continue;
                acc += col5(tx);
                cnt += 1.0;
            }
    }
    return cnt > 0.0 ? vec4(acc / cnt, c.a) : c;
}

// Native texel position with the window or the limits applied (fractions kept; a coordinate
// clamped upward takes fraction 0, one clamped downward 0.999).
vec2 hd_native(vec2 p) {
    vec2 r;
    if (window_active()) {
        ivec2 t = ivec2(floor(p)) & 255;
        int mx = v_twin & 31, my = (v_twin >> 5) & 31, ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;
        t.x = (t.x & ~(mx * 8)) | ((ox & mx) * 8);
        t.y = (t.y & ~(my * 8)) | ((oy & my) * 8);
        return vec2(t) + fract(p);
    }
    r = p - 256.0 * floor(p / 256.0);
    for (int i = 0; i < 2; ++i) {
        float lo = float(v_limits[i]), hi = float(v_limits[i + 2]);
        if (r[i] < lo) r[i] = lo;
        else if (r[i] >= hi + 1.0) r[i] = hi + 0.999;
    }
    return r;
}

vec2 hd_uv_of(vec2 native) { return (native - v_hd_source.xy) / max(v_hd_source.zw, vec2(1e-6)); }

vec4 hd_nearest(vec2 uv) {
    ivec2 size = textureSize(u_hd_texture, 0);
    ivec2 t = clamp(ivec2(floor(uv * vec2(size))), ivec2(0), size - 1);
    return texelFetch(u_hd_texture, t, 0);
}

// Replacement modes 1 to 4 and above 5: returns colour and STP, or discards.
vec4 hd_sample(vec2 p) {
    vec2 n = hd_native(p);
    vec2 uv = hd_uv_of(n);
    vec4 r;
    int mode = v_filter & 15;
    if (mode != 0 && !window_active()) {
        vec2 size = vec2(textureSize(u_hd_texture, 0));
        vec2 half_texel = 0.5 / size;
        vec2 lo = hd_uv_of(vec2(v_limits.xy)) + half_texel;
        vec2 hi = hd_uv_of(vec2(v_limits.zw) + 1.0) - half_texel;
        vec2 g = hd_uv_of(p);
        r = textureGrad(u_hd_texture, clamp(uv, min(lo, hi), max(lo, hi)), dFdx(g), dFdy(g));
    } else {
        r = hd_nearest(uv);
    }
    float stp;
    if (v_hd_mode == 1) {
        if (r.a <= 0.0) discard;
        stp = stp_of(fetch_texel(ivec2(floor(p))));
    } else if (v_hd_mode == 2) {
        if (r.a < 128.0 / 255.0) discard;
        stp = 0.0;
    } else if (v_hd_mode == 4) {
        if (r.a <= 0.0) discard;
        stp = r.a < 1.0 ? 1.0 : 0.0;
    } else {
        if (r == vec4(0.0) || (r.a >= 1.0 && r.rgb == vec3(0.0))) discard;
        stp = r.a <= 242.0 / 255.0 ? 1.0 : 0.0;
    }
    return vec4(r.rgb, stp);
}

// Replacement mode 5: the red channel indexes the draw's palette; taps over the pixel footprint.
vec4 hd_indexed(vec2 p) {
    vec2 uv = hd_uv_of(hd_native(p));
    vec2 size = vec2(textureSize(u_hd_texture, 0));
    vec2 dx = dFdx(uv), dy = dFdy(uv);
    float foot = max(length(dx * size), length(dy * size));
    int n = int(clamp(ceil(max(foot, 1.0)), 1.0, 4.0));
    vec3 acc = vec3(0.0);
    float hits = 0.0, stp = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            vec2 tuv = uv + dx * ((float(i) + 0.5) / float(n) - 0.5) + dy * ((float(j) + 0.5) / float(n) - 0.5);
            vec4 r = hd_nearest(tuv);
            if (r.a < 0.5) continue;
            uint w = vram_word(u_palette, v_clut.x + int(floor(r.r * 255.0 + 0.5)), v_clut.y);
            if (w == 0u) continue;
            if (hits == 0.0) stp = stp_of(w);
            acc += col5(w);
            hits += 1.0;
        }
    if (hits * 2.0 < float(n * n)) discard;
    return vec4(acc / hits, stp);
}

#if TEX_ROWS
// The rasteriser's step across the span of the native pixel's row. Texel coordinates take it at the
// sample the VRAM image keeps of each native pixel (the top-left one of its block), the other
// samples of a scaled surface GL's finer interpolation; colours take it on every sample. Rows and
// columns GL covers beyond the rasteriser's take its nearest.
// The internal scale is built in (TEX_SCALE, the context's fixed scale): a division by a constant is
// a shift or a multiply, on the path every fragment's row lookup waits for. A high-resolution window
// tile's builds add the tile's first surface column (TEX_FRAG_OFF) to reach VRAM's own columns.
#ifndef TEX_FRAG_OFF
#define TEX_FRAG_OFF uvec2(0u)
#endif
uniform isamplerBuffer u_rows;
flat in ivec4 v_rows;
bool g_has_rows, g_on_rows;
float g_row_t;
ivec4 g_row1;
int g_row_i;

// The row's texel coordinates at the fragment, or tc for a fragment off the rows (computed for every
// fragment and selected: llvmpipe evaluates both sides of a branch, and a loop skipped where no
// lane enters it costs more than it saves).
ivec2 row_texel(ivec2 tc) {
    uvec2 f = uvec2(gl_FragCoord.xy) + TEX_FRAG_OFF, native = f / uint(TEX_SCALE);
    ivec2 px = ivec2(native);
    g_has_rows = v_rows.z > 0;
    g_on_rows = g_has_rows && f == native * uint(TEX_SCALE);
    g_row_i = 3 * (v_rows.x + clamp(px.y - v_rows.y, 0, max(v_rows.z - 1, 0)));
    ivec4 r0 = texelFetch(u_rows, g_row_i);
    g_row1 = texelFetch(u_rows, g_row_i + 1);
    g_row_t = float(clamp(px.x - r0.x, 0, r0.y - 1)) / float(r0.y);
    return g_on_rows ? ivec2(g_row_t * intBitsToFloat(g_row1.xy) + intBitsToFloat(r0.zw)) : tc;
}
#endif

void main() {
#if TEX_ROWS
    // The rows builds draw batches without perspective weights or depth codes.
    vec2 p = v_uv;
    const bool persp_colour = false;
    const float b3d = 0.0;
#else
    vec2 p = v_persp != 0 ? v_uv_p : v_uv;
    bool persp_colour = v_cp != 0;
    float b3d = v_b3d;
#endif
    ivec2 tc = ivec2(floor(p));
    g_limits = v_limits;
#if TEX_ROWS
    tc = row_texel(tc);
    g_limits = g_on_rows ? ivec4(0, 0, 255, 255) : g_limits;
#endif
    vec4 c;
#if TEX_FULL
    if (v_hd_mode == 5) {
        c = hd_indexed(p);
    } else if (v_hd_mode != 0) {
        c = hd_sample(p);
    } else {
        int mode = v_filter & 15;
        if (mode == 0) {
            uint t = fetch_texel(ivec2(floor(p)));
            if (t == 0u) discard;
            c = vec4(col5(t), stp_of(t));
        } else if (mode == 3) {
            c = filter_xbr(p);
        } else if (mode == 2) {
            c = filter_stable(p);
        } else {
            c = filter_bilinear(p);
        }
        if ((v_filter & 16) != 0) c = lod_sample(p, c);
    }
#else
    uint t = fetch_texel(tc);
    if (t == 0u) discard;
    c = vec4(col5(t), stp_of(t));
#endif
    bool stp = c.a >= 0.5;
    if (u_bcls != 0) {
        bool additive = (v_semi == 2 || v_semi == 4) && stp;
        if (u_bcls == 1 && !(b3d > 0.999 || additive)) discard;
        if (u_bcls == 2 && v_semi != 0 && stp) discard;
        frag = vec4(0.0);
        blend_factor = vec4(0.0);
        return;
    }
    if (u_semipass == 1 && stp) discard;
    if (u_semipass == 2 && !stp) discard;
#if TEX_PLAIN
    // Every primitive of the batch raw or neutrally modulated, undithered and without a blend
    // factor: the modulation and the 5-bit cut below give the texel's own colour back, so it is
    // written as it is.
    frag = vec4(c.rgb, (stp || u_maskset == 1) ? 1.0 : 0.0);
    blend_factor = vec4(0.0);
#else
    vec3 rgb = c.rgb;
    if (v_raw == 0) {
        vec3 vc = persp_colour ? v_col_p : v_col.rgb;
        rgb = clamp(rgb * vc * (255.0 / 128.0), 0.0, 1.0);
    }
#if TEX_ROWS == 2
    // The rasteriser's 5-bit vertex colours across the span and its modulation of the 5-bit texel,
    // on every sample of the native pixel as Gouraud colours are; a dithered primitive keeps GL's
    // finer colours, which the dither needs.
    if (g_has_rows && v_rows.w == 2 && v_raw == 0 && (u_dither == 0 || v_dith == 0)) {
        ivec4 r2 = texelFetch(u_rows, g_row_i + 2);
        vec3 lc = vec3(intBitsToFloat(g_row1.zw), intBitsToFloat(r2.x));
        ivec3 c5 = clamp(ivec3(g_row_t * intBitsToFloat(r2.yzw) + lc), 0, 31);
        ivec3 t5 = ivec3(int(t & 31u), int((t >> 5) & 31u), int((t >> 10) & 31u));
        uvec3 m = uvec3(min((c5 * t5) >> 4, ivec3(31)));
        rgb = col5(m.r | (m.g << 5u) | (m.b << 10u));
    }
#endif
    rgb = psx_dither(rgb, v_dith, v_npos);
    float dst = 0.0;
    if (u_semimode == 4 && v_semi >= 1 && v_semi <= 4 && stp) {
        dst = v_semi == 1 ? 0.5 : 1.0;
        if (v_semi == 1) rgb *= 0.5;
        else if (v_semi == 4) rgb *= 0.25;
    }
    frag = vec4(rgb, (stp || u_maskset == 1) ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, dst);
#endif
}
)";

// --- Blits, pack and stencil -----------------------------------------------------------------------
const char* const kBlitVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() { gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0); }
)";

// Like kBlitVs, but with a horizontal mapping that the caller sets: the target spans 2 * u_xhalf
// native pixels, starting at x = -u_xoff, while the height stays at 512 rows. With u_xoff = 0 and
// u_xhalf = 512 it gives the same positions as kBlitVs; with u_xhalf = 320, x = 640 lands on the
// right edge. The formula matches the one in kGeoVs and kTexVsBody without the stretch, and must
// stay in step with them, or copied areas would shift against drawn primitives. u_xoff moves only
// the destination: a fragment stage that addresses its source by gl_FragCoord, as kBlitFs does,
// needs its own source offset to match.
const char* const kBlitHiVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
void main() {
    gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// The source texel under the fragment (exact integer addressing); pass 1 keeps the texels without
// the mask bit, pass 2 those with it, so the caller's stencil write follows the bit.
const char* const kBlitFs = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) / max(u_src_div, 1) + u_src_off, 0);
    bool stp = c.a >= 0.5;
    if (u_stp_pass == 1 && stp) discard;
    if (u_stp_pass == 2 && !stp) discard;
    frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// Each native pixel takes the top-left sample of its s x s block.
const char* const kPackFs = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_scale;
out uvec4 frag;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uvec3 q = uvec3(floor(c.rgb * 255.0 + 0.5)) >> 3u;
    frag = uvec4(q.r | (q.g << 5u) | (q.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u), 0u, 0u, 0u);
}
)";

// Fragments survive where the source's mask bit is set; the caller's stencil operation marks them.
const char* const kStencilFs = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec2 u_off;
out vec4 frag;
void main() {
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0).a < 0.5) discard;
    frag = vec4(0.0);
}
)";

}  // namespace gpu_gl
