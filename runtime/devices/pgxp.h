// pgxp.h — the PGXP precise-vertex tracker as the rest of the runtime reaches it.
//
// The bus drops the precise value of a word that DMA or the host overwrites; the interpreter keeps
// the shadow in step after each instruction and around delayed loads.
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

}  // extern "C"
