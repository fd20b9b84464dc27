// debug_server_devices.cpp — commands that report the state of the devices: GPU registers and
// VRAM words, the CD-ROM drive and the disc tray, the SPU, the root counters, the audio taps and
// the DMA controller. The controller port and the memory cards have their own file
// (debug_server_sio.cpp).
//
// All read only, except "disc_select" and "cd_reinsert", which operate the disc tray like the
// menu does, "cdrom_instant_rate", which sets the drive's instant-load rate, and the resets and
// clears of the recorders and the drive's rings. Long replies are built in one buffer and
// appended whole.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/core/frame_count.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/frame_rings.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/fntrace.h"
#include "runtime/devices/audio_trace.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_boot.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/mdec.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_recorder.h"
#include "runtime/gpu/widescreen/ws_present.h"
#include "runtime/gpu/widescreen/ws_split.h"
#include "runtime/ui/disc_tray.h"

namespace {

// Origin codes handed to psx_disc_tray_cycle with each tray operation started from this file.
// debug_cmd_disc_tray_log turns the stored code back into text, so keeping the two values apart
// lets the log tell a disc selection (3) from a reinsertion (4).
constexpr int kTrayOriginDebugSelect = 3, kTrayOriginDebugReinsert = 4;

// The peek rectangle's side: 1..128 words.
int peek_side(const char* line, const char* key, int fallback) { return dump_clamp(json_get_int(line, key, fallback), 1, 128); }

// Each word becomes exactly four lower-case digits with no separator, so 0x00AB followed by 0x1234
// reads "00ab1234". Clients split the string every four characters, which is why the leading zeros
// must stay.
void add_hex_words(DumpText& t, const uint16_t* words, int n) {
    for (int i = 0; i < n; ++i) t.add("%04x", words[i]);
}

// The widescreen engine's record as "gpu_state" shows it, from the engine's debug snapshot.
void widescreen_json(char* out, size_t size) {
    WsDebugInfo w{};
    gpu_ws_get_debug(&w);
    int num = 0, den = 0, mode = 0;
    // The call fills all three values, but only mode reaches the reply: any nonzero mode reads as
    // "configured":1.
    gpu_ws_configured(&num, &den, &mode);
    using ull = unsigned long long;
    // Keys and arguments are matched by position alone, so a key added in the middle of the text
    // needs its argument at the same place in the list. The 64-bit counters go through ull because
    // %llu expects unsigned long long. Several keys differ from the field behind them:
    // "bg2d_generations" prints bg2d_host_generation and "backdrop.full" prints bdx_canonical.
    std::snprintf(
        out, size,
        "{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
        "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,"
        "\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],\"bg2d_generations\":%u,"
        "\"cur_frame\":%u,\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,\"last_world3d_frame\":%u,"
        "\"ovh_prims\":%u,\"last_ovh_frame\":%u,\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,"
        "\"ot_rank\":%d,\"candidates\":%llu,\"transforms\":%llu},\"aspect_cone\":{\"calls\":%llu,"
        "\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,"
        "\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]},"
        "\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%d,\"max_widened\":%d},"
        "\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%u,\"short\":%u,\"x\":[%d,%d],"
        "\"reveal\":%d,\"canon_pct\":%u,\"left_pct\":%u,\"right_pct\":%u,\"last_short\":%u,"
        "\"evaluations\":%llu,\"short_frames\":%llu}}",
        mode != 0 ? 1 : 0, ws_native_wide_active(), w.game_mode, w.native_43, w.x_margin, w.activation_margin, w.xnum,
        w.xden, w.mode, w.nw_extra, w.view_enabled, w.view[0], w.view[1], w.view[2], w.view[3], w.view[4],
        w.bg2d_host_generation, unsigned(w.frame), w.last_tag_stamp, w.last_3d_stamp, w.gte_prev_verts,
        w.sust_world3d_stamp, w.ovh_prev, w.sust_ovh_stamp, w.auto_ui_squash, w.auto_ui_in_place, w.auto_ui_dense,
        w.ui_prepass_rank, ull(w.auto_ui_candidates), ull(w.auto_ui_transforms), ull(w.cone_calls),
        ull(w.cone_43_identity), ull(w.cone_vanilla_keep), ull(w.cone_visible_keep), ull(w.cone_guard_keep),
        ull(w.cone_hysteresis_keep), ull(w.cone_outside_reject), ull(w.cone_queue_reject), w.cone_queue_highwater[0],
        w.cone_queue_highwater[1], w.cone_queue_highwater[2], ull(w.angle_calls), ull(w.angle_43_identity),
        w.angle_max_vanilla, w.angle_max_widened, w.backdrop_sustained, w.bdx_frame, w.bdx_rects, w.bdx_canonical,
        w.bdx_hit, w.bdx_min_x, w.bdx_max_x, w.bdx_offset, w.bdx_coverage, w.bdx_left, w.bdx_right, w.bdx_last_hit,
        ull(w.bdx_evaluations), ull(w.bdx_hits));
}

}  // namespace

// ---- GPU -----------------------------------------------------------------------------------------

void debug_cmd_gpu_state(int id, const char*) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const uint32_t gpustat = gpu_read_gpustat();
    int32_t hx1 = 0, hx2 = 0, vy1 = 0, vy2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&hx1, &hx2, &vy1, &vy2, &hres1, &hres2);
    int32_t left = 0, top = 0, right = 0, bottom = 0, ox = 0, oy = 0;
    gpu_get_draw_area(&left, &top, &right, &bottom, &ox, &oy);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    // The widescreen part is formatted first into its own buffer because it is a complete JSON
    // object. The reply below inserts it with an unquoted %s, so "ws" reads as an object and not
    // as a string.
    char ws[1536];
    widescreen_json(ws, sizeof ws);
    // The colour depth is given twice from the one flag, as bits (24 or 15) and as 0 or 1.
    // "gp0_writes" comes from its own counter, gpu_get_gp0_count, and is not the sum of the five
    // classes printed after it.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
        "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%d,%d],\"v_display\":[%d,%d],\"hres1\":%d,"
        "\"hres2\":%d,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,"
        "\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%d,%d,%d,%d],\"draw_offset\":[%d,%d],"
        "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},\"ws\":%s}",
        id, d.display_x, d.display_y, d.width, d.height, d.screen_offset_y, d.depth24 ? 24 : 15, d.depth24 ? 1 : 0,
        d.disabled ? 1 : 0, hx1, hx2, vy1, vy2, hres1, hres2, gpustat, (unsigned long long)gpu_get_gp0_count(),
        (unsigned long long)nop, (unsigned long long)fill, (unsigned long long)draw, (unsigned long long)env,
        (unsigned long long)copy, left, top, right, bottom, ox, oy, split, left_age, right_age, ws);
}

// Builds a sparse map from opcode to count. An entry takes at most 18 characters (a comma, "0xFF"
// in quotes, a colon and ten digits), so 24 for each of the 256 opcodes leaves room to spare, and
// the extra 64 bytes hold the header and the closing braces.
void debug_cmd_gpu_opcodes(int id, const char*) {
    DumpText t(256 * 24 + 64);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    bool first = true;
    for (uint32_t op = 0; op < 256; ++op) {
        const uint32_t n = gpu_get_opcode_count(op);
        // Opcodes that were not counted are left out, so a client has to read a missing key as 0.
        // Because opcode 0 itself may be skipped, the comma depends on `first` and not on the loop
        // index.
        if (!n) continue;
        t.add("%s\"0x%02X\":%u", first ? "" : ",", op, n);
        first = false;
    }
    t.add("}}");
    t.send();
}

// The frame span starts at 0 and 0. The capacity and word limit are printed beside it, so a client
// can size its requests from this reply without knowing constants of the GPU code.
void debug_cmd_gpu_ring_stats(int id, const char*) {
    uint32_t oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,\"newest_frame\":%u}",
        id, (unsigned long long)gpu_gp0_ring_total(), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), oldest,
        newest);
}

// This GPU keeps no ring of GP0 packets, so a frame's dump is always empty; the reply keeps the
// shape a client reads.
void debug_cmd_gpu_frame_dump(int id, const char* line) {
    // -1 stands for an absent key, and the test below refuses explicit negative frames with the
    // same message.
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return debug_server_send_error(id, "missing frame");
    const int count = dump_clamp(json_get_int(line, "count", 8192), 1, 65536);
    DumpText t(size_t(count) * 400 + 256);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    // A negative result counts as no records, and the reply then shows the smaller of that number
    // and the requested count.
    const int records = std::max(gpu_gp0_ring_dump_frame(), 0);
    t.add("{\"id\":%d,\"ok\":true,\"frame\":%d,\"count\":%d,\"max_words\":%u,\"entries\":[]}", id, frame,
          std::min(records, count), gpu_gp0_ring_max_words());
    t.send();
}

