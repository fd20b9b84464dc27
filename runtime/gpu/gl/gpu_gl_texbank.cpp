// gpu_gl_texbank.cpp — textures that stand in for a primitive's VRAM texture page on the OpenGL
// renderer: mods' texture banks and the cache of HD replacement textures.
//
// A texture bank is a 16-bit image a mod supplies under a 16-bit id. The command processor selects
// one around a single textured draw, which then samples the bank's words as the textured program
// samples VRAM (a live-CLUT bank still takes its palette from VRAM). Each bank is uploaded once, as
// an unsigned 16-bit texture of the mod's own words and size, on its first selection.
//
// The HD cache holds the GL textures made from the replacement images of the texture-replacement
// front, found by their 128-bit key through a hint table of the last slot found for each key hash,
// and bounded by a byte budget (PSX_HD_GL_CACHE_MIB) and by its 4,096 slots; the least recently used
// texture goes first. Queued primitives may still sample a texture about to be deleted, so every
// deletion draws the batches and the window queue first.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/mod_slots.h"
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_texture.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

namespace gpu_gl {

GLuint s_bank_tex[kBankIds];
GLuint s_selected_bank_tex = 0;
int s_selected_bank_live_clut = 0;

HdGlCacheEntry s_hd_gl_cache[kHdCacheSlots];
int16_t s_hd_gl_hint[8192];
uint64_t s_hd_gl_cache_clock = 0, s_hd_gl_cache_bytes = 0, s_hd_gl_budget = 0;

namespace {

int front_acquire(unsigned tpage, unsigned clut_x, unsigned clut_y, const int limits[4], unsigned window, int semi,
                  GpuHdTextureImage* image) {
    return gpu_hd_textures_acquire_gl_draw(tpage, clut_x, clut_y, limits, window, semi, image);
}
void front_note_applied() { gpu_hd_textures_note_applied(); }

constexpr FlushSite kSiteBankForget{6635, 6635};
constexpr FlushSite kSiteHdEvict{3667, 3667};

// Banks are refused while the CPU copy must stay exact without them: in HD texture mode, and in
// dual raster unless the mod netplay profile itself needs them.
bool banks_usable() {
    if (!s_raster_ok || s_hd_native_authority) return false;
    if (!s_cpu_auth_dual) return true;
    const PsxModGpuHooks& mods = g_psx_mod_gpu_hooks;
    return mods.netplay_is_active && mods.netplay_is_active() && mods.netplay_requires_texture_banks();
}

// The texture of bank i, made from the mod's pixels on first use; 0 when it has none or GL refuses
// them (an impossible size among them).
GLuint bank_texture(uint32_t i) {
    if (s_bank_tex[i]) return s_bank_tex[i];
    int32_t w = 0, h = 0;
    const uint16_t* words =
        g_psx_mod_gpu_hooks.texture_bank_pixels ? g_psx_mod_gpu_hooks.texture_bank_pixels(i, &w, &h) : nullptr;
    if (!words) return 0;
    drain_gl_errors();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    nearest_clamp_params();
    GLint align = 4, row_length = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, words);
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    const bool failed = glGetError() != GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, 0);
    if (failed) {
        glDeleteTextures(1, &tex);
        drain_gl_errors();
        return 0;
    }
    s_bank_tex[i] = tex;
    return tex;
}

int select_bank(uint32_t id, int live_clut) {
    s_selected_bank_live_clut = 0;
    const uint32_t i = id & 0xFFFF;
    if (i == 0) {
        s_selected_bank_tex = 0;
        return 1;
    }
    if (!banks_usable()) return 0;
    const GLuint tex = bank_texture(i);
    if (!tex) return 0;
    s_selected_bank_tex = tex;
    s_selected_bank_live_clut = live_clut;
    return 1;
}

void hd_slot_free(int slot) {
    HdGlCacheEntry& e = s_hd_gl_cache[slot];
    if (e.tex && s_ctx) glDeleteTextures(1, &e.tex);
    s_hd_gl_cache_bytes -= std::min(s_hd_gl_cache_bytes, e.bytes);
    e = HdGlCacheEntry{};
}

