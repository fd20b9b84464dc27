// gpu_gl_pass.cpp — the OpenGL side of render passes: the pass rectangle of the high-resolution,
// raw and CPU VRAM backed up before the span and written back after it, VRAM writes outside it
// journaled (or refused), the VRAM check of a verified pass, and the stereo eye capture and pair
// staging that the pair driver publishes.
//
// The three VRAM copies: the internal-resolution framebuffer (colour and stencil), the raw 16-bit
// framebuffer and the CPU copy. A restore copies the rectangle back to all three; a kept local view
// restores only the stencil of the high-resolution copy, so its colour stays while the raw and CPU
// copies keep the machine's words (save states and netplay read those).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/png_writer.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/psx_openxr.h"
#include "runtime/gpu/gl/render_pass.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/render_pass.h"

namespace gpu_gl {

// Set as the last step of a successful begin and cleared by the restore or by pass_release; while
// it is 1, pass_refuse_write judges VRAM writes against the rectangle below.
int s_pass_active = 0;
// The pass rectangle in VRAM pixels; places in the high-resolution copy are these times
// s_hr_scale. It keeps its values after the pass ends, and the verification read that follows a
// restore relies on that.
int s_pass_x = 0, s_pass_y = 0, s_pass_w = 0, s_pass_h = 0;

namespace {

constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr GLbitfield kColour = GL_COLOR_BUFFER_BIT, kStencil = GL_STENCIL_BUFFER_BIT;

// A colour target of a pass (backup, journal entry, eye) with an optional depth-stencil buffer.
struct PassTarget {
    GLuint tex = 0, rb = 0, fbo = 0;
    // Set only once the framebuffer was built without an error. Zero fits no valid size, so the
    // next request deletes the leftovers and builds again.
    int w = 0, h = 0;
};

// The kind is 1 for a stereo eye, 2 for a local view, 3 for an eye of a local pair and 0 with no
// pass open. s_pass_local is 1 for kind 2, and for kind 3 only while s_cpu_auth_dual is on;
// gl_renderer_local_view_end ends no other pass.
int s_pass_kind = 0, s_pass_local = 0;
uint64_t s_pass_leaks = 0, s_pj_total = 0, s_pb_reused = 0;
// The two switches at -1 are not read from the environment yet. s_pv_ok starts at 1 and so reports
// success as long as verification is off.
int s_pass_verify = -1, s_pv_ok = 1, s_pass_force_refuse = -1;
// Cleared at each begin. resource names the last buffer a begin set out to build, and reason is
// set only when that begin was refused.
RenderPassGlDiag s_diag;

// The backup of the pass rectangle and the renderer's coherence records of that moment.
int s_pb_valid = 0, s_pb_x = 0, s_pb_y = 0, s_pb_w = 0, s_pb_h = 0, s_pb_scale = 0;
PassTarget s_pb_hr, s_pb_raw;
// Rows of the pass width packed without gaps, not at VRAM's stride; the capacity below counts
// 16-bit words, not bytes.
uint16_t* s_pb_cpu = nullptr;
size_t s_pb_cpu_cap = 0;
DirtyRect s_pb_cpu_dirty, s_pb_pack_dirty, s_pb_up_rects[kUploadRects];
int s_pb_up_n = 0, s_pb_gpu_dirty = 0, s_pb_stencil_valid = 0, s_pb_force_present = 0, s_pb_last_path = 0;
// One bit for each 16 x 16 block of VRAM: word y / 16, bit x / 16. The pixel at 330,100 belongs to
// bit 20 of word 6.
uint64_t s_pb_present_dirty[32];

RenderPassJournal s_pj_cpu;
// Index i of both arrays belongs to entry i of s_pj_cpu; the three together hold one saved
// rectangle.
PassTarget s_pj_hr[kRenderPassJournalEntries], s_pj_raw[kRenderPassJournalEntries];

// Verification: the rectangle read back at begin and the CPU VRAM hash.
uint8_t *s_pv_hr = nullptr, *s_pv_raw = nullptr, *s_pv_hr2 = nullptr, *s_pv_raw2 = nullptr;
size_t s_pv_hr_cap = 0, s_pv_raw_cap = 0, s_pv_hr2_cap = 0, s_pv_raw2_cap = 0;
uint64_t s_pv_cpu_hash = 0;

// Two pair slots: the published one (s_stereo_current) and the staging one passes capture into.
struct StereoPairSlot {
    PassTarget eye[2];
    // In VRAM pixels, while the eye targets are in scaled pixels. source_width is the width really
    // captured, larger than width when the eye came from the native-wide surface.
    int x, y, width, height, source_width;
    // Bit 0 is the left eye and bit 1 the right; publishing, parking and reading back all ask for
    // 3.
    uint32_t staged_mask;
    uint64_t pair_id, guest_cycle;
    int32_t view_offset[2][3];
};
StereoPairSlot s_stereo_pair[2];
int s_stereo_current = 0, s_stereo_valid = 0, s_stereo_mode = 0;  // mode 0 off, 1 stereo, 2 local pair
int s_local_pair_wide = 0;
// Atomic because gl_renderer_local_pair_presentation_active reads it without taking the guard that
// its writers take.
std::atomic<int> s_local_pair_canvas{0};
uint64_t s_stereo_presents = 0;
int s_split_drawn = 0;  // the picture being drawn shows two views side by side
// One finished pair parked for a later commit; its lease is never 0 (0 means nothing parked).
StereoPairSlot s_stereo_parked;
uint64_t s_stereo_parked_lease = 0;
PassTarget s_capture_read;  // the readback canvas: left eye above the right
// Dumps of published pairs: the folder, the pairs still to write, and what was written.
constexpr int kStereoDumpMax = 100;
char s_stereo_dump_dir[400] = "";
int s_stereo_dump_left = 0;
StereoCaptureRecord s_stereo_captures[kStereoDumpMax];
int s_stereo_capture_count = 0;
PassTarget s_pb_wide;        // the pass rows of the native-wide surface of the pass column
GLuint s_pb_wide_src = 0;    // that surface, 0 when none was backed up


// The environment is asked once, at the first call; a value set through
// gl_renderer_pass_force_refuse replaces it, before or after that.
bool force_refused() {
    if (s_pass_force_refuse < 0) {
        s_pass_force_refuse = vessik_env_record().gpu.render_pass_refuse.on ? 1 : 0;
        if (s_pass_force_refuse)
            std::fprintf(stderr, "vessik: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    return s_pass_force_refuse == 1;
}

bool no_usable_path(bool depth24_test) {
    return !s_ctx || !s_raster_ok || !s_hr_fbo || (depth24_test && gpu_display_is_depth24());
}

void guard(const char* name) { gl_rth_acquire(name); }

// Makes t a framebuffer of the given size, keeping the present one if the size already fits. That
// test looks at the size alone, so a target must be used with one format and one choice of with_rb
// throughout. A rebuilt target has undefined contents until something is copied in.
int pass_make_color_fbo(PassTarget* t, bool with_rb, int w, int h, GLint internal, GLenum format, GLenum type) {
    if (t->fbo && t->w == w && t->h == h) return 1;
    // Older errors are cleared first, so that the glGetError below speaks for this allocation
    // alone.
    drain_gl_errors();
    if (t->fbo) p_glDeleteFramebuffers(1, &t->fbo);
    if (t->tex) glDeleteTextures(1, &t->tex);
    if (t->rb) p_glDeleteRenderbuffers(1, &t->rb);
    *t = PassTarget{};
    glGenTextures(1, &t->tex);
    glBindTexture(GL_TEXTURE_2D, t->tex);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    nearest_clamp_params();
    glBindTexture(GL_TEXTURE_2D, 0);
    if (with_rb) {
        p_glGenRenderbuffers(1, &t->rb);
        p_glBindRenderbuffer(GL_RENDERBUFFER, t->rb);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    const int ok = make_fbo(&t->fbo, t->tex, t->rb);
    s_diag.fbo_status = int32_t(s_last_fbo_status);
    s_diag.gl_error = int32_t(glGetError());
    drain_gl_errors();
    // The GL names stay in t with a size of 0 x 0; the next call for this target finds them there
    // and deletes them.
    if (!ok || s_diag.gl_error != GL_NO_ERROR) {
        t->w = t->h = 0;
        return 0;
    }
    t->w = w;
    t->h = h;
    return 1;
}

// Copies w x h pixels one to one between two framebuffers and leaves the window's framebuffer
// bound for both reading and drawing, so a caller must bind again before it goes on with its own
// target.
void pass_blit(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask) {
    hiw_flush_if_any();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
    // The scissor test also clips the destination of a blit; one left on by a draw would cut the
    // copy short.
    glDisable(GL_SCISSOR_TEST);
    // GL allows stencil and integer colour, such as the raw copy, to be blitted with GL_NEAREST
    // only.
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// On failure the old block and its capacity stay as they were, since realloc leaves its argument
// alone when it returns null.
bool grow(uint8_t** buf, size_t* cap, size_t need) {
    if (*cap >= need) return true;
    void* p = std::realloc(*buf, need);
    if (!p) return false;
    *buf = static_cast<uint8_t*>(p);
    *cap = need;
    return true;
}

// Reads the pass rectangle of the high-resolution (RGBA8) and raw (16-bit) copies.
bool pass_verify_read(uint8_t** hr, size_t* hr_cap, uint8_t** raw, size_t* raw_cap) {
    hiw_flush_if_any();
    const int s = s_hr_scale;
    // The scale counts twice, once for each axis: 320 x 240 at scale 2 takes 1,228,800 bytes for
    // the high-resolution copy and 153,600 for the raw one.
    const size_t hr_bytes = size_t(s) * s * s_pass_w * s_pass_h * 4, raw_bytes = size_t(s_pass_w) * s_pass_h * 2;
    if (!grow(hr, hr_cap, hr_bytes) || !grow(raw, raw_cap, raw_bytes)) return false;
    // The buffers hold rows without padding. At an alignment of 4, a raw row 321 pixels wide would
    // take 644 bytes instead of 642, and the read would overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glReadPixels(s_pass_x * s, s_pass_y * s, s_pass_w * s, s_pass_h * s, GL_RGBA, GL_UNSIGNED_BYTE, *hr);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glReadPixels(s_pass_x, s_pass_y, s_pass_w, s_pass_h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, *raw);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return true;
}

// Covers all of the CPU VRAM and not just the pass rectangle, so a write outside it that the
// journal did not undo changes the result too. Without VRAM the hash is 0.
uint64_t cpu_vram_hash() {
    if (!g_gl.vram) return 0;
    uint64_t h = kFnvBasis;
    const auto* p = reinterpret_cast<const uint8_t*>(g_gl.vram);
    for (size_t i = 0; i < size_t(kVramW) * kVramH * 2; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        h = (h ^ v) * kFnvPrime;
    }
    return h;
}

bool verify_on() {
    if (s_pass_verify < 0) s_pass_verify = vessik_env_record().gpu.render_pass_verify.on ? 1 : 0;
    return s_pass_verify == 1;
}

// Batched draws and uploads reach the framebuffers here. A begin needs this so that the backup
// contains them, and an end so that the pass's own draws do not land after the restore.
void flush_pending(int site) {
    flush_flat_if_any(site);
    flush_tex_if_any(site);
    flush_uploads_if_any();
}

// The native-wide surface serving VRAM column x, 0 for none (or native-wide off).
GLuint pass_wide_surface(int x) {
    if (g_wide_w <= 0) return 0;
    // The base column must be equal, not merely cover x: a pass that starts a few columns further
    // right gets no wide surface.
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] && s_wide_base[i] == x) return s_wide_fbo[i];
    return 0;
}

// Opens a pass: refuses by status, nesting and range, flushes pending work, backs the rectangle up
// or reuses the last backup, and marks the pass active at the very end. A return of 0 therefore
// leaves no pass open, and s_diag.reason says which step refused. The rectangle must be given in
// VRAM pixels.
int transaction_begin(int x, int y, int w, int h, int reuse, int kind) {
    std::memset(&s_diag, 0, sizeof(s_diag));
    const int status = kind == 2 ? gl_renderer_local_view_unavailable()
                       : kind == 3 ? gl_renderer_local_pair_unavailable()
                                   : gl_renderer_stereo_unavailable();
    const int local = kind == 2 ? 1 : kind == 3 ? (s_cpu_auth_dual ? 1 : 0) : 0;
    s_diag.status = status;
    s_diag.active = s_pass_active;
    s_diag.hr_scale = s_hr_scale;
    s_diag.out_scale = s_out_scale;
    if (status) {
        s_diag.reason = "gl_status";
        return 0;
    }
    if (s_pass_active) {
        s_diag.reason = "gl_active";
        return 0;
    }
    // Compared as x > kVramW - w, so no sum can overflow; a width above kVramW makes the right
    // side negative and is refused for any x that is not negative.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > kVramW - w || y > kVramH - h) {
        s_diag.reason = "rect_range";
        return 0;
    }
    const int s = s_hr_scale;
    s_diag.requested_w = s_diag.capture_w = s * w;
    s_diag.requested_h = s_diag.capture_h = s * h;
    // Must come before the blits below, which see only what has already been drawn into the
    // framebuffers.
    flush_pending(8340);
    const GLuint wide = pass_wide_surface(x);
    if (kind == 1 || kind == 3) {
        // The slot not on show takes the rectangle, so the published pair keeps its own while the
        // next one is drawn.
        StereoPairSlot& st = s_stereo_pair[s_stereo_current ^ 1];
        st.x = x;
        st.y = y;
        st.width = w;
        st.height = h;
    }
    // After a restore without keep, VRAM equals the backup again, so the second eye of a pair can
    // skip all the copying. reuse is the caller's word that VRAM has not changed since; the test
    // here compares only the rectangle, the scale and the wide surface.
    if (reuse && s_pb_valid && s_pb_x == x && s_pb_y == y && s_pb_w == w && s_pb_h == h && s_pb_scale == s &&
        s_pb_wide_src == wide) {
        ++s_pb_reused;
    } else {
        // Cleared before the first buffer is touched, so that a begin failing halfway leaves no
        // mixed backup to reuse. The restore sets it again.
        s_pb_valid = 0;
        s_diag.resource = "backup_hr";
        if (!pass_make_color_fbo(&s_pb_hr, true, s * w, s * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)) {
            s_diag.reason = "backup_hr";
            return 0;
        }
        s_diag.resource = "backup_raw";
        if (!pass_make_color_fbo(&s_pb_raw, false, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT)) {
            s_diag.reason = "backup_raw";
            return 0;
        }
        pass_blit(s_hr_fbo, s_pb_hr.fbo, s * x, s * y, 0, 0, s * w, s * h, kColour | kStencil);
        pass_blit(s_raw_fbo, s_pb_raw.fbo, x, y, 0, 0, w, h, kColour);
        // The native-wide surface of this column is drawn by the same span: its band is kept too.
        s_pb_wide_src = 0;
        if (wide) {
            s_diag.resource = "backup_wide";
            if (!pass_make_color_fbo(&s_pb_wide, true, s * g_wide_w, s * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)) {
                s_diag.reason = "backup_wide";
                return 0;
            }
            // The whole width of the surface is saved, but only the rows of the pass: the source
            // starts at row s * y, the backup at row 0.
            pass_blit(wide, s_pb_wide.fbo, 0, s * y, 0, 0, s * g_wide_w, s * h, kColour | kStencil);
            s_pb_wide_src = wide;
        }
        const size_t need = size_t(w) * size_t(h);
        if (s_pb_cpu_cap < need) {
            // Freed and allocated anew, since the old words are about to be overwritten anyway; on
            // failure the capacity returns to 0 along with the pointer.
            std::free(s_pb_cpu);
            s_pb_cpu = static_cast<uint16_t*>(std::malloc(need * sizeof(uint16_t)));
            s_pb_cpu_cap = s_pb_cpu ? need : 0;
            if (!s_pb_cpu) {
                s_diag.reason = s_diag.resource = "backup_cpu";
                return 0;
            }
        }
        for (int row = 0; row < h; ++row)
            std::memcpy(s_pb_cpu + size_t(row) * w, g_gl.vram + size_t(y + row) * kVramW + x, size_t(w) * 2);
        // The pass's own drawing will change these records. They are saved with the pixels because
        // they describe which copy of VRAM is current; pixels put back without them would leave
        // the renderer acting on changes that no longer exist.
        s_pb_cpu_dirty = s_cpu_dirty;
        s_pb_pack_dirty = s_pack_dirty;
        std::memcpy(s_pb_up_rects, s_up_rects, sizeof(s_pb_up_rects));
        s_pb_up_n = s_up_nrects;
        s_pb_gpu_dirty = s_gpu_dirty;
        s_pb_stencil_valid = s_stencil_valid;
        std::memcpy(s_pb_present_dirty, s_present_dirty, sizeof(s_pb_present_dirty));
        s_pb_force_present = s_force_present_remaining;
        s_pb_last_path = s_last_present_path;
        s_pb_x = x;
        s_pb_y = y;
        s_pb_w = w;
        s_pb_h = h;
        s_pb_scale = s;
    }
    s_pass_x = x;
    s_pass_y = y;
    s_pass_w = w;
    s_pass_h = h;
    // Needs s_pass_x to s_pass_h set already, as pass_verify_read takes its rectangle from them.
    if (verify_on()) {
        pass_verify_read(&s_pv_hr, &s_pv_hr_cap, &s_pv_raw, &s_pv_raw_cap);
        s_pv_cpu_hash = cpu_vram_hash();
    }
    s_pass_local = local;
    // The journal starts empty for each pass, so its entries hold only writes made since this
    // begin.
    s_pj_cpu.count = 0;
    s_pass_active = 1;
    s_pass_kind = kind;
    return 1;
}

// Undoes a pass in order: the journaled writes outside the rectangle, then the rectangle in each
// copy, then the coherence records. It does nothing without an open pass. Callers flush pending
// draws first.
void transaction_restore_ex(bool keep) {
    if (!s_pass_active) return;
    const int s = s_hr_scale;
    // Newest first, because entries may overlap. If entry 0 saved a word as A and entry 1 saved
    // the same word later as B, undoing 1 gives B and undoing 0 then gives A; the other way round
    // B would stay.
    for (int i = s_pj_cpu.count - 1; i >= 0; --i) {
        pass_blit(s_pj_hr[i].fbo, s_hr_fbo, 0, 0, s * s_pj_cpu.x[i], s * s_pj_cpu.y[i], s * s_pj_cpu.w[i],
                  s * s_pj_cpu.h[i], kColour | kStencil);
        pass_blit(s_pj_raw[i].fbo, s_raw_fbo, 0, 0, s_pj_cpu.x[i], s_pj_cpu.y[i], s_pj_cpu.w[i], s_pj_cpu.h[i],
                  kColour);
    }
    // Must run before the count is cleared on the next line, as the count says how many entries
    // there are to roll back.
    if (g_gl.vram) render_pass_journal_rollback(&s_pj_cpu, g_gl.vram, kVramW);
    s_pj_cpu.count = 0;
    const int x = s_pb_x, y = s_pb_y, w = s_pb_w, h = s_pb_h;
    pass_blit(s_pb_hr.fbo, s_hr_fbo, 0, 0, s * x, s * y, s * w, s * h, keep ? kStencil : (kColour | kStencil));
    pass_blit(s_pb_raw.fbo, s_raw_fbo, 0, 0, x, y, w, h, kColour);
    // Written back only while the same surface still serves this column at the same width;
    // otherwise the saved band would go into a framebuffer that it does not describe.
    if (s_pb_wide_src && pass_wide_surface(x) == s_pb_wide_src && s_pb_wide.w == s * g_wide_w) {
        pass_blit(s_pb_wide.fbo, s_pb_wide_src, 0, 0, 0, s * y, s * g_wide_w, s * h,
                  keep ? kStencil : (kColour | kStencil));
        wst_add(wide_slot_of(s_pb_wide_src), 0, y, g_wide_w, y + h);
    }
    for (int row = 0; row < h; ++row)
        std::memcpy(g_gl.vram + size_t(y + row) * kVramW + x, s_pb_cpu + size_t(row) * w, size_t(w) * 2);
    // After the copies, so that the records again match the pixels just put back.
    s_cpu_dirty = s_pb_cpu_dirty;
    s_pack_dirty = s_pb_pack_dirty;
    std::memcpy(s_up_rects, s_pb_up_rects, sizeof(s_up_rects));
    s_up_nrects = s_pb_up_n;
    s_gpu_dirty = s_pb_gpu_dirty;
    s_stencil_valid = s_pb_stencil_valid;
    std::memcpy(s_present_dirty, s_pb_present_dirty, sizeof(s_present_dirty));
    s_force_present_remaining = s_pb_force_present;
    s_last_present_path = s_pb_last_path;
    s_pass_active = s_pass_local = s_pass_kind = 0;
    // After a plain restore the backup equals VRAM and the next begin may reuse it; after a keep
    // the high-resolution colour differs from it.
    s_pb_valid = keep ? 0 : 1;
    if (keep) {
        // The next present must take the kept pixels.
        const int x1 = std::min(x + w - 1, kVramW - 1), y1 = std::min(y + h - 1, kVramH - 1);
        // Marks each 16 x 16 block the rectangle touches, on top of the records restored above:
        // 0,0 320 x 240 sets bits 0 to 19 in words 0 to 14.
        for (int band = y / 16; band <= y1 / 16; ++band)
            for (int col = x / 16; col <= x1 / 16; ++col) s_present_dirty[band] |= 1ull << col;
        // Kept pixels differ from the begin on purpose, so there is nothing to compare and the
        // result counts as good.
        s_pv_ok = 1;
        return;
    }
    if (verify_on()) {
        // Read into the second pair of buffers and compared with what the begin read; a failed
        // read counts as a mismatch.
        const bool read = pass_verify_read(&s_pv_hr2, &s_pv_hr2_cap, &s_pv_raw2, &s_pv_raw2_cap);
        const size_t hr_bytes = size_t(s) * s * w * h * 4, raw_bytes = size_t(w) * h * 2;
        s_pv_ok = read && s_pv_hr && s_pv_raw && std::memcmp(s_pv_hr, s_pv_hr2, hr_bytes) == 0 &&
                          std::memcmp(s_pv_raw, s_pv_raw2, raw_bytes) == 0 && cpu_vram_hash() == s_pv_cpu_hash
                      ? 1
                      : 0;
    }
}

}  // namespace

// The lease the next parked pair gets; counting on from pair to pair keeps an old lease from
// fitting a newer pair.
uint64_t s_stereo_parked_next = 1;

// Hands out the GL names of the published slot, not a copy of the picture. After the next publish
// that slot is the staging one, and later captures draw over it.
int stereo_published_eye(uint32_t eye, StereoEyeView* out) {
    if (!s_stereo_valid || eye > 1 || !out) return 0;
    const StereoPairSlot& p = s_stereo_pair[s_stereo_current];
    *out = {p.eye[eye].fbo, p.eye[eye].tex, p.eye[eye].w, p.eye[eye].h, p.pair_id, p.guest_cycle};
    return 1;
}

// Asked before a VRAM write during a pass: 0 lets the write go ahead, 1 tells the caller to drop
// it. The policy's 0 passes at once and its 1 asks for the old contents to be journaled first;
// anything else, a full journal or a failed allocation ends in a refusal.
int pass_refuse_write(const char* name, int x, int y, int w, int h) {
    if (!s_pass_active) return 0;
    int cx = x, cy = y, cw = w, ch = h;
    const int d = render_pass_vram_policy(&s_pj_cpu, s_pass_x, s_pass_y, s_pass_w, s_pass_h, kVramW, kVramH, 1, &cx,
                                          &cy, &cw, &ch);
    if (d == 0) return 0;
    if (d == 1 && s_pj_cpu.count < kRenderPassJournalEntries && g_gl.vram) {
        const int i = s_pj_cpu.count, s = s_hr_scale;
        // Both textures are ready before the CPU journal takes the entry, so a failed allocation
        // adds none. Their index is the count before the add, and the add must return that same
        // index.
        if (pass_make_color_fbo(&s_pj_hr[i], true, s * cw, s * ch, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE) &&
            pass_make_color_fbo(&s_pj_raw[i], false, cw, ch, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT)) {
            // Draws queued before this write belong to the state being saved, so they have to land
            // before the copies below.
            flush_flat_if_any(8297);
            flush_tex_if_any(8298);
            flush_uploads_if_any();
            if (render_pass_journal_add(&s_pj_cpu, g_gl.vram, kVramW, cx, cy, cw, ch) == i) {
                pass_blit(s_hr_fbo, s_pj_hr[i].fbo, s * cx, s * cy, 0, 0, s * cw, s * ch, kColour | kStencil);
                pass_blit(s_raw_fbo, s_pj_raw[i].fbo, cx, cy, 0, 0, cw, ch, kColour);
                ++s_pj_total;
                return 0;
            }
        }
    }
    // The first eight refusals are printed; the counter goes on beyond them.
    if (s_pass_leaks < 8)
        std::fprintf(stderr, "vessik: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", name, cx, cy, cw, ch,
                     s_pass_x, s_pass_y, s_pass_w, s_pass_h);
    ++s_pass_leaks;
    return 1;
}

// The largest box of shape a : b centred in W x H. For 8 : 3, a 1920 x 1080 window gives 1920 x
// 720 at 0,180, and a 2560 x 720 window, where the full width would need 960 rows, gives 1920 x
// 720 at 320,0.
GlRect stereo_pair_box(int W, int H, int a, int b) {
    const int o = int(int64_t(W) * b / a);
    if (H < o) {
        const int m = int(int64_t(H) * a / b);
        return {(W - m) / 2, 0, m, H};
    }
    return {0, (H - o) >> 1, W, o};
}

// Parking, committing and publishing hand whole records over, so the eye targets travel with them.
void stereo_invalidate() {
    // Only the marks go. The eye textures stay for the next capture of the same size, and a lease
    // handed out earlier no longer fits anything.
    s_stereo_valid = 0;
    s_stereo_pair[0].staged_mask = s_stereo_pair[1].staged_mask = 0;
    s_stereo_parked.staged_mask = 0;
    s_stereo_parked_lease = 0;
}

static int s_xr_mirror = -2;  // -2 until the environment is read

// The result is 0 for off, 1 for the left eye, 2 for both and 3 for the right. Null, empty or
// unknown text gives the left eye, and any text that begins with 0 counts as off.
int xr_mirror_parse(const char* v) {
    if (!v || !v[0]) return 1;
    if (v[0] == '0') return 0;
    if (!std::strcmp(v, "sbs") || !std::strcmp(v, "both") || !std::strcmp(v, "2")) return 2;
    if (!std::strcmp(v, "right") || !std::strcmp(v, "r") || !std::strcmp(v, "3")) return 3;
    return 1;
}

// The setting is read once, but whether a session runs is asked at each call. Without one the
// result is 0, and stereo_present then draws both eyes just as it does for 2.
int xr_mirror_active() {
    if (s_xr_mirror == -2) s_xr_mirror = xr_mirror_parse(vessik_env_record().gpu.vr_desktop_mirror.text);
    if (s_xr_mirror == 0) return 0;
    PsxOpenXrStats st{};
    psx_openxr_stats(&st);
    return st.running ? s_xr_mirror : 0;
}

// Draws the published pair and swaps, returning 1. Each refusal comes before the first draw, so a
// return of 0 leaves the window as it was.
int stereo_present(int width, int height) {
    const StereoPairSlot& p = s_stereo_pair[s_stereo_current];
    if (!s_stereo_valid || s_stereo_mode == 0 || s_pass_active) return 0;
    if (!render_pass_stereo_pair_fresh(p.guest_cycle, psx_get_cycle_count(), g_psx_vblank_cycles)) return 0;
    const int src_w = p.source_width ? p.source_width : p.width;
    // The eyes must still fit the current scale: a 320-wide pair captured at scale 2 has eyes 640
    // wide, and at scale 3 the expected 960 does not match.
    if (width != p.width || height != p.height || src_w * s_hr_scale != p.eye[0].w) return 0;
    if (s_stereo_mode == 2 ? gl_renderer_local_pair_unavailable() : gl_renderer_stereo_unavailable()) return 0;
    int W = 0, H = 0;
    present_drawable_size(&W, &H);
    // Two players' views side by side are each 4:3 unless the pair came from a wider surface.
    const bool wide_pair = p.source_width > width;
    // A VR session may mirror one eye to the desktop instead of both.
    const int mirror = s_stereo_mode == 1 ? xr_mirror_active() : 0;
    const int one_eye = mirror == 1 ? 0 : mirror == 3 ? 1 : -1;
    // One mirrored eye keeps its own shape, two 4:3 views make 8:3, and any other pair takes twice
    // the display aspect, so 16:9 becomes 32:9.
    const GlRect box = one_eye >= 0 ? stereo_pair_box(W, H, p.eye[one_eye].w, p.eye[one_eye].h)
                       : s_stereo_mode == 2 && !wide_pair ? stereo_pair_box(W, H, 8, 3)
                                                          : stereo_pair_box(W, H, 2 * s_aspect_num, s_aspect_den);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    present_prepare_window(W, H, nullptr);
    // The right eye gets box.w - half, so an odd width leaves no empty column: 1921 splits into
    // 960 and 961.
    const int half = box.w / 2;
    if (one_eye >= 0) {
        present_target_quad(p.eye[one_eye].tex, float(src_w), float(height), 0, 0, src_w, height, 0, box.x, box.y,
                            box.w, box.h, 1, 1, s_hr_scale);
    } else {
        present_target_quad(p.eye[0].tex, float(src_w), float(height), 0, 0, src_w, height, 0, box.x, box.y, half,
                            box.h, 1, 1, s_hr_scale);
        present_target_quad(p.eye[1].tex, float(src_w), float(height), 0, 0, src_w, height, 0, box.x + half, box.y,
                            box.w - half, box.h, 1, 1, s_hr_scale);
    }
    pres_record(5, p.x, p.y, width, height, box.x, box.y, box.w, box.h);
    s_split_drawn = 1;
    present_finish_swap();
    ++s_stereo_presents;
    present_blocks_clear(p.x, p.y, width, height);
    s_last_present_path = 5;
    return 1;
}

uint64_t stereo_presents() { return s_stereo_presents; }

GLuint s_local_shared_tex = 0;
int s_local_shared_w = 0, s_local_shared_h = 0;

// Reading clears the mark, so each split picture is reported once.
int local_pair_split_take() {
    const int split = s_split_drawn;
    s_split_drawn = 0;
    return split;
}

// Takes the picture already drawn in the window at the given rectangle and shows it twice, once
// for each player's half. On success the four values become the two-view box; on any refusal they
// stay as they were. It does not swap.
void local_pair_present_shared(int* x, int* y, int* w, int* h) {
    if (s_stereo_mode != 2 || s_pass_active || !s_ctx || !x || !y || !w || !h) return;
    int W = 0, H = 0;
    present_drawable_size(&W, &H);
    // The copy reads the window's framebuffer, and pixels taken from outside it would be
    // undefined, so the rectangle has to lie wholly inside.
    if (W <= 0 || H <= 0 || *w <= 0 || *h <= 0 || *x < 0 || *y < 0 || *x + *w > W || *y + *h > H) return;
    if (!s_local_shared_tex) glGenTextures(1, &s_local_shared_tex);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_local_shared_tex);
    // The same size reuses the texture's storage; another size makes it new and is remembered for
    // the next call.
    if (*w == s_local_shared_w && *h == s_local_shared_h) {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, *x, *y, *w, *h);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, *x, *y, *w, *h, 0);
        s_local_shared_w = *w;
        s_local_shared_h = *h;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s_glcap_on == 1) glcap_disable(GL_BLEND);
    else glDisable(GL_BLEND);
    present_prepare_window(W, H, nullptr);
    // No pair to show: the one picture in both halves of the two-view box.
    const GlRect box = stereo_pair_box(W, H, 8, 3);
    // Each half takes the whole picture scaled to fit: 1440 x 1080 in a 1920 x 1080 window ends up
    // as two views of 960 x 720.
    const int half = box.w / 2, sw = s_local_shared_w, sh = s_local_shared_h;
    present_target_quad(s_local_shared_tex, float(sw), float(sh), 0, 0, sw, sh, 0, box.x, box.y, half, box.h, 0, 0, 1);
    present_target_quad(s_local_shared_tex, float(sw), float(sh), 0, 0, sw, sh, 0, box.x + half, box.y, box.w - half,
                        box.h, 0, 0, 1);
    *x = box.x;
    *y = box.y;
    *w = box.w;
    *h = box.h;
    s_split_drawn = 1;
}

