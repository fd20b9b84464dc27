// debug_server_stereo.cpp — commands around the VR output: the OpenXR status block, the eye
// views, the controller input and hand poses, OpenXR on/off and recentring, and the stereo pair
// statistics and dumps. This program links no OpenXR runtime: the status block reads "compiled" 0,
// enabling is refused, and every command still answers its whole reply shape, mostly zeros.
#include <cstdio>
#include <cstring>

#include "runtime/core/mod_controller_source.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gpu_front.h"

namespace {

// Shared by the stats command and the control command, so a change of state is answered with the
// same block a plain query gets. It takes one snapshot, escapes its three text fields and sends
// one JSON object. The keys in the format and the arguments below it are matched by position
// alone, so a field added to one must be added at the same place in the other.
void send_openxr_stats(int id) {
    // Zeroed first, so a field the snapshot call leaves alone prints as 0 and the text pointers
    // tested below are null rather than garbage.
    PsxOpenXrStats s{};
    psx_openxr_stats(&s);
    char stage[256], runtime[256], failure[256];
    // A null pointer becomes an empty string before the escape. The escape is needed because the
    // text goes between quotes in the reply, where a raw quote or backslash would end the string
    // early.
    json_escape_string(stage, sizeof stage, s.stage ? s.stage : "");
    // This one is an array inside the snapshot, so emptiness is judged by its first character
    // instead of by a null test, and an empty name is reported as "off".
    json_escape_string(runtime, sizeof runtime, s.runtime[0] ? s.runtime : "off");
    json_escape_string(failure, sizeof failure, s.last_failure ? s.last_failure : "");
    using ull = unsigned long long;
    // The 64-bit counters are cast because `%llu` must receive exactly unsigned long long,
    // whatever type the struct uses. The swapchain format is the one signed 64-bit value and goes
    // through `%lld`.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
        "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\",\"runtime\":\"%s\",\"last_failure\":\"%s\","
        "\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,"
        "\"failures\":%llu,\"session_generation\":%llu,\"submitted_session_generation\":%llu,"
        "\"predicted_time\":%llu,\"ipd_m\":%.6f,\"origin_up_dot\":%.6f,\"origin_inversion_streak\":%u,"
        "\"origin_ambiguous\":%u,\"units_per_meter\":%.6f,\"gl_version\":%llu,\"min_gl_version\":%llu,"
        "\"max_gl_version\":%llu,\"swapchain_format\":%lld,\"submitted_layer\":%u,\"quad_submitted\":%llu,"
        "\"submitted_source\":%u,\"native_submitted\":%llu,\"submitted_native_frame\":%llu,"
        "\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,\"quad_height_m\":%.6f,\"losses\":%llu,"
        "\"submitted_surfaces\":%u,\"surface_uploads\":%llu,\"surface_failures\":%llu}",
        id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result, stage,
        runtime, failure, s.last_failure_result, ull(s.view_flags), ull(s.waits), ull(s.submitted), ull(s.empty),
        ull(s.failures), ull(s.session_generation), ull(s.submitted_session_generation), ull(s.predicted_time),
        double(s.ipd_m), double(s.origin_up_dot), s.origin_inversion_streak, s.origin_ambiguous, s.units_per_meter,
        ull(s.gl_version), ull(s.min_gl_version), ull(s.max_gl_version), (long long)s.swapchain_format,
        s.submitted_layer, ull(s.quad_submitted), s.submitted_source, ull(s.native_submitted),
        ull(s.submitted_native_frame), s.quad_distance_m, s.quad_width_m, s.quad_height_m, ull(s.losses),
        s.submitted_surfaces, ull(s.surface_uploads), ull(s.surface_failures));
}

}  // namespace

void debug_cmd_openxr_stats(int id, const char*) { send_openxr_stats(id); }

