#version 450
// Textured primitives, decoded from the raw VRAM words as the console does: 4-bit and 8-bit CLUT
// indices or 15-bit direct texels, the texture window or the clamp window, the word 0 transparent,
// optional bilinear filtering that ignores transparent neighbours, the pass select that splits
// texels by bit 15, modulation by the vertex colour (128 neutral) as the console computes it on 5-bit
// channels, alpha = mask bit.
//
// Each pipeline is built for one colour depth (or any, read from the vertex), for nearest or
// bilinear sampling, for the texture window or the clamp window, and with or without perspective:
// a CPU device runs both sides of a branch it cannot prove uniform, and the bilinear path alone
// costs three extra texel decodes per pixel. A batch has one texture window, so the choice between
// the two windows is the batch's; perspective is chosen per vertex only in builds that need it.
//
// The rows builds take the software rasteriser's step across the span of the native pixel's row
// (set up on the CPU, gpu_sw_row_setup.h): texel coordinates at the sample the VRAM image packs of
// each native pixel (the top-left one of its block; the other samples of a scaled image keep the
// finer interpolated texel edges), and with kind 2 the rasteriser's 5-bit vertex colours on every
// sample. Rows and columns covered beyond the rasteriser's take its nearest.
layout(constant_id = 0) const int kDepth = 3;  // 0 four-bit, 1 eight-bit, 2 fifteen-bit, 3 per vertex
layout(constant_id = 1) const bool kBilinear = false;
layout(constant_id = 2) const bool kWindow = false;       // the texture window has a mask
layout(constant_id = 3) const bool kPerspective = false;  // some vertices have perspective weights
layout(constant_id = 4) const int kRows = 0;  // 0 none, 1 texel coordinates, 2 also colours
// 1: the colour draw of an opaque batch whose texels may have bit 15 keeps each pixel's mask bit in
// the depth (0.0 with the bit, 1.0 without), in drawing order; 2: the stencil draw after it, at
// depth 0.5, which passes (and marks) only over a 0.0.
layout(constant_id = 5) const int kMaskDepth = 0;
// The internal scale, fixed per pipeline: at 1x the rows' arithmetic then folds away.
layout(constant_id = 6) const int kScale = 1;
layout(push_constant) uniform Push {
    float pixel_offset;
    float x_shift;
    float x_divisor;
    int pass_select;
    int set_mask;
    int bilinear;  // as the build's kBilinear
    int scale;  // as kScale
    ivec4 texture_window;  // mask x, mask y, offset x, offset y (units of 8 texels)
} pc;
layout(set = 0, binding = 0) uniform usampler2D u_raw;
// Three words of four per row: (left end, width, u, v at the left end), (their changes across the
// span, r, g at the left end), (b there, the colours' changes); floats as their bits.
layout(set = 1, binding = 2) uniform isamplerBuffer rows;
layout(location = 0) noperspective in vec2 v_uv_affine;
layout(location = 1) smooth in vec2 v_uv_perspective;
layout(location = 2) noperspective in vec4 v_colour;
layout(location = 3) flat in int v_perspective;
layout(location = 4) flat in ivec2 v_page;
layout(location = 5) flat in ivec2 v_clut;
layout(location = 6) flat in int v_depth;
layout(location = 7) flat in int v_raw;
layout(location = 8) flat in ivec4 v_clamp;  // u min, v min, u max, v max
layout(location = 9) flat in ivec4 v_rows;   // the triangle's head (geo_tex.vert)
layout(location = 0) out vec4 o_colour;

ivec4 g_clamp;  // the fragment's clamp window: v_clamp, or the whole page for a row's texel

uint raw_word(int x, int y) { return texelFetch(u_raw, ivec2(x & 1023, y & 511), 0).r; }

// The texture window applies when either mask is non-zero (the build says which).
bool window_active() { return kWindow; }

uint texel(int tu, int tv) {
    tu &= 255;
    tv &= 255;
    if (window_active()) {
        tu = (tu & ~(pc.texture_window.x * 8)) | ((pc.texture_window.z & pc.texture_window.x) * 8);
        tv = (tv & ~(pc.texture_window.y * 8)) | ((pc.texture_window.w & pc.texture_window.y) * 8);
    } else {
        tu = clamp(tu, g_clamp.x, g_clamp.z);
        tv = clamp(tv, g_clamp.y, g_clamp.w);
    }
    int depth = kDepth == 3 ? v_depth : kDepth;
    if (depth == 0) {
        uint word = raw_word(v_page.x + (tu >> 2), v_page.y + tv);
        uint index = (word >> uint((tu & 3) * 4)) & 15u;
        return raw_word(v_clut.x + int(index), v_clut.y);
    }
    if (depth == 1) {
        uint word = raw_word(v_page.x + (tu >> 1), v_page.y + tv);
        uint index = (word >> uint((tu & 1) * 8)) & 255u;
        return raw_word(v_clut.x + int(index), v_clut.y);
    }
    return raw_word(v_page.x + tu, v_page.y + tv);
}