// Shutdown and scale changes: the backup no longer describes VRAM; the journal's memory goes.
void pass_release() {
    s_pb_valid = 0;
    // A pass still open is dropped without a restore; its end call then finds none active and
    // returns 0.
    s_pass_active = 0;
    render_pass_journal_free(&s_pj_cpu);
    const auto drop = [](PassTarget& t) {
        // Without a context there is nothing to delete, as the objects went with it; the names are
        // just forgotten.
        if (s_ctx) {
            if (t.fbo) p_glDeleteFramebuffers(1, &t.fbo);
            if (t.tex) glDeleteTextures(1, &t.tex);
            if (t.rb) p_glDeleteRenderbuffers(1, &t.rb);
        }
        t = PassTarget{};
    };
    drop(s_pb_hr);
    drop(s_pb_raw);
    for (int i = 0; i < kRenderPassJournalEntries; ++i) {
        drop(s_pj_hr[i]);
        drop(s_pj_raw[i]);
    }
    drop(s_capture_read);
    drop(s_pb_wide);
    s_pb_wide_src = 0;
    if (s_ctx && s_local_shared_tex) glDeleteTextures(1, &s_local_shared_tex);
    s_local_shared_tex = 0;
    s_local_shared_w = s_local_shared_h = 0;
    // Eye targets move between these three records by swapping, so all of them have to be emptied.
    for (StereoPairSlot* st : {&s_stereo_pair[0], &s_stereo_pair[1], &s_stereo_parked}) {
        drop(st->eye[0]);
        drop(st->eye[1]);
    }
    // After the drops, so that no valid mark is left on eyes whose textures are gone.
    stereo_invalidate();
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

// Not 0 means unavailable, here and in the tests below. There, 1 stands for no usable GL path or a
// 24-bit display, and 2 for a renderer mode that rules the pass out or a forced refusal.
int gl_renderer_pass_unavailable(void) { return 1; }

int gl_renderer_local_view_unavailable(void) {
    // Asked before the other tests, so the environment is read and its message printed even if the
    // path turns out unusable.
    const bool refuse = force_refused();
    if (no_usable_path(true)) return 1;
    // A local view needs s_cpu_auth_dual on, while a stereo pass needs it off, so the two are not
    // available at the same time. A local pair runs either way.
    if (!s_cpu_auth_dual || s_hiw || refuse) return 2;
    return 0;
}

int gl_renderer_stereo_unavailable(void) {
    const bool refuse = force_refused();
    if (no_usable_path(!on_render_thread())) return 1;
    if (s_cpu_auth_dual || s_hd_native_authority || s_hiw || g_wide_w > 0 || refuse) return 2;
    return 0;
}

int gl_renderer_local_pair_unavailable(void) {
    const bool refuse = force_refused();
    if (no_usable_path(true)) return 1;
    if (s_hd_native_authority || s_hiw || refuse) return 2;
    return 0;
}

int gl_renderer_local_view_begin(int x, int y, int w, int h) {
    guard("local_view_begin");
    return transaction_begin(x, y, w, h, 0, 2);
}

int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse) {
    guard("stereo_begin");
    return transaction_begin(x, y, w, h, reuse, 1);
}

