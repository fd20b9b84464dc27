// presentation_scene.cpp — presentation scenes, pose mathematics and the display-rate timing
// helpers (see presentation_scene.h). Scenes allocate only at creation; objects are found by id
// through an open-addressing hash so that matching two frames is linear in the object count.
#include "runtime/gpu/gl/presentation_scene.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Records one frame's geometry into a fixed-capacity store and turns two sealed frames into a list
// of camera-space vertices. Begin empties the scene and validates the view, then resource and
// append copy the caller's data in, and seal makes it readable to the sampler. Sampling walks the
// newer scene, looks each object up by id in the older one and blends pose and vertices where the
// two match, otherwise using the newer frame as it stands. The begun, sealed and failed flags
// carry the order of calls. Poses are normalised on entry through pose_copy, which lets the
// rotation code assume unit quaternions.
constexpr uint32_t kMaxObjects = 1048576, kMaxVertices = 16777216, kMaxResources = 1048576;

struct StoredObject {
    PresentationObject obj;  // pose normalised, vertices pointing into the scene's store
    uint32_t first;          // index of the first vertex in the store
    uint32_t pad;
};

// A blob's place in the byte store. Blobs are packed back to back without padding, so a blob's
// start has no alignment beyond one byte.
struct Resource {
    uint64_t offset, length;
};

bool is_finite(double v) { return std::isfinite(v); }

// Needs a unit quaternion; the short form with u does not divide by the length. A quarter turn
// about z (qw = qz = 0.7071) on (1, 0, 0) gives u = (0, 1.4142, 0), so out = (1 - 0.7071 * 1.4142,
// 0.7071 * 1.4142, 0) = (0, 1, 0).
void quat_rotate(double qw, double qx, double qy, double qz, const double v[3], double out[3]) {
    // u = 2·(q × v), v' = v + w·u + q × u
    const double ux = 2.0 * (qy * v[2] - qz * v[1]);
    const double uy = 2.0 * (qz * v[0] - qx * v[2]);
    const double uz = 2.0 * (qx * v[1] - qy * v[0]);
    out[0] = v[0] + qw * ux + (qy * uz - qz * uy);
    out[1] = v[1] + qw * uy + (qz * ux - qx * uz);
    out[2] = v[2] + qw * uz + (qx * uy - qy * ux);
}

// Reads the pose as ten consecutive doubles from tx to sz, so reordering or inserting fields in
// PresentationPose breaks it. The length floor keeps the division in pose_copy meaningful, and a
// zero scale is refused because the inverse mapping divides by it.
bool pose_valid(const PresentationPose& p) {
    const double* d = &p.tx;
    for (int i = 0; i < 10; ++i)
        if (!is_finite(d[i])) return false;
    const double n2 = p.qw * p.qw + p.qx * p.qx + p.qy * p.qy + p.qz * p.qz;
    return n2 >= 1e-24 && p.sx != 0.0 && p.sy != 0.0 && p.sz != 0.0;
}

// The size must be a power of two, since the mask stands in for a modulo. The multiply and shifts
// spread ids that differ in few bits over the table.
uint32_t hash_slot(uint64_t id, uint32_t size) {
    uint64_t h = id ^ (id >> 33);
    h *= 0xFF51AFD7ED558CCDull;
    return uint32_t((h ^ (h >> 33)) & (size - 1));
}

}  // namespace

struct PresentationScene {
    // Capacities are fixed at creation. The arrays are not moved afterwards, which is why stored
    // objects can hold plain pointers into the vertex store.
    uint32_t cap_objects, cap_vertices, cap_resources;
    uint64_t cap_bytes;
    StoredObject* objects;
    PresentationVertex* vertices;
    Resource* resources;
    uint8_t* bytes;
    uint32_t* hash;  // object number + 1, 0 empty
    uint32_t hash_size;
    uint32_t n_objects, n_vertices, n_resources;
    uint64_t n_bytes;
    uint64_t key, time;
    PresentationView view;
    int begun, sealed, failed;

    // The stored object with that id, or null.
    const StoredObject* find(uint64_t id) const {
        // Linear probing ends at the first empty slot. One exists because the table has at least
        // twice as many slots as the scene can hold objects.
        for (uint32_t i = hash_slot(id, hash_size);; i = (i + 1) & (hash_size - 1)) {
            if (!hash[i]) return nullptr;
            const StoredObject& o = objects[hash[i] - 1];
            if (o.obj.id == id) return &o;
        }
    }
};