// Sends its reply in three stages: the head with an open "eyes" array, one object for each of the
// two eyes, then the closing brackets. The values all come from the single snapshot taken at the
// top, so both eyes belong to the same moment.
void debug_cmd_openxr_views(int id, const char*) {
    PsxOpenXrStats s{};
    psx_openxr_stats(&s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,"
                          "\"submitted_guest_cycle\":%llu,\"submitted_predicted_time\":%llu,\"eyes\":[",
                          id, (unsigned long long)s.predicted_time, (unsigned long long)s.submitted_pair_id,
                          (unsigned long long)s.submitted_guest_cycle, (unsigned long long)s.submitted_predicted_time);
    for (int e = 0; e < 2; ++e) {
        // The same eye is reported twice in different units: floating-point position, orientation
        // and field of view from the snapshot, and this integer pose for the guest's geometry. The
        // integers are printed raw, so a reader who goes by the "q12" and "q16" keys divides by
        // 4096 and 65536.
        const GteRenderPose& p = s.eye_pose[e];
        // The leading "%s" is a comma for eye 1 and empty for eye 0, which keeps the array valid
        // without a trailing comma.
        debug_server_send_fmt(
            "%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
            "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[%d,%d,%d,%d,%d,%d,%d,%d,%d],"
            "\"translation\":[%d,%d,%d],\"projection_q16\":[%d,%d,%d,%d]}",
            e ? "," : "", e, double(s.position_m[e][0]), double(s.position_m[e][1]), double(s.position_m[e][2]),
            double(s.orientation_xyzw[e][0]), double(s.orientation_xyzw[e][1]), double(s.orientation_xyzw[e][2]),
            double(s.orientation_xyzw[e][3]), double(s.fov_lrud[e][0]), double(s.fov_lrud[e][1]),
            double(s.fov_lrud[e][2]), double(s.fov_lrud[e][3]), p.m00, p.m01, p.m02, p.m10, p.m11, p.m12, p.m20,
            p.m21, p.m22, p.view_x, p.view_y, p.view_z, p.focal_x, p.focal_y, p.offset_x, p.offset_y);
    }
    // Closes both the "eyes" array and the outer object opened by the first send. An early return
    // between the two would leave the client with half an object.
    debug_server_send_line("]}");
}

// Handles recentring and on/off in one request, in that order. A request with neither key changes
// nothing and works as a plain status query.
void debug_cmd_openxr_control(int id, const char* line) {
    if (json_get_int(line, "recenter", 0)) psx_mod_openxr_recenter();
    // -1 stands for "key absent", which keeps it apart from an explicit 0. With 0 the output is
    // switched off, with 1 or 2 it is switched on, and a negative number is treated like a missing
    // key.
    const int enable = json_get_int(line, "enable", -1);
    // A refusal replaces the status block with an error, but a recentring asked for in the same
    // request has already been passed on by then.
    if (enable >= 0 && !psx_mod_openxr_enable(enable != 0))
        return debug_server_send_error(id, "OpenXR enable refused (not compiled or rendering)");
    send_openxr_stats(id);
}

// Reports one snapshot of both controllers, index 0 and 1 of every pair. The "active" flags travel
// beside the values so that a reader can tell an idle control at 0.0 from one that delivers
// nothing.
void debug_cmd_openxr_input(int id, const char*) {
    PsxOpenXrInput in{};
    psx_openxr_input_snapshot(&in);
    // "p1_source" is not part of the snapshot: it is asked for while the reply is formatted, so it
    // describes this moment and not the one "sequence" belongs to.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
        "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],"
        "\"trigger_active\":[%u,%u],\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],"
        "\"p1_source\":%d}",
        id, (unsigned long long)in.sequence, in.synthetic, in.focused, in.active[0], in.active[1],
        double(in.stick[0][0]), double(in.stick[0][1]), double(in.stick[1][0]), double(in.stick[1][1]),
        double(in.trigger[0]), double(in.trigger[1]), double(in.squeeze[0]), double(in.squeeze[1]),
        in.trigger_active[0], in.trigger_active[1], in.squeeze_active[0], in.squeeze_active[1], in.buttons[0],
        in.buttons[1], in.buttons_active[0], in.buttons_active[1], mod_controller_source_present(0));
}

