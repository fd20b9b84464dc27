#version 450
// Six corners (two triangles) of the destination rectangle, in VRAM pixels.
layout(push_constant) uniform Push {
    float pixel_offset;
    int pass_select;
    int set_mask;
    int scale;
    ivec2 source_delta;
    ivec4 dst;  // x0, y0, x1, y1 (x1, y1 exclusive)
} pc;
void main() {
    const vec2 corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(0, 1), vec2(1, 1));
    vec2 c = corners[gl_VertexIndex];
    float x = mix(float(pc.dst.x), float(pc.dst.z), c.x);
    float y = mix(float(pc.dst.y), float(pc.dst.w), c.y);
    gl_Position = vec4((x + pc.pixel_offset) / 512.0 - 1.0, (y + pc.pixel_offset) / 256.0 - 1.0, 0.0, 1.0);
}
