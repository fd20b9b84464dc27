// vr_pose_math.h — headset poses (OpenXR conventions: right-handed, y up, -z forward, metres) turned
// into the geometry engine's fixed-point camera (y down, z forward, game units) for VR-aware game
// modules. Pure functions: an output is written only when every check passed.
#pragma once

#include "runtime/devices/gte.h"

namespace vr_pose {
// The rotation matrix (row-major, acting on column vectors) of the normalised quaternion (x, y, z,
// w); 0 and out untouched unless the quaternion is finite with 0.5 <= |q|^2 <= 1.5.
int matrix(const double q[4], double out[9]);
}  // namespace vr_pose

extern "C" {

// The camera of one eye: the world pose expressed in the eye's frame, in engine axes and units, with
// the projection of the field of view (left, right, up, down angles in radians) at width x height.
int vr_pose_to_view(const double view_q[4], const double view_p[3], const double world_q[4], const double world_p[3],
                    const double fov[4], double units_per_meter, int width, int height, GteRenderPose* out);
// Pose a expressed in the frame of pose b, in engine axes and units (unrounded).
int vr_pose_to_transform(const double a_q[4], const double a_p[3], const double b_q[4], const double b_p[3],
                         double units_per_meter, double out_rotation[9], double out_translation[3]);

}  // extern "C"
