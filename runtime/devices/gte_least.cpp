// gte_least.cpp — least form of the GTE until the geometry coprocessor is written.
//
// Register moves read and write the CPUState's GTE words unchanged (none of the hardware's
// read-side conversions); commands compute nothing. The precision tracker and the dome site list
// are not kept.
#include "runtime/devices/gte.h"

extern "C" {

void gte_execute(CPUState*, uint32_t) {}
uint32_t gte_read_data(CPUState* ctx, uint32_t reg) { return ctx->gte_data[reg & 31]; }
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg) { return ctx->gte_ctrl[reg & 31]; }
void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value) { ctx->gte_data[reg & 31] = value; }
void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value) { ctx->gte_ctrl[reg & 31] = value; }
void gte_precision_store_word(uint32_t, uint32_t) {}
void gte_ws_configure_dome_sites(const uint32_t*, int) {}

}  // extern "C"
