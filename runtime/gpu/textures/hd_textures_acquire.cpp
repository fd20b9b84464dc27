// hd_textures_acquire.cpp — draw acquisition and residency (see hd_textures.h): the front describes
// a textured draw, lets the dumps see it, asks the session's pack for a replacement whose decoded
// pixels are ready (never decoding on the drawing thread), and answers with an image the renderer
// samples; and it keeps the Numbered pack's upload tracking with save states as a "PHDR" blob.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/textures/hd_textures_internal.h"
#include "vessik_byte_order.h"

using namespace hd_front;

namespace {

// Stored at byte 4 of the blob and compared on load, where a blob with another number is refused.
// A change to the 16-byte header or to what follows it needs a new number, or older save states
// would be read in the wrong layout.
constexpr uint32_t kPhdrVersion = 2;

// Keeps an image's pixels alive while the renderer samples them. Each draw fills at most one of
// the three members. The shared pointer lets a composition outlive its eviction from the session's
// cache for as long as an image still points into it.
struct HdTextureImageHolder {
    HdTexturePixels numbered;
    HashedTexturePixels hashed;
    std::shared_ptr<Composition> composition;
};

void release_holder(HdTextureImageHolder* h) {
    if (!h) return;
    hd_texture_pixels_release(&h->numbered);
    hashed_texture_pixels_release(&h->hashed);
    delete h;
}

// Last step of a successful draw: ownership of the holder passes to the image here, and from then
// on only gpu_hd_textures_release_image frees it. Until this call a failing path has to release
// the holder itself, because the image does not know it yet.
int finish(Session& s, GpuHdTextureImage* img, HdTextureImageHolder* holder) {
    img->generation = generation();
    img->holder = holder;
    ++s.counters.ready_draws;
    return 1;
}

int numbered_draw(Session& s, const HdTextureDrawQuery& q, GpuHdTextureImage* img) {
    HdTextureMatch m{};
    if (hd_texture_pack_match(s.numbered, &q, &m) != 1) return 0;
    auto* holder = new (std::nothrow) HdTextureImageHolder{};
    if (!holder) return 0;
    ++s.counters.matched_draws;
    // Asking before acquiring means that a draw which finds nothing decoded has already requested
    // the image for later draws.
    hd_texture_pack_request_decode(s.numbered, m.texture_hash, m.clut_hash);
    if (hd_texture_pack_acquire_decoded(s.numbered, m.texture_hash, m.clut_hash, &holder->numbered) != 1) {
        release_holder(holder);
        return 0;  // drawn from the game's texture until the worker has decoded it
    }
    // Texels per VRAM word: 4 at depth 0, 2 at depth 1, otherwise 1. The match gives its origin
    // and width in words, while the image rectangle is in texels.
    const int32_t tpw = q.depth == 0 ? 4 : q.depth == 1 ? 2 : 1;
    img->pixels = holder->numbered.pixels;
    img->width = holder->numbered.width;
    img->height = holder->numbered.height;
    img->stride = holder->numbered.stride;
    img->w = uint32_t(m.upload_width) * uint32_t(tpw);
    img->h = m.upload_height;
    // Page column where the upload starts. With 4 texels per word, u_min 37 and origin_x 5, the
    // draw begins 5 * 4 + 37 % 4 = 21 texels into the upload, so x0 is 16. The result is negative
    // when the upload starts left of the page: u_min 2 with the same origin gives -20.
    img->x0 = int32_t(q.u_min) - (int32_t(m.origin_x) * tpw + int32_t(q.u_min) % tpw);
    img->y0 = int32_t(q.v_min) - int32_t(m.origin_y);
    img->identity = uint64_t(m.texture_hash) << 32 | m.clut_hash;
    img->kind = m.clut_hash == 0xFFFFFFFFu ? 5 : 1;
    return finish(s, img, holder);
}

// One Hashed replacement that covers the whole draw, or several composed over the game's texels.
int hashed_draw(Session& s, const HdTextureDrawQuery& q, int semi, bool gl, GpuHdTextureImage* img) {
    HashedTextureMatch matches[64] = {};
    size_t count = 0;
    if (hashed_texture_pack_match_parts(s.hashed, &q, semi, matches, 64, &count) != 1 || count < 1) return 0;
    auto* holder = new (std::nothrow) HdTextureImageHolder{};
    if (!holder) return 0;
    ++s.counters.matched_draws;
    const HashedTextureMatch& m = matches[0];
    // The draw's bounds are inclusive and the covered end is exclusive, hence the strict
    // comparison: a draw of columns 0 to 63 needs a part of width 64 from column 0, and one of
    // width 63 falls through to composing.
    const bool whole = count == 1 && m.covered_x <= q.u_min && m.covered_y <= q.v_min &&
                       m.covered_x + m.covered_width > q.u_max && m.covered_y + m.covered_height > q.v_max;
    if (!whole) {
        holder->composition = compose_hashed(s, q, matches, count);
        if (!holder->composition) {
            release_holder(holder);
            return 0;
        }
        // The image borrows this memory; the reference in the holder keeps it valid until release.
        const Composition& c = *holder->composition;
        img->pixels = c.pixels.data();
        img->width = c.width;
        img->height = c.height;
        img->stride = c.width * 4;
        img->x0 = q.u_min;
        img->y0 = q.v_min;
        img->w = uint32_t(q.u_max - q.u_min + 1);
        img->h = uint32_t(q.v_max - q.v_min + 1);
        img->identity = c.identity;
        img->kind = 4;
        return finish(s, img, holder);
    }
    int cw = 0, ch = 0;
    // A texture the GL renderer already holds needs no decoding: only its size is filled in and
    // pixels stays null. The lookup uses the same entry and generation that the image carries as
    // its cache key, so the two must change together.
    if (gl && gr_replacement_texture_cached(m.entry, generation(), &cw, &ch)) {
        img->width = uint32_t(cw);
        img->height = uint32_t(ch);
        img->stride = uint32_t(cw) * 4;
    } else {
        hashed_texture_pack_request_decode(s.hashed, m.entry, 0);
        if (hashed_texture_pack_acquire_decoded(s.hashed, m.entry, &holder->hashed) != 1) {
            release_holder(holder);
            return 0;
        }
        img->pixels = holder->hashed.pixels;
        img->width = holder->hashed.width;
        img->height = holder->hashed.height;
        img->stride = holder->hashed.stride;
    }
    img->x0 = m.origin_x;
    img->y0 = m.origin_y;
    img->w = m.full_width;
    img->h = m.full_height;
    img->identity = m.entry;
    img->kind = m.key.semi_transparent ? 3 : 2;
    return finish(s, img, holder);
}

int acquire(unsigned texpage, unsigned clut_x, unsigned clut_y, const int rect[4], unsigned window, int semi,
            GpuHdTextureImage* img, bool gl) {
    if (!img) return 0;
    *img = GpuHdTextureImage{};
    Session* s = session();
    if (!s) return 0;
    // Counted before the arguments are checked, so rejected draws are included.
    ++s->counters.draw_queries;
    const uint16_t* v = vram();
    const uint8_t depth = uint8_t((texpage >> 7) & 3);
    // Rows and columns must lie within the 256 x 256 page and be in order, and depth 3 is not
    // served.
    if (!v || !rect || depth == 3 || rect[0] < 0 || rect[1] < 0 || rect[2] > 255 || rect[3] > 255 || rect[0] > rect[2] ||
        rect[1] > rect[3])
        return 0;
    HdTextureDrawQuery q{};
    // The window packs four 5-bit fields: bits 0-4 and 10-14 apply to columns, bits 5-9 and 15-19
    // to rows.
    window_range(rect[0], rect[2], window & 0x1F, (window >> 10) & 0x1F, q.u_min, q.u_max);
    window_range(rect[1], rect[3], (window >> 5) & 0x1F, (window >> 15) & 0x1F, q.v_min, q.v_max);
    // The low four bits pick a column in steps of 64 words and bit 4 the lower half of VRAM:
    // texpage 0x15 gives x 320, y 256.
    q.texture_page_x = uint16_t((texpage & 0xF) * 64);
    q.texture_page_y = uint16_t(texpage & 0x10 ? 256 : 0);
    q.depth = depth;
    q.clut_x = uint16_t(clut_x);
    q.clut_y = uint16_t(clut_y);
    q.vram = v;
    q.vram_words = kVramWords;
    // Comes before the replacement switch is tested, so that dumping also works with replacements
    // off.
    dump_query(*s, q, semi);
    if (!s->replacements) return 0;
    try {
        // An exception, for example from a failed allocation while composing, becomes a plain "no
        // replacement" and does not cross the C interface.
        return s->numbered ? numbered_draw(*s, q, img) : hashed_draw(*s, q, semi, gl, img);
    } catch (const std::exception&) {
        gpu_hd_textures_release_image(img);
        return 0;
    }
}

}  // namespace

