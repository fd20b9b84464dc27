// gpu_gl_batch.cpp — the OpenGL renderer's two draw batches: the flat batch (untextured triangles,
// and lines batched as lines or quads) and the textured batch (textured triangles and rectangles).
//
// A primitive joins its batch while it shares the batch's key; a key change, a full batch or any
// operation that reads or rewrites VRAM on the GPU draws the batch first, so GPU work keeps the
// console's order. Only one batch is ever non-empty: each primitive path flushes the other batch
// before it appends. Every flush is counted under its site in a small open-addressed table that the
// debug server reads; textured flushes also count why their batch broke.
//
// A flush uploads the vertices into the program's buffer as a stream and draws them into the VRAM
// surface in one draw call (flat) or in the passes of the textured batch class, and then, while a
// native-wide surface is selected, a second time into that surface (gpu_gl_wide.cpp) unless the
// batch lies wholly inside the 4:3 centre that the fast centre path copies from VRAM. In
// high-resolution window mode a batch whose drawing area meets a window tile is also queued for the
// tiles (gpu_gl_hires_window.cpp). A batch of depth-tested triangles is drawn inside the depth
// state of its mode (gpu_gl_depth.cpp), and a depth-clear batch clears depth inside its scissor
// instead of drawing; the tiles' queue keeps each batch's depth mode for the tiles' own depth, while
// depth batches reach a native-wide surface at once rather than through its queue. The bloom-source
// passes plug in at the point named below when they exist.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_switches.h"
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

GeoVertex s_fb[kBatchVerts];
int s_fb_n = 0;
TexVertex s_tb[kBatchVerts];
int s_tb_n = 0;
bool s_tb_opaque = true;
bool s_tb_plain = true;
BatchSiteEntry s_batch_sites[2 * kSiteSlots];
uint64_t s_batch_total = 0, s_batch_reason[8];
int s_cw_batches = 0, s_cw_flush_depth = 0;
double s_cw_flush_ms = 0.0;

namespace {

// Whether a textured primitive's texel is written as it is: raw or neutrally modulated (128 on
// every channel of every vertex) and not dithered.
bool tex_prim_plain(const TexVertex v[3]) {
    if (v[0].semi >= 8.0f) return false;
    if (v[0].raw != 0.0f) return true;
    const float neutral = 128.0f / 255.0f;
    for (int i = 0; i < 3; ++i)
        if (v[i].r != neutral || v[i].g != neutral || v[i].b != neutral) return false;
    return true;
}

// The flat batch's key; -2 semi matches no primitive, so the first one takes the key.
FlatKey s_fb_key{GL_TRIANGLES, -2, 0, 0, 0, 0};
TexKey s_tb_key{-2, {0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0};
bool s_tb_full = false;  // a primitive of the batch filters or samples a replacement texture
int s_tb_rows_kind = 0;  // the most any triangle of the textured batch takes from rows (0 none)
bool s_tb_affine = true;  // no vertex of the textured batch has a perspective weight or a depth code
// Triangles of the flat batch that carry a record (see gpu_gl_raster_setup.cpp); a batch without
// any draws with the build of the geometry program that has no records.
int s_fb_recs = 0;
// Lines of the flat batch drawn as quads into VRAM, each with the vertex its quad starts at, and the
// upload of the batch with their two vertices each behind it (the native-wide replay's).
struct FlatLine {
    int at;
    GeoVertex v[2];
};
FlatLine s_fbl[kBatchVerts / 6];
int s_fbl_n = 0;
GeoVertex s_fbl_up[kBatchVerts + 2 * (kBatchVerts / 6)];

// The flat batch's replay with its lines as GL lines in place of their quads (records prog or not:
// records off for the lines, whose vertices have none).
void draw_flat_with_lines(int n, int k, bool records) {
    std::memcpy(s_fbl_up, s_fb, sizeof(GeoVertex) * size_t(n));
    for (int i = 0; i < k; ++i) std::memcpy(s_fbl_up + n + 2 * i, s_fbl[i].v, sizeof s_fbl[i].v);
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(GeoVertex) * size_t(n + 2 * k)), s_fbl_up, GL_STREAM_DRAW);
    const GLint exact = records ? s_geo_rec_uExact : s_geo_uExact;
    const auto triangles = [&](int from, int to) {
        if (to <= from) return;
        p_glUniform1i(exact, records ? 1 : 0);
        glDrawArrays(GL_TRIANGLES, from, to - from);
    };
    glLineWidth(float(s_out_scale));
    int pos = 0;
    for (int i = 0; i < k;) {
        int j = i + 1;  // a run of lines whose quads follow one another
        while (j < k && s_fbl[j].at == s_fbl[j - 1].at + 6) ++j;
        triangles(pos, s_fbl[i].at);
        p_glUniform1i(exact, 0);
        glDrawArrays(GL_LINES, n + 2 * i, 2 * (j - i));
        pos = s_fbl[j - 1].at + 6;
        i = j;
    }
    triangles(pos, n);
}