int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse) {
    guard("local_pair_begin");
    // Has to come before transaction_begin copies the CPU words into the backup; it is skipped
    // when the begin would refuse anyway.
    if (!s_pass_active && gl_renderer_local_pair_unavailable() == 0) ensure_cpu();
    return transaction_begin(x, y, w, h, reuse, 3);
}

int gl_renderer_local_view_end(int keep) {
    guard("local_view_end");
    if (!s_pass_active || !s_pass_local) return 0;
    // Draws still queued would otherwise reach the framebuffers after the restore and stay in
    // VRAM.
    flush_pending(8496);
    transaction_restore_ex(keep != 0);
    return 1;
}

// Copies the finished eye into the staging slot, then puts VRAM back. The pass closes whether or
// not the capture worked. With ok at 0 no eye is taken and the result is 1; otherwise 1 means
// captured and 0 failed.
int gl_renderer_stereo_end(uint32_t eye, int ok) {
    guard("stereo_end");
    if (!s_pass_active) return 0;
    flush_pending(8497);
    StereoPairSlot& st = s_stereo_pair[s_stereo_current ^ 1];
    const int s = s_hr_scale;
    // Local pairs with wide halves take the whole native-wide surface of the pass column.
    GLuint src = s_hr_fbo;
    int src_x = s_pass_x, width = s_pass_w;
    const GLuint wide = pass_wide_surface(s_pass_x);
    // The aspect test means wider than 4:3: 16:9 gives 48 > 36 and passes, 4:3 gives 12 > 12 and
    // does not.
    if (s_pass_kind == 3 && s_local_pair_wide && s_aspect_num * 3 > s_aspect_den * 4 && g_wide_w > s_pass_w && wide) {
        src = wide;
        src_x = 0;
        width = g_wide_w;
        // The width of the centre between the two side margins: a surface 428 wide with an offset
        // of 54 has a centre of 320.
        const int strip = g_wide_w - 2 * g_wide_off;
        if (wide_fast_center_valid() && !view_enabled && strip > 0) {
            // The surface's centre is VRAM's own picture, not yet copied in.
            pass_blit(s_hr_fbo, wide, s * s_pass_x, s * s_pass_y, s * g_wide_off, s * s_pass_y, s * strip, s * s_pass_h,
                      kColour);
            wst_add(wide_slot_of(wide), g_wide_off, s_pass_y, g_wide_off + strip, s_pass_y + s_pass_h);
        }
    }
    bool captured = false;
    bool valid = ok && eye <= 1;
    // The left eye sets the captured width and the right eye must match it, so the left has to be
    // ended first.
    if (valid && eye == 0) st.source_width = width;
    if (valid && eye == 1 && st.source_width != width) valid = false;
    // At most 16,777,216 scaled pixels for an eye, worked out in double so that no product
    // overflows. 320 x 240 at scale 8 has 4,915,200 and passes; at scale 16 it has 19,660,800 and
    // is refused.
    if (valid && double(s) * width * double(s) * s_pass_h * 16.0 > 268435456.0) valid = false;
    PassTarget& t = valid ? st.eye[eye] : st.eye[0];
    if (valid && pass_make_color_fbo(&t, false, s * width, s * s_pass_h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)) {
        drain_gl_errors();
        hiw_flush_if_any();
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
        glBindTexture(GL_TEXTURE_2D, t.tex);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s * src_x, s * s_pass_y, s * width, s * s_pass_h);
        glBindTexture(GL_TEXTURE_2D, 0);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        const GLenum err = glGetError();
        drain_gl_errors();
        if (err == GL_NO_ERROR) {
            // Set only after a copy without a GL error, so a failed eye adds no bit to the mask
            // that publishing checks.
            st.staged_mask |= 1u << eye;
            captured = true;
        }
    }
    // Must follow the copy above: the restore writes the old colour over the picture the eye was
    // taken from.
    transaction_restore_ex(false);
    return !ok ? 1 : captured ? 1 : 0;
}

