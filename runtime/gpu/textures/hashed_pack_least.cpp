// hashed_pack_least.cpp — LEAST FORM of the Hashed-layout texture pack (see hashed_pack.h), until
// that layout is written: a pack opens on any folder with no entries, so it tracks, matches, decodes
// and dumps nothing; flushing dumps and copying tracking succeed because there is nothing to do.
#include "runtime/gpu/textures/hashed_pack.h"

#include <cstdio>
#include <new>
#include <string>

struct HashedTexturePack {
    std::string root;
};

extern "C" {

int hashed_texture_pack_create(const char* root, HashedTexturePack** out_pack, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!out_pack) return 0;
    *out_pack = new (std::nothrow) HashedTexturePack{root ? root : ""};
    if (*out_pack) return 1;
    if (err && err_size) std::snprintf(err, err_size, "%s", "out of memory");
    return 0;
}

void hashed_texture_pack_destroy(HashedTexturePack* pack) { delete pack; }

void hashed_texture_pack_get_info(HashedTexturePack* pack, HashedTexturePackInfo* out) {
    if (!out) return;
    *out = HashedTexturePackInfo{};
    if (pack) out->root = pack->root.c_str();
}

int hashed_texture_pack_linear_filter(const HashedTexturePack*) { return 0; }

int hashed_texture_pack_preload(HashedTexturePack* pack, uint64_t, int, HdTexturePreloadStats* stats) {
    if (stats) *stats = HdTexturePreloadStats{};
    return pack ? 1 : -1;
}

int hashed_texture_pack_flush_dumps(HashedTexturePack* pack, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    return pack ? 1 : -1;
}

int hashed_texture_pack_copy_tracking(HashedTexturePack* to, HashedTexturePack* from) { return to && from ? 1 : 0; }
void hashed_texture_pack_reset_tracking(HashedTexturePack*) {}
int hashed_texture_pack_track_upload(HashedTexturePack*, uint32_t, uint32_t, uint32_t, uint32_t, const uint16_t*, size_t) {
    return 0;
}
void hashed_texture_pack_invalidate(HashedTexturePack*, uint32_t, uint32_t, uint32_t, uint32_t) {}
int hashed_texture_pack_begin_copy(HashedTexturePack*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                   const uint16_t*, size_t) {
    return 0;
}
int hashed_texture_pack_end_copy(HashedTexturePack*, const uint16_t*, size_t) { return 0; }
int hashed_texture_pack_dump_draw(HashedTexturePack* pack, const HdTextureDrawQuery* query, int, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    return pack && query ? 0 : -1;
}
int hashed_texture_pack_match_parts(HashedTexturePack* pack, const HdTextureDrawQuery* query, int, HashedTextureMatch*,
                                    size_t, size_t* count) {
    if (count) *count = 0;
    return pack && query ? 0 : -1;
}
int hashed_texture_pack_request_decode(HashedTexturePack*, uint64_t, uint64_t) { return -1; }
int hashed_texture_pack_acquire_decoded(HashedTexturePack*, uint64_t, HashedTexturePixels* out) {
    if (out) *out = HashedTexturePixels{};
    return -1;
}
void hashed_texture_pixels_release(HashedTexturePixels* pixels) {
    if (pixels) *pixels = HashedTexturePixels{};
}

}  // extern "C"