int view_linear_valid(const double m[9]) {
    for (int i = 0; i < 9; ++i)
        if (!is_finite(m[i])) return 0;
    // The determinant must be positive, not merely non-zero: a mirrored matrix is refused along
    // with one that flattens space.
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    return det > 1e-12 ? 1 : 0;
}

// Works on a local copy, so in and out may be the same pose, and a refused pose leaves out as it
// was.
int pose_copy(PresentationPose* out, const PresentationPose* in) {
    if (!out || !in || !pose_valid(*in)) return 0;
    PresentationPose p = *in;
    const double n = std::sqrt(p.qw * p.qw + p.qx * p.qx + p.qy * p.qy + p.qz * p.qz);
    p.qw /= n;
    p.qx /= n;
    p.qy /= n;
    p.qz /= n;
    *out = p;
    return 1;
}

// Blends two normalised poses: translation and scale linearly, rotation along the arc between the
// quaternions. The end phases return exact copies, so no rounding shows at t = 0 or t = 1.
void pose_mix(const PresentationPose* a, const PresentationPose* b, double t, PresentationPose* out) {
    if (t == 0.0) {
        *out = *a;
        return;
    }
    if (t == 1.0) {
        *out = *b;
        return;
    }
    PresentationPose r;
    const double* pa = &a->tx;
    const double* pb = &b->tx;
    double* pr = &r.tx;
    // Counting from tx, indices 0 to 2 are the translation, 3 to 6 the quaternion and 7 to 9 the
    // scale.
    for (int i : {0, 1, 2, 7, 8, 9}) pr[i] = (1.0 - t) * pa[i] + t * pb[i];
    double d = a->qw * b->qw + a->qx * b->qx + a->qy * b->qy + a->qz * b->qz;
    double sign = 1.0;
    // q and -q are the same rotation. Flipping one side when the dot product is negative makes the
    // blend take the shorter way round.
    if (d < 0) {
        sign = -1.0;
        d = -d;
    }
    double wa = 1.0 - t, wb = t;
    // For nearly equal rotations sin(th) approaches zero, and rounding can push d above 1, where
    // acos gives NaN; the plain linear weights serve there. Otherwise, halfway from the identity
    // to a quarter turn about z, th is 45 degrees, both weights are 0.5412, and the result (w
    // 0.9239, z 0.3827) is a 45 degree turn.
    if (!(d > 1.0 || d > 0.9995)) {
        const double th = std::acos(d), s = std::sin(th);
        wa = std::sin((1.0 - t) * th) / s;
        wb = std::sin(t * th) / s;
    }
    wb *= sign;
    for (int i = 3; i < 7; ++i) pr[i] = wa * pa[i] + wb * pb[i];
    // Linear weights give a quaternion slightly shorter than one, so the length is restored.
    const double n = std::sqrt(r.qw * r.qw + r.qx * r.qx + r.qy * r.qy + r.qz * r.qz);
    for (int i = 3; i < 7; ++i) pr[i] /= n;
    *out = r;
}