void gl_renderer_pass_begin_diag(RenderPassGlDiag* out) {
    if (out) *out = s_diag;
}

int gl_renderer_pass_force_refuse(int on) {
    // The switch is no longer -1 after this, so the environment is not consulted any more; 0
    // allows passes even where the environment refused them.
    s_pass_force_refuse = on != 0;
    return s_pass_force_refuse;
}

uint64_t gl_renderer_pass_leaks(void) { return s_pass_leaks; }
void gl_renderer_pass_set_flip_shown(int) {}
int gl_renderer_pass_verify_vram(void) { return s_pv_ok; }
uint64_t gl_renderer_pass_journaled(void) { return s_pj_total; }
uint64_t gl_renderer_pass_backups_reused(void) { return s_pb_reused; }

void gl_renderer_stereo_stage_reset(void) {
    guard("stereo_stage_reset");
    s_stereo_pair[s_stereo_current ^ 1].staged_mask = 0;
}

}  // extern "C"

namespace {

int write_png(const char* path, const uint8_t* rgb, int w, int h) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    const int ok = png_write_channels(f, rgb, unsigned(w), unsigned(h));
    // A failed close counts as a failed file, since buffered data may be written only at that
    // point.
    return std::fclose(f) == 0 ? ok : 0;
}

// Both eyes of a published pair as PNG files (each eye, then the two side by side) in the dump
// folder, and its record while fewer than the limit are kept.
void stereo_dump(const StereoPairSlot& p) {
    // The left eye's size serves for both, as publishing has already required equal sizes.
    const int w = p.eye[0].w, h = p.eye[0].h;
    // Room for both eyes at three bytes a pixel, which is also the size of the side-by-side
    // picture: 1,843,200 bytes for eyes of 640 x 480.
    const size_t bytes = size_t(2) * size_t(w) * size_t(h) * 3;
    uint8_t* eyes = static_cast<uint8_t*>(std::malloc(bytes));
    uint8_t* sbs = static_cast<uint8_t*>(std::malloc(bytes));
    if (!eyes || !sbs) {
        std::free(eyes);
        std::free(sbs);
        return;
    }
    const size_t eye_bytes = bytes / 2, row = size_t(w) * 3;
    char path[480];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int eye = 0; eye < 2; ++eye) {
        uint8_t* px = eyes + eye * eye_bytes;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.eye[eye].fbo);
        // Rows go to the PNG writer without being flipped, because row 0 of an eye is the top line
        // of the pass rectangle.
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px);
        std::snprintf(path, sizeof path, "%s/p%06llu_%s.png", s_stereo_dump_dir, (unsigned long long)p.pair_id,
                      eye ? "right" : "left");
        write_png(path, px, w, h);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int y = 0; y < h; ++y) {
        // A row of the side-by-side picture is two eye rows long: the left eye's row goes first,
        // the right eye's straight after it.
        std::memcpy(sbs + size_t(y) * 2 * row, eyes + size_t(y) * row, row);
        std::memcpy(sbs + size_t(y) * 2 * row + row, eyes + eye_bytes + size_t(y) * row, row);
    }
    std::snprintf(path, sizeof path, "%s/p%06llu_sbs.png", s_stereo_dump_dir, (unsigned long long)p.pair_id);
    write_png(path, sbs, 2 * w, h);
    if (s_stereo_capture_count < kStereoDumpMax) {
        StereoCaptureRecord& r = s_stereo_captures[s_stereo_capture_count++];
        r.pair_id = p.pair_id;
        r.guest_cycle = p.guest_cycle;
        r.width = uint32_t(w);
        r.height = uint32_t(h);
        std::memcpy(r.view_offset, p.view_offset, sizeof(r.view_offset));
    }
    std::free(eyes);
    std::free(sbs);
    --s_stereo_dump_left;
}

}  // namespace

