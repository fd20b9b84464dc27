// gpu_gl_compose.cpp — composition of the displayed picture in the window: the window fit and the
// 4:3 pin (with the fixed-frame reveal), the textured draw every present ends in, its sampling and
// scanline uniforms, the bezel behind the picture and the widescreen shutter bars. Pure rules
// (fit, pin, area-resolve choice, bar width) are separate from the GL draws so that they can be
// tabled in tests.
#include <algorithm>
#include <string>

#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

// The picture's display aspect, 4:3 until something else sets it. present_window_rect passes it to
// the fit, which falls back to 4:3 when either number is below 1.
int s_aspect_num = 4, s_aspect_den = 3;
// Reveal is the share of total that the 4:3 pin trims from each side of a wide picture. With
// either at zero the pin is a plain 4:3 fit.
int s_fixed_frame_reveal = 0, s_fixed_frame_total = 0;
int s_scanline_on = 0;
float s_scanline_strength = 0.5f;
// At 1.0 gamma alone does not call for the extras build of the present program.
float s_present_gamma = 1.0f;
// Zero means no bezel is loaded, and present_bezel then draws nothing.
GLuint s_bezel_tex = 0;

// Tries the full width first and falls back to the full height when the picture would be too tall.
// For a 1920x1080 window at 4:3, hh is 1440, more than 1080, so w becomes 1440 and the result is x
// 240, y 0, 1440x1080.
GlRect present_fit_aspect(int W, int H, int num, int den) {
    if (num < 1 || den < 1) num = 4, den = 3;
    const int hh = den * W / num;
    if (hh > H) {
        const int w = num * H / den;
        return {(W - w) / 2, 0, w, H};
    }
    return {0, (H - hh) >> 1, W, hh};
}

// Fits the wide aspect into the window, then trims reveal/total of the fitted width from each
// side. With 1920x1080, 16:9, reveal 40 and total 400, the fit is the whole window, m is 192, and
// the result starts at x 192 and is 1536 wide.
GlRect letterbox_pin_43_rect(int W, int H, int num, int den, int reveal, int total) {
    // Cross-multiplied in 64 bits, so the comparison with 4:3 neither rounds nor overflows. An
    // aspect of 4:3 or narrower has no side area to reveal and takes the plain fit.
    if (reveal <= 0 || total <= 0 || int64_t(num) * 3 <= int64_t(den) * 4) {
        const int h43 = W * 3 / 4;
        if (H < h43) {
            const int w = H * 4 / 3;
            return {(W - w) / 2, 0, w, H};
        }
        return {0, (H - h43) >> 1, W, h43};
    }
    GlRect r{0, 0, W, H};
    if (W >= 1 && H >= 1 && num >= 1 && den >= 1) {
        const int64_t hh = int64_t(W) * den / num;
        if (H < hh) {
            const int w = int(int64_t(H) * num / den);
            r = {(W - w) / 2, 0, w, H};
        } else {
            r = {0, int((H - hh) >> 1), W, int(hh)};
        }
    }
    // A zero width must skip the trim: m would become -1 and the rectangle would grow to two
    // columns.
    if (r.w > 0) {
        int64_t m = int64_t(reveal) * r.w / total;
        // Keeps at least one column. A width of 10 with m at 5 is cut back to m 4, leaving 2
        // columns; a width of 9 leaves 1.
        if (2 * m >= r.w) m = (r.w - 1) >> 1;
        r.x += int(m);
        r.w -= int(2 * m);
    }
    return r;
}

// Feeds the current aspect and reveal settings to the pure rule above, which takes them as
// arguments.
void letterbox_pin_43(int W, int H, int* x, int* y, int* w, int* h) {
    const GlRect r = letterbox_pin_43_rect(W, H, s_aspect_num, s_aspect_den, s_fixed_frame_reveal, s_fixed_frame_total);
    *x = r.x;
    *y = r.y;
    *w = r.w;
    *h = r.h;
}

GlRect present_window_rect(int W, int H, int pin) {
    if (pin) {
        GlRect r{};
        letterbox_pin_43(W, H, &r.x, &r.y, &r.w, &r.h);
        return r;
    }
    return present_fit_aspect(W, H, s_aspect_num, s_aspect_den);
}

