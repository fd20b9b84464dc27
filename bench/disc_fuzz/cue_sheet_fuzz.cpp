// libFuzzer target: any bytes as a CUE sheet, parsed and opened by the disc image reader over a
// few data files it may name.
// The body is shared with the seed-corpus test (tests/disc_images), which runs it in every build.
#include <cstddef>
#include <cstdint>

#include "tests/disc_fixtures/disc_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    disc_fixtures::fuzz_cue_sheet(data, size);
    return 0;
}
