#version 450
// Samples the source window (normalised over the whole source image) and shows it opaque. The
// images hold a 5-bit channel c as the byte c << 3; the picture expands it as the display readout
// does, (c << 3) | (c >> 2), or it would come out slightly dark.
layout(push_constant) uniform Push {
    vec4 window;  // left, top, right, bottom
} pc;
layout(set = 0, binding = 0) uniform sampler2D u_source;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_colour;
void main() {
    vec3 c = texture(u_source, mix(pc.window.xy, pc.window.zw, v_uv)).rgb;
    vec3 five = c * (255.0 / 8.0);
    o_colour = vec4(min((five * 8.0 + floor(five * 0.25 + 0.01)) / 255.0, vec3(1.0)), 1.0);
}
