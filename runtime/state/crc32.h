// crc32.h — the CRC-32 that the whole runtime shares (reflected polynomial 0xEDB88320).
//
// `crc32_compute` is the standard CRC-32 (ISO 3309 / IEEE 802.3, what zlib's crc32 gives).
// `crc32_update` advances a raw register with no initial value and no final inversion, for callers
// that chain buffers (seed 0xFFFFFFFF and invert at the end for the standard value) or use seeds of
// their own (netplay state digests, overlay region checks). Used by the BIOS and disc checks, texture
// replacement, replays, netplay and the overlay loader; any thread.
#pragma once

#include <cstdint>

extern "C" {

uint32_t crc32_update(uint32_t crc, const void* data, uint64_t length);
uint32_t crc32_compute(const void* data, uint64_t length);
// Allows (nonzero, the default) or forbids the 512- and 256-bit folds, so that tests reach the
// 128-bit one on any processor; 1 when one of the wider folds is now in use.
int crc32_set_wide_fold(int on);

}  // extern "C"
