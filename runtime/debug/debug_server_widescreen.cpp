// debug_server_widescreen.cpp — commands that inspect and steer the widescreen engine while the
// game runs: the culling margin, native-wide presentation and its projection correction, HUD and
// background tagging, backdrop stretching and its debug match window, the geometry path's far
// threshold, dome expansion and display aspect, the census dump, the aspect-cone sites and the
// sibling title's background-layer refill fix. Setters change the engine's state directly; the
// change shows from the next primitive or frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/devices/gte.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "runtime/gpu/widescreen/ws_bg2d.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_diag.h"
#include "runtime/gpu/widescreen/ws_native_wide.h"
#include "runtime/gpu/widescreen/ws_tags.h"
#include "runtime/gpu/widescreen/ws_ui_group.h"

namespace {

// An argument absent from the request, for the setters whose every value is meaningful.
constexpr int kAbsent = -123456789;

// Writes one complete JSON object from the start of `out`, replacing what was there. The reference
// to an array of 256 lets sizeof give the real size. At their widest, five 20-digit and two
// 10-digit numbers plus 100 characters of fixed text make 220 characters, so the object fits.
void append_tag_stats(char (&out)[256], const WsTagStats& s) {
    std::snprintf(out, sizeof out,
                  "{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
                  "\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                  (unsigned long long)s.tag_calls, (unsigned long long)s.tag_rejected, (unsigned long long)s.hit,
                  (unsigned long long)s.stale, (unsigned long long)s.guard_mismatch, s.last_tag_frame,
                  s.last_hit_frame);
}

// {"id":N,"ok":true, + the engine's JSON keys + }, in a heap buffer of `capacity` bytes.
template <typename Writer>
void send_engine_json(int id, size_t capacity, Writer write) {
    char* buf = static_cast<char*>(std::malloc(capacity));
    if (!buf) return debug_server_send_error(id, "alloc failed");
    int n = std::snprintf(buf, capacity, "{\"id\":%d,\"ok\":true,", id);
    // The room handed to the writer is 4 bytes short of what remains, which leaves space for the
    // closing brace and the terminator.
    const int body = write(buf + n, int(capacity) - n - 4);
    // A writer may return a length beyond its room, as snprintf does, so the advance is capped at
    // room - 1. With id 7 the prefix takes 18 characters; at capacity 65536 the room is 65514, a
    // body reported as 70000 counts as 65513, and the brace lands at index 65531, inside the
    // buffer.
    if (body > 0) n += body < int(capacity) - n - 4 ? body : int(capacity) - n - 5;
    buf[n++] = '}';
    buf[n] = '\0';
    debug_server_send_line(buf);
    std::free(buf);
}

// Names the value of g_ws_bd_margin for the reply. -2 has to be tested before the general negative
// case: -2 gives "adaptive", while -1 and -3 give "whole-row" and 8 gives "widen-cols".
const char* margin_mode(int m) {
    if (m == 0) return "off";
    if (m == -2) return "adaptive";
    return m < 0 ? "whole-row" : "widen-cols";
}

}  // namespace

void debug_cmd_ws_margin(int id, const char* line) {
    // The default lies just below the accepted range, so a missing value fails the same test as
    // one that is too low, and -1 stays free to mean "clear".
    const int value = json_get_int(line, "value", -2);
    if (value < -1) return debug_server_send_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(value);
    // Read after the override is set, so the margins in the reply are the engine's own figures at
    // that point and not an echo of the request.
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    const int active = d.mode != 0 && !d.native_43;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,"
                          "\"active\":%d}",
                          id, value, d.x_margin, d.activation_margin, active);
}

void debug_cmd_ws_hud_mode(int id, const char* line) {
    // Absent and negative read alike and are refused, so this command cannot be used as a plain
    // query.
    const int on = json_get_int(line, "tag_rects", -1);
    if (on < 0) return debug_server_send_error(id, "missing tag_rects (0|1)");
    gpu_ws_set_nw_hud_tag_rects(on);
    // The setter receives the number as given, while the reply reduces it to 0 or 1: tag_rects 5
    // is answered as 1.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, on ? 1 : 0);
}