// True when the scaled source holds more than 1.25 texels for a window pixel on either axis. At
// scale 4, 320 source columns shown in 960 pixels give 1.33 and resolve by area; shown in 1280
// they give 1.0 and do not. A scale below 2 has no extra detail to average.
bool present_area_resolve(int scale, int sw, int sh, int w, int h) {
    if (scale < 2 || w < 1 || h < 1 || sw < 1 || sh < 1) return false;
    return double(scale) * sw / w > 1.25 || double(scale) * sh / h > 1.25;
}

// Width of one side bar. The shutter is 16.16 fixed point: 0 closes the bars fully and 0x10000 or
// more opens them. With w 1920, reveal 40 and total 400 the full bar m is 192, and a shutter of
// 0x8000 gives 96.
int present_shutter_bar(uint32_t shutter, int w, int reveal, int total) {
    if (total < 1 || reveal < 1 || w < 1) return 0;
    const int64_t s = std::min<uint32_t>(shutter, 0x10000);
    int64_t m = int64_t(reveal) * w / total;
    // The same limit as in the pin, so the left and right bars cannot meet.
    if (2 * m >= w) m = (w - 1) >> 1;
    return int(((0x10000 - s) * m + 0x8000) >> 16);
}

void present_drawable_size(int* W, int* H) {
    *W = *H = 0;
    // Without a window both sizes stay 0, which callers have to expect.
    if (s_win) SDL_GL_GetDrawableSize(s_win, W, H);
}

// The sampling mode itself is the build bound (present_use_program); u_sharp is set where a build
// still reads it.
void present_set_sharp(int mode, int tw, int th, int vw, int vh) {
    // Uniform values stay with a program between draws, so the off case writes 0 instead of
    // leaving the last mode in place.
    if (tw < 1 || th < 1 || mode < 1) {
        if (s_present_uSharp >= 0) p_glUniform1i(s_present_uSharp, 0);
        return;
    }
    if (s_present_uSharp >= 0) p_glUniform1i(s_present_uSharp, mode);
    if (s_present_uTexSize >= 0) p_glUniform2f(s_present_uTexSize, float(tw), float(th));
    // Window pixels for each source texel, for example 4.0 when 320 columns fill 1280 pixels.
    if (s_present_uSharpScale >= 0) p_glUniform2f(s_present_uSharpScale, float(vw) / tw, float(vh) / th);
}

// Has to run while the present program is current, since glUniform writes to the current program.
// A location of -1 means the bound build has no scanline code.
void present_set_scanline(float lines, int src_h, int vh) {
    if (s_present_uScanline < 0) return;
    if (!s_scanline_on || lines <= 0 || src_h < 1 || vh < 1) {
        p_glUniform1i(s_present_uScanline, 0);
        return;
    }
    p_glUniform1i(s_present_uScanline, 1);
    if (s_present_uScanStrength >= 0) p_glUniform1f(s_present_uScanStrength, s_scanline_strength);
    if (s_present_uScanLines >= 0) p_glUniform1f(s_present_uScanLines, lines);
    // Window pixels for each source line: 240 lines in a viewport 960 high give 4.0.
    if (s_present_uScanScale >= 0) p_glUniform1f(s_present_uScanScale, float(vh) / src_h);
}

