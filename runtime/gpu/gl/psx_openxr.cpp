// psx_openxr.cpp — the VR layer without an OpenXR runtime (see psx_openxr.h).
#include "runtime/gpu/gl/psx_openxr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Keeps the VR layer's state in file-wide variables and passes frame calls on to an installed
// runtime table, refusing them when there is none. A frame runs from begin through views, surfaces
// or a quad to end, with s_stats.frame_open guarding each step. Surfaces are copied into buffers
// held here, so that they can be fetched until the frame closes. Controller and hand input is
// neutral unless an override has been injected, and a separate pose offset can be added to the eye
// poses.
PsxOpenXrStats s_stats;
PsxOpenXrInput s_input, s_injected;
int s_input_override = 0;
PsxOpenXrHands s_hands, s_injected_hands;
int s_hands_override = 0;
uint64_t s_hands_sequence = 0;
PsxOpenXrSurface s_surfaces[2];
void* s_surface_pixels[2];
size_t s_surface_capacity[2];
// One bit per surface index, set while that surface belongs to the open frame. The pixel buffers
// outlive the bit and are reused.
uint32_t s_surface_mask = 0;
// Above zero once the runtime has accepted a quad for the open frame; surfaces are refused from
// then on.
double s_quad_distance = 0;
double s_pose_bob_m[3];
double s_pose_bob_pitch_deg = 0;
int s_pose_bob_armed = 0;
const PsxOpenXrRuntime* s_runtime = nullptr;

bool fin(double v) { return std::isfinite(v); }
bool flag01(uint32_t v) { return v <= 1; }

// Takes a new sequence number each time, so a reader can tell a fresh empty state from the one
// before.
void hands_empty(PsxOpenXrHands* h) {
    std::memset(h, 0, sizeof(*h));
    h->size = 240;
    h->age_ms = 0xFFFFFFFFu;
    h->sequence = ++s_hands_sequence;
}

bool hand_pose_ok(const PsxOpenXrHandPose& p) {
    if (p.active > 1 || p.flags > 15) return false;
    double q[4], pos[3];
    for (int i = 0; i < 4; ++i) {
        q[i] = p.orientation_xyzw[i];
        if (!fin(q[i])) return false;
    }
    for (int i = 0; i < 3; ++i) {
        pos[i] = p.position_m[i];
        if (!fin(pos[i]) || std::fabs(pos[i]) > 100) return false;
    }
    // The quaternion's length matters only when one of the two lowest flag bits is set; without
    // them an all-zero orientation passes. The finite and range tests above apply either way.
    return (p.flags & 3) == 0 || valid_pose_numbers(q, pos);
}

}  // namespace

