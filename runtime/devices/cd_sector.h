// cd_sector.h — the fixed parts of a raw 2352-byte CD-ROM sector: the sync pattern and the
// Reed-Solomon product code (P and Q parity) that protects a Mode 1 sector.
//
// The CHD CD codecs store Mode 1 sectors without sync and parity when the parity can be rebuilt;
// the CHD reader calls `cd_sector_ecc_generate` to put it back. Pure functions, any thread.
#pragma once

#include <cstdint>

// 00, ten bytes FF, 00.
extern const uint8_t kCdSync[12];

// Writes the 172 P and 104 Q parity bytes (2076-2351) of a sector from its bytes 12-2075, as for
// Mode 1 (callers of Mode 2 Form 1 zero the four header bytes around the call).
void cd_sector_ecc_generate(uint8_t* sector);