// Sets the viewport to the whole window and clears it to black, unless the covered rectangle
// reaches all four edges and would hide the clear. A null rectangle forces the clear.
void present_prepare_window(int W, int H, const GlRect* covered) {
    if (s_glcap_on < 0) glcap_is_enabled(GL_BLEND);  // reads PSX_GL_CAP_CACHE once
    // glClear obeys the scissor box, so a box left on by earlier drawing would leave part of the
    // window uncleared.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    if (covered && covered->x <= 0 && covered->y <= 0 && covered->x + covered->w >= W && covered->y + covered->h >= H)
        return;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

namespace {

// One compiled variant of the present shader with its uniform locations. The failed mark stops a
// variant that did not compile from being tried again at every present.
struct PresentBuild {
    GLuint prog;
    GLint tex, uv_rect, tex_size, sharp_scale, sharp, gamma, chroma, scanline, scan_strength, scan_lines, scan_scale;
    bool failed;
};
// Indexed by sampling mode 0 to 3, then by whether the extras are compiled in. Entries are filled
// on first use.
PresentBuild s_present_builds[4][2];

bool present_build(int sample, int extras) {
    PresentBuild& b = s_present_builds[sample][extras];
    if (b.prog) return true;
    if (b.failed) return false;
    // GLSL wants the version line ahead of other code, so the defines go between it and the shared
    // body.
    const std::string fs = "#version 330 core\n#define PRESENT_SAMPLE " + std::to_string(sample) +
                           "\n#define PRESENT_EXTRAS " + std::to_string(extras) + "\n" + kPresentFsBody;
    b.prog = build_program_ex(kPresentVs, fs.c_str(), 0);
    if (!b.prog) {
        b.failed = true;
        return false;
    }
    // A uniform the variant does not use gives -1, which is why the users of most of these
    // locations test for it.
    const auto loc = [&](const char* name) { return p_glGetUniformLocation(b.prog, name); };
    b.tex = loc("u_tex");
    b.uv_rect = loc("u_uv_rect");
    b.tex_size = loc("u_tex_size");
    b.sharp_scale = loc("u_sharp_scale");
    b.sharp = loc("u_sharp");
    b.gamma = loc("u_gamma");
    b.chroma = loc("u_chroma");
    b.scanline = loc("u_scanline");
    b.scan_strength = loc("u_scanline_strength");
    b.scan_lines = loc("u_scanline_lines");
    b.scan_scale = loc("u_scanline_scale");
    return true;
}

}  // namespace

// Copies the chosen build's program and locations into the s_present globals that the draw code
// reads; it does not make the program current. A build that fails is replaced by the plain one,
// which present_programs_init must already have made.
void present_use_program(int sample, bool extras) {
    if (sample < 0 || sample > 3) sample = 0;
    if (!present_build(sample, extras ? 1 : 0)) sample = 0, extras = false;
    const PresentBuild& b = s_present_builds[sample][extras ? 1 : 0];
    s_present_prog = b.prog;
    s_present_uTex = b.tex;
    s_present_uUvRect = b.uv_rect;
    s_present_uTexSize = b.tex_size;
    s_present_uSharpScale = b.sharp_scale;
    s_present_uSharp = b.sharp;
    s_present_uGamma = b.gamma;
    s_present_uChroma = b.chroma;
    s_present_uScanline = b.scanline;
    s_present_uScanStrength = b.scan_strength;
    s_present_uScanLines = b.scan_lines;
    s_present_uScanScale = b.scan_scale;
}

// Run for each new context. Only the plain build has to succeed here, because it is the fallback
// for the rest.
int present_programs_init() {
    present_programs_forget();
    if (!present_build(0, 0)) return 0;
    present_use_program(0, false);
    return 1;
}

// Drops the records without deleting GL objects. Program names belong to one context, and clearing
// the failed marks gives the next context a fresh try.
void present_programs_forget() {
    for (auto& row : s_present_builds)
        for (PresentBuild& b : row) b = PresentBuild{};
    s_present_prog = 0;
}

// The present program's fixed state for a draw: everything that would change the picture's pixels
// (blending, tests) off, the build for the sampling mode bound with unit 0. The extras build is
// used only when one of them changes the picture.
static void present_program_begin(int sample, bool chroma, bool scanlines, float gamma) {
    // Blending and stencil go through the cached wrappers so that the capability cache stays in
    // step with GL.
    glcap_disable(GL_BLEND);
    glcap_disable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    present_use_program(sample, chroma || scanlines || (gamma > 0 && gamma != 1.0f));
    p_glUseProgram(s_present_prog);
    if (s_present_uTex >= 0) p_glUniform1i(s_present_uTex, 0);
    if (s_present_uGamma >= 0) p_glUniform1f(s_present_uGamma, gamma);
    // Chroma starts off at every draw; present_image_quad turns it on afterwards if asked, so that
    // order matters.
    if (s_present_uChroma >= 0) p_glUniform1i(s_present_uChroma, 0);
}

// Whether scanlines would be drawn for a source of src_h lines in a viewport vh high.
static bool scanlines_apply(float lines, int src_h, int vh) { return s_scanline_on && lines > 0 && src_h >= 1 && vh >= 1; }

// The vertex array has no attributes set up; the draw just issues three vertices. It ends with no
// program bound, so uniforms have to be written before the call.
static void present_draw_triangle() {
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

// Draws a rectangle of a VRAM-like texture into a window rectangle. The source rectangle and
// texture size are in native units, and scale says how many texels one unit holds. The area
// decision comes first because the filter, the shader build and the uniforms all depend on it.
void present_target_quad(GLuint tex, float tw, float th, int sx, int sy, int sw, int sh, int linear, int x, int y,
                         int w, int h, int top_down, int gamma, int scale) {
    const bool area = present_area_resolve(scale, sw, sh, w, h);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(x, y, w, h);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The filter is stored in the texture object, so it is set at every draw rather than trusted
    // from the last one.
    const GLint filter = linear || area ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // An area resolve of at most two texels a pixel on both axes takes one bilinear tap at the
    // pixel's centre, which is what the plain build's linear fetch does.
    const bool one_tap = area && float(scale) * sw <= 2.0f * w && float(scale) * sh <= 2.0f * h;
    // At scale 4 with 320 columns, a 960-pixel target needs 1.33 texels a pixel and keeps the
    // plain build, while a 512-pixel target needs 2.5 and takes build 3.
    present_program_begin(area && !one_tap ? 3 : 0, false, top_down && scanlines_apply(th, sh, h),
                          gamma ? s_present_gamma : 1.0f);
    if (area) {
        if (s_present_uSharp >= 0) p_glUniform1i(s_present_uSharp, 3);
        if (s_present_uTexSize >= 0) p_glUniform2f(s_present_uTexSize, float(scale) * tw, float(scale) * th);
        if (s_present_uSharpScale >= 0)
            p_glUniform2f(s_present_uSharpScale, float(w) / (float(scale) * sw), float(h) / (float(scale) * sh));
    } else if (s_present_uSharp >= 0) {
        p_glUniform1i(s_present_uSharp, 0);
    }
    if (top_down)
        present_set_scanline(th, sh, h);
    else
        present_set_scanline(0, 0, h);
    // Insets the edges by half a texel so that linear filtering does not blend in texels from
    // outside the rectangle. At scale 4 the inset is 0.125 native units, so columns 0 to 320 are
    // sampled from 0.125 to 319.875.
    const float e = scale > 1 ? 0.5f / float(scale) : 0.5f;
    const float l = (float(sx) + e) / tw, r = (float(sx + sw) - e) / tw;
    const float u = (float(sy) + e) / th, d = (float(sy + sh) - e) / th;
    // Swapping the two vertical coordinates flips the picture for sources stored the other way up.
    if (top_down)
        p_glUniform4f(s_present_uUvRect, l, u, r, d);
    else
        p_glUniform4f(s_present_uUvRect, l, d, r, u);
    present_draw_triangle();
}

// Draws an image by normalised texture coordinates. Unlike present_target_quad it leaves the
// texture's filter as its owner set it.
void present_image_quad(GLuint tex, int sharp, int tw, int th, float u0, float v0, float u1, float v1, const GlRect& r,
                        float lines, int src_h, float gamma, bool chroma) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(r.x, r.y, r.w, r.h);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    const int sample = sharp >= 1 && tw >= 1 && th >= 1 ? sharp : 0;
    present_program_begin(sample, chroma, scanlines_apply(lines, src_h, r.h), gamma);
    present_set_sharp(sharp, tw, th, r.w, r.h);
    present_set_scanline(lines, src_h, r.h);
    // present_set_sharp skips the texture size when sharpening is off, so the chroma path writes
    // it itself.
    if (chroma && s_present_uChroma >= 0) {
        if (s_present_uTexSize >= 0) p_glUniform2f(s_present_uTexSize, float(tw), float(th));
        p_glUniform1i(s_present_uChroma, 1);
    }
    p_glUniform4f(s_present_uUvRect, u0, v0, u1, v1);
    present_draw_triangle();
}

// Covers the whole window, the picture's area included, so it has to be drawn before the picture.
// It is skipped when the picture leaves no border.
void present_bezel(int W, int H, int x, int y, int w, int h) {
    if (!s_bezel_tex || W < 1 || H < 1) return;
    if (!(x >= 1 || y >= 1 || W > w || H > h)) return;
    glDisable(GL_SCISSOR_TEST);
    present_image_quad(s_bezel_tex, 0, 1, 1, 0, 0, 1, 1, GlRect{0, 0, W, H}, 0, 0, 1.0f, false);
}

// Paints the bars with scissored clears, which need no shader. The scissor test is turned off
// again so that later draws are not confined to the right-hand bar.
void present_shutter_bars(uint32_t shutter, int x, int y, int w, int h, int reveal, int total) {
    const int bar = present_shutter_bar(shutter, w, reveal, total);
    if (bar <= 0 || h <= 0) return;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glScissor(x, y, bar, h);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(x + w - bar, y, bar, h);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

// The old texture goes first, so a failed call leaves no bezel. Null pixels or an empty size just
// remove it and count as success; 0 means there is no working renderer or no texture name.
int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h) {
    gl_rth_acquire("set_bezel");
    if (s_bezel_tex && s_ctx) glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    if (w <= 0 || h <= 0 || !rgba) return 1;
    if (!s_ctx || !s_raster_ok) return 0;
    glGenTextures(1, &s_bezel_tex);
    if (!s_bezel_tex) return 0;
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Unpack alignment is context state, so it returns to GL's default of 4 for other uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}

int gl_renderer_has_bezel(void) { return s_bezel_tex != 0; }

// Narrows a wide aspect whose native width would exceed the texture limit at the current scale;
// returns 1 when it changed the pair. At scale 8 with a 4096 limit, wmax is 512. A 480-column
// picture at 16:9 needs 640, so the aspect becomes 511:360, which needs exactly 512.
int gl_renderer_fit_wide_aspect(int width, int* num, int* den) {
    if (!s_raster_ok || s_gl_max_dim <= 0) return 0;
    const int s = std::max({s_out_scale, s_alloc_scale, 1});
    const int wmax = int64_t(s) * 512 <= s_gl_max_dim ? std::max(1, s_gl_max_dim / s) : 1;
    if (width <= 0 || !num || !den) return 0;
    int64_t need = width;
    const int64_t n = *num, d = *den;
    if (n > 0 && d > 0 && n * 3 > d * 4) need = width + 2 * ((d * 4 + (n * 3 - d * 4) * width) / (d * 8));
    if (need <= wmax) return 0;
    // One column is held back because the margin on each side is rounded when the width is worked
    // out.
    const int m = wmax - 1;
    if (width >= m) {
        *num = 4;
        *den = 3;
    } else {
        int64_t a = int64_t(4) * m, b = int64_t(3) * width;
        int64_t x = a, y = b;
        // Euclid's algorithm leaves the greatest common divisor in x. Both inputs are positive
        // here, so the divisions below cannot be by zero.
        while (y) {
            const int64_t t = x % y;
            x = y;
            y = t;
        }
        *num = int(a / x);
        *den = int(b / x);
    }
    return 1;
}

}  // extern "C"

namespace gpu_gl {

// Largest scale that fits both limits, where a budget or dimension of 0 means no limit. The shift
// by 22 charges 4 MiB for each unit of scale squared, so 64 MiB allows scale 4.
int gl_max_usable_scale(int max_dim, uint64_t budget) {
    const auto fits_budget = [&](int s) { return budget == 0 || (uint64_t(s) * uint64_t(s) << 22) <= budget; };
    if (max_dim <= 0) {
        if (budget == 0) return kMaxScale;
        for (int s = kMaxScale; s >= 2; --s)
            if (fits_budget(s)) return s;
        return 1;
    }
    int best = 1;
    for (int s = kMaxScale; s >= 2; --s)
        if (int64_t{kVramW} * s <= max_dim && fits_budget(s) && int64_t{kVramH} * s <= max_dim) {
            best = s;
            break;
        }
    // The high-resolution window mode only needs the height to fit.
    if (best < max_dim / kVramH) best = std::min(kMaxScale, max_dim / kVramH);
    return best;
}

}  // namespace gpu_gl

// Fills the report even when the pipeline is not ready: scales and surface sizes are then 0 while
// limits and the request still hold. The return value tells the two cases apart.
extern "C" int gl_renderer_scale_info(GlScaleInfo* out) {
    gl_rth_acquire("scale_info");
    if (!out) return 0;
    const bool ok = s_raster_ok != 0;
    GlScaleInfo r{};
    r.requested_scale = s_req_scale;
    r.effective_scale = ok ? s_out_scale : 0;
    r.gl_max_scale = gl_max_usable_scale(s_gl_max_dim, s_vram_budget);
    r.gl_max_dim = s_gl_max_dim;
    r.gl_clamp_reason = s_scale_clamp_reason;
    r.gl_alloc_retries = s_scale_alloc_retries;
    r.gl_budget_mib = int32_t(s_vram_budget >> 20);
    r.fbo_w = ok ? kVramW * s_hr_alloc : 0;
    r.fbo_h = ok ? kVramH * s_hr_alloc : 0;
    present_drawable_size(&r.drawable_w, &r.drawable_h);
    r.hr_scale = ok ? s_hr_scale : 0;
    // The renderer keeps the whole of VRAM at its scale: no high-resolution windows to report.
    r.windowed = 0;
    r.alloc_scale = ok ? s_alloc_scale : 0;
    *out = r;
    return ok ? 1 : 0;
}