extern "C" {

int valid_pose_numbers(const double q[4], const double p[3]) {
    for (int i = 0; i < 4; ++i)
        if (!fin(q[i])) return 0;
    for (int i = 0; i < 3; ++i)
        if (!fin(p[i]) || std::fabs(p[i]) > 100) return 0;
    // The squared length may lie between 0.5 and 1.5, which admits rounding but rejects a zero
    // quaternion.
    const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    return n2 >= 0.5 && n2 <= 1.5 ? 1 : 0;
}

// Can be called repeatedly, since the freed pointers are nulled. The installed runtime and the
// pose offset stay; the hand sequence counts on, while the input sequence restarts.
void psx_openxr_shutdown(void) {
    for (int i = 0; i < 2; ++i) {
        std::free(s_surface_pixels[i]);
        s_surface_pixels[i] = nullptr;
        s_surface_capacity[i] = 0;
    }
    s_surface_mask = 0;
    s_stats.enabled = 0;
    s_quad_distance = 0;
    std::memset(&s_input, 0, sizeof(s_input));
    hands_empty(&s_hands);
    s_input_override = 0;
    s_hands_override = 0;
    std::memset(&s_injected_hands, 0, sizeof(s_injected_hands));
}

// Either argument tears the state down and clears the statistics; only a request to disable
// reports success.
int psx_openxr_enable(int enable) {
    psx_openxr_shutdown();
    std::memset(&s_stats, 0, sizeof(s_stats));
    s_stats.stage = "not_compiled";
    return enable == 0 ? 1 : 0;
}

int psx_openxr_session_active(void) {
    return s_stats.compiled && s_stats.enabled && s_stats.initialized && s_stats.running;
}

void psx_openxr_stats(PsxOpenXrStats* out) {
    if (out) *out = s_stats;
}

// The number returned is higher than that of any hand state made earlier, so older data can be
// recognised by its sequence.
uint64_t psx_openxr_recenter(void) {
    hands_empty(&s_hands);
    return s_hands.sequence;
}

// Keeps the pointer, so the table must stay alive while installed. An open frame is dropped
// without calling end on the previous runtime.
void psx_openxr_set_runtime(const PsxOpenXrRuntime* runtime) {
    s_runtime = runtime;
    s_stats.frame_open = 0;
    s_quad_distance = 0;
    s_surface_mask = 0;
}

// Without a session the frame protocol refuses every step.
int psx_openxr_begin(uint32_t width, uint32_t height, double units_per_meter) {
    // The runtime is asked last, and only when no frame is open; a refusal leaves the frame
    // closed.
    if (!s_runtime || s_stats.frame_open || !s_runtime->begin(width, height, units_per_meter, &s_stats)) return 0;
    s_stats.frame_open = 1;
    s_quad_distance = 0;
    s_surface_mask = 0;
    return 1;
}

int psx_openxr_view(uint32_t eye, void* view) {
    return s_runtime && s_stats.frame_open && eye <= 1 && view ? s_runtime->view(eye, view) : 0;
}

int psx_openxr_quad(double distance_m, double width_m, double height_m) {
    if (!s_runtime || !s_stats.frame_open || !s_runtime->quad(distance_m, width_m, height_m)) return 0;
    // Recorded only after the runtime accepts, so a refused quad does not block surfaces.
    s_quad_distance = distance_m;
    s_stats.quad_distance_m = distance_m;
    s_stats.quad_width_m = width_m;
    s_stats.quad_height_m = height_m;
    ++s_stats.quad_submitted;
    return 1;
}

int psx_openxr_end(uint32_t layer, PsxOpenXrCopyFn copy) {
    if (!s_runtime || !s_stats.frame_open) return 0;
    // The copies compose the frame's surfaces: the frame closes after the runtime took the images.
    const int ok = s_runtime->end(layer, copy);
    // Closes even when the runtime reports failure, so the next begin is not refused because of
    // this frame.
    s_stats.frame_open = 0;
    if (!ok) ++s_stats.failures;
    else if (layer) ++s_stats.submitted;
    else ++s_stats.empty;
    s_stats.submitted_layer = layer;
    s_quad_distance = 0;
    s_surface_mask = 0;
    return ok;
}
void psx_openxr_pair_metadata(uint64_t pair_id, uint64_t guest_cycle) {
    // The ids belong to the open frame, so this has to be called between begin and end.
    if (!s_stats.frame_open) return;
    s_stats.submitted_pair_id = pair_id;
    s_stats.submitted_guest_cycle = guest_cycle;
}
void psx_openxr_native_metadata(uint64_t) {}
int psx_openxr_interp_gate(int a, int b, int c, int d) { return a && b && c && d ? 1 : 0; }

int psx_openxr_surface_valid(const PsxOpenXrSurface* in) {
    if (!in || in->size != 64 || in->index > 1 || !in->pixels) return 0;
    if (in->width < 1 || in->width > 1024 || in->height < 1 || in->height > 1024 || in->flag > 1) return 0;
    for (float v : in->position_m)
        if (!fin(v) || std::fabs(v) > 100.0f) return 0;
    double n2 = 0;
    for (float v : in->orientation_xyzw) {
        if (!fin(v)) return 0;
        n2 += double(v * v);
    }
    // The tolerance is on the squared length, 0.99 to 1.01, which is about half a percent on the
    // length itself.
    if (std::fabs(n2 - 1.0) > 0.01) return 0;
    for (float v : {in->width_m, in->height_m})
        if (!fin(v) || v < 0.001f || v > 2.0f) return 0;
    return 1;
}

int psx_openxr_surface(const PsxOpenXrSurface* in) {
    if (!psx_openxr_surface_valid(in)) return 0;
    if (!s_stats.tracking || !s_stats.frame_open || s_quad_distance > 0) return 0;
    // Four bytes per pixel with no row padding. The 1024 limit on each side caps a buffer at 4
    // MiB.
    const size_t need = size_t(in->width) * in->height * 4;
    if (s_surface_capacity[in->index] < need) {
        // The result goes to a temporary because a failed realloc leaves the old block allocated;
        // the earlier buffer and its capacity remain in use. Buffers only grow: after a 256 x 256
        // surface, a 128 x 128 one reuses the block.
        void* p = std::realloc(s_surface_pixels[in->index], need);
        if (!p) {
            ++s_stats.surface_failures;
            return 0;
        }
        s_surface_pixels[in->index] = p;
        s_surface_capacity[in->index] = need;
    }
    std::memcpy(s_surface_pixels[in->index], in->pixels, need);
    s_surfaces[in->index] = *in;
    // Points the stored copy at the held pixels, so the caller's memory is needed only during the
    // call.
    s_surfaces[in->index].pixels = s_surface_pixels[in->index];
    s_surface_mask |= 1u << in->index;
    ++s_stats.surface_uploads;
    return 1;
}

// The pixels pointer in the result refers to the held buffer; the next upload to that index may
// overwrite or move it.
int psx_openxr_surface_get(uint32_t index, PsxOpenXrSurface* out) {
    if (!out || index > 1 || !(s_surface_mask & (1u << index)) || !s_stats.frame_open || s_quad_distance > 0) return 0;
    *out = s_surfaces[index];
    return 1;
}

int psx_openxr_input(PsxOpenXrInput* out) {
    // The caller fills in size before the call; a different struct size is refused.
    if (!out || out->size != 96) return 0;
    // Saved before the state is cleared and restored after the injected state is copied over it,
    // so the number rises by one per successful call.
    const uint64_t seq = s_input.sequence + 1;
    std::memset(&s_input, 0, sizeof(s_input));
    s_input.size = 96;
    s_input.sequence = seq;
    if (!s_input_override) {
        hands_empty(&s_hands);
        *out = s_input;
        return 1;
    }
    s_input = s_injected;
    s_input.synthetic = 1;
    s_input.sequence = seq;
    for (int h = 0; h < 2; ++h) {
        const bool on = s_input.focused != 0;
        if (!on || !s_input.active[h]) s_input.stick[h][0] = s_input.stick[h][1] = 0;
        if (!on || !s_input.trigger_active[h]) s_input.trigger[h] = 0;
        if (!on || !s_input.squeeze_active[h]) s_input.squeeze[h] = 0;
        // Buttons count only where their active bit is set: 7 pressed with 5 active gives 5.
        // Without focus everything reads as released.
        s_input.buttons[h] = on ? (s_input.buttons[h] & s_input.buttons_active[h]) : 0;
    }
    if (!s_input.focused) hands_empty(&s_hands);
    *out = s_input;
    return 1;
}

// Null ends the override. The values are checked in full before the copy, so a refused state
// leaves an earlier override in force.
int psx_openxr_input_override(const PsxOpenXrInput* in) {
    if (!in) {
        s_input_override = 0;
        std::memset(&s_injected, 0, sizeof(s_injected));
        return 1;
    }
    if (in->size != 96 || !flag01(in->focused) || !flag01(in->active[0]) || !flag01(in->active[1])) return 0;
    for (int h = 0; h < 2; ++h) {
        for (float v : in->stick[h])
            if (!fin(v) || std::fabs(v) > 1.0f) return 0;
        for (float v : {in->trigger[h], in->squeeze[h]})
            if (!fin(v) || v < 0.0f || v > 1.0f) return 0;
        if (!flag01(in->trigger_active[h]) || !flag01(in->squeeze_active[h])) return 0;
        if (in->buttons[h] > 15 || in->buttons_active[h] > 15) return 0;
    }
    s_injected = *in;
    s_input_override = 1;
    return 1;
}

// Returns the state of the last input call without advancing its sequence.
void psx_openxr_input_snapshot(PsxOpenXrInput* out) {
    if (out) *out = s_input;
}

int psx_openxr_hands(PsxOpenXrHands* out) {
    if (!out || out->size != 240) return 0;
    // An override is returned with the sequence it was given when injected, so repeated reads show
    // the same number.
    if (s_hands_override) {
        *out = s_injected_hands;
        return 1;
    }
    *out = s_hands;
    out->size = 240;
    out->age_ms = 0xFFFFFFFFu;
    return 1;
}

int psx_openxr_hands_override(const PsxOpenXrHands* in) {
    if (!in) {
        s_hands_override = 0;
        hands_empty(&s_hands);
        return 1;
    }
    if (in->size != 240 || !flag01(in->focused) || !flag01(in->origin_valid)) return 0;
    for (double v : in->origin_orientation_xyzw)
        if (!fin(v)) return 0;
    for (double v : in->origin_position_m)
        if (!fin(v) || std::fabs(v) > 100) return 0;
    // An origin marked invalid may carry a zero quaternion, as its length is checked only when it
    // is in use.
    if (in->origin_valid && !valid_pose_numbers(in->origin_orientation_xyzw, in->origin_position_m)) return 0;
    for (const auto& hand : in->pose)
        for (const PsxOpenXrHandPose& p : hand)
            if (!hand_pose_ok(p)) return 0;
    s_injected_hands = *in;
    s_injected_hands.synthetic = 1;
    s_injected_hands.sequence = ++s_hands_sequence;
    // Poses without focus, a valid origin or their own active mark are cleared, so a reader cannot
    // pick up leftover numbers from them.
    for (auto& hand : s_injected_hands.pose)
        for (PsxOpenXrHandPose& p : hand)
            if (!in->focused || !in->origin_valid || !p.active) p = PsxOpenXrHandPose{};
    s_hands_override = 1;
    return 1;
}

int psx_openxr_pose_override(double x, double y, double z) {
    for (double v : {x, y, z})
        if (!fin(v) || std::fabs(v) > 10) return 0;
    s_pose_bob_m[0] = x;
    s_pose_bob_m[1] = y;
    s_pose_bob_m[2] = z;
    // Shared with the pitch override: either one arms the offset, and only the clear call disarms
    // it.
    s_pose_bob_armed = 1;
    return 1;
}

int psx_openxr_pose_pitch_override(double degrees) {
    if (!fin(degrees) || std::fabs(degrees) > 90) return 0;
    s_pose_bob_pitch_deg = degrees;
    s_pose_bob_armed = 1;
    return 1;
}

void psx_openxr_pose_clear(void) {
    s_pose_bob_m[0] = s_pose_bob_m[1] = s_pose_bob_m[2] = 0;
    s_pose_bob_pitch_deg = 0;
    s_pose_bob_armed = 0;
}

void psx_openxr_pose_bob(double orientation[2][4], double position[2][3]) {
    if (!s_pose_bob_armed || !orientation || !position) return;
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 3; ++i) position[e][i] += s_pose_bob_m[i];
    if (s_pose_bob_pitch_deg == 0) return;
    // Degrees to radians, then halved, because a quaternion holds the half angle. For an identity
    // orientation, 90 degrees gives x = w = 0.7071.
    const double h = s_pose_bob_pitch_deg * 0.017453292519943295 * 0.5, s = std::sin(h), c = std::cos(h);
    for (int e = 0; e < 2; ++e) {
        const double x = orientation[e][0], y = orientation[e][1], z = orientation[e][2], w = orientation[e][3];
        // The pitch is multiplied on the left, so it turns about the fixed x axis of the space the
        // poses are given in, not the eye's own. The old components are read into locals first
        // because each result uses two of them.
        orientation[e][0] = x * c + w * s;
        orientation[e][1] = y * c - z * s;
        orientation[e][2] = z * c + y * s;
        orientation[e][3] = w * c - x * s;
    }
}

}  // extern "C"
