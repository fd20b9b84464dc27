// gpu_gl_stereo_capture_least.cpp — the least form of the stereo pair dump: arming keeps the path
// and the number of pairs wanted, and every pair published while armed leaves its capture record
// (pair id, guest cycle, eye size, view offsets). It writes no eye images yet: that belongs to the
// stereo presentation's own dump, which replaces this file when it is built. Emulation thread only.
#include <cstring>

#include "runtime/gpu/gl/render_pass.h"

namespace {

constexpr unsigned kMaxCaptures = 100;
GlStereoCaptureRecord s_records[kMaxCaptures];
unsigned s_record_count = 0;
int s_armed_left = 0;
char s_path[400] = "";

}  // namespace

extern "C" {

void gl_renderer_stereo_dump_arm(const char* path, int count) {
    if (!path || !path[0] || count <= 0) {
        s_armed_left = 0;
        s_path[0] = '\0';
        return;
    }
    std::strncpy(s_path, path, sizeof s_path - 1);
    s_path[sizeof s_path - 1] = '\0';
    s_armed_left = count < int(kMaxCaptures) ? count : int(kMaxCaptures);
    s_record_count = 0;
}

void gl_renderer_stereo_capture_note(uint64_t pair_id, uint64_t guest_cycle, uint32_t width, uint32_t height,
                                     const int32_t view_offsets[2][3]) {
    if (s_armed_left <= 0 || s_record_count >= kMaxCaptures) return;
    GlStereoCaptureRecord& r = s_records[s_record_count++];
    r.pair_id = pair_id;
    r.guest_cycle = guest_cycle;
    r.width = width;
    r.height = height;
    if (view_offsets) std::memcpy(r.view_offset, view_offsets, sizeof r.view_offset);
    else std::memset(r.view_offset, 0, sizeof r.view_offset);
    --s_armed_left;
}

int gl_renderer_stereo_capture_records(GlStereoCaptureRecord* out, unsigned max) {
    if (!out) return 0;
    const unsigned n = s_record_count < max ? s_record_count : max;
    std::memcpy(out, s_records, n * sizeof *out);
    return int(n);
}

}  // extern "C"
