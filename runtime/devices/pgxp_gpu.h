// pgxp_gpu.h — what the GPU's primitive preparation asks of GTE geometry correction and PGXP: the
// precise 16.16 positions and depths kept for the screen-coordinate words the guest wrote, and the
// switches and statistics the GPU drives.
//
// Geometry correction itself is the GTE's switch (gte_precision.h). The implementation behind this
// header is, for now, the least form (pgxp_gpu_least.cpp): no word has a precise vertex or a
// precision record, and the switches and notes do nothing.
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

// The GTE precision record of the screen-coordinate word stored at `address` (only when the stored
// word equals `word`): x as 16.16, the packed 16-bit x and y, the 16-bit depth (0 none, 0xFFFF
// clamped). Null outputs are skipped. 0 when there is none.
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, uint32_t* xy, uint16_t* depth);
// Precise 16.16 position and 16-bit depth of a vertex word; 0 when none is known.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* px, int32_t* py,
                            uint16_t* depth);
// The depth before clamping; <= 0 when unknown.
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word);
// 2 when the vertex has a precise value.
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_triangle_detail(const PgxpTriangleDetail* detail);
void pgxp_note_rect_bypass(int all_precise);
void pgxp_set_enabled(int on);
void pgxp_set_projection_tracking(int on);
// A projective scope (render passes); the record is the tracker's own.
struct PgxpProjectiveScope {
    uint64_t opaque[4];
};
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);

}  // extern "C"
