// presentation_scene.h — presentation scenes: one game frame described as geometry (a camera view,
// objects with a pose and a triangle list, opaque resource blobs), recorded by a presentation
// provider and sampled between two frames at a phase in [0, 1], with poses and positions
// interpolated where both frames agree. Also the pose mathematics and two timing helpers of the
// display-rate path. Plain CPU code on caller-owned memory; no OpenGL. An interface for game modules
// and mods: nothing in the runtime records scenes itself.
//
// Calling order for a frame: begin, resources and appends (a resource before the objects naming it),
// seal; then sample against the previous sealed scene. A refused call marks the frame failed: every
// later resource, append and seal of that frame fails until the next begin.
#pragma once

#include <cstdint>

extern "C" {

// Maps p to t + R(q)·(s ⊙ p). Valid: all finite, |q|² >= 1e-24, no zero scale.
struct PresentationPose {
    double tx, ty, tz;
    double qw, qx, qy, qz;
    double sx, sy, sz;
};

struct PresentationView {
    PresentationPose pose;  // scale exactly 1
    double focal_x, focal_y, centre_x, centre_y, near_z;
    double matrix[9];  // row-major; used when mode bit 0 is set, else the identity
    uint32_t mode;
    uint32_t reserved;
};

// Object mode bits.
enum : uint32_t {
    PRES_OBJ_NO_INTERP = 1u,       // never interpolate this object
    PRES_OBJ_NO_INTERP_NEXT = 2u,  // never interpolate from this object into the next frame
    PRES_OBJ_AFFINE = 4u,          // affine texture mapping (must agree in both frames)
};

struct PresentationVertex {
    double x, y, z;
    float u, v;
    uint32_t colour;  // red in the lowest byte, then green, blue, alpha
    uint32_t reserved;
};

struct PresentationObject {
    uint64_t id;  // non-zero, unique in the scene
    uint64_t identity[2];  // interpolated only when both equal the previous frame's
    PresentationPose pose;
    const PresentationVertex* vertices;
    uint32_t vertex_count;  // non-zero multiple of 3
    uint32_t resource;      // index of a resource already added to this scene
    uint32_t mode;          // <= 7
    uint32_t reserved;
};

struct PresentationSample {
    uint64_t id;
    uint32_t vertex, resource;
    double x, y, z;  // camera space, after the view matrix
    float u, v;
    uint32_t colour, mode;
    uint32_t interpolated;
    uint32_t reserved;
};

struct PresentationSlot {
    uint64_t time, deadline;
    double phase;
};

struct PresentationScene;

PresentationScene* psx_presentation_scene_create(uint32_t objects, uint32_t vertices, uint32_t resources,
                                                 uint64_t resource_bytes);
void psx_presentation_scene_destroy(PresentationScene* scene);
int psx_presentation_scene_begin(PresentationScene* scene, uint64_t key, uint64_t time, const PresentationView* view);
int psx_presentation_scene_resource(PresentationScene* scene, const void* data, uint64_t length, uint32_t* index);
int psx_presentation_scene_append(PresentationScene* scene, const PresentationObject* object);
int psx_presentation_scene_seal(PresentationScene* scene);
const void* psx_presentation_scene_resource_data(const PresentationScene* scene, uint32_t index, uint64_t* length);
uint32_t psx_presentation_scene_vertices(const PresentationScene* scene);
// The current scene's vertices in camera space at phase x, interpolated from `previous` (same frame
// key, earlier time, same projection) where both frames agree; capacity must hold every vertex.
int psx_presentation_scene_sample(const PresentationScene* previous, const PresentationScene* current, double phase,
                                  PresentationView* view, PresentationSample* samples, uint32_t capacity);
int psx_presentation_pose_from_matrix(PresentationPose* out, const double matrix[9], const double translation[3],
                                      int rigid);
int psx_presentation_pose_point(const PresentationPose* pose, const double point[3], int inverse, double out[3]);
// Where `now` falls between start and end (1 from end on); 0 before max(start, ready).
int psx_presentation_phase(uint64_t start, uint64_t end, uint64_t ready, uint64_t now, double* phase);
// The index-th extra picture of a frame at display period steps; 0 when it leaves no half period.
int psx_presentation_extra_slot(uint64_t start, uint64_t end, uint64_t period, uint32_t index, PresentationSlot* slot);

}  // extern "C"

// Pose helpers shared with the draw lists and the tests.
int view_linear_valid(const double m[9]);
int pose_copy(PresentationPose* out, const PresentationPose* in);
void pose_mix(const PresentationPose* a, const PresentationPose* b, double t, PresentationPose* out);
