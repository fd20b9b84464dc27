#version 450
// One source texel per target pixel: fragment / scale + delta. The pass select splits the source by
// its mask bit (alpha); the written mask bit is the source's, or set-mask's.
layout(push_constant) uniform Push {
    float pixel_offset;
    int pass_select;
    int set_mask;
    int scale;
    ivec2 source_delta;
    ivec4 dst;
} pc;
layout(set = 0, binding = 0) uniform sampler2D u_source;
layout(location = 0) out vec4 o_colour;
void main() {
    // floor(centre / scale) is the integer fragment coordinate divided by the scale, computed in
    // floating point: an integer division per fragment is far slower on CPU devices.
    ivec2 p = ivec2(floor(gl_FragCoord.xy / float(pc.scale))) + pc.source_delta;
    vec4 t = texelFetch(u_source, p, 0);
    bool mask = t.a >= 0.5;
    if (pc.pass_select == 1 && mask) discard;
    if (pc.pass_select == 2 && !mask) discard;
    o_colour = vec4(t.rgb, mask ? 1.0 : (pc.set_mask != 0 ? 1.0 : 0.0));
}
