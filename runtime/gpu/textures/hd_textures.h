// hd_textures.h — the texture-replacement front: the one entry point through which the runtime uses
// texture packs.
//
// It holds one session at a time: a pack folder opened as a Numbered-layout pack (PNG files named by
// CRC-32 keys, hd_texture_pack.h) or a Hashed-layout pack (hashed_pack.h), and the replace and dump
// switches. The mod runtime and the debug server configure, reload and end it. The drawing front
// reports every VRAM upload, copy and overwrite while the front is active, so that the packs know
// which textures are in VRAM; the OpenGL renderer asks for a replacement image for every textured
// draw and releases it; save states and rewind keep the upload tracking as a "PHDR" residency blob.
//
// Everything runs on the emulation thread, or on the GL render thread while it replays its command
// ring; there is no lock: configure, reload, shutdown, the dump switch and the diagnostics park the
// render thread first. Results: 1 success, 0 failure or nothing; error buffers may be null or empty.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// --- Session ----------------------------------------------------------------------------------------
// Opens `folder` as the new session (replacing the old one on success); an empty folder with both
// switches off ends the session. 1 on success; 0 with the message in err.
int gpu_hd_textures_configure(const char* folder, int replacements, int dump, char* err, size_t err_size);
// Checks a texture pack the player installed for `game_id`: finds the Hashed-layout pack folder
// (`folder` itself or a folder below it named after the game or declaring it in texture-pack.toml),
// and reads and decodes every replacement image once. 1 with the absolute pack folder in `path` when
// it is usable; 0 otherwise. `message` receives the verdict for the player either way. Runs on the
// caller's thread and touches nothing of the session.
int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* path, size_t path_size,
                                     char* message, size_t message_size);
// Configures again with the session's own folder and switches (carrying the upload tracking).
int gpu_hd_textures_reload(char* err, size_t err_size);
void gpu_hd_textures_shutdown(void);
int gpu_hd_textures_replacements_enabled(void);
int gpu_hd_textures_dump_enabled(void);
// 1 while a session exists with either switch on: only then does the drawing front report to it.
int gpu_hd_textures_active(void);
void gpu_hd_textures_set_dump_enabled(int on);
void gpu_hd_textures_suppress_dumps(int suppress);

// --- VRAM and tracking ----------------------------------------------------------------------------
// The CPU copy of VRAM (1024 x 512 words) the front reads; set_vram (once at start) also forgets all
// tracking, bind_vram (a renderer handing the copy to another buffer) keeps it.
void gpu_hd_textures_set_vram(uint16_t* vram);
void gpu_hd_textures_bind_vram(uint16_t* vram);
// After VRAM was restored wholesale (a state load): forgets all tracking, then recognises again the
// uploads with replacements whose contents are still in VRAM.
void gpu_hd_textures_restage(void);
void gpu_hd_textures_reset_tracking(void);
void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
// The upload has been stored in VRAM; the front reads its words from there (`pixels` is ignored).
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t* pixels);
// The rectangle was overwritten; w or h <= 0 is ignored, more than 1024 x 512 forgets everything.
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
// rect: first column, first row, last column, last row of the sampled texels (before the window).
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t rect[4],
                                  uint32_t texture_window, int semi);
// The GL renderer drew with a replacement; uploaded (event 0) or evicted (other) a replacement texture.
void gpu_hd_textures_note_applied(void);
void gpu_hd_textures_note_gl_cache(int event);

// --- Draw acquisition -------------------------------------------------------------------------------
// A replacement image for one textured draw. Texel (u, v) of the page maps to image position
// ((u - x0) / w * width, (v - y0) / h * height). kind: 1 Numbered replacement (alpha 0 transparent,
// semi from the game's texel), 2 Hashed opaque, 3 Hashed semi-transparent, 4 composition, 5 Numbered
// index replacement (red holds the palette index).
struct GpuHdTextureImage {
    const uint8_t* pixels;  // RGBA8; null only when the GL renderer already holds the texture
    uint32_t width, height, stride;
    uint64_t identity;    // renderer cache key, with generation
    uint64_t generation;  // changes on every configure and shutdown
    int32_t x0, y0;
    uint32_t w, h;
    int32_t kind;
    void* holder;
};
// 1 with the image filled; 0 with it zeroed. Release the image afterwards in either case.
int gpu_hd_textures_acquire_gl_draw(unsigned texpage, unsigned clut_x, unsigned clut_y, const int rect[4],
                                    unsigned texture_window, int semi, GpuHdTextureImage* image);
int gpu_hd_textures_acquire_draw(unsigned texpage, unsigned clut_x, unsigned clut_y, const int rect[4],
                                 unsigned texture_window, int semi, GpuHdTextureImage* image);
void gpu_hd_textures_release_image(GpuHdTextureImage* image);

// --- Residency and diagnostics ----------------------------------------------------------------------
// The Numbered pack's upload tracking as a "PHDR" blob for save states and rewind: 1 with a new heap
// blob (the caller frees it with free()), 0 without; applying one checks that it belongs to the same
// pack and the VRAM as it is now (restore VRAM first), 1 when taken.
int gpu_hd_textures_residency_save(uint8_t** blob, uint64_t* size);
int gpu_hd_textures_residency_load(const uint8_t* blob, uint64_t size);

struct GpuHdTextureDiag {
    const char* root;
    uint32_t active, replacements, dump, format;  // format 1 Numbered, 2 Hashed
    uint64_t draw_queries, matched_draws, ready_draws, applied_draws, dumped_textures, replacement_count;
    const char* diagnostic;  // stays valid while the session lives
    uint64_t pending_dump_sources, composition_hits, composition_builds, composition_pixels, gl_uploads,
        gl_evictions, decoded_images, decode_evictions, decoded_bytes;
};
void gpu_hd_textures_get_diag(GpuHdTextureDiag* out);
// The tracked uploads covering VRAM word (x, y) as JSON objects; the count written.
unsigned gpu_hd_textures_debug_uploads_at(int x, int y, char* text, size_t size);

}  // extern "C"
