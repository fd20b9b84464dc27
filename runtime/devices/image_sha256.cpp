// image_sha256.cpp — forwards to the program's one SHA-256 (see image_sha256.h).
#include "runtime/devices/image_sha256.h"

#include "runtime/state/psx_sha256.h"

void image_sha256_compute(const uint8_t* data, uint64_t length, uint8_t out[32]) {
    psx_sha256_compute(data, length, out);
}
