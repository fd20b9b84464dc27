// gte_settings.cpp — what the perspective projection consults besides the registers: the
// widescreen squeeze and field-of-view scale, the far-geometry rules (far suppression, sky-dome
// expansion, dome call sites and the probe that finds them), the render pose of extra render
// passes, the presentation FIFO and the post-effects projection record, which the presentation
// side reads from its own thread.
#include <atomic>
#include <climits>
#include <cstring>
#include <numeric>

#include "runtime/devices/gte.h"
#include "runtime/devices/gte_internal.h"

namespace Vessik::GTE::detail {

// Holds the settings that steer the projection, each set by a C function that turns its arguments
// into ready fractions and flags before storing them. The setters that take a ratio fall back to
// 1/1 when it is out of range. far_test and dome_probe_note work the other way, collecting depth
// statistics that the get and dump functions hand out. The post-effects record is the one part
// built for two threads: a sequence counter and an epoch in its control word let the reader reject
// values that are half written or left from an earlier enabling.
int s_ws_xnum = 1, s_ws_xden = 1;
int s_h_scale_num = 1, s_h_scale_den = 1;
int s_ws_suppress = 0, s_ws_far_threshold = 900;
int s_ws_dome_on = 0, s_ws_dome_num = 1, s_ws_dome_den = 1;
uint32_t s_ws_dome_call_sites[kDomeSiteCap];
int s_ws_dome_call_sites_n = 0;
// The minimum starts at INT_MAX so that the first sample replaces it.
int s_ws_sz_min = INT_MAX, s_ws_sz_max = 0, s_ws_sz_n = 0, s_ws_sz_far = 0;

int s_dome_probe_on = 0, s_dome_probe_thr = 4000;

GteRenderPose s_render_pose{};
bool s_render_rotate = false;
int32_t s_render_view[3] = {0, 0, 0};

bool s_presentation_capture = false;
PresentationEntry s_presentation_fifo[3];

namespace {

// A slot with hits == 0 is free; ra and largest_sz3 mean something only once hits is non-zero.
struct DomeProbeEntry {
    uint32_t ra, hits;
    int32_t largest_sz3;
};
constexpr int kDomeProbeEntries = 48;
DomeProbeEntry s_dome_probe[kDomeProbeEntries];

// The post-effects record: every word the reader sees is atomic; `sequence` is odd while a
// publication is being written.
struct PostfxProjection {
    std::atomic<uint32_t> control{0};  // bit 0 publishing on, bits 1-31 epoch of its changes
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint32_t> published_control{0};
    std::atomic<int32_t> h{0}, ofx{0}, ofy{0};
    // The writer's memory of the last publication (main thread only).
    uint32_t last_control = 0;
    int32_t last_h = 0, last_ofx = 0, last_ofy = 0;
};
PostfxProjection s_postfx_projection;

}  // namespace

// The threshold itself counts as far: with 900, a depth of 900 is far and 899 is not. The answer
// never depends on the sandbox flag; a non-zero flag only keeps the call out of the statistics.
bool far_test(int sz3) {
    const bool far = sz3 >= s_ws_far_threshold;
    if (s_gte_replay_sandbox == 0) {
        if (sz3 < s_ws_sz_min) s_ws_sz_min = sz3;
        if (sz3 > s_ws_sz_max) s_ws_sz_max = sz3;
        ++s_ws_sz_n;
        if (far) ++s_ws_sz_far;
    }
    return far;
}

// Counts one hit for the current caller address, using the slot that already holds it or else the
// first free one. With all 48 slots taken, a new caller is dropped while the known ones go on
// counting.
void dome_probe_note(int sz3) {
    DomeProbeEntry* slot = nullptr;
    for (auto& e : s_dome_probe) {
        if (e.hits != 0 && e.ra == s_gte_caller_ra) {
            slot = &e;
            break;
        }
    }
    if (!slot) {
        for (auto& e : s_dome_probe) {
            if (e.hits == 0) {
                slot = &e;
                break;
            }
        }
    }
    if (!slot) return;
    ++slot->hits;
    slot->ra = s_gte_caller_ra;
    if (sz3 > slot->largest_sz3) slot->largest_sz3 = sz3;
}

void postfx_publish_if_changed(uint16_t h, int32_t ofx, int32_t ofy) {
    PostfxProjection& p = s_postfx_projection;
    const uint32_t control = p.control.load();
    // While publishing is off nothing is written, and the remembered values stay as they were.
    if (!(control & 1)) return;
    // The control word is part of the comparison, so a new epoch forces a publication even when h,
    // ofx and ofy are the same. last_control starts at 0, which no enabled control word equals, so
    // the first call after enabling gets through.
    if (control == p.last_control && int32_t(h) == p.last_h && ofx == p.last_ofx && ofy == p.last_ofy) return;
    // The two increments must enclose all four writes: the first makes the sequence odd, the
    // second even again. This works for a single writer only, since a second one would make the
    // count even in the middle of a write.
    p.sequence.fetch_add(1);
    p.h.exchange(int32_t(h));
    p.ofx.exchange(ofx);
    p.ofy.exchange(ofy);
    // Stores the control word loaded at the top, so a record written across a switch carries the
    // old epoch and the reader refuses it.
    p.published_control.exchange(control);
    p.sequence.fetch_add(1);
    p.last_control = control;
    p.last_h = int32_t(h);
    p.last_ofx = ofx;
    p.last_ofy = ofy;
}

}  // namespace Vessik::GTE::detail