// Frees the least recently used entry (the lowest slot among equals) and returns its slot.
int hd_evict_one() {
    int victim = -1;
    for (int i = 0; i < kHdCacheSlots; ++i)
        if (s_hd_gl_cache[i].tex && (victim < 0 || s_hd_gl_cache[i].last_use < s_hd_gl_cache[victim].last_use))
            victim = i;
    if (victim < 0) return -1;
    flush_batches(kSiteHdEvict);
    hd_slot_free(victim);
    g_gl_hd_front.note_gl_cache(1);
    return victim;
}

GLuint hd_upload(const GpuHdTextureImage& img) {
    drain_gl_errors();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (s_tex_aniso > 1) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(s_tex_aniso));
        drain_gl_errors();  // a driver without the extension keeps the texture without it
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(img.width), GLsizei(img.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 img.pixels);
    if (p_glGenerateMipmap) p_glGenerateMipmap(GL_TEXTURE_2D);
    const bool failed = glGetError() != GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    if (failed) {
        glDeleteTextures(1, &tex);
        drain_gl_errors();
        return 0;
    }
    return tex;
}

}  // namespace

GlHdFront g_gl_hd_front{front_acquire, gpu_hd_textures_release_image, front_note_applied,
                        gpu_hd_textures_note_gl_cache};

uint64_t hd_gl_budget() {
    if (!s_hd_gl_budget) {
        const EnvInt& v = vessik_env_record().gpu.hd_gl_cache_mib;  // read as atol reads it
        const long mib = v.set() ? std::clamp(long(v.value), 64L, 16384L) : 2048L;
        s_hd_gl_budget = uint64_t(mib) << 20;
    }
    return s_hd_gl_budget;
}

int hd_gl_find(uint64_t key_lo, uint64_t key_hi) {
    const HdGlHints h = hd_gl_hints(key_lo, key_hi);
    for (int k : {h.first, h.second}) {
        const int hint = s_hd_gl_hint[k] - 1;
        if (hint >= 0) {
            const HdGlCacheEntry& e = s_hd_gl_cache[hint];
            if (e.tex && e.key_lo == key_lo && e.key_hi == key_hi) return hint;
        }
    }
    // The low half tells keys apart first (the high one is the front's generation, mostly shared).
    for (int i = 0; i < kHdCacheSlots; ++i) {
        const HdGlCacheEntry& e = s_hd_gl_cache[i];
        if (e.key_lo == key_lo && e.key_hi == key_hi && e.tex) {
            hd_gl_hint_store(key_lo, key_hi, i);
            return i;
        }
    }
    return -1;
}

void hd_gl_hint_store(uint64_t key_lo, uint64_t key_hi, int slot) {
    // The first hint unless it names another cached key whose first hint it is: two keys sharing a
    // hint index then keep a hint each instead of taking it from each other at every lookup.
    const HdGlHints h = hd_gl_hints(key_lo, key_hi);
    const int cur = s_hd_gl_hint[h.first] - 1;
    const bool owned = cur >= 0 && cur != slot && s_hd_gl_cache[cur].tex &&
                       hd_gl_hints(s_hd_gl_cache[cur].key_lo, s_hd_gl_cache[cur].key_hi).first == h.first;
    s_hd_gl_hint[owned ? h.second : h.first] = int16_t(slot + 1);
}

GLuint hd_gl_texture_for(const GpuHdTextureImage& img) {
    const int hit = hd_gl_find(img.identity, img.generation);
    if (hit >= 0) {
        s_hd_gl_cache[hit].last_use = ++s_hd_gl_cache_clock;
        return s_hd_gl_cache[hit].tex;
    }
    const uint64_t budget = hd_gl_budget();
    const uint64_t bytes = uint64_t(img.height) * uint64_t(img.stride);
    // A GL limit of 0 means none is known.
    if (!img.pixels || !img.width || !img.height || !img.w || !img.h || uint64_t(img.stride) != 4ull * img.width ||
        (s_gl_max_dim > 0 && int64_t(std::max(img.width, img.height)) > int64_t(s_gl_max_dim)) || bytes > budget)
        return 0;
    int slot = -1;
    for (int i = 0; i < kHdCacheSlots && slot < 0; ++i)
        if (!s_hd_gl_cache[i].tex) slot = i;
    while (slot < 0 || s_hd_gl_cache_bytes + bytes > budget) {
        const int freed = hd_evict_one();
        if (freed < 0) return 0;
        if (slot < 0) slot = freed;
    }
    const GLuint tex = hd_upload(img);
    if (!tex) return 0;
    s_hd_gl_cache[slot] = HdGlCacheEntry{img.generation, img.identity, ++s_hd_gl_cache_clock, tex, bytes,
                                         int32_t(img.width), int32_t(img.height)};
    s_hd_gl_cache_bytes += bytes;
    hd_gl_hint_store(img.identity, img.generation, slot);
    g_gl_hd_front.note_gl_cache(0);
    return tex;
}

