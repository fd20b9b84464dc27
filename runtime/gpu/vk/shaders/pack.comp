#version 450
// VRAM image to raw words: the top-left sample of each scale x scale block, 5 bits per channel,
// bit 15 from alpha.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(push_constant) uniform Push {
    int scale;
    int x0;
    int y0;
} pc;
layout(set = 0, binding = 0) uniform sampler2D u_vram;
layout(set = 0, binding = 1, r16ui) uniform writeonly uimage2D u_raw;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy) + ivec2(pc.x0, pc.y0);
    if (p.x >= 1024 || p.y >= 512) return;
    vec4 t = texelFetch(u_vram, p * pc.scale, 0);
    uint word = (uint(t.r * 255.0 + 0.5) >> 3) | ((uint(t.g * 255.0 + 0.5) >> 3) << 5) |
                ((uint(t.b * 255.0 + 0.5) >> 3) << 10) | (t.a >= 0.5 ? 0x8000u : 0u);
    imageStore(u_raw, p, uvec4(word, 0u, 0u, 0u));
}
