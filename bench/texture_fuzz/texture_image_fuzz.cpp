// Fuzzes the texture image probe and decoder: any bytes, under a budget the input chooses. The probe
// and the decoder must agree on the header, and a decoded image must have exactly the size its
// header promised.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/gpu/textures/texture_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the budget: 0 to 64 MiB in steps, so that budget refusals are reached too.
    const uint64_t budget = uint64_t(data[0]) << 18;
    ++data;
    --size;
    TextureImageProbe probe;
    std::string probe_error, decode_error;
    const bool probed = texture_image_probe(data, size, budget, &probe, &probe_error);
    DecodedTextureImage image;
    const bool decoded = texture_image_decode(data, size, budget, &image, &decode_error);
    if (decoded && !probed) std::abort();
    if (!probed && decode_error != probe_error) std::abort();
    if (decoded && (image.width != probe.width || image.height != probe.height ||
                    image.pixels.size() != size_t(image.width) * size_t(image.height) * 4))
        std::abort();
    if (!decoded && (!image.pixels.empty() || decode_error.empty())) std::abort();
    return 0;
}