extern "C" {

int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t view_offsets[2][3]) {
    guard("stereo_publish");
    StereoPairSlot& st = s_stereo_pair[s_stereo_current ^ 1];
    // Both eyes must be staged and equal in size; a refusal changes nothing, so the staged eyes
    // stay as they are.
    if (st.staged_mask != 3 || st.eye[0].w != st.eye[1].w || st.eye[0].h != st.eye[1].h) return 0;
    st.pair_id = pair_id;
    st.guest_cycle = guest_cycle;
    if (view_offsets) std::memcpy(st.view_offset, view_offsets, sizeof(st.view_offset));
    // Flipping the index is the whole handover, with no pixels copied. The slot shown until now
    // becomes the staging one, and its textures serve the next pair.
    s_stereo_current ^= 1;
    s_stereo_valid = 1;
    s_stereo_pair[s_stereo_current ^ 1].staged_mask = 0;
    // A pair published over a parked one makes the parked pair stale.
    s_stereo_parked.staged_mask = 0;
    s_stereo_parked_lease = 0;
    if (s_stereo_dump_left > 0) stereo_dump(s_stereo_pair[s_stereo_current]);
    return 1;
}

// Reads the staged pair, not the published one, and leaves it staged. The caller's buffer must
// hold width * 2 * height * 4 bytes, for example 614,400 for 320 x 240: the left eye's rows, then
// the right eye's.
int gl_renderer_stereo_stage_readback_pair(uint32_t width, uint32_t height, void* rgba) {
    guard("capture_readback_pair");
    const StereoPairSlot& st = s_stereo_pair[s_stereo_current ^ 1];
    if (width < 1 || width > 1024 || height < 1 || height > 512 || !rgba || st.staged_mask != 3) return 0;
    const int w = int(width), h = int(height);
    if (!pass_make_color_fbo(&s_capture_read, false, w, 2 * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)) return 0;
    glDisable(GL_SCISSOR_TEST);
    // With sRGB conversion on, the blit could change the colour values on their way to the canvas.
    glDisable(GL_FRAMEBUFFER_SRGB);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_capture_read.fbo);
    for (int eye = 0; eye < 2; ++eye) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, st.eye[eye].fbo);
        // The blit also scales each eye to the size asked for; the right eye starts at row h.
        p_glBlitFramebuffer(0, 0, st.eye[eye].w, st.eye[eye].h, 0, eye * h, w, eye * h + h, kColour, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_capture_read.fbo);
    // With a pixel pack buffer bound, GL would take rgba as an offset into that buffer instead of
    // an address in memory.
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, w, 2 * h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    return 1;
}