extern "C" {

int gpu_hd_textures_acquire_gl_draw(unsigned texpage, unsigned clut_x, unsigned clut_y, const int rect[4],
                                    unsigned texture_window, int semi, GpuHdTextureImage* image) {
    return acquire(texpage & 0xFFFF, clut_x & 0xFFFF, clut_y & 0xFFFF, rect, texture_window, semi, image, true);
}

int gpu_hd_textures_acquire_draw(unsigned texpage, unsigned clut_x, unsigned clut_y, const int rect[4],
                                 unsigned texture_window, int semi, GpuHdTextureImage* image) {
    // With false a successful answer carries pixels, since the caller is not assumed to hold any
    // texture of its own.
    return acquire(texpage & 0xFFFF, clut_x & 0xFFFF, clut_y & 0xFFFF, rect, texture_window, semi, image, false);
}

void gpu_hd_textures_release_image(GpuHdTextureImage* image) {
    if (!image) return;
    // The image is zeroed afterwards, so releasing it twice, or releasing one that a failed
    // acquire left empty, does nothing.
    release_holder(static_cast<HdTextureImageHolder*>(image->holder));
    *image = GpuHdTextureImage{};
}

int gpu_hd_textures_residency_save(uint8_t** blob, uint64_t* size) {
    if (!blob) {
        if (size) *size = 0;
        return 0;
    }
    *blob = nullptr;
    if (!size) return 0;
    *size = 0;
    Session* s = session();
    const uint16_t* v = vram();
    if (!s || !s->numbered || !v) return 0;
    void* state = nullptr;
    size_t n = 0;
    if (!hd_texture_pack_tracking_state_save(s->numbered, &state, &n)) return 0;
    // Allocated with malloc because the caller frees it with free(). The header is the tag at 0,
    // the version at 4, the VRAM checksum at 8 and the pack identity at 12; the pack's own state
    // follows at 16.
    auto* out = static_cast<uint8_t*>(std::malloc(16 + n));
    if (!out) {
        std::free(state);
        return 0;
    }
    std::memcpy(out, "PHDR", 4);
    vessik_put_le32(out + 4, kPhdrVersion);
    // Ties the tracking to the exact VRAM contents, because it describes which uploads are there
    // now.
    vessik_put_le32(out + 8, hd_texture_crc32_words_le(v, kVramWords));
    vessik_put_le32(out + 12, hd_texture_pack_identity(s->numbered));
    std::memcpy(out + 16, state, n);
    std::free(state);
    *blob = out;
    *size = 16 + n;
    return 1;
}

int gpu_hd_textures_residency_load(const uint8_t* blob, uint64_t size) {
    Session* s = session();
    const uint16_t* v = vram();
    // The size test has to precede the header reads below, which touch the first 16 bytes.
    if (!blob || size < 16 || !s || !s->numbered || !v) return 0;
    if (std::memcmp(blob, "PHDR", 4) != 0 || vessik_le32(blob + 4) != kPhdrVersion ||
        vessik_le32(blob + 12) != hd_texture_pack_identity(s->numbered) ||
        vessik_le32(blob + 8) != hd_texture_crc32_words_le(v, kVramWords))
        return 0;
    // The state is checked as a whole first, so a rejected one never reaches the call that changes
    // the pack's tracking.
    if (!hd_texture_pack_tracking_state_check(blob + 16, size_t(size - 16))) return 0;
    return hd_texture_pack_tracking_state_load(s->numbered, blob + 16, size_t(size - 16));
}

}  // extern "C"
