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
layout(constant_id = 0) const int kDepth = 3;  // 0 four-bit, 1 eight-bit, 2 fifteen-bit, 3 per vertex
layout(constant_id = 1) const bool kBilinear = false;
layout(constant_id = 2) const bool kWindow = false;       // the texture window has a mask
layout(constant_id = 3) const bool kPerspective = false;  // some vertices have perspective weights
layout(push_constant) uniform Push {
    float pixel_offset;
    float x_shift;
    float x_divisor;
    int pass_select;
    int set_mask;
    int bilinear;  // as the build's kBilinear
    ivec4 texture_window;  // mask x, mask y, offset x, offset y (units of 8 texels)
} pc;
layout(set = 0, binding = 0) uniform usampler2D u_raw;
layout(location = 0) noperspective in vec2 v_uv_affine;
layout(location = 1) smooth in vec2 v_uv_perspective;
layout(location = 2) noperspective in vec4 v_colour;
layout(location = 3) flat in int v_perspective;
layout(location = 4) flat in ivec2 v_page;
layout(location = 5) flat in ivec2 v_clut;
layout(location = 6) flat in int v_depth;
layout(location = 7) flat in int v_raw;
layout(location = 8) flat in ivec4 v_clamp;  // u min, v min, u max, v max
layout(location = 0) out vec4 o_colour;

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
        tu = clamp(tu, v_clamp.x, v_clamp.z);
        tv = clamp(tv, v_clamp.y, v_clamp.w);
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
    vec3 colour;
    bool mask;
    if (!kBilinear) {
        uint t = texel(int(floor(uv.x)), int(floor(uv.y)));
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
        colour = colour * m / 16.0;
        if (!kBilinear) colour = floor(colour);
        colour = min(colour, vec3(31.0));
    }
    // 5-bit c as c * 8 / 255, as uploads store it, so that blends against uploaded pixels stay exact.
    o_colour = vec4(colour * 8.0 / 255.0, (mask || pc.set_mask != 0) ? 1.0 : 0.0);
}
