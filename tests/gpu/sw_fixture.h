// sw_fixture.h — a software rasteriser bound to a VRAM buffer the test owns, reset to a known state
// before every test, with raw views of the high-resolution surface and the state image header.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/gpu/gl/gpu_gl_backdrop_stretch.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"

namespace sw_test {

inline constexpr int kW = 1024;
inline constexpr int kH = 512;
inline constexpr uint64_t kHeader = 152;

inline constexpr uint16_t rgb(int r, int g, int b) { return static_cast<uint16_t>(r | (g << 5) | (b << 10)); }
inline int red(uint16_t p) { return p & 31; }

class SwTest : public ::testing::Test {
protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(kW * kH);

    void SetUp() override { reset(1); }
    void TearDown() override {
        sw_wide_configure(0, 0);
        sw_renderer_set_scale(1);
        sw_renderer_rebind_vram(nullptr);
        gpu_vram_dirty_set_tracking(0);
    }

    // Everything back to the state right after start-up at the given scale, VRAM black.
    void reset(int scale) {
        g_ws_bd_stretch_on = 0;
        g_ws_bd_stretch_pct = 0;
        gpu_vram_dirty_set_tracking(0);
        sw_wide_configure(0, 0);
        sw_wide_set_view(0, 0, 0, 0);
        sw_set_faithful_authority(0);
        std::fill(vram.begin(), vram.end(), 0);
        sw_renderer_init(vram.data());
        sw_renderer_set_scale(scale);
        sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        sw_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    }

    uint16_t& at(int x, int y) { return vram[static_cast<size_t>(y) * kW + x]; }

    // The state image as it would be saved now (wide surfaces must be off).
    std::vector<uint8_t> image() {
        std::vector<uint8_t> img(sw_state_size());
        EXPECT_EQ(sw_state_save(img.data(), img.size()), 1);
        return img;
    }

    static int32_t field(const std::vector<uint8_t>& img, uint64_t offset) {
        int32_t v;
        std::memcpy(&v, img.data() + offset, 4);
        return v;
    }

    // Raw pixels of the high-resolution surface, taken from the state image.
    std::vector<uint16_t> hires() {
        const std::vector<uint8_t> img = image();
        const uint64_t base = kHeader + uint64_t{kW} * kH * 2;
        std::vector<uint16_t> px((img.size() - base) / 2);
        std::memcpy(px.data(), img.data() + base, px.size() * 2);
        return px;
    }
};

}  // namespace sw_test