extern "C" {

PresentationScene* psx_presentation_scene_create(uint32_t objects, uint32_t vertices, uint32_t resources,
                                                 uint64_t resource_bytes) {
    if (!objects || objects > kMaxObjects || !vertices || vertices > kMaxVertices || !resources ||
        resources > kMaxResources || !resource_bytes)
        return nullptr;
    // Zeroed memory leaves the array pointers null, so destroy can free a scene whose later
    // allocations failed.
    auto* s = static_cast<PresentationScene*>(std::calloc(1, sizeof(PresentationScene)));
    if (!s) return nullptr;
    s->cap_objects = objects;
    s->cap_vertices = vertices;
    s->cap_resources = resources;
    s->cap_bytes = resource_bytes;
    // The smallest power of two that holds twice the objects: 100 objects need 200, so the table
    // gets 256 slots.
    uint32_t hs = 2;
    while (hs < 2ull * objects) hs <<= 1;
    s->hash_size = hs;
    s->objects = static_cast<StoredObject*>(std::calloc(objects, sizeof(StoredObject)));
    s->vertices = static_cast<PresentationVertex*>(std::malloc(sizeof(PresentationVertex) * vertices));
    s->resources = static_cast<Resource*>(std::malloc(sizeof(Resource) * resources));
    s->bytes = static_cast<uint8_t*>(std::malloc(resource_bytes));
    s->hash = static_cast<uint32_t*>(std::calloc(hs, sizeof(uint32_t)));
    if (!s->objects || !s->vertices || !s->resources || !s->bytes || !s->hash) {
        psx_presentation_scene_destroy(s);
        return nullptr;
    }
    return s;
}

void psx_presentation_scene_destroy(PresentationScene* s) {
    if (!s) return;
    std::free(s->objects);
    std::free(s->vertices);
    std::free(s->resources);
    std::free(s->bytes);
    std::free(s->hash);
    std::free(s);
}

// Reuses the storage for a new frame. Pointers handed out by psx_presentation_scene_resource_data
// then refer to bytes the next resources overwrite.
int psx_presentation_scene_begin(PresentationScene* s, uint64_t key, uint64_t time, const PresentationView* view) {
    if (!s) return 0;
    s->n_objects = s->n_vertices = s->n_resources = 0;
    s->n_bytes = 0;
    // Old ids must go, or find would still reach objects of the previous frame and refuse them as
    // duplicates.
    std::memset(s->hash, 0, sizeof(uint32_t) * s->hash_size);
    // The flags change before the view is checked, so a refused view still discards the old frame
    // and leaves this one failed.
    s->begun = 1;
    s->sealed = 0;
    s->failed = 0;
    s->key = key;
    s->time = time;
    PresentationView v{};
    // The scale is compared exactly, because sampling undoes only the camera's translation and
    // rotation.
    bool ok = view && pose_copy(&v.pose, &view->pose) && view->pose.sx == 1.0 && view->pose.sy == 1.0 &&
              view->pose.sz == 1.0;
    if (ok) {
        v.focal_x = view->focal_x;
        v.focal_y = view->focal_y;
        v.centre_x = view->centre_x;
        v.centre_y = view->centre_y;
        v.near_z = view->near_z;
        ok = is_finite(v.focal_x) && is_finite(v.focal_y) && is_finite(v.centre_x) && is_finite(v.centre_y) && is_finite(v.near_z) &&
             v.focal_x > 0 && v.focal_y > 0 && v.near_z > 0 && view->mode <= 1;
    }
    if (ok && view->mode == 1) {
        ok = view_linear_valid(view->matrix);
        std::memcpy(v.matrix, view->matrix, sizeof v.matrix);
    } else if (ok) {
        const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(v.matrix, id, sizeof id);
    }
    // Mode 0 has been turned into an explicit identity matrix, so the stored view is in matrix
    // form either way and the sampler needs no second path.
    v.mode = 1;
    if (!ok) {
        s->failed = 1;
        return 0;
    }
    s->view = v;
    return 1;
}

static bool building(const PresentationScene* s) { return s && s->begun && !s->sealed && !s->failed; }

int psx_presentation_scene_resource(PresentationScene* s, const void* data, uint64_t length, uint32_t* index) {
    if (!building(s)) return 0;
    // Comparing against the remaining room avoids a sum that could wrap: with 100 bytes of
    // capacity and 60 used, a length of 50 exceeds 40 and fails the frame.
    if (!data || !length || !index || s->n_resources >= s->cap_resources || length > s->cap_bytes - s->n_bytes) {
        s->failed = 1;
        return 0;
    }
    std::memcpy(s->bytes + s->n_bytes, data, length);
    s->resources[s->n_resources] = {s->n_bytes, length};
    s->n_bytes += length;
    *index = s->n_resources++;
    return 1;
}

int psx_presentation_scene_append(PresentationScene* s, const PresentationObject* o) {
    if (!building(s)) return 0;
    // The vertex count is compared with the room left for the same reason. The resource test means
    // that a resource has to be added before the objects naming it.
    bool ok = o && o->id && o->vertices && o->vertex_count && o->vertex_count % 3 == 0 &&
              o->vertex_count <= s->cap_vertices - s->n_vertices && s->n_objects < s->cap_objects &&
              o->resource < s->n_resources && o->mode <= 7;
    PresentationPose pose{};
    // The duplicate test relies on the object not being in the table yet. All checks, including
    // those on each vertex, come before the first write, so a refused object leaves the counts and
    // the table alone.
    ok = ok && pose_copy(&pose, &o->pose) && !s->find(o->id);
    for (uint32_t i = 0; ok && i < o->vertex_count; ++i) {
        const PresentationVertex& v = o->vertices[i];
        ok = is_finite(v.x) && is_finite(v.y) && is_finite(v.z) && std::isfinite(v.u) && std::isfinite(v.v);
    }
    if (!ok) {
        s->failed = 1;
        return 0;
    }
    StoredObject& st = s->objects[s->n_objects];
    // The struct copy brings the caller's pose and vertex pointer along; both are replaced, so the
    // caller's memory is not needed after the call.
    st.obj = *o;
    st.obj.pose = pose;
    st.first = s->n_vertices;
    std::memcpy(s->vertices + s->n_vertices, o->vertices, sizeof(PresentationVertex) * o->vertex_count);
    st.obj.vertices = s->vertices + s->n_vertices;
    s->n_vertices += o->vertex_count;
    uint32_t i = hash_slot(o->id, s->hash_size);
    while (s->hash[i]) i = (i + 1) & (s->hash_size - 1);
    // Stores the number plus one, as 0 marks an empty slot: the first object is stored as 1 and
    // find subtracts it again.
    s->hash[i] = ++s->n_objects;
    return 1;
}

// A frame without objects can be sealed, and sealing twice succeeds. Later resources and appends
// are refused without marking the frame failed.
int psx_presentation_scene_seal(PresentationScene* s) {
    if (!s || !s->begun || s->failed) return 0;
    s->sealed = 1;
    return 1;
}

const void* psx_presentation_scene_resource_data(const PresentationScene* s, uint32_t index, uint64_t* length) {
    if (!s || !s->sealed || index >= s->n_resources) return nullptr;
    if (length) *length = s->resources[index].length;
    return s->bytes + s->resources[index].offset;
}

// Gives the capacity that sampling needs; 0 until the scene is sealed.
uint32_t psx_presentation_scene_vertices(const PresentationScene* s) { return s && s->sealed ? s->n_vertices : 0; }

int psx_presentation_scene_sample(const PresentationScene* prev, const PresentationScene* cur, double x,
                                  PresentationView* view, PresentationSample* samples, uint32_t capacity) {
    if (!cur || !cur->sealed || !view || !samples || capacity < cur->n_vertices || !is_finite(x) || x < 0 || x > 1)
        return 0;
    // Without a usable earlier scene the current one is sampled as it is, which still counts as
    // success.
    bool interp = prev && prev->sealed && prev->key == cur->key && prev->time < cur->time;
    PresentationView v = cur->view;
    if (interp) {
        // Compares the five consecutive doubles focal_x, focal_y, centre_x, centre_y and near_z,
        // so their order in PresentationView matters.
        const double* pp = &prev->view.focal_x;
        const double* cp = &cur->view.focal_x;
        bool same = true;
        for (int i = 0; i < 5; ++i) same = same && pp[i] == cp[i];
        if (same) {
            pose_mix(&prev->view.pose, &cur->view.pose, x, &v.pose);
            for (int i = 0; i < 9; ++i)
                v.matrix[i] = x == 0.0   ? prev->view.matrix[i]
                              : x == 1.0 ? cur->view.matrix[i]
                                         : (1.0 - x) * prev->view.matrix[i] + x * cur->view.matrix[i];
        } else {
            // A changed projection turns interpolation off for the objects as well as the camera,
            // keeping both at the current frame.
            interp = false;
        }
    }
    *view = v;
    // Two valid matrices can blend into a singular one: the identity and a half turn about z give
    // diag(0, 0, 1) at phase 0.5. The view has already been written when this refuses.
    if (!view_linear_valid(v.matrix)) return 0;
    const double* M = v.matrix;
    const PresentationPose& vp = v.pose;
    uint32_t n = 0;
    for (uint32_t k = 0; k < cur->n_objects; ++k) {
        const PresentationObject& o = cur->objects[k].obj;
        const PresentationObject* po = nullptr;
        if (interp) {
            const StoredObject* f = prev->find(o.id);
            // Vertices are paired by index, hence the equal counts. Each scale must keep its sign,
            // because a blend from 1 to -1 would pass through zero and flatten the object.
            if (f && f->obj.identity[0] == o.identity[0] && f->obj.identity[1] == o.identity[1] &&
                f->obj.vertex_count == o.vertex_count && (f->obj.mode & 4) == (o.mode & 4) && !(o.mode & 3) &&
                !(f->obj.mode & 2) && (f->obj.pose.sx > 0) == (o.pose.sx > 0) &&
                (f->obj.pose.sy > 0) == (o.pose.sy > 0) && (f->obj.pose.sz > 0) == (o.pose.sz > 0))
                po = &f->obj;
        }
        PresentationPose pose = o.pose;
        if (po) pose_mix(&po->pose, &o.pose, x, &pose);
        for (uint32_t i = 0; i < o.vertex_count; ++i) {
            const PresentationVertex& cv = o.vertices[i];
            double p[3] = {cv.x, cv.y, cv.z};
            if (po) {
                const PresentationVertex& pv = po->vertices[i];
                if (x == 0.0) {
                    p[0] = pv.x;
                    p[1] = pv.y;
                    p[2] = pv.z;
                } else if (x != 1.0) {
                    // At x = 0.25 a coordinate going from 10 to 20 gives 0.75 * 10 + 0.25 * 20 =
                    // 12.5.
                    p[0] = (1.0 - x) * pv.x + x * cv.x;
                    p[1] = (1.0 - x) * pv.y + x * cv.y;
                    p[2] = (1.0 - x) * pv.z + x * cv.z;
                }
            }
            const double sp[3] = {pose.sx * p[0], pose.sy * p[1], pose.sz * p[2]};
            double w[3];
            quat_rotate(pose.qw, pose.qx, pose.qy, pose.qz, sp, w);
            // The camera's position is subtracted in world space first, then the conjugate of its
            // rotation takes the offset into camera space.
            const double rel[3] = {w[0] + pose.tx - vp.tx, w[1] + pose.ty - vp.ty, w[2] + pose.tz - vp.tz};
            double c[3];
            quat_rotate(vp.qw, -vp.qx, -vp.qy, -vp.qz, rel, c);
            PresentationSample& s = samples[n++];
            s.id = o.id;
            s.vertex = i;
            s.resource = o.resource;
            s.x = M[0] * c[0] + M[1] * c[1] + M[2] * c[2];
            s.y = M[3] * c[0] + M[4] * c[1] + M[5] * c[2];
            s.z = M[6] * c[0] + M[7] * c[1] + M[8] * c[2];
            // Finite inputs can still overflow on the way. Samples before this one are already
            // written, so the array is of use only when the call returns 1.
            if (!is_finite(s.x) || !is_finite(s.y) || !is_finite(s.z)) return 0;
            // Texture coordinates, colour, mode and resource come from the current frame; only
            // positions and poses are blended.
            s.u = cv.u;
            s.v = cv.v;
            s.colour = cv.colour;
            s.mode = o.mode;
            s.interpolated = po ? 1 : 0;
            s.reserved = 0;
        }
    }
    return 1;
}

// Splits a row-major matrix into scale (column lengths), rotation (normalised columns) and
// translation. Shear has no place in a pose, so columns that are not nearly perpendicular are
// refused.
int psx_presentation_pose_from_matrix(PresentationPose* out, const double m[9], const double t[3], int rigid) {
    if (!out || !m || !t) return 0;
    for (int i = 0; i < 9; ++i)
        if (!is_finite(m[i])) return 0;
    for (int i = 0; i < 3; ++i)
        if (!is_finite(t[i])) return 0;
    double R[9], sc[3];
    for (int j = 0; j < 3; ++j) {
        const double L = std::hypot(std::hypot(m[j], m[3 + j]), m[6 + j]);
        if (!is_finite(L) || L < 1e-12) return 0;
        for (int i = 0; i < 3; ++i) R[3 * i + j] = m[3 * i + j] / L;
        if (rigid) {
            // A rigid matrix may miss unit length by up to 1/256 per column; the scale is then set
            // to exactly 1.
            if (std::fabs(L - 1.0) > 0.00390625) return 0;
            sc[j] = 1.0;
        } else {
            sc[j] = L;
        }
    }
    auto dot = [&](int a, int b) { return R[a] * R[b] + R[3 + a] * R[3 + b] + R[6 + a] * R[6 + b]; };
    if (std::fabs(dot(0, 1)) > 0.002 || std::fabs(dot(0, 2)) > 0.002 || std::fabs(dot(1, 2)) > 0.002) return 0;
    const double det = R[0] * (R[4] * R[8] - R[5] * R[7]) - R[1] * (R[3] * R[8] - R[5] * R[6]) +
                       R[2] * (R[3] * R[7] - R[4] * R[6]);
    if (!is_finite(det) || std::fabs(det) < 0.99) return 0;
    // A quaternion cannot hold a mirror, so it moves into the x scale. For diag(-2, 3, 4) the
    // lengths are 2, 3, 4 and the rotation is diag(-1, 1, 1); flipping the first column leaves the
    // identity with scale (-2, 3, 4).
    if (det < 0) {
        if (rigid) return 0;
        for (int i = 0; i < 3; ++i) R[3 * i] = -R[3 * i];
        sc[0] = -sc[0];
    }
    auto r = [&](int i, int j) { return R[3 * i + j]; };
    PresentationPose p{};
    const double tr = r(0, 0) + r(1, 1) + r(2, 2);
    // Each branch takes the square root for a component that is not close to zero and divides the
    // others by s, four times that component. A quarter turn about z has trace 1, so s = 2.8284,
    // qw = 0.7071 and qz = 2 / 2.8284 = 0.7071.
    if (tr > 0) {
        const double s = 2.0 * std::sqrt(tr + 1.0);
        p.qw = s / 4;
        p.qx = (r(2, 1) - r(1, 2)) / s;
        p.qy = (r(0, 2) - r(2, 0)) / s;
        p.qz = (r(1, 0) - r(0, 1)) / s;
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2));
        p.qw = (r(2, 1) - r(1, 2)) / s;
        p.qx = s / 4;
        p.qy = (r(0, 1) + r(1, 0)) / s;
        p.qz = (r(0, 2) + r(2, 0)) / s;
    } else if (r(1, 1) > r(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2));
        p.qw = (r(0, 2) - r(2, 0)) / s;
        p.qx = (r(0, 1) + r(1, 0)) / s;
        p.qy = s / 4;
        p.qz = (r(1, 2) + r(2, 1)) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1));
        p.qw = (r(1, 0) - r(0, 1)) / s;
        p.qx = (r(0, 2) + r(2, 0)) / s;
        p.qy = (r(1, 2) + r(2, 1)) / s;
        p.qz = s / 4;
    }
    p.tx = t[0];
    p.ty = t[1];
    p.tz = t[2];
    p.sx = sc[0];
    p.sy = sc[1];
    p.sz = sc[2];
    // The column tolerances leave the quaternion slightly off unit length; pose_copy corrects
    // that.
    return pose_copy(out, &p);
}

