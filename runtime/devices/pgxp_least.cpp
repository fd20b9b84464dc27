// pgxp_least.cpp — least form of PGXP until the precision tracker is written: PGXP is off, so
// there is no shadow to update or invalidate and no load needs to be delayed for it; every switch
// the GTE asks about answers off and no precise position or projection record exists.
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

int pgxp_active(void) { return 0; }
int pgxp_projection_tracking(void) { return 0; }
int pgxp_position_fallback(void) { return 0; }
int pgxp_preserve_projection(void) { return 0; }
int pgxp_culling(void) { return 0; }
void pgxp_invalidate_all(void) {}
void pgxp_suppress_begin(void) {}
void pgxp_suppress_end(void) {}
void pgxp_gte_reg_written(uint32_t, uint32_t) {}
void pgxp_store_gte_reg(uint32_t, uint32_t) {}
int pgxp_project_precise(int64_t, int64_t, int64_t, int, int16_t, int16_t, uint16_t, uint32_t, int32_t, int32_t, int,
                         int, int32_t*, int32_t*) {
    return 0;
}
int pgxp_ppp_accept(int32_t, int32_t, uint32_t) { return 0; }
void pgxp_gte_push_sxy(int32_t, int32_t, uint16_t, uint32_t) {}
void pgxp_gte_mark_unclamped(int32_t) {}
void pgxp_gte_set_projection(const float*) {}
void pgxp_gte_mvmva(const PGXPMvmva*) {}
void pgxp_gte_op_end(uint32_t) {}
int pgxp_gte_nclip_precise(const uint32_t*, int64_t*) { return 0; }
void pgxp_note_nclip(int, int) {}
int pgxp_get_gte_sxy_checked(uint32_t, uint32_t, int, int32_t*, int32_t*) { return 0; }
int pgxp_get_gte_projection(uint32_t, uint32_t, float*) { return 0; }

}  // extern "C"
