// image_digest.cpp — image fingerprints for the generated image record (see image_digest.h), from
// the runtime's shared CRC-32 and SHA-256 routines, so that the record matches what the runtime
// computes when it loads the image.
#include "tools/recompiler/image_digest.h"

#include <cstdio>

#include "runtime/state/crc32.h"
#include "runtime/state/psx_sha256.h"

RcImageDigest rc_image_digest(const std::vector<uint8_t>& image) {
    RcImageDigest d;
    d.crc32 = crc32_compute(image.data(), image.size());
    for (size_t i = 0; i + 3 < image.size(); i += 4)
        d.wordsum += uint32_t(image[i]) | (uint32_t(image[i + 1]) << 8) | (uint32_t(image[i + 2]) << 16) |
                     (uint32_t(image[i + 3]) << 24);
    uint8_t sha[32];
    psx_sha256_compute(image.data(), image.size(), sha);
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", sha[i]);
    d.sha256_hex.assign(hex, 64);
    return d;
}
