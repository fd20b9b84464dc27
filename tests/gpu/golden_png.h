// golden_png.h — comparing a rendered picture with an expected PNG under tests/gpu/expected/.
//
// Pictures are the renderers' readout pixels (0xFFRRGGBB words); the PNGs hold their RGB. With
// VESSIK_UPDATE_GOLDEN=1 in the environment the expected image is (re)written instead and the
// comparison passes: make it once, look at it, commit it. A mismatch writes the actual picture
// beside the build's test files (named for the image and the test) and names the first differing
// pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace gpu_test {

// `tolerance`: how far each channel may be from the expected one (0: exactly).
::testing::AssertionResult matches_golden(const std::string& name, const uint32_t* pixels, int width, int height,
                                          int tolerance = 0);

// Writes NAME-actual.png, NAME-expected.png and NAME-diff.png (differing pixels white, the rest the
// expected picture dimmed) beside the build's test files; the paths written, for a failure message.
std::string write_comparison(const std::string& name, const uint32_t* actual, const uint32_t* expected, int width,
                             int height);

}  // namespace gpu_test