void debug_cmd_openxr_hands(int id, const char*) {
    PsxOpenXrHands h{};
    // The struct carries its own size, which has to be filled in before the call because the
    // callee receives only the pointer.
    h.size = sizeof h;
    if (!psx_openxr_hands(&h)) return debug_server_send_error(id, "hand snapshot unavailable");
    // The reply is built whole in a 4096-byte buffer and sent once. Its content is bounded: one
    // head and four poses of seven numbers each, so the buffer does not grow with the input.
    DumpText t(4096);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
          "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],"
          "\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[",
          id, (unsigned long long)h.sequence, h.synthetic, h.focused, h.origin_valid,
          (unsigned long long)h.predicted_time, h.age_ms, h.origin_position_m[0], h.origin_position_m[1],
          h.origin_position_m[2], h.origin_orientation_xyzw[0], h.origin_orientation_xyzw[1],
          h.origin_orientation_xyzw[2], h.origin_orientation_xyzw[3]);
    // The result nests as [[pose,pose],[pose,pose]]: the outer index is the hand, the inner one
    // the pose kind. Each level writes its own separator before all but its first element.
    for (int hand = 0; hand < 2; ++hand) {
        t.add("%s[", hand ? "," : "");
        for (int k = 0; k < 2; ++k) {
            const PsxOpenXrHandPose& p = h.pose[hand][k];
            t.add("%s{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],"
                  "\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}",
                  k ? "," : "", p.active, p.flags, double(p.position_m[0]), double(p.position_m[1]),
                  double(p.position_m[2]), double(p.orientation_xyzw[0]), double(p.orientation_xyzw[1]),
                  double(p.orientation_xyzw[2]), double(p.orientation_xyzw[3]));
        }
        t.add("]");
    }
    t.add("]}");
    t.send();
}