// Stores the records of the triangles appended at vertex `first` (kind 0 for those without).
int note_records(TriRecord* table, int first, int triangles, const TriRecord* rec) {
    for (int i = 0; i < triangles; ++i) {
        if (rec) table[first / 3 + i] = rec[i];
        else table[first / 3 + i].w[0] = 0;
    }
    return rec ? triangles : 0;
}

// Binds the batch's records for the program when it has any, and says whether it has.
void use_records(GLint exact, const TriRecord* table, int triangles, int with_records) {
    if (with_records) tri_records_bind(table, triangles);
    p_glUniform1i(exact, with_records ? 1 : 0);
}

enum Reason : int {
    kReasonSource = 0,
    kReasonClass = 1,
    kReasonMask = 2,
    kReasonFilter = 3,
    kReasonGate = 4,
    kReasonWindow = 5,
    kReasonFull = 6,
    kReasonDepth = 7,
};

uint64_t s_perf_freq = 0;  // SDL's counter frequency, read once

// The first key field that keeps the new primitive out of the batch, as a break reason; -1 when it
// may join.
int tex_key_break(const TexKey& b, const TexKey& k, bool flush_after) {
    if (b.bank_tex != k.bank_tex || b.bank_live_clut != k.bank_live_clut || b.hd_tex != k.hd_tex || flush_after)
        return kReasonSource;
    if (b.cls != k.cls) return kReasonClass;
    if (b.mask != k.mask) return kReasonMask;
    const bool window_differs = std::memcmp(b.twin, k.twin, sizeof b.twin) != 0;
    if (g_gl.mask_check) {
        if (b.filter != k.filter) return kReasonFilter;
        if (b.gate != k.gate) return kReasonGate;
        if (window_differs) return kReasonWindow;
    } else {
        if (b.gate != k.gate) return kReasonGate;
        // The window travels in every vertex; only the per-mode passes of the mask check need one
        // window per batch, so without the check it may be batched.
        if (window_differs && !s_twin_batching) return kReasonWindow;
    }
    if (b.depth != k.depth) return kReasonDepth;
    if (s_bcls_on && b.b3d != k.b3d) return kReasonDepth;
    return -1;
}

void use_stream(GLuint vao, GLuint vbo, const void* data, size_t bytes) {
    p_glBindVertexArray(vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, vbo);
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STREAM_DRAW);
}

// Whether the batch being flushed goes to the native-wide surface through the queue; a batch that
// does not draws into it at once, after what is queued.
bool wide_batch_queued() { return !s_hiw && s_ws_ablate == 0 && hiw_wide_queue_on(); }

// The bounding box of a batch's vertex positions (x and y lead both vertex layouts).
struct VertBox {
    float x0, y0, x1, y1;
};
template <class V>
VertBox vert_box(const V* v, int n) {
    VertBox b{v[0].x, v[0].y, v[0].x, v[0].y};
    for (int i = 1; i < n; ++i) {
        b.x0 = std::min(b.x0, v[i].x);
        b.x1 = std::max(b.x1, v[i].x);
        b.y0 = std::min(b.y0, v[i].y);
        b.y1 = std::max(b.y1, v[i].y);
    }
    return b;
}