// The 5-bit channels of a texel, 0..31.
vec3 rgb_of(uint t) { return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)); }

// A neighbour coordinate kept inside the clamp window of its 256-texel span (no window active).
int clamp_neighbour(int c, int base, int lo, int hi) {
    if (window_active()) return c;
    int b = base & ~255;
    return clamp(c, b + lo, b + hi);
}

void main() {
    vec2 uv = kPerspective && v_perspective != 0 ? v_uv_perspective : v_uv_affine;
    ivec2 tc = ivec2(floor(uv));
    g_clamp = v_clamp;
    // The row's step across the span (computed for every fragment and selected: a CPU device runs
    // both sides of a branch it cannot prove uniform).
    bool has_rows = false;
    float row_t = 0.0;
    ivec4 row1 = ivec4(0);
    int row_i = 0;
    if (kRows != 0) {
        ivec2 f = ivec2(gl_FragCoord.xy), px = f / kScale;
        has_rows = v_rows.z > 0;
        bool on_rows = has_rows && f == px * kScale;
        row_i = 3 * (v_rows.x + clamp(px.y - v_rows.y, 0, max(v_rows.z - 1, 0)));
        ivec4 r0 = texelFetch(rows, row_i);
        row1 = texelFetch(rows, row_i + 1);
        row_t = float(clamp(px.x - r0.x, 0, r0.y - 1)) / float(r0.y);
        precise vec2 row_uv = row_t * intBitsToFloat(row1.xy) + intBitsToFloat(r0.zw);
        tc = on_rows ? ivec2(row_uv) : tc;
        g_clamp = on_rows ? ivec4(0, 0, 255, 255) : g_clamp;
    }
    vec3 colour;
    bool mask;
    uint t = 0u;
    if (!kBilinear) {
        t = texel(tc.x, tc.y);
        if (t == 0u) discard;
        colour = rgb_of(t);
        mask = (t & 0x8000u) != 0u;
    } else {
        vec2 p = uv + vec2(pc.pixel_offset);
        ivec2 b = ivec2(floor(p));
        float fx = p.x - float(b.x) - 0.5, fy = p.y - float(b.y) - 0.5;
        int sx = fx < 0.0 ? -1 : 1, sy = fy < 0.0 ? -1 : 1;
        float wx = abs(fx), wy = abs(fy);
        int nx = clamp_neighbour(b.x + sx, b.x, v_clamp.x, v_clamp.z);
        int ny = clamp_neighbour(b.y + sy, b.y, v_clamp.y, v_clamp.w);
        uint t0 = texel(b.x, b.y);
        if (t0 == 0u) discard;
        uint t1 = texel(nx, b.y);
        uint t2 = texel(b.x, ny);
        uint t3 = texel(nx, ny);
        float w0 = (1.0 - wx) * (1.0 - wy);
        float w1 = t1 == 0u ? 0.0 : wx * (1.0 - wy);
        float w2 = t2 == 0u ? 0.0 : (1.0 - wx) * wy;
        float w3 = t3 == 0u ? 0.0 : wx * wy;
        float sum = w0 + w1 + w2 + w3;
        colour = (w0 * rgb_of(t0) + w1 * rgb_of(t1) + w2 * rgb_of(t2) + w3 * rgb_of(t3)) / sum;
        float m = (w0 * float((t0 >> 15) & 1u) + w1 * float((t1 >> 15) & 1u) + w2 * float((t2 >> 15) & 1u) +
                   w3 * float((t3 >> 15) & 1u)) / sum;
        mask = m >= 0.5;
    }
    if (pc.pass_select == 1 && mask) discard;
    if (pc.pass_select == 2 && !mask) discard;
    if (v_raw == 0) {
        // The console scales each 5-bit channel by the colour's top five bits over 16 (16 neutral)
        // and truncates, with 31 as the ceiling. Doing the same here keeps unmodulated-looking
        // texels exact: a float product rounded to 8 bits would turn texel 30 into 31.
        vec3 m = floor(floor(v_colour.rgb * 255.0 + 0.5) / 8.0);
        if (kRows == 2 && has_rows && v_rows.w == 2) {
            ivec4 r2 = texelFetch(rows, row_i + 2);
            precise vec3 row_colour = row_t * intBitsToFloat(r2.yzw) + vec3(intBitsToFloat(row1.zw), intBitsToFloat(r2.x));
            m = vec3(clamp(ivec3(row_colour), 0, 31));
        }
        colour = colour * m / 16.0;
        if (!kBilinear) colour = floor(colour);
        colour = min(colour, vec3(31.0));
    }
    // 5-bit c as c * 8 / 255, as uploads store it, so that blends against uploaded pixels stay exact.
    o_colour = vec4(colour * 8.0 / 255.0, (mask || pc.set_mask != 0) ? 1.0 : 0.0);
    if (kMaskDepth == 1) gl_FragDepth = mask ? 0.0 : 1.0;
    if (kMaskDepth == 2) gl_FragDepth = 0.5;
}