// The inverse runs the steps backwards: with scale 2, no rotation and translation 5, the point 3
// maps to 11, and (11 - 5) / 2 gives 3 again. The result is gathered in r, so out is untouched on
// failure and may be the same array as pt.
int psx_presentation_pose_point(const PresentationPose* pose, const double pt[3], int inverse, double out[3]) {
    PresentationPose q;
    if (!pt || !out || !pose_copy(&q, pose)) return 0;
    for (int i = 0; i < 3; ++i)
        if (!is_finite(pt[i])) return 0;
    double r[3];
    if (!inverse) {
        const double sp[3] = {q.sx * pt[0], q.sy * pt[1], q.sz * pt[2]};
        quat_rotate(q.qw, q.qx, q.qy, q.qz, sp, r);
        r[0] += q.tx;
        r[1] += q.ty;
        r[2] += q.tz;
    } else {
        const double d[3] = {pt[0] - q.tx, pt[1] - q.ty, pt[2] - q.tz};
        quat_rotate(q.qw, -q.qx, -q.qy, -q.qz, d, r);  // the conjugate undoes a unit rotation
        r[0] /= q.sx;
        r[1] /= q.sy;
        r[2] /= q.sz;
    }
    for (int i = 0; i < 3; ++i)
        if (!is_finite(r[i])) return 0;
    for (int i = 0; i < 3; ++i) out[i] = r[i];
    return 1;
}