// The second draw of a batch into the selected native-wide surface, with `prog` in use and the
// batch's blend and stencil state set: shifted by the margin and the view, stretched by its
// backdrop gate. A batch inside the 4:3 centre is left to the centre copy; without the mask check
// the replay's stencil is not kept in line, so its box is noted. A `queued` batch is handed to
// `queue` instead and drawn with the others at the next queue flush (one switch to the surface for
// all of them); a queue out of memory loses that batch's wide copy.
template <class V, class Draw, class Queue>
void wide_replay(GLuint prog, int gate, const V* v, int n, Draw&& draw, bool queued, Queue&& queue) {
    if (!wide_replay_wanted() || n <= 0) return;
    const VertBox box = vert_box(v, n);
    if (gate == 0 && mirror_x_center_only(int(std::floor(box.x0)), int(std::ceil(box.x1)))) return;
    const int x_offset = view_shift + g_wide_off - g_wide_cur_base;
    if (queued) {
        const HiwWide w = hiw_wide_set(gate);
        if (!g_gl.mask_check) wst_note_box(g_wide_cur, box.x0, box.y0, box.x1, box.y1, x_offset, w.x_scale, w.x_centre);
        queue(w);
        return;
    }
    gl_perf_mirror_begin();
    wide_target_begin(prog, x_offset);
    s_bd_gate = gate;
    float scale = 1.0f, centre = 0.0f;
    wide_set_bd_scale(prog, &scale, &centre);
    if (s_ws_ablate != 2) draw();
    if (!g_gl.mask_check) wst_note_box(g_wide_cur, box.x0, box.y0, box.x1, box.y1, x_offset, scale, centre);
    wide_target_end(prog);
    gl_perf_mirror_end();
}

}  // namespace

// The upload texture stands in for a missing replacement texture, so the sampler is never unbound.
void bind_textured_resources(GLuint vram, GLuint palette, GLuint hd) {
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, hd ? hd : s_up_tex);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, palette);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, vram);
    static int units_once = -1;
    if (units_once < 0) units_once = !vessik_env_record().gpu.gl_sampler_units_once.off;
    if (!units_once) {
        p_glUniform1i(s_tex_draw->vram, 0);
        p_glUniform1i(s_tex_draw->palette, 1);
        p_glUniform1i(s_tex_draw->hd, 2);
    }
}

void flat_batch_note_line(const GeoVertex line[2]) {
    if (s_fb_n < 6 || s_fbl_n >= kBatchVerts / 6) return;
    FlatLine& l = s_fbl[s_fbl_n++];
    l.at = s_fb_n - 6;
    l.v[0] = line[0];
    l.v[1] = line[1];
}

bool flat_batch_holds_lines() { return s_fb_n && s_fb_key.mode == GL_LINES; }

void batch_site_note(int half, int site) {
    BatchSiteEntry* table = s_batch_sites + (half == kHalfFlat ? kSiteSlots : 0);
    for (int probe = 0, i = site & (kSiteSlots - 1); probe < kSiteSlots; ++probe, i = (i + 1) & (kSiteSlots - 1)) {
        if (table[i].site == site) {
            ++table[i].count;
            return;
        }
        if (table[i].site == 0) {
            table[i] = BatchSiteEntry{site, 1};
            return;
        }
    }
}

void flush_batches(FlushSite site) {
    flush_flat_if_any(site.flat);
    flush_tex_if_any(site.tex);
    // Every operation that flushes both batches reads or reshapes what the tiles hold.
    hiw_flush_if_any();
}

void flat_batch_add(const FlatKey& key, bool compare_b3d, const GeoVertex* v, int n, int key_site, int full_site,
                    const TriRecord* rec) {
    const FlatKey& b = s_fb_key;
    if (s_fb_n && (b.mode != key.mode || b.semi != key.semi || b.mask != key.mask || b.gate != key.gate ||
                   b.depth != key.depth || (compare_b3d && b.b3d != key.b3d)))
        flush_flat_if_any(key_site);
    if (s_fb_n > kBatchVerts - n) flush_flat_if_any(full_site);
    const int b3d = compare_b3d ? key.b3d : s_fb_key.b3d;
    s_fb_key = key;
    s_fb_key.b3d = b3d;
    if (!s_fb_n) s_fb_recs = s_fbl_n = 0;
    if (key.mode == GL_TRIANGLES) s_fb_recs += note_records(s_fb_rec, s_fb_n, n / 3, rec);
    std::memcpy(s_fb + s_fb_n, v, sizeof(GeoVertex) * size_t(n));
    s_fb_n += n;
}