void debug_cmd_ws_tag_stats(int id, const char*) {
    // Two calls fill the four records, tags by kind and then tags by role. They share one layout,
    // so a single formatter turns them into objects that are spliced unquoted into the reply.
    WsTagStats hud{}, background{}, hud_roles{}, world_roles{};
    gpu_ws_get_tag_stats(&hud, &background);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    char a[256], b[256], c[256], d[256];
    append_tag_stats(a, hud);
    append_tag_stats(b, background);
    append_tag_stats(c, hud_roles);
    append_tag_stats(d, world_roles);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"hud\":%s,\"background\":%s,\"hud_roles\":%s,"
                          "\"world_roles\":%s}",
                          id, (unsigned long long)s_frame_count, a, b, c, d);
}

void debug_cmd_ws_aspect(int id, const char* line) {
    // Both parts are required. The -1 defaults make a missing one fail the positive test, which
    // also keeps a zero denominator from reaching the geometry code.
    const int num = json_get_int(line, "num", -1), den = json_get_int(line, "den", -1);
    if (num <= 0 || den <= 0) return debug_server_send_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void debug_cmd_ws_nw(int id, const char* line) {
    const DebugHostServices* host = debug_server_host_services();
    // Both entries are checked up front because the reply calls the getter even when the request
    // changes nothing.
    if (!host->set_native_wide || !host->get_native_wide) return debug_server_send_error(id, "no video host");
    const int on = json_get_int(line, "on", -1);
    const int correction = json_get_int(line, "projection_correction", -1);
    // The two settings are independent and optional: a request with neither only reads the state.
    // They are applied before the queries below, so the reply describes the state after the
    // change.
    if (on >= 0) host->set_native_wide(on);
    if (correction >= 0) psx_mod_set_native_wide_projection_correction(correction);
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    uint64_t vertices = 0;
    // One call yields both figures: the correction setting as its result and the vertex count
    // through the pointer.
    const int corrected = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
                          "\"projection_correction\":%d,\"projection_vertices\":%llu,\"nclip_rescues\":%llu,"
                          "\"oversize_triangles\":%llu}",
                          id, host->get_native_wide(), d.mode, d.nw_extra, corrected, (unsigned long long)vertices,
                          (unsigned long long)gpu_ws_native_wide_nclip_rescues(),
                          (unsigned long long)gr_counter(GPU_COUNTER_WIDE_TRIANGLE_RECOVERIES));
}

void debug_cmd_ws_backdrop_ring(int id, const char*) {
    // The lambda only adapts the engine's writer to the helper, which supplies the id, the ok flag
    // and the closing brace. 64 KiB is the limit for the whole line, not for the ring's part
    // alone.
    send_engine_json(id, 65536, [](char* out, int room) { return psx_ws_backdrop_ring_json(out, room); });
}

void debug_cmd_ws_ui_groups(int id, const char*) {
    // Same path as the backdrop ring with eight times the buffer, 512 KiB. This writer takes its
    // room as a 64-bit number, hence the cast.
    send_engine_json(id, 524288, [](char* out, int room) { return psx_ws_ui_groups_json(out, uint64_t(room)); });
}

void debug_cmd_ws_backdrop_margin(int id, const char* line) {
    // Negative margins select modes, so -1 cannot stand for "not given" here. {"m":-2} switches to
    // adaptive; a request without m leaves the margin alone and reports it.
    const int m = json_get_int(line, "m", kAbsent);
    if (m != kAbsent) g_ws_bd_margin = m;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, int(g_ws_bd_margin),
                          margin_mode(g_ws_bd_margin));
}

