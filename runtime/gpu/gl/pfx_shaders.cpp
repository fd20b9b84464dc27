// pfx_shaders.cpp — the built-in post-effect presets (program text in the ".pfx" format) and the
// library of built-in fragment shader bodies they name. A body declares only its own uniforms and
// main(); the version line, v_uv, the output o, u_rcp, u_size, u_org, u_time, u_proj and the
// samplers come from the header the executor puts in front of it.
#include <cstring>
#include <iterator>

#include "runtime/gpu/gl/pfx_chain.h"

namespace {

// Uses the same FXAA_FS body as "fxaa_hq"; the uniform alone tells them apart. With 0 the body's
// u_quality > 0.5 test fails, so the contrast floor is 0.0625 and the edge search ends at step 7.
// Its step lengths sum to 1 + 1 + 3 * 1.5 + 3 * 2 = 12.5 pixels to each side.
const char FXAA_PFX[] =
    "pfx 1\n"
    "pass fxaa\n"
    "  shader builtin:fxaa\n"
    "  input u_tex source\n"
    "  uniform u_quality 0\n";

// With 1 the contrast floor drops to 0.0417, so weaker edges in dark areas are treated too: the
// floor outweighs lmax * 0.125 while lmax is below about 0.33. The search goes on to step 11, and
// the four extra steps of 4 pixels stretch its reach from 12.5 to 28.5.
const char FXAA_HQ_PFX[] =
    "pfx 1\n"
    "pass fxaa\n"
    "  shader builtin:fxaa\n"
    "  input u_tex source\n"
    "  uniform u_quality 1\n";

// Both arguments must be string literals, because the pass text is built by joining adjacent
// literals. The scale is a fraction of the presented rectangle, not of the previous pass, so
// chained blur passes keep one size instead of shrinking by four each time: a 1280x960 rectangle
// gives 320x240 in each of them.
#define PFX_BLUR_PASS(name, dir)                                                                     \
    "pass " name "\n"                                                                                \
    "  shader builtin:blur\n"                                                                        \
    "  input u_tex previous\n"                                                                       \
    "  scale 0.25\n"                                                                                 \
    "  format rgba16f\n"                                                                             \
    "  generated reuse\n"                                                                            \
    "  uniform u_dir " dir "\n"

// The order of the passes is part of the effect, since "previous" ties each one to the pass before
// it: bright feeds h1, the blurs alternate between horizontal and vertical, and composite reads
// v3. The growing u_dir widens the blur without more reads: at 3 the outermost taps lie 3 * 3.23 =
// 9.69 u_rcp steps from the centre. The chain takes 8 of the 16 passes allowed. The "#" lines are
// part of the string, so the parser sees them.
const char BLOOM_PFX[] =
    "pfx 1\n"
    "# [video] bloom: glow from 3D and additive primitives only (the mask).\n"
    "# Smooth motion's generated frames reuse the real frame's glow (bright and\n"
    "# blur) and run only the masked composite over their own picture. Nothing\n"
    "# copies the full-size image: the bright pass reads it already scaled\n"
    "# down and the composite blends onto the window.\n"
    "pass bright\n"
    "  shader builtin:bloom_bright\n"
    "  input u_tex source_down\n"
    "  input u_mask mask\n"
    "  scale 0.25\n"
    "  format rgba16f\n"
    "  uniform u_thr 0.55\n"
    "  generated reuse\n"
    PFX_BLUR_PASS("h1", "1 0") PFX_BLUR_PASS("v1", "0 1") PFX_BLUR_PASS("h2", "2 0")
    PFX_BLUR_PASS("v2", "0 2") PFX_BLUR_PASS("h3", "3 0") PFX_BLUR_PASS("v3", "0 3")
    "pass composite\n"
    "  shader builtin:bloom_composite\n"
    "  input u_bloom previous\n"
    "  input u_mask mask\n"
    "  blend screen\n"
    "  uniform u_strength 1.0\n";

#undef PFX_BLUR_PASS

// Edge-directed anti-aliasing on luma: a local contrast test, the edge's direction, a search along
// it for both ends, and a shift across it by the larger of the edge offset and the sub-pixel term.
const char FXAA_FS[] = R"(uniform float u_quality;
float fxaa_luma(vec2 uv) { return dot(textureLod(u_tex, uv, 0.0).rgb, vec3(0.299, 0.587, 0.114)); }
void main() {
    vec2 r = u_rcp;
    vec3 cm = textureLod(u_tex, v_uv, 0.0).rgb;
    float lm = dot(cm, vec3(0.299, 0.587, 0.114));
    float ln = fxaa_luma(v_uv + vec2(0.0, r.y));
    float ls = fxaa_luma(v_uv - vec2(0.0, r.y));
    float le = fxaa_luma(v_uv + vec2(r.x, 0.0));
    float lw = fxaa_luma(v_uv - vec2(r.x, 0.0));
    float lmax = max(lm, max(max(ln, ls), max(le, lw)));
    float lmin = min(lm, min(min(ln, ls), min(le, lw)));
    float range = lmax - lmin;
    bool hq = u_quality > 0.5;
    if (range < max(hq ? 0.0417 : 0.0625, lmax * 0.125)) { o = vec4(cm, 1.0); return; }
    float lne = fxaa_luma(v_uv + vec2(r.x, r.y));
    float lsw = fxaa_luma(v_uv - vec2(r.x, r.y));
    float lnw = fxaa_luma(v_uv + vec2(-r.x, r.y));
    float lse = fxaa_luma(v_uv + vec2(r.x, -r.y));
    float eh = abs(lnw + lne - 2.0 * ln) + 2.0 * abs(lw + le - 2.0 * lm) + abs(lsw + lse - 2.0 * ls);
    float ev = abs(lnw + lsw - 2.0 * lw) + 2.0 * abs(ln + ls - 2.0 * lm) + abs(lne + lse - 2.0 * le);
    bool horz = eh >= ev;
    float l1 = horz ? ls : lw;
    float l2 = horz ? ln : le;
    float g1 = abs(l1 - lm), g2 = abs(l2 - lm);
    bool neg = g1 >= g2;
    float gthr = 0.25 * max(g1, g2);
    float stp = horz ? r.y : r.x;
    float local = 0.5 * (lm + (neg ? l1 : l2));
    if (neg) stp = -stp;
    vec2 uv = v_uv;
    if (horz) uv.y += 0.5 * stp; else uv.x += 0.5 * stp;
    vec2 along = horz ? vec2(r.x, 0.0) : vec2(0.0, r.y);
    vec2 p1 = uv - along, p2 = uv + along;
    float e1 = fxaa_luma(p1) - local, e2 = fxaa_luma(p2) - local;
    bool done1 = abs(e1) >= gthr, done2 = abs(e2) >= gthr;
    int steps = hq ? 12 : 8;
    for (int i = 1; i < steps; ++i) {
        if (done1 && done2) break;
        float k = i < 2 ? 1.0 : (i < 5 ? 1.5 : (i < 8 ? 2.0 : 4.0));
        if (!done1) { p1 -= along * k; e1 = fxaa_luma(p1) - local; done1 = abs(e1) >= gthr; }
        if (!done2) { p2 += along * k; e2 = fxaa_luma(p2) - local; done2 = abs(e2) >= gthr; }
    }
    float d1 = horz ? v_uv.x - p1.x : v_uv.y - p1.y;
    float d2 = horz ? p2.x - v_uv.x : p2.y - v_uv.y;
    float e = d1 < d2 ? e1 : e2;
    float edge = ((e < 0.0) != (lm - local < 0.0)) ? 0.5 - min(d1, d2) / (d1 + d2) : 0.0;
    float avg = (2.0 * (ln + ls + le + lw) + lne + lnw + lse + lsw) / 12.0;
    float s = clamp(abs(avg - lm) / range, 0.0, 1.0);
    s = (3.0 - 2.0 * s) * s * s;
    s = 0.75 * s * s;
    float off = max(edge, s);
    vec2 f = v_uv;
    if (horz) f.y += off * stp; else f.x += off * stp;
    o = vec4(textureLod(u_tex, f, 0.0).rgb, 1.0);
}
)";

