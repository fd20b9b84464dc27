// cd_sector.h — the fixed parts of a raw 2352-byte CD-ROM sector: the sync pattern and the
// Reed-Solomon product code (P and Q parity) that protects a Mode 1 sector.
//
// The CHD CD codecs store Mode 1 sectors without sync and parity when the parity can be rebuilt;
// the CHD reader calls `cd_sector_ecc_generate` to put it back. Sectors the mod runtime appends
// carry an EDC (`cd_sector_edc`). Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// 00, ten bytes FF, 00.
extern const uint8_t kCdSync[12];

// The error-detection code of a sector over `n` bytes (CRC-32, reflected polynomial 0xD8018001,
// initial value 0, no final inversion); stored little-endian after the bytes it covers.
uint32_t cd_sector_edc(const uint8_t* data, size_t n);

// Writes the 172 P and 104 Q parity bytes (2076-2351) of a sector from its bytes 12-2075, as for
// Mode 1 (callers of Mode 2 Form 1 zero the four header bytes around the call).
void cd_sector_ecc_generate(uint8_t* sector);