uint64_t gl_renderer_stereo_stage_park(void) {
    guard("stereo_stage_park");
    StereoPairSlot& st = s_stereo_pair[s_stereo_current ^ 1];
    if (!s_ctx || s_pass_active || s_stereo_parked_lease != 0) return 0;
    if (st.staged_mask != 3 || st.eye[0].w != st.eye[1].w || st.eye[0].h != st.eye[1].h) return 0;
    // The staging slot receives the parked record's old textures in exchange, so the next capture
    // can go on without touching the parked pair.
    std::swap(st, s_stereo_parked);
    st.staged_mask = 0;
    s_stereo_parked_lease = s_stereo_parked_next++;
    // Reached when the counter wraps round to 0, the value that means nothing parked.
    if (s_stereo_parked_lease == 0) {
        s_stereo_parked_lease = 1;
        s_stereo_parked_next = 2;
    }
    return s_stereo_parked_lease;
}

void gl_renderer_stereo_parked_cancel(uint64_t lease) {
    guard("stereo_parked_cancel");
    // A lease that has already been used or replaced is ignored, so a late cancel cannot drop a
    // newer pair.
    if (lease == 0 || lease != s_stereo_parked_lease) return;
    s_stereo_parked_lease = 0;
    s_stereo_parked.staged_mask = 0;
}

