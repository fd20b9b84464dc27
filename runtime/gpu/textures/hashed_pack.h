// hashed_pack.h — the Hashed-layout texture pack as the texture-replacement front uses it: packs
// whose replacement files are named by XXH3-64 keys ("texupload-…", "texpage-…", "vram-write-…"),
// with their upload tracking, matching, decoding and texture dumps.
//
// Called by the texture-replacement front (hd_textures.cpp), one call at a time; only the pack's own
// worker thread runs beside those calls. A null pack is accepted everywhere.
//
// Keys, names and VRAM hashing: hashed_pack_keys.cpp; creation, the index and config.yaml:
// hashed_pack_create.cpp; upload tracking: hashed_pack_tracking.cpp; draw matching:
// hashed_pack_match.cpp; the decode worker and preload: hashed_pack_decode.cpp; the summary,
// options, notes, decoded images and the pieces of matching and tracking copies:
// hashed_pack_queries.cpp. Images are read by texture_image.h.
//
// Texture dumps: hashed_pack_dump.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gpu/textures/hd_texture_query.h"

extern "C" {

struct HashedTexturePack;

struct HashedTextureKey {
    uint64_t texture_hash, palette_hash;
    uint16_t source_width, source_height, offset_x, offset_y, width, height;
    uint8_t texture_page, mode, semi_transparent, palette_min, palette_max;
};

struct HashedTextureMatch {
    HashedTextureKey key;
    uint64_t entry;  // entry number, index + 1
    const char* path;
    int32_t origin_x, origin_y;
    uint16_t full_width, full_height;
    int32_t covered_x, covered_y;
    uint16_t covered_width, covered_height;
};

struct HashedTexturePackInfo {
    const char* root;
    const char* diagnostic;  // valid until the next get_info on the pack
    uint64_t replacement_count, ambiguous_count, note_count, dumped_textures, pending_dump_sources,
        pending_palette_records, snapshot_bytes, decoded_images, decode_evictions, decoded_bytes;
};

// The options a pack's config.yaml may set, with their defaults when it does not.
struct HashedTexturePackConfig {
    uint16_t MaxVRAMWriteSplits, MaxVRAMWriteCoalesceWidth, MaxVRAMWriteCoalesceHeight, DumpTextureWidthThreshold,
        DumpTextureHeightThreshold, DumpVRAMWriteWidthThreshold, DumpVRAMWriteHeightThreshold;
    bool DumpTexturePages, DumpFullTexturePages, DumpTextureForceAlphaChannel, DumpVRAMWriteForceAlphaChannel,
        DumpC16Textures, ReducePaletteRange, ConvertCopiesToWrites, ReplacementScaleLinearFilter;
};

// A decoded image (RGBA8, rows top-down, stride width x 4); `holder` keeps the pixels alive, even
// after the pack dropped the image or was destroyed, until the record is released.
struct HashedTexturePixels {
    const uint8_t* pixels;
    uint32_t width, height, stride;
    void* holder;
};

// The key a replacement file name (last component only) or an alias key describes: 1 with *key
// written, 0 with *key untouched for a name that does not parse or describes no valid key. Hex digits
// may be in either case and decimal numbers carry leading zeros, so several names give one key.
int hashed_texture_parse_name(const char* name, HashedTextureKey* key);
// The canonical file name of a valid key, without extension; 1 when it fitted, 0 otherwise (a
// name too long is left cut to size - 1 characters).
int hashed_texture_format_name(const HashedTextureKey* key, char* buf, size_t size);
// XXH3-64 (seed 0) of VRAM halfwords fed low byte first: a rectangle of a whole VRAM (it may end at
// column 1024 or row 512), or `count` consecutive halfwords (at most 524,288). 0 for input refused.
uint64_t hashed_texture_hash_rect(const uint16_t* vram, uint64_t vram_words, uint32_t x, uint32_t y, uint32_t w,
                                  uint32_t h);
uint64_t hashed_texture_hash_words_le(const uint16_t* words, uint64_t count);

int hashed_texture_pack_create(const char* root, HashedTexturePack** out_pack, char* err, size_t err_size);
void hashed_texture_pack_destroy(HashedTexturePack* pack);
void hashed_texture_pack_get_info(HashedTexturePack* pack, HashedTexturePackInfo* out);
void hashed_texture_pack_get_config(const HashedTexturePack* pack, HashedTexturePackConfig* out);
int hashed_texture_pack_linear_filter(const HashedTexturePack* pack);
// Grows whenever what the pack tracks changes (starts at 1; 0 for a null pack), so that results
// derived from the tracking can be known stale.
uint64_t hashed_texture_pack_revision(const HashedTexturePack* pack);
// Decodes every unambiguous entry on up to `threads` threads within `cap` bytes and pins the images
// (never evicted): 1 all pinned, 0 some not, -1 the pinned images already exceed `cap` or a failure.
int hashed_texture_pack_preload(HashedTexturePack* pack, uint64_t cap, int threads, HdTexturePreloadStats* stats);
// Dumps: `dump_draw` records what a draw samples (1 a record was added or grew, 0 nothing, -1 an
// error, after which dumping should stop until reset); `checkpoint` writes pending records and keeps
// them; `flush` writes all, clears them and waits for the writer; `reset_dump` flushes and starts
// over with no dump history and no error. Dumps are PNGs in the pack's "dumps" folder, never
// replacing a file.
int hashed_texture_pack_checkpoint_dumps(HashedTexturePack* pack, char* err, size_t err_size);
int hashed_texture_pack_flush_dumps(HashedTexturePack* pack, char* err, size_t err_size);
void hashed_texture_pack_reset_dump(HashedTexturePack* pack);
int hashed_texture_pack_copy_tracking(HashedTexturePack* to, HashedTexturePack* from);
void hashed_texture_pack_reset_tracking(HashedTexturePack* pack);
int hashed_texture_pack_track_upload(HashedTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                     const uint16_t* vram, size_t vram_words);
void hashed_texture_pack_invalidate(HashedTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
int hashed_texture_pack_begin_copy(HashedTexturePack* pack, uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy,
                                   uint32_t w, uint32_t h, const uint16_t* vram, size_t vram_words);
int hashed_texture_pack_end_copy(HashedTexturePack* pack, const uint16_t* vram, size_t vram_words);
int hashed_texture_pack_dump_draw(HashedTexturePack* pack, const HdTextureDrawQuery* query, int semi, char* err,
                                  size_t err_size);
int hashed_texture_pack_match_parts(HashedTexturePack* pack, const HdTextureDrawQuery* query, int semi,
                                    HashedTextureMatch* out, size_t capacity, size_t* count);
// The parts of a draw's sampled area that replacement images cover, ordered for drawing (page-named
// first, then larger replaced regions): 1 matched, 0 none, 2 a matching entry is ambiguous, -1 error
// or a bound exceeded (also when `capacity` is too small); *count is 0 unless 1 is returned.
// `match_draw` answers the single image covering the whole area (0 none, 2 more than one); `match`
// is `match_draw` for an opaque draw.
int hashed_texture_pack_match_draw(HashedTexturePack* pack, const HdTextureDrawQuery* query, int semi,
                                   HashedTextureMatch* match);
int hashed_texture_pack_match(HashedTexturePack* pack, const HdTextureDrawQuery* query, HashedTextureMatch* match);
// Asks the pack's worker for an entry's image: 1 ready (take it with acquire_decoded), 0 pending or
// not queued this time (ask again on a later draw), -1 failed, unknown or ambiguous entry, or
// decoding disabled. Never waits for a decode. `reserved` is ignored.
int hashed_texture_pack_request_decode(HashedTexturePack* pack, uint64_t entry, uint64_t reserved);
// Sets the byte budget of decoded images that preload did not pin, evicting down to it.
void hashed_texture_pack_set_decode_budget(HashedTexturePack* pack, uint64_t bytes);
// 1 with the entry's decoded image, 0 when it is not decoded (yet), -1 when its decode failed.
int hashed_texture_pack_acquire_decoded(HashedTexturePack* pack, uint64_t entry, HashedTexturePixels* out);
void hashed_texture_pixels_release(HashedTexturePixels* pixels);

}  // extern "C"
