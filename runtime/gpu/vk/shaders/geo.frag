#version 450
// Untextured primitives. The records build repeats the software rasteriser's arithmetic for the
// fragment's VRAM pixel (the internal scale and a wide surface's shift taken out), from its
// triangle's record: kind 1 a
// Gouraud triangle takes the rasteriser's 5-bit colours, kind 3 a line keeps only the pixels the
// console's line stepping visits, with its colours; kind 0 keeps the interpolated colour.
layout(constant_id = 0) const bool kRecords = false;
layout(constant_id = 1) const int kScale = 1;  // the internal scale, fixed per pipeline
layout(push_constant) uniform Push {
    float pixel_offset;
    float x_shift;
    float x_divisor;
    int scale;  // as kScale
} pc;
layout(location = 0) noperspective in vec4 v_colour;
layout(location = 1) flat in ivec4 v_rec0;  // kind, y top, y mid, y bottom
layout(location = 2) flat in ivec4 v_rec1;  // x top, x mid, x bottom
layout(location = 3) flat in ivec4 v_rec2;  // long edge step whole, fraction; upper edge's
layout(location = 4) flat in ivec4 v_rec3;  // lower edge's; colour top, mid
layout(location = 5) flat in ivec4 v_rec4;  // colour bottom
layout(location = 0) out vec4 o_colour;

// The fragment's VRAM pixel: a native-wide surface places VRAM column x at x + x_shift (a whole
// number of pixels), so its drawing steps as the VRAM image's does.
ivec2 rec_pixel() { return ivec2(gl_FragCoord.xy) / kScale - ivec2(int(pc.x_shift), 0); }
ivec3 rgb_of(int c) { return ivec3(c & 31, (c >> 5) & 31, (c >> 10) & 31); }

// Edge crossings as the rasteriser rounds them: ((x << 32) + 2^32 - 2048 + step * k) >> 32 for k
// rows below the edge's start, with the step's fraction multiplied in 16-bit halves (k < 4096).
int rec_edge_x(int xs, int ys, int whole, int frac, int y) {
    uint k = uint(clamp(y - ys, 0, 4095));
    uint f = uint(frac);
    uint lo = (f & 0xFFFFu) * k + 0xF800u;
    uint hi = (f >> 16) * k + 0xFFFFu + (lo >> 16);
    return xs + whole * int(k) + int(hi >> 16);
}

// Colours along the edges per row, then across the span from its left end, in the rasteriser's
// order of operations and its truncations toward zero; in the vertices' scale (c * 8) / 255.
vec3 gouraud_of_record() {
    ivec2 p = rec_pixel();
    bool upper = p.y < v_rec0.z;
    int xl = rec_edge_x(v_rec1.x, v_rec0.y, v_rec2.x, v_rec2.y, p.y);
    int sx = upper ? v_rec1.x : v_rec1.y, sy = upper ? v_rec0.y : v_rec0.z;
    int ey = upper ? v_rec0.z : v_rec0.w;
    int xs = rec_edge_x(sx, sy, upper ? v_rec2.z : v_rec3.x, upper ? v_rec2.w : v_rec3.y, p.y);
    bool long_left = xl < xs;
    int left = min(xl, xs), width = max(xl, xs) - left;
    float tl = float(p.y - v_rec0.y) / float(v_rec0.w - v_rec0.y);
    float ts = float(p.y - sy) / float(ey - sy);
    ivec3 ct = rgb_of(v_rec3.z), cb = rgb_of(v_rec4.x);
    ivec3 ss = rgb_of(upper ? v_rec3.z : v_rec3.w), se = rgb_of(upper ? v_rec3.w : v_rec4.x);
    precise vec3 along_long = vec3(cb - ct) * tl;
    precise vec3 along_short = vec3(se - ss) * ts;
    ivec3 el = ct + ivec3(along_long);
    ivec3 es = ss + ivec3(along_short);
    ivec3 l = long_left ? el : es, r = long_left ? es : el;
    precise vec3 across = vec3(r - l) * (float(p.x - left) / float(max(width, 1)));
    ivec3 c = clamp(l + ivec3(across), 0, 31);
    return vec3(c * 8) * (1.0 / 255.0);
}

// Whether the pixel is one the console's line stepping visits from (x0, y0) to (x1, y1), both ends
// included, and its colour there. Along the major axis the k-th point lies round-half-down(k *
// minor / major) over on the minor axis (the integer stepping in closed form); colours step as
// c0 + k * (c1 - c0) / max(major, 1), truncated toward zero.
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
    vec4 c = v_colour;
    if (kRecords) {
        if (v_rec0.x == 3) {
            vec3 line_colour;
            if (!line_of_record(line_colour)) discard;
            c.rgb = line_colour;
        } else if (v_rec0.x == 1) {
            c.rgb = gouraud_of_record();
        }
    }
    o_colour = c;
}
