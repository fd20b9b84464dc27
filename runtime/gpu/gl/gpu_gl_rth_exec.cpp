// gpu_gl_rth_exec.cpp — the render thread's executor: replays each ring record of the recorder
// (gpu_gl_rth_record.cpp) through the GL_BACKEND slot it names, replays recorded presents with the
// overlay images they carry, and measures each frame's render-thread CPU time and, with timer
// queries, its GPU time, for the presentation's resolution controller.
//
// Runs only on the render thread, with the context current there. Payload pointers (upload pixels,
// overlay images) are used during the call only: the ring reuses the memory afterwards.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/gpu_timeline.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gl/presentation_gpu.h"
#include "runtime/gpu/render_thread.h"

namespace gpu_gl {

// Describes the present being replayed. replay_present fills it before the present call and clears
// it afterwards, because its image pointers lead straight into the ring payload and must not
// outlive the record.
RthOverlay s_rth_ov{};
std::atomic<uint64_t> s_rth_presents_stale{0};
std::atomic<int> s_rthf_want{0};
// Taint is raised by gl_rth_ctx when the render thread gives up the context while a frame is open;
// measure_close then discards that frame's times.
int s_rthf_open = 0, s_rthf_taint = 0;
// Unpacked from the record header's sub field before each replayed call: bit 0, bit 1, then bits 2
// and 3 as one number. A sub of 13 gives prim 1, tagged 0 and backdrop 3.
int s_rthx_prim = 0, s_rthx_tagged = 0, s_rthx_backdrop = 0;
int s_rths_flat_bd = 0, s_rths_vp_w = 0, s_rths_bg_full = 0;
std::atomic<uint64_t> s_rthf_swap_ns{0};
// Running totals, atomic because gl_renderer_render_thread_costs loads them from outside the
// executor. The frame count is raised after the cost and CPU sums, so a reader that loads the
// count first gets sums covering at least that many frames.
std::atomic<uint64_t> s_rthf_frames{0}, s_rthf_cost_ns{0}, s_rthf_cpu_ns{0}, s_rthf_gpu_ns{0}, s_rthf_gpu_frames{0},
    s_rthf_dropped{0};

namespace {

int s_skipped_last = 0;

// Frame measurement: 8 slots of 4 query names; a frame uses its slot's first name.
int s_rthf_qok = -1, s_rthf_has_q = 0;
GLuint s_rthf_q[32];
// Free-running counters: head minus tail is the number of frames whose GPU result is still
// awaited, and the low three bits pick the slot. Unsigned wrap-around does no harm, since 2^32 is
// a multiple of 8.
uint32_t s_rthf_head = 0, s_rthf_tail = 0;
uint64_t s_rthf_slot_cpu[8];
int s_rthf_nseg[8];
uint64_t s_rthf_t0 = 0, s_rthf_idle0 = 0, s_rthf_swap0 = 0;

// Record words are raw 32-bit patterns, so signed values survive the trip: 0xFFFFFFFF comes back
// as -1.
int32_t i32(const uint32_t* p, int i) { return int32_t(p[i]); }
uint16_t u16(const uint32_t* p, int i) { return uint16_t(p[i]); }
// Copies the bits rather than converting the number: 0x3F800000 becomes 1.0. Reading such a word
// with i32 would give a huge integer instead.
float f32(const uint32_t* p, int i) {
    float f;
    std::memcpy(&f, p + i, 4);
    return f;
}

// Starts timing at the first record after a frame mark, so the wait for that record is not part of
// the frame. The idle and swap totals are noted here and subtracted as differences in
// measure_close.
void measure_open() {
    // Decided once, at the first measured frame, because generating the query names needs the
    // current context; -1 means not yet decided.
    if (s_rthf_qok < 0) {
        s_rthf_qok = p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v &&
                             vessik_env_record().gpu.dynres_gpu_timer.value_or(true)
                         ? 1
                         : 0;
        if (s_rthf_qok) p_glGenQueries(32, s_rthf_q);
    }
    s_rthf_open = 1;
    s_rthf_taint = 0;
    s_rthf_t0 = rt_now_ns();
    s_rthf_idle0 = rt_render_idle_ns();
    s_rthf_swap0 = s_rthf_swap_ns.load();
    s_rthf_has_q = 0;
    // With eight frames pending, the next slot still holds an unread query, so this frame runs
    // without one and is counted by its CPU time alone.
    if (s_rthf_qok == 1 && s_rthf_head - s_rthf_tail <= 7) {
        s_rthf_has_q = 1;
        // GL allows one active query per target, so a scene query still running has to end before
        // this one can begin.
        if (s_pf_scene_active) {
            p_glEndQuery(GL_TIME_ELAPSED);
            s_pf_scene_active = 0;
        }
        const uint32_t slot = s_rthf_head & 7;
        s_rthf_nseg[slot] = 1;
        p_glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[slot * 4]);
    }
}

void measure_close() {
    s_rthf_open = 0;
    if (s_rthf_taint) {
        // The context changed hands during the frame: its times mix two threads' work.
        if (s_rthf_has_q) p_glEndQuery(GL_TIME_ELAPSED);
        // Moving the tail up to the head also abandons earlier frames whose GPU results had not
        // arrived yet.
        ++s_rthf_head;
        s_rthf_tail = s_rthf_head;
        ++s_rthf_dropped;
        return;
    }
    const uint64_t now = rt_now_ns();
    const uint64_t waits = (rt_render_idle_ns() - s_rthf_idle0) + (s_rthf_swap_ns.load() - s_rthf_swap0);
    const uint64_t elapsed = now - s_rthf_t0;
    // Time spent waiting for records or in the swap is not work: 10 ms elapsed with 3 ms idle and
    // 2 ms of swap leaves 5 ms. The comparison keeps the unsigned subtraction from wrapping when
    // the waits exceed the elapsed time.
    const uint64_t cpu = elapsed > waits ? elapsed - waits : 0;
    if (s_rthf_has_q) {
        p_glEndQuery(GL_TIME_ELAPSED);
        // The CPU time waits in the slot until the GPU result arrives, so both halves of a frame
        // enter the totals together.
        s_rthf_slot_cpu[s_rthf_head & 7] = cpu;
        ++s_rthf_head;
    } else {
        s_rthf_cpu_ns += cpu;
        s_rthf_cost_ns += cpu;
        ++s_rthf_frames;
    }
    if (s_rthf_qok != 1) return;
    // Collects finished frames oldest first and stops at the first one not ready. Asking for
    // availability before the result matters, since fetching an unfinished result would stall this
    // thread; what is left is tried again at a later close.
    while (s_rthf_tail != s_rthf_head) {
        const uint32_t slot = s_rthf_tail & 7;
        const int n = s_rthf_nseg[slot] < 1 ? 1 : s_rthf_nseg[slot];
        GLuint64 avail = 0;
        p_glGetQueryObjectui64v(s_rthf_q[slot * 4 + n - 1], GL_QUERY_RESULT_AVAILABLE, &avail);
        if (!avail) break;
        uint64_t gpu = 0;
        for (int i = 0; i < n; ++i) {
            GLuint64 v = 0;
            p_glGetQueryObjectui64v(s_rthf_q[slot * 4 + i], GL_QUERY_RESULT, &v);
            gpu += v;
        }
        const uint64_t c = s_rthf_slot_cpu[slot];
        s_rthf_cpu_ns += c;
        s_rthf_gpu_ns += gpu;
        ++s_rthf_gpu_frames;
        // CPU and GPU work overlap, so the slower side sets the frame's cost: 4 ms of CPU and 9 ms
        // of GPU count as 9 ms, not 13.
        s_rthf_cost_ns += c > gpu ? c : gpu;
        ++s_rthf_frames;
        ++s_rthf_tail;
    }
}

// Decodes a present record, sets up the overlay, latency and timeline state that belonged to the
// recorded frame, runs the present and takes that state down again. The byte offsets are a
// contract with the recorder and must change on both sides together.
void replay_present(int16_t op, const uint8_t* p) {
    // Under a backlog every second present is dropped, never two in a row, so the picture keeps
    // moving while the render thread catches up.
    if (rt_frames_ahead() > 1 && !s_skipped_last) {
        // A dropped present returns before any state is set up. Under a lasting backlog the
        // pattern is drop, show, drop, show.
        ++s_rth_presents_stale;
        s_skipped_last = 1;
        return;
    }
    s_skipped_last = 0;
    uint32_t needs = 0, mask = 0, count = 0;
    int32_t w[4], h[4], args[8];
    float slide = 0;
    std::memcpy(&needs, p + 48, 4);
    std::memcpy(&mask, p + 52, 4);
    std::memcpy(w, p + 56, 16);
    std::memcpy(h, p + 72, 16);
    std::memcpy(&slide, p + 88, 4);
    std::memcpy(args, p + 92, 32);
    std::memcpy(&count, p + 124, 4);
    uint64_t stamp_cycle = 0;
    uint32_t stamp_frame = 0;
    std::memcpy(&stamp_frame, p + 0, 4);
    uint32_t latency_frame = 0;
    std::memcpy(&latency_frame, p + 4, 4);
    std::memcpy(&stamp_cycle, p + 8, 8);
    std::memcpy(s_geometry_replay_timing, p + 16, sizeof s_geometry_replay_timing);
    s_rth_ov = RthOverlay{};
    s_rth_ov.active = 1;
    s_rth_ov.needs_present = int(needs);
    s_rth_ov.rewind_slide = slide;
    // Images follow the 128-byte head back to back, and only those whose mask bit is set take up
    // space. With mask 5 and a 320 by 240 image 0, image 2 starts at 128 + 307200 = 307328.
    size_t at = 128;
    for (int i = 0; i < 4; ++i) {
        if (!(mask & (1u << i))) continue;
        s_rth_ov.image[i] = reinterpret_cast<const uint32_t*>(p + at);
        s_rth_ov.w[i] = w[i];
        s_rth_ov.h[i] = h[i];
        at += size_t(w[i]) * size_t(h[i]) * 4;
    }
    latency_ring_replay_frame(int64_t(latency_frame));
    gpu_timeline_replay_stamp(1, stamp_cycle, stamp_frame);
    // A record with too few arguments draws nothing, but the replay state set above is still reset
    // below.
    if (op == kRthPresentVram && count >= 6) present_vram_impl(args[0], args[1], args[2], args[3], args[4], args[5]);
    if (op == kRthPresentWide && count >= 5) present_wide_fbo_impl(args[0], args[1], args[2], args[3], uint32_t(args[4]));
    gpu_timeline_replay_stamp(0, 0, 0);
    present_apply_pending_scale();
    latency_ring_replay_frame(-1);
    s_rth_ov = RthOverlay{};
}

}  // namespace

