// Host enhancement requests: the extra player settings that ask the host to change how the picture
// is made or presented (internal and automatic resolution, supersampling, CRT screen model and
// scanlines, smooth scaling, texture/movie/dithering filters, post-process antialiasing, bloom, a
// post-effect chain, the high-quality sound mix and rewind).
//
// Start-up applies the player's settings one id at a time to the player record
// (`psx_host_enh_player_set`) and, when a game session starts, snapshots it as the session's requests
// (`psx_host_enh_reset`). The renderers, the sound and the rewind take a copy of the snapshot
// (`psx_host_enh_requests`) and use each request that is present, falling back to the game's own
// configuration otherwise. Also offered: one parser per value vocabulary. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The copy interface: 23 signed 32-bit fields and the shader path, 4188 bytes in all. The *_set
// fields mark that a request of their group was applied.
struct PsxHostEnhRequests {
    std::int32_t screen_set;        // a CRT-filter request was applied (next three fields)
    std::int32_t screen_kind;       // -1 not given, 0 raw, 1 crt, 2 composite, 3 trinitron
    std::int32_t scanlines;         // -1 not given, 0 off, 1 on
    std::int32_t scanline_strength; // percent 0..100
    std::int32_t image_set;         // an image-filtering request was applied (next four fields)
    std::int32_t smooth_scaling;    // -1 not given, 0 off, 1 on
    std::int32_t texture_filter;    // -1, 0 nearest, 1 bilinear, 2 stable, 3 xbr
    std::int32_t fmv_filter;        // -1, 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    std::int32_t dithering;         // -1, 0 off, 1 native, 2 fine
    std::int32_t spu_hq;            // 0 not given, 1 on, 2 off
    std::int32_t rewind;            // 0 off, 1 on
    std::int32_t rewind_depth;      // 50, 100, 150 or 200
    std::int32_t rewind_interval;   // 1, 4, 8, 12 or 15
    std::int32_t internal_resolution_set;
    std::int32_t internal_resolution;    // 0 game default, an internal-resolution value, -104 unknown
    std::int32_t dynamic_resolution_min; // 0 none, else a resolution value or line count
    std::int32_t supersample;            // 0 none, else thousandths 1000..4000
    std::int32_t dynamic_resolution;     // 0 not given, 1 off, 2 on
    std::int32_t post_set;               // a post-processing request was applied (next four)
    std::int32_t post_aa;                // -1, 0 off, 1 fxaa, 2 fxaa_hq
    std::int32_t bloom_enabled;          // -1 not given, 0 off, 1 on
    std::int32_t bloom_strength;         // percent 1..200
    std::int32_t shader_enabled;         // -1 not given, 0 off, 1 on
    char shader_path[4096];              // post-effect chain path, NUL-terminated
};
static_assert(sizeof(PsxHostEnhRequests) == 4188, "the host enhancement record is a copy interface");

// Applies one player setting (id "table.key", value text). Returns 1 when the id is one of the
// enhancement ids, 0 for any other id or a null argument (nothing changes then).
int psx_host_enh_player_set(const char* id, const char* value);

// Resets the player record to its defaults.
void psx_host_enh_player_clear();

// Snapshots the player record as the session's requests; called when a game session starts.
void psx_host_enh_reset();

// Copies the session's requests into `out` (a null destination is ignored).
void psx_host_enh_requests(PsxHostEnhRequests* out);

// Value parsers; every one accepts a null text.
int psx_host_enh_parse_screen_kind(const char* text);          // raw crt composite trinitron, else -1
int psx_host_enh_parse_tristate(const char* text);             // on 1, off 0, else -1
int psx_host_enh_parse_strength(const char* text);             // whole 1..100, else 50
int psx_host_enh_parse_smoothing(const char* text);            // smooth 1, sharp 0, else -1
int psx_host_enh_parse_dithering(const char* text);            // off native fine, else -1
int psx_host_enh_parse_texture_filter(const char* text);       // nearest bilinear stable xbr, else -1
int psx_host_enh_parse_fmv_filter(const char* text);           // nearest bilinear sharp bicubic, else -1
int psx_host_enh_parse_rewind_depth(const char* text);         // 50 100 150 200, else 50
int psx_host_enh_parse_rewind_interval(const char* text);      // 1 4 8 12, else 15
int psx_host_enh_parse_internal_resolution(const char* text);  // default 0, preset (exact case), else -104
int psx_host_enh_parse_resolution_min(const char* text);       // preset (any case, auto 0) or 2..8640, else 0
int psx_host_enh_parse_supersample(const char* text);          // 1..4 as thousandths, else 0
int psx_host_enh_parse_post_aa(const char* text);              // off fxaa fxaa_hq, else -1
