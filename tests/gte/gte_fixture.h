// gte_fixture.h — the GTE tests' common start: every projection setting back at its start value,
// and a CPU context whose GTE registers are written and read through the entry points, as guest
// code reaches them.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "psx_cpu.h"
#include "runtime/devices/gte.h"

namespace gte_test {

inline constexpr uint32_t kSf = 1u << 19;
inline constexpr uint32_t kLm = 1u << 10;

enum : uint32_t {
    kRtps = 0x01, kNclip = 0x06, kOp = 0x0C, kDpcs = 0x10, kIntpl = 0x11, kMvmva = 0x12, kNcds = 0x13, kCdp = 0x14,
    kNcdt = 0x16, kNccs = 0x1B, kCc = 0x1C, kNcs = 0x1E, kNct = 0x20, kSqr = 0x28, kDpcl = 0x29, kDpct = 0x2A,
    kAvsz3 = 0x2D, kAvsz4 = 0x2E, kRtpt = 0x30, kGpf = 0x3D, kGpl = 0x3E, kNcct = 0x3F,
};

// Data and control register numbers the tests name.
enum : unsigned {
    kVxy0 = 0, kVz0 = 1, kVxy1 = 2, kVz1 = 3, kVxy2 = 4, kVz2 = 5, kRgbc = 6, kOtz = 7, kIr0 = 8, kIr1 = 9,
    kIr2 = 10, kIr3 = 11, kSxy0 = 12, kSxy1 = 13, kSxy2 = 14, kSxyp = 15, kSz0 = 16, kSz1 = 17, kSz2 = 18,
    kSz3 = 19, kRgb0 = 20, kRgb1 = 21, kRgb2 = 22, kMac0 = 24, kMac1 = 25, kMac2 = 26, kMac3 = 27, kIrgb = 28,
    kOrgb = 29, kLzcs = 30, kLzcr = 31,
};
enum : unsigned {
    kTrx = 5, kTry = 6, kTrz = 7, kRbk = 13, kGbk = 14, kBbk = 15, kRfc = 21, kGfc = 22, kBfc = 23, kOfx = 24,
    kOfy = 25, kH = 26, kDqa = 27, kDqb = 28, kZsf3 = 29, kZsf4 = 30, kFlag = 31,
};

inline uint32_t xy(int16_t x, int16_t y) { return uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16); }

struct Gte {
    CPUState cpu{};

    void data(unsigned r, uint32_t v) { gte_write_data(&cpu, r, v); }
    void ctrl(unsigned r, uint32_t v) { gte_write_ctrl(&cpu, r, v); }
    uint32_t d(unsigned r) { return gte_read_data(&cpu, r); }
    uint32_t c(unsigned r) { return gte_read_ctrl(&cpu, r); }
    uint32_t flag() { return c(kFlag); }
    // Runs a command without charging latency (the clock is not running in these tests).
    void run(uint32_t command) { psx_hle_gte_execute(&cpu, command); }

    void vector(unsigned n, int16_t x, int16_t y, int16_t z) {
        data(2 * n, xy(x, y));
        data(2 * n + 1, uint32_t(int32_t(z)));
    }
    // A 3x3 matrix at control register base (0 RT, 8 L, 16 LR), row-major.
    void matrix(unsigned base, const int16_t (&m)[9]) {
        ctrl(base + 0, xy(m[0], m[1]));
        ctrl(base + 1, xy(m[2], m[3]));
        ctrl(base + 2, xy(m[4], m[5]));
        ctrl(base + 3, xy(m[6], m[7]));
        ctrl(base + 4, uint32_t(int32_t(m[8])));
    }
    void identity(unsigned base) { matrix(base, {0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000}); }
    void translation(int32_t x, int32_t y, int32_t z) {
        ctrl(kTrx, uint32_t(x));
        ctrl(kTry, uint32_t(y));
        ctrl(kTrz, uint32_t(z));
    }
    // RT identity, TR (0, 0, trz), H.
    void camera(int32_t trz, uint32_t h) {
        identity(0);
        translation(0, 0, trz);
        ctrl(kH, h);
    }
    void ir(int16_t a, int16_t b, int16_t c3) {
        data(kIr1, uint32_t(int32_t(a)));
        data(kIr2, uint32_t(int32_t(b)));
        data(kIr3, uint32_t(int32_t(c3)));
    }
};

// Every setting the projection consults back at its start value.
inline void reset_projection_settings() {
    gte_set_display_aspect(4, 3);
    gte_set_fov_scale(1, 1);
    gte_ws_set_suppress(0);
    gte_ws_set_far_threshold(900);
    gte_ws_set_dome_expand(0, 1, 1);
    gte_ws_configure_dome_sites(nullptr, 0);
    gte_dome_probe(0, 4000);
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    const GteRenderPose zero{};
    gte_render_pose_set(&zero);
    gte_presentation_capture(0);
    gte_replay_side_effects_end();
}

class GteTest : public ::testing::Test {
protected:
    void SetUp() override { reset_projection_settings(); }
    void TearDown() override { reset_projection_settings(); }
    Gte g;
};

}  // namespace gte_test
