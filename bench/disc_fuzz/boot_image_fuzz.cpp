// libFuzzer target: any bytes as a disc (an image, a raw image, a CHD, or a cue sheet with its data
// file, chosen by the first byte) through the boot-image lookup: the boot path of SYSTEM.CNF or the
// local executable's name, and the executable's bytes.
// The body is shared with the seed-corpus test (tests/disc_images), which runs it in every build.
#include <cstddef>
#include <cstdint>

#include "tests/disc_fixtures/disc_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    disc_fixtures::fuzz_boot_image(data, size);
    return 0;
}
