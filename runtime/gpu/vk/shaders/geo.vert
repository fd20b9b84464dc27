#version 450
// Untextured primitives: VRAM pixel positions to clip space; the colour (alpha = the mask bit to
// write) interpolated without perspective.
layout(push_constant) uniform Push {
    float pixel_offset;
    float x_shift;
    float x_divisor;
} pc;
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec4 in_colour;
layout(location = 0) noperspective out vec4 v_colour;
void main() {
    gl_Position = vec4((in_pos.x + pc.pixel_offset + pc.x_shift) / pc.x_divisor - 1.0,
                       (in_pos.y + pc.pixel_offset) / 256.0 - 1.0, 0.0, 1.0);
    v_colour = in_colour;
}
