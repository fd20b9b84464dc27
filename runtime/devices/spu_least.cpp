// spu_least.cpp — least form of the SPU until the sound processor is written.
//
// A register file of 512 halfwords that reads back what was stored; no voice plays and no sound is
// produced. The status register (0x1F801DAE) mirrors the low six bits of the control register
// (0x1F801DAA), as the hardware does, so guest code that waits for a mode change goes on.
#include "runtime/devices/spu.h"

namespace {
uint16_t s_regs[512];
constexpr uint32_t kCtrl = 0x1AA / 2, kStat = 0x1AE / 2;
uint32_t index_of(uint32_t address) { return (address & 0x3FF) >> 1; }
}  // namespace

extern "C" {

uint16_t spu_read(uint32_t address) { return s_regs[index_of(address)]; }

void spu_write(uint32_t address, uint16_t value) {
    const uint32_t i = index_of(address);
    if (i == kStat) return;  // read-only
    s_regs[i] = value;
    if (i == kCtrl) s_regs[kStat] = static_cast<uint16_t>((s_regs[kStat] & ~0x3F) | (value & 0x3F));
}

uint16_t spu_ctrl_read(void) { return s_regs[kCtrl]; }

}  // extern "C"
