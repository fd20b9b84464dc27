// gpu_gl_hires_window.cpp — the OpenGL renderer's high-resolution windows: when the requested scale
// cannot be held for the whole VRAM, VRAM stays at 1x and the displayed columns are held at the
// output scale in up to four tiles (whole 64-column groups, all 512 rows), made, merged and grown
// on demand within the texture limit, the memory budget and the four-tile limit.
//
// Everything is drawn into the 1x surface as usual. A batch whose drawing area meets a tile is also
// queued here with its vertices (and its triangle records or textured rows) and drawn a second time
// into every tile it meets, inside that tile's part of its drawing area, when the queue is flushed:
// by every operation that flushes both batches (uploads, fills, copies, packs, readouts, presents,
// target changes), so the queue never outlives the VRAM state it was drawn against. A queued batch
// keeps its PGXP depth mode, so each tile tests and clears its own depth as the 1x surface does.
// Uploads, fills, copies and the 24-bit band clears are mirrored into the tiles by the steps at the
// end.
//
// A tile maps VRAM column c to tile pixel columns (c - x0)·s .. (c - x0 + 1)·s - 1 and row r to rows
// r·s .. (r + 1)·s - 1, so a tile starting at column 0 holds exactly what a full surface at scale s
// would hold there.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

int s_hiw = 0, s_hiw_n = 0, s_hiw_grows = 0, s_hiw_refused_logged = 0;
HiwTile s_hiw_t[kHiwTiles];
int s_hiw_last_x0 = 0, s_hiw_last_x1 = 0;
GLuint s_hiw_scratch_tex = 0, s_hiw_scratch_fbo = 0;
int s_hiw_scratch_w = 0, s_hiw_scratch_h = 0, s_hiw_scratch_refused_logged = 0;
uint64_t s_hq_cmds = 0, s_hq_flushes = 0;
size_t s_hq_max_words = size_t(1) << 26;
int s_hq_n = 0, s_hq_wide_on = -1, s_hq_depth_cur = 0;