void debug_cmd_ws_backdrop_stretch(int id, const char* line) {
    // Absent arguments are passed on as -1. The switches are then read back from the renderer, so
    // the reply shows what it holds, not what was asked for.
    gr_set_backdrop_stretch(json_get_int(line, "on", -1), json_get_int(line, "pct", -1), json_get_int(line, "thresh", -1),
                            json_get_int(line, "mode", -1));
    GlBackdropStretchSwitches s{};
    gr_backdrop_stretch(&s);
    GlBackdropStretchFigures f{};
    gr_backdrop_stretch_figures(&f);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{"
                          "\"applied\":%d,\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,"
                          "\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                          id, s.on, s.pct, s.phase_thresh, s.phase_mode, f.applied, f.prims, f.cur, f.base, f.width,
                          f.offset, f.backdrop_lo, f.backdrop_hi, g_bdg_src_lo, g_bdg_src_hi);
}

void debug_cmd_ws_dbg_stretch(int id, const char* line) {
    const int mode = json_get_int(line, "mode", -1), pct = json_get_int(line, "pct", -1);
    // A mode of 0 or more is stored and also turns backdrop stretching on with phase mode 1.
    // Without one, both switches are passed as -1, and the phase threshold is passed as -1 either
    // way.
    if (mode >= 0) g_dbg_mode = mode;
    gr_set_backdrop_stretch(mode >= 0 ? 1 : -1, pct, -1, mode >= 0 ? 1 : -1);
    GlBackdropStretchSwitches s{};
    gr_backdrop_stretch(&s);
    // Taken before the window bounds below change, so "applied" belongs to the window that was in
    // force when the request arrived.
    GlBackdropStretchFigures f{};
    gr_backdrop_stretch_figures(&f);
    uint32_t v = 0;
    // The segment bits are dropped, so 0x80100000 and 0x00100000 set the same bound. A bound
    // missing from the request keeps its earlier value, which lets a caller move one end at a
    // time.
    if (dump_arg_hex<40>(line, "lo", &v)) g_dbg_lo = v & 0x1FFFFFFFu;
    if (dump_arg_hex<40>(line, "hi", &v)) g_dbg_hi = v & 0x1FFFFFFFu;
    if (dump_arg_hex<40>(line, "clut", &v)) g_dbg_clut = v & 0xFFFFu;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                          "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                          id, int(g_dbg_mode), s.on, s.pct, g_dbg_lo, g_dbg_hi,
                          g_dbg_clut, int(g_dbg_match_n), int(g_dbg_match_tagged),
                          f.applied);
}

void debug_cmd_ws_far_threshold(int id, const char* line) {
    // Zero and negative thresholds are passed on like others, so only the sentinel means "query
    // without changing".
    const int t = json_get_int(line, "t", kAbsent);
    if (t != kAbsent) gte_ws_set_far_threshold(t);
    int mn = 0, mx = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,"
                          "\"sz_far\":%u}",
                          id, gte_ws_get_far_threshold(), mn, mx, unsigned(n), unsigned(far));
}

void debug_cmd_ws_dome(int id, const char* line) {
    // The defaults make a bare request switch dome expansion on at 16:9. It is a setter in any
    // case and cannot be used to read the current state.
    const int on = json_get_int(line, "on", 1), num = json_get_int(line, "num", 16), den = json_get_int(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on ? 1 : 0, num, den);
}