int gl_renderer_stereo_parked_publish(uint64_t lease, uint64_t pair_id, uint64_t guest_cycle,
                                      const int32_t view_offsets[2][3]) {
    guard("stereo_parked_publish");
    const StereoPairSlot& pk = s_stereo_parked;
    if (lease == 0 || lease != s_stereo_parked_lease || !s_ctx || s_pass_active || pk.staged_mask != 3) return 0;
    // A scale change since the pair was drawn leaves eye images of another size than the picture.
    const int src_w = pk.source_width ? pk.source_width : pk.width;
    if (src_w * s_hr_scale != pk.eye[0].w || pk.height * s_hr_scale != pk.eye[0].h) return 0;
    // The lease is spent from here on, whatever the publish below returns.
    s_stereo_parked_lease = 0;
    // The parked pair becomes the staging slot, as the ordinary publish expects. Eyes staged in
    // the meantime move to the parked record, and the next line drops them.
    std::swap(s_stereo_pair[s_stereo_current ^ 1], s_stereo_parked);
    s_stereo_parked.staged_mask = 0;
    return gl_renderer_stereo_publish(pair_id, guest_cycle, view_offsets);
}

int gl_renderer_stereo_set_presentation(uint32_t mode) {
    guard("stereo_set_presentation");
    if (mode > 1) return 0;
    // A pair captured with wide halves belongs to the presentation being left and must not be
    // shown under the new one.
    if (s_local_pair_wide) stereo_invalidate();
    s_local_pair_wide = 0;
    s_stereo_mode = int(mode);
    s_local_pair_canvas.exchange(0);
    return 1;
}

