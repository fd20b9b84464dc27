// libFuzzer target: any bytes as a plain image, its ISO 9660 directories walked and files read.
// The body is shared with the seed-corpus test (tests/disc_images), which runs it in every build.
#include <cstddef>
#include <cstdint>

#include "tests/disc_fixtures/disc_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    disc_fixtures::fuzz_iso9660(data, size);
    return 0;
}
