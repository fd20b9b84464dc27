// hd_texture_query.h — the records that the texture-replacement front shares with both pack layouts:
// the description of one textured draw, and the statistics of a preload.
//
// The front (hd_textures.cpp) fills a query on the stack for every textured draw and hands it to the
// packs, which read it and never keep it; the packs fill preload statistics that the front adds up.
#pragma once

#include <cstdint>

extern "C" {

// One textured draw: the texture page, its colour depth (0 4-bit, 1 8-bit, 2 15-bit), the texel
// range it samples (page-relative, inclusive, after the texture window), its palette and the VRAM.
struct HdTextureDrawQuery {
    uint16_t texture_page_x;  // 0..960, a multiple of 64 words
    uint16_t texture_page_y;  // 0 or 256
    uint8_t depth;
    uint8_t u_min, u_max, v_min, v_max;
    uint16_t clut_x, clut_y;
    const uint16_t* vram;
    uint64_t vram_words;  // 524,288 for the whole VRAM
};

// What a preload did: entries that can be preloaded, those holding a preloaded image, those the byte
// cap refused in this call, the rest (failed), jobs that ended in an exception, and the bytes of all
// preloaded images.
struct HdTexturePreloadStats {
    int32_t total, loaded, over_cap, failed, worker_errors;
    uint64_t bytes;
};

}  // extern "C"
