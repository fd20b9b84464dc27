// gpu_gl_diag.cpp — what the OpenGL renderer tells about its own work: pending uploads and packs,
// the difference between its GPU and CPU copies of VRAM, where and why batches broke, frame timing
// aggregated over the last 256 presented frames, primitive counts, the PGXP depth counters and the
// timestamp pairs around native-wide mirror passes.
//
// Callers: the debug server, the runtime's periodic report, the presentation and the GPU command
// processor. The named queries take the context from the render thread first when it runs, so the
// counters are read while nobody writes them. Nothing here resets a counter.
#include <algorithm>
#include <cstdlib>

#include "runtime/core/frame_count.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"

namespace gpu_gl {

uint64_t s_scene_prims = 0, s_scene_prims_tex = 0;
uint32_t s_bdg_prims = 0;
// depth_before_tri and seam_expand in gpu_gl_depth.cpp add to these. A clear raises s_depth_clears
// and one s_depth_clear_reason slot together, so the five slots add up to s_depth_clears.
uint64_t s_depth_tris = 0, s_depth_clears = 0, s_seam_tris = 0, s_depth_clear_reason[5];
uint64_t s_wide_triangle_recovery_count = 0;

namespace {

// Bounds the writes to the caller's arrays: sample_xy holds two ints per sample (16) and
// sample_value one word (8), so the three sizes must change together.
constexpr int kDiffSamples = 8;
constexpr uint32_t kDiffSampleStep = 977;  // the first difference and every 977th after it

}  // namespace

// Pair i uses queries 2i and 2i+1 of the current set. The pair is counted only in
// gl_perf_mirror_end, so a begin without an end is overwritten by the next begin.
void gl_perf_mirror_begin() {
    // The render thread's own frame timing takes these queries once it exists.
    if (!s_pf_on || !s_mq_ok) return;
    const int b = s_pf_b;
    const int i = s_mq_n[b];
    // When the set is full the pass is only tallied as overflow. s_mq_open stays 0, so the
    // matching end writes no timestamp either.
    if (i > kMirrorQueries / 2 - 1) {
        ++s_mq_over[b];
        return;
    }
    p_glQueryCounter(s_mq_q[b][2 * i], GL_TIMESTAMP);
    s_mq_open = 1;
}

// Picks its slot from s_pf_b and s_mq_n again, so neither may change between begin and end, or the
// two timestamps land in different pairs.
void gl_perf_mirror_end() {
    if (!s_pf_on || !s_mq_ok || !s_mq_open) return;
    const int b = s_pf_b;
    p_glQueryCounter(s_mq_q[b][2 * s_mq_n[b] + 1], GL_TIMESTAMP);
    ++s_mq_n[b];
    s_mq_open = 0;
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

// pending receives the number of queued upload rectangles and the one box around them all; each
// output may be null. Rectangles (0,0)-(15,15) and (100,8)-(131,20) give 2, 0, 0, 131, 20.
void gl_renderer_diag(int32_t* gpu_dirty, int32_t pending[5], int32_t pack[5]) {
    gl_rth_acquire("diag");
    if (gpu_dirty) *gpu_dirty = s_gpu_dirty;
    if (pending) {
        pending[0] = s_up_nrects;
        pending[1] = pending[2] = pending[3] = pending[4] = 0;
        for (int i = 0; i < s_up_nrects; ++i) {
            const DirtyRect& r = s_up_rects[i];
            // The first rectangle is taken as it is; compared with the initial zeros, the minimum
            // could never rise above 0.
            if (i == 0 || r.x0 < pending[1]) pending[1] = r.x0;
            if (i == 0 || r.y0 < pending[2]) pending[2] = r.y0;
            if (i == 0 || r.x1 > pending[3]) pending[3] = r.x1;
            if (i == 0 || r.y1 > pending[4]) pending[4] = r.y1;
        }
    }
    if (pack) {
        // The corners are copied even when valid is 0, so a caller has to look at pack[0] before
        // using them.
        pack[0] = s_pack_dirty.valid;
        pack[1] = s_pack_dirty.x0;
        pack[2] = s_pack_dirty.y0;
        pack[3] = s_pack_dirty.x1;
        pack[4] = s_pack_dirty.y1;
    }
}

// Returns 0 when no comparison could be made, otherwise 1 plus the number of samples stored, so 1
// alone does not mean the copies are equal unless count is 0 as well. The call is not passive: it
// draws queued batches and uploads and packs the whole of VRAM.
int gl_renderer_vram_diff(uint32_t* count, GlVramDiffBox* box, int32_t sample_xy[16], uint32_t sample_value[8]) {
    gl_rth_acquire("vram_diff");
    if (!s_raster_ok || !s_ctx || !g_gl.vram) return 0;
    auto* gpu = static_cast<uint16_t*>(std::malloc(size_t{kVramW} * kVramH * sizeof(uint16_t)));
    if (!gpu) return 0;
    // The GPU's 16-bit image is brought up to date over the whole VRAM first.
    flush_batches(kSiteReadback);
    flush_uploads_if_any();
    rect_add(&s_pack_dirty, 0, 0, kVramW - 1, kVramH - 1);
    pack_flush();
    coh_record(kCohDiff, 0, 0, kVramW - 1, kVramH - 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    // Rows of 16-bit pixels are tightly packed in the buffer, which alignment 2 guarantees for any
    // width; 4 is OpenGL's default and is put back for later reads.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, kVramW, kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT, gpu);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    uint32_t n = 0;
    int samples = 0;
    // Starts inside out so that the first difference sets all four sides. With no difference the
    // caller gets it like this, x1 and y1 at -1.
    GlVramDiffBox b{kVramW, kVramH, -1, -1};
    for (int y = 0; y < kVramH; ++y)
        for (int x = 0; x < kVramW; ++x) {
            const size_t i = size_t(y) * kVramW + size_t(x);
            if (gpu[i] == g_gl.vram[i]) continue;
            ++n;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
            // Spreads the samples over a large difference instead of spending them on its first
            // row: differences 1, 978, 1955 and so on are taken, the eighth being number 6840.
            if (samples < kDiffSamples && (n - 1) % kDiffSampleStep == 0) {
                if (sample_xy) {
                    sample_xy[2 * samples] = x;
                    sample_xy[2 * samples + 1] = y;
                }
                // CPU value in the high half, GPU value in the low half: 0x7FFF against 0x001F is
                // stored as 0x7FFF001F.
                if (sample_value) sample_value[samples] = uint32_t(g_gl.vram[i]) << 16 | gpu[i];
                ++samples;
            }
        }
    std::free(gpu);
    if (count) *count = n;
    if (box) *box = b;
    return 1 + samples;
}

uint64_t gl_renderer_batch_diag(GlBatchDiag* out) {
    gl_rth_acquire("batch_diag");
    if (out) {
        out->total = s_batch_total;
        for (int i = 0; i < 8; ++i) out->reason[i] = s_batch_reason[i];
    }
    return s_batch_total;
}

// Fills sites and counts in table order, unsorted, and cuts off at capacity. A nonzero flat
// selects the second kSiteSlots entries of the shared table.
int gl_renderer_batch_sites(int flat, int32_t* sites, uint64_t* counts, int capacity) {
    gl_rth_acquire("batch_sites");
    if (capacity < 1) return 0;
    const BatchSiteEntry* table = s_batch_sites + (flat ? kSiteSlots : 0);
    int n = 0;
    for (int i = 0; i < kSiteSlots && n < capacity; ++i) {
        // Site 0 marks a free slot; the scan goes on past it, since used slots may follow.
        if (!table[i].site) continue;
        if (sites) sites[n] = table[i].site;
        if (counts) counts[n] = table[i].count;
        ++n;
    }
    return n;
}

// A negative select takes every frame in the ring, any other value only frames whose native_wide
// equals it. The result is the number of frames averaged; on 0 a non-null out is left zeroed.
int gl_renderer_perf_aggregate(int select, GlPerfAggregate* out) {
    gl_rth_acquire("perf_aggregate");
    if (!out) return 0;
    *out = GlPerfAggregate{};
    if (!s_pf_on || s_pf_ring_seq == 0) return 0;
    // s_pf_ring_seq is one past the newest record. With a ring of 256 and a sequence of 300, k
    // runs from 44 to 299, which reads slots 44 to 255 and then 0 to 43, oldest first.
    const uint64_t first = s_pf_ring_seq > uint64_t(kPfRing) ? s_pf_ring_seq - kPfRing : 0;
    // The _avg fields hold plain sums until the division after the loop.
    GlPerfAggregate sum{};
    int counted = 0;
    for (uint64_t k = first; k < s_pf_ring_seq; ++k) {
        const GlFrameRecord& r = s_pf_ring[k % kPfRing];
        if (select >= 0 && r.native_wide != select) continue;
        ++counted;
        sum.total_ms_avg += r.total_ms;
        sum.total_ms_max = std::max(sum.total_ms_max, r.total_ms);
        // Clamped for each frame, so a present longer than its frame counts as 0 and does not pull
        // the average down; 16.0 ms with 2.5 ms of present adds 13.5.
        sum.emu_cpu_ms_avg += std::max(r.total_ms - r.present_wall_ms, 0.0);
        sum.present_wall_ms_avg += r.present_wall_ms;
        sum.scene_gpu_ms_avg += r.scene_gpu_ms;
        sum.scene_gpu_ms_max = std::max(sum.scene_gpu_ms_max, r.scene_gpu_ms);
        sum.present_gpu_ms_avg += r.present_gpu_ms;
        sum.present_gpu_ms_max = std::max(sum.present_gpu_ms_max, r.present_gpu_ms);
        sum.prims_avg += r.prims;
        sum.mirror_gpu_ms_avg += r.mirror_gpu_ms;
        sum.mirror_gpu_ms_max = std::max(sum.mirror_gpu_ms_max, r.mirror_gpu_ms);
        sum.mirror_passes_avg += r.mirror_passes;
        sum.cpu_flush_ms_avg += r.cpu_flush_ms;
        sum.cpu_wide_ms_avg += r.cpu_wide_ms;
        sum.batches_avg += r.batches;
        sum.wide_sets_avg += r.wide_sets;
        sum.fbo_creates_avg += r.fbo_creates;
    }
    // Records may exist without one matching select; this keeps the division below from dividing
    // by zero.
    if (!counted) return 0;
    const double c = double(counted);
    // Every _avg field has to be listed here, or it would be returned as a sum; the _max fields
    // must stay out.
    for (double* f : {&sum.total_ms_avg, &sum.emu_cpu_ms_avg, &sum.present_wall_ms_avg, &sum.scene_gpu_ms_avg,
                      &sum.present_gpu_ms_avg, &sum.prims_avg, &sum.mirror_gpu_ms_avg, &sum.mirror_passes_avg,
                      &sum.cpu_flush_ms_avg, &sum.cpu_wide_ms_avg, &sum.batches_avg, &sum.wide_sets_avg,
                      &sum.fbo_creates_avg})
        *f /= c;
    sum.n = c;
    *out = sum;
    return counted;
}

int gl_renderer_perf_latest_gpu(double* scene_ms, double* present_ms, int32_t* age) {
    gl_rth_acquire("perf_latest_gpu");
    if (!s_pf_on || s_pf_ring_seq == 0) return 0;
    const GlFrameRecord& r = s_pf_ring[(s_pf_ring_seq - 1) % kPfRing];
    if (scene_ms) *scene_ms = r.scene_gpu_ms;
    if (present_ms) *present_ms = r.present_gpu_ms;
    if (age) {
        const uint64_t now = s_frame_count;
        // Tested before subtracting because the difference is unsigned and would wrap. A record
        // from frame 1200 read at frame 1203 has age 3; an age too large for int32_t becomes -1.
        if (r.frame >= now) *age = 0;
        else *age = now - r.frame > 0x7FFFFFFFull ? -1 : int32_t(now - r.frame);
    }
    return 1;
}

uint64_t gl_renderer_perf_prim_split(double* textured_fraction) {
    gl_rth_acquire("perf_prim_split");
    if (textured_fraction)
        *textured_fraction = s_scene_prims ? double(s_scene_prims_tex) / double(s_scene_prims) : 0.0;
    return s_scene_prims;
}

void gl_renderer_scene_prim_counts(uint64_t* total, uint64_t* textured) {
    gl_rth_acquire("scene_prim_counts");
    if (total) *total = s_scene_prims;
    if (textured) *textured = s_scene_prims_tex;
}

// Ticks of SDL's performance counter; a difference divided by the frequency below gives seconds.
uint64_t gl_renderer_perf_ticks(void) { return SDL_GetPerformanceCounter(); }
uint64_t gl_renderer_perf_frequency(void) { return SDL_GetPerformanceFrequency(); }

void gl_renderer_runtime_diag(uint64_t out[6]) {
    if (out)
        for (int i = 0; i < 6; ++i) out[i] = s_rt_up_diag[i];
}

void gl_renderer_note_wide_triangle_recovery(int flag) {
    // While the render thread records, the note becomes a ring record replayed on that thread.
    if (rth_recording()) {
        const uint32_t word = uint32_t(flag);
        rth_record_words(kRthWideRecovery, &word, 1);
        return;
    }
    // On the recorded path this test runs at replay, so g_wide_cur is the surface current at that
    // point of the command stream, not at the time of the call.
    if (flag && s_raster_ok && g_wide_cur) ++s_wide_triangle_recovery_count;
}

uint64_t gl_renderer_wide_triangle_recovery_count(void) {
    gl_rth_acquire("wide_triangle_recovery_count");
    return s_wide_triangle_recovery_count;
}

GlBackdropStretchFigures gl_renderer_backdrop_stretch_figures(void) {
    gl_rth_acquire("backdrop_stretch_figures");
    GlBackdropStretchFigures f{};
    f.applied = int(s_bdg_applied);
    f.prims = int(s_bdg_prims);
    // g_wide_cur is a framebuffer name; callers only learn whether one is set.
    f.cur = g_wide_cur != 0;
    f.base = g_wide_cur_base;
    f.width = g_wide_w;
    f.offset = g_wide_off;
    return f;
}

// Slot 3 counts clears caused by a jump in depth alone, slot 4 those asked for by a present, which
// is also the return value. A pending request takes precedence over a jump, and a later request
// replaces the reason of an earlier one.
uint64_t gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]) {
    gl_rth_acquire("pgxp_depth_clear_reasons");
    if (out)
        for (int i = 0; i < 5; ++i) out[i] = s_depth_clear_reason[i];
    return s_depth_clear_reason[4];
}

// Clears are counted when made, not when requested, so several requests before one triangle count
// once. Seam triangles are those seam_expand really widened.
void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears, uint64_t* seam_tris) {
    gl_rth_acquire("pgxp_render_stats");
    if (depth_tris) *depth_tris = s_depth_tris;
    if (depth_clears) *depth_clears = s_depth_clears;
    if (seam_tris) *seam_tris = s_seam_tris;
}

}  // extern "C"