namespace {

inline constexpr int kGeoWords = 6, kTexWords = 27, kRecWords = 20;

// One queued batch. Its words in the pool: the vertices, then (flat) one record per triangle or
// (textured) one head per triangle followed by the rows.
struct HqEntry {
    uint8_t kind;  // 1 textured, 2 untextured
    int8_t semi;   // untextured: blend mode, -1 opaque; textured: the batch class
    uint8_t mask_set, mask_check;
    GLuint res[3];  // textured: VRAM, palette and replacement textures
    int area[4];    // drawing area at enqueue time, inclusive
    size_t first;
    int verts;
    int mode;                       // untextured: GL_TRIANGLES or GL_LINES
    const TexDrawUniforms* build;   // textured: the build the batch was drawn with
    int rows_n;                     // textured: rows after the heads (0: no heads)
    bool records, opaque;
    HiwWide wide;                   // the native-wide surface to draw into (fbo 0: none)
    uint8_t depth;                  // PGXP depth mode: 1 depth-tested, 2 (untextured) a depth clear
    uint8_t b3d;                    // 3D primitives (glow-eligible)
};

std::vector<HqEntry> s_hq;
std::vector<uint32_t> s_hq_v;

int tiles_mask() { return (1 << s_hiw_n) - 1; }
const char* plural(int n) { return n == 1 ? "" : "s"; }
uint64_t tile_cost(int w, int s) { return uint64_t(w) * uint64_t(s) * uint64_t(s) * 4096ull; }

void delete_tile(HiwTile& t) {
    if (s_ctx) {
        if (t.framebuffer) p_glDeleteFramebuffers(1, &t.framebuffer);
        if (t.renderbuffer) p_glDeleteRenderbuffers(1, &t.renderbuffer);
        if (t.texture) glDeleteTextures(1, &t.texture);
    }
    t = HiwTile{};
}

// Binds a tile as the draw target over its whole surface, the scissor test on.
void bind_tile(const HiwTile& t) {
    const int s = s_out_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glViewport(0, 0, (t.x1 - t.x0) * s, kVramH * s);
    glEnable(GL_SCISSOR_TEST);
}

void tile_scissor(const HiwTile& t, int c0, int c1, int r0, int r1) {
    const int s = s_out_scale;
    glScissor((c0 - t.x0) * s, r0 * s, std::max(c1 - c0, 0) * s, std::max(r1 - r0, 0) * s);
}

// The target-mapping uniforms of one program, looked up once per program and context.
struct MapLocs {
    GLuint prog;
    GLint shift, xoff, xhalf, frag_off, xscale, xcenter;
};
MapLocs s_map[12];
int s_map_n = 0;

const MapLocs& map_of(GLuint prog) {
    for (int i = 0; i < s_map_n; ++i)
        if (s_map[i].prog == prog) return s_map[i];
    if (s_map_n == 12) s_map_n = 0;
    s_map[s_map_n] = MapLocs{prog, p_glGetUniformLocation(prog, "u_shift"), p_glGetUniformLocation(prog, "u_xoff"),
                             p_glGetUniformLocation(prog, "u_xhalf"), p_glGetUniformLocation(prog, "u_frag_off"),
                             p_glGetUniformLocation(prog, "u_xscale"), p_glGetUniformLocation(prog, "u_xcenter")};
    return s_map[s_map_n++];
}

// The programs a flush mapped into tiles, whose VRAM mapping is put back afterwards.
GLuint s_mapped[12];
int s_mapped_n = 0;

void note_mapped(GLuint prog) {
    if (std::find(s_mapped, s_mapped + s_mapped_n, prog) == s_mapped + s_mapped_n && s_mapped_n < 12)
        s_mapped[s_mapped_n++] = prog;
}

void map_into_tile(GLuint prog, const HiwTile& t) {
    const MapLocs& l = map_of(prog);
    p_glUniform1f(l.shift, s_shift_hi);
    p_glUniform1f(l.xoff, float(-t.x0));
    p_glUniform1f(l.xhalf, float(t.x1 - t.x0) * 0.5f);
    if (l.frag_off >= 0) p_glUniform2i(l.frag_off, t.x0 * s_out_scale, 0);
    note_mapped(prog);
}

// The mapping of an entry's native-wide replay: shifted by its offset, stretched by its backdrop.
void map_into_wide(GLuint prog, const HiwWide& w) {
    const MapLocs& l = map_of(prog);
    p_glUniform1f(l.shift, s_hiw ? s_shift_hi : s_shift_hr);
    p_glUniform1f(l.xoff, float(w.x_offset));
    p_glUniform1f(l.xhalf, float(g_wide_w) * 0.5f);
    p_glUniform1f(l.xscale, w.x_scale);
    p_glUniform1f(l.xcenter, w.x_centre);
    note_mapped(prog);
}

void unmap_programs() {
    for (int i = 0; i < s_mapped_n; ++i) {
        const MapLocs& l = map_of(s_mapped[i]);
        p_glUseProgram(s_mapped[i]);
        p_glUniform1f(l.shift, s_shift_hr);
        p_glUniform1f(l.xoff, 0.0f);
        p_glUniform1f(l.xhalf, 512.0f);
        p_glUniform1f(l.xscale, 1.0f);
        p_glUniform1f(l.xcenter, 0.0f);
        if (s_mapped[i] == s_geo_rec_prog) {
            p_glUniform1i(s_geo_rec_uScale, s_hr_scale);
            p_glUniform1i(s_geo_rec_uRecX0, 0);
        }
    }
    s_mapped_n = 0;
}

// The build that draws a textured entry into a tile: the rows builds at the output scale.
const TexDrawUniforms* tile_build(const TexDrawUniforms* b) {
    if (b == &s_tex_rows[0]) return &s_tex_rows_hi[0];
    if (b == &s_tex_rows[1]) return &s_tex_rows_hi[1];
    if (b == &s_tex_plain[1]) return &s_tex_plain_rows_hi;
    return b;
}

void stream(GLuint vao, GLuint vbo, const void* data, size_t bytes) {
    p_glBindVertexArray(vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, vbo);
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STREAM_DRAW);
}