int psx_presentation_phase(uint64_t start, uint64_t end, uint64_t ready, uint64_t now, double* phase) {
    // now has reached start here, so the unsigned subtraction below cannot wrap. With start 100,
    // end 200 and ready 120, a now of 110 is refused and 150 gives 0.5.
    if (!phase || start >= end || now < (start > ready ? start : ready)) return 0;
    *phase = now < end ? double(now - start) / double(end - start) : 1.0;
    return 1;
}

int psx_presentation_extra_slot(uint64_t start, uint64_t end, uint64_t period, uint32_t index, PresentationSlot* slot) {
    // Bounding the index by the division keeps period * index within the frame's span, so it
    // cannot overflow.
    if (!slot || start >= end || !period || !index || (end - start) / period < index) return 0;
    const uint64_t e = period * index;
    // For a frame from 0 to 40 with period 16, index 1 leaves 24, more than 8, and gives time 16,
    // deadline 20 and phase 0.5 + 0.5 * 0.4 = 0.7. Index 2 leaves exactly 8 and is refused.
    if (!(end - start - e > period / 2)) return 0;
    slot->time = start + e;
    slot->deadline = slot->time + period / 4;
    slot->phase = 0.5 + 0.5 * double(e) / double(end - start);
    return 1;
}

}  // extern "C"
