#version 450
// Untextured primitives: VRAM pixel positions to clip space; the colour (alpha = the mask bit to
// write) interpolated without perspective. The records build also hands the fragment stage its
// triangle's record (the software rasteriser's set-up, one per three vertices).
layout(constant_id = 0) const bool kRecords = false;
layout(push_constant) uniform Push {
    float pixel_offset;
    float x_shift;
    float x_divisor;
    int scale;
} pc;
layout(set = 0, binding = 0, std430) readonly buffer Records { ivec4 words[]; } records;
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec4 in_colour;
layout(location = 0) noperspective out vec4 v_colour;
layout(location = 1) flat out ivec4 v_rec0;
layout(location = 2) flat out ivec4 v_rec1;
layout(location = 3) flat out ivec4 v_rec2;
layout(location = 4) flat out ivec4 v_rec3;
layout(location = 5) flat out ivec4 v_rec4;
void main() {
    gl_Position = vec4((in_pos.x + pc.pixel_offset + pc.x_shift) / pc.x_divisor - 1.0,
                       (in_pos.y + pc.pixel_offset) / 256.0 - 1.0, 0.0, 1.0);
    v_colour = in_colour;
    v_rec0 = v_rec1 = v_rec2 = v_rec3 = v_rec4 = ivec4(0);
    if (kRecords) {
        int r = 5 * (gl_VertexIndex / 3);
        v_rec0 = records.words[r];
        v_rec1 = records.words[r + 1];
        v_rec2 = records.words[r + 2];
        v_rec3 = records.words[r + 3];
        v_rec4 = records.words[r + 4];
    }
}
