// hd_texture_pack.h — the Numbered-layout texture pack: a folder of PNG files named by the CRC-32 of
// the texels a game uploaded into VRAM and the CRC-32 of the palette they are drawn with
// ("<texture>-<clut>.png", "<texture>-index.png" for any palette), with an optional Hashes.ini.
//
// It indexes the folder (flat, or a Hashes.ini beside one "*-texture-replacements" folder), tracks
// the uploads the game makes so that a draw can be traced back to the upload it samples, matches
// draws to replacements, decodes the images on a background worker within a byte budget (and
// preloads them on several threads), and saves and restores its upload tracking as an "HDT1" block.
//
// Called by the texture-replacement front (hd_textures.cpp), from one thread at a time; only the
// decode cache is shared with the pack's own worker thread. Results: -1 invalid or failed, 0
// nothing (yet), 1 success, 2 ambiguous. A null pack is accepted everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gpu/textures/hd_texture_query.h"

extern "C" {

struct HdTexturePack;

struct HdTexturePackInfo {
    const char* root;             // absolute, normalised pack root (owned by the pack)
    const char* replacement_dir;  // the folder holding the PNGs
    uint64_t png_files;           // numeric PNGs indexed, duplicates included
    uint64_t replacements;        // keys minus ambiguous keys
    uint64_t ambiguous;
    uint64_t hashes_ini_entries;  // distinct keys Hashes.ini gave a value
};

struct HdTextureEntryInfo {
    uint32_t texture_hash, clut_hash;
    const char* path;          // owned by the pack
    const char* hashes_value;  // "" when Hashes.ini names none
};

struct HdTextureMatch {
    uint32_t texture_hash, clut_hash;  // clut_hash 0xFFFFFFFF: the index replacement matched
    const char* path;
    const char* hashes_value;
    uint64_t upload_id;
    uint16_t upload_width, upload_height;  // the matched upload, words and rows
    uint16_t origin_x, origin_y;           // where in it the draw's first sampled word lies
};

// Decoded pixels handed out by the decode cache: valid while `holder` is set, even after eviction.
struct HdTexturePixels {
    const uint8_t* pixels;  // RGBA8 rows, top first
    uint32_t width, height, stride;
    void* holder;
};

// --- Loading and keys ---------------------------------------------------------------------------
// 1 with *out_pack; 0 with the message in err ("%s", cut to size). A null or empty root means the
// environment variable VESSIK_HD_TEXTURE_ROOT.
int hd_texture_pack_create(const char* root, HdTexturePack** out_pack, char* err, size_t err_size);
void hd_texture_pack_destroy(HdTexturePack* pack);
void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out);
int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash,
                           HdTextureEntryInfo* out);
// FNV-1a 32 of the sorted keys (never 0); 0 for a null pack.
uint32_t hd_texture_pack_identity(const HdTexturePack* pack);
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t texture_hash);
// CRC-32 of 16-bit words, each low byte first; 0 for null or no words.
uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count);
// CRC-32 of the 16 (depth 0) or 256 (depth 1) palette words at (x, y), wrapping on the row; 0 for
// depth 2, no VRAM or less than the whole VRAM.
uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t depth);

// --- Upload tracking ------------------------------------------------------------------------------
// Records an upload of w x h words (row order) at (x, y), wrapping at the VRAM edges; *texture_hash
// gets its CRC-32. 0 when refused (no data, a size outside 1..1024 x 1..512, too few words).
int hd_texture_pack_track_upload(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                 const uint16_t* words, size_t word_count, uint32_t* texture_hash);
// Cuts the rectangle out of every tracked upload.
void hd_texture_pack_invalidate(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void hd_texture_pack_reset_tracking(HdTexturePack* pack);
uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack);
// JSON objects (comma-separated) of the tracked uploads covering word (x, y), newest first; the count
// of complete objects written.
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* buf, size_t size);

// --- Matching -------------------------------------------------------------------------------------
int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTextureMatch* out);
int hd_texture_pack_match_draw(const HdTexturePack* pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t* vram,
                               uint64_t vram_words, HdTextureMatch* out);

// --- Decode cache and preload ---------------------------------------------------------------------
// 1 ready; 0 queued, decoding or the queue full (ask again later); -1 unknown, ambiguous or failed key,
// or a budget of 0.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash);
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash,
                                    HdTexturePixels* out);
void hd_texture_pixels_release(HdTexturePixels* pixels);
// Bytes the worker's images may hold (preloaded images aside); evicts down to it.
void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes);
// Decodes every entry ahead of time on up to `threads` threads within `cap` bytes: 1 when every
// entry then holds a preloaded image, 0 when some do not, -1 on failure.
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap, uint32_t threads, HdTexturePreloadStats* stats);

// --- Tracking state ("HDT1") ----------------------------------------------------------------------
// A fresh malloc'd block (caller frees); 1 on success.
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, void** out, size_t* out_size);
int hd_texture_pack_tracking_state_check(const void* data, size_t size);
// 1 when accepted (a null pack then changes nothing); 0 leaves the pack untouched.
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const void* data, size_t size);

}  // extern "C"