int gl_renderer_local_pair_set_presentation(uint32_t mode) {
    guard("local_pair_set_presentation");
    if (mode > 2) return 0;
    // Mode 1 is the plain pair and 2 the one with wide halves; both present as mode 2 of
    // s_stereo_mode. Setting the same mode again keeps the published pair.
    const int next_mode = mode ? 2 : 0, next_wide = mode == 2;
    if (next_mode != s_stereo_mode || next_wide != s_local_pair_wide) stereo_invalidate();
    s_stereo_mode = next_mode;
    s_local_pair_wide = next_wide;
    s_local_pair_canvas.exchange(mode != 0);
    return 1;
}

int gl_renderer_local_pair_presentation_active(void) { return s_local_pair_canvas.load(); }

void gl_renderer_stereo_reset(void) {
    guard("stereo_reset");
    // Keeps the eye textures; the counts of leaks, journaled writes and reused backups also stay.
    stereo_invalidate();
    s_stereo_mode = 0;
    s_local_pair_wide = 0;
    s_local_pair_canvas.exchange(0);
    s_stereo_dump_left = 0;
    s_stereo_capture_count = 0;
    s_stereo_presents = 0;
}

void gl_renderer_stereo_diag(StereoDiag* out) {
    guard("stereo_diag");
    if (!out) return;
    *out = StereoDiag{};
    const StereoPairSlot& p = s_stereo_pair[s_stereo_current];
    out->pair_id = p.pair_id;
    out->guest_cycle = p.guest_cycle;
    out->presents = s_stereo_presents;
    out->valid = s_stereo_valid;
    out->staged_mask = int32_t(s_stereo_pair[s_stereo_current ^ 1].staged_mask);
    out->mode = s_stereo_mode;
    // In scaled eye pixels, not VRAM pixels: a 320 x 240 pair at scale 2 reports 640 x 480.
    out->width = p.eye[0].w;
    out->height = p.eye[0].h;
}

void gl_renderer_stereo_dump_arm(const char* dir, int count) {
    guard("stereo_dump_arm");
    // A null or empty folder or a count of 0 or less switches dumping off; the records collected
    // so far stay readable.
    if (!dir || !dir[0] || count <= 0) {
        s_stereo_dump_left = 0;
        return;
    }
    // A folder cut short to fit would be another folder: the files would land where nobody asked.
    if (std::strlen(dir) >= sizeof s_stereo_dump_dir) {
        std::fprintf(stderr, "vessik: stereo dump folder name too long (%zu characters, at most %zu); not dumping\n",
                     std::strlen(dir), sizeof s_stereo_dump_dir - 1);
        s_stereo_dump_left = 0;
        return;
    }
    std::snprintf(s_stereo_dump_dir, sizeof s_stereo_dump_dir, "%s", dir);
    // A new series starts its records afresh, and its length is held to the size of the record
    // array.
    s_stereo_capture_count = 0;
    s_stereo_dump_left = count < kStereoDumpMax ? count : kStereoDumpMax;
}

int gl_renderer_stereo_capture_records(StereoCaptureRecord* dst, uint32_t capacity) {
    guard("stereo_capture_records");
    if (!dst) return 0;
    // Copies at most capacity records, oldest first, and returns how many were copied.
    const uint32_t n = capacity < uint32_t(s_stereo_capture_count) ? capacity : uint32_t(s_stereo_capture_count);
    std::memcpy(dst, s_stereo_captures, n * sizeof(StereoCaptureRecord));
    return int(n);
}

}  // extern "C"