using namespace Vessik::GTE::detail;

extern "C" {

// ---- Squeeze, field of view, far geometry --------------------------------------------------------

void gte_set_display_aspect(int num, int den) {
    // Reset before the checks, so a rejected aspect means no squeeze instead of the previous one.
    s_ws_xnum = s_ws_xden = 1;
    if (num <= 0 || den <= 0) return;
    // 4:3 content on a num:den display: X shrinks by (4 * den) / (3 * num), kept in lowest terms.
    int64_t a = 4 * int64_t(den), b = 3 * int64_t(num);
    // For 16:9, a = 36 and b = 48 share 12, giving 3/4. For 4:3 both are 12, giving 1/1.
    const int64_t g = std::gcd(a, b);
    a /= g;
    b /= g;
    if (a > INT_MAX || b > INT_MAX) return;
    s_ws_xnum = int(a);
    s_ws_xden = int(b);
}

void gte_set_fov_scale(int num, int den) {
    if (num <= 0 || den <= 0) {
        s_h_scale_num = s_h_scale_den = 1;
        return;
    }
    s_h_scale_num = num;
    s_h_scale_den = den;
}

int gte_ws_set_suppress(int on) {
    s_ws_suppress = on != 0;
    return s_ws_suppress;
}

void gte_ws_set_far_threshold(int threshold) { s_ws_far_threshold = threshold; }
int gte_ws_get_far_threshold(void) { return s_ws_far_threshold; }

// Reading also restarts the statistics, so each call covers the samples since the one before. A
// null pointer skips that value but not the restart.
void gte_ws_get_sz_stats(int* min, int* max, int* count, int* far) {
    if (min) *min = s_ws_sz_n == 0 ? 0 : s_ws_sz_min;
    if (max) *max = s_ws_sz_max;
    if (count) *count = s_ws_sz_n;
    if (far) *far = s_ws_sz_far;
    s_ws_sz_min = INT_MAX;
    s_ws_sz_max = s_ws_sz_n = s_ws_sz_far = 0;
}

void gte_ws_set_dome_expand(int on, int num, int den) {
    s_ws_dome_on = on != 0;
    // The factor stays unreduced (16:9 gives 48/36); it expands only.
    const int64_t n = 3 * int64_t(num), d = 4 * int64_t(den);
    // For 16:9, n = 48 and d = 36 pass. For 4:3 both are 12 and the factor stays 1/1, even with
    // the flag on. The bound on n covers d too, as d is smaller.
    if (d > 0 && d < n && n <= INT_MAX) {
        s_ws_dome_num = int(n);
        s_ws_dome_den = int(d);
    } else {
        s_ws_dome_num = s_ws_dome_den = 1;
    }
}

// A null list or a negative count empties the list, and sites beyond kDomeSiteCap are ignored.
void gte_ws_configure_dome_sites(const uint32_t* sites, int count) {
    if (!sites || count < 0) count = 0;
    if (count > kDomeSiteCap) count = kDomeSiteCap;
    // Dropping the top three bits makes the mirrors of one address equal: 0x80012340 and
    // 0xA0012340 are both kept as 0x00012340.
    for (int i = 0; i < count; ++i) s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_ws_dome_call_sites_n = count;
}

void gte_dome_probe(int on, int threshold) {
    s_dome_probe_on = on != 0;
    // Switching on clears the table, even if the probe was already on. Switching off keeps it, so
    // the results can still be dumped.
    if (on)
        for (auto& e : s_dome_probe) e = {};
    if (threshold > 0) s_dome_probe_thr = threshold;
}

// Writes one row per used slot, in the order the callers were first seen, and returns the number
// of rows. The table is left unchanged. Addresses from 0x80000000 up come out as negative ints and
// need a cast back to unsigned.
int gte_dome_probe_dump(int* return_addresses, int* hits, int* largest_sz3, int capacity) {
    if (capacity < 1) return 0;
    int n = 0;
    for (const auto& e : s_dome_probe) {
        if (e.hits == 0) continue;
        if (n >= capacity) break;
        if (return_addresses) return_addresses[n] = int(e.ra);
        if (hits) hits[n] = int(e.hits);
        if (largest_sz3) largest_sz3[n] = e.largest_sz3;
        ++n;
    }
    return n;
}

void gte_projection_settings_get(GteProjectionSettings* out) {
    if (!out) return;
    *out = {s_ws_xnum, s_ws_xden, s_h_scale_num, s_h_scale_den, s_ws_suppress, s_ws_far_threshold, s_ws_dome_on,
            s_ws_dome_num, s_ws_dome_den, s_ws_dome_call_sites_n, {}, s_gte_caller_ra};
    // The length comes from the destination, so both arrays must keep the same capacity. Entries
    // past the site count are copied too and carry no meaning.
    std::memcpy(out->dome_sites, s_ws_dome_call_sites, sizeof out->dome_sites);
}

// ---- Render pose -----------------------------------------------------------------------------------

void gte_render_pose_set(const GteRenderPose* pose) {
    if (!pose) return;
    s_render_pose = *pose;
    const GteRenderPose& p = *pose;
    const bool identity = p.m00 == 0x1000 && p.m11 == 0x1000 && p.m22 == 0x1000 && p.m01 == 0 && p.m02 == 0 &&
                          p.m10 == 0 && p.m12 == 0 && p.m20 == 0 && p.m21 == 0;
    // A pose with size 0 never turns rotation on, whatever its matrix holds; its view offset is
    // still taken over below.
    s_render_rotate = p.size != 0 && !identity;
    s_render_view[0] = p.view_x;
    s_render_view[1] = p.view_y;
    s_render_view[2] = p.view_z;
}

void gte_render_pose_get(GteRenderPose* pose) {
    if (pose) *pose = s_render_pose;
}

// Updates the pose and the separate view copy together, so that both getters agree. The rotation
// flag is left alone.
void gte_render_view_set(const int32_t* view) {
    if (!view) return;
    s_render_pose.view_x = s_render_view[0] = view[0];
    s_render_pose.view_y = s_render_view[1] = view[1];
    s_render_pose.view_z = s_render_view[2] = view[2];
}

void gte_render_view_get(int32_t* view) {
    if (!view) return;
    for (int i = 0; i < 3; ++i) view[i] = s_render_view[i];
}

// ---- Presentation FIFO -------------------------------------------------------------------------------

void gte_presentation_capture(int on) {
    s_presentation_capture = on != 0;
    // Cleared on every call, on or off, so no entry from an earlier capture can match later.
    for (auto& e : s_presentation_fifo) e = {};
}

// Fills five doubles, and only on success. The caller's sxy and sz must both equal those in the
// entry, which ties the projection to the very vertex being asked about.
bool gte_presentation_projection(uint32_t index, uint32_t sxy, uint32_t sz, double* out) {
    if (!s_presentation_capture || index > 2 || !out) return false;
    const PresentationEntry& e = s_presentation_fifo[index];
    if (!e.valid || e.sxy != sxy || e.sz3 != sz) return false;
    out[0] = e.focal_x;
    out[1] = e.hs;
    out[2] = e.ofx;
    out[3] = e.ofy;
    out[4] = e.near_plane;
    return true;
}

// ---- Post-effects projection record --------------------------------------------------------------------

void gte_postfx_projection_enable(int on) {
    PostfxProjection& p = s_postfx_projection;
    const uint32_t control = p.control.load();
    const uint32_t bit = on != 0 ? 1u : 0u;
    // Adding 2 advances the epoch and bit 0 is then set anew: from 0, enabling gives 3, disabling
    // 4, enabling again 7. A request for the present state changes nothing.
    if ((control & 1) != bit) p.control.store(((control + 2) & ~1u) | bit);
}

uint32_t gte_postfx_projection_control(void) { return s_postfx_projection.control.load(); }

// Tries three times and then gives up, so the reader never waits for the writer; on false, out is
// untouched.
bool gte_postfx_projection_read(GtePostfxProjection* out) {
    PostfxProjection& p = s_postfx_projection;
    const uint32_t control = p.control.load();
    if (!out || !(control & 1)) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t seq = p.sequence.load();
        if (seq & 1) continue;
        const uint32_t published = p.published_control.load();
        const int32_t h = p.h.load(), ofx = p.ofx.load(), ofy = p.ofy.load();
        // An unchanged sequence shows that no write overlapped the loads. The control checks show
        // that the record belongs to the present epoch and that publishing was not switched
        // meanwhile.
        if (p.sequence.load() == seq && published == control && p.control.load() == control) {
            *out = {h, ofx, ofy};
            return true;
        }
    }
    return false;
}

// ---- Diagnostic rings: none are kept ---------------------------------------------------------------------

uint64_t gte_rtp_ring_total(void) { return 0; }
uint64_t gte_latch_total(void) { return 0; }
uint64_t gte_intpl_ring_total(void) { return 0; }

namespace {
// Leaves an empty string in the buffer, so a caller that prints it without looking at the returned
// 0 still finds a terminator.
int empty_dump(char* buf, int size) {
    if (buf && size > 0) buf[0] = '\0';
    return 0;
}
}  // namespace

int gte_rtp_ring_dump_json(char* buf, int size, ...) { return empty_dump(buf, size); }
int gte_latch_dump_json(char* buf, int size, ...) { return empty_dump(buf, size); }
int gte_intpl_ring_dump_json(char* buf, int size, ...) { return empty_dump(buf, size); }
int gte_fstat_dump_json(char* buf, int size, ...) { return empty_dump(buf, size); }

}  // extern "C"
