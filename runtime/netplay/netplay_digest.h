// netplay_digest.h — 32-bit digests of the machine's state, by part, for comparing two machines
// (the rollback's desync checks, the save-state load trace).
//
// LEAST FORM (netplay_digest_least.cpp) until the netplay session and rollback are written: each
// digest is the CRC-32 of the matching machine-state image sections as the installed machine record
// (runtime/state/machine_image.h) writes them; 0 without a record. Emulation thread.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

struct NetplayCoreDigestParts {
    uint32_t cpu, clock, timers, ram, dirty;
    uint32_t core;  // of the five parts
};
void netplay_core_digest_parts(const CPUState* cpu, NetplayCoreDigestParts* out);
uint32_t netplay_core_digest(const CPUState* cpu);
// Audio/video (GPU and VRAM), CD-ROM (drive and CD-audio queue), SPU (registers and RAM), MDEC, and
// the auxiliary devices (interrupt controller, DMA, SIO, instruction cache).
uint32_t netplay_av_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
// The extended baseline: CD-ROM, SPU and MDEC together.
uint32_t netplay_baseline_ext_digest(void);

}  // extern "C"