void debug_cmd_gr_record_start(int id, const char* line) {
    char path[1024] = "";
    // An absent key and an empty string are both refused. A path longer than 1,023 characters
    // arrives already cut, and since the permission check and the recorder both receive this same
    // buffer, the path that was judged is also the path that gets opened.
    if (!json_get_str(line, "path", path) || !path[0]) return debug_server_send_error(id, "path required");
    if (!debug_path_allowed(path)) return debug_server_send_error(id, "path refused");
    // The recorder reports one failure for several causes, so the error text lists the conditions
    // a client should look at.
    if (!gr_record_start(path))
        return debug_server_send_error(id, "capture requires software rendering without wide surfaces and a new "
                                           "writable path");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_gr_record_stop(int id, const char*) {
    constexpr int kOps = 34;
    uint64_t counts[kOps];
    // The counters are copied before gr_record_stop runs, so the reply does not depend on what
    // closing the recording does to them. They are reported only when the stop succeeds.
    for (int k = 0; k < kOps; ++k) counts[k] = gr_record_count(k);
    if (!gr_record_stop()) return debug_server_send_error(id, "no recording open, or a write failed");
    char ops[2048];
    int used = 0;
    // A counter takes at most 21 characters (a comma and 20 digits), so 34 of them need no more
    // than 714 of the 2,048 bytes. Both bounds matter only if the number of counters grows.
    for (int k = 0; k < kOps && used < 2016; ++k) {
        const int n = std::snprintf(ops + used, sizeof ops - size_t(used), "%s%llu", k ? "," : "",
                                    (unsigned long long)counts[k]);
        // snprintf returns the length the text would have needed, so a sum that reaches the buffer
        // size means this number was cut. Leaving `used` unchanged makes the terminator below drop
        // the partial number, and the list still ends on a whole one.
        if (n <= 0 || used + n >= int(sizeof ops)) break;
        used += n;
    }
    ops[used] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ops\":[%s]}", id, ops);
}

// Only arms the capture and answers at once. The quads themselves are read with
// debug_cmd_get_quads in a later request, after the guest has had time to draw.
void debug_cmd_capture_quads(int id, const char*) {
    gpu_arm_shaded_quad_capture();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_get_quads(int id, const char*) {
    const GpuShadedQuadRecord* q = nullptr;
    // `q` points at records the GPU code owns: they are read here and not freed. A negative result
    // is treated as zero records.
    const int n = std::max(gpu_get_shaded_quad_capture(&q), 0);
    DumpText t(8192);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, n);
    // A quad is started only while at least 257 of the 8,192 bytes remain. The longest one takes
    // about 154 characters, so it and the closing brackets still fit. "count" was printed before
    // the loop and stays at the captured number even if the list ends earlier.
    for (int i = 0; i < n && q && t.size() < 7935; ++i)
        t.add("%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}", i ? "," : "",
              q[i].x[0], q[i].y[0], q[i].x[1], q[i].y[1], q[i].x[2], q[i].y[2], q[i].x[3], q[i].y[3],
              q[i].colour[0] & 0xFFFFFFu, q[i].colour[1] & 0xFFFFFFu, q[i].colour[2] & 0xFFFFFFu,
              q[i].colour[3] & 0xFFFFFFu);
    t.add("]}");
    t.send();
}

namespace {

// The newest `count` records of a ring numbered 0..total-1 as the reply's "entries" array; `emit`
// appends the record with number s (after `sep`), at most `per_record` characters of it.
template <typename Emit>
void send_ring_tail(int id, uint64_t total, int count, size_t per_record, Emit emit) {
    // With total 200 and count 64 the loop runs over 136..199, oldest first. With total 10 it runs
    // over 0..9, and with total 0 the array is empty. Callers must clamp `count` to the length of
    // their ring, or the lowest numbers would address slots that already hold newer records.
    const uint64_t n = std::min<uint64_t>(total, uint64_t(count));
    DumpText t(size_t(n) * per_record + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    // As long as `emit` keeps to per_record characters and the header stays under 128, this limit
    // is not reached before the last record. It stops the loop only if records turn out longer
    // than the caller stated.
    const size_t limit = size_t(n) * per_record + 128;  // room for the header beyond the records
    // `emit` gets the separator ready-made: empty for the first record shown, a comma afterwards.
    // The first number is usually not 0, so the number alone could not decide this.
    for (uint64_t s = total - n; s < total && t.size() < limit; ++s) emit(t, s, s == total - n ? "" : ",");
    t.add("]}");
    t.send();
}

}  // namespace

void debug_cmd_disp_ring(int id, const char* line) {
    send_ring_tail(id, g_disp_tail_seq, dump_clamp(json_get_int(line, "count", 64), 1, 128), 130,
                   [](DumpText& t, uint64_t s, const char* sep) {
                       // The ring has 128 slots and record s lies in slot s modulo 128, so record
                       // 300 is in slot 44. The clamp to 128 above and this mask belong together
                       // and must change together. The printed "seq" is the loop number, not a
                       // stored one.
                       const FnDispTail& r = g_disp_tail[s & 0x7F];
                       t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
                             sep, (unsigned long long)s, (unsigned long long)r.cycle, r.pc, r.ra, r.sp);
                   });
}

void debug_cmd_sp_ring(int id, const char* line) {
    send_ring_tail(id, g_spdom_seq, dump_clamp(json_get_int(line, "count", 64), 1, 512), 200,
                   [](DumpText& t, uint64_t s, const char* sep) {
                       // Same scheme with 512 slots, so the clamp and the mask again form a pair.
                       // Here "seq" is the number stored in the record, which lets a client notice
                       // a slot that holds something other than the expected record.
                       const FnSpDomRecord& r = g_spdom_ring[s & 0x1FF];
                       t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
                             "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                             sep, (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame, r.prev_sp, r.sp,
                             r.pc, r.ra, r.tcb);
                   });
}

void debug_cmd_gte_state(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr();
    // The GTE registers live in the attached CPU state, so without one there is nothing to show,
    // and the command fails instead of printing zeros.
    if (!cpu) return debug_server_send_error(id, "no cpu");
    // The 64 registers take at most 13 characters each (a comma, two quotes and ten characters of
    // hex), 832 in all, which leaves ample room for the keys around them.
    DumpText t(2048);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id, (unsigned long long)gte_get_exec_count());
    for (int i = 0; i < 32; ++i) t.add("%s\"0x%08X\"", i ? "," : "", cpu->gte_ctrl[i]);
    t.add("],\"gte_data\":[");
    for (int i = 0; i < 32; ++i) t.add("%s\"0x%08X\"", i ? "," : "", cpu->gte_data[i]);
    t.add("]}");
    t.send();
}

namespace {

// The GTE's ring dumps: a list of `count` × per_record characters from the GTE embedded in the
// reply's "entries" (or "frames") array between the header and the closing keys.
template <typename Fill>
void send_gte_dump(int id, int count, size_t per_record, size_t extra, Fill fill) {
    // Two buffers exist at once: `list`, which the GTE code fills with finished JSON entries, and
    // the reply that embeds it. `per_record` is therefore the caller's estimate of one entry's
    // text, and `extra` pays for the header and closing keys around the list.
    const size_t size = size_t(count) * per_record + 256;
    // Zero-filled memory makes the list an empty string from the start, so the %s in the callbacks
    // prints an empty array if the GTE writes nothing.
    char* list = static_cast<char*>(std::calloc(size, 1));
    if (!list) return debug_server_send_error(id, "oom");
    {
        // The inner block destroys the reply buffer before the list is freed. Failure is handled
        // in an else branch and not by an early return, because free(list) must run on both paths.
        DumpText t(size + extra);
        if (t.ok()) {
            // The size narrows to int for the GTE functions. The largest request, 4,096 entries of
            // 720 characters, gives 2,949,376 bytes and fits.
            fill(t, list, int(size));
            t.send();
        } else {
            debug_server_send_error(id, "oom");
        }
    }
    std::free(list);
}

}  // namespace

void debug_cmd_gte_ring_dump(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 64), 1, 4096);
    const int newest = json_get_int(line, "newest", 1);
    // The callback captures the handler's locals by reference, which holds because send_gte_dump
    // calls it before returning and does not keep it. The GTE writes into `list` first, since the
    // number it returns is printed ahead of the list.
    send_gte_dump(id, count, 720, 512, [&](DumpText& t, char* list, int size) {
        const int emitted = std::max(gte_rtp_ring_dump_json(list, size, count, newest), 0);
        t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
              (unsigned long long)gte_rtp_ring_total(), emitted, list);
    });
}

void debug_cmd_gte_intpl_dump(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 64), 1, 512);
    const int newest = json_get_int(line, "newest", 1);
    // A negative offset becomes 0 before use, and the value actually used is echoed in the reply
    // so that a client paging through the ring can check where it stands.
    const int offset = std::max(json_get_int(line, "offset", 0), 0);
    send_gte_dump(id, count, 420, 512, [&](DumpText& t, char* list, int size) {
        const int emitted = std::max(gte_intpl_ring_dump_json(list, size, count, newest, offset), 0);
        t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}", id,
              (unsigned long long)gte_intpl_ring_total(), emitted, offset, list);
    });
}