// The bright part of the masked picture, with a soft knee below the threshold.
const char BLOOM_BRIGHT_FS[] = R"(uniform float u_thr;
void main() {
    vec2 d = 0.25 / u_size;
    float m = 0.25 * (textureLod(u_mask, v_uv + d, 0.0).r + textureLod(u_mask, v_uv - d, 0.0).r +
                      textureLod(u_mask, v_uv + vec2(d.x, -d.y), 0.0).r +
                      textureLod(u_mask, v_uv + vec2(-d.x, d.y), 0.0).r);
    vec3 c = textureLod(u_tex, v_uv, 0.0).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    float w = max(s, l - u_thr) / max(l, 0.0001);
    o = vec4(c * w, 1.0);
}
)";

// A 9-tap Gaussian through 5 bilinear reads along u_dir.
const char BLUR_FS[] = R"(uniform vec2 u_dir;
void main() {
    vec2 d = u_dir * u_rcp;
    vec3 s = textureLod(u_tex, v_uv, 0.0).rgb * 0.2270270;
    s += (textureLod(u_tex, v_uv + d * 1.3846154, 0.0).rgb + textureLod(u_tex, v_uv - d * 1.3846154, 0.0).rgb) * 0.3162162;
    s += (textureLod(u_tex, v_uv + d * 3.2307692, 0.0).rgb + textureLod(u_tex, v_uv - d * 3.2307692, 0.0).rgb) * 0.0702703;
    o = vec4(s, 1.0);
}
)";

