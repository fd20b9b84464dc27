// gte.h — the geometry coprocessor (COP2) as the rest of the runtime reaches it.
//
// Register moves (MFC2/CFC2/MTC2/CTC2, LWC2/SWC2) and command execution for generated code and the
// interpreter; the dome call-site list from game.toml for the widescreen engine.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

void gte_execute(CPUState* ctx, uint32_t command);
uint32_t gte_read_data(CPUState* ctx, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg);
void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value);
// SWC2 stored data register `reg` at `address` (precision tracker).
void gte_precision_store_word(uint32_t address, uint32_t reg);
void gte_ws_configure_dome_sites(const uint32_t* sites, int count);

}  // extern "C"