void debug_cmd_gte_frame_stats(int id, const char* line) {
    const int frames = dump_clamp(json_get_int(line, "frames", 120), 1, 512);
    // These entries are small per-frame counters, hence 96 characters each against 720 for a full
    // ring record. The array is called "frames" here, not "entries", and no running total is
    // reported.
    send_gte_dump(id, frames, 96, 384, [&](DumpText& t, char* list, int size) {
        const int emitted = std::max(gte_fstat_dump_json(list, size, frames), 0);
        t.add("{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, emitted, list);
    });
}

void debug_cmd_gte_latch_dump(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 64), 1, 256);
    send_gte_dump(id, count, 720, 384, [&](DumpText& t, char* list, int size) {
        // The latch list has no `newest` switch: the GTE function alone decides which `count`
        // entries it returns, and the reply carries "latch_total" instead of "total".
        const int emitted = std::max(gte_latch_dump_json(list, size, count), 0);
        t.add("{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
              (unsigned long long)gte_latch_total(), emitted, list);
    });
}

void debug_cmd_vram_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    const int w = peek_side(line, "w", 8), h = peek_side(line, "h", 1);
    // Four digits per word, so the largest rectangle of 128 by 128 words needs 65,536 characters
    // beside the header.
    DumpText t(size_t(w) * size_t(h) * 4 + 160);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"", id, x, y, w, h);
    // Rows are the outer loop, so the text runs row by row with no mark between rows. The word in
    // column c of row r starts at character (r * w + c) * 4: with w = 8, column 3 of row 1 starts
    // at 44.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const uint16_t v = gpu_vram_peek(uint32_t(x + c), uint32_t(y + r));
            add_hex_words(t, &v, 1);
        }
    t.add("\"}");
    t.send();
}

void debug_cmd_gl_fbo_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    const int w = peek_side(line, "w", 8), h = peek_side(line, "h", 1);
    // Static because 32 KiB is a lot for the stack. Sharing it between calls works because
    // commands run one at a time on the emulation thread.
    static uint16_t words[128 * 128];
    // The renderer refuses both an inactive GL pipeline and a rectangle outside its range, and the
    // error text covers the two together. Unlike in debug_cmd_vram_peek, the whole rectangle is
    // fetched by one call.
    if (!gr_vram_peek(x, y, w, h, words))
        return debug_server_send_error(id, "GL pipeline inactive or rect out of range");
    int32_t dirty = 0, pending[5] = {}, pack[5] = {};
    // Asked after the peek, so the dirty and pending values describe the state as the peek left
    // it, not the state before it.
    gr_coherence_diag(&dirty, pending, pack);
    DumpText t(size_t(w) * size_t(h) * 4 + 320);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
          "\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"",
          id, x, y, w, h, dirty, pending[0], pending[1], pending[2], pending[3], pending[4], pack[0], pack[1], pack[2],
          pack[3], pack[4]);
    // The words lie row after row without padding, so the rectangle can be written as one run of w
    // * h words, in the same layout as debug_cmd_vram_peek. Replies of the two commands for the
    // same rectangle can be compared as text.
    add_hex_words(t, words, w * h);
    t.add("\"}");
    t.send();
}

void debug_cmd_gl_vram_diff(int id, const char*) {
    uint32_t count = 0;
    GlVramDiffBox box{};
    int32_t xy[16] = {};
    uint32_t values[8] = {};
    // The result carries two facts: 0 or less means no comparison took place, and a positive r
    // means it did and returned r - 1 samples. A result of 4 thus gives three samples.
    const int r = gr_vram_diff(&count, &box, xy, values);
    if (r <= 0) return debug_server_send_error(id, "GL pipeline inactive");
    int32_t dirty = 0;
    // Only the dirty flag is wanted here, so the two array arguments are null.
    gr_coherence_diag(&dirty, nullptr, nullptr);
    char samples[512];
    int used = 0;
    samples[0] = '\0';
    // Capped at 8 because the arrays above hold eight coordinate pairs and eight values. A sample
    // needs at most 44 characters, so all eight fit in the 512 bytes.
    for (int i = 0; i < std::min(r - 1, 8); ++i) {
        // One value packs two 16-bit pixels. The low half is printed first and the high half
        // second, in the order that the key "samples_xy_fbo_cpu" announces: 0x12347FFF gives
        // "0x7FFF" and then "0x1234".
        const int n = std::snprintf(samples + used, sizeof samples - size_t(used), "%s[%d,%d,\"0x%04X\",\"0x%04X\"]",
                                    i ? "," : "", xy[i * 2], xy[i * 2 + 1], values[i] & 0xFFFFu, values[i] >> 16);
        // As in debug_cmd_gr_record_stop, a length reaching the buffer size marks a cut entry.
        // Unlike there, no terminator is written back at `used`, so the loop relies on the samples
        // fitting.
        if (n <= 0 || used + n >= int(sizeof samples)) break;
        used += n;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                          "\"samples_xy_fbo_cpu\":[%s]}",
                          id, count, box.x0, box.y0, box.x1, box.y1, dirty, samples);
}

// ---- CD-ROM and disc tray ----------------------------------------------------------------------

void debug_cmd_cdrom_state(int id, const char*) {
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    // The client's key names differ from the drive's fields in places: "sector_available" prints
    // data_available, "read_hold_cycles" prints irq_present_cycles_left, "int1_pended" prints
    // int1_held and "phase" prints pending_armed. "has_disc" is asked from the drive directly and
    // is not part of the snapshot.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
        "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,"
        "\"response_count\":%d,\"sector_available\":%u,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,"
        "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":%d,"
        "\"read_hold_events\":%u,\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,"
        "\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,\"ring_dropped\":%llu,"
        "\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],"
        "\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},"
        "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%d,\"mode\":\"0x%02X\",\"have_raw\":%u},"
        "\"i_stat\":\"0x%08X\"}",
        id, (unsigned long long)s.trace_seq, cdrom_has_disc(), s.index_reg, s.stat_reg, s.request_reg, s.irq_enable,
        s.irq_flag, s.mode_reg, s.param_count, s.response_read, s.response_count, unsigned(s.data_available),
        s.fifo_pos, s.fifo_size, s.reading, s.read_min, s.read_sec, s.read_sect, s.read_cmd, s.read_delay,
        s.irq_present_cycles_left, unsigned(s.dataready_held), (unsigned long long)s.int1_held,
        (unsigned long long)s.int1_lost, unsigned(s.dataready_held), (unsigned long long)s.accel_waits,
        (unsigned long long)s.accel_wait_cycles, (unsigned long long)s.ring_starved,
        (unsigned long long)s.ring_dropped, s.filter_file, s.filter_channel, s.cd_muted, s.seek_min, s.seek_sec,
        s.seek_sect, s.pending_cmd, s.pending_active, s.pending_cycles_left, s.pending_armed, s.last_sector_lba,
        s.last_sector_size, s.last_sector_frame, s.last_sector_mode, s.last_sector_have_raw, s.i_stat);
}

void debug_cmd_disc_tray_log(int id, const char*) {
    // Must equal the length of the tray's own log, because the slot below is computed as the
    // number modulo this value.
    constexpr uint64_t kLog = 32;
    const PsxDiscTrayEvent* events = nullptr;
    const uint64_t total = psx_disc_tray_log(&events);
    DumpText t(12 * 1024);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
    // `s` is the event number and `k` counts what has been written. The two are separate because
    // after 40 events the walk starts at 8, not 0, and the comma must still be left out before the
    // first entry. A null log gives an empty array.
    for (uint64_t s = dump_oldest(total, kLog), k = 0; events && s < total; ++s, ++k) {
        const PsxDiscTrayEvent& e = events[s % kLog];
        t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,\"from\":%d,\"to\":%d,"
              "\"result\":\"%s\",\"rewind_dropped\":%d}",
              k ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle,
              psx_disc_tray_origin_name(e.origin), e.requested, e.from, e.to, psx_disc_tray_result_name(e.result),
              e.rewind_dropped);
    }
    t.add("]}");
    t.send();
}

void debug_cmd_cd_reinsert(int id, const char*) {
    // Disc number 0 is passed where debug_cmd_disc_select passes a roster number counted from 1.
    // The tray answers 0 for success. On failure the reply is still a full one with "ok":false and
    // the disc state, without an "error" key.
    const int result = psx_disc_tray_cycle(0, kTrayOriginDebugReinsert);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id, result == 0 ? "true" : "false",
                          cdrom_has_disc() ? "true" : "false");
}

void debug_cmd_disc_select(int id, const char* line) {
    const int count = cdrom_disc_roster_count();
    // Checked before `n` is read, so without a roster even a plain listing is answered as an
    // error.
    if (count == 0) return debug_server_send_error(id, "no multi-disc roster registered");
    const int k = json_get_int(line, "n", 0);
    // With `n` absent or 0 the tray is not touched and the command only lists the roster. Any
    // other number operates the tray first. If that fails, the list is still sent, with "ok":false
    // and the disc selected at that moment.
    const bool ok = k == 0 || psx_disc_tray_cycle(k, kTrayOriginDebugSelect) == 0;
    DumpText t(32 * 1024);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, ok ? "true" : "false", count,
          cdrom_disc_selected());
    static char escaped[2048];
    // Roster numbers start at 1, the same numbers `n` accepts. Paths are escaped because their
    // backslashes and quotes would break the JSON string, and a null path shows as an empty string
    // so that the positions in the array still match the numbers.
    for (int d = 1; d <= count; ++d) {
        const char* path = cdrom_disc_roster_path(d);
        json_escape_string(escaped, sizeof escaped, path ? path : "");
        t.add("%s\"%s\"", d > 1 ? "," : "", escaped);
    }
    t.add("],\"has_disc\":%s,\"sectors\":%d,\"tracks\":%d}", cdrom_has_disc() ? "true" : "false",
          cdrom_mounted_sector_count(), cdrom_mounted_track_count());
    t.send();
}

