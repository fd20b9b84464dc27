// pgxp_gpu.h — what the GPU's primitive preparation asks of PGXP: the precise 16.16 position and
// depth of a vertex word it read from guest memory, checked against the integer vertex it draws,
// and the switches, counters and diagnostics the GPU drives. Implemented by pgxp_vertex.cpp (the
// answers), pgxp.cpp (the switches), pgxp_checkpoint.cpp (projective scopes) and pgxp_diag.cpp
// (the triangle ring). Geometry correction itself is the GTE's switch, and
// its precision word loader the GTE's (gte_precision.h). Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

// One prepared triangle, as the GPU hands it to the PGXP diagnostics ring (which fills sequence and
// mark when it stores the copy).
struct PgxpTriangleDetail {
    uint64_t sequence;
    uint32_t frame;
    uint32_t source;
    uint8_t command;
    uint8_t mark;
    uint8_t precise[3];
    uint8_t word_index[3];
    int16_t x[3], y[3];
    uint32_t word[3];
    int32_t precise_x[3], precise_y[3];
    uint16_t depth[3];
};

// The precise position of the vertex `word` found at guest `address` (0xFFFFFFFF: not from memory),
// which the GPU draws at (x, y) (11-bit sign-extended): 2 from the word's shadow, 1 from the GTE's
// geometry-correction cache, 0 none (the outputs are then x << 16, y << 16 and a depth of 0, except
// that a shadow refused only by the tolerance still gives its depth).
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* px, int32_t* py,
                            uint16_t* depth);
// The same decision without outputs or counters.
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);
// The depth before clamping of an unclamped vertex (preserve projection); 0 when unknown.
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word);
// The projection record of a vertex word; 1 when present (out may be null).
int pgxp_load_projection(uint32_t address, uint32_t word, float* out16);
// A precise position with depth for the word (null outputs skipped); a miss is recorded in the
// miss ring.
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);

// What was drawn: the number of precise vertices of a triangle, the record of a prepared triangle,
// and whether all four corners of a textured rectangle were precise.
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_triangle_detail(const PgxpTriangleDetail* detail);
void pgxp_note_rect_bypass(int all_precise);

// Word lookups that found no precise position, newest at (sequence - 1) & (count - 1).
struct PgxpWordMiss {
    uint64_t sequence;
    uint32_t address;
    uint32_t wanted;
    uint32_t shadow_word;  // 0 when the address has no shadow
    uint8_t flags;         // low byte of the shadow's flags
    uint8_t valid;
    uint8_t reason;        // 1 untracked, 2 mismatch, 3 partial, 4 no depth
};
uint64_t pgxp_word_miss_ring(const PgxpWordMiss** entries, uint32_t* count);

// Switches (pgxp.h has the rest).
int pgxp_set_enabled(int on);
int pgxp_set_projection_tracking(int on);

// A projective draw keeps PGXP and its CPU mode on for its length; the record is the tracker's own.
// Begin answers 1 when PGXP is on for the draw (0 for a null or active record, or when PGXP cannot
// be switched on); end puts both back, switching PGXP off again only when the scope switched it on.
struct PgxpProjectiveScope {
    int saved_enabled;
    int saved_cpu_mode;
    int active;
};
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);

}  // extern "C"
