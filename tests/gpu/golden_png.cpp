// golden_png.cpp — expected-PNG comparison for the GPU tests (see golden_png.h).
#include "tests/gpu/golden_png.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

namespace gpu_test {

namespace {

// Unpacks 0xFFRRGGBB words into R, G, B bytes, rows packed with no padding: 0xFF102030 becomes 10
// 20 30 hex. The top byte is dropped, so matches_golden never compares it.
std::vector<uint8_t> to_rgb(const uint32_t* pixels, int width, int height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        rgb[3 * i + 0] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    return rgb;
}

// A failure to create the directory goes into `ec` and is not looked at, as the PNG write that
// follows then fails and returns false.
bool write_png(const std::filesystem::path& path, const std::vector<uint8_t>& rgb, int width, int height) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return stbi_write_png(path.string().c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

// Only the first character counts: unset, empty and "0" mean no, anything else such as "1" means
// yes.
bool update_requested() {
    const char* v = std::getenv("VESSIK_UPDATE_GOLDEN");
    return v && *v && *v != '0';
}

}  // namespace

::testing::AssertionResult matches_golden(const std::string& name, const uint32_t* pixels, int width, int height,
                                          int tolerance) {
    const std::filesystem::path expected_path = std::filesystem::path(GPU_EXPECTED_DIR) / (name + ".png");
    // The actual picture is named for the test too, so tests comparing with one image never
    // overwrite each other's.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test the pointer is null and the suffix empty. A parameterised test has a
    // slash in its name, which makes a subdirectory here; write_png creates it.
    const std::string suffix = test ? std::string("-") + test->test_suite_name() + "." + test->name() : "";
    const std::filesystem::path actual_path = std::filesystem::path(GPU_ACTUAL_DIR) / (name + suffix + ".png");
    const std::vector<uint8_t> actual = to_rgb(pixels, width, height);
    // Returns before anything is loaded, so a missing expected image or one of another size is
    // simply replaced.
    if (update_requested()) {
        if (!write_png(expected_path, actual, width, height))
            return ::testing::AssertionFailure() << "cannot write " << expected_path;
        std::printf("golden: wrote %s\n", expected_path.string().c_str());
        return ::testing::AssertionSuccess();
    }
    int w = 0, h = 0, channels = 0;
    // Asking for 3 channels gives the same layout as `actual`, whatever the file holds. The buffer
    // is ours until stbi_image_free.
    stbi_uc* expected = stbi_load(expected_path.string().c_str(), &w, &h, &channels, 3);
    if (!expected) {
        write_png(actual_path, actual, width, height);
        return ::testing::AssertionFailure() << "no expected image " << expected_path << " (actual written to "
                                             << actual_path << "; VESSIK_UPDATE_GOLDEN=1 makes it)";
    }
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    // Sizes come first, because the loop below indexes `expected` by the length of `actual`.
    if (w != width || h != height) {
        result = ::testing::AssertionFailure() << name << ": expected " << w << " x " << h << ", got " << width
                                               << " x " << height;
    } else {
        // `i` is the byte index of a pixel's red, so i / 3 is the pixel's number: at width 64, i =
        // 390 is pixel 130, at (2, 2).
        for (size_t i = 0; i < actual.size(); i += 3) {
            // The limit is inclusive and holds for each channel alone: with tolerance 2, 100
            // against 102 passes and 103 does not.
            if (std::abs(int(expected[i]) - int(actual[i])) <= tolerance &&
                std::abs(int(expected[i + 1]) - int(actual[i + 1])) <= tolerance &&
                std::abs(int(expected[i + 2]) - int(actual[i + 2])) <= tolerance)
                continue;
            char text[128];
            std::snprintf(text, sizeof text, "first differing pixel (%zu, %zu): expected %02X%02X%02X, got %02X%02X%02X",
                          (i / 3) % width, (i / 3) / width, expected[i], expected[i + 1], expected[i + 2], actual[i],
                          actual[i + 1], actual[i + 2]);
            result = ::testing::AssertionFailure() << name << ": " << text;
            break;
        }
    }
    stbi_image_free(expected);
    if (!result) {
        write_png(actual_path, actual, width, height);
        result << " (actual written to " << actual_path << ")";
    }
    return result;
}

std::string write_comparison(const std::string& name, const uint32_t* actual, const uint32_t* expected, int width,
                             int height) {
    const std::filesystem::path dir(GPU_ACTUAL_DIR);
    std::vector<uint32_t> diff(static_cast<size_t>(width) * height);
    // Equal pixels are shown at a quarter of their brightness; the mask removes bits that the
    // shift moved in from the neighbouring channel. 0xFFFF8040 becomes 0xFF3F2010.
    for (size_t i = 0; i < diff.size(); ++i)
        diff[i] = actual[i] == expected[i] ? 0xFF000000u | ((expected[i] >> 2) & 0x3F3F3F) : 0xFFFFFFFFu;
    std::string written;
    const std::pair<const char*, const uint32_t*> pictures[] = {
        {"-actual", actual}, {"-expected", expected}, {"-diff", diff.data()}};
    for (const auto& [suffix, pixels] : pictures) {
        const std::filesystem::path path = dir / (name + suffix + ".png");
        // A picture that cannot be written is left out of the list. Each path brings its own
        // leading space.
        if (write_png(path, to_rgb(pixels, width, height), width, height)) written += " " + path.string();
    }
    return written;
}

}  // namespace gpu_test
