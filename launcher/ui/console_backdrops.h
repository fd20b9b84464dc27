// console_backdrops.h — the two animated, console-styled backdrops the launcher paints instead of
// its gradient when the theme asks (backdrop_style 1 and 2): a start-up scene in the style of the
// PlayStation 2 (a field of lit columns under a slowly sinking camera, floating glass cubes and
// orbiting lights) and a glass cube in the style of the GameCube.
//
// Both are pure functions of the area and the time in seconds: nothing is kept between frames but
// the column table, built once. They draw into the given list only and allocate nothing per frame.
// Called by the launcher's backdrop painter; UI thread only.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>

void draw_ps2_startup_background(ImDrawList* dl, ImVec2 origin, ImVec2 size, float seconds);
void draw_gamecube_background(ImDrawList* dl, ImVec2 origin, ImVec2 size, double seconds);

namespace gamecube_background {
// Fills the octagon with a linear gradient from colour A at point 0 to colour B at point 4,
// keeping each vertex's own alpha (the anti-aliased fringe stays transparent).
void glass(ImDrawList* dl, const std::array<ImVec2, 8>& points, uint32_t colour_a, uint32_t colour_b);
}  // namespace gamecube_background

namespace ps2_background_detail {
struct Point {
    float x, y, z;
};
// The scene's camera at a time: position and the projection onto the area.
struct Camera {
    float ox, oy, w, h;
    float yaw_sin, yaw_cos;
    float distance;    // L
    float vertical;    // D / L
    float horizontal;  // 1.65 / L
    float focal;
    float pivot = 2.6f;
    float height;  // the camera's height above the ground, 2.6 + D
    ImVec2 project(const Point& p) const;
    float depth(const Point& p) const;  // before clamping
};
Camera camera_at(ImVec2 origin, ImVec2 size, float seconds);
// The 90 columns of the field, built once: grid cell index (row * 12 + column) and height.
struct ColumnInfo {
    uint32_t cell;
    float height;
};
std::array<ColumnInfo, 90> column_table();
}  // namespace ps2_background_detail