// The glow over the window, inside the mask only; the screen blend keeps the window's alpha.
const char BLOOM_COMPOSITE_FS[] = R"(uniform float u_strength;
void main() {
    if (texelFetch(u_mask, ivec2(gl_FragCoord.xy) - u_org, 0).r < 0.5) discard;
    o = vec4(clamp(textureLod(u_bloom, v_uv, 0.0).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// One row type serves both tables, so one lookup covers shader bodies and preset texts. The
// pointers lead to static arrays: they stay valid for the whole run and must not be freed.
struct NamedText {
    const char* name;
    const char* text;
    // Two samplers at most: initialisation fills the unnamed entries with null, and that null ends
    // the list. A body with three samplers needs a larger array, or a reader would run past the
    // end.
    const char* inputs[3];  // the samplers the body reads, which its pass must bind (null-ended)
};
// The names stand without the "builtin:" prefix that the preset texts write. Each sampler list is
// kept by hand and has to match what the body reads: BLOOM_BRIGHT_FS samples u_tex and u_mask, so
// its row holds these two and then null. Change a body's samplers and its row together.
const NamedText k_shaders[] = {{"fxaa", FXAA_FS, {"u_tex"}},
                               {"bloom_bright", BLOOM_BRIGHT_FS, {"u_tex", "u_mask"}},
                               {"blur", BLUR_FS, {"u_tex"}},
                               {"bloom_composite", BLOOM_COMPOSITE_FS, {"u_bloom", "u_mask"}}};
// Presets leave the sampler list empty, as their own "input" lines do the binding. These names are
// a separate set from the shader names, although "fxaa" appears in both.
const NamedText k_presets[] = {{"bloom", BLOOM_PFX, {}}, {"fxaa", FXAA_PFX, {}}, {"fxaa_hq", FXAA_HQ_PFX, {}}};

// The match is exact and case-sensitive, and the first equal row wins. Null is turned away up
// front because strcmp must not be given one. n has to be the table's element count.
const NamedText* find_row(const NamedText* table, size_t n, const char* name) {
    if (!name) return nullptr;
    for (size_t i = 0; i < n; ++i)
        if (std::strcmp(table[i].name, name) == 0) return &table[i];
    return nullptr;
}

// Passes an unknown name on as null instead of reading through a missing row.
const char* find(const NamedText* table, size_t n, const char* name) {
    const NamedText* row = find_row(table, n, name);
    return row ? row->text : nullptr;
}

}  // namespace

// std::size follows the table, so a new row needs no count changed here. The result is static
// text, whereas a chain frees the shader texts it owns; a chain therefore has to be given a
// malloc'd copy.
const char* pfx_builtin_shader(const char* name) { return find(k_shaders, std::size(k_shaders), name); }

// Looks among shader bodies only: "blur" gives {"u_tex", null}, while the preset name "bloom"
// gives null.
const char* const* pfx_builtin_inputs(const char* name) {
    const NamedText* row = find_row(k_shaders, std::size(k_shaders), name);
    return row ? row->inputs : nullptr;
}

// Searches the preset table, so "fxaa" gives chain text here but GLSL from pfx_builtin_shader.
const char* pfx_preset_text(const char* name) { return find(k_presets, std::size(k_presets), name); }