// ---- SPU, timers, audio taps -------------------------------------------------------------------

void debug_cmd_spu_voices(int id, const char*) {
    SpuGlobalState g{};
    spu_get_global_state(&g);
    DumpText t(16 * 1024);
    // The audio commands name the key "err", whereas debug_server_send_error writes "error".
    // Clients depend on the difference, so the two forms should not be merged.
    if (!t.ok()) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"alloc\"}", id);
    t.add("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
          "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"noise_lfsr\":\"0x%04X\","
          "\"endx\":\"0x%06X\",\"active_mask\":\"0x%06X\",\"voices\":[",
          id, g.ctrl, g.main_l, g.main_r, g.kon, g.koff, g.pmon, g.non, g.eon, g.noise_lfsr, g.endx, g.active_mask);
    // One entry for each of the 24 hardware voices, active or not, so the array index equals the
    // voice number. The start and loop registers count units of eight bytes and are multiplied to
    // show byte addresses: 0x0200 prints as 0x01000. "cur_addr" and "repeat_addr" are printed
    // unscaled.
    for (uint32_t v = 0; v < 24; ++v) {
        SpuVoiceState s{};
        spu_get_voice_state(v, &s);
        t.add("%s{\"v\":%u,\"active\":%d,\"vol_l\":%u,\"vol_r\":%u,\"pitch\":\"0x%04X\",\"start\":\"0x%05X\","
              "\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\","
              "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%u,\"phase\":\"0x%04X\","
              "\"env\":\"0x%04X\",\"env_phase\":%u,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
              v ? "," : "", v, s.active, s.vol_l, s.vol_r, s.pitch, uint32_t(s.start) * 8, uint32_t(s.loop) * 8,
              s.adsr_lo, s.adsr_hi, s.cur_addr, s.repeat_addr, s.flags, s.sample_idx, s.phase, s.env, s.env_phase,
              s.cur_vol_l, s.cur_vol_r);
    }
    t.add("]}");
    t.send();
}

void debug_cmd_spu_ram(int id, const char* line) {
    constexpr int64_t kSpuRam = 524288;
    // Held in 64 bits so that the comparison and subtraction against the RAM size below are signed
    // and cannot wrap.
    int64_t addr = json_get_int(line, "addr", 0);
    if (addr < 0) addr = 0;
    const int len = dump_clamp(json_get_int(line, "len", 16), 1, 4096);
    static uint8_t bytes[4096];
    // The read is cut at the end of the 512 KiB: address 524,280 with length 16 yields 8 bytes. An
    // address at or beyond the end skips the call altogether, since the remaining length would be
    // zero or negative, and the reply then has "len":0 and an empty string.
    const uint32_t n = addr >= kSpuRam ? 0 : spu_ram_peek(uint32_t(addr), bytes, uint32_t(len < kSpuRam - addr ? len : kSpuRam - addr));
    DumpText t(size_t(n) * 2 + 128);
    if (!t.ok()) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"alloc\"}", id);
    // Shows the address after clamping and the number of bytes really read, not what the client
    // asked for.
    t.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05llX\",\"len\":%u,\"hex\":\"", id, (unsigned long long)addr, n);
    for (uint32_t i = 0; i < n; ++i) t.add("%02X", bytes[i]);
    t.add("\"}");
    t.send();
}

void debug_cmd_timers_state(int id, const char*) {
    // The arrays are not preset, so timers_get_snapshot has to fill the entries of all three
    // channels before the loop prints them.
    uint16_t counts[3], targets[3];
    uint32_t modes[3], toggles[3], remainders[3];
    timers_get_snapshot(counts, modes, targets, toggles, remainders);
    DumpText t(1024);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"timers\":[", id);
    // Only the low 13 bits of the mode are shown, so anything the timer code may keep above them
    // does not reach the client.
    for (int c = 0; c < 3; ++c)
        t.add("%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%u,\"frac\":%u}", c ? "," : "",
              c, counts[c], modes[c] & 0x1FFF, targets[c], toggles[c], remainders[c]);
    t.add("]}");
    t.send();
}

void debug_cmd_audio_wav(int id, const char* line) {
    char path[1024];
    if (!json_get_str(line, "path", path) || !path[0])
        return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"missing path\"}", id);
    // Checked before the dump runs, so a refused path creates no file.
    if (!debug_path_allowed(path)) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"path refused\"}", id);
    const int tap = json_get_int(line, "tap", 0);
    uint64_t start_u = 0, count_u = 0;
    // An absent start becomes -1 and an absent count becomes 0. Both numbers are read as unsigned
    // 64-bit values, so one above the signed maximum turns negative in the cast. For count that is
    // folded back to 0 in the call below.
    const int64_t start = dump_arg_number(line, "start", &start_u) ? int64_t(start_u) : -1;
    const int64_t count = dump_arg_number(line, "count", &count_u) ? int64_t(count_u) : 0;
    // A negative tap is answered here without calling the dump, because as an unsigned number it
    // would become a huge index. Any negative result is a failure, while 0 frames still counts as
    // success.
    const int64_t frames = tap < 0 ? -1 : audio_trace_dump_wav(uint32_t(tap), path, start, count < 0 ? 0 : count);
    if (frames < 0)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}", id);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                          (long long)frames, audio_trace_tap_rate(uint32_t(tap)),
                          (unsigned long long)audio_trace_tap_total(uint32_t(tap)));
}

namespace {

const char* audio_event_name(unsigned kind) {
    static const char* const names[] = {"?",   "REG",       "RENDER",  "SKIP",    "UNDERRUN",  "MUTE",
                                        "UNMUTE", "CD_PUSH", "DMA",    "XA_ZERO", "SINK_DROP"};
    // The table has 11 names for kinds 0 to 10. A new kind needs both its name at the matching
    // position and a higher bound here; until then it prints as "?".
    return kind <= 10 ? names[kind] : "?";
}

const char* spu_event_name(unsigned kind) {
    static const char* const names[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    // Same rule with six names, for kinds 0 to 5.
    return kind <= 5 ? names[kind] : "?";
}

void send_alloc_err(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"alloc\"}", id); }

// Room for `count` copied events and their reply text; false after answering the "alloc" error.
template <typename E> bool alloc_event_copy(int id, std::vector<E>& ev, int count, const DumpText& t) {
    // resize reports lack of memory by throwing, while DumpText reports it through ok(). Catching
    // the exception here turns both into the same error reply and keeps it from leaving the
    // command handler.
    try {
        ev.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        send_alloc_err(id);
        return false;
    }
    // Reached only when the vector was allocated, so a request gets one error reply even if both
    // allocations failed. The caller just returns on false.
    if (!t.ok()) send_alloc_err(id);
    return t.ok();
}

}  // namespace

void debug_cmd_audio_stats(int id, const char*) {
    AudioTraceStats st{};
    audio_trace_get_stats(&st);
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, drops = 0;
    int legacy = 0, host_rate = 0, active = 0;
    // The services pointer itself is never null, but this member may be. Without a host the "out"
    // object then shows "active":0, zeros for the numbers and the mode "bridge-pull", because
    // `legacy` keeps its 0.
    if (const auto stats = debug_server_host_services()->audio_out_stats)
        active = stats(&fill, &target, &underruns, &drops, &correction, &legacy, &host_rate);
    DumpText t(2048);
    if (!t.ok()) return send_alloc_err(id);
    t.add("{\"id\":%d,\"ok\":true,\"taps\":{", id);
    // The names stand for tap numbers 0 to 2 and index the statistics arrays, so their order must
    // follow the numbering of the audio trace.
    static const char* const taps[] = {"spu_out", "cd_in", "host"};
    for (int k = 0; k < 3; ++k)
        t.add("%s\"%s\":{\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}", k ? "," : "",
              taps[k], (unsigned long long)st.frames[k], (unsigned long long)st.nonzero[k],
              (unsigned long long)st.audible[k], st.peak[k], audio_trace_tap_rate(uint32_t(k)));
    // "underruns" appears twice with different sources: the outer one is counted by the audio
    // trace, and the one inside "out" comes from the host's audio output. The closing "spu_out"
    // object describes the SPU's output queue, unlike the tap of the same name above.
    t.add("},\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%d,\"queue_lowater\":%d,"
          "\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,\"out\":{\"active\":%d,\"mode\":\"%s\","
          "\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,\"overflow_drops\":%llu,"
          "\"correction\":%.5f},\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
          (unsigned long long)st.pump_calls, (unsigned long long)st.pump_skips, (unsigned long long)st.underruns,
          st.queue_hiwater, st.queue_lowater, (unsigned long long)st.mutes, (unsigned long long)st.unmutes,
          (unsigned long long)st.events_total, active, legacy ? "legacy-push" : "bridge-pull", host_rate, fill, target,
          (unsigned long long)underruns, (unsigned long long)drops, correction, spu_output_available(),
          (unsigned long long)spu_output_overflow_drops());
    t.send();
}