// Draws an entry into a tile, or (t null) into its native-wide surface. A wide replay takes GL's
// interpolation: the records and rows name VRAM pixels.
void draw_entry(const HqEntry& e, const HiwTile* t) {
    const uint32_t* words = s_hq_v.data() + e.first;
    const int n = e.verts;
    const auto map = [&](GLuint prog) {
        if (t) map_into_tile(prog, *t);
        else map_into_wide(prog, e.wide);
    };
    if (e.kind == 1) {
        const TexDrawUniforms* b = t ? tile_build(e.build) : e.build;
        p_glUseProgram(b->prog);
        map(b->prog);
        const TexDrawUniforms* kept = s_tex_draw;
        const bool opaque = s_tb_opaque;
        s_tex_draw = b;
        s_tb_opaque = e.opaque;
        if (t && e.rows_n > 0) {
            const int tris = n / 3;
            const auto* heads = reinterpret_cast<const int32_t(*)[4]>(words + size_t(n) * kTexWords);
            tex_rows_put(heads, tris, reinterpret_cast<const int32_t*>(heads + tris), e.rows_n);
        }
        bind_textured_resources(e.res[0], e.res[1], e.res[2]);
        p_glUniform1i(b->maskset, e.mask_set);
        stream(s_tex_vao, s_tex_vbo, words, sizeof(TexVertex) * size_t(n));
        if (e.depth) depth_apply_ex(e.depth, b->zbias);
        tex_draw_passes_ex(n, e.semi, e.mask_set, e.mask_check, 0, e.b3d);
        if (e.depth) depth_restore_ex(e.depth, 1, n, b->zbias, b->semipass);
        s_tex_draw = kept;
        s_tb_opaque = opaque;
        return;
    }
    const bool records = t && e.records;
    const GLuint prog = records ? s_geo_rec_prog : s_geo_prog;
    p_glUseProgram(prog);
    map(prog);
    if (records) {
        p_glUniform1i(s_geo_rec_uScale, s_out_scale);
        p_glUniform1i(s_geo_rec_uRecX0, t->x0);
        tri_records_bind(reinterpret_cast<const TriRecord*>(words + size_t(n) * kGeoWords), n / 3);
        p_glUniform1i(s_geo_rec_uExact, 1);
    } else {
        p_glUniform1i(s_geo_uExact, 0);
    }
    if (e.semi < 0) glcap_disable(GL_BLEND);
    else apply_psx_blend(e.semi);
    mask_stencil_ex(e.mask_set, e.mask_check);
    if (e.mode == GL_LINES) glLineWidth(float(s_out_scale));
    stream(s_geo_vao, s_geo_vbo, words, sizeof(GeoVertex) * size_t(n));
    const auto body = [&] { glDrawArrays(GLenum(e.mode), 0, n); };
    if (!e.depth) {
        body();
        glow_mark_pass(e.b3d, e.semi, e.mask_set, e.mask_check, body);
        return;
    }
    // Depth-tested geometry tests against the tile's own depth; a depth clear clears it in the scissor.
    const GLint zbias = records ? p_glGetUniformLocation(prog, "u_zbias") : s_geo_uZbias;
    depth_apply_ex(e.depth, zbias);
    if (e.depth == 2) depth_clear_scissored();
    else body();
    depth_restore_ex(e.depth, 0, n, zbias, -1);
    if (e.depth != 2) glow_mark_pass(e.b3d, e.semi, e.mask_set, e.mask_check, body);
}