void tex_batch_add(const TexKey& key, bool flush_after, const TexVertex v[3], const TexRowsSource* rows) {
    if (s_tb_n) {
        const int reason = tex_key_break(s_tb_key, key, flush_after);
        if (reason >= 0) {
            ++s_batch_reason[reason];
            flush_tex_if_any(kSiteTexKey);
        } else if (s_tb_n > kBatchVerts - 3) {
            ++s_batch_reason[kReasonFull];
            flush_tex_if_any(kSiteTexFull);
        }
    }
    if (!s_tb_n) {
        s_tb_key = key;
        s_tb_full = false;
        s_tb_rows_kind = 0;
        s_tb_row_n = 0;
        s_tb_affine = true;
        s_tb_opaque = true;
        s_tb_plain = true;
    }
    for (int i = 0; i < 3; ++i) s_tb_affine = s_tb_affine && v[i].q == 0.0f && v[i].a == 1.0f;
    s_tb_opaque = s_tb_opaque && (int(v[0].semi) & 7) == 0;
    s_tb_plain = s_tb_plain && tex_prim_plain(v);
    s_tb_full = s_tb_full || key.filter != 0 || key.hd_tex != 0;
    int32_t* head = s_tb_head[s_tb_n / 3];
    if (rows && tex_rows_make(*rows, head)) s_tb_rows_kind = std::max(s_tb_rows_kind, int(head[3]));
    else head[0] = head[1] = head[2] = head[3] = 0;
    std::memcpy(s_tb + s_tb_n, v, sizeof(TexVertex) * 3);
    s_tb_n += 3;
    if (flush_after) flush_tex_if_any(kSiteTexFlushAfter);
}

void flush_flat_batch_impl() {
    const int n = s_fb_n, lines = s_fbl_n;
    const FlatKey key = s_fb_key;
    s_fb_n = s_fbl_n = 0;
    wide_stencil_ready();
    // Lines are not queued: what is queued for the surface goes first.
    const bool queued = wide_batch_queued() && key.mode == GL_TRIANGLES && !lines && !key.depth;
    if (g_wide_cur && !s_hiw && !queued) hiw_flush_if_any();
    hr_begin(1);
    if (key.semi < 0) glcap_disable(GL_BLEND);
    else apply_psx_blend(key.semi);
    mask_stencil_ex(key.mask, g_gl.mask_check);
    if (key.mode == GL_LINES) glLineWidth(float(s_hr_scale));
    const bool records = key.mode == GL_TRIANGLES && s_fb_recs;
    const GLuint prog = records ? s_geo_rec_prog : s_geo_prog;
    p_glUseProgram(prog);
    use_records(records ? s_geo_rec_uExact : s_geo_uExact, s_fb_rec, n / 3, records);
    use_stream(s_geo_vao, s_geo_vbo, s_fb, sizeof(GeoVertex) * size_t(n));
    const GLint zbias = !key.depth ? -1 : records ? p_glGetUniformLocation(prog, "u_zbias") : s_geo_uZbias;
    const auto draw = [&](auto&& body) {
        if (key.depth) depth_apply_ex(key.depth, zbias);
        if (key.depth == 2) depth_clear_scissored();
        else body();
        if (key.depth) depth_restore_ex(key.depth, 0, n, zbias, -1);
    };
    draw([&] { glDrawArrays(GLenum(key.mode), 0, n); });
    if (key.depth != 2)
        glow_mark_pass(key.b3d, key.semi, key.mask, g_gl.mask_check, [&] { glDrawArrays(GLenum(key.mode), 0, n); });
    // With a surface selected only lines carry records (triangles there are GL's own), and the
    // replay draws those lines as GL lines.
    wide_replay(
        prog, key.gate, s_fb, n,
        [&] {
            const auto body = [&] {
                if (lines) draw_flat_with_lines(n, lines, records);
                else glDrawArrays(GLenum(key.mode), 0, n);
            };
            draw(body);
            if (key.depth != 2) glow_mark_pass(key.b3d, key.semi, key.mask, g_gl.mask_check, body);
        },
        queued,
        [&](const HiwWide& w) { hiw_enqueue_geo(s_fb, n, key.mode, key.semi, key.mask, key.b3d, nullptr, &w); });
    if (s_hiw && hiw_area_meets_tiles()) {
        s_hq_depth_cur = key.depth;
        hiw_enqueue_geo(s_fb, n, key.mode, key.semi, key.mask, key.b3d, records ? s_fb_rec : nullptr);
        s_hq_depth_cur = 0;
    }
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    hr_end();
}

