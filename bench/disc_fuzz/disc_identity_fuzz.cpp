// libFuzzer target: any bytes as a disc (an image, a raw image, a CHD, or a cue sheet with its data
// file, chosen by the first byte) through disc identity: volume, boot serial, region, CRC, table of
// contents and the netplay expectation.
// The body is shared with the seed-corpus test (tests/disc_images), which runs it in every build.
#include <cstddef>
#include <cstdint>

#include "tests/disc_fixtures/disc_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    disc_fixtures::fuzz_disc_identity(data, size);
    return 0;
}