void debug_cmd_audio_events(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, 8192);
    std::vector<AudioTraceEvent> ev;
    // The text buffer is reserved for the requested count before the events are fetched: 8,192
    // events at 192 characters come to about 1.5 MB.
    DumpText t(size_t(count) * 192 + 256);
    if (!alloc_event_copy(id, ev, count, t)) return;
    // The trace may hold fewer events than requested. Only the first n elements were filled, so
    // the loop must stop at n and not at the size of the vector.
    const uint32_t n = audio_trace_events_get(ev.data(), uint32_t(count));
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
          (unsigned long long)audio_trace_events_total(), n);
    for (uint32_t i = 0; i < n; ++i)
        t.add("%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}", i ? "," : "",
              (unsigned long long)ev[i].seq, (unsigned long long)ev[i].sample_clock, ev[i].frame,
              audio_event_name(ev[i].kind), ev[i].a, ev[i].b);
    t.add("]}");
    t.send();
}

void debug_cmd_spu_events(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, 4096);
    std::vector<SpuEvent> ev;
    DumpText t(size_t(count) * 256 + 256);
    if (!alloc_event_copy(id, ev, count, t)) return;
    const uint32_t n = spu_event_get(ev.data(), uint32_t(count));
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, (unsigned long long)spu_event_total(), n);
    // The envelope settings are stored as one 32-bit value and split here, low half first:
    // 0x5FC080FF gives "adsr_lo" 0x80FF and "adsr_hi" 0x5FC0. The key "addr" prints the event's
    // general `value` field.
    for (uint32_t i = 0; i < n; ++i)
        t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%u,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
              "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
              i ? "," : "", (unsigned long long)ev[i].seq, ev[i].frame, spu_event_name(ev[i].kind), ev[i].voice,
              ev[i].pitch, ev[i].value, ev[i].adsr & 0xFFFFu, ev[i].adsr >> 16, ev[i].vol_l, ev[i].vol_r);
    t.add("]}");
    t.send();
}

void debug_cmd_spu_status(int id, const char*) {
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalState g{};
    spu_get_global_state(&g);
    PsxInterruptStats q{};
    interrupts_get_stats(&q);
    // Joins three sources: the SPU's counters, its register view and the interrupt code's counts
    // of sample queries, checks and pumps. The masks hold each number to its printed width: 24
    // bits for the voice masks, 20 bits for addresses and 12 bits for the capture position.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%u,"
        "\"cd_r\":%u,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"render_blocks\":%llu,"
        "\"sample_queries\":%llu,\"sample_checks\":%llu,\"sample_pumps\":%llu,\"last_peak\":%u,\"peak\":%u,"
        "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
        "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
        "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
        "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
        "\"sweep_main\":%u}",
        id, d.ctrl & 0xFFFFu, d.active_mask & 0xFFFFFFu, d.main_l_half, d.main_r_half, d.cd_l, d.cd_r, d.key_on_count,
        (unsigned long long)d.render_frames, (unsigned long long)d.nonzero_frames,
        (unsigned long long)g_spu_render_blocks, (unsigned long long)q.spu_queries,
        (unsigned long long)q.spu_services, (unsigned long long)q.spu_pump_calls, d.last_peak, d.peak,
        d.cd_frame_count, (unsigned long long)d.cd_push_frames, (unsigned long long)d.cd_overflow_frames,
        (unsigned long long)d.cd_underflow_frames, g.pmon & 0xFFFFFFu, g.non & 0xFFFFFFu, g.eon & 0xFFFFFFu,
        g.endx & 0xFFFFFFu, g.irq_flag, g.irq_addr & 0xFFFFFu, g.reverb_write_enable, g.reverb_start & 0xFFFFFu,
        g.rev_cur & 0xFFFFFu, g.capture_pos & 0xFFFu, g.noise_lfsr, g.sweep_l_mask & 0xFFFFFFu,
        g.sweep_r_mask & 0xFFFFFFu, g.main_sweep_bits);
}

void debug_cmd_mdec_trace(int id, const char* line) {
    // Must match the length of the MDEC's event ring, since the oldest number still available is
    // derived from it.
    constexpr uint64_t kRing = 4096;
    const uint64_t total = mdec_debug_get_event_total();
    const uint64_t oldest = dump_oldest(total, kRing);
    // Without arguments the window is the last 256 events. With total 10,000 it is 9,744 up to but
    // not including 10,000, and the oldest event that can still be read is 5,904.
    uint64_t lo = total >= 256 ? total - 256 : 0, hi = total;
    // The readers write only when the key is present, so the defaults set above survive an absent
    // argument.
    dump_arg_number(line, "seq_lo", &lo);
    if (dump_arg_number(line, "seq_hi", &hi) && hi > total) hi = total;
    // A start that has already been overwritten moves up to the oldest event, so asking for 0 in
    // the example above begins at 5,904. The adjusted bounds are printed in the reply so that the
    // client can see the shift.
    if (lo < oldest) lo = oldest;
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, int(kRing));
    std::vector<MdecTraceEntry> ev;
    try {
        ev.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return debug_server_send_error(id, "oom");
    }
    // An empty or reversed window skips the copy and gives an empty array, not an error. This also
    // covers a `seq_lo` beyond the newest event.
    const uint32_t n = hi > lo ? mdec_debug_copy_events(lo, hi, ev.data(), uint32_t(count)) : 0;
    // Sized after the copy from the events actually found, so a small window does not reserve the
    // text of a large count.
    DumpText t(size_t(n) * 384 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
          (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)lo, (unsigned long long)hi);
    for (uint32_t i = 0; i < n; ++i) {
        const MdecTraceEntry& e = ev[i];
        t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\",\"input_count\":%u,"
              "\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,\"blocks\":%u,"
              "\"stop_reason\":%u,\"underruns\":%u}",
              i ? "," : "", (unsigned long long)e.sequence, e.frame, mdec_trace_kind_name(e.kind), e.value, e.command,
              e.input_count, e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks,
              e.stop_reason, e.underruns);
    }
    t.add("],\"emitted\":%u}", n);
    t.send();
}

// Movie state. This runtime has no movie-skip configuration, so its keys read empty and 0.
void debug_cmd_fmv_state(int id, const char*) {
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    PsxInterruptDeliveryDiag d{};
    psx_interrupt_delivery_diag(&d);
    // Collects counters from the MDEC, the drive, the interrupt code and the controller port.
    // "cd_dataready_fires" counts on the drive's side and "cd_irq_delivered" on the interrupt
    // side, so comparing them shows data-ready events that did not lead to a delivery.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"config_path\":\"\",\"auto_skip_fmv\":0,\"fmv_skip_no_xa_hold\":0,"
                          "\"fmv_skip_total_table\":\"0x00000000\",\"fmv_skip_movie_id\":\"0x00000000\","
                          "\"mdec_decode_count\":%llu,\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,"
                          "\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,"
                          "\"pad1\":\"0x%04X\"}",
                          id, (unsigned long long)mdec_get_decode_count(), m.decode_macroblocks, m.dma_out_words,
                          cdrom_xa_stream_active(), (unsigned long long)cdrom_get_dataready_fires(),
                          (unsigned long long)d.cdrom_deliveries, sio_get_pad_buttons() & 0xFFFFu);
}

void debug_cmd_spu_events_reset(int id, const char*) {
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_mdec_trace_clear(int id, const char*) {
    mdec_debug_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_fmv_chroma(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    // Without `on`, or with a negative value, the command only reports. The reply reads the option
    // back from the renderer, so it shows the stored setting and not the argument.
    if (on >= 0) gr_set_option(GPU_OPTION_FMV_CHROMA_SMOOTHING, on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id,
                          gr_option(GPU_OPTION_FMV_CHROMA_SMOOTHING, 0),
                          (unsigned long long)gr_counter(GPU_COUNTER_FMV_CHROMA_FRAMES));
}

// The pacing of VBlank. This interrupt code counts raises and deliveries only; the poll-loop
// shortcut and the drawing-offset census do not exist here and read 0.
void debug_cmd_vblank_rate(int id, const char*) {
    PsxInterruptStats st{};
    interrupts_get_stats(&st);
    PsxInterruptDeliveryDiag d{};
    psx_interrupt_delivery_diag(&d);
    // Raises and deliveries come from two different records of the interrupt code, and the gap
    // between them tells how many VBlanks were raised without being delivered. The cycle and line
    // numbers are the values in force now; the last key shows whether the video standard has
    // changed since an earlier reply.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":0,"
                          "\"doff_min\":0,\"doff_max\":0,\"doff_cnt\":0,\"video_standard\":\"%s\",\"vblank_cycles\":%u,"
                          "\"hblank_cycles\":%u,\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
                          id, (unsigned long long)st.vblank_raises, (unsigned long long)d.vblank_deliveries,
                          psx_video_timing_is_pal() ? "PAL" : "NTSC", g_psx_vblank_cycles, g_psx_hblank_cycles,
                          g_psx_lines_per_frame, psx_video_timing_generation());
}

void debug_cmd_cycles_to_next_event(int id, const char*) {
    // Copied once so that the four device queries and the printed mask all refer to the same
    // value. cycles_to_next_event takes no mask and is printed beside the single devices' answers
    // for comparison.
    const uint32_t mask = i_mask;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
                          "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                          id, i_stat, mask, cycles_to_next_event(), timers_cycles_to_irq(mask), cdrom_cycles_to_irq(mask),
                          dma_cycles_to_irq(mask), sio_cycles_to_irq(mask));
}