// Room for one more entry of `words` pool words; false when that would pass the queue's limit or
// memory runs out.
bool queue_room(size_t words) {
    if (s_hq_v.size() + words > s_hq_max_words) return false;
    try {
        if (s_hq.size() == s_hq.capacity()) s_hq.reserve(s_hq.empty() ? 256 : s_hq.capacity() * 2);
        const size_t need = s_hq_v.size() + words;
        if (need > s_hq_v.capacity()) {
            size_t cap = std::max<size_t>(s_hq_v.capacity(), 65536);
            while (cap < need) cap *= 2;
            s_hq_v.reserve(cap);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Appends an entry whose words are the given pieces in order. A queue that cannot grow is flushed
// first and then takes the entry in the room it had; only an entry larger than that room is lost
// (a native-wide copy with it, which no other surface holds).
template <size_t N>
bool enqueue(HqEntry e, const std::pair<const void*, size_t> (&pieces)[N]) {
    size_t words = 0;
    for (const auto& p : pieces) words += p.second;
    if (!queue_room(words)) {
        hiw_flush_queue();
        if (!queue_room(words)) return false;
    }
    e.mask_check = uint8_t(g_gl.mask_check != 0);
    e.depth = uint8_t(s_hq_depth_cur);
    e.area[0] = g_gl.area_x1;
    e.area[1] = g_gl.area_y1;
    e.area[2] = g_gl.area_x2;
    e.area[3] = g_gl.area_y2;
    e.first = s_hq_v.size();
    for (const auto& p : pieces) {
        const auto* w = static_cast<const uint32_t*>(p.first);
        s_hq_v.insert(s_hq_v.end(), w, w + p.second);
    }
    s_hq.push_back(e);
    s_hq_n = int(s_hq.size());
    ++s_hq_cmds;
    return true;
}

// Seeds a new tile: the 1x surface stretched over it, then what older tiles hold at scale s.
void seed_tile(const HiwTile& t) {
    const int s = s_out_scale, h = s_hr_scale;
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glClearDepth(1.0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.framebuffer);
    p_glBlitFramebuffer(t.x0 * h, 0, t.x1 * h, kVramH * h, 0, 0, (t.x1 - t.x0) * s, kVramH * s, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& o = s_hiw_t[i];
        const int a = std::max(o.x0, t.x0), b = std::min(o.x1, t.x1);
        if (a >= b) continue;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, o.framebuffer);
        p_glBlitFramebuffer((a - o.x0) * s, 0, (b - o.x0) * s, kVramH * s, (a - t.x0) * s, 0, (b - t.x0) * s,
                            kVramH * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

}  // namespace

HiwTile* hiw_alloc_tile(int x0, int x1, int replace_mask) {
    const int s = std::max(s_out_scale, 1), w = x1 - x0;
    uint64_t cost = tile_cost(w, s);
    int kept = 0;
    for (int i = 0; i < s_hiw_n; ++i)
        if (!(replace_mask & (1 << i))) {
            cost += tile_cost(s_hiw_t[i].x1 - s_hiw_t[i].x0, s);
            ++kept;
        }
    if (kept > kHiwTiles - 1) return nullptr;
    if (s_gl_max_dim > 0 && s_gl_max_dim < std::max(w * s, kVramH * s)) return nullptr;
    if (s_vram_budget != 0 && s_vram_budget < cost) return nullptr;
    drain_gl_errors();
    HiwTile t{x0, x1, 0, 0, 0};
    t.texture = make_tex(w * s, kVramH * s);
    p_glGenRenderbuffers(1, &t.renderbuffer);
    p_glBindRenderbuffer(GL_RENDERBUFFER, t.renderbuffer);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w * s, kVramH * s);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() != GL_NO_ERROR || !make_fbo(&t.framebuffer, t.texture, t.renderbuffer)) {
        delete_tile(t);
        if (!s_hiw_refused_logged) {
            std::printf("vessik: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n",
                        w * s, kVramH * s);
            std::fflush(stdout);
            s_hiw_refused_logged = 1;
        }
        return nullptr;
    }
    seed_tile(t);
    HiwTile left[kHiwTiles];
    int n = 0;
    for (int i = 0; i < s_hiw_n; ++i) {
        if (replace_mask & (1 << i)) delete_tile(s_hiw_t[i]);
        else left[n++] = s_hiw_t[i];
    }
    left[n++] = t;
    for (int i = 0; i < kHiwTiles; ++i) s_hiw_t[i] = i < n ? left[i] : HiwTile{};
    s_hiw_n = n;
    ++s_hiw_grows;
    rebuild_target_stencil_tiled(t.framebuffer, w * s, kVramH * s, 0, 0, w * s, kVramH * s);
    std::printf("vessik: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, s_out_scale,
                w * s, kVramH * s, static_cast<unsigned long long>(tile_cost(w, s) >> 20), s_hiw_n, plural(s_hiw_n));
    std::fflush(stdout);
    return &s_hiw_t[n - 1];
}

HiwTile* hiw_ensure(int x0, int x1) {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, kVramW);
    if (x0 >= x1 || !s_hiw) return nullptr;
    s_hiw_last_x0 = x0;
    s_hiw_last_x1 = x1;
    hiw_flush_if_any();
    for (int i = 0; i < s_hiw_n; ++i)
        if (s_hiw_t[i].x0 <= x0 && x1 <= s_hiw_t[i].x1) return &s_hiw_t[i];
    const int a = x0 & ~63, b = std::min((x1 + 63) & ~63, kVramW);
    HiwTile* t = nullptr;
    if (!s_hiw_n) {
        t = hiw_alloc_tile(a, b, 0);
    } else {
        int ua = a, ub = b, oa = a, ob = b, omask = 0;
        for (int i = 0; i < s_hiw_n; ++i) {
            const HiwTile& e = s_hiw_t[i];
            ua = std::min(ua, e.x0);
            ub = std::max(ub, e.x1);
            if (e.x0 < b && a < e.x1) {
                oa = std::min(oa, e.x0);
                ob = std::max(ob, e.x1);
                omask |= 1 << i;
            }
        }
        t = hiw_alloc_tile(ua, ub, tiles_mask());
        if (!t && omask && omask != tiles_mask()) t = hiw_alloc_tile(oa, ob, omask);
        if (!t) t = hiw_alloc_tile(a, b, 0);
    }
    if (!t && !s_hiw_refused_logged) {
        std::printf("vessik: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, "
                    "%llu MiB budget); that display presents at 1x\n",
                    a, b, s_out_scale, s_hiw_n, plural(s_hiw_n), s_gl_max_dim,
                    static_cast<unsigned long long>(s_vram_budget >> 20));
        std::fflush(stdout);
        s_hiw_refused_logged = 1;
    }
    return t;
}

bool hiw_area_meets_tiles() {
    if (!s_hiw || g_gl.area_y2 < g_gl.area_y1) return false;
    for (int i = 0; i < s_hiw_n; ++i)
        if (g_gl.area_x2 >= s_hiw_t[i].x0 && g_gl.area_x1 < s_hiw_t[i].x1) return true;
    return false;
}

bool hiw_enqueue_geo(const GeoVertex* v, int n, int mode, int semi, int mask_set, int b3d, const TriRecord* rec,
                     const HiwWide* wide) {
    if (n <= 0) return false;
    HqEntry e{};
    e.kind = 2;
    e.b3d = uint8_t(b3d != 0);
    e.semi = int8_t(semi < 0 ? -1 : semi);
    e.mask_set = uint8_t(mask_set != 0);
    e.verts = n;
    e.mode = mode;
    e.records = rec != nullptr && mode == GL_TRIANGLES;
    if (wide) e.wide = *wide;
    const std::pair<const void*, size_t> pieces[2] = {
        {v, size_t(n) * kGeoWords}, {rec, e.records ? size_t(n / 3) * kRecWords : 0}};
    return enqueue(e, pieces);
}

bool hiw_enqueue_tex(const TexVertex* v, int n, int cls, int mask_set, int b3d, const TexDrawUniforms* build,
                     GLuint vram, GLuint palette, GLuint hd, const int32_t (*heads)[4], const int32_t* rows, int row_n,
                     bool opaque, const HiwWide* wide) {
    if (n <= 0) return false;
    HqEntry e{};
    e.kind = 1;
    e.b3d = uint8_t(b3d != 0);
    e.semi = int8_t(cls);
    e.mask_set = uint8_t(mask_set != 0);
    e.res[0] = vram;
    e.res[1] = palette;
    e.res[2] = hd;
    e.verts = n;
    e.build = build;
    e.opaque = opaque;
    e.rows_n = heads ? std::max(row_n, 1) : 0;
    if (wide) e.wide = *wide;
    const std::pair<const void*, size_t> pieces[3] = {{v, size_t(n) * kTexWords},
                                                      {heads, heads ? size_t(n / 3) * 4 : 0},
                                                      {rows, heads ? size_t(e.rows_n) * kTexRowWords : 0}};
    return enqueue(e, pieces);
}

bool hiw_wide_queue_on() {
    if (s_hq_wide_on < 0) s_hq_wide_on = vessik_env_record().gpu.gl_wide_queue.value_or(true);
    return s_hq_wide_on != 0;
}

HiwWide hiw_wide_set(int gate) {
    HiwWide w{};
    w.fbo = g_wide_cur;
    w.x_offset = view_shift + g_wide_off - g_wide_cur_base;
    wide_bd_scale(gate, &w.x_scale, &w.x_centre);
    // The band the replay may write: the view's padding left out, the drawing area's rows within
    // the active render pass.
    int y1 = g_gl.area_y1, y2 = g_gl.area_y2;
    if (s_pass_active) {
        y1 = std::max(y1, s_pass_y);
        y2 = std::min(y2, s_pass_y + s_pass_h - 1);
    }
    w.y = std::max(y1, 0);
    w.h = std::max(std::min(y2 + 1, kVramH) - w.y, 0);
    w.x = view_pad_left;
    w.w = std::max(g_wide_w - view_pad_left - view_pad_right, 0);
    return w;
}

namespace {

// The entries bound for native-wide surfaces, in queue order, each in its surface's band.
void flush_tail() {
    const int s = s_out_scale;
    GLuint bound = 0;
    for (const HqEntry& e : s_hq) {
        if (!e.wide.fbo) continue;
        if (!bound) gl_perf_mirror_begin();
        if (e.wide.fbo != bound) {
            bound = e.wide.fbo;
            p_glBindFramebuffer(GL_FRAMEBUFFER, bound);
            glViewport(0, 0, g_wide_w * s, kVramH * s);
            glEnable(GL_SCISSOR_TEST);
            p_glActiveTexture(GL_TEXTURE0);
        }
        glScissor(e.wide.x * s, e.wide.y * s, e.wide.w * s, e.wide.h * s);
        draw_entry(e, nullptr);  // queued only without ablation
    }
    if (bound) gl_perf_mirror_end();
}

}  // namespace

void hiw_flush_queue() {
    if (s_hq.empty()) return;
    ++s_hq_flushes;
    if (s_raster_ok) {
        for (int i = 0; i < s_hiw_n; ++i) {
            const HiwTile& t = s_hiw_t[i];
            bool bound = false;
            for (const HqEntry& e : s_hq) {
                const int g = std::max(t.x0, e.area[0]), h = std::min(t.x1, e.area[2] + 1);
                const int l = std::max(e.area[1], 0), m = std::min(e.area[3], kVramH - 1) + 1;
                if (g >= h || l >= m) continue;
                if (!bound) {
                    bind_tile(t);
                    p_glActiveTexture(GL_TEXTURE0);
                    bound = true;
                }
                tile_scissor(t, g, h, l, m);
                draw_entry(e, &t);
            }
        }
        flush_tail();
        p_glBindBuffer(GL_ARRAY_BUFFER, 0);
        unmap_programs();
        hr_end();
    }
    s_hq.clear();
    s_hq_v.clear();
    s_hq_n = 0;
}

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b) {
    if (!s_hiw || !s_hiw_n || w < 1 || h < 1) return;
    hiw_flush_if_any();
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& t = s_hiw_t[i];
        const int a = std::max(x, t.x0), e = std::min(x + w, t.x1);
        if (a >= e) continue;
        bind_tile(t);
        tile_scissor(t, a, e, y, y + h);
        glClearColor(r, g, b, 0.0f);
        glClearStencil(0);
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hiw_blit_begin(const HiwTile& t, GLuint source, int div, int sx, int sy, int mask_set) {
    bind_tile(t);
    glcap_disable(GL_BLEND);
    p_glUseProgram(s_blit_hi_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    p_glUniform1i(s_uBhSrc, 0);
    p_glUniform1i(s_uBhMaskset, mask_set);
    p_glUniform1i(s_uBhSrcDiv, div);
    p_glUniform2i(s_uBhSrcOff, sx, sy);
    p_glUniform1f(s_uBhShift, s_shift_hi);
    p_glUniform1f(s_uBhXoff, float(-t.x0));
    p_glUniform1f(s_uBhXhalf, float(t.x1 - t.x0) * 0.5f);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
}

namespace {

void stream_blit_quad(int x0, int y0, int x1, int y1) {
    const float a = float(x0), b = float(y0), c = float(x1), d = float(y1);
    const float quad[12] = {a, b, c, b, a, d, c, b, c, d, a, d};
    p_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
}

}  // namespace

void hiw_upload_rects(const DirtyRect* rects, const uint32_t* kinds, int n) {
    if (!s_hiw || !s_hiw_n || n <= 0) return;
    hiw_flush_if_any();
    const int s = s_out_scale;
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& t = s_hiw_t[i];
        bool begun = false;
        for (int k = 0; k < n; ++k) {
            const DirtyRect& r = rects[k];
            const int a = std::max(r.x0, t.x0), b = std::min(r.x1 + 1, t.x1);
            if (a >= b) continue;
            // The colour as the VRAM surface takes it: the staged pixels nearest-scaled; stencil bit
            // 0 cleared to the rectangle's mask state, and marked by a pass where both states mix.
            glDisable(GL_SCISSOR_TEST);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_up_fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.framebuffer);
            p_glBlitFramebuffer(a, r.y0, b, r.y1 + 1, (a - t.x0) * s, r.y0 * s, (b - t.x0) * s, (r.y1 + 1) * s,
                                GL_COLOR_BUFFER_BIT, GL_NEAREST);
            if (!begun) {
                hiw_blit_begin(t, s_up_tex, s, t.x0, 0, 0);
                p_glUniform1i(s_uBhPass, 2);
                glcap_enable(GL_STENCIL_TEST);
                glStencilFunc(GL_ALWAYS, 1, 1);
                glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
                begun = true;
            }
            p_glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
            glEnable(GL_SCISSOR_TEST);
            tile_scissor(t, a, b, r.y0, r.y1 + 1);
            glStencilMask(0xFF);
            glClearStencil(kinds[k] == kRowHasMask ? 1 : 0);
            glClear(GL_STENCIL_BUFFER_BIT);
            if (kinds[k] != (kRowHasMask | kRowHasClear)) continue;
            glStencilMask(1);
            stream_blit_quad(a, r.y0, b, r.y1 + 1);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glDrawArrays(GL_TRIANGLES, 0, 6);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        if (begun) {
            p_glBindBuffer(GL_ARRAY_BUFFER, 0);
            hr_end();
        }
    }
}

void hiw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!s_hiw || !s_hiw_n || w <= 0 || h <= 0) return;
    hiw_flush_if_any();
    const int s = s_out_scale;
    int lo = kVramW, hi = 0;
    for (int i = 0; i < s_hiw_n; ++i) {
        const int a = std::max(dx, s_hiw_t[i].x0), b = std::min(dx + w, s_hiw_t[i].x1);
        if (a < b) {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
    }
    if (lo >= hi) return;
    const int chunk = s_gl_max_dim > 0 ? std::max(1, s_gl_max_dim / s) : hi - lo;
    const int shift = sx - dx;  // source column of a destination column, less the destination
    std::vector<int> starts;
    for (int c = lo; c < hi; c += chunk) starts.push_back(c);
    // Overlapping copies read their source before it is overwritten: away from the source first.
    if (sx < dx) std::reverse(starts.begin(), starts.end());
    uint8_t hi_src[kVramW];
    for (const int c0 : starts) {
        const int c1 = std::min(c0 + chunk, hi);
        std::fill(hi_src + c0, hi_src + c1, 0);
        // The source columns a tile holds, captured at scale s into the tile copy scratch.
        if (s_hiw_scratch_fbo &&
            stage_tex_grow(s_hiw_scratch_tex, &s_hiw_scratch_w, &s_hiw_scratch_h, (c1 - c0) * s, h * s,
                           "high-resolution copy scratch", &s_hiw_scratch_refused_logged)) {
            glDisable(GL_SCISSOR_TEST);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hiw_scratch_fbo);
            for (int i = 0; i < s_hiw_n; ++i) {
                const HiwTile& t = s_hiw_t[i];
                const int p = std::max(c0 + shift, t.x0), q = std::min(c1 + shift, t.x1);
                if (p >= q) continue;
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer);
                p_glBlitFramebuffer((p - t.x0) * s, sy * s, (q - t.x0) * s, (sy + h) * s, (p - shift - c0) * s, 0,
                                    (q - shift - c0) * s, h * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                std::fill(hi_src + (p - shift), hi_src + (q - shift), 1);
            }
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        }
        for (int i = 0; i < s_hiw_n; ++i) {
            const HiwTile& t = s_hiw_t[i];
            const int a = std::max(c0, t.x0), b = std::min(c1, t.x1);
            if (a >= b) continue;
            // Columns without a high-resolution source come from the 1x copy scratch, the others
            // from the tile copy scratch.
            for (int from_tile = 0; from_tile < 2; ++from_tile) {
                bool begun = false;
                for (int r = a; r < b;) {
                    int e = r;
                    while (e < b && hi_src[e] == hi_src[r]) ++e;
                    if (hi_src[r] == from_tile) {
                        if (!begun) {
                            if (from_tile) hiw_blit_begin(t, s_hiw_scratch_tex, 1, (t.x0 - c0) * s, -dy * s, g_gl.mask_set);
                            else hiw_blit_begin(t, s_scratch_tex, s, t.x0 - dx, -dy, g_gl.mask_set);
                            glcap_enable(GL_STENCIL_TEST);
                            glStencilMask(1);
                            begun = true;
                        }
                        tile_scissor(t, r, e, dy, dy + h);
                        stream_blit_quad(r, dy, e, dy + h);
                        for (int pass = 1; pass <= 2; ++pass) {
                            copy_pass_stencil(pass);
                            p_glUniform1i(s_uBhPass, pass);
                            glDrawArrays(GL_TRIANGLES, 0, 6);
                        }
                    }
                    r = e;
                }
                if (begun) {
                    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
                    hr_end();
                }
            }
        }
    }
}