HdDraw hd_draw_lookup(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const int limits[4], int semi) {
    HdDraw out{0, 0, {0, 0, 0, 0}};
    GpuHdTextureImage img{};
    const unsigned window = unsigned(g_gl.tw_mask_x | g_gl.tw_mask_y << 5 | g_gl.tw_off_x << 10 | g_gl.tw_off_y << 15);
    if (g_gl_hd_front.acquire(tpage, clut_x, clut_y, limits, window, semi >= 0 ? 1 : 0, &img)) {
        out.tex = hd_gl_texture_for(img);
        if (out.tex) {
            g_gl_hd_front.note_applied();
            out.kind = img.kind;
            out.source[0] = float(img.x0);
            out.source[1] = float(img.y0);
            out.source[2] = float(img.w);
            out.source[3] = float(img.h);
        }
    }
    g_gl_hd_front.release(&img);
    return out;
}

void texbank_release_all(bool context_alive) {
    for (GLuint& t : s_bank_tex) {
        if (t && context_alive) glDeleteTextures(1, &t);
        t = 0;
    }
    s_selected_bank_tex = 0;
    s_selected_bank_live_clut = 0;
    for (HdGlCacheEntry& e : s_hd_gl_cache) {
        if (e.tex && context_alive) glDeleteTextures(1, &e.tex);
        e = HdGlCacheEntry{};
    }
    std::memset(s_hd_gl_hint, 0, sizeof s_hd_gl_hint);
    s_hd_gl_cache_bytes = 0;
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

int gl_renderer_texture_banks_supported(void) { return banks_usable() ? 1 : 0; }

int gl_renderer_select_texture_bank(uint32_t id) {
    gl_rth_acquire("select_texture_bank");
    return select_bank(id, 0);
}

int gl_renderer_select_texture_bank_live_clut(uint32_t id) {
    gl_rth_acquire("select_texture_bank_live_clut");
    return select_bank(id, (id & 0xFFFF) != 0 ? 1 : 0);
}

void gl_renderer_forget_texture_bank_range(uint32_t start, int count) {
    const uint32_t first = start & 0xFFFF;
    if (first == 0 || count <= 0 || int64_t(kBankIds) - int64_t(first) < count) return;
    gl_rth_acquire("forget_texture_bank_range");
    // The batches drawn first may still sample the banks (the open batch's bank goes with them).
    if (s_ctx) flush_batches(kSiteBankForget);
    for (uint32_t i = first; i < first + uint32_t(count); ++i) {
        GLuint& t = s_bank_tex[i];
        if (!t) continue;
        if (t == s_selected_bank_tex) {
            s_selected_bank_tex = 0;
            s_selected_bank_live_clut = 0;
        }
        if (s_ctx) glDeleteTextures(1, &t);
        t = 0;
    }
}

void gl_renderer_clear_hd_texture_cache(void) {
    gl_rth_acquire("clear_hd_texture_cache");
    if (s_raster_ok) flush_batches(kSiteShutdownFlush);
    for (int i = 0; i < kHdCacheSlots; ++i) hd_slot_free(i);
    std::memset(s_hd_gl_hint, 0, sizeof s_hd_gl_hint);
    s_hd_gl_cache_bytes = 0;
}

int gl_renderer_hd_texture_cached(uint64_t key_lo, uint64_t key_hi, int* width, int* height) {
    const int slot = hd_gl_find(key_lo, key_hi);
    if (slot < 0) return 0;
    if (width) *width = s_hd_gl_cache[slot].width;
    if (height) *height = s_hd_gl_cache[slot].height;
    return 1;
}

}  // extern "C"
