// image_sha256.h — the disc image code's name for the program's SHA-256 (runtime/state/psx_sha256):
// one call over a whole buffer. Used by the image identity; any thread, never fails.
#pragma once

#include <cstdint>

void image_sha256_compute(const uint8_t* data, uint64_t length, uint8_t out[32]);
