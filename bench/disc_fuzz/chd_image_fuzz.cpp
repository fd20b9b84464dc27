// libFuzzer target: any bytes as a CHD file, opened and read through the disc image reader.
// The body is shared with the seed-corpus test (tests/disc_images), which runs it in every build.
#include <cstddef>
#include <cstdint>

#include "tests/disc_fixtures/disc_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    disc_fixtures::fuzz_chd_image(data, size);
    return 0;
}
