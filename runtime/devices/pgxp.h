// pgxp.h — the PGXP precise-vertex tracker as the rest of the runtime reaches it.
//
// The bus drops the precise value of a word that DMA or the host overwrites; the interpreter keeps
// the shadow in step after each instruction and around delayed loads; the GTE hands over register
// writes, precise projections, MVMVA results and NCLIP queries.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

void pgxp_invalidate_word(uint32_t address);
void psx_pgxp_alu(CPUState* ctx, uint32_t word, uint32_t result, uint32_t op1, uint32_t op2);
void psx_pgxp_load(CPUState* ctx, uint32_t word, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* ctx, uint32_t word, uint32_t address, uint32_t value);
void psx_pgxp_muldiv(CPUState* ctx, uint32_t word, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
void psx_pgxp_cop2(CPUState* ctx, uint32_t word, uint32_t value, uint32_t address);
int psx_pgxp_load_delay_prepare(uint32_t reg);
void psx_pgxp_load_delay_arm(uint32_t reg);
void psx_pgxp_load_delay_begin(uint32_t reg);
void psx_pgxp_load_delay_end(uint32_t reg, int superseded);
void psx_pgxp_load_delay_discard(void);

// ---- GTE side ---------------------------------------------------------------------------------

// The record of one MVMVA command.
struct PGXPMvmva {
    uint32_t matrix;       // 0 rotation, 1 light, 2 colour, 3 reserved
    uint32_t vector;       // 0 V0, 1 V1, 2 V2, 3 IR
    uint32_t translation;  // 0 TR, 1 BK, 2 FC, 3 none
    uint32_t shift;        // 0 or 12
    int16_t m[9];          // the matrix as used, row-major
    int16_t v[3];          // the vector as used
    int64_t t[3];          // the translation, shifted left by 12
    int32_t mac[3];
    uint32_t ir[3];
    uint32_t flags;        // FLAG after the command
};

int pgxp_active(void);
int pgxp_projection_tracking(void);
int pgxp_position_fallback(void);
int pgxp_preserve_projection(void);
int pgxp_culling(void);
void pgxp_invalidate_all(void);
void pgxp_suppress_begin(void);
void pgxp_suppress_end(void);

void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
// 0 no precise position, 1 an ordinary one (subject to pgxp_ppp_accept), 2 an unclamped one.
int pgxp_project_precise(int64_t x, int64_t y, int64_t z, int shift, int16_t ir1, int16_t ir2, uint16_t sz3,
                         uint32_t h, int32_t ofx, int32_t ofy, int num, int den, int32_t* px, int32_t* py);
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t sxy);
void pgxp_gte_mark_unclamped(int32_t depth);
// record: four floats (x, y, w, scale).
void pgxp_gte_set_projection(const float* record);
void pgxp_gte_mvmva(const PGXPMvmva* record);
void pgxp_gte_op_end(uint32_t command);
int pgxp_gte_nclip_precise(const uint32_t* sxy, int64_t* out);
void pgxp_note_nclip(int disagree, int corrected);
int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t value, int check, int32_t* x, int32_t* y);
int pgxp_get_gte_projection(uint32_t index, uint32_t value, float* out16);

}  // extern "C"