void debug_cmd_turbo_audio_sink(int id, const char* line) {
    const DebugHostServices* host = debug_server_host_services();
    const int n = json_get_int(line, "n", -1);
    // Only 0 and 1 change the switch; an absent or different value leaves it alone and turns the
    // command into a query. The write goes straight through the host's pointer, and the reply
    // reads it afterwards. Members the host did not set read as 0.
    if ((n == 0 || n == 1) && host->turbo_audio_sink_enabled) *host->turbo_audio_sink_enabled = n;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}", id,
                          host->turbo_audio_sink_enabled ? *host->turbo_audio_sink_enabled : 0,
                          host->turbo_audio_sink_active ? *host->turbo_audio_sink_active : 0,
                          (unsigned long long)(host->turbo_audio_sink_frames ? *host->turbo_audio_sink_frames : 0));
}

// ---- DMA -----------------------------------------------------------------------------------------

void debug_cmd_dma_state(int id, const char*) {
    DmaDebugState s{};
    dma_debug_get_state(&s);
    DmaGpuOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    DumpText t(4096);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, s.dpcr, s.dicr);
    // A channel takes at most about 143 characters, and one is started only while 193 of the 4,096
    // bytes remain, so a started entry is written whole. The same bound protects the list of
    // cancelled walks below.
    for (int c = 0; c < 7 && t.size() <= 3903; ++c) {
        const DmaDebugChannel& ch = s.channels[c];
        t.add("%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
              "\"remaining_words\":%u,\"cycles_accum\":%u}",
              c ? "," : "", c, ch.madr, ch.bcr, ch.chcr, ch.busy, ch.remaining, ch.cycles);
    }
    // Key names again differ from fields: "starts" prints walks, "starts_dropped" prints
    // retriggers, "words" prints steps and "reads_in_walk" prints chcr_polls. The cancel count
    // appears under two keys because the second tells a client how many entries the cancel ring
    // has seen.
    t.add("],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,\"nodes_last\":%u,"
          "\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,\"cycles_max\":%llu,\"active\":%u},"
          "\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%llu,"
          "\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
          (unsigned long long)ot.walks, (unsigned long long)ot.retriggers, (unsigned long long)ot.completions,
          (unsigned long long)ot.cancels, ot.last_nodes, ot.max_nodes, ot.last_steps, ot.max_steps,
          (unsigned long long)ot.last_cycles, (unsigned long long)ot.max_cycles, unsigned(ot.active),
          (unsigned long long)ot.chcr_reads, (unsigned long long)ot.chcr_polls, (unsigned long long)ot.cancels,
          ot.initiator_pc);
    const uint64_t shown = ot.cancels < 8 ? ot.cancels : 8;
    for (uint64_t k = 0; k < shown && t.size() <= 3903; ++k) {
        // cancel_index is the slot that will be written next, so the oldest entry shown lies
        // `shown` slots before it. After 11 cancels the index is 3 and the walk visits slots 3 to
        // 7 and then 0 to 2. After 3 cancels it visits 0, 1 and 2. Adding 8 keeps the sum from
        // dropping below zero.
        const DmaGpuOtCancel& c = ot.cancel_ring[(ot.cancel_index + 8 - shown + k) % 8];
        t.add("%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
              k ? "," : "", c.store_pc, c.chcr, c.nodes, c.steps, c.cycles, c.polls);
    }
    t.add("]}");
    t.send();
}

void debug_cmd_dma_cdrom_history(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, int(kDmaCdromHistoryEntries));
    const int64_t lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    // Chooses where the walk starts, not its direction: entries are printed oldest first either
    // way.
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const DmaCdromHistoryEntry* ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = dump_oldest(total, kDmaCdromHistoryEntries);
    // By default the walk starts at the oldest record and goes on until `count` entries have
    // matched. With `newest` it starts `count` records before the end. The frame filter then thins
    // out just those, so a filtered request can return fewer entries although older matches exist.
    const uint64_t first = !newest ? oldest : uint64_t(count) >= total ? 0 : std::max(total - uint64_t(count), oldest);
    // One record is budgeted at 1,152 characters. The limit lies exactly that far below the buffer
    // size, so a record is started only when its full budget is left.
    const size_t size = size_t(count) * 1152 + 256, limit = size - 896 - 256;
    DumpText t(size);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)oldest);
    int emitted = 0;
    for (uint64_t s = first; ring && s < total && emitted < count && t.size() < limit; ++s) {
        const DmaCdromHistoryEntry& e = ring[s % kDmaCdromHistoryEntries];
        // The number stored in the slot must equal the expected one. This skips slots that were
        // cleared or not filled with that record. Frames are widened to 64 bits because a
        // comparison with an unsigned frame would turn the "no bound" value -1 into a huge number.
        if (e.sequence != s || (lo >= 0 && int64_t(e.frame_start) < lo) || (hi >= 0 && int64_t(e.frame_start) > hi))
            continue;
        t.add("%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
              "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
              "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
              "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%u,\"sector_read_pos_start\":%u,"
              "\"sector_read_pos_end\":%u,\"mode\":\"0x%02X\",\"sector_available_start\":%u,"
              "\"sector_available_end\":%u,\"completed\":%u,\"first_words\":[",
              emitted ? "," : "", (unsigned long long)e.sequence, e.frame_start, e.frame_end, e.address_start,
              e.address_end, e.words_requested, e.words_moved, e.bcr, e.chcr, e.dpcr, e.dicr_start, e.dicr_end,
              e.istat_start, e.istat_end, e.function, e.store_pc, int32_t(e.sector_lba), e.fifo_size,
              e.fifo_pos_start, e.fifo_pos_end, e.sector_mode, e.fifo_data_start, e.fifo_data_end, e.completed);
        // At most 16 words are printed whatever count the record holds. They appear as eight
        // digits without the 0x prefix that the other values carry.
        for (unsigned i = 0; i < e.first_count && i < 16; ++i) t.add("%s\"%08X\"", i ? "," : "", e.first_words[i]);
        t.add("],\"last_words\":[");
        for (unsigned i = 0; i < e.last_count && i < 16; ++i) t.add("%s\"%08X\"", i ? "," : "", e.last_words[i]);
        t.add("]}");
        ++emitted;
    }
    // Written after the array because the number is known only once the filter has run.
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

void debug_cmd_dma_hold_stats(int id, const char*) {
    uint64_t hold[8] = {}, native[7] = {}, nodes = 0, words = 0;
    const DmaGpuHoldRecord* ring = nullptr;
    // Returns the totals and the ring together. Only the totals are used here;
    // debug_cmd_dma_hold_ring prints the ring from the same call.
    dma_debug_get_gpu_hold(hold, &ring);
    dma_debug_host_draw(&nodes, &words);
    dma_debug_get_gpu_native(native);
    const auto u = [](uint64_t v) { return (unsigned long long)v; };
    // The positions in the two arrays are the contract with the DMA code: hold[0] is the number of
    // holds, followed by cycles, host time, words and steps, and then the three values for holds
    // inside an exception. "frame" is added so that two replies can be turned into rates per
    // frame.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,\"words\":%llu,"
        "\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,\"exc_host_us\":%llu,\"host_draw_nodes\":%llu,"
        "\"host_draw_words\":%llu,\"native_lists\":%llu,\"native_nodes\":%llu,\"native_words\":%llu,"
        "\"native_direct_words\":%llu,\"native_observed_words\":%llu,\"native_service_requests\":%llu,"
        "\"native_fallbacks\":%llu}",
        id, u(s_frame_count), u(hold[0]), u(hold[1]), u(hold[2]), u(hold[3]), u(hold[4]), u(hold[5]), u(hold[6]),
        u(hold[7]), u(nodes), u(words), u(native[0]), u(native[1]), u(native[2]), u(native[3]), u(native[4]),
        u(native[5]), u(native[6]));
}

void debug_cmd_dma_hold_ring(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, int(kDmaHoldRecords));
    const int64_t lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    uint64_t hold[8] = {};
    const DmaGpuHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(hold, &ring);
    const uint64_t total = hold[0];
    // Limited three ways: by the request, by what has been recorded so far and by the length of
    // the ring. The frame filter works inside these newest n records and does not reach further
    // back to make up the count.
    const uint64_t n = std::min<uint64_t>({uint64_t(count), total, kDmaHoldRecords});
    // A record is budgeted at 260 characters and the limit lies that far below the buffer size.
    // For n = 0 the subtraction wraps to a huge number, but n is 0 only when nothing has been
    // recorded, and then the loop does not run.
    const size_t size = size_t(n) * 260 + 256, limit = size_t(n) * 260 - 4;
    DumpText t(size);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    int emitted = 0;
    for (uint64_t s = total - n; ring && s < total && t.size() < limit; ++s) {
        const DmaGpuHoldRecord& e = ring[s % kDmaHoldRecords];
        if ((lo >= 0 && int64_t(e.frame) < lo) || (hi >= 0 && int64_t(e.frame) > hi)) continue;
        // Here "words" prints the field `steps` and "steps" prints the field `iterations`, so a
        // client's names must not be used to look up the fields.
        t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,\"host_us\":%u,"
              "\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
              emitted ? "," : "", (unsigned long long)e.sequence, (unsigned long long)e.start_cycle, e.frame, e.cycles,
              e.steps, e.iterations, e.micros, e.store_pc, e.madr, e.in_exception, e.still_active);
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