void hiw_rebuild_stencils(int x0, int y0, int x1, int y1) {
    if (!s_hiw) return;
    const int s = s_out_scale;
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& t = s_hiw_t[i];
        const int lo = std::max(t.x0, x0), hi = std::min(x1 + 1, t.x1);
        if (lo < hi)
            rebuild_target_stencil_tiled(t.framebuffer, (t.x1 - t.x0) * s, kVramH * s, (lo - t.x0) * s, y0 * s,
                                         (hi - lo) * s, (y1 - y0 + 1) * s);
    }
}

void hiw_free_all(bool context_alive) {
    for (HiwTile& t : s_hiw_t) {
        if (!context_alive) t = HiwTile{};
        delete_tile(t);
    }
    if (context_alive && s_ctx) {
        if (s_hiw_scratch_fbo) p_glDeleteFramebuffers(1, &s_hiw_scratch_fbo);
        if (s_hiw_scratch_tex) glDeleteTextures(1, &s_hiw_scratch_tex);
    }
    s_hiw = s_hiw_n = s_hiw_grows = s_hiw_refused_logged = 0;
    s_hiw_last_x0 = s_hiw_last_x1 = 0;
    s_hiw_scratch_tex = s_hiw_scratch_fbo = 0;
    s_hiw_scratch_w = s_hiw_scratch_h = s_hiw_scratch_refused_logged = 0;
    s_scratch_refused_logged = 0;
    s_hq.clear();
    s_hq_v.clear();
    s_hq_n = 0;
    s_map_n = s_mapped_n = 0;
}

}  // namespace gpu_gl
