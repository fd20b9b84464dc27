// gpu_gl_osd.cpp — the on-screen display over the OpenGL picture: the images the display, the
// rewind strip and the menu hand over, each uploaded into one texture and drawn through the present
// program at the OSD scale of the drawable's height, then the host's HUD and overlay hooks. A
// capture run shows only the HUD hook, so that captured frames carry no OSD.
#include "runtime/core/host_overlay.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/state/rewind.h"
#include "runtime/ui/rewind_strip.h"
#include "runtime/ui/capture.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/osd.h"

namespace gpu_gl {

GLuint s_osd_tex = 0;
int s_osd_tw = 0, s_osd_th = 0;

OsdLayout osd_layout(int H) {
    if (H < 480) return {1, 8};
    if (H >= 4320) return {8, 64};
    const int s = H / 480;
    return {s, 8 * s};
}

static int provided(HostOverlayImage provider, GlOverlayImage* out) {
    *out = GlOverlayImage{};
    return provider(&out->pixels, &out->w, &out->h) && out->pixels && out->w >= 1 && out->h >= 1;
}
int osd_source_text(GlOverlayImage* out) { return provided(host_osd_image, out); }
int osd_source_volume(GlOverlayImage* out) { return provided(host_osd_volume_image, out); }
int osd_source_rewind(GlOverlayImage* out) { return provided(psx_rewind_overlay_image, out); }
int osd_source_menu(GlOverlayImage* out) { return provided(psx_host_menu_overlay_image, out); }
int osd_source_needs_present() { return host_osd_needs_present(); }

// The images of this swap: on the render thread, those its replayed present carries; otherwise
// asked of the providers now.
OsdFrame osd_frame_gather() {
    OsdFrame f{};
    OsdImage* images[] = {&f.text, &f.volume, &f.rewind, &f.menu};
    if (s_rth_ov.active && on_render_thread()) {
        for (int i = 0; i < 4; ++i)
            if (s_rth_ov.image[i]) *images[i] = OsdImage{s_rth_ov.image[i], s_rth_ov.w[i], s_rth_ov.h[i]};
        f.slide = s_rth_ov.rewind_slide;
        return f;
    }
    for (int i = 0; i < 4; ++i) {
        GlOverlayImage im{};
        if (g_gl_overlay_sources.image[i] && g_gl_overlay_sources.image[i](&im) && im.pixels && im.w >= 1 && im.h >= 1)
            *images[i] = OsdImage{im.pixels, im.w, im.h};
    }
    f.slide = psx_rewind_slide();
    return f;
}

OsdPlacement osd_place(const OsdFrame& f, int W, int H) {
    const OsdLayout l = osd_layout(H);
    OsdPlacement p{};
    if (f.text.pixels) p.text = {l.margin, l.margin, f.text.w * l.scale, f.text.h * l.scale};
    if (f.volume.pixels) {
        const int dw = f.volume.w * l.scale, dh = f.volume.h * l.scale;
        const int x = dw + l.margin >= W ? l.margin : W - dw - l.margin;
        p.volume = {x, dh < H ? (H - dh) / 2 : l.margin, dw, dh};
    }
    if (f.rewind.pixels) {
        const int64_t hh = int64_t(H) * f.rewind.h;
        const int dh = hh >= 3840 ? int(hh / 480) : f.rewind.h;
        p.rewind = {0, H - int(float(dh) * f.slide + 0.5f), W, dh};
    }
    if (f.menu.pixels) p.menu = {0, 0, W, H};
    return p;
}

void gl_draw_osd_image(const uint32_t* pixels, int w, int h, int dw, int dh, int x, int y, int W, int H) {
    if (!pixels || w < 1 || h < 1 || dw < 1 || dh < 1 || W < 1 || H < 1 || !s_present_prog) return;
    // Clipped at the drawable's right and bottom edges; an image wholly outside is not drawn.
    if (x + dw > W) dw = W - x;
    if (y + dh > H) dh = H - y;
    if (dw < 1 || dh < 1 || x >= W || y >= H) return;
    p_glActiveTexture(GL_TEXTURE0);
    if (!s_osd_tex) glGenTextures(1, &s_osd_tex);
    glBindTexture(GL_TEXTURE_2D, s_osd_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (w != s_osd_tw || h != s_osd_th) {
        nearest_clamp_params();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_osd_tw = w;
        s_osd_th = h;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    glDisable(GL_SCISSOR_TEST);
    glcap_disable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glcap_disable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // Image rows run top-down and OSD positions count from the top.
    present_image_quad(s_osd_tex, 0, w, h, 0, 0, 1, 1, GlRect{x, H - y - dh, dw, dh}, 0, 0, 1.0f, false);
}

void osd_pass(const OsdFrame& f, int W, int H) {
    if (!s_present_prog || !s_ctx || W < 1 || H < 1) return;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (psx_capture_active()) {
        psx_host_hud_draw(W, H);
        return;
    }
    const OsdPlacement p = osd_place(f, W, H);
    const OsdImage* images[] = {&f.text, &f.volume, &f.rewind, &f.menu};
    const GlRect* rects[] = {&p.text, &p.volume, &p.rewind, &p.menu};
    for (int i = 0; i < 4; ++i)
        if (images[i]->pixels)
            gl_draw_osd_image(images[i]->pixels, images[i]->w, images[i]->h, rects[i]->w, rects[i]->h, rects[i]->x,
                              rects[i]->y, W, H);
    psx_host_hud_draw(W, H);
    psx_host_overlay_draw(W, H);
}

}  // namespace gpu_gl