void debug_cmd_cd_read_log(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 256);
    const int64_t lo = json_get_int(line, "lba_lo", -1), hi = json_get_int(line, "lba_hi", -1);
    const int max_entries = json_get_int(line, "max_entries", 65536);
    const uint32_t total = cd_dma_log_get_total();
    // "count" in the reply is this window size, taken before the filter, and can therefore be
    // larger than the number of entries in the array.
    uint32_t n = std::min<uint32_t>(total, kCdDmaLogEntries);
    if (uint32_t(tail) <= n) n = uint32_t(tail);  // unsigned: a negative tail keeps n
    // Reserves text for the smaller of the window and max_entries, with a negative max_entries
    // taken as 0. An entry needs at most 58 characters, so 64 each is enough.
    DumpText t(size_t(std::min<int64_t>(n, std::max(max_entries, 0))) * 64 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id, total, n);
    int written = 0;
    for (uint32_t i = total - n; i < total && written < max_entries; ++i) {
        uint32_t lba = 0, dest = 0, size = 0;
        cd_dma_log_get_entry(i, &lba, &dest, &size);
        const int32_t l = int32_t(lba);
        // An LBA of -1 is dropped whatever the bounds are. Skipped entries do not count towards
        // max_entries, so the loop goes on looking through the window until that many have been
        // written.
        if (l == -1 || (lo >= 0 && l < lo) || (hi >= 0 && l > hi)) continue;
        t.add("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", written ? "," : "", l, dest, size);
        ++written;
    }
    t.add("]}");
    t.send();
}

// ---- CD-ROM read-outs and load acceleration ----------------------------------------------------

void debug_cmd_cdrom_sector_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    // The upper bound equals the size of the buffer below, so the copy cannot be asked for more
    // than the buffer holds.
    const int len = dump_clamp(json_get_int(line, "len", 128), 1, 2340);
    static uint8_t bytes[2340];
    CdromLastSectorInfo info{};
    // The buffer is static and still holds bytes of earlier requests. Only the n bytes reported as
    // copied may be printed, and n also replaces the requested length in the reply.
    const uint32_t n = cdrom_debug_copy_last_sector(uint32_t(offset), uint32_t(len), bytes, &info);
    DumpText t(size_t(n) * 2 + 512);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"current\":{\"available\":%u,\"read_pos\":%d,\"size\":%d},"
          "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%d,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%u,"
          "\"hex\":\"",
          id, info.data_available, info.fifo_pos, info.fifo_size, info.lba, info.size, info.frame, info.mode,
          info.have_raw, offset, n);
    for (uint32_t i = 0; i < n; ++i) t.add("%02x", bytes[i]);
    t.add("\"}");
    t.send();
}

namespace {

// The frame filter of the drive's traces: a bound below 0 is no bound.
bool in_frames(uint32_t frame, int64_t lo, int64_t hi) {
    // Both bounds are inclusive and independent: lo = 100 with hi = -1 accepts frame 100 and
    // everything later. The frame is widened to a signed 64-bit number so that the comparison
    // stays signed.
    return (lo < 0 || int64_t(frame) >= lo) && (hi < 0 || int64_t(frame) <= hi);
}

}  // namespace

void debug_cmd_cdrom_command_history(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 128), 1, int(kCdromHistoryRecords));
    const int64_t lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const CdromCommandRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = dump_oldest(total, kCdromHistoryRecords);
    // The limit lies one full record budget, 800 characters, below the buffer size, so the last
    // record started still has its whole budget.
    const size_t size = size_t(count) * 800 + 256, limit = size - 544 - 256;
    DumpText t(size);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)oldest);
    int emitted = 0;
    // Walks from the newest command back to the oldest, so the reply is in reverse order. `s`
    // stays one above the record's number, because an unsigned counter could not pass below 0 to
    // end the loop: with total 5 it takes the values 5 to 1 and reads records 4 to 0. Filtered
    // records do not use up `count`.
    for (uint64_t s = total; ring && s > oldest && emitted < count && t.size() < limit; --s) {
        const CdromCommandRecord& e = ring[(s - 1) % kCdromHistoryRecords];
        if (e.seq != s - 1 || !in_frames(e.frame, lo, hi)) continue;
        t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
              "\"params\":[",
              emitted ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame,
              e.kind == 'C' ? "exec" : e.kind == 'Q' ? "queued" : "unknown", e.cmd, e.param_count);
        // The list stops at 16 parameters, while "param_count" above shows the stored number
        // unchanged. The response list below has the same cap.
        for (unsigned i = 0; i < e.param_count && i < 16; ++i) t.add("%s\"0x%02X\"", i ? "," : "", e.params[i]);
        t.add("],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
              "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
              "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
              "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":[",
              e.stat_reg, e.request_reg, e.irq_enable, e.irq_flag, e.mode_reg, e.seek_min, e.seek_sec, e.seek_sect,
              e.read_min, e.read_sec, e.read_sect, e.read_cmd, e.reading, e.pending_cmd, e.pending_armed,
              e.queued_cmd, e.queued_busy, e.func, e.store_pc, e.i_stat);
        for (unsigned i = 0; i < e.response_count && i < 16; ++i) t.add("%s\"0x%02X\"", i ? "," : "", e.response[i]);
        t.add("]}");
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

void debug_cmd_cdrom_trace_dump(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, int(kCdromTraceRecords));
    const int64_t lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const CdromTraceRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = dump_oldest(total, kCdromTraceRecords);
    // The window is fixed before filtering: the newest `count` records, oldest first. A frame
    // filter therefore only removes entries from it, unlike in debug_cmd_cdrom_command_history,
    // which searches the whole ring until it has enough matches.
    const uint64_t first = uint64_t(count) >= total ? 0 : std::max(total - uint64_t(count), oldest);
    const size_t size = size_t(count) * 640 + 256, limit = size - 384 - 256;
    DumpText t(size);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)oldest);
    int emitted = 0;
    for (uint64_t s = first; ring && s < total && t.size() < limit; ++s) {
        const CdromTraceRecord& e = ring[s % kCdromTraceRecords];
        if (e.seq != s || !in_frames(e.frame, lo, hi)) continue;
        // The kind is a character code placed directly inside a JSON string. Control codes, bytes
        // from 0x7F up, the quote and the backslash would break the text, so they print as "?".
        const char kind = e.kind >= 0x20 && e.kind < 0x7F && e.kind != '"' && e.kind != '\\' ? char(e.kind) : '?';
        t.add("%s{\"seq\":%llu,\"kind\":\"%c\",\"addr\":%d,\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
              "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\","
              "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
              "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,"
              "\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
              "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
              emitted ? "," : "", (unsigned long long)e.seq, kind, e.a, uint32_t(e.value), e.extra, e.func,
              e.store_pc, e.frame, e.i_stat, e.index_reg, e.stat_reg, e.request_reg, e.irq_enable, e.irq_flag,
              e.mode_reg, e.param_count, e.response_read, e.response_count, e.data_available, e.fifo_pos,
              e.fifo_size, e.pending_cmd, e.pending_active, e.pending_cycles_left, e.reading, e.read_cmd,
              e.read_delay);
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

void debug_cmd_cdrom_timing_dump(int id, const char* line) {
    const int tail = dump_clamp(json_get_int(line, "tail", 1024), 1, int(kCdromTimingRecords));
    const int64_t lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    DumpText t(size_t(tail) * 240 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    bool first = true;
    for (uint64_t s = total > uint64_t(tail) ? total - uint64_t(tail) : 0; s < total; ++s) {
        CdromTimingRecord r{};
        // Records are fetched by number as copies instead of through a ring pointer. A refused
        // number is simply skipped, so the reply may hold fewer entries than `tail`.
        if (!cdrom_timing_record(s, &r)) continue;
        // With a lower bound the record must reach it, and an upper bound applies in both branches
        // when given. lba_lo = 150 alone keeps 150 and everything above; with neither bound
        // nothing is skipped.
        if (lba_lo >= 0 ? (r.lba < lba_lo || (lba_hi >= 0 && r.lba > lba_hi)) : (lba_hi >= 0 && r.lba > lba_hi))
            continue;
        // The last six keys unpack the flags from bit 0 upwards: data, dma, pended, lost,
        // irq_armed and intc_seen. A value of 0x13 has bits 0, 1 and 4 set, so data, dma and
        // irq_armed read 1 and the others 0.
        t.add("%s{\"seq\":%llu,\"lba\":%d,\"frame\":%d,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,"
              "\"data\":%d,\"dma\":%d,\"pended\":%d,\"lost\":%d,\"irq_armed\":%d,\"intc_seen\":%d}",
              first ? "" : ",", (unsigned long long)r.seq, r.lba, r.frame, (unsigned long long)r.scheduled,
              (unsigned long long)r.actual, (unsigned long long)r.int1_posted, (unsigned long long)r.int1_raised,
              r.flags & 1, (r.flags >> 1) & 1, (r.flags >> 2) & 1, (r.flags >> 3) & 1, (r.flags >> 4) & 1,
              (r.flags >> 5) & 1);
        first = false;
    }
    t.add("]}");
    t.send();
}

// Nothing counts sector-buffer overwrites apart from the drive's trace ("overwrite" events), so the
// counters stay 0.
void debug_cmd_cd_overwrite(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
                          "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}",
                          id);
}

void debug_cmd_turbo_loads(int id, const char* line) {
    const DebugHostServices* host = debug_server_host_services();
    const int n = json_get_int(line, "n", -1);
    // The same pattern as in debug_cmd_turbo_audio_sink: 0 and 1 are stored, and anything else
    // only queries. The pointer is tested because a host may leave the switch unset, and the reply
    // then shows 0.
    if ((n == 0 || n == 1) && host->turbo_loads_enabled) *host->turbo_loads_enabled = n;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,"
                          "\"turbo_frames\":%llu}",
                          id, host->turbo_loads_enabled ? *host->turbo_loads_enabled : 0, cdrom_load_in_progress(),
                          fntrace_is_game_started(),
                          (unsigned long long)(host->turbo_loads_frames ? *host->turbo_loads_frames : 0));
}