void debug_cmd_ws_dome_probe(int id, const char* line) {
    const int on = json_get_int(line, "on", -1), thr = json_get_int(line, "thr", -1);
    // The probe is touched only when "on" is given; a threshold sent alone is ignored, and the
    // command then just dumps the counts.
    if (on >= 0) gte_dome_probe(on, thr);
    constexpr int kSlots = 48;
    int ra[kSlots], hits[kSlots], depth[kSlots];
    int n = gte_dome_probe_dump(ra, hits, depth, kSlots);
    // The result is forced into 0..48, so the sort and the print below stay inside the three
    // arrays whatever the probe returns.
    if (n < 0) n = 0;
    if (n > kSlots) n = kSlots;
    // Highest count first; an entry moves ahead only past smaller counts, so ties keep their order.
    for (int i = 1; i < n; ++i) {
        // Insertion sort over three parallel arrays, which must move together so that an address
        // keeps its count and depth. Counts 3, 9, 9 become 9, 3, 9 and then 9, 9, 3, with the
        // first 9 still ahead of the second.
        const int r = ra[i], h = hits[i], z = depth[i];
        int j = i;
        for (; j > 0 && hits[j - 1] < h; --j) {
            ra[j] = ra[j - 1];
            hits[j] = hits[j - 1];
            depth[j] = depth[j - 1];
        }
        ra[j] = r;
        hits[j] = h;
        depth[j] = z;
    }
    char text[4096];
    int len = std::snprintf(text, sizeof text, "{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    // An entry takes at most 56 characters, so one begun at length 4015 ends by 4071 and still
    // leaves room for the closing "]}" in 4096 bytes.
    for (int i = 0; i < n && len < 4016; ++i)
        len += std::snprintf(text + len, sizeof text - size_t(len), "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}",
                             i ? "," : "", uint32_t(ra[i]), unsigned(hits[i]), depth[i]);
    std::snprintf(text + len, sizeof text - size_t(len), "]}");
    debug_server_send_line(text);
}

void debug_cmd_ws_census(int id, const char* line) {
    char action[16] = "";
    json_get_str(line, "action", action);
    if (!std::strcmp(action, "on") || !std::strcmp(action, "off")) {
        // The second letter tells the two accepted words apart: 'n' in "on", 'f' in "off". Any
        // other action, or none, falls through to the dump.
        const int on = action[1] == 'n';
        gpu_ws_census_set(on);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                                     (unsigned long long)gpu_ws_census_seq());
    }
    const int start = json_get_int(line, "start", -1), end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) return debug_server_send_error(id, "missing start/end (or action on|off)");
    char out[256] = "psx_census.csv";
    json_get_str(line, "out", out);
    // The check covers the default name as well and comes before the dump, which opens the file.
    if (!debug_path_allowed(out)) return debug_server_send_error(id, "path refused");
    // A negative result means the file could not be opened; 0 rows is a successful dump of an
    // empty range.
    const int rows = gpu_ws_census_dump(uint32_t(start), uint32_t(end), out);
    if (rows < 0) return debug_server_send_error(id, "census dump: cannot open file");
    // Twice the path's size: 255 characters that each need a backslash take 510 and a terminator.
    char escaped[512];
    json_escape_string(escaped, sizeof escaped, out);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows, escaped,
                          (unsigned long long)gpu_ws_census_seq());
}

void debug_cmd_ws_aspect_cone_site(int id, const char* line) {
    uint32_t address = 0;
    if (!dump_arg_hex(line, "address", &address)) return debug_server_send_error(id, "missing address");
    // Word 0 holds the site's address, and words 2 to 17 hold eight 64-bit counters. The copy
    // below reads them as such without relying on the word array's alignment.
    uint32_t rec[18] = {};
    if (!gpu_ws_get_aspect_cone_site_debug(address & 0x1FFFFFFFu, rec))
        return debug_server_send_error(id, "aspect-cone site not configured");
    uint64_t c[8];
    std::memcpy(c, rec + 2, sizeof c);
    // The lookup uses the physical address and the reply puts the 0x80000000 bit back, so a site
    // asked for as 0x00012340 is answered as 0x80012340.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                          "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                          "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                          id, rec[0] | 0x80000000u, (unsigned long long)c[0], (unsigned long long)c[1],
                          (unsigned long long)c[2], (unsigned long long)c[3], (unsigned long long)c[4],
                          (unsigned long long)c[5], (unsigned long long)c[6], (unsigned long long)c[7]);
}

void debug_cmd_tolq_freshfix(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) gpu_ws_tolq_set_freshfix(on);
    // Without validation the reply carries total 0 and bad -1, so -1 tells "not run" from a run
    // that found 0 bad entries.
    int total = 0, bad = -1;
    if (json_get_int(line, "validate", 0) > 0) {
        bad = 0;
        total = gpu_ws_tolq_validate(&bad);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,"
                          "\"validate_bad\":%d}",
                          id, gpu_ws_tolq_freshfix_get(), long(gpu_ws_tolq_refill_cols()), total, bad);
}
