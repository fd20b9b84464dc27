// pgxp_least.cpp — least form of PGXP until the precision tracker is written: PGXP is off, so
// there is no shadow to update or invalidate and no load needs to be delayed for it.
#include "runtime/devices/pgxp.h"

extern "C" {

void pgxp_invalidate_word(uint32_t) {}
void psx_pgxp_alu(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_load(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_cop2(CPUState*, uint32_t, uint32_t, uint32_t) {}
int psx_pgxp_load_delay_prepare(uint32_t) { return 0; }
void psx_pgxp_load_delay_arm(uint32_t) {}
void psx_pgxp_load_delay_begin(uint32_t) {}
void psx_pgxp_load_delay_end(uint32_t, int) {}
void psx_pgxp_load_delay_discard(void) {}

}  // extern "C"