// Joins three sources in one reply: the running statistics, the state of the published pair and
// the list of capture records. The list is formatted first into its own buffer, because its length
// varies and an overflow must be found before a part of the reply is sent.
void debug_cmd_stereo_stats(int id, const char*) {
    StereoStats s{};
    render_stereo_get_stats(&s);
    StereoDiag d{};
    gr_stereo_diag(&d);
    // Static, like the text buffer below, so that the large arrays stay off the stack. The price
    // is that all calls share them: two calls running at once would overwrite each other's
    // records.
    static StereoCaptureRecord records[100];
    const int n = gr_stereo_records(records, 100);
    static char captures[32768];
    size_t len = 0;
    captures[len++] = '[';
    for (int i = 0; i < n; ++i) {
        const StereoCaptureRecord& r = records[i];
        const int w = std::snprintf(captures + len, sizeof captures - len,
                                    "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,"
                                    "\"left_eye\":0,\"right_eye\":1,\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
                                    i ? "," : "", (unsigned long long)r.pair_id, (unsigned long long)r.guest_cycle,
                                    r.width, r.height, r.view_offset[0][0], r.view_offset[0][1],
                                    r.view_offset[0][2], r.view_offset[1][0], r.view_offset[1][1],
                                    r.view_offset[1][2]);
        // `snprintf` returns the length it wanted, so a cut record shows here as too long. The 2
        // keeps room for the closing bracket and the terminator. With 68 bytes left, a record of
        // 66 is accepted and fills the buffer to its last byte; one of 67 is refused.
        if (w < 0 || size_t(w) + 2 > sizeof captures - len)
            return debug_server_send_error(id, "capture metadata response overflow");
        len += size_t(w);
    }
    captures[len++] = ']';
    captures[len] = '\0';
    char failure[256], reason[256];
    json_escape_string(failure, sizeof failure, s.last_failure ? s.last_failure : "");
    json_escape_string(reason, sizeof reason, s.last_failed_reason ? s.last_failed_reason : "");
    using ull = unsigned long long;
    // Sized for the longest possible capture list plus 4096 bytes for the fixed fields, since the
    // list is copied into this text at the end.
    DumpText t(sizeof captures + 4096);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    // The eye hashes are sent as quoted 16-digit hex because many JSON readers hold numbers as
    // doubles, which are exact only up to 2^53. "status" comes from a separate call and not from
    // the statistics struct.
    t.add("{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
          "\"status\":%u,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_cycles\":[%llu,%llu],"
          "\"eye_hashes\":[\"%016llx\",\"%016llx\"],\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,"
          "\"last_failure\":\"%s\",\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,\"last_failed_reason\":\"%s\","
          "\"retained_pair_id\":%llu,\"shedding\":%d,\"shed_streak\":%llu,\"shed_streak_ms\":%u,"
          "\"shed_streak_max\":%llu,\"stale_frames\":%llu,\"budget_resets\":%llu,\"budget_ms\":%.3f,"
          "\"budget_source\":%u,\"checkpoint_saves\":%llu,\"checkpoint_reuses\":%llu,\"checkpoint_ram_bytes\":%llu,"
          "\"last_pair_age_ms\":%llu,\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,",
          id, ull(s.attempts), ull(s.pairs), ull(s.refused), ull(s.failed), ull(s.shed),
          unsigned(psx_mod_render_stereo_status()), ull(s.last_pair_id), ull(s.last_guest_cycle),
          ull(s.eye_cycles[0]), ull(s.eye_cycles[1]), ull(s.eye_hashes[0]), ull(s.eye_hashes[1]),
          s.eye_view[0][0], s.eye_view[0][1], s.eye_view[0][2], s.eye_view[1][0], s.eye_view[1][1],
          s.eye_view[1][2], s.last_eye, failure, ull(s.last_failed_attempt), s.last_failed_eye, reason,
          ull(s.retained_pair_id), s.shedding, ull(s.shed_streak), s.shed_streak_ms, ull(s.shed_streak_max),
          ull(s.stale_frames), ull(s.budget_resets), s.budget_ms, s.budget_source, ull(s.checkpoint_saves),
          ull(s.checkpoint_reuses), ull(s.checkpoint_ram_bytes), ull(s.last_pair_age_ms), s.last_pair_ms,
          s.avg_pair_ms);
    // These fields come from the second source, so their "pair_id" may differ from "last_pair_id"
    // above. The capture list is inserted as finished JSON and must not be escaped again.
    t.add("\"published\":{\"valid\":%u,\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,"
          "\"staged_mask\":%u,\"mode\":%u,\"presents\":%llu},\"captures\":%s}",
          unsigned(d.valid), ull(d.pair_id), ull(d.guest_cycle), unsigned(d.width), unsigned(d.height),
          unsigned(d.staged_mask), unsigned(d.mode), ull(d.presents),
          captures);
    t.send();
}

// Checks the request completely before it arms anything, so a refused request leaves the dump
// state as it was. The positive reply confirms that the dump is armed for "count" pairs, not that
// files have been written.
void debug_cmd_stereo_dump(int id, const char* line) {
    char path[400];
    // An empty path is refused together with a missing one, before the path check sees it.
    if (!json_get_str(line, "path", path) || !path[0]) return debug_server_send_error(id, "missing path");
    const int count = json_get_int(line, "count", 1);
    // Both ends are allowed: 1 and 100 pass, 0 and 101 are refused rather than clamped.
    if (count < 1 || count > 100) return debug_server_send_error(id, "count must be 1..100");
    // The path comes from the client, so this check has to stand before the call that hands it to
    // the dump code.
    if (!debug_path_allowed(path)) return debug_server_send_error(id, "path refused");
    gr_stereo_dump_arm(path, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}
