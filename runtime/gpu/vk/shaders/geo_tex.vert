#version 450
// Textured primitives. A vertex with a perspective weight w > 0 gets clip w = 1/w (the screen
// position is unchanged), so the smooth texture coordinate is perspective-correct; the
// noperspective one is the console's affine mapping. The rows builds also hand the fragment stage
// its triangle's head: (first row, y of that row, row count, 1 texel coordinates or 2 also colours;
// count 0: interpolated).
layout(constant_id = 4) const int kRows = 0;
layout(push_constant) uniform Push {
    float pixel_offset;
    float x_shift;
    float x_divisor;
    int pass_select;
    int set_mask;
    int bilinear;
    int scale;
    ivec4 texture_window;
} pc;
layout(set = 1, binding = 1, std430) readonly buffer Heads { ivec4 head[]; } heads;
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_colour;
layout(location = 3) in vec2 in_page;
layout(location = 4) in vec2 in_clut;
layout(location = 5) in float in_depth;
layout(location = 6) in float in_raw;
layout(location = 7) in vec4 in_clamp;
layout(location = 8) in float in_w;
layout(location = 0) noperspective out vec2 v_uv_affine;
layout(location = 1) smooth out vec2 v_uv_perspective;
layout(location = 2) noperspective out vec4 v_colour;
layout(location = 3) flat out int v_perspective;
layout(location = 4) flat out ivec2 v_page;
layout(location = 5) flat out ivec2 v_clut;
layout(location = 6) flat out int v_depth;
layout(location = 7) flat out int v_raw;
layout(location = 8) flat out ivec4 v_clamp;
layout(location = 9) flat out ivec4 v_rows;
void main() {
    vec4 p = vec4((in_pos.x + pc.pixel_offset + pc.x_shift) / pc.x_divisor - 1.0,
                  (in_pos.y + pc.pixel_offset) / 256.0 - 1.0, 0.0, 1.0);
    float q = in_w > 0.0 ? 1.0 / in_w : 1.0;
    gl_Position = p * q;
    v_uv_affine = in_uv;
    v_uv_perspective = in_uv;
    v_colour = in_colour;
    v_perspective = in_w > 0.0 ? 1 : 0;
    v_page = ivec2(in_page + 0.5);
    v_clut = ivec2(in_clut + 0.5);
    v_depth = int(in_depth + 0.5);
    v_raw = int(in_raw + 0.5);
    v_clamp = ivec4(floor(in_clamp + 0.5));
    v_rows = kRows != 0 ? heads.head[gl_VertexIndex / 3] : ivec4(0);
}