// Stays false until the first measure_open has settled whether timer queries can be used.
bool rth_frame_timing_active() { return s_rth_on && s_rthf_want && s_rthf_qok == 1; }

// Runs one record. Payload words are read by position, so each case must match the order in which
// the recorder wrote them.
void gl_rth_exec(void*, const RenderRingRecordHeader* header, const void* payload) {
    const int sub = header->sub;
    s_rthx_prim = sub & 1;
    s_rthx_tagged = (sub >> 1) & 1;
    s_rthx_backdrop = (sub >> 2) & 3;
    const int op = header->op;
    // The mark ends the measured frame and returns before the opening test below; otherwise it
    // would start a new frame itself.
    if (op == kRthFrameMark) {
        if (s_rthf_open) measure_close();
        s_rthx_prim = 0;
        return;
    }
    if (!s_rthf_open && s_rthf_want) measure_open();
    const uint32_t* a = static_cast<const uint32_t*>(payload);
    switch (op) {
    case kRthSemi: glb_set_semi_transparency(i32(a, 0), i32(a, 1)); break;
    case kRthMask: glb_set_mask_bits(i32(a, 0), i32(a, 1)); break;
    case kRthTexWindow: glb_set_texture_window(a[0]); break;
    case kRthModulation: glb_set_color_modulation(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3)); break;
    case kRthPrecise:
        glb_set_precise_triangle(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), i32(a, 4), i32(a, 5), i32(a, 6));
        break;
    case kRthPerspective: glb_set_perspective_triangle(i32(a, 0), f32(a, 1), f32(a, 2), f32(a, 3)); break;
    case kRthFill: glb_fill_rect(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), u16(a, 4)); break;
    case kRthCopy: glb_copy_rect(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), i32(a, 4), i32(a, 5)); break;
    case kRthFlatTri:
        glb_draw_flat_triangle(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), i32(a, 4), i32(a, 5), u16(a, 6));
        break;
    case kRthGouraudTri:
        glb_draw_gouraud_triangle(i32(a, 0), i32(a, 1), u16(a, 2), i32(a, 3), i32(a, 4), u16(a, 5), i32(a, 6),
                                  i32(a, 7), u16(a, 8));
        break;
    case kRthTexTri:
        glb_draw_textured_triangle(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), i32(a, 4), i32(a, 5), i32(a, 6),
                                   i32(a, 7), i32(a, 8), i32(a, 9), i32(a, 10), i32(a, 11), u16(a, 12), u16(a, 13),
                                   u16(a, 14));
        break;
    case kRthShadedTexTri:
        glb_draw_shaded_textured_triangle(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), i32(a, 4), i32(a, 5), i32(a, 6),
                                          i32(a, 7), i32(a, 8), i32(a, 9), i32(a, 10), i32(a, 11), i32(a, 12),
                                          i32(a, 13), i32(a, 14), u16(a, 15), u16(a, 16), u16(a, 17), i32(a, 18));
        break;
    case kRthFlatRect: glb_draw_flat_rect(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), u16(a, 4)); break;
    case kRthTexRect:
        glb_draw_textured_rect(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), i32(a, 4), i32(a, 5), u16(a, 6), u16(a, 7),
                               u16(a, 8));
        break;
    case kRthTexRectScaled:
        glb_draw_textured_rect_scaled(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), i32(a, 4), i32(a, 5), i32(a, 6),
                                      i32(a, 7), u16(a, 8), u16(a, 9), u16(a, 10));
        break;
    case kRthLine: glb_draw_line(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), u16(a, 4)); break;
    case kRthShadedLine:
        glb_draw_shaded_line(i32(a, 0), i32(a, 1), u16(a, 2), i32(a, 3), i32(a, 4), u16(a, 5));
        break;
    case kRthVramWrite: glb_vram_write(i32(a, 0), i32(a, 1), u16(a, 2)); break;
    case kRthUpload: {
        // The pixels are used only when the record carries all of them: an upload recorded without
        // a source is its head alone, and reading on would run past the record into the ring.
        const int w = i32(a, 2), h = i32(a, 3);
        // The head is four words, 16 bytes, so a 16 by 2 upload needs 16 + 64 = 80 bytes. The
        // product is taken in 64 bits so that large sizes cannot overflow it.
        if (w >= 1 && h >= 1 && header->payload_bytes >= 16 + 2 * uint64_t(w) * uint64_t(h))
            glb_vram_transfer_in(i32(a, 0), i32(a, 1), w, h, reinterpret_cast<const uint16_t*>(a + 4));
        break;
    }
    case kRthDrawArea: glb_set_draw_area(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3)); break;
    case kRthDrawOffset: glb_set_draw_offset(i32(a, 0), i32(a, 1)); break;
    case kRthWideConfigure: glb_wide_configure(i32(a, 0), i32(a, 1)); break;
    case kRthWideView: glb_wide_set_view(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3)); break;
    case kRthWideTarget: glb_wide_set_target(i32(a, 0)); break;
    case kRthWideDisable: glb_wide_disable_target(); break;
    case kRthWideClear: glb_wide_clear(i32(a, 0), i32(a, 1), i32(a, 2), u16(a, 3)); break;
    case kRthWideMargins: glb_wide_clear_margins(i32(a, 0), i32(a, 1), i32(a, 2), u16(a, 3), i32(a, 4)); break;
    case kRthFeedback:
        glb_wide_feedback_rect(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), i32(a, 4), i32(a, 5), i32(a, 6), i32(a, 7),
                               i32(a, 8), i32(a, 9), i32(a, 10), i32(a, 11));
        break;
    case kRthProjected:
        // Three vertices come first, followed by six words of parameters; a shorter record is
        // ignored rather than read past its end.
        if (header->payload_bytes >= 216) {
            GlProjVertex v[3];
            std::memcpy(v, a, sizeof v);
            const uint32_t* t = a + sizeof v / 4;
            gl_renderer_draw_projected_triangle(v, u16(t, 0), u16(t, 1), u16(t, 2), i32(t, 3), i32(t, 4), i32(t, 5));
        }
        break;
    case kRthWideRecovery: gl_renderer_note_wide_triangle_recovery(i32(a, 0)); break;
    case kRthPresentVram:
    case kRthPresentWide: replay_present(int16_t(op), static_cast<const uint8_t*>(payload)); break;
    case kRthDisplayParams:
        s_rths_flat_bd = i32(a, 0);
        s_rths_vp_w = i32(a, 1);
        s_rths_bg_full = i32(a, 2);
        break;
    case kRthPeek: {
        uint64_t dst = 0;
        // Words 4 and 5 carry a destination address, not pixels. The buffer must stay alive until
        // this record has been replayed.
        std::memcpy(&dst, a + 4, 8);
        gl_renderer_fbo_peek(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), reinterpret_cast<uint16_t*>(dst));
        break;
    }
    case kRthDepth: glb_set_depth_triangle(i32(a, 0), f32(a, 1), f32(a, 2), f32(a, 3)); break;
    case kRthHdNote:
        rth_hd_texture_note(i32(a, 0), i32(a, 1), i32(a, 2), i32(a, 3), i32(a, 4), i32(a, 5), i32(a, 6));
        break;
    case kRthDither: glb_set_dither(i32(a, 0)); break;
    case kRthScale:
        // The display the change was asked with: this thread cannot read the GPU's registers.
        s_dyn_rth_disp = DynDisplay{i32(a, 1) ? 1 : 0, i32(a, 2), i32(a, 3), i32(a, 4), i32(a, 5)};
        // The recorded display counts only while dyn_apply runs; clearing the flag afterwards
        // keeps later calls from using a stale one.
        s_dyn_rth_disp_valid = 1;
        dyn_apply(i32(a, 0));
        s_dyn_rth_disp_valid = 0;
        break;
    case kRthSnapshot: pgpu_exec_capture(a); break;
    case kRthPublishVram:
        // The copy holds the CPU-side writes of the records replayed before this one and none from
        // later ones. The pointers are equal while the public copy is bound, and memcpy must not
        // be given overlapping buffers.
        if (s_rth_vram_pub && g_gl.vram && s_rth_vram_pub != g_gl.vram)
            std::memcpy(s_rth_vram_pub, g_gl.vram, size_t{kVramW} * kVramH * sizeof(uint16_t));
        break;
    default: break;  // codes without an action (and those of parts not built) change nothing
    }
    // Cleared so that GL work done between records is not taken for part of a recorded primitive.
    s_rthx_prim = 0;
}

}  // namespace gpu_gl
