// netplay_digest.h — 32-bit fingerprints of the machine's state, by part, for comparing two machines
// tick by tick (netplay, the determinism self-check, the save-state load trace, replays). Each is a
// CRC-32 (IEEE, reflected, initial 0xFFFFFFFF, final complement); a 32-bit value taken into a digest
// is hashed as its four little-endian bytes. Devices serialise their machine-state sections into
// reused scratch buffers, so steady-state digests allocate nothing. None depends on netplay being
// active. Emulation thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

struct NetplayCoreDigestParts {
    uint32_t cpu;    // registers, next PC, HI/LO, SR/Cause/EPC, GTE data and control
    uint32_t clk;    // cycle counter, interrupt status/mask, cycles since VBlank, I-cache tags
    uint32_t tim;    // root counters
    uint32_t ram;    // main RAM
    uint32_t dirty;  // RAM write-tracking bitmap
    uint32_t mod;    // the title module's own state digest (0 without one)
    uint32_t core;   // of the parts above
};
// Zeroes `out`, then fills it from `cpu` (when given).
void netplay_core_digest_parts(const CPUState* cpu, NetplayCoreDigestParts* out);
// The core part; 0 without a CPU record.
uint32_t netplay_core_digest(const CPUState* cpu);
// Core then CD-ROM; 0 without a CPU record.
uint32_t netplay_master_digest(const CPUState* cpu);
// GPU section (its last 12 bytes read as zero) then VRAM.
uint32_t netplay_av_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_spu_regs_digest(void);
// SPU registers and sound RAM (registers only with PSX_RB_SPU_DIG_REGS_ONLY=1).
uint32_t netplay_spu_digest(void);
// SPU then MDEC.
uint32_t netplay_aux_digest(void);
// The 1 KiB scratchpad.
uint32_t netplay_spad_digest(void);
// The controller and card port state without its final part; per-part digests (returns the fifth).
uint32_t netplay_sio_digest(void);
uint32_t netplay_sio_digest_parts(uint32_t out[5]);
// Aux, CD-ROM, scratchpad, DMA and SIO.
uint32_t netplay_baseline_ext_digest(void);

}  // extern "C"