void debug_cmd_warm_cd_route(int id, const char* line) {
    const int enable = json_get_int(line, "enable", -1);
    if (enable == 0 || enable == 1) cdrom_warm_route_set_enabled(enable);
    char stats[512] = "";
    // The text is a run of keys without enclosing braces, so it can continue the reply's own
    // object. The comma before it is written only when there is text; otherwise the reply would
    // end in a stray comma.
    cdrom_warm_route_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, stats[0] ? "," : "", stats);
}

void debug_cmd_load_transitions(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 128), 1, 512);
    const DebugHostServices* host = debug_server_host_services();
    // Without a host function the total is 0, so the loop does not run and the list is empty.
    const uint64_t total = host->load_transition_total ? host->load_transition_total() : 0;
    DumpText t(size_t(count) * 128 + 128);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, (unsigned long long)total);
    bool first = true;
    for (uint64_t s = total > uint64_t(count) ? total - uint64_t(count) : 0; s < total; ++s) {
        LoadTransitionRecord r{};
        // The reading function is a separate member that may be unset while the total is not,
        // hence its own test. Records it refuses leave a gap in "seq", which is the loop number
        // here.
        if (!host->load_transition_get || !host->load_transition_get(s, &r)) continue;
        t.add("%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
              first ? "" : ",", (unsigned long long)s, r.frame, r.ticks_ms, r.read_active, r.loading, r.turbo,
              r.data_reads);
        first = false;
    }
    t.add("]}");
    t.send();
}

void debug_cmd_cdrom_sector_history(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 64), 1, int(kCdromHistoryRecords));
    uint32_t lba_filter = 0;
    const bool filtered = dump_arg_hex(line, "lba", &lba_filter);  // decimal and hex LBAs alike
    const CdromSectorRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = dump_oldest(total, kCdromHistoryRecords);
    // 760 characters cover the keys and the sector preview, whose 128 bytes alone take 256
    // characters in hex. The limit keeps one such budget free.
    const size_t size = size_t(count) * 760 + 256, limit = size - 504 - 256;
    DumpText t(size);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)oldest);
    int emitted = 0;
    // Newest first, with the same offset by one as in debug_cmd_cdrom_command_history. The LBA
    // filter does not use up `count`, so asking for one LBA with count 1 finds its most recent
    // read still in the ring.
    for (uint64_t s = total; ring && s > oldest && emitted < count && t.size() < limit; --s) {
        const CdromSectorRecord& e = ring[(s - 1) % kCdromHistoryRecords];
        if (e.seq != s - 1 || (filtered && uint32_t(e.lba) != lba_filter)) continue;
        t.add("%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
              "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
              "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
              "\"bytes_len\":%u,\"hex\":\"",
              emitted ? "," : "", (unsigned long long)e.seq, e.lba, e.length, e.frame, e.mode_reg, e.have_raw,
              e.header_mode, e.file, e.channel, e.submode, e.coding, e.to_ring, e.xa_consumed, e.realtime_audio,
              unsigned(e.preview_len));
        // The preview ends at 128 bytes even if the stored length were greater, while "bytes_len"
        // shows that length as it is.
        for (uint32_t i = 0; i < e.preview_len && i < 128; ++i) t.add("%02x", e.preview[i]);
        t.add("\"}");
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

void debug_cmd_cdrom_sector_history_clear(int id, const char*) {
    cdrom_debug_clear_sector_history();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_cdrom_command_history_clear(int id, const char*) {
    cdrom_debug_clear_command_history();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_cdrom_trace_clear(int id, const char*) {
    cdrom_debug_clear_trace();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_cdrom_timing(int id, const char* line) {
    // The reset comes before the statistics are read, so the reply to a reset shows the counters
    // as they are after it. Only the value 1 resets.
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    static char stats[2048];
    // The buffer is static and would otherwise still hold the previous reply's text, which the
    // test for an empty fragment below would take for new statistics.
    stats[0] = '\0';
    cdrom_timing_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, stats[0] ? "," : "", stats);
}

void debug_cmd_cdrom_bursts(int id, const char* line) {
    // The clamp uses the same constant as the array's size, so the drive cannot be asked for more
    // bursts than the array holds.
    const int count = dump_clamp(json_get_int(line, "count", 32), 1, int(kCdromBurstRecords));
    static CdromBurst bursts[kCdromBurstRecords];
    const int n = cdrom_get_bursts(bursts, count);
    DumpText t(size_t(n > 0 ? n : 0) * 160 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id, cdrom_get_burst_total(),
          cdrom_get_instant_rate());
    for (int i = 0; i < n; ++i) {
        const CdromBurst& b = bursts[i];
        // Both end frames belong to the burst, so a burst from frame 10 to frame 12 counts as 3
        // frames. The duration in milliseconds is the plain difference of the two time stamps.
        t.add("%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,"
              "\"divisor\":%u}",
              i ? "," : "", b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
              (unsigned long long)(b.last_tick_ms - b.first_tick_ms), b.sectors, b.rate, b.divisor);
    }
    t.add("]}");
    t.send();
}

void debug_cmd_cdrom_instant_rate(int id, const char* line) {
    const int rate = json_get_int(line, "n", 0);
    if (rate > 0) cdrom_set_instant_rate(rate);  // the drive clamps to 1..4096 sectors a frame
    // The rate is read back from the drive, so the reply shows the value in force and not the one
    // requested. With `n` absent, 0 or negative, nothing is changed.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}", id, cdrom_get_instant_rate());
}

// ---- MDEC and the DMA trace --------------------------------------------------------------------

void debug_cmd_mdec_state(int id, const char*) {
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    // "trace_total" is the number of events the MDEC trace has seen. A client can note it, let the
    // guest run and then pass it as "seq_lo" to debug_cmd_mdec_trace to get just the events since.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
        "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
        "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
        "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
        "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
        id, m.command, m.expected_halfwords, m.input_count, m.output_size, m.output_pos, m.output_depth,
        m.output_signed, m.output_bit15, m.busy, m.input_full, m.enable_dma_in, m.enable_dma_out, m.last_status,
        m.decode_macroblocks, m.decode_blocks, m.decode_stop_reason, m.decode_input_pos, m.decode_input_end,
        m.dma_in_words, m.dma_out_words, m.dma_read_underflows, (unsigned long long)mdec_debug_get_event_total());
}

void debug_cmd_dma_trace_dump(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, int(kDmaTraceRecords));
    const DmaTraceRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = dump_oldest(total, kDmaTraceRecords);
    // A record has a budget of 512 characters and is started only when that much is left. For
    // count 1 the limit is 256, which the header alone does not reach, so the single record is
    // still written.
    const size_t size = size_t(count) * 512 + 256, limit = size - 512;
    DumpText t(size);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)oldest);
    // Starts `count` records before the end but not before the oldest one still held, and prints
    // oldest first.
    const uint64_t first = uint64_t(count) >= total ? 0 : std::max(total - uint64_t(count), oldest);
    int emitted = 0;
    for (uint64_t s = first; ring && s < total && t.size() < limit; ++s) {
        const DmaTraceRecord& e = ring[s % kDmaTraceRecords];
        // Skips slots whose stored number is not the expected one, so a slot without that record
        // cannot appear as an event. "emitted" can therefore be smaller than `count`.
        if (e.sequence != s) continue;
        // The kind is a letter stored by the DMA code: S, W or C. Any other value is printed as
        // "unknown" and the record is kept.
        const char* kind = e.kind == 'S' ? "start" : e.kind == 'W' ? "write" : e.kind == 'C' ? "complete" : "unknown";
        t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
              "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
              "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
              emitted ? "," : "", (unsigned long long)s, e.frame, kind, e.channel, e.words, e.madr, e.bcr, e.chcr,
              e.dpcr, e.dicr_before, e.dicr_after, e.istat_before, e.istat_after, e.function, e.store_pc);
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

void debug_cmd_dma_trace_clear(int id, const char*) {
    dma_debug_clear_trace();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