void flush_tex_batch_impl() {
    const int n = s_tb_n;
    const TexKey key = s_tb_key;
    s_tb_n = 0;
    if (!s_perf_freq) {
        s_perf_freq = SDL_GetPerformanceFrequency();
        if (!s_perf_freq) s_perf_freq = 1;
    }
    const uint64_t t0 = SDL_GetPerformanceCounter();
    ++s_cw_batches;
    ++s_batch_total;
    ++s_cw_flush_depth;
    wide_stencil_ready();
    const bool queued = wide_batch_queued() && !key.depth;
    if (g_wide_cur && !s_hiw && !queued) hiw_flush_if_any();
    hr_begin(1);
    // The least build that draws every primitive of the batch (llvmpipe runs all of a build's code):
    // the rows builds know no perspective weights or depth codes; the plain ones write the texel
    // unmodulated, and a class 4 batch with a blended primitive needs its blend factors.
    const bool rows = !s_tb_full && s_tb_rows_kind && s_tb_affine;
    const bool plain = s_tex_plain_builds && !s_tb_full && s_tb_plain && (key.cls != 4 || s_tb_opaque);
    if (s_tb_full) s_tex_draw = &s_tex_full;
    else if (plain) s_tex_draw = &s_tex_plain[rows ? 1 : 0];
    else if (rows) s_tex_draw = &s_tex_rows[s_tb_rows_kind - 1];
    else s_tex_draw = &s_tex_nearest;
    p_glUseProgram(s_tex_draw->prog);
    if (rows) tex_rows_bind(n / 3);
    // A texture bank stands in for VRAM, and for its palette unless that comes live from VRAM.
    const GLuint page = key.bank_tex ? GLuint(key.bank_tex) : s_raw_tex;
    const GLuint palette = key.bank_tex && !key.bank_live_clut ? GLuint(key.bank_tex) : s_raw_tex;
    bind_textured_resources(page, palette, GLuint(key.hd_tex));
    p_glUniform1i(s_tex_draw->maskset, key.mask);
    use_stream(s_tex_vao, s_tex_vbo, s_tb, sizeof(TexVertex) * size_t(n));
    const auto passes = [&](int may_invalidate) {
        if (key.depth) depth_apply_ex(key.depth, s_tex_draw->zbias);
        tex_draw_passes_ex(n, key.cls, key.mask, g_gl.mask_check, may_invalidate, key.b3d);
        if (key.depth) depth_restore_ex(key.depth, 1, n, s_tex_draw->zbias, s_tex_draw->semipass);
    };
    passes(1);
    // Triangles drawn while a surface is selected take no rows, so the batch's build serves it too.
    wide_replay(
        s_tex_draw->prog, key.gate, s_tb, n, [&] { passes(0); }, queued, [&](const HiwWide& w) {
            hiw_enqueue_tex(s_tb, n, key.cls, key.mask, key.b3d, s_tex_draw, page, palette, GLuint(key.hd_tex),
                            nullptr, nullptr, 0, s_tb_opaque, &w);
        });
    if (s_hiw && hiw_area_meets_tiles()) {
        s_hq_depth_cur = key.depth;
        hiw_enqueue_tex(s_tb, n, key.cls, key.mask, key.b3d, s_tex_draw, page, palette, GLuint(key.hd_tex),
                        rows ? s_tb_head : nullptr, s_tb_rows, rows ? s_tb_row_n : 0, s_tb_opaque);
        s_hq_depth_cur = 0;
    }
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    hr_end();
    if (--s_cw_flush_depth == 0)
        s_cw_flush_ms += double(SDL_GetPerformanceCounter() - t0) * 1000.0 / double(s_perf_freq);
}

}  // namespace gpu_gl
