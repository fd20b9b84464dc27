// vr_geometry_math.h — bounded numeric helpers for VR-aware game modules: a 3 x 3 inverse within
// determinant and element limits, a conservative box-in-view test and a ray-box intersection.
// Pure functions: an output is written only when every check passed.
#pragma once

#include <cstdint>

extern "C" {

// limits: minimum |determinant|, maximum |determinant|, maximum |element| of the inverse.
int psx_vr_inverse3x3(const double m[9], const double limits[3], double out[9]);
// box: minimum x, y, z then maximum x, y, z. 1 visible, 0 wholly outside one plane of the view, -1
// invalid input.
int psx_vr_box_visible(const int16_t box[6], const double model_rotation[9], const double model_translation[3],
                       const double view_rotation[9], const double view_translation[3], double scale_x, double scale_y,
                       double centre_x, double centre_y, int width, int height);
// 1 and the entry distance (never below t_min) when the ray meets the box within [t_min, t_max].
int psx_vr_ray_box(const double origin[3], const double direction[3], const int16_t box[6], double t_min, double t_max,
                   double* t_hit);

}  // extern "C"
