// sr_mode_stack.h — the R3000 status register's three-level mode stack (KUc/IEc, KUp/IEp, KUo/IEo in
// bits 0 to 5): exception entry pushes it, RFE pops it. Shared by the interrupt check, the traps and
// the thread-context save and restore.
#pragma once

#include <cstdint>

inline uint32_t psx_sr_push_mode(uint32_t sr) { return (sr & ~0x3Fu) | ((sr << 2) & 0x3C); }
inline uint32_t psx_sr_pop_mode(uint32_t sr) { return (sr & ~0xFu) | ((sr >> 2) & 0xF); }
